/*
 * Fixes the edge cases of rounding doubles to integers, of turning floating-point status flags
 * into exceptions, and of random draws. The flag tests make a checker, do the arithmetic and then
 * call check(), in that order. The random functions share one generator state, so the test seeds
 * it before relying on its draws.
 */
#include "platform/errors.h"
#include "platform/numeric.h"
#include "platform/random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(Nearest, HalvesGoToEven) {
    struct Case {
        double in;
        std::int32_t out;
    };
    // Ties go to the even neighbour, so 2.5 gives 2 but 3.5 gives 4. 2147483647.4 is above the
    // largest int32 yet rounds into range, so it must not be refused.
    for (Case c : {Case{2.5, 2},
                   {3.5, 4},
                   {-17.5, -18},
                   {-2.5, -2},
                   {0.5, 0},
                   {1.5, 2},
                   {37.5, 38},
                   {12.5, 12},
                   {2.4999999, 2},
                   {-0.4, 0},
                   {2147483647.0, 2147483647},
                   {-2147483648.0, INT32_MIN},
                   {2147483647.4, 2147483647}})
        EXPECT_EQ(qm::nearest(c.in), c.out) << c.in;
}

TEST(Nearest, RaisesOutside32BitsAndForNonFinite) {
    for (double v :
         {2147483647.5 + 1, 2147483648.0, -2147483649.0, 1e300, std::numeric_limits<double>::infinity(), std::nan("")})
        EXPECT_THROW(qm::nearest(v), qm::RangeError) << v;
}

TEST(Nearest, LowByteWrapsWithoutRangeTest) {
    // The rounded value is taken modulo 256: 321 - 256 = 65, and -1 wraps to 255. 65.5 is a tie
    // and goes to 66 first.
    EXPECT_EQ(qm::nearestLowByte(321), 65);
    EXPECT_EQ(qm::nearestLowByte(-1), 255);
    EXPECT_EQ(qm::nearestLowByte(65.5), 66);
    // 1e20 does not fit a 64-bit integer, so a plain cast to one would not give the low byte; fmod
    // is exact.
    EXPECT_EQ(qm::nearestLowByte(1e20), static_cast<std::uint8_t>(std::fmod(1e20, 256.0)));
    EXPECT_THROW(qm::nearestLowByte(std::nan("")), qm::RangeError);
}

TEST(FpCheck, ReportsEachFlagKind) {
    // volatile keeps the divisions and the product from being worked out at compile time, when no
    // flag would be raised at run time.
    volatile double zero = 0, big = 1e308;
    {
        qm::FpCheck c;
        volatile double r = 1 / zero;
        (void)r;
        try {
            c.check();
            FAIL();
        } catch (const qm::FloatError& e) {
            EXPECT_EQ(e.kind(), qm::FloatError::DivisionByZero);
        }
    }
    {
        qm::FpCheck c;
        volatile double r = zero / zero;
        (void)r;
        try {
            c.check();
            FAIL();
        } catch (const qm::FloatError& e) {
            EXPECT_EQ(e.kind(), qm::FloatError::InvalidOperation);
        }
    }
    {
        qm::FpCheck c;
        volatile double r = big * 10;
        (void)r;
        try {
            c.check();
            FAIL();
        } catch (const qm::FloatError& e) {
            EXPECT_EQ(e.kind(), qm::FloatError::Overflow);
        }
    }
    // Status flags stay set until cleared, so a fresh checker must not report those of the blocks
    // above.
    qm::FpCheck c;
    volatile double r = big / 3;
    (void)r;
    EXPECT_NO_THROW(c.check());
}

TEST(Random, RangesAndSeeding) {
    qm::randomSeed(7);
    EXPECT_EQ(qm::randomInt(0), 0);
    EXPECT_EQ(qm::randomInt(-3), 0);
    bool seen[5] = {};
    for (int i = 0; i < 1000; ++i) {
        int v = qm::randomInt(5);
        ASSERT_GE(v, 0);
        ASSERT_LT(v, 5);
        seen[v] = true;
        double r = qm::randomReal();
        ASSERT_GE(r, 0.0);
        ASSERT_LT(r, 1.0);
    }
    // With 1000 draws the chance of missing one of five values is negligible, and the fixed seed
    // makes the outcome repeatable.
    for (bool s : seen) EXPECT_TRUE(s);
    qm::randomSeed(99);
    double a = qm::randomReal();
    qm::randomSeed(99);
    EXPECT_EQ(a, qm::randomReal());
}
