#pragma once
// Weights and two generations of changes for every pair of adjacent layers,
// indexed [layer][from neuron][to neuron], each dimension checked on access.
#include <cstddef>
#include <cstdint>
#include <vector>

class Cwmatrix;
class CNeuronet;

// One table of the matrix, entry [i][j][k] at Cwmatrix::index(i, j, k). Reads and writes
// like a std::vector<double>; every access first brings the matrix up to date (see
// Cwmatrix::Settle), and a write access also renews the matrix's stamp.
class Cwtable {
public:
    using value_type = double;
    using size_type = std::size_t;
    using iterator = double*;
    using const_iterator = const double*;

    Cwtable(const Cwtable&) = delete;
    Cwtable& operator=(const Cwtable&) = delete;

    const double& operator[](std::size_t x) const { return settled()[x]; }
    double& operator[](std::size_t x) { return writable()[x]; }
    const double* data() const { return settled().data(); }
    double* data() { return writable().data(); }
    const double* begin() const { return data(); }
    const double* end() const { return data() + size(); }
    double* begin() { return data(); }
    double* end() { return data() + size(); }
    std::size_t size() const { return v_.size(); }
    bool empty() const { return v_.empty(); }
    operator const std::vector<double>&() const { return settled(); }

    friend bool operator==(const Cwtable& a, const std::vector<double>& b) { return a.settled() == b; }
    friend bool operator==(const Cwtable& a, const Cwtable& b) { return a.settled() == b.settled(); }

private:
    friend class Cwmatrix;
    friend class CNeuronet;
    explicit Cwtable(Cwmatrix& owner) : owner_(&owner) {}
    const std::vector<double>& settled() const;
    std::vector<double>& writable();

    // Mutable: settling a const matrix writes the values it already stands for.
    mutable std::vector<double> v_;
    Cwmatrix* owner_;
};

class Cwmatrix {
public:
    // Zero tables of [layerCount][size][size], the generator seeded from the clock, then
    // InitWeights. Raises RangeError for a negative dimension and OutOfMemoryError when the
    // tables cannot be had.
    Cwmatrix(std::int32_t layerCount, std::int32_t size);
    virtual ~Cwmatrix() = default;
    Cwmatrix(const Cwmatrix&) = delete;
    Cwmatrix& operator=(const Cwmatrix&) = delete;

    // Weights of slices 0 to LayerCount - 2 uniform in [-1, 1), both change tables 0.
    // Does not reseed the generator.
    void InitWeights();
    // Weights += Changes over the used slices.
    void ApplyChanges();

    // Doubles the matrix keeps beside its three tables, for the learning step's packed copies.
    static unsigned __int128 packEntries(std::int32_t layerCount, std::int32_t size);

    double GetWeight(std::int32_t layer, std::int32_t from, std::int32_t to) const;
    void SetWeight(std::int32_t layer, std::int32_t from, std::int32_t to, double value);
    double GetChange(std::int32_t layer, std::int32_t from, std::int32_t to) const;
    void SetChange(std::int32_t layer, std::int32_t from, std::int32_t to, double value);
    double GetLastChange(std::int32_t layer, std::int32_t from, std::int32_t to) const;
    void SetLastChange(std::int32_t layer, std::int32_t from, std::int32_t to, double value);

    std::int32_t LayerCount = 0;
    std::int32_t Size = 0;

    // Entry [i][j][k] of each table is at index(i, j, k); row [i][j] is contiguous in k.
    std::size_t index(std::int32_t i, std::int32_t j, std::int32_t k) const {
        return (static_cast<std::size_t>(i) * static_cast<std::size_t>(Size) + static_cast<std::size_t>(j)) *
                   static_cast<std::size_t>(Size) +
               static_cast<std::size_t>(k);
    }
    Cwtable Weights{*this}, Changes{*this}, LastChanges{*this};

    // A learning step leaves part of its work for later, where it can be done together with
    // the next forward pass: the last slice-0 update, and the copy of last changes into
    // changes (they are equal over the entries a step wrote). Settle does what is left, so
    // that the tables hold exactly what the plain sequence of steps gives; every accessor and
    // table access settles by itself, so this is needed only before testing floating-point
    // flags.
    void Settle() const {
        if (lazy_) settleNow();
    }
    // Only the arithmetic left for later, so that its floating-point flags are set now.
    void FinishArithmetic() const { applyDeferred(); }

    // Changes whenever the tables may have been written other than by a learning step: at
    // construction, by InitWeights, by every setter and by every write access to a table.
    // Unique across all matrices, so a network can tell that what it checked about the unused
    // entries still holds. Code that keeps a data pointer calls Settle() before every use of it
    // (a step may have left work for later since) and TablesWritten() after writing through it.
    std::uint64_t Stamp() const { return stamp_; }
    void TablesWritten();

private:
    friend class CNeuronet;
    // Rows [0, rows) and columns [1, hi) of one slice.
    struct Block {
        std::int32_t rows = 0, hi = 0;
        bool operator==(const Block&) const = default;
    };
    std::size_t checked(std::int32_t i, std::int32_t j, std::int32_t k) const;
    void settleNow() const;
    void applyDeferred() const;
    void copyMirror(std::int32_t slice) const;
    // Before a step writes last changes over block rows x [1, hi) of slice i.
    void mirrorBlock(std::int32_t slice, std::int32_t rows, std::int32_t hi) {
        if (!(mirror_[static_cast<std::size_t>(slice)] == Block{rows, hi})) newMirrorBlock(slice, Block{rows, hi});
        lazy_ = true;
    }
    void dropLazy();
    void newMirrorBlock(std::int32_t slice, const Block& want);

    // Learning steps work on packed copies of the used blocks: per slice its rows one after
    // another, each as its hi - 1 weights followed by as many last changes, so that a step
    // streams through whole cache lines instead of the ends of padded rows. While steps have
    // changed the copies (packAhead_), the tables are behind and Settle writes the copies back.
    // The storage is reserved with the matrix, so packing allocates nothing.
    struct SliceView {
        double* w;          // row 0, the block's first column
        double* lc;         // the same entry of last changes
        std::size_t stride; // from one row to the next
    };
    // Packs the blocks of this shape, one per slice, unless they are packed already. False
    // when they do not fit the reserved storage: the step then works on the tables.
    bool packFor(const Block* blocks, std::int32_t count);
    // Whether the blocks of this shape are packed and hold the current values.
    bool packedFor(const Block* blocks, std::int32_t count) const {
        if (!packValid_ || packCount_ != count) return false;
        for (std::int32_t i = 0; i < count; ++i)
            if (!(blocks[i] == packBlocks_[static_cast<std::size_t>(i)])) return false;
        return true;
    }
    SliceView tableView(std::int32_t slice) const {
        const std::size_t x = index(slice, 0, 1);
        return SliceView{Weights.v_.data() + x, LastChanges.v_.data() + x, static_cast<std::size_t>(Size)};
    }
    SliceView packedView(std::int32_t slice) const {
        double* w = packStore_.data() + packStart_ + packOffset_[static_cast<std::size_t>(slice)];
        const std::size_t n = static_cast<std::size_t>(packBlocks_[static_cast<std::size_t>(slice)].hi - 1);
        return SliceView{w, w + n, 2 * n};
    }
    void unpack() const;

    std::uint64_t stamp_ = 0;
    const void* lastStepper_ = nullptr; // the network whose learning step ran last

    // Per slice, the block whose changes equal its last changes and are not stored yet.
    mutable std::vector<Block> mirror_;
    // The slice-0 update of the last step, not done yet: over deferredBlock_, c := lc *
    // deferredMomentum_ + deferredEo_[j] * deferredD_[k - 1]; lc := c; w := w + c.
    mutable bool deferred_ = false;
    Block deferredBlock_;
    double deferredMomentum_ = 0;
    std::vector<double> deferredEo_, deferredD_; // Size entries each, so a step allocates nothing
    mutable bool deferredPacked_ = false;        // the deferred update is owed to the packed copies
    mutable bool lazy_ = false;                  // deferred_, packAhead_ or some mirror_ entry set

    mutable std::vector<double> packStore_;
    std::size_t packStart_ = 0; // first 32-byte aligned entry of packStore_
    std::vector<Block> packBlocks_;
    std::vector<std::size_t> packOffset_; // per slice, from packStart_
    std::int32_t packCount_ = 0;          // slices packed
    bool packValid_ = false;              // the copies hold what the tables hold, or more
    mutable bool packAhead_ = false;      // steps changed the copies since the tables had them
};
