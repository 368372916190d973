#include "wmatrix.h"

#include "stepkernels.h"

#include "platform/errors.h"
#include "platform/random.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <string>

namespace {
std::atomic<std::uint64_t> lastStamp{0};
}

const std::vector<double>& Cwtable::settled() const {
    owner_->Settle();
    return v_;
}

std::vector<double>& Cwtable::writable() {
    owner_->Settle();
    owner_->TablesWritten();
    return v_;
}

// Every writer of the tables settles them first, so no packed change is ever lost here.
void Cwmatrix::TablesWritten() {
    stamp_ = ++lastStamp;
    packValid_ = false;
}

// Room for any shape of the matrix: every slice's rows x 2 (size - 1), each slice starting on a
// 32-byte boundary, but never more than 32 MiB; larger networks step on the tables.
unsigned __int128 Cwmatrix::packEntries(std::int32_t layerCount, std::int32_t size) {
    constexpr unsigned __int128 limit = std::size_t{4} << 20;
    if (layerCount < 2 || size < 2) return 0;
    const unsigned __int128 n = 2 * static_cast<unsigned __int128>(layerCount - 1) * static_cast<unsigned>(size) *
                                    static_cast<unsigned>(size - 1) +
                                4 * static_cast<unsigned>(layerCount) + 4;
    return n < limit ? n : limit;
}

Cwmatrix::Cwmatrix(std::int32_t layerCount, std::int32_t size) {
    if (layerCount < 0 || size < 0) throw qm::RangeError("A weight matrix cannot have a negative dimension.");
    unsigned __int128 n =
        static_cast<unsigned __int128>(layerCount) * static_cast<unsigned>(size) * static_cast<unsigned>(size);
    if (n > static_cast<unsigned __int128>(Weights.v_.max_size()))
        throw qm::OutOfMemoryError("The weight matrix is too large for this computer's memory.");
    try {
        Weights.v_.assign(static_cast<std::size_t>(n), 0.0);
        Changes.v_.assign(static_cast<std::size_t>(n), 0.0);
        LastChanges.v_.assign(static_cast<std::size_t>(n), 0.0);
        mirror_.assign(static_cast<std::size_t>(layerCount), Block{});
        deferredEo_.assign(static_cast<std::size_t>(size), 0.0);
        deferredD_.assign(static_cast<std::size_t>(size), 0.0);
        packStore_.assign(static_cast<std::size_t>(packEntries(layerCount, size)), 0.0);
        packStart_ = (32 - reinterpret_cast<std::uintptr_t>(packStore_.data()) % 32) % 32 / sizeof(double);
        packBlocks_.assign(static_cast<std::size_t>(layerCount), Block{});
        packOffset_.assign(static_cast<std::size_t>(layerCount), 0);
    } catch (const std::bad_alloc&) {
        throw qm::OutOfMemoryError("The weight matrix is too large for this computer's memory.");
    }
    LayerCount = layerCount;
    Size = size;
    qm::randomizeFromClock();
    InitWeights();
}

void Cwmatrix::dropLazy() {
    deferred_ = false;
    deferredPacked_ = false;
    packAhead_ = false;
    packValid_ = false;
    for (Block& b : mirror_) b = Block{};
    lazy_ = false;
}

void Cwmatrix::InitWeights() {
    // Every entry a step may still owe is overwritten below.
    dropLazy();
    TablesWritten();
    std::vector<double>&w = Weights.v_, &c = Changes.v_, &lc = LastChanges.v_;
    for (std::int32_t i = 0; i + 1 < LayerCount; ++i)
        for (std::int32_t j = 0; j < Size; ++j)
            for (std::int32_t k = 0; k < Size; ++k) {
                std::size_t x = index(i, j, k);
                w[x] = 2 * qm::randomReal() - 1;
                lc[x] = 0;
                c[x] = 0;
            }
}

void Cwmatrix::ApplyChanges() {
    Settle();
    if (LayerCount < 2) return;
    std::size_t n = index(LayerCount - 1, 0, 0);
    std::vector<double>&w = Weights.v_, &c = Changes.v_;
    for (std::size_t x = 0; x < n; ++x) w[x] = w[x] + c[x];
    packValid_ = false;
}

void Cwmatrix::applyDeferred() const {
    if (!deferred_) return;
    deferred_ = false;
    const SliceView v = deferredPacked_ ? packedView(0) : tableView(0);
    deferredPacked_ = false;
    qm::step::forColumns(deferredBlock_.hi - 1)
        .applyRows(v.w, v.lc, v.stride, deferredBlock_.rows, deferredBlock_.hi - 1, deferredEo_.data(),
                   deferredD_.data(), deferredMomentum_);
}

bool Cwmatrix::packFor(const Block* blocks, std::int32_t count) {
    if (packedFor(blocks, count)) return true;
    if (packAhead_) Settle(); // copies of another shape land in the tables first
    packValid_ = false;
    if (count > LayerCount) return false;
    std::size_t need = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        packOffset_[static_cast<std::size_t>(i)] = need;
        const Block& b = blocks[i];
        if (b.rows > 0 && b.hi > 1) need += static_cast<std::size_t>(b.rows) * 2 * static_cast<std::size_t>(b.hi - 1);
        need = (need + 3) / 4 * 4;
    }
    // Too large: steps work on the tables, leaving their work for later as before.
    if (packStart_ + need > packStore_.size()) return false;
    Settle(); // what steps on the tables left for later lands before the copies are taken
    for (std::int32_t i = 0; i < count; ++i) {
        packBlocks_[static_cast<std::size_t>(i)] = blocks[i];
        if (blocks[i].hi <= 1) continue;
        const SliceView t = tableView(i), p = packedView(i);
        const std::size_t bytes = static_cast<std::size_t>(blocks[i].hi - 1) * sizeof(double);
        for (std::int32_t j = 0; j < blocks[i].rows; ++j) {
            std::memcpy(p.w + j * p.stride, t.w + j * t.stride, bytes);
            std::memcpy(p.lc + j * p.stride, t.lc + j * t.stride, bytes);
        }
    }
    packCount_ = count;
    packValid_ = true;
    return true;
}

void Cwmatrix::unpack() const {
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

void Cwmatrix::copyMirror(std::int32_t slice) const {
    Block& b = mirror_[static_cast<std::size_t>(slice)];
    if (b.hi > 1)
        for (std::int32_t j = 0; j < b.rows; ++j) {
            const std::size_t x = index(slice, j, 1);
            std::memcpy(Changes.v_.data() + x, LastChanges.v_.data() + x,
                        static_cast<std::size_t>(b.hi - 1) * sizeof(double));
        }
    b = Block{};
}

void Cwmatrix::settleNow() const {
    applyDeferred();
    if (packAhead_) unpack(); // before the mirrors, which copy last changes from the tables
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(mirror_.size()); ++i) copyMirror(i);
    lazy_ = false;
}

void Cwmatrix::newMirrorBlock(std::int32_t slice, const Block& want) {
    // A block of another shape: its changes are stored before the step overwrites last changes.
    if (packAhead_) {
        settleNow(); // the mirrors copy from the tables, which must be up to date
    } else {
        if (slice == 0) applyDeferred();
        copyMirror(slice);
    }
    mirror_[static_cast<std::size_t>(slice)] = want;
}

std::size_t Cwmatrix::checked(std::int32_t i, std::int32_t j, std::int32_t k) const {
    if (i < 0 || i >= LayerCount || j < 0 || j >= Size || k < 0 || k >= Size)
        throw qm::RangeError("Weight [" + std::to_string(i) + "][" + std::to_string(j) + "][" + std::to_string(k) +
                             "] is outside the matrix.");
    Settle();
    return index(i, j, k);
}

double Cwmatrix::GetWeight(std::int32_t l, std::int32_t f, std::int32_t t) const {
    return Weights.v_[checked(l, f, t)];
}
double Cwmatrix::GetChange(std::int32_t l, std::int32_t f, std::int32_t t) const {
    return Changes.v_[checked(l, f, t)];
}
double Cwmatrix::GetLastChange(std::int32_t l, std::int32_t f, std::int32_t t) const {
    return LastChanges.v_[checked(l, f, t)];
}

void Cwmatrix::SetWeight(std::int32_t l, std::int32_t f, std::int32_t t, double v) {
    Weights.v_[checked(l, f, t)] = v;
    TablesWritten();
}
void Cwmatrix::SetChange(std::int32_t l, std::int32_t f, std::int32_t t, double v) {
    Changes.v_[checked(l, f, t)] = v;
    TablesWritten();
}
void Cwmatrix::SetLastChange(std::int32_t l, std::int32_t f, std::int32_t t, double v) {
    LastChanges.v_[checked(l, f, t)] = v;
    TablesWritten();
}
