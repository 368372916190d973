#pragma once
// The one pseudo-random generator of the program. Seeded from the clock by the weight
// matrix; tests seed it with a fixed value to make a run repeatable.
//
// Counter-based (SplitMix64): draw n after a position is a function of the position and n
// alone, so a table of random values need not be stored to be known, and the generator can
// move past draws without making them.
#include <cstdint>

namespace qm {

void randomizeFromClock();
void randomSeed(std::uint64_t seed);
// Uniform integer in [0, n); 0 when n <= 0.
std::int32_t randomInt(std::int32_t n);
// Uniform real in [0, 1).
double randomReal();

// Where the generator stands.
struct RandomPosition {
    std::uint64_t state = 0;
};
RandomPosition randomPosition();
// Moves the generator on by n draws, as n calls of randomReal would (modulo 2^64).
void randomSkip(std::uint64_t n);
// The n with randomSkip(n) from `from` giving `to`: every position is some count of draws
// after any other (modulo 2^64).
std::uint64_t randomDrawsBetween(RandomPosition from, RandomPosition to);
// What the (n + 1)-th call of randomReal from position p returns.
double randomRealAt(RandomPosition p, std::uint64_t n);
// What the (n + 1)-th call of randomInt(range) from position p returns, for range > 0.
std::int32_t randomIntAt(RandomPosition p, std::uint64_t n, std::int32_t range);

} // namespace qm
