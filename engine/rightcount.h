#pragma once
// How many pairs or letters of its set the network answers right.
#include "neuronet.h"

#include <cstdint>
#include <vector>

struct RightCount {
    std::int32_t right = 0;
    std::int32_t total = 0;
};

// Pairs (Simple mode: every output within 0.5 of its target) or letters (OCR mode: the first
// of equal largest outputs is the letter's target) the network gets right, measured without
// noise in one pass over its pattern set; leaves Error, every neuron value and the random
// sequence as they were. {0, 0} without a set.
RightCount CountRight(CNeuronet& net);

// The outputs the network gives for pair p of its set, without noise, leaving every neuron
// value as it was. Raises RangeError when there is no such pair.
std::vector<double> OutputsFor(CNeuronet& net, std::int32_t p);
