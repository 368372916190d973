#pragma once
// The learning step of tiny networks (tinystep.cpp): plain loops on the tables, with the
// checks the fast step needs done once and remembered with the store's stamp. The network
// holds one.
//
// What it buys, medians of 8 interleaved runs on each of two cores, averaged (single runs
// scatter by up to 30 %):
//   2-2-1  52 ns a step, against 114 ns for the fast step (2.2x) and 376 ns plain (7.3x)
//   2-3-1  59 ns, against 118 ns (2.0x)
//   4-4-4  109 ns, against 138 ns (1.3x) and 1.6 us plain (15x)
// The steps of fixed counts (three layers of 1 to 4 neurons each, 64 of them) account for
// much of that: the step with the counts found at run time took 84 ns at 2-2-1 (1.6x),
// 91 ns at 2-3-1 (1.5x) and 132 ns at 4-4-4 (1.2x). Tiny/fixed is the step as the program
// takes it, Tiny/generic and Tiny/fast_step the same network told otherwise (force):
//   taskset -c 9 build/bench/bench_engine --benchmark_filter='^(Tiny|Step/plain)/'
//       --benchmark_repetitions=8 --benchmark_enable_random_interleaving=true
//       --benchmark_report_aggregates_only=true
#include <cstdint>
#include <vector>

class CMusterPaar;
class CNeuronet;
class CNeuronlayer;

namespace qm {

class WeightStore;

class TinyStep {
public:
    // Forgets the shape found fit, for networks of these layers.
    void size(const std::vector<CNeuronlayer>& layers);
    // One learning step on pair, with the same bits as the plain sequence; false, with no
    // value changed, where the network or the pair does not fit.
    bool step(CNeuronet& net, WeightStore& store, const CMusterPaar& pair);

    // For benchmarks, which weigh each step against the one it stands in for: Best as the
    // program runs, Generic without the steps of fixed counts, None without the tiny step (the
    // fast step runs). Read when a network is next checked: set it before the first step.
    enum class Choice { Best, Generic, None };
    static void force(Choice choice);

private:
    // Looks at the network and the matrix afresh; where they fit, settles the store for steps
    // on its tables and chooses the step for their shape.
    bool fits(CNeuronet& net, WeightStore& store);
    // The step for one shape: false, having done nothing, where the layers are not of it or the
    // pair is short.
    template <class Shape>
    static bool stepAs(const TinyStep& tiny, CNeuronet& net, WeightStore& store, const CMusterPaar& pair);
    bool (*step_)(const TinyStep&, CNeuronet&, WeightStore&, const CMusterPaar&) = nullptr;
    std::vector<std::int32_t> counts_; // the layer counts found fit, empty for none
    const WeightStore* store_ = nullptr;
    std::uint64_t stamp_ = 0;
};

} // namespace qm
