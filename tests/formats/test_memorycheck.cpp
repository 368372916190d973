#include "engine/netfile.h"

#include <gtest/gtest.h>

#include <malloc.h>

namespace {
std::size_t inUse() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}
} // namespace

// Whatever the check lets through fits: a network whose sizes it accepts for `memory` bytes
// allocates no more than what the window leaves of that, its working rows included. A tiny
// net file can name such sizes.
TEST(MemoryCheck, NetworksItAcceptsFitTheirMemory) {
    constexpr std::uint64_t network = 64ull << 20, memory = network + kWindowReserve;
    const std::vector<std::vector<std::int32_t>> shapes{{1500000, 0}, {400000, 0, 1, 2}, {2, 700000, 1},
                                                        {150000, 0},  {2, 100000, 1},    {225, 20, 26}};
    int accepted = 0;
    for (const auto& sizes : shapes) {
        SCOPED_TRACE(::testing::PrintToString(sizes));
        if (!tooLargeFor(sizes, nullptr, memory).empty()) continue;
        ++accepted;
        const std::size_t before = inUse();
        auto net = makeNetwork(sizes, 'P');
        EXPECT_LE(inUse() - before, network);
    }
    EXPECT_GE(accepted, 3); // the shapes near the edge are really measured
}
