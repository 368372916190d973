#pragma once
// The logistic 1 / (1 + e^-x) as every build of it computes it: 0 where e^-x overflows
// (1 / (1 + inf) is 0 exactly, so only the overflow flag is spared), and the exponent stopped
// at logisticExpLeast, below which 1 + e^m is 1 to the last bit. The neuron, the tiny step, the
// kernels' lanes and the benchmarks' floor take their bounds from here. Constants and one
// template only, so that each instruction-set build of the kernels may include it.
namespace qm {

// Largest m with e^m finite: 709.782712893384 rounded down to a double.
inline constexpr double logisticExpMax = 0x1.62e42fefa39efp+9;
// Below -40, e^m < 2^-57 and 1 + e^m is 1 exactly, so the exponent stops there: the same
// bits, without arithmetic on subnormal numbers, which is slow.
inline constexpr double logisticExpLeast = -40;

// The rule on one double, with exp as the exponent (qm::exp, or its body inline).
template <class Exp> inline __attribute__((always_inline)) double logisticOf(double x, Exp exp) {
    const double m = -x;
    return m > logisticExpMax ? 0.0 : 1.0 / (1.0 + exp(m < logisticExpLeast ? logisticExpLeast : m));
}

} // namespace qm
