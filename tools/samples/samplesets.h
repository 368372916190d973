#pragma once
// The sample pattern sets, letter sets and trained networks, built in memory from fixed seeds.
#include "engine/neuronet.h"
#include "ocr/letterset.h"
#include "patterns/mustersatz.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace samples {

// The two letter files: set seeds 1 and 2, two drawings of each letter in each.
constexpr std::uint64_t kLetterFileSeeds[2] = {1, 2};
constexpr std::int32_t kLettersPerFile = 52;
// Drawings that are not shipped, to see how the trained network does on letters it never
// learnt: 20 sets of A to Z.
constexpr std::uint64_t kSecondSetFirstSeed = 101;
constexpr int kSecondSetCount = 20;

// The four pairs of exclusive or: inputs (a, b), target a xor b.
std::unique_ptr<CMusterSatz> xorPatterns();
// Eight one-hot patterns, each its own target: an 8-3-8 network must squeeze them through
// three hidden neurons.
std::unique_ptr<CMusterSatz> encoderPatterns();

// Drawings 0 to count - 1 of the set with this seed (letters A to Z in turn).
std::unique_ptr<CLetterSet> letterSet(std::uint64_t setSeed, std::int32_t count);

struct Training {
    std::vector<std::int32_t> sizes;
    double eta = 0.5, momentum = 0.5;
    std::int64_t steps = 0;
    std::uint64_t seed = 1; // of the program's generator: the weights and the order of pairs
};
// A network of these sizes in the mode, weights drawn after seeding, then `steps` learning
// steps on pairs picked at random, as a run picks them.
std::unique_ptr<CNeuronet> train(const Training& t, char mode, std::unique_ptr<CMusterSatz> patterns);

// Pairs for every letter of the sets, rebuilt as the letter file rebuilds them.
std::unique_ptr<CMusterSatz> letterPatterns(const std::vector<const CLetterSet*>& sets);

// Whether every output of pair p lies within `margin` of its target.
bool answers(CNeuronet& net, std::int32_t p, double margin);
// The letter the recognition chart marks for this letter (1 for "A"; 0 when no output is
// above 0): the first of the largest outputs.
std::int32_t recognise(CNeuronet& net, const CLetter& letter);

} // namespace samples
