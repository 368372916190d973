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

#include <cstring>

namespace {

// True when w + c == w to the bit, as it must be for an entry the step leaves alone.
inline bool idleEntry(double w, double c) {
    std::uint64_t cb, wb;
    std::memcpy(&cb, &c, sizeof cb);
    std::memcpy(&wb, &w, sizeof wb);
    // c is +0; w is neither -0 (which + 0 would turn into +0) nor a NaN (which could be quieted).
    return cb == 0 && wb != 0x8000000000000000u && w == w;
}

} // namespace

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
    packShape_.assign(Layers.empty() ? 0 : Layers.size() - 1, Cwmatrix::Block{});
    for (std::size_t i = 0; i + 1 < Layers.size(); ++i)
        packShape_[i] = Cwmatrix::Block{Layers[i].Count, Layers[i + 1].Count};
    out_.assign(total, 0);
    delta_.assign(total, 0);
    net_.assign(total, 0);
    ++shapeGeneration_;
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

// The checked sequence ends with ApplyChanges over every entry of the used slices. The step
// skips the entries outside the layers, which is the same only while each of them stays as
// it is under w + c. That holds from InitWeights on, since nothing but the setters writes
// there; it is checked again whenever the matrix's stamp or the layer shape changes.
bool CNeuronet::unusedEntriesIdle() {
    const Cwmatrix& m = *Matrix;
    if (idleMatrix_ == &m && idleStamp_ == m.Stamp() && idleGeneration_ == shapeGeneration_) return true;
    m.Settle(); // a block left lazy by an earlier shape may reach outside the present one
    const std::vector<double>&W = m.Weights.v_, &C = m.Changes.v_;
    for (std::int32_t i = 0; i + 1 < m.LayerCount; ++i)
        for (std::int32_t j = 0; j < m.Size; ++j) {
            std::int32_t lo = 0, hi = 0; // used columns [lo, hi) of this row
            if (i + 1 < LayerCount && j < Layers[static_cast<std::size_t>(i)].Count) {
                lo = 1;
                hi = Layers[static_cast<std::size_t>(i) + 1].Count;
            }
            std::size_t row = m.index(i, j, 0);
            for (std::int32_t k = 0; k < m.Size; ++k) {
                if (k >= lo && k < hi) continue;
                std::size_t x = row + static_cast<std::size_t>(k);
                if (!idleEntry(W[x], C[x])) return false;
            }
        }
    idleMatrix_ = &m;
    idleStamp_ = m.Stamp();
    idleGeneration_ = shapeGeneration_;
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

void CNeuronet::propagateFast() { propagateFast(Matrix->packedFor(packShape_.data(), LayerCount - 1)); }

// On the packed copies when they are of this shape; otherwise on the tables, brought up to date.
void CNeuronet::propagateFast(bool packed) {
    Cwmatrix& m = *Matrix;
    if (!packed && m.packAhead_) m.Settle();
    gatherOutputs(0);
    for (std::int32_t i = 1; i < LayerCount; ++i) {
        CNeuronlayer& cur = Layers[static_cast<std::size_t>(i)];
        const std::int32_t rows = Layers[static_cast<std::size_t>(i) - 1].Count;
        const std::size_t po = off_[static_cast<std::size_t>(i) - 1], co = off_[static_cast<std::size_t>(i)];
        double* net = net_.data() + co;
        const Cwmatrix::SliceView v = packed ? m.packedView(i - 1) : m.tableView(i - 1);
        const double* eo = nullptr;
        if (i == 1 && m.deferred_) {
            if (m.deferredBlock_ == Cwmatrix::Block{rows, cur.Count} && m.deferredPacked_ == packed) {
                eo = m.deferredEo_.data(); // done on the way
                m.deferred_ = false;
                m.deferredPacked_ = false;
            } else {
                m.applyDeferred();
            }
        }
        qm::step::forColumns(cur.Count - 1)
            .forward(v.w, v.lc, v.stride, out_.data() + po, rows, net + 1, cur.Count - 1, eo, m.deferredD_.data(),
                     m.deferredMomentum_);
        double* o = out_.data() + co;
        o[0] = cur.Neurons[0].Output;
        for (std::int32_t j = 1; j < cur.Count; ++j) {
            CNeuron& n = cur.Neurons[static_cast<std::size_t>(j)];
            n.NetInput = net[j];
            n.Activate();
            o[j] = n.Output;
        }
    }
}

void CNeuronet::learnStepFast(const CMusterPaar& pair) {
    Cwmatrix& m = *Matrix;
    const std::int32_t L = LayerCount - 1;
    const bool packed = m.packFor(packShape_.data(), L);
    applyInputFast(pair);
    propagateFast(packed);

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
        // Only last changes are written; changes equal them over the block until settled.
        m.mirrorBlock(i, cur.Count, hi);
        const Cwmatrix::SliceView v = packed ? m.packedView(i) : m.tableView(i);
        qm::step::forColumns(hi - 1).backward(v.w, v.lc, v.stride, cur.Count, hi - 1,
                                              delta_.data() + off_[static_cast<std::size_t>(i) + 1] + 1,
                                              out_.data() + off_[static_cast<std::size_t>(i)], eta, momentum, d);
        for (std::int32_t j = 1; j < cur.Count; ++j) cur.Neurons[static_cast<std::size_t>(j)].Delta = d[j];
    }

    // Slice 0 has no error sums to read it, so its update waits for the next forward pass.
    const std::int32_t rows = Layers[0].Count, hi = Layers[1].Count;
    m.mirrorBlock(0, rows, hi);
    const double* o = out_.data();
    for (std::int32_t j = 0; j < rows; ++j) m.deferredEo_[static_cast<std::size_t>(j)] = eta * o[j];
    const double* d1 = delta_.data() + off_[1] + 1;
    for (std::int32_t k = 0; k + 1 < hi; ++k) m.deferredD_[static_cast<std::size_t>(k)] = d1[k];
    m.deferredMomentum_ = momentum;
    m.deferredBlock_ = Cwmatrix::Block{rows, hi};
    m.deferred_ = true;
    m.deferredPacked_ = packed;
    m.packAhead_ = packed;
    m.lazy_ = true;
}
