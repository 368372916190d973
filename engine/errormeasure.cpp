// The error measure over the whole set, several pairs per pass over the weights.
//
// ComputeError's pairs are independent apart from the random draws of their noise and the
// one running sum of squares. So the noise of every pair is settled on this thread, pair by
// pair as the plain loop draws it, before its batch starts: how many draws it takes, and
// where in the generator's sequence they stand, which the generator can tell later on any
// thread. Batches of pairs go through the layers side by side, one pair per lane, each of
// its sums from +0 in ascending order as in Propagate, on this thread and on helper threads
// where the work is large enough; and the squares are added on this thread in pair order,
// batch by batch as each is done. The neurons are written once the last batch is done, with
// the last pair's values, which is what the plain loop leaves in them.
#include "errormeasure.h"

#include "neuronet.h"
#include "pairworkers.h"
#include "stepkernels.h"

#include "platform/errors.h"
#include "platform/numeric.h"
#include "platform/random.h"

#include <algorithm>

#include <emmintrin.h>

namespace {
constexpr std::int32_t B = qm::step::pairLanes;

std::int32_t batchesOf(std::int32_t pairs) { return pairs <= 0 ? 0 : (pairs - 1) / B + 1; }

// The helpers read a copy of the weights. Read from the tables themselves, the lines would be
// shared with the helpers' caches, and the next learning step, which writes every one of them,
// would wait for each to be taken back. The copy is written past the cache for the same
// reason, in rows of an even number of entries so that each row starts on 16 bytes.
constexpr std::size_t maxCopy = std::size_t{1} << 17;
std::size_t copyStride(std::int32_t n) { return (static_cast<std::size_t>(std::max(n, 0)) + 1) & ~std::size_t{1}; }

void streamRows(const qm::SliceView& from, std::int32_t rows, std::int32_t n, double* to, std::size_t stride) {
    for (std::int32_t r = 0; r < rows; ++r) {
        const double* a = from.w + static_cast<std::size_t>(r) * from.stride;
        double* b = to + static_cast<std::size_t>(r) * stride;
        std::int32_t c = 0;
        for (; c + 2 <= n; c += 2) _mm_stream_pd(b + c, _mm_loadu_pd(a + c));
        if (c < n) _mm_stream_pd(b + c, _mm_set_pd(0.0, a[c]));
    }
}
} // namespace

namespace qm {

// One call's batches, for whichever thread takes them.
struct ErrorMeasure::PairPass final : qm::PairJob {
    PairPass(CNeuronet& n, ErrorMeasure& m, const qm::step::Kernels& k) : net(n), em(m), kernels(k) {}

    void begin(const qm::PairRoom& r) override;
    void prepare(std::int32_t k) override;
    void batch(std::int32_t k, std::int32_t slot) override;
    void done(std::int32_t k) override;
    void leaveLastPair(const double* d);
    // Pair b's squares added to the sum, in the plain loop's order.
    void addSquares(const double* d, std::int32_t b);
    // One pair of the batch whose squares are owed, or all of them.
    void payOne() {
        if (owedFrom < owedTo) addSquares(owed, owedFrom++);
    }
    void payAll() {
        while (owedFrom < owedTo) addSquares(owed, owedFrom++);
    }
    // Where batch k's error terms go: one block per batch in the room, or the same block for
    // every batch when they run one after the other.
    double* deltas(std::int32_t k) const {
        return room.results ? room.results + static_cast<std::size_t>(k) * static_cast<std::size_t>(outs) * B
                            : em.pairDelta_.data();
    }

    // Read by every thread, written before the batches start.
    CNeuronet& net;
    ErrorMeasure& em;
    const qm::step::Kernels& kernels;
    qm::PairRoom room;
    const qm::SliceView* helperViews = nullptr; // the weights as the helpers read them
    std::int32_t pairs = 0, batches = 0, rows = 0, outs = 0, noiseMax = 0;
    double biasDelta = 0;
    // Written while the batches run: each on a cache line of its own, so that the other
    // threads' reads above do not wait for it.
    alignas(64) double sum = 0;
    // With the batches one after the other, batch k's squares are added while batch k + 1
    // runs, one pair before and after each of its kernels (eight places for three layers): the
    // adds are one chain, which then overlaps the kernels' work instead of holding up the next
    // batch. Batch k + 1 pays what is left before its error terms overwrite batch k's. On a
    // line apart from the sum: with helpers nothing writes these, but every batch reads them.
    alignas(64) const double* owed = nullptr;
    std::int32_t owedFrom = 0, owedTo = 0;
    // The scratch the last batch went through.
    alignas(64) const double* lastOut = nullptr;
    const double* lastNet = nullptr;
};

// Multiply-adds of one batch.
namespace {
double batchMacs(const std::vector<CNeuronlayer>& layers) {
    double macs = 0;
    for (std::size_t i = 1; i < layers.size(); ++i)
        macs += static_cast<double>(layers[i - 1].Count) * static_cast<double>(layers[i].Count - 1) * B;
    return macs;
}
} // namespace

void ErrorMeasure::size(const std::vector<CNeuronlayer>& layers) {
    std::size_t total = 0;
    pairOff_.assign(layers.size() + 1, 0);
    for (std::size_t i = 0; i < layers.size(); ++i) {
        pairOff_[i] = total;
        total += static_cast<std::size_t>(layers[i].Count) * B;
    }
    pairOff_[layers.size()] = total;
    pairOut_.assign(total, 0);
    pairNet_.assign(total, 0);
    const std::size_t outs = layers.empty() ? 0 : static_cast<std::size_t>(layers.back().Count) * B;
    pairDelta_.assign(outs, 0);
    pairViews_.assign(layers.empty() ? 0 : layers.size() - 1, qm::SliceView{});
    pairCopyViews_.assign(pairViews_.size(), qm::SliceView{});
    std::size_t copy = 0;
    for (std::size_t i = 0; i + 1 < layers.size(); ++i)
        copy += static_cast<std::size_t>(layers[i].Count) * copyStride(layers[i + 1].Count - 1);
    pairCopy_.assign(copy <= maxCopy ? copy : 0, 0);
    qm::preparePairWorkers(batchMacs(layers), 2 * total, outs);
}

bool ErrorMeasure::fits(const CNeuronet& net, double rate) {
    const std::vector<CNeuronlayer>& layers = net.Layers;
    const CMusterSatz& patterns = *net.Patterns;
    if (layers.front().Count < 2) return false;
    const std::size_t in = static_cast<std::size_t>(layers.front().Count - 1),
                      out = static_cast<std::size_t>(layers.back().Count - 1);
    for (std::int32_t p = 0; p < patterns.Count; ++p) {
        const CMusterPaar& pair = patterns.GetPair(p);
        if (pair.Inputs.size() < in || pair.Targets.size() < out) return false;
    }
    try {
        qm::nearest(layers.front().Count * rate);
    } catch (const qm::RangeError&) {
        return false;
    }
    return true;
}

// Batch k: the inputs of its pairs in lanes 0 .. count - 1, each with its noise as AddNoise
// draws it, the lanes beyond repeating the last pair, so that they do exactly its arithmetic
// and raise no flag it would not; then the layers, and the output layer's error terms.
void ErrorMeasure::PairPass::batch(std::int32_t k, std::int32_t slot) {
    const std::vector<CNeuronlayer>& layers = net.Layers;
    // The network's own scratch for the last batch when the calling thread takes it (it
    // takes it first): the values the network is left showing are then in its cache.
    const bool own = slot == 0 && (k == batches - 1 || !room.results);
    double* out = own ? em.pairOut_.data() : qm::pairScratch(slot);
    double* netIn = own ? em.pairNet_.data() : out + em.pairOff_.back();
    const std::int32_t first = k * B, count = std::min(B, pairs - first);
    double* x = out;
    const double bias = layers.front().Neurons[0].Output;
    for (std::int32_t b = 0; b < B; ++b) x[b] = bias;
    const double *in[B], *t[B];
    for (std::int32_t b = 0; b < B; ++b) {
        const CMusterPaar& pair = net.Patterns->GetPair(first + std::min(b, count - 1));
        in[b] = pair.Inputs.data();
        t[b] = pair.Targets.data();
    }
    payOne();
    kernels.lanePairs(in, rows - 1, x + B);
    payOne();
    for (std::int32_t b = 0; b < count; ++b) {
        const std::size_t p = static_cast<std::size_t>(first + b);
        const qm::RandomPosition at{room.noiseAt ? room.noiseAt[p] : 0};
        const std::int32_t n = room.noiseAt ? room.noiseCount[p] : qm::randomInt(noiseMax);
        for (std::int32_t i = 0; i < n; ++i) {
            const std::int32_t r =
                room.noiseAt ? qm::randomIntAt(at, static_cast<std::uint64_t>(i), rows - 1) : qm::randomInt(rows - 1);
            double* q = x + static_cast<std::size_t>(1 + r) * B;
            q[b] = 1;
            if (b == count - 1) std::fill(q + count, q + B, 1.0); // the lanes that repeat it
        }
    }
    const std::size_t L = layers.size() - 1;
    for (std::size_t i = 1; i <= L; ++i) {
        const std::int32_t n = layers[i].Count - 1;
        const qm::SliceView& v = (slot == 0 ? em.pairViews_.data() : helperViews)[i - 1];
        double* o = out + em.pairOff_[i];
        double* s = netIn + em.pairOff_[i];
        payOne();
        kernels.forwardPairs(v.w, v.stride, out + em.pairOff_[i - 1], layers[i - 1].Count, s + B, n);
        payOne();
        for (std::int32_t b = 0; b < B; ++b) o[b] = layers[i].Neurons[0].Output;
        kernels.activate(s + B, o + B, n * B);
        payOne();
    }
    const double* o = out + em.pairOff_[L];
    double* d = deltas(k);
    payAll();
    kernels.lanePairs(t, outs - 1, d + B);
    kernels.errorTerms(o + B, d + B, (outs - 1) * B);
    if (k == batches - 1) {
        lastOut = out;
        lastNet = netIn;
    }
}

void ErrorMeasure::PairPass::begin(const qm::PairRoom& r) { room = r; }

// With room, the noise of batch k's pairs: the count drawn, then its place in the sequence,
// which the batch reads the positions from, and the generator moved past them.
void ErrorMeasure::PairPass::prepare(std::int32_t k) {
    const std::int32_t first = k * B, end = std::min(pairs, first + B);
    for (std::int32_t p = first; p < end; ++p) {
        const std::int32_t n = qm::randomInt(noiseMax);
        room.noiseCount[p] = n;
        room.noiseAt[p] = qm::randomPosition().state;
        qm::randomSkip(static_cast<std::uint64_t>(n));
    }
}

void ErrorMeasure::PairPass::addSquares(const double* d, std::int32_t b) {
    double s = biasDelta * biasDelta + sum;
    for (std::int32_t j = 1; j < outs; ++j) {
        const double dj = d[static_cast<std::size_t>(j) * B + b];
        s = dj * dj + s;
    }
    sum = s;
}

void ErrorMeasure::PairPass::done(std::int32_t k) {
    const std::int32_t count = std::min(B, pairs - k * B);
    const double* d = deltas(k);
    if (!room.results && k < batches - 1) {
        owed = d;
        owedFrom = 0;
        owedTo = count;
        return;
    }
    for (std::int32_t b = 0; b < count; ++b) addSquares(d, b);
    if (k == batches - 1) leaveLastPair(d);
}

// What the plain loop leaves: the last pair's noisy inputs, forward pass and error terms.
// Done here, on the calling thread while it still holds the helpers' room: once the job
// returns, another thread's job may reuse that room.
void ErrorMeasure::PairPass::leaveLastPair(const double* d) {
    const std::int32_t last = pairs - 1 - (batches - 1) * B, L = net.LayerCount - 1;
    for (std::int32_t i = 0; i <= L; ++i) {
        CNeuronlayer& l = net.Layers[static_cast<std::size_t>(i)];
        const std::size_t off = em.pairOff_[static_cast<std::size_t>(i)];
        for (std::int32_t j = 1; j < l.Count; ++j) {
            const std::size_t x = off + static_cast<std::size_t>(j) * B + last;
            CNeuron& nj = l.Neurons[static_cast<std::size_t>(j)];
            nj.Output = lastOut[x];
            if (i > 0) nj.NetInput = lastNet[x];
            if (i == L) nj.Delta = d[static_cast<std::size_t>(j) * B + last];
        }
    }
}

double ErrorMeasure::measure(CNeuronet& net, std::span<const Block> shape, double rate) {
    const std::vector<CNeuronlayer>& layers = net.Layers;
    const CMusterSatz& patterns = *net.Patterns;
    qm::WeightStore& store = net.Matrix->Store();
    store.finishArithmetic(); // so that no slice owes an update to be done on the way
    WeightStore::Pass slices = store.beginPass(shape);
    for (std::size_t i = 0; i + 1 < layers.size(); ++i) pairViews_[i] = slices.next().v;
    PairPass pass(net, *this, qm::step::active());
    pass.pairs = patterns.Count;
    pass.batches = batchesOf(pass.pairs);
    pass.rows = layers.front().Count;
    pass.outs = layers.back().Count;
    pass.biasDelta = layers.back().Neurons[0].Delta;
    pass.noiseMax = qm::nearest(pass.rows * rate);
    const std::size_t scratch = 2 * pairOff_.back(), results = static_cast<std::size_t>(pass.outs) * B;
    const std::int32_t helpers = qm::pairHelpers(pass.batches, batchMacs(layers), scratch);
    pass.helperViews = pairViews_.data();
    if (helpers > 0 && !pairCopy_.empty()) {
        double* to = pairCopy_.data();
        for (std::size_t i = 0; i + 1 < layers.size(); ++i) {
            const std::int32_t n = layers[i + 1].Count - 1;
            const std::size_t stride = copyStride(n);
            streamRows(pairViews_[i], layers[i].Count, n, to, stride);
            pairCopyViews_[i] = qm::SliceView{to, nullptr, stride};
            to += static_cast<std::size_t>(layers[i].Count) * stride;
        }
        _mm_sfence(); // before the helpers are told to start
        pass.helperViews = pairCopyViews_.data();
    }
    qm::runPairJob(pass, pass.pairs, pass.batches, helpers, scratch, results);
    net.Error = 0.5 * pass.sum;
    return net.Error;
}

} // namespace qm
