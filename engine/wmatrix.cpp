#include "wmatrix.h"

#include "platform/errors.h"
#include "platform/random.h"

#include <atomic>
#include <new>
#include <string>

namespace {
std::atomic<std::uint64_t> lastStamp{0};
}

void Cwmatrix::TablesWritten() { stamp_ = ++lastStamp; }

Cwmatrix::Cwmatrix(std::int32_t layerCount, std::int32_t size) {
    if (layerCount < 0 || size < 0)
        throw qm::RangeError("A weight matrix cannot have a negative dimension.");
    unsigned __int128 n = static_cast<unsigned __int128>(layerCount) * static_cast<unsigned>(size) *
                          static_cast<unsigned>(size);
    if (n > static_cast<unsigned __int128>(Weights.max_size()))
        throw qm::OutOfMemoryError("The weight matrix is too large for this computer's memory.");
    try {
        Weights.assign(static_cast<std::size_t>(n), 0.0);
        Changes.assign(static_cast<std::size_t>(n), 0.0);
        LastChanges.assign(static_cast<std::size_t>(n), 0.0);
    } catch (const std::bad_alloc&) {
        throw qm::OutOfMemoryError("The weight matrix is too large for this computer's memory.");
    }
    LayerCount = layerCount;
    Size = size;
    qm::randomizeFromClock();
    InitWeights();
}

void Cwmatrix::InitWeights() {
    TablesWritten();
    for (std::int32_t i = 0; i + 1 < LayerCount; ++i)
        for (std::int32_t j = 0; j < Size; ++j)
            for (std::int32_t k = 0; k < Size; ++k) {
                std::size_t x = index(i, j, k);
                Weights[x] = 2 * qm::randomReal() - 1;
                LastChanges[x] = 0;
                Changes[x] = 0;
            }
}

void Cwmatrix::ApplyChanges() {
    if (LayerCount < 2) return;
    std::size_t n = index(LayerCount - 1, 0, 0);
    for (std::size_t x = 0; x < n; ++x) Weights[x] = Weights[x] + Changes[x];
}

std::size_t Cwmatrix::checked(std::int32_t i, std::int32_t j, std::int32_t k) const {
    if (i < 0 || i >= LayerCount || j < 0 || j >= Size || k < 0 || k >= Size)
        throw qm::RangeError("Weight [" + std::to_string(i) + "][" + std::to_string(j) + "][" +
                             std::to_string(k) + "] is outside the matrix.");
    return index(i, j, k);
}

double Cwmatrix::GetWeight(std::int32_t l, std::int32_t f, std::int32_t t) const { return Weights[checked(l, f, t)]; }
double Cwmatrix::GetChange(std::int32_t l, std::int32_t f, std::int32_t t) const { return Changes[checked(l, f, t)]; }
double Cwmatrix::GetLastChange(std::int32_t l, std::int32_t f, std::int32_t t) const {
    return LastChanges[checked(l, f, t)];
}

void Cwmatrix::SetWeight(std::int32_t l, std::int32_t f, std::int32_t t, double v) {
    Weights[checked(l, f, t)] = v;
    TablesWritten();
}
void Cwmatrix::SetChange(std::int32_t l, std::int32_t f, std::int32_t t, double v) {
    Changes[checked(l, f, t)] = v;
    TablesWritten();
}
void Cwmatrix::SetLastChange(std::int32_t l, std::int32_t f, std::int32_t t, double v) {
    LastChanges[checked(l, f, t)] = v;
    TablesWritten();
}
