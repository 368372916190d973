#include "wmatrix.h"

#include "stepkernels.h"

#include "platform/errors.h"
#include "platform/random.h"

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

void Cwmatrix::TablesWritten() { stamp_ = ++lastStamp; }

Cwmatrix::Cwmatrix(std::int32_t layerCount, std::int32_t size) {
    if (layerCount < 0 || size < 0)
        throw qm::RangeError("A weight matrix cannot have a negative dimension.");
    unsigned __int128 n = static_cast<unsigned __int128>(layerCount) * static_cast<unsigned>(size) *
                          static_cast<unsigned>(size);
    if (n > static_cast<unsigned __int128>(Weights.v_.max_size()))
        throw qm::OutOfMemoryError("The weight matrix is too large for this computer's memory.");
    try {
        Weights.v_.assign(static_cast<std::size_t>(n), 0.0);
        Changes.v_.assign(static_cast<std::size_t>(n), 0.0);
        LastChanges.v_.assign(static_cast<std::size_t>(n), 0.0);
        mirror_.assign(static_cast<std::size_t>(layerCount), Block{});
        deferredEo_.assign(static_cast<std::size_t>(size), 0.0);
        deferredD_.assign(static_cast<std::size_t>(size), 0.0);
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
}

void Cwmatrix::applyDeferred() const {
    if (!deferred_) return;
    deferred_ = false;
    qm::step::forColumns(deferredBlock_.hi - 1).applyRows(Weights.v_.data() + 1, LastChanges.v_.data() + 1, static_cast<std::size_t>(Size),
                                 deferredBlock_.rows, deferredBlock_.hi - 1, deferredEo_.data(), deferredD_.data(),
                                 deferredMomentum_);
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
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(mirror_.size()); ++i) copyMirror(i);
    lazy_ = false;
}

void Cwmatrix::newMirrorBlock(std::int32_t slice, const Block& want) {
    // A block of another shape: its changes are stored before the step overwrites last changes.
    if (slice == 0) applyDeferred();
    copyMirror(slice);
    mirror_[static_cast<std::size_t>(slice)] = want;
}

std::size_t Cwmatrix::checked(std::int32_t i, std::int32_t j, std::int32_t k) const {
    if (i < 0 || i >= LayerCount || j < 0 || j >= Size || k < 0 || k >= Size)
        throw qm::RangeError("Weight [" + std::to_string(i) + "][" + std::to_string(j) + "][" +
                             std::to_string(k) + "] is outside the matrix.");
    Settle();
    return index(i, j, k);
}

double Cwmatrix::GetWeight(std::int32_t l, std::int32_t f, std::int32_t t) const { return Weights.v_[checked(l, f, t)]; }
double Cwmatrix::GetChange(std::int32_t l, std::int32_t f, std::int32_t t) const { return Changes.v_[checked(l, f, t)]; }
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
