#pragma once
// Weights and two generations of changes for every pair of adjacent layers,
// indexed [layer][from neuron][to neuron], each dimension checked on access.
#include <cstdint>
#include <vector>

class Cwmatrix {
public:
    // Zero tables of [layerCount][size][size], the generator seeded from the clock, then
    // InitWeights. Raises RangeError for a negative dimension and OutOfMemoryError when the
    // tables cannot be had.
    Cwmatrix(std::int32_t layerCount, std::int32_t size);
    virtual ~Cwmatrix() = default;

    // Weights of slices 0 to LayerCount - 2 uniform in [-1, 1), both change tables 0.
    // Does not reseed the generator.
    void InitWeights();
    // Weights += Changes over the used slices.
    void ApplyChanges();

    double GetWeight(std::int32_t layer, std::int32_t from, std::int32_t to) const;
    void SetWeight(std::int32_t layer, std::int32_t from, std::int32_t to, double value);
    double GetChange(std::int32_t layer, std::int32_t from, std::int32_t to) const;
    void SetChange(std::int32_t layer, std::int32_t from, std::int32_t to, double value);
    double GetLastChange(std::int32_t layer, std::int32_t from, std::int32_t to) const;
    void SetLastChange(std::int32_t layer, std::int32_t from, std::int32_t to, double value);

    std::int32_t LayerCount = 0;
    std::int32_t Size = 0;

    // Unchecked storage for the learning step, which validates its ranges once up front.
    // Entry [i][j][k] is at index(i, j, k); row [i][j] is contiguous in k.
    std::size_t index(std::int32_t i, std::int32_t j, std::int32_t k) const {
        return (static_cast<std::size_t>(i) * static_cast<std::size_t>(Size) + static_cast<std::size_t>(j)) *
                   static_cast<std::size_t>(Size) +
               static_cast<std::size_t>(k);
    }
    std::vector<double> Weights, Changes, LastChanges;

    // Changes whenever the tables may have been written other than by a learning step: at
    // construction, by InitWeights and by every setter. Unique across all matrices, so a
    // network can tell that what it checked about the unused entries still holds. Code that
    // writes the vectors above directly calls TablesWritten() afterwards.
    std::uint64_t Stamp() const { return stamp_; }
    void TablesWritten();

private:
    std::size_t checked(std::int32_t i, std::int32_t j, std::int32_t k) const;
    std::uint64_t stamp_ = 0;
};
