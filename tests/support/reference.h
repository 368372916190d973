/*
 * Runs one training step of a layered network in the most literal way, on the network's own
 * neurons and matrix. A step loads a pair, computes the outputs layer by layer, then the deltas
 * from the last layer back, and only then turns them into weight changes. Since results are
 * compared bit for bit, the order and grouping of the sums and products are part of the result.
 */
#pragma once
// The learning step as the plain sequence does it, every weight through the matrix's checked
// accessors: what the engine's fast paths are held to, bit for bit, and measured against.
#include "engine/neuronet.h"

#include <cstdint>

namespace reference {

inline CNeuron& neuron(CNeuronet& net, std::int32_t i, std::int32_t j) {
    return net.Layers[static_cast<std::size_t>(i)].Neurons[static_cast<std::size_t>(j)];
}
inline std::int32_t count(const CNeuronet& net, std::int32_t i) {
    return net.Layers[static_cast<std::size_t>(i)].Count;
}

inline void input(CNeuronet& net, const CMusterPaar& pair) {
    for (std::int32_t k = 1; k < count(net, 0); ++k) neuron(net, 0, k).SetOutput(pair.GetInput(k - 1));
}

inline void forward(CNeuronet& net) {
    for (std::int32_t i = 1; i < net.LayerCount; ++i)
        for (std::int32_t j = 1; j < count(net, i); ++j) {
            double s = 0;
            // k starts at 0 here, so neuron 0 of the layer below adds its weighted output like a
            // bias, though no loop here computes that output.
            for (std::int32_t k = 0; k < count(net, i - 1); ++k)
                s = s + neuron(net, i - 1, k).GetOutput() * net.Matrix->GetWeight(i - 1, k, j);
            neuron(net, i, j).NetInput = s;
            neuron(net, i, j).Activate();
        }
}

inline void outputDeltas(CNeuronet& net, const CMusterPaar& pair) {
    const std::int32_t L = net.LayerCount - 1;
    for (std::int32_t j = 1; j < count(net, L); ++j) {
        double t = pair.GetTarget(j - 1), o = neuron(net, L, j).GetOutput();
        neuron(net, L, j).Delta = ((t - o) * o) * (1 - o);
    }
}

inline void step(CNeuronet& net, std::int32_t p) {
    Cwmatrix& m = *net.Matrix;
    const CMusterPaar& pair = net.Patterns->GetPair(p);
    const std::int32_t L = net.LayerCount - 1;
    input(net, pair);
    forward(net);
    outputDeltas(net, pair);
    // Goes backwards because each layer needs the finished deltas of the one after it, and reads
    // the weights before the last loop alters them.
    for (std::int32_t i = L - 1; i >= 1; --i)
        for (std::int32_t j = 1; j < count(net, i); ++j) {
            double s = 0;
            for (std::int32_t k = 1; k < count(net, i + 1); ++k)
                s = s + m.GetWeight(i, j, k) * neuron(net, i + 1, k).Delta;
            double o = neuron(net, i, j).GetOutput();
            neuron(net, i, j).Delta = (o * s) * (1 - o);
        }
    for (std::int32_t i = 0; i < L; ++i)
        for (std::int32_t j = 0; j < count(net, i); ++j)
            for (std::int32_t k = 1; k < count(net, i + 1); ++k) {
                // With a last change of 0.2, momentum 0.5, eta 1, output 0.5 and delta 0.1 this
                // gives 0.1 + 0.05 = 0.15.
                double c = m.GetLastChange(i, j, k) * net.Momentum +
                           (net.Eta * neuron(net, i, j).GetOutput()) * neuron(net, i + 1, k).Delta;
                m.SetChange(i, j, k, c);
                m.SetLastChange(i, j, k, c);
            }
    for (std::int32_t i = 0; i + 1 < m.LayerCount; ++i)
        for (std::int32_t j = 0; j < m.Size; ++j)
            for (std::int32_t k = 0; k < m.Size; ++k) m.SetWeight(i, j, k, m.GetWeight(i, j, k) + m.GetChange(i, j, k));
}

} // namespace reference
