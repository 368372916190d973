#include "rightcount.h"

#include <cfenv>
#include <cmath>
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
        std::fesetexceptflag(&flags_, FE_ALL_EXCEPT);
    }
    NetStateGuard(const NetStateGuard&) = delete;
    NetStateGuard& operator=(const NetStateGuard&) = delete;

private:
    CNeuronet& net_;
    std::fexcept_t flags_{};
    std::vector<std::vector<CNeuron>> saved_;
};

// The output neuron of the first of equal largest outputs; 0 without output neurons.
std::int32_t firstLargestOutput(const CNeuronlayer& out) {
    std::int32_t best = 0;
    for (std::int32_t j = 1; j < out.Count; ++j)
        if (best == 0 ||
            out.Neurons[static_cast<std::size_t>(j)].Output > out.Neurons[static_cast<std::size_t>(best)].Output)
            best = j;
    return best;
}

// The output neuron of the letter's target: its first largest target, when that is above 0.
// A letter without a target letter (a character outside A to Z) is never right.
std::int32_t targetNeuron(const CNeuronlayer& out, const CMusterPaar& pair) {
    std::int32_t best = 0;
    double top = 0;
    for (std::int32_t j = 1; j < out.Count; ++j)
        if (pair.GetTarget(j - 1) > top) {
            best = j;
            top = pair.GetTarget(j - 1);
        }
    return best;
}

bool pairRight(const CNeuronlayer& out, const CMusterPaar& pair) {
    for (std::int32_t j = 1; j < out.Count; ++j)
        if (!(std::fabs(pair.GetTarget(j - 1) - out.Neurons[static_cast<std::size_t>(j)].Output) < 0.5)) return false;
    return true;
}

} // namespace

RightCount CountRight(CNeuronet& net) {
    if (!net.Patterns || !net.Matrix || net.LayerCount < 1) return {};
    RightCount count;
    count.total = net.Patterns->Count;
    NetStateGuard guard(net);
    const CNeuronlayer& out = net.Layers.back();
    for (std::int32_t p = 0; p < net.Patterns->Count; ++p) {
        const CMusterPaar& pair = net.Patterns->GetPair(p);
        net.ApplyInput(p);
        net.Propagate();
        bool right = net.Mode == 'O'
                         ? targetNeuron(out, pair) != 0 && firstLargestOutput(out) == targetNeuron(out, pair)
                         : pairRight(out, pair);
        if (right) ++count.right;
    }
    return count;
}

std::vector<double> OutputsFor(CNeuronet& net, std::int32_t p) {
    NetStateGuard guard(net);
    net.ApplyInput(p);
    net.Propagate();
    std::vector<double> outputs;
    const CNeuronlayer& out = net.Layers.back();
    for (std::int32_t j = 1; j < out.Count; ++j) outputs.push_back(out.Neurons[static_cast<std::size_t>(j)].Output);
    return outputs;
}
