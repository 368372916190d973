#include "random.h"

#include <chrono>

namespace qm {

namespace {
constexpr std::uint64_t gamma = 0x9e3779b97f4a7c15u;

std::uint64_t& state() {
    static std::uint64_t s = 12345u;
    return s;
}

std::uint64_t mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
}

std::uint64_t next() { return mix(state() += gamma); }

double real(std::uint64_t bits) { return static_cast<double>(bits >> 11) * 0x1.0p-53; }

// Multiply-shift maps 32 random bits onto [0, n) without a division.
std::int32_t below(std::uint64_t bits, std::int32_t n) {
    return static_cast<std::int32_t>(((bits >> 32) * static_cast<std::uint64_t>(n)) >> 32);
}
} // namespace

void randomizeFromClock() {
    auto t = std::chrono::high_resolution_clock::now().time_since_epoch().count();
    state() = static_cast<std::uint64_t>(t);
}

void randomSeed(std::uint64_t seed) { state() = seed; }

std::int32_t randomInt(std::int32_t n) {
    if (n <= 0) return 0;
    return below(next(), n);
}

double randomReal() { return real(next()); }

RandomPosition randomPosition() { return RandomPosition{state()}; }

void randomSkip(std::uint64_t n) { state() += n * gamma; }

std::uint64_t randomDrawsBetween(RandomPosition from, RandomPosition to) {
    // gamma is odd, so it has an inverse modulo 2^64; Newton's step doubles the bits right.
    std::uint64_t inverse = gamma; // right in the lowest 3 bits, as for every odd number
    for (int i = 0; i < 5; ++i) inverse *= 2 - gamma * inverse;
    return (to.state - from.state) * inverse;
}

double randomRealAt(RandomPosition p, std::uint64_t n) { return real(mix(p.state + (n + 1) * gamma)); }

std::int32_t randomIntAt(RandomPosition p, std::uint64_t n, std::int32_t range) {
    return below(mix(p.state + (n + 1) * gamma), range);
}

} // namespace qm
