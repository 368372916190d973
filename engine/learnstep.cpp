// The learning step and the forward pass over contiguous rows.
//
// Every sum keeps its terms in ascending index order and starts from 0, and every product
// and sum is the same IEEE operation as in the checked loops, so the results are the same
// bits. Only the order in which independent work is done changes: the forward pass walks
// each source row once and carries a block of target sums along it, the weights of a row are
// updated right after its error sum has read them, and the slice-0 update is left to the
// next forward pass (see Cwmatrix::Settle), which reads those weights anyway.
#include "neuronet.h"

#include "stepkernels.h"

void CNeuronet::sizeScratch() {
    std::size_t total = 0;
    off_.assign(Layers.size() + 1, 0);
    shapeCounts_.assign(Layers.size(), 0);
    for (std::size_t i = 0; i < Layers.size(); ++i) {
        off_[i] = total;
        shapeCounts_[i] = Layers[i].Count;
        total += static_cast<std::size_t>(Layers[i].Count);
    }
    off_[Layers.size()] = total;
    packShape_.assign(Layers.empty() ? 0 : Layers.size() - 1, qm::Block{});
    for (std::size_t i = 0; i + 1 < Layers.size(); ++i) packShape_[i] = qm::Block{Layers[i].Count, Layers[i + 1].Count};
    out_.assign(total, 0);
    delta_.assign(total, 0);
    net_.assign(total, 0);
    sizePairScratch();
    tinyCounts_.clear();
    tinyCounts_.reserve(Layers.size()); // the tiny step's check then fills it without allocating
}

bool CNeuronet::shapeFits() {
    if (!Matrix || LayerCount < 2 || Layers.size() != static_cast<std::size_t>(LayerCount) ||
        Matrix->LayerCount < LayerCount)
        return false;
    bool same = shapeCounts_.size() == Layers.size();
    for (std::size_t i = 0; i < Layers.size(); ++i) {
        const CNeuronlayer& l = Layers[i];
        if (l.Count < 1 || l.Count > Matrix->Size || l.Neurons.size() != static_cast<std::size_t>(l.Count))
            return false;
        same = same && shapeCounts_[i] == l.Count;
    }
    if (!same) sizeScratch(); // only when someone replaced the layers
    return true;
}

void CNeuronet::applyInputFast(const CMusterPaar& pair) {
    CNeuronlayer& in = Layers[0];
    const double* v = pair.Inputs.data();
    for (std::int32_t k = 1; k < in.Count; ++k) in.Neurons[static_cast<std::size_t>(k)].SetOutput(v[k - 1]);
}

void CNeuronet::gatherOutputs(std::int32_t layer) {
    const CNeuronlayer& l = Layers[static_cast<std::size_t>(layer)];
    double* o = out_.data() + off_[static_cast<std::size_t>(layer)];
    for (std::int32_t k = 0; k < l.Count; ++k) o[k] = l.Neurons[static_cast<std::size_t>(k)].Output;
}

void CNeuronet::propagateFast() {
    Matrix->Store().beginPass(packShape_);
    forwardLayers();
}

void CNeuronet::forwardLayers() {
    qm::WeightStore& store = Matrix->Store();
    gatherOutputs(0);
    for (std::int32_t i = 1; i < LayerCount; ++i) {
        CNeuronlayer& cur = Layers[static_cast<std::size_t>(i)];
        const std::int32_t rows = Layers[static_cast<std::size_t>(i) - 1].Count;
        const std::size_t po = off_[static_cast<std::size_t>(i) - 1], co = off_[static_cast<std::size_t>(i)];
        double* net = net_.data() + co;
        const qm::WeightStore::Forward f = store.forwardSlice(i - 1, packShape_[static_cast<std::size_t>(i) - 1]);
        const qm::step::Kernels& k = qm::step::forColumns(cur.Count - 1);
        k.forward(f.v.w, f.v.lc, f.v.stride, out_.data() + po, rows, net + 1, cur.Count - 1, f.eo, f.d, f.momentum);
        double* o = out_.data() + co;
        o[0] = cur.Neurons[0].Output;
        k.activate(net + 1, o + 1, cur.Count - 1);
        for (std::int32_t j = 1; j < cur.Count; ++j) {
            CNeuron& n = cur.Neurons[static_cast<std::size_t>(j)];
            n.NetInput = net[j];
            n.Output = o[j];
        }
    }
}

void CNeuronet::learnStepFast(const CMusterPaar& pair) {
    qm::WeightStore& store = Matrix->Store();
    const std::int32_t L = LayerCount - 1;
    store.beginStep(packShape_);
    applyInputFast(pair);
    forwardLayers();

    {
        CNeuronlayer& out = Layers[static_cast<std::size_t>(L)];
        const double* o = out_.data() + off_[static_cast<std::size_t>(L)];
        double* d = delta_.data() + off_[static_cast<std::size_t>(L)];
        const double* t = pair.Targets.data();
        for (std::int32_t j = 1; j < out.Count; ++j) {
            double oj = o[j];
            d[j] = ((t[j - 1] - oj) * oj) * (1 - oj);
            out.Neurons[static_cast<std::size_t>(j)].Delta = d[j];
        }
    }

    const double eta = Eta, momentum = Momentum;
    for (std::int32_t i = L - 1; i >= 1; --i) {
        CNeuronlayer& cur = Layers[static_cast<std::size_t>(i)];
        const std::int32_t hi = Layers[static_cast<std::size_t>(i) + 1].Count;
        double* d = delta_.data() + off_[static_cast<std::size_t>(i)];
        const qm::SliceView v = store.updateSlice(i, packShape_[static_cast<std::size_t>(i)]);
        qm::step::forColumns(hi - 1).backward(v.w, v.lc, v.stride, cur.Count, hi - 1,
                                              delta_.data() + off_[static_cast<std::size_t>(i) + 1] + 1,
                                              out_.data() + off_[static_cast<std::size_t>(i)], eta, momentum, d);
        for (std::int32_t j = 1; j < cur.Count; ++j) cur.Neurons[static_cast<std::size_t>(j)].Delta = d[j];
    }

    // Slice 0 has no error sums to read it, so its update waits for the next forward pass.
    const std::int32_t rows = Layers[0].Count, hi = Layers[1].Count;
    const qm::WeightStore::Deferral later = store.deferral();
    const double* o = out_.data();
    for (std::int32_t j = 0; j < rows; ++j) later.eo[j] = eta * o[j];
    const double* d1 = delta_.data() + off_[1] + 1;
    for (std::int32_t k = 0; k + 1 < hi; ++k) later.d[k] = d1[k];
    store.defer(packShape_[0], momentum);
}
