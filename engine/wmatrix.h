#pragma once
// Weights and two generations of changes for every pair of adjacent layers,
// indexed [layer][from neuron][to neuron], each dimension checked on access.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace qm {
// What the tables are kept in, and how the learning step works on them (weightstore.h).
class WeightStore;
enum class Table;
} // namespace qm

// One table of the matrix, entry [i][j][k] at Cwmatrix::index(i, j, k), every access checked.
// The matrix stores only the blocks its network uses, so a table is read entry by entry, or
// copied whole with values().
class Cwtable {
public:
    Cwtable(qm::WeightStore& store, qm::Table table) : store_(&store), table_(table) {}
    Cwtable(const Cwtable&) = delete;
    Cwtable& operator=(const Cwtable&) = delete;

    // Reads and writes one entry.
    class Entry {
    public:
        Entry(Cwtable& table, std::size_t x) : table_(&table), x_(x) {}
        operator double() const { return table_->at(x_); }
        Entry& operator=(double v) {
            table_->put(x_, v);
            return *this;
        }

    private:
        Cwtable* table_;
        std::size_t x_;
    };

    double operator[](std::size_t x) const { return at(x); }
    Entry operator[](std::size_t x) { return Entry(*this, checkedIndex(x)); }
    std::size_t size() const;
    bool empty() const { return size() == 0; }
    std::vector<double> values() const;
    operator std::vector<double>() const { return values(); }

private:
    std::size_t checkedIndex(std::size_t x) const;
    double at(std::size_t x) const;
    void put(std::size_t x, double v);

    qm::WeightStore* store_;
    qm::Table table_;
};

inline bool operator==(const Cwtable& a, const std::vector<double>& b) { return a.values() == b; }
inline bool operator==(const Cwtable& a, const Cwtable& b) { return a.values() == b.values(); }

class Cwmatrix {
    // First, so that the tables below can be made on it.
    std::unique_ptr<qm::WeightStore> store_;

public:
    // Zero tables of [layerCount][size][size], the generator seeded from the clock, then
    // InitWeights. Raises RangeError for a negative dimension and OutOfMemoryError when the
    // tables cannot be had. With the layers' neuron counts (bias included), only the blocks
    // they use are stored; every entry still holds its value.
    Cwmatrix(std::int32_t layerCount, std::int32_t size, std::span<const std::int32_t> counts = {});
    virtual ~Cwmatrix();
    Cwmatrix(const Cwmatrix&) = delete;
    Cwmatrix& operator=(const Cwmatrix&) = delete;

    // Weights of slices 0 to LayerCount - 2 uniform in [-1, 1), both change tables 0.
    // Does not reseed the generator.
    void InitWeights();
    // Weights += Changes over the used slices.
    void ApplyChanges();

    // Bytes a matrix of these arguments allocates, and the bytes this one holds.
    static unsigned __int128 bytesFor(std::int32_t layerCount, std::int32_t size, std::span<const std::int32_t> counts);
    std::size_t HeldBytes() const;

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
        return (static_cast<std::size_t>(i) * side_ + static_cast<std::size_t>(j)) * side_ +
               static_cast<std::size_t>(k);
    }
    Cwtable Weights, Changes, LastChanges;

    // A learning step leaves part of its work for later, where it can be done together with
    // the next forward pass: the last slice-0 update, and the copy of last changes into
    // changes (they are equal over the entries a step wrote). Settle does what is left, so
    // that the tables hold exactly what the plain sequence of steps gives; every accessor and
    // table access settles by itself, so this is needed only before testing floating-point
    // flags.
    void Settle() const;
    // Only the arithmetic left for later, so that its floating-point flags are set now.
    void FinishArithmetic() const;

    // What the learning step and the forward pass work on (see weightstore.h).
    qm::WeightStore& Store() { return *store_; }
    // Empty while what the step left for later is consistent; otherwise what is wrong.
    std::string StepStateProblem() const;

private:
    std::size_t checked(std::int32_t i, std::int32_t j, std::int32_t k) const;

    std::size_t side_; // of the store's tables, which index() walks
};
