#pragma once
// The one pseudo-random generator of the program. Seeded from the clock by the weight
// matrix; tests seed it with a fixed value to make a run repeatable.
#include <cstdint>

namespace qm {

void randomizeFromClock();
void randomSeed(std::uint64_t seed);
// Uniform integer in [0, n); 0 when n <= 0.
std::int32_t randomInt(std::int32_t n);
// Uniform real in [0, 1).
double randomReal();

} // namespace qm
