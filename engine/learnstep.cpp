// The learning step and the forward pass over contiguous rows.
//
// Every sum keeps its terms in ascending index order and starts from 0, and every product
// and sum is the same IEEE operation as in the checked loops, so the results are the same
// bits. Only the order in which independent work is done changes: the forward pass walks
// each source row once and carries a block of target sums along it, the weights of a row are
// updated right after its error sum has read them, and the slice-0 update is left to the
// next forward pass (see Cwmatrix::Settle), which reads those weights anyway.
#include "learnstep.h"

#include "neuronet.h"
#include "stepkernels.h"

#include <cstring>
#include <utility>

namespace {

// The kernels walk a layer's neurons as one array of doubles: a field of neuron j lies j
// strides after the same field of neuron 0.
static_assert(sizeof(CNeuron) % sizeof(double) == 0);
constexpr std::size_t neuronStride = sizeof(CNeuron) / sizeof(double);

} // namespace

namespace qm {

void FastStep::size(const std::vector<CNeuronlayer>& layers) {
    std::size_t total = 0;
    off_.assign(layers.size() + 1, 0);
    shapeCounts_.assign(layers.size(), 0);
    for (std::size_t i = 0; i < layers.size(); ++i) {
        off_[i] = total;
        shapeCounts_[i] = layers[i].Count;
        total += static_cast<std::size_t>(layers[i].Count);
    }
    off_[layers.size()] = total;
    packShape_.assign(layers.empty() ? 0 : layers.size() - 1, qm::Block{});
    for (std::size_t i = 0; i + 1 < layers.size(); ++i) packShape_[i] = qm::Block{layers[i].Count, layers[i + 1].Count};
    delta_.assign(total, 0);
    net_.assign(total, 0);
}

void FastStep::applyInput(CNeuronet& network, const CMusterPaar& pair) {
    CNeuron* n = network.Layers[0].Neurons.data();
    const double* v = pair.Inputs.data();
    const std::int32_t count = network.Layers[0].Count;
    for (std::int32_t k = 1; k < count; ++k) n[k].Output = v[k - 1];
}

void FastStep::propagate(CNeuronet& network) {
    WeightStore::Pass slices = network.Matrix->Store().beginPass(packShape_);
    forwardLayers(network, slices);
}

// Each slice's sums read the outputs of the layer below in its neurons and go to the layer's
// neurons with their logistic: every neuron field is written once, and no copy is made.
void FastStep::forwardLayers(CNeuronet& network, WeightStore::ForwardSlices& slices) {
    std::vector<CNeuronlayer>& layers = network.Layers;
    for (std::int32_t i = 1; i < network.LayerCount; ++i) {
        CNeuronlayer& prev = layers[static_cast<std::size_t>(i) - 1];
        CNeuronlayer& cur = layers[static_cast<std::size_t>(i)];
        const std::int32_t n = cur.Count - 1;
        double* net = net_.data() + off_[static_cast<std::size_t>(i)];
        const qm::WeightStore::Forward f = slices.next();
        const qm::step::Kernels& k = qm::step::forColumns(n);
        k.forward(f.v.w, f.v.lc, f.v.stride, &prev.Neurons[0].Output, neuronStride, prev.Count, net, n, f.o, f.eta, f.d,
                  f.momentum);
        if (n > 0) k.activateLayer(net, n, &cur.Neurons[1].NetInput, &cur.Neurons[1].Output, neuronStride);
    }
}

void FastStep::step(CNeuronet& network, WeightStore::Step slices, const CMusterPaar& pair) {
    std::vector<CNeuronlayer>& layers = network.Layers;
    const std::int32_t L = network.LayerCount - 1;
    applyInput(network, pair);
    forwardLayers(network, slices);

    // Error terms of layer i's neurons 1, 2, ... side by side: those of layer 1 are what slice
    // 0's deferred update needs, so they go there directly.
    WeightStore::StepBackward back = std::move(slices).backward();
    const qm::WeightStore::Deferral later = back.later;
    const auto terms = [&](std::int32_t i) {
        return i == 1 ? later.d : delta_.data() + off_[static_cast<std::size_t>(i)];
    };
    {
        CNeuronlayer& out = layers[static_cast<std::size_t>(L)];
        CNeuron* n = out.Neurons.data();
        double* d = terms(L);
        const double* t = pair.Targets.data();
        for (std::int32_t j = 1; j < out.Count; ++j) {
            const double oj = n[j].Output;
            const double e = ((t[j - 1] - oj) * oj) * (1 - oj);
            n[j].Delta = e;
            d[j - 1] = e;
        }
    }

    const double eta = network.Eta, momentum = network.Momentum;
    for (std::int32_t i = L - 1; i >= 1; --i) {
        CNeuronlayer& cur = layers[static_cast<std::size_t>(i)];
        const std::int32_t hi = layers[static_cast<std::size_t>(i) + 1].Count;
        const qm::SliceView v = back.next();
        qm::step::forColumns(hi - 1).backward(v.w, v.lc, v.stride, cur.Count, hi - 1, terms(i + 1),
                                              &cur.Neurons[0].Output, neuronStride, eta, momentum, terms(i),
                                              &cur.Neurons[0].Delta);
    }

    // Slice 0 has no error sums to read it, so its update waits for the next forward pass.
    const CNeuronlayer& in = layers[0];
    later.o[0] = in.Neurons[0].Output;
    if (in.Count > 1)
        std::memcpy(later.o + 1, pair.Inputs.data(), static_cast<std::size_t>(in.Count - 1) * sizeof(double));
    std::move(back).defer(eta, momentum);
}

} // namespace qm
