#pragma once
// What a weight matrix stores, and what its fast learning step leaves between calls: packed
// copies of the used blocks, the slice-0 update deferred to the next forward pass, the blocks
// whose changes still equal their last changes, and a stamp of the tables' contents. Owned by
// Cwmatrix; the step and the forward pass use it only through the calls below.
//
// A learning step of a network goes through stages, each handed out by the one before, so
// that they come only in this order:
//   beginStep(id, shape), which claims the store and gives a step only where the entries
//     outside shape stay idle (unusedIdle);
//   next() on it for every slice's forward pass, from slice 0 up;
//   backward(), whose deferral buffers are free once slice 0's forward pass has run;
//   next() on that for the backward pass of slices L - 1 down to 1;
//   the deferral filled, then defer(eta, momentum), which leaves slice 0's update for later.
// A forward pass alone: beginPass(shape), then next() for every slice as above.
// Everything else reads and writes single entries through get() and set(), which settle first.
//
// Only the blocks a network uses are stored: per slice, rows [0, rows) and columns [0, cols).
// An entry outside them holds the value InitWeights gave it, which the counter-based generator
// can tell at any time (a weight), or 0 (a change, and every entry of the last slice). Writing
// such an entry, or stepping a larger network, stores a larger block.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/random.h"

namespace qm {

// Rows [0, rows) and columns [1, hi) of one slice: the entries a network's layers use.
struct Block {
    std::int32_t rows = 0, hi = 0;
    bool operator==(const Block&) const = default;
};

// Rows of one slice as the kernels walk them: row r's first used weight at w + r * stride
// and its last change at lc + r * stride.
struct SliceView {
    double* w;
    double* lc;
    std::size_t stride;
};

enum class Table { Weights, Changes, LastChanges };

class WeightStore {
public:
    // Zero tables of [layerCount][size][size], storing for slice i the block of counts[i] rows
    // and counts[i + 1] columns (the layers' neuron counts, bias included), or every used slice
    // whole when counts is empty. Raises RangeError for a negative dimension and
    // OutOfMemoryError when the blocks cannot be had.
    WeightStore(std::int32_t layerCount, std::int32_t size, std::span<const std::int32_t> counts = {});
    WeightStore(const WeightStore&) = delete;
    WeightStore& operator=(const WeightStore&) = delete;

    // Bytes a new store of these arguments allocates.
    static unsigned __int128 bytesFor(std::int32_t layerCount, std::int32_t size, std::span<const std::int32_t> counts);
    // Bytes this store holds now.
    std::size_t heldBytes() const;
    // For tests: packed copies of at most this many doubles in stores made from now on (0: the
    // step always works on the tables). A negative value restores the normal limit.
    static void setPackLimitForTests(long long entries);

    std::size_t entries() const { return entries_; }
    std::size_t side() const { return size_; }
    std::size_t index(std::int32_t i, std::int32_t j, std::int32_t k) const {
        return (static_cast<std::size_t>(i) * size_ + static_cast<std::size_t>(j)) * size_ +
               static_cast<std::size_t>(k);
    }

    // Entry [i][j][k] of a table, with everything a step left for later done; the indices
    // are in range. set() also renews the stamp.
    double get(Table t, std::int32_t i, std::int32_t j, std::int32_t k) const;
    void set(Table t, std::int32_t i, std::int32_t j, std::int32_t k, double value);
    // Every entry of a table in index order (a copy; for tests and small matrices).
    std::vector<double> values(Table t) const;

    // Weights of slices 0 to layerCount - 2 := 2 * randomReal() - 1, in index order, and both
    // change tables 0 there. Draws only what is stored; the generator moves past the rest.
    void initWeights();
    // Weights += Changes over the used slices.
    void applyChanges();

    // Does what steps left for later, so that the tables hold what the plain loops give.
    void settle() const {
        if (lazy_) settleNow();
    }
    // Only the arithmetic left for later, so that its floating-point flags are set now.
    void finishArithmetic() const { applyDeferred(); }

    // Changes whenever the tables may have been written other than by a learning step; unique
    // across all stores.
    std::uint64_t stamp() const { return stamp_; }

    // --- the learning step ---

    // The network about to step. Another network's steps wrote entries outside this one's
    // layers without renewing the stamp, so a store that changes hands is looked at afresh.
    void claim(std::uint64_t stepper) {
        if (stepper_ != stepper) claimAfresh(stepper);
    }
    // Whether every entry outside the blocks of shape (one per slice from 0; slices beyond
    // have no used entry) stays as it is under w + c, as the plain sequence's ApplyChanges
    // needs for the step to skip it. Remembered until the stamp or the shape changes.
    bool unusedIdle(std::span<const Block> shape) {
        return (idleStamp_ == stamp_ && std::equal(shape.begin(), shape.end(), idleShape_.begin(), idleShape_.end())) ||
               findUnusedIdle(shape);
    }
    // The forward pass over one slice. For slice 0, o is set when the deferred update is to be
    // done on the way (with eta, d and momentum, see Kernels::forward), and null when it was
    // done here.
    struct Forward {
        SliceView v;
        const double* o;
        double eta;
        const double* d;
        double momentum;
    };
    // The forward pass over the slices of a shape (one block per slice from 0), each slice
    // handed out once, in ascending order.
    class ForwardSlices {
    public:
        ForwardSlices(const ForwardSlices&) = delete;
        ForwardSlices& operator=(const ForwardSlices&) = delete;
        Forward next() {
            const std::size_t i = next_++;
            return store_->forwardSlice(static_cast<std::int32_t>(i), shape_[i]);
        }

    protected:
        ForwardSlices(WeightStore& store, std::span<const Block> shape) : store_(&store), shape_(shape) {}
        ForwardSlices(ForwardSlices&&) = default;
        WeightStore* store_;
        std::span<const Block> shape_;
        std::size_t next_ = 0;
    };
    // A forward pass alone.
    class Pass : public ForwardSlices {
        friend class WeightStore;
        Pass(WeightStore& store, std::span<const Block> shape) : ForwardSlices(store, shape) {}
    };
    // Slice 0's update waits for the next forward pass, which reads those weights anyway: fill
    // o[j] := output of row j's neuron and d[k - 1] := delta of target k, then defer.
    struct Deferral {
        double* o;
        double* d;
    };
    class Step;
    // A step's backward pass: slices L - 1 down to 1, each handed out once; then the deferral.
    class StepBackward {
    public:
        StepBackward(const StepBackward&) = delete;
        StepBackward& operator=(const StepBackward&) = delete;
        // The last changes of the next slice down, which the backward pass writes.
        SliceView next() {
            const std::size_t i = --next_;
            return store_->updateSlice(static_cast<std::int32_t>(i), shape_[i]);
        }
        // With every slice down to 1 done and the deferral filled: the step ends.
        void defer(double eta, double momentum) && {
            store_->brokenOrder_ |= next_ != 1;
            store_->defer(shape_[0], eta, momentum);
        }
        const Deferral later;

    private:
        friend class Step;
        StepBackward(WeightStore& store, std::span<const Block> shape, Deferral d)
            : later(d), store_(&store), shape_(shape), next_(shape.size()) {}
        WeightStore* store_;
        std::span<const Block> shape_;
        std::size_t next_;
    };
    // A step's forward pass.
    class Step : public ForwardSlices {
    public:
        Step(Step&&) = default;
        // With every slice's forward pass done: the backward pass.
        [[nodiscard]] StepBackward backward() && {
            store_->brokenOrder_ |= next_ != shape_.size();
            return StepBackward(*store_, shape_, store_->deferral());
        }

    private:
        friend class WeightStore;
        Step(WeightStore& store, std::span<const Block> shape) : ForwardSlices(store, shape) {}
    };
    // A step of this shape begins for the network stepper, the blocks packed if they fit; none
    // where the entries outside the shape would not stay idle, where the step must not run.
    [[nodiscard]] std::optional<Step> beginStep(std::uint64_t stepper, std::span<const Block> shape) {
        claim(stepper);
        if (!unusedIdle(shape)) return std::nullopt;
        startStep(shape);
        return Step(*this, shape);
    }
    // A forward pass alone: on the packed copies if they are of this shape, else on the tables.
    [[nodiscard]] Pass beginPass(std::span<const Block> shape) {
        startPass(shape);
        return Pass(*this, shape);
    }

    // How often the tables were brought up to date with what steps left for later: steps in a
    // row on one shape never need it. For tests.
    std::uint64_t catchUps() const { return catchUps_; }

    // A step its caller does whole on the stored blocks of this shape, with nothing left for
    // later (the tiny networks' step): what earlier steps left is done and the packed copies
    // are given up. Then each slice's block as tableSlice hands it out.
    void stepOnTables(std::span<const Block> shape) {
        coverShape(shape);
        settle();
        packValid_ = false;
        passPacked_ = false;
    }
    // Entry [j][k] of slice i at j * stride + k of each table.
    struct TableSlice {
        double *w, *c, *lc;
        std::size_t stride;
    };
    TableSlice tableSlice(std::int32_t i) {
        Stored& s = slices_[static_cast<std::size_t>(i)];
        return TableSlice{s.t[0].data(), s.t[1].data(), s.t[2].data(), static_cast<std::size_t>(s.cols)};
    }

    // Whether the pass begun last works on the packed copies (true) or on the tables.
    bool onCopies() const { return passPacked_; }
    // Empty while the step's state is consistent; otherwise what is wrong. For tests.
    std::string problem() const;

private:
    void startStep(std::span<const Block> shape);
    void startPass(std::span<const Block> shape);
    Forward forwardSlice(std::int32_t i, const Block& b);
    SliceView updateSlice(std::int32_t i, const Block& b);
    Deferral deferral();
    void defer(const Block& b, double eta, double momentum);

    // Rows [0, rows) and columns [0, cols) of one slice, row after row, per table.
    struct Stored {
        std::int32_t rows = 0, cols = 0;
        std::vector<double> t[3];
    };
    void tablesWritten();
    // Stores at least rows x cols of slice i, the new entries with the values they hold.
    void cover(std::int32_t i, std::int32_t rows, std::int32_t cols);
    void coverShape(std::span<const Block> shape) {
        for (std::size_t i = 0; i < shape.size() && i < slices_.size(); ++i) {
            const Stored& s = slices_[i];
            if (shape[i].rows > s.rows || shape[i].hi > s.cols || s.cols < 1)
                cover(static_cast<std::int32_t>(i), shape[i].rows, shape[i].hi > 1 ? shape[i].hi : 1);
        }
    }
    void claimAfresh(std::uint64_t stepper);
    bool findUnusedIdle(std::span<const Block> shape);
    double initial(Table t, std::int32_t i, std::int32_t j, std::int32_t k) const;
    void settleNow() const;
    void applyDeferred() const;
    void copyMirror(std::int32_t slice) const;
    void mirrorBlock(std::int32_t slice, const Block& b);
    void dropLazy();
    bool packFor(std::span<const Block> shape);
    bool packedFor(std::span<const Block> shape) const;
    void unpack() const;
    SliceView tableView(std::int32_t slice) const;
    SliceView packedView(std::int32_t slice) const;
    std::size_t packBytes(std::span<const Block> shape, std::vector<std::size_t>* offsets) const;

    std::int32_t layerCount_ = 0;
    std::size_t size_ = 0, entries_ = 0;
    // Per slice. Mutable: settling a const store writes the values it already stands for.
    mutable std::vector<Stored> slices_;
    // Where the generator stood at the last InitWeights: weight x of the used slices is
    // 2 * randomRealAt(drawn_, x) - 1 until written.
    RandomPosition drawn_;
    bool hasDrawn_ = false;

    std::uint64_t stamp_ = 0;
    std::uint64_t stepper_ = 0; // the network whose learning step ran last; 0 for none

    // The shape and stamp whose unused entries were last found idle.
    std::vector<Block> idleShape_;
    std::uint64_t idleStamp_ = 0;

    // Per slice, the block whose changes equal its last changes and are not stored yet.
    mutable std::vector<Block> mirror_;
    // The slice-0 update of the last step, not done yet: over deferredBlock_, c := lc *
    // deferredMomentum_ + (deferredEta_ * deferredO_[j]) * deferredD_[k - 1]; lc := c; w := w + c.
    mutable bool deferred_ = false;
    Block deferredBlock_;
    double deferredEta_ = 0, deferredMomentum_ = 0;
    std::vector<double> deferredO_, deferredD_; // size entries each, so a step allocates nothing
    mutable bool deferredPacked_ = false;       // the deferred update is owed to the packed copies
    mutable bool lazy_ = false;                 // deferred_, packAhead_ or some mirror_ entry set

    // Learning steps work on packed copies of the used blocks: per slice its rows one after
    // another, each as its hi - 1 weights followed by as many last changes, so that a step
    // streams through whole cache lines instead of the ends of padded rows. The storage is
    // reserved with the store, so packing allocates nothing.
    mutable std::vector<double> packStore_;
    std::size_t packStart_ = 0; // first 32-byte aligned entry of packStore_
    std::vector<Block> packBlocks_;
    std::vector<std::size_t> packOffset_; // per slice, from packStart_
    std::int32_t packCount_ = 0;          // slices packed
    bool packValid_ = false;              // the copies hold what the tables hold, or more
    mutable bool packAhead_ = false;      // steps changed the copies since the tables had them
    bool passPacked_ = false;             // the pass begun works on the copies
    mutable std::uint64_t catchUps_ = 0;
    bool brokenOrder_ = false; // a step went on with slices of a stage not done
};

} // namespace qm
