/*
 * Holds one pair of input and target arrays sized from checked counts. The constructor sizes both,
 * CreateFromValues fills them through the setters, and the setters and getters share one index
 * check that raises RangeError.
 */
#include "muster.h"

#include "platform/errors.h"

#include <string>

namespace {
void checkIndex(std::int32_t i, std::size_t len, const char* what) {
    // For an empty array the message ends in "(0 to -1)": the length is made signed before 1 is
    // subtracted, as an unsigned 0 would wrap to a huge number.
    if (i < 0 || static_cast<std::size_t>(i) >= len)
        throw qm::RangeError(std::string(what) + " " + std::to_string(i) + " is out of range (0 to " +
                             std::to_string(static_cast<long long>(len) - 1) + ").");
}
// Called from the initializer list, ahead of sizing the arrays: -1 converted straight to size_t
// would request an enormous array.
std::size_t length(std::int32_t n, const char* what) {
    if (n < 0) throw qm::RangeError(std::string("A pattern cannot have a negative number of ") + what + ".");
    return static_cast<std::size_t>(n);
}
} // namespace

CMusterPaar::CMusterPaar(std::int32_t inputCount, std::int32_t targetCount)
    : Inputs(length(inputCount, "inputs"), 0.0), Targets(length(targetCount, "targets"), 0.0), InputCount(inputCount),
      TargetCount(targetCount) {}

CMusterPaar CMusterPaar::CreateFromValues(std::int32_t inputCount, std::int32_t targetCount,
                                          std::span<const double> inputValues, std::span<const double> targetValues) {
    CMusterPaar p(inputCount, targetCount);
    for (std::int32_t i = 0; i < inputCount; ++i) {
        // Guards the source, while SetInput guards the destination: with inputCount 3 and two
        // values, i = 2 raises "Input value 2 is out of range (0 to 1)."
        checkIndex(i, inputValues.size(), "Input value");
        p.SetInput(i, inputValues[static_cast<std::size_t>(i)]);
    }
    for (std::int32_t i = 0; i < targetCount; ++i) {
        checkIndex(i, targetValues.size(), "Target value");
        p.SetTarget(i, targetValues[static_cast<std::size_t>(i)]);
    }
    return p;
}

void CMusterPaar::SetInput(std::int32_t index, double value) {
    checkIndex(index, Inputs.size(), "Input");
    Inputs[static_cast<std::size_t>(index)] = value;
}
void CMusterPaar::SetTarget(std::int32_t index, double value) {
    checkIndex(index, Targets.size(), "Target");
    Targets[static_cast<std::size_t>(index)] = value;
}
double CMusterPaar::GetInput(std::int32_t index) const {
    checkIndex(index, Inputs.size(), "Input");
    return Inputs[static_cast<std::size_t>(index)];
}
double CMusterPaar::GetTarget(std::int32_t index) const {
    checkIndex(index, Targets.size(), "Target");
    return Targets[static_cast<std::size_t>(index)];
}
