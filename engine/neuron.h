#pragma once
// The values of one neuron.
class CNeuron {
public:
    CNeuron() { SetOutput(0); }
    virtual ~CNeuron() = default;

    void SetOutput(double value) { Output = value; }
    double GetOutput() const { return Output; }
    // Output := logistic(NetInput). Where e^-NetInput overflows the logistic is 0 to the
    // last bit, so Output is 0 and nothing is raised.
    void Activate();

    double Output = 0;
    double NetInput = 0;
    double Delta = 0;
};
