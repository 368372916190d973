#include "weightstore.h"

#include "stepkernels.h"

#include "platform/errors.h"
#include "platform/random.h"

#include <atomic>
#include <cstring>
#include <new>

namespace qm {

namespace {
std::atomic<std::uint64_t> lastStamp{0};
std::atomic<long long> packLimitForTests{-1};

// True when w + c == w to the bit, as it must be for an entry the step leaves alone.
bool idleEntry(double w, double c) {
    std::uint64_t cb, wb;
    std::memcpy(&cb, &c, sizeof cb);
    std::memcpy(&wb, &w, sizeof wb);
    // c is +0; w is neither -0 (which + 0 would turn into +0) nor a NaN (which could be quieted).
    return cb == 0 && wb != 0x8000000000000000u && w == w;
}

// Rows x cols of slice i as a store of these arguments keeps it.
Block storedBlock(std::int32_t layerCount, std::int32_t size, std::span<const std::int32_t> counts, std::int32_t i) {
    const auto clamp = [size](std::int32_t c) { return c < 0 ? 0 : c > size ? size : c; };
    if (counts.empty()) return i + 1 < layerCount ? Block{size, size} : Block{};
    if (static_cast<std::size_t>(i) + 1 >= counts.size() || i + 1 >= layerCount) return Block{};
    return Block{clamp(counts[static_cast<std::size_t>(i)]), clamp(counts[static_cast<std::size_t>(i) + 1])};
}

// Room for packed copies of the stored blocks: rows x 2 (cols - 1) per slice, each slice
// starting on a 32-byte boundary, but never more than 32 MiB; larger networks step on the
// tables.
unsigned __int128 packRoom(std::int32_t layerCount, std::int32_t size, std::span<const std::int32_t> counts) {
    unsigned __int128 limit = std::size_t{4} << 20;
    if (const long long forced = packLimitForTests.load(); forced >= 0) limit = static_cast<unsigned __int128>(forced);
    unsigned __int128 n = 0;
    for (std::int32_t i = 0; i + 1 < layerCount; ++i) {
        const Block b = storedBlock(layerCount, size, counts, i);
        if (b.hi > 1) n += 2 * static_cast<unsigned __int128>(b.rows) * static_cast<unsigned>(b.hi - 1);
    }
    if (n == 0) return 0;
    n += 4 * static_cast<unsigned>(layerCount) + 4;
    return n < limit ? n : limit;
}

} // namespace

unsigned __int128 WeightStore::bytesFor(std::int32_t layerCount, std::int32_t size,
                                        std::span<const std::int32_t> counts) {
    if (layerCount < 0 || size < 0) return 0;
    unsigned __int128 n = packRoom(layerCount, size, counts) + 2 * static_cast<unsigned>(size);
    for (std::int32_t i = 0; i < layerCount; ++i) {
        const Block b = storedBlock(layerCount, size, counts, i);
        n += 3 * static_cast<unsigned __int128>(b.rows) * static_cast<unsigned>(b.hi);
    }
    return n * sizeof(double);
}

std::size_t WeightStore::heldBytes() const {
    std::size_t n = packStore_.capacity() + deferredO_.capacity() + deferredD_.capacity();
    for (const Stored& s : slices_)
        for (const std::vector<double>& t : s.t) n += t.capacity();
    return n * sizeof(double);
}

void WeightStore::setPackLimitForTests(long long entries) { packLimitForTests = entries < 0 ? -1 : entries; }

WeightStore::WeightStore(std::int32_t layerCount, std::int32_t size, std::span<const std::int32_t> counts) {
    if (layerCount < 0 || size < 0) throw RangeError("A weight matrix cannot have a negative dimension.");
    const unsigned __int128 n =
        static_cast<unsigned __int128>(layerCount) * static_cast<unsigned>(size) * static_cast<unsigned>(size);
    // Entries are numbered, and drawn, in 64 bits even where they are not stored.
    if (n > static_cast<unsigned __int128>(std::vector<double>().max_size()))
        throw OutOfMemoryError("The weight matrix is too large for this computer's memory.");
    layerCount_ = layerCount;
    size_ = static_cast<std::size_t>(size);
    entries_ = static_cast<std::size_t>(n);
    try {
        slices_.resize(static_cast<std::size_t>(layerCount));
        for (std::int32_t i = 0; i < layerCount; ++i) {
            const Block b = storedBlock(layerCount, size, counts, i);
            cover(i, b.rows, b.hi);
        }
        mirror_.assign(static_cast<std::size_t>(layerCount), Block{});
        idleShape_.reserve(static_cast<std::size_t>(layerCount));
        deferredO_.assign(static_cast<std::size_t>(size), 0.0);
        deferredD_.assign(static_cast<std::size_t>(size), 0.0);
        packStore_.assign(static_cast<std::size_t>(packRoom(layerCount, size, counts)), 0.0);
        packStart_ = (32 - reinterpret_cast<std::uintptr_t>(packStore_.data()) % 32) % 32 / sizeof(double);
        packBlocks_.assign(static_cast<std::size_t>(layerCount), Block{});
        packOffset_.assign(static_cast<std::size_t>(layerCount), 0);
    } catch (const std::bad_alloc&) {
        throw OutOfMemoryError("The weight matrix is too large for this computer's memory.");
    }
    tablesWritten();
}

double WeightStore::initial(Table t, std::int32_t i, std::int32_t j, std::int32_t k) const {
    if (t != Table::Weights || !hasDrawn_ || i + 1 >= layerCount_) return 0;
    return 2 * randomRealAt(drawn_, index(i, j, k)) - 1;
}

void WeightStore::cover(std::int32_t i, std::int32_t rows, std::int32_t cols) {
    Stored& s = slices_[static_cast<std::size_t>(i)];
    if (rows <= s.rows && cols <= s.cols) return;
    settle(); // the copies, the deferred update and the mirrors address the old layout
    packValid_ = false;
    Stored grown;
    grown.rows = rows > s.rows ? rows : s.rows;
    grown.cols = cols > s.cols ? cols : s.cols;
    const std::size_t n = static_cast<std::size_t>(grown.rows) * static_cast<std::size_t>(grown.cols);
    for (int t = 0; t < 3; ++t) {
        std::vector<double>& v = grown.t[t];
        v.resize(n);
        for (std::int32_t j = 0; j < grown.rows; ++j)
            for (std::int32_t k = 0; k < grown.cols; ++k)
                v[static_cast<std::size_t>(j) * static_cast<std::size_t>(grown.cols) + static_cast<std::size_t>(k)] =
                    j < s.rows && k < s.cols ? s.t[t][static_cast<std::size_t>(j) * static_cast<std::size_t>(s.cols) +
                                                      static_cast<std::size_t>(k)]
                                             : initial(static_cast<Table>(t), i, j, k);
    }
    s = std::move(grown);
}

double WeightStore::get(Table t, std::int32_t i, std::int32_t j, std::int32_t k) const {
    settle();
    const Stored& s = slices_[static_cast<std::size_t>(i)];
    if (j < s.rows && k < s.cols)
        return s.t[static_cast<int>(t)]
                  [static_cast<std::size_t>(j) * static_cast<std::size_t>(s.cols) + static_cast<std::size_t>(k)];
    return initial(t, i, j, k);
}

void WeightStore::set(Table t, std::int32_t i, std::int32_t j, std::int32_t k, double value) {
    settle();
    cover(i, j + 1, k + 1);
    Stored& s = slices_[static_cast<std::size_t>(i)];
    s.t[static_cast<int>(t)]
       [static_cast<std::size_t>(j) * static_cast<std::size_t>(s.cols) + static_cast<std::size_t>(k)] = value;
    tablesWritten();
}

std::vector<double> WeightStore::values(Table t) const {
    settle();
    std::vector<double> v(entries_);
    const std::int32_t size = static_cast<std::int32_t>(size_);
    for (std::int32_t i = 0; i < layerCount_; ++i)
        for (std::int32_t j = 0; j < size; ++j)
            for (std::int32_t k = 0; k < size; ++k) v[index(i, j, k)] = get(t, i, j, k);
    return v;
}

// Every writer of the tables settles them first, so no packed change is ever lost here.
void WeightStore::tablesWritten() {
    stamp_ = ++lastStamp;
    packValid_ = false;
}

void WeightStore::dropLazy() {
    deferred_ = false;
    deferredPacked_ = false;
    packAhead_ = false;
    packValid_ = false;
    for (Block& b : mirror_) b = Block{};
    lazy_ = false;
}

void WeightStore::initWeights() {
    // Every entry a step may still owe is overwritten below.
    dropLazy();
    tablesWritten();
    if (layerCount_ < 2) return;
    drawn_ = randomPosition();
    hasDrawn_ = true;
    // The documented order draws one value per entry of the used slices, k innermost; the
    // generator moves past all of them, and what is stored takes its own.
    randomSkip(static_cast<std::uint64_t>(index(layerCount_ - 1, 0, 0)));
    for (std::int32_t i = 0; i < layerCount_; ++i) {
        Stored& s = slices_[static_cast<std::size_t>(i)];
        for (std::int32_t j = 0; j < s.rows; ++j)
            for (std::int32_t k = 0; k < s.cols; ++k) {
                const std::size_t x =
                    static_cast<std::size_t>(j) * static_cast<std::size_t>(s.cols) + static_cast<std::size_t>(k);
                s.t[0][x] = initial(Table::Weights, i, j, k);
                s.t[1][x] = 0;
                s.t[2][x] = 0;
            }
    }
}

void WeightStore::applyChanges() {
    settle();
    // Entries not stored have no change. No new stamp: an entry that was idle stays the same.
    for (std::int32_t i = 0; i + 1 < layerCount_; ++i) {
        Stored& s = slices_[static_cast<std::size_t>(i)];
        std::vector<double>&w = s.t[0], &c = s.t[1];
        for (std::size_t x = 0; x < w.size(); ++x) w[x] = w[x] + c[x];
    }
    packValid_ = false;
}

SliceView WeightStore::tableView(std::int32_t slice) const {
    Stored& s = slices_[static_cast<std::size_t>(slice)];
    return SliceView{s.t[0].data() + 1, s.t[2].data() + 1, static_cast<std::size_t>(s.cols)};
}

SliceView WeightStore::packedView(std::int32_t slice) const {
    double* w = packStore_.data() + packStart_ + packOffset_[static_cast<std::size_t>(slice)];
    const std::size_t n = static_cast<std::size_t>(packBlocks_[static_cast<std::size_t>(slice)].hi - 1);
    return SliceView{w, w + n, 2 * n};
}

void WeightStore::applyDeferred() const {
    if (!deferred_) return;
    deferred_ = false;
    const SliceView v = deferredPacked_ ? packedView(0) : tableView(0);
    deferredPacked_ = false;
    step::forColumns(deferredBlock_.hi - 1)
        .applyRows(v.w, v.lc, v.stride, deferredBlock_.rows, deferredBlock_.hi - 1, deferredO_.data(), deferredEta_,
                   deferredD_.data(), deferredMomentum_);
}

bool WeightStore::packedFor(std::span<const Block> shape) const {
    if (!packValid_ || packCount_ != static_cast<std::int32_t>(shape.size())) return false;
    for (std::size_t i = 0; i < shape.size(); ++i)
        if (!(shape[i] == packBlocks_[i])) return false;
    return true;
}

std::size_t WeightStore::packBytes(std::span<const Block> shape, std::vector<std::size_t>* offsets) const {
    std::size_t need = 0;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (offsets) (*offsets)[i] = need;
        const Block& b = shape[i];
        if (b.rows > 0 && b.hi > 1) need += static_cast<std::size_t>(b.rows) * 2 * static_cast<std::size_t>(b.hi - 1);
        need = (need + 3) / 4 * 4;
    }
    return need;
}

bool WeightStore::packFor(std::span<const Block> shape) {
    if (packedFor(shape)) return true;
    if (packAhead_) settle(); // copies of another shape land in the tables first
    packValid_ = false;
    if (shape.size() > static_cast<std::size_t>(layerCount_)) return false;
    // Too large: steps work on the tables, leaving their work for later as before.
    if (packStart_ + packBytes(shape, nullptr) > packStore_.size()) return false;
    packBytes(shape, &packOffset_);
    settle(); // what steps on the tables left for later lands before the copies are taken
    for (std::size_t i = 0; i < shape.size(); ++i) {
        packBlocks_[i] = shape[i];
        if (shape[i].hi <= 1) continue;
        const SliceView t = tableView(static_cast<std::int32_t>(i)), p = packedView(static_cast<std::int32_t>(i));
        const std::size_t bytes = static_cast<std::size_t>(shape[i].hi - 1) * sizeof(double);
        for (std::int32_t j = 0; j < shape[i].rows; ++j) {
            std::memcpy(p.w + j * p.stride, t.w + j * t.stride, bytes);
            std::memcpy(p.lc + j * p.stride, t.lc + j * t.stride, bytes);
        }
    }
    packCount_ = static_cast<std::int32_t>(shape.size());
    packValid_ = true;
    return true;
}

void WeightStore::unpack() const {
    for (std::int32_t i = 0; i < packCount_; ++i) {
        const Block& b = packBlocks_[static_cast<std::size_t>(i)];
        if (b.hi <= 1) continue;
        const SliceView t = tableView(i), p = packedView(i);
        const std::size_t bytes = static_cast<std::size_t>(b.hi - 1) * sizeof(double);
        for (std::int32_t j = 0; j < b.rows; ++j) {
            std::memcpy(t.w + j * t.stride, p.w + j * p.stride, bytes);
            std::memcpy(t.lc + j * t.stride, p.lc + j * p.stride, bytes);
        }
    }
    packAhead_ = false;
}

void WeightStore::copyMirror(std::int32_t slice) const {
    Block& b = mirror_[static_cast<std::size_t>(slice)];
    Stored& s = slices_[static_cast<std::size_t>(slice)];
    if (b.hi > 1)
        for (std::int32_t j = 0; j < b.rows; ++j) {
            const std::size_t x = static_cast<std::size_t>(j) * static_cast<std::size_t>(s.cols) + 1;
            std::memcpy(s.t[1].data() + x, s.t[2].data() + x, static_cast<std::size_t>(b.hi - 1) * sizeof(double));
        }
    b = Block{};
}

void WeightStore::settleNow() const {
    ++catchUps_;
    applyDeferred();
    if (packAhead_) unpack(); // before the mirrors, which copy last changes from the tables
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(mirror_.size()); ++i) copyMirror(i);
    lazy_ = false;
}

// Before a step writes last changes over block b of a slice: only last changes are written,
// and changes equal them over the block until settled.
void WeightStore::mirrorBlock(std::int32_t slice, const Block& b) {
    Block& m = mirror_[static_cast<std::size_t>(slice)];
    if (!(m == b)) {
        // A block of another shape: its changes are stored before the step overwrites last
        // changes.
        // The mirror copies last changes from the tables, which must be up to date. Only this
        // slice's mirror is stored: settling them all would leave the other slices' blocks to
        // be found new again by the next step, and every step would write the copies back.
        if (packAhead_) {
            applyDeferred();
            unpack();
            ++catchUps_;
        } else if (slice == 0) {
            applyDeferred();
        }
        copyMirror(slice);
        m = b;
    }
    lazy_ = true;
}

void WeightStore::claimAfresh(std::uint64_t stepper) {
    settle();
    tablesWritten();
    stepper_ = stepper;
}

// The checked sequence ends with ApplyChanges over every entry of the used slices. The step
// skips the entries outside the layers, which is the same only while each of them stays as it
// is under w + c. That holds from InitWeights on, since nothing but the setters writes there.
bool WeightStore::findUnusedIdle(std::span<const Block> shape) {
    if (shape.size() > static_cast<std::size_t>(layerCount_)) return false;
    settle(); // a block left lazy by an earlier shape may reach outside the present one
    // Entries not stored hold their initial values with no change: idle.
    for (std::int32_t i = 0; i + 1 < layerCount_; ++i) {
        const Stored& s = slices_[static_cast<std::size_t>(i)];
        for (std::int32_t j = 0; j < s.rows; ++j) {
            std::int32_t lo = 0, hi = 0; // used columns [lo, hi) of this row
            if (static_cast<std::size_t>(i) < shape.size() && j < shape[static_cast<std::size_t>(i)].rows) {
                lo = 1;
                hi = shape[static_cast<std::size_t>(i)].hi;
            }
            const std::size_t row = static_cast<std::size_t>(j) * static_cast<std::size_t>(s.cols);
            for (std::int32_t k = 0; k < s.cols; ++k) {
                if (k >= lo && k < hi) continue;
                const std::size_t x = row + static_cast<std::size_t>(k);
                if (!idleEntry(s.t[0][x], s.t[1][x])) return false;
            }
        }
    }
    idleShape_.assign(shape.begin(), shape.end()); // within the capacity reserved
    idleStamp_ = stamp_;
    return true;
}

void WeightStore::startStep(std::span<const Block> shape) {
    coverShape(shape); // stores nothing new unless the layers outgrew the blocks
    passPacked_ = packFor(shape);
    if (!passPacked_ && packAhead_) settle();
}

void WeightStore::startPass(std::span<const Block> shape) {
    coverShape(shape);
    passPacked_ = packedFor(shape);
    if (!passPacked_ && packAhead_) settle();
}

WeightStore::Forward WeightStore::forwardSlice(std::int32_t i, const Block& b) {
    Forward f{passPacked_ ? packedView(i) : tableView(i), nullptr, deferredEta_, deferredD_.data(), deferredMomentum_};
    if (i == 0 && deferred_) {
        if (deferredBlock_ == b && deferredPacked_ == passPacked_) {
            f.o = deferredO_.data(); // done on the way
            deferred_ = false;
            deferredPacked_ = false;
        } else {
            applyDeferred();
        }
    }
    return f;
}

SliceView WeightStore::updateSlice(std::int32_t i, const Block& b) {
    mirrorBlock(i, b);
    if (passPacked_) packAhead_ = true;
    return passPacked_ ? packedView(i) : tableView(i);
}

WeightStore::Deferral WeightStore::deferral() {
    applyDeferred(); // the buffers are free only once the last update is done
    return Deferral{deferredO_.data(), deferredD_.data()};
}

void WeightStore::defer(const Block& b, double eta, double momentum) {
    mirrorBlock(0, b);
    deferredEta_ = eta;
    deferredMomentum_ = momentum;
    deferredBlock_ = b;
    deferred_ = true;
    deferredPacked_ = passPacked_;
    if (passPacked_) packAhead_ = true;
}

std::string WeightStore::problem() const {
    const auto inside = [this](const Block& b) {
        return b.rows >= 0 && b.hi >= 0 && static_cast<std::size_t>(b.rows) <= size_ &&
               static_cast<std::size_t>(b.hi) <= size_;
    };
    // Blocks the step works on must lie within what is stored of their slice.
    const auto stored = [this](std::size_t i, const Block& b) {
        return b.hi <= 1 || (b.rows <= slices_[i].rows && b.hi <= slices_[i].cols);
    };
    for (std::size_t i = 0; i < slices_.size(); ++i) {
        const Stored& s = slices_[i];
        for (const std::vector<double>& t : s.t)
            if (t.size() != static_cast<std::size_t>(s.rows) * static_cast<std::size_t>(s.cols))
                return "slice " + std::to_string(i) + " stores a table of the wrong length";
        if (!stored(i, mirror_[i])) return "a mirrored block reaches past what slice " + std::to_string(i) + " stores";
        if (i < static_cast<std::size_t>(packCount_) && packValid_ && !stored(i, packBlocks_[i]))
            return "a packed block reaches past what slice " + std::to_string(i) + " stores";
    }
    if (brokenOrder_) return "a step went on before every slice of its stage was done";
    bool pending = deferred_ || packAhead_;
    for (const Block& m : mirror_) {
        if (!inside(m)) return "a mirrored block lies outside the tables";
        pending = pending || m.hi > 1;
    }
    if (pending && !lazy_) return "work is left for later but the store is not marked lazy";
    if (deferred_) {
        if (!inside(deferredBlock_) || !stored(0, deferredBlock_))
            return "the deferred block lies outside what slice 0 stores";
        if (!(mirror_.empty() || mirror_[0] == deferredBlock_))
            return "the deferred update's block is not slice 0's mirrored block";
        if (deferredPacked_ && !packValid_) return "the deferred update is owed to copies that are not valid";
        if (!deferredPacked_ && packValid_) return "the deferred update is owed to the tables while copies are taken";
    } else if (deferredPacked_) {
        return "nothing is deferred, yet it is marked as owed to the copies";
    }
    if (packAhead_ && !packValid_) return "the copies are ahead of the tables but not valid";
    if (packValid_) {
        if (packCount_ < 0 || packCount_ > layerCount_) return "more slices packed than the tables have";
        std::vector<std::size_t> offsets(static_cast<std::size_t>(packCount_));
        const std::span<const Block> shape(packBlocks_.data(), static_cast<std::size_t>(packCount_));
        for (const Block& b : shape)
            if (!inside(b)) return "a packed block lies outside the tables";
        if (packStart_ + packBytes(shape, &offsets) > packStore_.size()) return "the copies overrun their storage";
        for (std::size_t i = 0; i < offsets.size(); ++i)
            if (offsets[i] != packOffset_[i]) return "a packed slice is not where its layout puts it";
        // Copies that are not ahead hold exactly what the tables hold.
        if (!packAhead_)
            for (std::int32_t i = 0; i < packCount_; ++i) {
                const Block& b = packBlocks_[static_cast<std::size_t>(i)];
                if (b.hi <= 1) continue;
                const SliceView t = tableView(i), p = packedView(i);
                const std::size_t bytes = static_cast<std::size_t>(b.hi - 1) * sizeof(double);
                for (std::int32_t j = 0; j < b.rows; ++j)
                    if (std::memcmp(p.w + j * p.stride, t.w + j * t.stride, bytes) != 0 ||
                        std::memcmp(p.lc + j * p.stride, t.lc + j * t.stride, bytes) != 0)
                        return "packed slice " + std::to_string(i) + " differs from the tables";
            }
    }
    if (stamp_ == 0) return "the tables have no stamp";
    return {};
}

} // namespace qm
