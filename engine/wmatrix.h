#pragma once
// Weights and two generations of changes for every pair of adjacent layers,
// indexed [layer][from neuron][to neuron], each dimension checked on access.
#include "weightstore.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One table of the matrix, entry [i][j][k] at Cwmatrix::index(i, j, k). Reads and writes
// like a std::vector<double>; every access first brings the matrix up to date (see
// Cwmatrix::Settle), and a write access also renews the matrix's stamp.
class Cwtable {
public:
    using value_type = double;
    using size_type = std::size_t;
    using iterator = double*;
    using const_iterator = const double*;

    Cwtable(qm::WeightStore& store, qm::Table table) : store_(&store), table_(table) {}
    Cwtable(const Cwtable&) = delete;
    Cwtable& operator=(const Cwtable&) = delete;

    const double& operator[](std::size_t x) const { return store_->read(table_)[x]; }
    double& operator[](std::size_t x) { return store_->write(table_)[x]; }
    const double* data() const { return store_->read(table_).data(); }
    double* data() { return store_->write(table_).data(); }
    const double* begin() const { return data(); }
    const double* end() const { return data() + size(); }
    double* begin() { return data(); }
    double* end() { return data() + size(); }
    std::size_t size() const { return store_->entries(); }
    bool empty() const { return size() == 0; }
    operator const std::vector<double>&() const { return store_->read(table_); }

private:
    qm::WeightStore* store_;
    qm::Table table_;
};

inline bool operator==(const Cwtable& a, const std::vector<double>& b) {
    return static_cast<const std::vector<double>&>(a) == b;
}
inline bool operator==(const Cwtable& a, const Cwtable& b) {
    return static_cast<const std::vector<double>&>(a) == static_cast<const std::vector<double>&>(b);
}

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
    static unsigned __int128 packEntries(std::int32_t layerCount, std::int32_t size) {
        return qm::WeightStore::packEntries(layerCount, size);
    }

    double GetWeight(std::int32_t layer, std::int32_t from, std::int32_t to) const;
    void SetWeight(std::int32_t layer, std::int32_t from, std::int32_t to, double value);
    double GetChange(std::int32_t layer, std::int32_t from, std::int32_t to) const;
    void SetChange(std::int32_t layer, std::int32_t from, std::int32_t to, double value);
    double GetLastChange(std::int32_t layer, std::int32_t from, std::int32_t to) const;
    void SetLastChange(std::int32_t layer, std::int32_t from, std::int32_t to, double value);

    std::int32_t LayerCount = 0;
    std::int32_t Size = 0;

    // Entry [i][j][k] of each table is at index(i, j, k); row [i][j] is contiguous in k.
    std::size_t index(std::int32_t i, std::int32_t j, std::int32_t k) const { return store_.index(i, j, k); }
    Cwtable Weights{store_, qm::Table::Weights}, Changes{store_, qm::Table::Changes},
        LastChanges{store_, qm::Table::LastChanges};

    // A learning step leaves part of its work for later, where it can be done together with
    // the next forward pass: the last slice-0 update, and the copy of last changes into
    // changes (they are equal over the entries a step wrote). Settle does what is left, so
    // that the tables hold exactly what the plain sequence of steps gives; every accessor and
    // table access settles by itself, so this is needed only before testing floating-point
    // flags.
    void Settle() const { store_.settle(); }
    // Only the arithmetic left for later, so that its floating-point flags are set now.
    void FinishArithmetic() const { store_.finishArithmetic(); }

    // What the learning step and the forward pass work on (see weightstore.h).
    qm::WeightStore& Store() { return store_; }
    // Empty while what the step left for later is consistent; otherwise what is wrong.
    std::string StepStateProblem() const { return store_.problem(); }

private:
    std::size_t checked(std::int32_t i, std::int32_t j, std::int32_t k) const;

    qm::WeightStore store_;
};
