#pragma once
// Small builders shared by the engine tests.
#include "engine/neuronet.h"
#include "platform/random.h"

#include <algorithm>
#include <memory>
#include <vector>

// A network of these ordinary-neuron counts with a matrix of side largest + 1, as net set-up
// builds it, its weights drawn from a fixed seed.
inline std::unique_ptr<CNeuronet> makeNet(std::vector<std::int32_t> sizes, char mode = 'P', std::uint64_t seed = 1) {
    auto net = std::make_unique<CNeuronet>(static_cast<std::int32_t>(sizes.size()), sizes, mode);
    std::vector<std::int32_t> counts;
    for (const CNeuronlayer& l : net->Layers) counts.push_back(l.Count);
    net->Matrix =
        std::make_unique<Cwmatrix>(net->LayerCount, *std::max_element(sizes.begin(), sizes.end()) + 1, counts);
    qm::randomSeed(seed);
    net->Matrix->InitWeights();
    return net;
}

// count pairs fitting the network, inputs uniform in [0, 1), targets 0 or 1.
inline std::unique_ptr<CMusterSatz> randomSet(const CNeuronet& net, std::int32_t count, std::uint64_t seed = 2) {
    std::int32_t in = net.Layers.front().Count - 1, out = net.Layers.back().Count - 1;
    auto set = std::make_unique<CMusterSatz>(count, in, out);
    qm::randomSeed(seed);
    for (std::int32_t p = 0; p < count; ++p) {
        CMusterPaar& pair = set->GetPair(p);
        for (std::int32_t i = 0; i < in; ++i) pair.SetInput(i, qm::randomReal());
        if (out > 0) pair.SetTarget(p % out, 1);
    }
    return set;
}

// The four pairs of exclusive or: inputs (a, b) for pair 2a + b, target a xor b.
inline std::unique_ptr<CMusterSatz> xorSet() {
    auto set = std::make_unique<CMusterSatz>(4, 2, 1);
    for (std::int32_t p = 0; p < 4; ++p) {
        CMusterPaar& pair = set->GetPair(p);
        pair.Inputs = {double(p >> 1), double(p & 1)};
        pair.Targets = {double((p >> 1) ^ (p & 1))};
    }
    return set;
}
