// The error measure over the whole set, several pairs per pass over the weights.
//
// ComputeError's pairs are independent apart from the random draws of their noise and the
// one running sum of squares. So the noise of a batch of pairs is drawn first, pair by pair
// as the plain loop draws it; the batch then goes through the layers side by side, one pair
// per lane, each of its sums from +0 in ascending order as in Propagate; and the squares are
// added afterwards in pair order. The neurons are written only at the end, with the last
// pair's values, which is what the plain loop leaves in them.
#include "neuronet.h"

#include "stepkernels.h"

#include "platform/errors.h"
#include "platform/numeric.h"
#include "platform/random.h"

#include <algorithm>

namespace {
constexpr std::int32_t B = qm::step::pairLanes;
}

void CNeuronet::sizePairScratch() {
    std::size_t total = 0;
    pairOff_.assign(Layers.size() + 1, 0);
    for (std::size_t i = 0; i < Layers.size(); ++i) {
        pairOff_[i] = total;
        total += static_cast<std::size_t>(Layers[i].Count) * B;
    }
    pairOff_[Layers.size()] = total;
    pairOut_.assign(total, 0);
    pairNet_.assign(total, 0);
    pairDelta_.assign(Layers.empty() ? 0 : static_cast<std::size_t>(Layers.back().Count) * B, 0);
}

// Whether the batches give what the plain loop gives: every pair fits the layers, and the
// noise count can be rounded (the plain loop raises at the first pair otherwise).
bool CNeuronet::batchFits(double rate) {
    if (!shapeFits() || Layers.front().Count < 2) return false;
    const std::size_t in = static_cast<std::size_t>(Layers.front().Count - 1),
                      out = static_cast<std::size_t>(Layers.back().Count - 1);
    for (std::int32_t p = 0; p < Patterns->Count; ++p) {
        const CMusterPaar& pair = Patterns->GetPair(p);
        if (pair.Inputs.size() < in || pair.Targets.size() < out) return false;
    }
    try {
        qm::nearest(Layers.front().Count * rate);
    } catch (const qm::RangeError&) {
        return false;
    }
    return true;
}

// Inputs of pairs first .. first + count - 1 into lanes 0 .. count - 1, each with its noise
// as AddNoise draws it; the lanes beyond repeat the last pair, so that they do exactly its
// arithmetic and raise no flag it would not.
void CNeuronet::presentPairs(std::int32_t first, std::int32_t count, double rate) {
    const std::int32_t rows = Layers.front().Count;
    double* x = pairOut_.data();
    const double bias = Layers.front().Neurons[0].Output;
    for (std::int32_t b = 0; b < B; ++b) x[b] = bias;
    const double* in[B];
    for (std::int32_t b = 0; b < B; ++b) in[b] = Patterns->GetPair(first + std::min(b, count - 1)).Inputs.data();
    qm::step::active().lanePairs(in, rows - 1, x + B);
    const std::int32_t m = qm::nearest(rows * rate);
    for (std::int32_t b = 0; b < count; ++b) {
        const std::int32_t n = qm::randomInt(m);
        for (std::int32_t i = 0; i < n; ++i) {
            double* q = x + static_cast<std::size_t>(1 + qm::randomInt(rows - 1)) * B;
            q[b] = 1;
            if (b == count - 1) std::fill(q + count, q + B, 1.0); // the lanes that repeat it
        }
    }
}

double CNeuronet::computeErrorBatched(double rate) {
    qm::WeightStore& store = Matrix->Store();
    store.finishArithmetic(); // so that no slice owes an update to be done on the way
    store.beginPass(packShape_);
    const std::int32_t L = LayerCount - 1, N = Patterns->Count;
    CNeuronlayer& out = Layers[static_cast<std::size_t>(L)];
    const double biasDelta = out.Neurons[0].Delta;
    double sum = 0;
    std::int32_t last = 0; // the lane of pair N - 1
    for (std::int32_t first = 0; first < N; first += B) {
        const std::int32_t count = std::min(B, N - first);
        last = count - 1;
        presentPairs(first, count, rate);
        for (std::int32_t i = 1; i <= L; ++i) {
            const CNeuronlayer& cur = Layers[static_cast<std::size_t>(i)];
            const std::int32_t n = cur.Count - 1;
            const qm::SliceView v = store.forwardSlice(i - 1, packShape_[static_cast<std::size_t>(i) - 1]).v;
            double* o = pairOut_.data() + pairOff_[static_cast<std::size_t>(i)];
            double* net = pairNet_.data() + pairOff_[static_cast<std::size_t>(i)];
            const qm::step::Kernels& k = qm::step::active();
            k.forwardPairs(v.w, v.stride, pairOut_.data() + pairOff_[static_cast<std::size_t>(i) - 1],
                           Layers[static_cast<std::size_t>(i) - 1].Count, net + B, n);
            for (std::int32_t b = 0; b < B; ++b) o[b] = cur.Neurons[0].Output;
            k.activate(net + B, o + B, n * B);
        }
        const double* o = pairOut_.data() + pairOff_[static_cast<std::size_t>(L)];
        double* d = pairDelta_.data();
        for (std::int32_t b = 0; b < count; ++b) {
            const double* t = Patterns->GetPair(first + b).Targets.data();
            sum = biasDelta * biasDelta + sum;
            for (std::int32_t j = 1; j < out.Count; ++j) {
                const std::size_t x = static_cast<std::size_t>(j) * B + b;
                const double oj = o[x];
                d[x] = ((t[j - 1] - oj) * oj) * (1 - oj);
                sum = d[x] * d[x] + sum;
            }
        }
    }
    // What the plain loop leaves: the last pair's noisy inputs, forward pass and error terms.
    if (N > 0) {
        for (std::int32_t i = 0; i <= L; ++i) {
            CNeuronlayer& l = Layers[static_cast<std::size_t>(i)];
            const std::size_t off = pairOff_[static_cast<std::size_t>(i)];
            for (std::int32_t j = 1; j < l.Count; ++j) {
                const std::size_t x = off + static_cast<std::size_t>(j) * B + last;
                CNeuron& nj = l.Neurons[static_cast<std::size_t>(j)];
                nj.Output = pairOut_[x];
                if (i > 0) nj.NetInput = pairNet_[x];
                if (i == L) nj.Delta = pairDelta_[static_cast<std::size_t>(j) * B + last];
            }
        }
    }
    Error = 0.5 * sum;
    return Error;
}
