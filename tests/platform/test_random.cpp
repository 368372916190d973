// The generator: draws told ahead from a position match the draws made one by one.
#include "platform/random.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

namespace {

TEST(Random, IntDrawsToldAheadMatchTheDrawsMade) {
    for (std::int32_t range : {1, 2, 7, 225, 1 << 30, INT32_MAX}) {
        SCOPED_TRACE(range);
        qm::randomSeed(static_cast<std::uint64_t>(range) * 31);
        const qm::RandomPosition at = qm::randomPosition();
        for (std::uint64_t n = 0; n < 40; ++n) {
            const std::int32_t told = qm::randomIntAt(at, n, range);
            ASSERT_EQ(told, qm::randomInt(range)) << "draw " << n;
            ASSERT_TRUE(told >= 0 && told < range);
        }
        // Moving past draws lands where making them does.
        qm::randomSeed(5);
        const qm::RandomPosition from = qm::randomPosition();
        qm::randomSkip(17);
        EXPECT_EQ(qm::randomInt(range), qm::randomIntAt(from, 17, range));
    }
}

} // namespace
