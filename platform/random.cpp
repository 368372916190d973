#include "random.h"

#include <chrono>
#include <random>

namespace qm {

namespace {
std::mt19937_64& generator() {
    static std::mt19937_64 g(12345u);
    return g;
}
} // namespace

void randomizeFromClock() {
    auto t = std::chrono::high_resolution_clock::now().time_since_epoch().count();
    generator().seed(static_cast<std::uint64_t>(t));
}

void randomSeed(std::uint64_t seed) { generator().seed(seed); }

std::int32_t randomInt(std::int32_t n) {
    if (n <= 0) return 0;
    // Multiply-shift maps 32 random bits onto [0, n) without a division.
    std::uint64_t r = generator()() >> 32;
    return static_cast<std::int32_t>((r * static_cast<std::uint64_t>(n)) >> 32);
}

double randomReal() { return static_cast<double>(generator()() >> 11) * 0x1.0p-53; }

} // namespace qm
