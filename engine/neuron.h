#pragma once
// The values of one neuron.
class CNeuron {
public:
    CNeuron() {
        SetOutput(0);
        NetInput = 0;
        Delta = 0;
    }
    virtual ~CNeuron() = default;

    void SetOutput(double value) { Output = value; }
    double GetOutput() const { return Output; }
    // Output := logistic(NetInput). Where e^-NetInput overflows the logistic is 0 to the
    // last bit, so Output is 0 and nothing is raised.
    void Activate() { Output = Logistic(NetInput); }

    // 1 / (1 + e^-x), with 0 where e^-x overflows (1 / (1 + inf) is 0 exactly, so only the
    // overflow flag is spared). Inline: the learning step calls it for every neuron.
    static double Logistic(double x);

    double Output = 0;
    double NetInput = 0;
    double Delta = 0;
};

#include "platform/exp.h"

inline double CNeuron::Logistic(double x) {
    // Largest m with e^m finite: 709.782712893384 rounded down to a double.
    constexpr double expMax = 0x1.62e42fefa39efp+9;
    // Below -40, e^m < 2^-57 and 1 + e^m is 1 exactly, so the exponent stops there: the same
    // bits, without arithmetic on subnormal numbers, which is slow.
    constexpr double expLeast = -40;
    double m = -x;
    return m > expMax ? 0.0 : 1.0 / (1.0 + qm::exp(m < expLeast ? expLeast : m));
}
