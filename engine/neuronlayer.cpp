/*
 * Builds a layer as one bias neuron followed by n ordinary neurons starting at output 0.
 */
#include "neuronlayer.h"

#include "platform/errors.h"
#include "platform/numeric.h"

#include <string>

CNeuronlayer::CNeuronlayer(std::int32_t n) {
    if (n < 0) throw qm::RangeError("A layer cannot have " + std::to_string(n) + " neurons.");
    // Refused because Count is n + 1, which would overflow a 32-bit integer.
    if (n == INT32_MAX) throw qm::RangeError("A layer of " + std::to_string(n) + " neurons is too large.");
    Count = n + 1;
    Neurons.resize(static_cast<std::size_t>(Count));
    Neurons[0].SetOutput(1);
    Spacing = qm::nearest(600.0 / Count);
    for (std::int32_t i = 1; i < Count; ++i) Neurons[static_cast<std::size_t>(i)].SetOutput(0);
}
