// The learning step and the forward pass over contiguous rows.
//
// Every sum keeps its terms in ascending index order and starts from 0, and every product
// and sum is the same IEEE operation as in the checked loops, so the results are the same
// bits. Only the order in which independent sums are worked on changes: the forward pass
// walks each source row once and carries a block of target sums along it, and the weights
// of a row are updated right after its error sum has read them.
#include "neuronet.h"

#include <cstring>

namespace {

// Two doubles at once, without any alignment demand (rows start anywhere in the tables).
typedef double v2d __attribute__((vector_size(16)));

inline v2d load2(const double* p) {
    v2d v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store2(double* p, v2d v) { std::memcpy(p, &v, sizeof v); }

// acc[c] := sum over r < rows of x[r] * w[r * stride + c], for c < n, each sum from 0 in
// ascending r. Blocks of up to 8 sums stay in registers while the rows go by.
void forwardSlice(const double* __restrict w, std::size_t stride, const double* __restrict x, std::int32_t rows,
                  double* __restrict acc, std::int32_t n) {
    std::int32_t c = 0;
    for (; c + 8 <= n; c += 8) {
        v2d a0 = {0, 0}, a1 = {0, 0}, a2 = {0, 0}, a3 = {0, 0};
        const double* p = w + c;
        for (std::int32_t r = 0; r < rows; ++r, p += stride) {
            v2d xv = {x[r], x[r]};
            a0 = a0 + xv * load2(p);
            a1 = a1 + xv * load2(p + 2);
            a2 = a2 + xv * load2(p + 4);
            a3 = a3 + xv * load2(p + 6);
        }
        store2(acc + c, a0);
        store2(acc + c + 2, a1);
        store2(acc + c + 4, a2);
        store2(acc + c + 6, a3);
    }
    if (c + 4 <= n) {
        v2d a0 = {0, 0}, a1 = {0, 0};
        const double* p = w + c;
        for (std::int32_t r = 0; r < rows; ++r, p += stride) {
            v2d xv = {x[r], x[r]};
            a0 = a0 + xv * load2(p);
            a1 = a1 + xv * load2(p + 2);
        }
        store2(acc + c, a0);
        store2(acc + c + 2, a1);
        c += 4;
    }
    if (c + 2 <= n) {
        v2d a0 = {0, 0};
        const double* p = w + c;
        for (std::int32_t r = 0; r < rows; ++r, p += stride) {
            v2d xv = {x[r], x[r]};
            a0 = a0 + xv * load2(p);
        }
        store2(acc + c, a0);
        c += 2;
    }
    if (c < n) {
        double a = 0;
        const double* p = w + c;
        for (std::int32_t r = 0; r < rows; ++r, p += stride) a = a + x[r] * *p;
        acc[c] = a;
    }
}

// c := lc * momentum + eo * d[k]; change and last change := c; weight += c, for k < n.
inline void updateRow(double* __restrict wt, double* __restrict ch, double* __restrict lc,
                      const double* __restrict d, std::int32_t n, double momentum, double eo) {
    v2d mv = {momentum, momentum}, ev = {eo, eo};
    std::int32_t k = 0;
    for (; k + 2 <= n; k += 2) {
        v2d c = load2(lc + k) * mv + ev * load2(d + k);
        store2(ch + k, c);
        store2(lc + k, c);
        store2(wt + k, load2(wt + k) + c);
    }
    if (k < n) {
        double c = lc[k] * momentum + eo * d[k];
        ch[k] = c;
        lc[k] = c;
        wt[k] = wt[k] + c;
    }
}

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
    out_.assign(total, 0);
    delta_.assign(total, 0);
    net_.assign(total, 0);
    idleCounts_.reserve(Layers.size());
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
    if (idleMatrix_ == &m && idleStamp_ == m.Stamp() && idleCounts_ == shapeCounts_) return true;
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
                if (!idleEntry(m.Weights[x], m.Changes[x])) return false;
            }
        }
    idleMatrix_ = &m;
    idleStamp_ = m.Stamp();
    idleCounts_.assign(shapeCounts_.begin(), shapeCounts_.end());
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
    const Cwmatrix& m = *Matrix;
    const std::size_t stride = static_cast<std::size_t>(m.Size);
    gatherOutputs(0);
    for (std::int32_t i = 1; i < LayerCount; ++i) {
        CNeuronlayer& cur = Layers[static_cast<std::size_t>(i)];
        const std::size_t po = off_[static_cast<std::size_t>(i) - 1], co = off_[static_cast<std::size_t>(i)];
        double* net = net_.data() + co;
        forwardSlice(m.Weights.data() + m.index(i - 1, 0, 1), stride, out_.data() + po,
                     Layers[static_cast<std::size_t>(i) - 1].Count, net + 1, cur.Count - 1);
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
    applyInputFast(pair);
    propagateFast();

    Cwmatrix& m = *Matrix;
    const std::int32_t L = LayerCount - 1;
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
    for (std::int32_t i = L - 1; i >= 0; --i) {
        CNeuronlayer& cur = Layers[static_cast<std::size_t>(i)];
        const std::int32_t n = Layers[static_cast<std::size_t>(i) + 1].Count - 1;
        const double* dn = delta_.data() + off_[static_cast<std::size_t>(i) + 1] + 1;
        const double* o = out_.data() + off_[static_cast<std::size_t>(i)];
        double* d = delta_.data() + off_[static_cast<std::size_t>(i)];
        double* wt = m.Weights.data() + m.index(i, 0, 1);
        double* ch = m.Changes.data() + m.index(i, 0, 1);
        double* lc = m.LastChanges.data() + m.index(i, 0, 1);
        const std::size_t stride = static_cast<std::size_t>(m.Size);

        // The bias row has no error term of its own, and the input layer none at all.
        updateRow(wt, ch, lc, dn, n, momentum, eta * o[0]);
        std::int32_t j = 1;
        if (i >= 1) {
            // Four error sums at a time: independent chains the processor can overlap. Each
            // reads its row before the row's update writes it.
            for (; j + 4 <= cur.Count; j += 4) {
                const double* r0 = wt + static_cast<std::size_t>(j) * stride;
                const double* r1 = r0 + stride;
                const double* r2 = r1 + stride;
                const double* r3 = r2 + stride;
                double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
                for (std::int32_t k = 0; k < n; ++k) {
                    s0 = s0 + r0[k] * dn[k];
                    s1 = s1 + r1[k] * dn[k];
                    s2 = s2 + r2[k] * dn[k];
                    s3 = s3 + r3[k] * dn[k];
                }
                const double s[4] = {s0, s1, s2, s3};
                for (std::int32_t q = 0; q < 4; ++q) {
                    const std::int32_t jq = j + q;
                    const double oj = o[jq];
                    d[jq] = (oj * s[q]) * (1 - oj);
                    cur.Neurons[static_cast<std::size_t>(jq)].Delta = d[jq];
                    const std::size_t ro = static_cast<std::size_t>(jq) * stride;
                    updateRow(wt + ro, ch + ro, lc + ro, dn, n, momentum, eta * oj);
                }
            }
            for (; j < cur.Count; ++j) {
                const std::size_t ro = static_cast<std::size_t>(j) * stride;
                const double* r = wt + ro;
                double s = 0;
                for (std::int32_t k = 0; k < n; ++k) s = s + r[k] * dn[k];
                const double oj = o[j];
                d[j] = (oj * s) * (1 - oj);
                cur.Neurons[static_cast<std::size_t>(j)].Delta = d[j];
                updateRow(wt + ro, ch + ro, lc + ro, dn, n, momentum, eta * oj);
            }
        }
        for (; j < cur.Count; ++j) {
            const std::size_t ro = static_cast<std::size_t>(j) * stride;
            updateRow(wt + ro, ch + ro, lc + ro, dn, n, momentum, eta * o[j]);
        }
    }
}
