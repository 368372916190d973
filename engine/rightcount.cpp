/*
 * Runs pattern pairs through a network without learning and judges or reports its outputs. Each
 * measuring function sets the input neurons, calls Propagate and reads the last layer before the
 * next pair overwrites it. The network itself serves as working space, so a guard saves the
 * neurons and floating-point flags first and puts them back on every exit, exceptions included.
 * Ordinary neurons start at index 1 behind the bias neuron, while inputs, targets and output lists
 * start at 0, hence the shifts by one.
 */
#include "rightcount.h"

#include "platform/errors.h"

#include <cfenv>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Puts every neuron value and the floating-point flags back as they were, however the pass
// ends, so a run that follows sees exactly the state it would have seen without it.
class NetStateGuard {
public:
    explicit NetStateGuard(CNeuronet& net) : net_(net) {
        std::fegetexceptflag(&flags_, FE_ALL_EXCEPT);
        for (const CNeuronlayer& l : net.Layers) saved_.push_back(l.Neurons);
    }
    ~NetStateGuard() {
        for (std::size_t i = 0; i < saved_.size() && i < net_.Layers.size(); ++i) net_.Layers[i].Neurons = saved_[i];
        // Sets the saved flags without raising them, so flags left by the forward passes do not
        // reach the caller.
        std::fesetexceptflag(&flags_, FE_ALL_EXCEPT);
    }
    NetStateGuard(const NetStateGuard&) = delete;
    NetStateGuard& operator=(const NetStateGuard&) = delete;

private:
    CNeuronet& net_;
    std::fexcept_t flags_{};
    std::vector<std::vector<CNeuron>> saved_;
};

std::vector<double> outputsOf(const CNeuronlayer& out) {
    std::vector<double> v;
    for (std::int32_t j = 1; j < out.Count; ++j) v.push_back(out.Neurons[static_cast<std::size_t>(j)].Output);
    return v;
}

// Right only if every output lies strictly within 0.5 of its target: for target 1, 0.51 passes and
// 0.5 fails. The negated comparison also makes a NaN output count as wrong.
bool pairRight(const CNeuronlayer& out, const CMusterPaar& pair) {
    for (std::int32_t j = 1; j < out.Count; ++j)
        if (!(std::fabs(pair.GetTarget(j - 1) - out.Neurons[static_cast<std::size_t>(j)].Output) < 0.5)) return false;
    return true;
}

// A set wider than the network passes, its surplus inputs and targets being ignored; a narrower
// one would be read past its end.
void requireFits(const CNeuronet& net, const CMusterSatz& set) {
    const std::int32_t in = net.Layers.front().Count - 1, out = net.Layers.back().Count - 1;
    if (set.InputCount < in || set.TargetCount < out)
        throw qm::RangeError("The set has " + std::to_string(set.InputCount) + " inputs and " +
                             std::to_string(set.TargetCount) + " targets per pair; the network needs " +
                             std::to_string(in) + " and " + std::to_string(out) + ".");
}

} // namespace

// The strict comparison gives ties to the lowest index: {0.2, 0.9, 0.9} yields 1.
std::int32_t FirstLargest(std::span<const double> outputs) {
    if (outputs.empty()) return -1;
    std::size_t best = 0;
    for (std::size_t i = 1; i < outputs.size(); ++i)
        if (outputs[i] > outputs[best]) best = i;
    return static_cast<std::int32_t>(best);
}

// Repeated selection, ties in index order: {0.2, 0.9, 0.9} with n = 2 gives 1, 2. Here
// outputs.size() stands for "none found yet", so each round takes some untaken entry.
std::vector<std::int32_t> LargestFirst(std::span<const double> outputs, std::int32_t n) {
    std::vector<std::int32_t> order;
    std::vector<bool> taken(outputs.size());
    while (static_cast<std::int32_t>(order.size()) < n && order.size() < outputs.size()) {
        std::size_t best = outputs.size();
        for (std::size_t i = 0; i < outputs.size(); ++i)
            if (!taken[i] && (best == outputs.size() || outputs[i] > outputs[best])) best = i;
        taken[best] = true;
        order.push_back(static_cast<std::int32_t>(best));
    }
    return order;
}

// A layer with no ordinary neurons gives 0, the bias neuron's index.
std::int32_t WinnerNeuron(const CNeuronlayer& out) { return FirstLargest(outputsOf(out)) + 1; }

// Starting from top = 0 means only positive targets count; a pair without one gives -1.
std::int32_t TargetOutput(const CMusterPaar& pair) {
    std::int32_t best = -1;
    double top = 0;
    for (std::int32_t j = 0; j < pair.TargetCount; ++j)
        if (pair.GetTarget(j) > top) {
            best = j;
            top = pair.GetTarget(j);
        }
    return best;
}

namespace {

// The pair's inputs on the input neurons, without noise, and the forward pass.
void passThrough(CNeuronet& net, const CMusterPaar& pair) {
    CNeuronlayer& in = net.Layers.front();
    for (std::int32_t k = 1; k < in.Count; ++k) in.Neurons[static_cast<std::size_t>(k)].SetOutput(pair.GetInput(k - 1));
    net.Propagate();
}

// Whether the outputs of the forward pass just made answer the pair right.
bool answersRight(const CNeuronet& net, const CMusterPaar& pair) {
    const CNeuronlayer& out = net.Layers.back();
    // In this mode only the position of the largest output matters, not its size; a pair with no
    // positive target is never right.
    if (net.Mode == 'O') {
        const std::int32_t target = TargetOutput(pair);
        return target >= 0 && WinnerNeuron(out) == target + 1;
    }
    return pairRight(out, pair);
}

} // namespace

// The callback must read the outputs while it runs, since the guard restores the old ones
// afterwards.
void ForEachPair(CNeuronet& net, const CMusterSatz& set, const std::function<void(std::int32_t)>& each) {
    if (net.LayerCount < 1 || !net.Matrix) return;
    requireFits(net, set);
    NetStateGuard guard(net);
    for (std::int32_t p = 0; p < set.Count; ++p) {
        passThrough(net, set.GetPair(p));
        each(p);
    }
}

RightCount CountRight(CNeuronet& net, const CMusterSatz& set) {
    // Tested here too, because ForEachPair would return without a call and leave total claiming
    // pairs that were not run.
    if (!net.Matrix || net.LayerCount < 1) return {};
    RightCount count;
    count.total = set.Count;
    ForEachPair(net, set, [&](std::int32_t p) {
        if (answersRight(net, set.GetPair(p))) ++count.right;
    });
    return count;
}

std::vector<bool> RightPairs(CNeuronet& net, const CMusterSatz& set, std::span<const std::int32_t> pairs) {
    std::vector<bool> right(pairs.size());
    if (net.LayerCount < 1 || !net.Matrix) return right;
    requireFits(net, set);
    NetStateGuard guard(net);
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const CMusterPaar& pair = set.GetPair(pairs[i]);
        passThrough(net, pair);
        right[i] = answersRight(net, pair);
    }
    return right;
}

RightCount CountRight(CNeuronet& net) {
    if (!net.Patterns) return {};
    return CountRight(net, *net.Patterns);
}

double ErrorOn(CNeuronet& net, const CMusterSatz& set) {
    double sum = 0;
    const CNeuronlayer& out = net.Layers.back();
    ForEachPair(net, set, [&](std::int32_t p) {
        const CMusterPaar& pair = set.GetPair(p);
        for (std::int32_t j = 1; j < out.Count; ++j) {
            const double t = pair.GetTarget(j - 1), o = out.Neurons[static_cast<std::size_t>(j)].Output;
            // With t = 1 and o = 0.5, d is 0.125 and the pair adds 0.015625, halved at the end. An
            // output of exactly 0 or 1 adds nothing, even when wrong.
            const double d = ((t - o) * o) * (1 - o);
            sum = d * d + sum;
        }
    });
    return 0.5 * sum;
}

std::vector<double> OutputsFor(CNeuronet& net, std::int32_t p) {
    NetStateGuard guard(net);
    net.ApplyInput(p);
    net.Propagate();
    // The outputs are copied into the result before the guard's destructor restores the neurons.
    return outputsOf(net.Layers.back());
}
