#pragma once
// One training example: input values and target output values.
#include <cstdint>
#include <span>
#include <vector>

class CMusterPaar {
public:
    // Arrays of the given lengths, every value 0.0. A negative count raises RangeError.
    CMusterPaar(std::int32_t inputCount, std::int32_t targetCount);
    virtual ~CMusterPaar() = default;

    // Filled from the two arrays; values beyond the counts are ignored, and an array shorter
    // than its count raises RangeError once the values before it are set.
    static CMusterPaar CreateFromValues(std::int32_t inputCount, std::int32_t targetCount,
                                        std::span<const double> inputValues, std::span<const double> targetValues);

    void SetInput(std::int32_t index, double value);
    void SetTarget(std::int32_t index, double value);
    double GetInput(std::int32_t index) const;
    double GetTarget(std::int32_t index) const;

    // The lengths never change after construction.
    std::vector<double> Inputs;
    std::vector<double> Targets;
    std::int32_t InputCount = 0;
    std::int32_t TargetCount = 0;
};
