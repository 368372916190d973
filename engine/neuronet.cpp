/*
 * Presents patterns to a layered network, passes them forward, derives error terms backwards,
 * changes the weights and sums the error over a pattern set. Where layers, matrix and pair fit,
 * the work goes to helpers over contiguous rows; otherwise plain loops go through the matrix's
 * accessors. Both ways meet in the neurons' Output, NetInput and Delta, so a later stage relies on
 * the earlier one having run for the same pattern. Neuron 0 of a layer feeds the layer above, but
 * the loops here never compute its output.
 */
#include "neuronet.h"

#include "errormeasure.h"
#include "learnstep.h"
#include "tinystep.h"
#include "weightstore.h"

#include "platform/errors.h"
#include "platform/numeric.h"
#include "platform/random.h"

#include <atomic>
#include <optional>
#include <string>
#include <utility>

namespace {
// Atomic, so networks built on different threads still get different ids. The constructor
// increments before reading, so the first id is 1.
std::atomic<std::uint64_t> lastNetworkId{0};
}

CNeuronet::CNeuronet(std::int32_t layerCount, std::span<const std::int32_t> sizes, char mode)
    : step_(std::make_unique<qm::FastStep>()), tiny_(std::make_unique<qm::TinyStep>()),
      errorMeasure_(std::make_unique<qm::ErrorMeasure>()), id_(++lastNetworkId) {
    // Has to come before the cast below: -1 as a size_t is huge and would raise the message about
    // missing sizes instead.
    if (layerCount < 0) throw qm::RangeError("A network cannot have a negative number of layers.");
    // Surplus sizes are accepted and ignored; only the first layerCount are read.
    if (sizes.size() < static_cast<std::size_t>(layerCount))
        throw qm::RangeError("A network of " + std::to_string(layerCount) + " layers needs as many layer sizes.");
    LayerCount = layerCount;
    Error = 0;
    History.fill(0);
    Layers.reserve(static_cast<std::size_t>(layerCount));
    for (std::int32_t i = 0; i < layerCount; ++i) Layers.emplace_back(sizes[static_cast<std::size_t>(i)]);
    Stopped = false;
    Eta = 0.2;
    Momentum = 0;
    Mode = mode;
    HistoryPos = 0;
    HistoryMax = 0.05;
    // Reads the finished Layers, so it has to follow the loop that fills them.
    sizeScratch();
}

CNeuronet::~CNeuronet() {
    Layers.clear();
    Patterns.reset();
    Matrix.reset();
    LetterSet.reset();
}

namespace {
// Turns a missing set into a RangeError before the pointer is followed; the index itself is left
// to GetPair.
const CMusterPaar& pairOf(const std::unique_ptr<CMusterSatz>& set, std::int32_t p) {
    if (!set)
        throw qm::RangeError("The network has no pattern set, so pattern " + std::to_string(p) + " does not exist.");
    return set->GetPair(p);
}

// Guards the callers' direct use of Layers[0] and Layers[LayerCount - 1], also when LayerCount and
// the vector have come apart.
void requireLayers(const CNeuronet& net) {
    if (net.LayerCount < 1 || net.Layers.size() != static_cast<std::size_t>(net.LayerCount))
        throw qm::RangeError("The network has no layers to present a pattern to.");
}
} // namespace

void CNeuronet::ApplyInput(std::int32_t p) {
    requireLayers(*this);
    const CMusterPaar& pair = pairOf(Patterns, p);
    CNeuronlayer& in = Layers[0];
    // Input k - 1 goes to neuron k, so input 0 lands in neuron 1 and neuron 0 keeps its output.
    for (std::int32_t k = 1; k < in.Count; ++k) in.Neurons[static_cast<std::size_t>(k)].SetOutput(pair.GetInput(k - 1));
}

void CNeuronet::AddNoise(double rate) {
    requireLayers(*this);
    CNeuronlayer& in = Layers[0];
    // Count includes neuron 0: with 226 neurons and a rate of 0.05 the product is 11.3, so m is
    // 11. It only bounds the draw of n below.
    std::int32_t m = qm::nearest(in.Count * rate);
    std::int32_t n = qm::randomInt(m);
    // Without ordinary input neurons there is nothing to set (only a rate above 1 gets here).
    if (in.Count < 2) return;
    // Draws may hit the same neuron twice, so fewer than n neurons can end up changed.
    for (std::int32_t i = 0; i < n; ++i) {
        std::int32_t q = 1 + qm::randomInt(in.Count - 1);
        in.Neurons[static_cast<std::size_t>(q)].SetOutput(1);
    }
}

void CNeuronet::sizeScratch() {
    step_->size(Layers);
    errorMeasure_->size(Layers);
    tiny_->size(Layers);
}

// Decides whether the unchecked row code may run, and as a side effect resizes the scratch when
// the layer counts differ from those it was sized for. Call it before handing anything to step_.
bool CNeuronet::shapeFits() {
    if (!Matrix || LayerCount < 2 || Layers.size() != static_cast<std::size_t>(LayerCount) ||
        Matrix->LayerCount < LayerCount)
        return false;
    const std::vector<std::int32_t>& counts = step_->counts();
    bool same = counts.size() == Layers.size();
    for (std::size_t i = 0; i < Layers.size(); ++i) {
        const CNeuronlayer& l = Layers[i];
        if (l.Count < 1 || l.Count > Matrix->Size || l.Neurons.size() != static_cast<std::size_t>(l.Count))
            return false;
        // When the vectors differ in length, same is already false and the && keeps counts[i] from
        // being read past its end.
        same = same && counts[i] == l.Count;
    }
    if (!same) sizeScratch(); // only when someone replaced the layers
    return true;
}

void CNeuronet::Propagate() {
    if (shapeFits())
        step_->propagate(*this);
    else
        propagateChecked();
}

// Every weight through the checked accessor, so an unfit matrix raises at the first entry it
// lacks, with the neurons before it already computed.
void CNeuronet::propagateChecked() {
    // A single layer has no sums to form, so it needs no matrix.
    if (LayerCount > 1 && !Matrix) throw qm::Error("The network has no weights.");
    for (std::int32_t i = 1; i < LayerCount; ++i) {
        CNeuronlayer& prev = Layers[static_cast<std::size_t>(i - 1)];
        CNeuronlayer& cur = Layers[static_cast<std::size_t>(i)];
        for (std::int32_t j = 1; j < cur.Count; ++j) {
            double s = 0;
            // Starts at 0 to include neuron 0's weight. Terms are added in ascending order from 0,
            // the order the fast pass keeps to get the same bits.
            for (std::int32_t k = 0; k < prev.Count; ++k)
                s = s + prev.Neurons[static_cast<std::size_t>(k)].GetOutput() * Matrix->GetWeight(i - 1, k, j);
            CNeuron& n = cur.Neurons[static_cast<std::size_t>(j)];
            n.NetInput = s;
            n.Activate();
        }
    }
}

void CNeuronet::ComputeOutputDeltas(std::int32_t p) {
    requireLayers(*this);
    const CMusterPaar& pair = pairOf(Patterns, p);
    CNeuronlayer& out = Layers[static_cast<std::size_t>(LayerCount - 1)];
    for (std::int32_t j = 1; j < out.Count; ++j) {
        CNeuron& n = out.Neurons[static_cast<std::size_t>(j)];
        double t = pair.GetTarget(j - 1), o = n.GetOutput();
        // With t = 1 and o = 0.5 this gives 0.5 * 0.5 * 0.5 = 0.125. FastStep::step groups the
        // factors the same way; regrouping could change the last bit.
        n.Delta = ((t - o) * o) * (1 - o);
    }
}

// Runs from the output layer down, because a hidden layer's sums read the Delta values of the
// layer above. Only hidden layers read weights, hence the matrix check from three layers on.
void CNeuronet::ComputeDeltas(std::int32_t p) {
    if (LayerCount > 2 && !Matrix) throw qm::Error("The network has no weights.");
    std::int32_t L = LayerCount - 1;
    for (std::int32_t i = L; i >= 1; --i) {
        if (i == L) {
            ComputeOutputDeltas(p);
            continue;
        }
        CNeuronlayer& cur = Layers[static_cast<std::size_t>(i)];
        CNeuronlayer& next = Layers[static_cast<std::size_t>(i + 1)];
        for (std::int32_t j = 1; j < cur.Count; ++j) {
            double s = 0;
            for (std::int32_t k = 1; k < next.Count; ++k)
                s = s + Matrix->GetWeight(i, j, k) * next.Neurons[static_cast<std::size_t>(k)].Delta;
            CNeuron& n = cur.Neurons[static_cast<std::size_t>(j)];
            double o = n.GetOutput();
            // With o = 0.5 and s = 0.2 the error term is 0.1 * 0.5 = 0.05.
            n.Delta = (o * s) * (1 - o);
        }
    }
}

// Needs the outputs of a forward pass for the same p; the error terms it computes itself.
void CNeuronet::UpdateWeights(std::int32_t p) {
    ComputeDeltas(p);
    if (LayerCount > 1 && !Matrix) throw qm::Error("The network has no weights.");
    for (std::int32_t i = 0; i + 1 < LayerCount; ++i) {
        CNeuronlayer& cur = Layers[static_cast<std::size_t>(i)];
        CNeuronlayer& next = Layers[static_cast<std::size_t>(i + 1)];
        for (std::int32_t j = 0; j < cur.Count; ++j)
            for (std::int32_t k = 1; k < next.Count; ++k) {
                // Reads the last change before it is overwritten below. With a last change of 0.1,
                // Momentum 0.5, Eta 0.2, output 1 and Delta 0.125, c is 0.05 + 0.025 = 0.075.
                double c = Matrix->GetLastChange(i, j, k) * Momentum +
                           (Eta * cur.Neurons[static_cast<std::size_t>(j)].GetOutput()) *
                               next.Neurons[static_cast<std::size_t>(k)].Delta;
                Matrix->SetChange(i, j, k, c);
                Matrix->SetLastChange(i, j, k, c);
            }
    }
}

// Tries the tiny step, then the row step, then the plain loops; the first that takes the pair
// completes the whole step, so exactly one update is made.
void CNeuronet::LearnStep(std::int32_t p) {
    requireLayers(*this);
    const CMusterPaar& pair = pairOf(Patterns, p);
    if (!Matrix) throw qm::Error("The network has no weights.");
    qm::WeightStore& store = Matrix->Store();
    store.claim(id_);
    if (tiny_->step(*this, store, pair)) return;
    // The row step reads inputs and targets through raw pointers, so both must cover all ordinary
    // neurons; longer ones are fine.
    if (shapeFits() && pair.Inputs.size() >= static_cast<std::size_t>(Layers.front().Count - 1) &&
        pair.Targets.size() >= static_cast<std::size_t>(Layers.back().Count - 1)) {
        // An empty result means the store grants no step, and control falls through to the plain
        // loops.
        if (std::optional<qm::WeightStore::Step> slices = store.beginStep(id_, step_->blocks())) {
            step_->step(*this, std::move(*slices), pair);
            return;
        }
    }
    ApplyInput(p);
    // Called directly, since Propagate would pick the row pass again whenever the shape fits.
    propagateChecked();
    UpdateWeights(p);
    Matrix->ApplyChanges();
}

// Returns half the sum of squared Delta values over all pairs: one output with Delta 0.125 adds
// 0.015625 to the sum. An empty set yields 0 in the loop below.
double CNeuronet::ComputeError(double rate) {
    requireLayers(*this);
    if (!Patterns) throw qm::RangeError("The network has no pattern set to measure its error on.");
    if (shapeFits() && qm::ErrorMeasure::fits(*this, rate)) return errorMeasure_->measure(*this, step_->blocks(), rate);
    double sum = 0;
    std::int32_t N = Patterns->Count;
    bool fits = shapeFits();
    CNeuronlayer& out = Layers[static_cast<std::size_t>(LayerCount - 1)];
    for (std::int32_t p = 0; p < N; ++p) {
        const CMusterPaar& pair = Patterns->GetPair(p);
        if (fits && pair.Inputs.size() >= static_cast<std::size_t>(Layers.front().Count - 1) &&
            pair.Targets.size() >= static_cast<std::size_t>(out.Count - 1)) {
            qm::FastStep::applyInput(*this, pair);
            // Noise follows the input, which rewrites neurons 1 and up and so clears the previous
            // pattern's noise.
            AddNoise(rate);
            step_->propagate(*this);
            for (std::int32_t j = 1; j < out.Count; ++j) {
                CNeuron& n = out.Neurons[static_cast<std::size_t>(j)];
                double t = pair.Targets[static_cast<std::size_t>(j - 1)], o = n.Output;
                n.Delta = ((t - o) * o) * (1 - o);
            }
        } else {
            ApplyInput(p);
            AddNoise(rate);
            propagateChecked();
            ComputeOutputDeltas(p);
        }
        for (std::int32_t j = 0; j < out.Count; ++j) {
            double d = out.Neurons[static_cast<std::size_t>(j)].Delta;
            sum = d * d + sum;
        }
    }
    Error = 0.5 * sum;
    return Error;
}

// Clears the values only; HistoryPos and HistoryMax stay as they are.
void CNeuronet::ClearHistory() { History.fill(0); }
