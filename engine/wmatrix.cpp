/*
 * Forwards the matrix's calls to the WeightStore it owns, checking positions first, since the
 * store's get() and set() take their indices as in range. Single entries are reached in two ways:
 * Cwmatrix's accessors check three indices, while Cwtable checks one flat index and splits it back
 * into three. Both end in the same store, so a value written through one is read through the
 * other.
 */
#include "wmatrix.h"

#include "weightstore.h"

#include "platform/errors.h"
#include "platform/random.h"

#include <string>

// The tables and side_ are made from store_, which works because the class declares store_ ahead
// of them.
Cwmatrix::Cwmatrix(std::int32_t layerCount, std::int32_t size, std::span<const std::int32_t> counts)
    : store_(std::make_unique<qm::WeightStore>(layerCount, size, counts)), Weights(*store_, qm::Table::Weights),
      Changes(*store_, qm::Table::Changes), LastChanges(*store_, qm::Table::LastChanges), side_(store_->side()) {
    LayerCount = layerCount;
    Size = size;
    qm::randomizeFromClock();
    InitWeights();
}

// Defined here because unique_ptr's deleter needs the complete WeightStore, which the header only
// declares.
Cwmatrix::~Cwmatrix() = default;

unsigned __int128 Cwmatrix::bytesFor(std::int32_t layerCount, std::int32_t size, std::span<const std::int32_t> counts) {
    return qm::WeightStore::bytesFor(layerCount, size, counts);
}
std::size_t Cwmatrix::HeldBytes() const { return store_->heldBytes(); }

void Cwmatrix::InitWeights() { store_->initWeights(); }

void Cwmatrix::ApplyChanges() { store_->applyChanges(); }

void Cwmatrix::Settle() const { store_->settle(); }
void Cwmatrix::FinishArithmetic() const { store_->finishArithmetic(); }
std::string Cwmatrix::StepStateProblem() const { return store_->problem(); }

// The accessors drop the result and call this for its throw. An entry outside the stored blocks
// still passes when it is within Size; the store knows its value.
std::size_t Cwmatrix::checked(std::int32_t i, std::int32_t j, std::int32_t k) const {
    if (i < 0 || i >= LayerCount || j < 0 || j >= Size || k < 0 || k >= Size)
        throw qm::RangeError("Weight [" + std::to_string(i) + "][" + std::to_string(j) + "][" + std::to_string(k) +
                             "] is outside the matrix.");
    return index(i, j, k);
}

double Cwmatrix::GetWeight(std::int32_t l, std::int32_t f, std::int32_t t) const {
    checked(l, f, t);
    return store_->get(qm::Table::Weights, l, f, t);
}
double Cwmatrix::GetChange(std::int32_t l, std::int32_t f, std::int32_t t) const {
    checked(l, f, t);
    return store_->get(qm::Table::Changes, l, f, t);
}
double Cwmatrix::GetLastChange(std::int32_t l, std::int32_t f, std::int32_t t) const {
    checked(l, f, t);
    return store_->get(qm::Table::LastChanges, l, f, t);
}

void Cwmatrix::SetWeight(std::int32_t l, std::int32_t f, std::int32_t t, double v) {
    checked(l, f, t);
    store_->set(qm::Table::Weights, l, f, t, v);
}
void Cwmatrix::SetChange(std::int32_t l, std::int32_t f, std::int32_t t, double v) {
    checked(l, f, t);
    store_->set(qm::Table::Changes, l, f, t, v);
}
void Cwmatrix::SetLastChange(std::int32_t l, std::int32_t f, std::int32_t t, double v) {
    checked(l, f, t);
    store_->set(qm::Table::LastChanges, l, f, t, v);
}

std::size_t Cwtable::size() const { return store_->entries(); }
std::vector<double> Cwtable::values() const { return store_->values(table_); }

std::size_t Cwtable::checkedIndex(std::size_t x) const {
    if (x >= store_->entries())
        throw qm::RangeError("Entry " + std::to_string(x) + " is outside the matrix of " +
                             std::to_string(store_->entries()) + " entries.");
    return x;
}

// The check has to precede the divisions: with side 0 there are no entries, so it throws before
// anything is divided by n * n. With n = 3, x = 14 gives i = 14 / 9 = 1, j = 4 % 3 = 1 and k = 2,
// which index() turns back into 14.
double Cwtable::at(std::size_t x) const {
    const std::size_t n = store_->side();
    checkedIndex(x);
    return store_->get(table_, static_cast<std::int32_t>(x / (n * n)), static_cast<std::int32_t>(x / n % n),
                       static_cast<std::int32_t>(x % n));
}

void Cwtable::put(std::size_t x, double v) {
    const std::size_t n = store_->side();
    checkedIndex(x);
    store_->set(table_, static_cast<std::int32_t>(x / (n * n)), static_cast<std::int32_t>(x / n % n),
                static_cast<std::int32_t>(x % n), v);
}
