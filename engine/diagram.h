#pragma once
// The network's diagram drawn item by item in the plain order, or quickly: in a crowded layer
// only the item drawn last shows, so only that one is drawn (diagram.cpp).
//
// What it buys: at 1500-20-26 the picture took 1.1 ms against 19.7 ms drawn item by item
// (18x); where no layer has over 1200 neurons both draw every item (3.7 against 3.1 ms at
// 225-20-26, within the scatter of 20 %). Medians of 8 interleaved runs on one core:
//   taskset -c 9 build/bench/bench_engine --benchmark_filter='^Diagram/'
//       --benchmark_repetitions=8 --benchmark_enable_random_interleaving=true
//       --benchmark_report_aggregates_only=true
#include "platform/canvas.h"

#include <cstdint>
#include <string>
#include <utility>

class CNeuronet;

namespace qm {

class Diagram {
public:
    // net has a matrix wherever it has more than one layer.
    explicit Diagram(const CNeuronet& net) : net_(net) {}
    // The picture as drawing every item gives it, raising RangeError where the first weight
    // or output too large to draw is met, with the picture as the plain order leaves it.
    void drawQuick(Canvas& canvas) const;
    // Every neuron and line in order.
    void drawEvery(Canvas& canvas) const { drawItems(canvas, nullptr); }
    // CNeuronet::UndrawableItem.
    std::string undrawableItem() const;
    // Width and height of the part of the picture the diagram draws on, from the top left.
    std::pair<std::int32_t, std::int32_t> extent() const;

private:
    // Item k of neuron j of layer i (k 0: the circle, k >= 1: the line to neuron k above).
    struct Stop {
        std::int32_t i, j, k;
    };
    // The first item too large to draw, in the plain order; i == LayerCount: none.
    Stop firstUndrawable() const;
    void drawItems(Canvas& canvas, const Stop* stop) const;
    const CNeuronet& net_;
};

} // namespace qm
