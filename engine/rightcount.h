#pragma once
// How many pairs or letters of a set the network answers right, and the rule that says which
// output won: one rule for the recognition chart, the counts, the tool and the samples.
#include "neuronet.h"

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

struct RightCount {
    std::int32_t right = 0;
    std::int32_t total = 0;
};

// The winner rule: the index (from 0) of the first of equal largest values, -1 for none. A NaN
// never beats the value before it.
std::int32_t FirstLargest(std::span<const double> outputs);
// The first `n` indices (fewer when there are fewer values) by the winner rule applied again
// to the values not yet taken: the winner, then the runner-up, and so on.
std::vector<std::int32_t> LargestFirst(std::span<const double> outputs, std::int32_t n);
// The output neuron (from 1) that won among the layer's outputs; 0 without output neurons.
std::int32_t WinnerNeuron(const CNeuronlayer& out);
// The target output (from 0) of a letter's pair: its first largest target when that is above
// 0, else -1 (a character outside A to Z has no output).
std::int32_t TargetOutput(const CMusterPaar& pair);

// Presents every pair of `set` without noise, in order, and calls `each(p)` with the network's
// neurons holding pair p's forward pass; afterwards every neuron value and the floating-point
// flags are as they were. Draws no random number and changes no weight. Raises RangeError when
// a pair does not fit the network.
void ForEachPair(CNeuronet& net, const CMusterSatz& set, const std::function<void(std::int32_t)>& each);

// Pairs (Simple mode: every output within 0.5 of its target) or letters (OCR mode: the winner
// is the letter's target) the network gets right, measured without noise in one pass over its
// pattern set; leaves Error, every neuron value and the random sequence as they were. {0, 0}
// without a set.
RightCount CountRight(CNeuronet& net);
// The same on any set of the network's shape (a held-out test set, say).
RightCount CountRight(CNeuronet& net, const CMusterSatz& set);
// Whether the network answers each listed pair of `set` right, by the rule of CountRight, in
// the order listed: for counts kept pair by pair, where an edit passes only the pair it
// changed through the network. Leaves the network as ForEachPair does; all false without a
// matrix. Raises RangeError when a pair does not fit the network or does not exist.
std::vector<bool> RightPairs(CNeuronet& net, const CMusterSatz& set, std::span<const std::int32_t> pairs);
// The error of ComputeError without noise, on any set of the network's shape, leaving Error and
// every neuron as they were.
double ErrorOn(CNeuronet& net, const CMusterSatz& set);

// The outputs the network gives for pair p of its set, without noise, leaving every neuron
// value as it was. Raises RangeError when there is no such pair.
std::vector<double> OutputsFor(CNeuronet& net, std::int32_t p);
