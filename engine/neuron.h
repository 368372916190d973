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

#include "logistic.h"

#include "platform/exp.h"

inline double CNeuron::Logistic(double x) {
    return qm::logisticOf(x, [](double m) { return qm::exp(m); });
}
