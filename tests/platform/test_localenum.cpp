/*
 * Pins how numbers become text and text becomes numbers when the default QLocale decides the
 * decimal separator. Each test first installs a locale through a scope object and then calls qm
 * functions that take no locale argument, so the process-wide default is the state they share.
 * Formatting is compared with exact strings, parsing with exact values or with an empty result for
 * refused text.
 */
#include "platform/localenum.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {
// The destructor sets the C locale, not the one found on entry, so these scopes do not nest: once
// an inner one ends, the outer one's locale is gone as well.
struct LocaleScope {
    explicit LocaleScope(QLocale::Language l) { QLocale::setDefault(QLocale(l)); }
    ~LocaleScope() { QLocale::setDefault(QLocale::c()); }
};
} // namespace

TEST(LocaleNumbers, FixedSevenUnderComma) {
    LocaleScope s(QLocale::German);
    struct Case {
        double v;
        const char* text;
    };
    // The value is cut to seven significant digits before seven decimals are printed: 123.456789
    // becomes 123.4568 and then 123,4568000, not 123,4567890. Rounding can also carry, as
    // 9.99999999 to 10,0000000.
    for (Case c : {Case{0.0074175604, "0,0074176"},
                   {0.5, "0,5000000"},
                   {0.0123456789, "0,0123457"},
                   {0, "0,0000000"},
                   {123.456789, "123,4568000"},
                   {1234567.4, "1234567,0000000"},
                   {1e-12, "0,0000000"},
                   {9.99999999, "10,0000000"}})
        EXPECT_EQ(qm::formatFixed7(c.v).toStdString(), c.text) << c.v;
    EXPECT_TRUE(qm::formatFixed7(123456789.0).contains(QLatin1Char('E')));
}

TEST(LocaleNumbers, GeneralFormat) {
    LocaleScope s(QLocale::German);
    EXPECT_EQ(qm::formatGeneral(0.2), "0,2");
    EXPECT_EQ(qm::formatGeneral(225), "225");
    EXPECT_EQ(qm::formatGeneral(1), "1");
    EXPECT_EQ(qm::formatGeneral(1234567), "1234567");
    // The sum is 0.30000000000000004 as a double, so the text must drop that last-bit noise.
    EXPECT_EQ(qm::formatGeneral(0.1 + 0.2), "0,3");
    // The separator has to follow a change of the default between two calls, so it must not be
    // remembered.
    QLocale::setDefault(QLocale(QLocale::English));
    EXPECT_EQ(qm::formatGeneral(0.2), "0.2");
}

TEST(LocaleNumbers, ParsingRefusesGroupsAndNonFinite) {
    LocaleScope s(QLocale::German);
    EXPECT_EQ(qm::parseReal("0,2"), 0.2);
    EXPECT_EQ(qm::parseReal("-3"), -3.0);
    EXPECT_FALSE(qm::parseReal("0.2"));
    // In German the point groups thousands; a lenient parser would read this as 1000.
    EXPECT_FALSE(qm::parseReal("1.000"));
    for (const char* t : {"nan", "inf", "-inf", "1e999", "", "abc"}) EXPECT_FALSE(qm::parseReal(t)) << t;
    EXPECT_EQ(qm::parseInt("225"), 225);
    EXPECT_EQ(qm::parseInt("-7"), -7);
    for (const char* t : {"1.000", "2147483648", "1,5", "", "x"}) EXPECT_FALSE(qm::parseInt(t)) << t;
    EXPECT_EQ(qm::parseInt("2147483647"), 2147483647);
}

// A decimal too small to represent reads as the nearest double, like any other rounding;
// only overflow is refused.
TEST(LocaleNumbers, UnderflowReadsAsTheNearestDouble) {
    const std::string thousandsOfZeros = "0," + std::string(5000, '0') + "1";
    for (QLocale::Language language : {QLocale::German, QLocale::English}) {
        LocaleScope s(language);
        const QString point = QLocale().decimalPoint();
        auto local = [&](std::string t) { return QString::fromStdString(t).replace(QLatin1Char(','), point); };
        struct Case {
            std::string text;
            double value;
        };
        // The smallest subnormal is about 4.94e-324 and half of it about 2.47e-324, so 2,4e-324
        // rounds to zero and 2,5e-324 rounds up.
        for (const Case& c : {Case{"1e-400", 0.0},
                              {"-1e-400", -0.0},
                              {"4,9e-324", 4.9e-324},
                              {"2,4e-324", 0.0}, // below half the smallest subnormal
                              {"2,5e-324", 4.9e-324},
                              {"1,5e-320", 1.5e-320},
                              {thousandsOfZeros, 0.0},
                              {"0,5", 0.5}}) {
            const auto v = qm::parseReal(local(c.text));
            ASSERT_TRUE(v) << c.text;
            EXPECT_EQ(*v, c.value) << c.text;
            // 0.0 == -0.0 holds, so the sign needs a check of its own.
            EXPECT_EQ(std::signbit(*v), std::signbit(c.value)) << c.text;
        }
        for (const char* t : {"1e400", "-1e400", "1e-400x", "e-400", "1e-400e1", "--1e-400"})
            EXPECT_FALSE(qm::parseReal(local(t))) << t;
    }
    LocaleScope s(QLocale::German);
    EXPECT_FALSE(qm::parseReal("1.0e-400")); // the point is not the decimal separator here
}
