#include "wmatrix.h"

#include "platform/errors.h"
#include "platform/random.h"

#include <string>

Cwmatrix::Cwmatrix(std::int32_t layerCount, std::int32_t size) : store_(layerCount, size) {
    LayerCount = layerCount;
    Size = size;
    qm::randomizeFromClock();
    InitWeights();
}

void Cwmatrix::InitWeights() { store_.initWeights(); }

void Cwmatrix::ApplyChanges() { store_.applyChanges(); }

std::size_t Cwmatrix::checked(std::int32_t i, std::int32_t j, std::int32_t k) const {
    if (i < 0 || i >= LayerCount || j < 0 || j >= Size || k < 0 || k >= Size)
        throw qm::RangeError("Weight [" + std::to_string(i) + "][" + std::to_string(j) + "][" + std::to_string(k) +
                             "] is outside the matrix.");
    return index(i, j, k);
}

double Cwmatrix::GetWeight(std::int32_t l, std::int32_t f, std::int32_t t) const {
    return store_.read(qm::Table::Weights)[checked(l, f, t)];
}
double Cwmatrix::GetChange(std::int32_t l, std::int32_t f, std::int32_t t) const {
    return store_.read(qm::Table::Changes)[checked(l, f, t)];
}
double Cwmatrix::GetLastChange(std::int32_t l, std::int32_t f, std::int32_t t) const {
    return store_.read(qm::Table::LastChanges)[checked(l, f, t)];
}

void Cwmatrix::SetWeight(std::int32_t l, std::int32_t f, std::int32_t t, double v) {
    const std::size_t x = checked(l, f, t);
    store_.write(qm::Table::Weights)[x] = v;
}
void Cwmatrix::SetChange(std::int32_t l, std::int32_t f, std::int32_t t, double v) {
    const std::size_t x = checked(l, f, t);
    store_.write(qm::Table::Changes)[x] = v;
}
void Cwmatrix::SetLastChange(std::int32_t l, std::int32_t f, std::int32_t t, double v) {
    const std::size_t x = checked(l, f, t);
    store_.write(qm::Table::LastChanges)[x] = v;
}
