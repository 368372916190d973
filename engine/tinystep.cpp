// The learning step of tiny networks, such as 2-2-1: there the step's arithmetic is a few
// dozen operations, and what the fast step does around it (packed copies, work left for
// later, kernels chosen per row, five checks) costs more than it saves. So these take the
// plain sequence's loops, in its order, straight on the tables, and check only that nothing
// changed since the network's shape and the matrix's unused entries were last found fit.
#include "neuronet.h"

#include "platform/expbody.h"

namespace {

// Networks of at most this many layers, each of at most this many neurons with the bias, step
// here.
constexpr std::size_t tinyLayers = 4;
constexpr std::int32_t tinyCount = 8;

// CNeuron::Logistic, inline.
inline double logistic(double x) {
    const double m = -x;
    return m > 0x1.62e42fefa39efp+9 ? 0.0 : 1.0 / (1.0 + expOf(m < -40.0 ? -40.0 : m));
}

} // namespace

bool CNeuronet::tinyFits(const qm::WeightStore& store, const CMusterPaar& pair) {
    const std::size_t layers = Layers.size();
    bool same = tinyStore_ == &store && tinyStamp_ == store.stamp() && tinyCounts_.size() == layers &&
                layers == static_cast<std::size_t>(LayerCount);
    for (std::size_t i = 0; same && i < layers; ++i)
        same =
            Layers[i].Count == tinyCounts_[i] && Layers[i].Neurons.size() == static_cast<std::size_t>(Layers[i].Count);
    if (!same) {
        tinyCounts_.clear();
        if (!shapeFits() || Layers.size() > tinyLayers) return false;
        for (const CNeuronlayer& l : Layers)
            if (l.Count > tinyCount) return false;
        if (!Matrix->Store().unusedIdle(packShape_)) return false;
        for (const CNeuronlayer& l : Layers) tinyCounts_.push_back(l.Count); // within tinyCount, once
        tinyStore_ = &store;
        tinyStamp_ = store.stamp();
    }
    return pair.Inputs.size() >= static_cast<std::size_t>(Layers.front().Count - 1) &&
           pair.Targets.size() >= static_cast<std::size_t>(Layers.back().Count - 1);
}

void CNeuronet::learnStepTiny(const CMusterPaar& pair) {
    qm::WeightStore& store = Matrix->Store();
    store.stepOnTables(packShape_);
    const std::int32_t L = LayerCount - 1;
    // Each layer's neurons and count, and each slice's first weight, held in locals: the
    // loops below store doubles only.
    // (Filled entry by entry: zeroing the arrays first costs a string store.)
    CNeuron* n[tinyLayers];
    std::int32_t count[tinyLayers];
    qm::WeightStore::TableSlice t[tinyLayers];
    for (std::size_t i = 0; i < tinyLayers; ++i) {
        const bool used = i < Layers.size();
        n[i] = used ? Layers[i].Neurons.data() : nullptr;
        count[i] = used ? tinyCounts_[i] : 0;
        t[i] = used && i + 1 < Layers.size() ? store.tableSlice(static_cast<std::int32_t>(i))
                                             : qm::WeightStore::TableSlice{nullptr, nullptr, nullptr, 0};
    }
    const double* x = pair.Inputs.data();
    for (std::int32_t k = 1; k < count[0]; ++k) n[0][k].Output = x[k - 1];
    for (std::int32_t i = 1; i <= L; ++i) {
        const double* w = t[i - 1].w;
        const std::size_t stride = t[i - 1].stride;
        for (std::int32_t j = 1; j < count[i]; ++j) {
            double s = 0;
            for (std::int32_t k = 0; k < count[i - 1]; ++k)
                s = s + n[i - 1][k].Output * w[static_cast<std::size_t>(k) * stride + j];
            n[i][j].NetInput = s;
            n[i][j].Output = logistic(s);
        }
    }
    const double* target = pair.Targets.data();
    for (std::int32_t j = 1; j < count[L]; ++j) {
        const double o = n[L][j].Output;
        n[L][j].Delta = ((target[j - 1] - o) * o) * (1 - o);
    }
    // Error terms from the weights before the step, then every change, weight by weight.
    for (std::int32_t i = L - 1; i >= 1; --i) {
        const double* w = t[i].w;
        const std::size_t stride = t[i].stride;
        for (std::int32_t j = 1; j < count[i]; ++j) {
            double s = 0;
            for (std::int32_t k = 1; k < count[i + 1]; ++k)
                s = s + w[static_cast<std::size_t>(j) * stride + k] * n[i + 1][k].Delta;
            const double o = n[i][j].Output;
            n[i][j].Delta = (o * s) * (1 - o);
        }
    }
    const double eta = Eta, momentum = Momentum;
    for (std::int32_t i = 0; i < L; ++i)
        for (std::int32_t j = 0; j < count[i]; ++j) {
            const double eo = eta * n[i][j].Output;
            const std::size_t row = static_cast<std::size_t>(j) * t[i].stride;
            double *w = t[i].w + row, *c = t[i].c + row, *lc = t[i].lc + row;
            for (std::int32_t k = 1; k < count[i + 1]; ++k) {
                const double ck = lc[k] * momentum + eo * n[i + 1][k].Delta;
                c[k] = ck;
                lc[k] = ck;
                w[k] = w[k] + ck;
            }
        }
}
