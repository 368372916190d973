// Our exp against the long double one, and at the ends of its range.
#include "platform/exp.h"
#include "platform/expbody.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

// |y - e^x| in units of the last place of e^x as a double (2^-1074 among the subnormals).
long double ulpsOff(double x, double y) {
    const long double truth = std::exp(static_cast<long double>(x));
    const double near = static_cast<double>(truth);
    long double ulp = 0x1p-1074L;
    if (near >= std::numeric_limits<double>::min()) {
        int e = 0;
        std::frexp(near, &e);
        ulp = std::ldexp(1.0L, e - 53);
        if (near == std::ldexp(1.0, e - 1) && truth < near) ulp /= 2; // just below a power of two
    }
    return std::fabs(static_cast<long double>(y) - truth) / ulp;
}

TEST(Exp, WithinOneUlpOverTheLogisticsRange) {
    struct Band {
        double lo, hi;
        int count;
    };
    // All the logistic uses (up to the last finite result), the net inputs a network mostly
    // sees, and the results among the subnormals.
    const Band bands[] = {{-745.2, 709.78, 1500000}, {-40, 40, 1500000}, {-1, 1, 500000}, {-745.2, -708.3, 200000}};
    std::mt19937_64 g(11);
    for (const Band& b : bands) {
        std::uniform_real_distribution<double> d(b.lo, b.hi);
        long double worst = 0;
        double worstAt = 0;
        for (int i = 0; i < b.count; ++i) {
            const double x = d(g);
            const long double off = ulpsOff(x, qm::exp(x));
            if (off > worst) {
                worst = off;
                worstAt = x;
            }
        }
        EXPECT_LT(worst, 1.0L) << "at " << worstAt << " in [" << b.lo << ", " << b.hi << ")";
    }
    for (double x : {0.0, -0.0, 1e-300, -1e-300, 0x1p-30, 1.0, -1.0, 0x1.62e42fefa39efp-1, 100.0, -100.0})
        EXPECT_LT(ulpsOff(x, qm::exp(x)), 1.0L) << x;
    EXPECT_EQ(qm::exp(0.0), 1.0);
}

TEST(Exp, OverflowAndUnderflow) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const double expMax = 0x1.62e42fefa39efp+9; // the largest x with e^x finite
    std::feclearexcept(FE_ALL_EXCEPT);
    EXPECT_TRUE(std::isfinite(qm::exp(expMax)));
    EXPECT_FALSE(std::fetestexcept(FE_OVERFLOW));
    for (double x : {std::nextafter(expMax, inf), 710.0, 1e308, inf}) {
        std::feclearexcept(FE_ALL_EXCEPT);
        EXPECT_EQ(qm::exp(x), inf) << x;
        EXPECT_TRUE(std::fetestexcept(FE_OVERFLOW)) << x;
    }
    EXPECT_EQ(qm::exp(-745.0), 0x1p-1074); // 4.9e-324 is nearest
    for (double x : {-745.2, -746.0, -1e308, -inf}) EXPECT_EQ(qm::exp(x), 0.0) << x;
    EXPECT_TRUE(std::isnan(qm::exp(std::numeric_limits<double>::quiet_NaN())));
    std::feclearexcept(FE_ALL_EXCEPT);
}

// The tiny step's exp for the logistic's exponents gives qm::exp's bits: over the whole range,
// where the exponent of the scale changes (multiples of ln2 / 128), at its ends and just past
// them (where it hands over to the full body), and for a NaN.
TEST(Exp, LogisticRangeGivesTheSameBits) {
    const auto same = [](double x) {
        const double a = expOfLogisticRange(x), b = qm::exp(x);
        return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
    };
    std::mt19937_64 g(5);
    std::uniform_real_distribution<double> d(expShortLeast, 709.8);
    for (int i = 0; i < 1000000; ++i) {
        const double x = d(g);
        ASSERT_TRUE(same(x)) << x;
    }
    for (int n = -7400; n <= 131080; n += 7) {
        const double at = n * 0x1.62e42fefa39efp-8; // n ln2 / 128
        for (double x : {at, std::nextafter(at, -1e9), std::nextafter(at, 1e9), at + 0x1.62e42fefa39efp-9})
            ASSERT_TRUE(same(x)) << x;
    }
    const double ends[] = {expShortLeast,
                           std::nextafter(expShortLeast, -50.0),
                           expShortMost,
                           std::nextafter(expShortMost, 710.0),
                           709.5,
                           0x1.62e42fefa39efp+9,
                           0.0,
                           -0.0,
                           1e-300,
                           -1e-300,
                           -745.0,
                           800.0,
                           std::numeric_limits<double>::quiet_NaN()};
    for (double x : ends) EXPECT_TRUE(same(x)) << x;
    std::feclearexcept(FE_ALL_EXCEPT);
}

} // namespace
