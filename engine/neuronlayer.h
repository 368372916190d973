#pragma once
// One row of neurons led by its bias neuron (index 0, output 1).
#include "neuron.h"

#include <cstdint>
#include <vector>

class CNeuronlayer {
public:
    // n ordinary neurons plus the bias neuron; n < 0 raises RangeError.
    explicit CNeuronlayer(std::int32_t n);
    virtual ~CNeuronlayer() = default;

    std::vector<CNeuron> Neurons; // Count entries
    std::int32_t Spacing = 0;     // round(600 / Count), halves to even
    std::int32_t Count = 0;       // bias included
};
