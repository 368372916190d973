#pragma once
// The learning step and the forward pass over contiguous rows, for networks whose layers and
// matrix fit (learnstep.cpp says how they keep the plain loops' bits). The network holds one,
// with the scratch the step needs, so that a step allocates nothing.
//
// What it buys: the checked loops with ApplyChanges over the whole matrix took 227 us a step
// at 225-20-26 and 3.6 ms at 225-300-26; this step 2.1 us and 26 us, about 110x and 140x
// (Step/plain against Step/ours, medians of 8 interleaved runs on one core of a shared
// machine, where single runs scatter by 15 to 20 %):
//   taskset -c 9 build/bench/bench_engine --benchmark_filter='^(Step|Tiny|Error|Diagram)/'
//       --benchmark_repetitions=8 --benchmark_enable_random_interleaving=true
//       --benchmark_report_aggregates_only=true
#include "weightstore.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class CMusterPaar;
class CNeuronet;
class CNeuronlayer;

namespace qm {

class FastStep {
public:
    // Scratch for networks of these layers.
    void size(const std::vector<CNeuronlayer>& layers);
    // The layer counts the scratch is sized for.
    const std::vector<std::int32_t>& counts() const { return shapeCounts_; }
    // Per slice, the block a step uses: rows x [1, hi).
    std::span<const Block> blocks() const { return packShape_; }

    // The pair's inputs into the input layer's neurons 1, 2, ...
    static void applyInput(CNeuronet& network, const CMusterPaar& pair);
    void propagate(CNeuronet& network);
    // One learning step on pair, begun on the store.
    void step(CNeuronet& network, WeightStore::Step slices, const CMusterPaar& pair);

private:
    // The forward pass over the slices the store hands out.
    void forwardLayers(CNeuronet& network, WeightStore::ForwardSlices& slices);

    // Per layer, the net inputs being summed and the error terms side by side, at offset
    // off_[i].
    std::vector<double> delta_, net_;
    std::vector<std::size_t> off_;
    std::vector<std::int32_t> shapeCounts_;
    std::vector<Block> packShape_;
};

} // namespace qm
