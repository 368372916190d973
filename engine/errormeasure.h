#pragma once
// CNeuronet::ComputeError over batches of pairs side by side, some of them on helper threads
// where the work is large enough (errormeasure.cpp says how it keeps the plain loop's bits).
// The network holds one; it runs only where the network's shape fits the fast step.
//
// What it buys, on the calling thread alone with the AVX-512 kernels: a measure of 26 pairs at
// 225-20-26 took 7.4 us, against 31 us for that many forward passes one pair at a time
// (4.3x), and of 100 pairs 24 us against 124 us (5.1x); medians of 8 interleaved runs on one
// core (Error/*):
//   taskset -c 9 build/bench/bench_engine --benchmark_filter='^Error/(ComputeError_one|Apply)'
//       --benchmark_repetitions=8 --benchmark_enable_random_interleaving=true
//       --benchmark_report_aggregates_only=true
#include "neuronlayer.h"
#include "weightstore.h"

#include <cstddef>
#include <span>
#include <vector>

class CNeuronet;

namespace qm {

class ErrorMeasure {
public:
    // Scratch for networks of these layers, and the helpers made ready for such work.
    void size(const std::vector<CNeuronlayer>& layers);
    // Whether the batches give what the plain loop gives on net, which has a pattern set and
    // whose shape fits the fast step: every pair fits the layers, and the noise count can be
    // rounded (the plain loop raises at the first pair otherwise).
    static bool fits(const CNeuronet& net, double rate);
    // ComputeError(rate) on net, whose layers this was sized for; shape holds the blocks of
    // its slices. Sets net.Error and leaves the neurons as the plain loop does.
    double measure(CNeuronet& net, std::span<const Block> shape, double rate);

private:
    struct PairPass;
    // Per layer i, its neurons' outputs and net inputs for a batch: neuron j of pair b at
    // pairOff_[i] + j * pairLanes + b (the calling thread's; helpers have scratch of their
    // own); the output layer's error terms the same way; per slice, the weights the pass reads.
    std::vector<double> pairOut_, pairNet_, pairDelta_;
    std::vector<std::size_t> pairOff_;
    std::vector<SliceView> pairViews_;
    // A copy of the used weights for the helper threads, and their views of it.
    std::vector<double> pairCopy_;
    std::vector<SliceView> pairCopyViews_;
};

} // namespace qm
