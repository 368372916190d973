#include "neuron.h"

#include <cmath>

namespace {
// Largest x with e^x finite; beyond it the exponential overflows.
constexpr double kExpMax = 0x1.62e42fefa39efp+9; // 709.782712893384
} // namespace

void CNeuron::Activate() {
    double m = -NetInput;
    // 1 / (1 + inf) is 0 exactly, so the overflowing case is 0 without raising the flag.
    Output = m > kExpMax ? 0.0 : 1.0 / (1.0 + std::exp(m));
}
