/*
 * Holds the pattern file writer and reader to literal bytes as well as to each other, so a mistake
 * both share still shows. A file is three header values (pairs, inputs, targets), then for each
 * pair its inputs followed by its targets, all 8-byte doubles. The reader is passed the network's
 * input and target counts and ends in one of three ways: a set, a header without a set, or an
 * IoError or RangeError naming the file. Headers the writer would not produce are laid down with
 * writeBytes.
 */
#include "tests/support/filehelpers.h"

#include "patterns/patternfile.h"
#include "platform/errors.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace fmt_test;

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
} // namespace

TEST(PatternFile, TwoPairFileIsByteExactAndRoundTripsEveryBit) {
    QTemporaryDir dir;
    const QString p = dir.filePath("two.pat");
    // Values a loaded file may hold, not only the editor's 0 and 1.
    const double odd = std::bit_cast<double>(std::uint64_t{0x7ff8000000000123}); // NaN with a payload
    CMusterSatz set(2, 2, 1);
    set.GetPair(0).Inputs = {1.0, 0.0};
    set.GetPair(0).Targets = {1.0};
    set.GetPair(1).Inputs = {-0.0, 1e-310};
    set.GetPair(1).Targets = {odd};
    writePatternFile(p, set);

    // The header is spelled in hex to pin the byte order apart from records(): little-endian, 2.0
    // ends in 40 and 1.0 in f03f.
    EXPECT_EQ(readBytes(p), QByteArray::fromHex("0000000000000040"
                                                "0000000000000040"
                                                "000000000000f03f") +
                                records({1.0, 0.0, 1.0, -0.0, 1e-310, odd}));

    PatternFileRead r = readPatternFile(p, 2, 1);
    ASSERT_TRUE(r.set);
    EXPECT_EQ(r.set->Count, 2);
    for (int k = 0; k < 2; ++k) {
        // Bits are compared because == would fail on the NaN, which equals nothing, and would miss
        // a lost sign, since -0.0 == 0.0.
        for (int i = 0; i < 2; ++i) EXPECT_EQ(bits(r.set->GetPair(k).GetInput(i)), bits(set.GetPair(k).GetInput(i)));
        EXPECT_EQ(bits(r.set->GetPair(k).GetTarget(0)), bits(set.GetPair(k).GetTarget(0)));
    }
}

TEST(PatternFile, OneZeroPairIs48Bytes) {
    QTemporaryDir dir;
    const QString p = dir.filePath("zero.pat");
    writePatternFile(p, CMusterSatz(1, 2, 1));
    // Three header values and three for the pair make 6 * 8 = 48 bytes; a set nobody filled in is
    // written as zeros.
    EXPECT_EQ(readBytes(p), records({1.0, 2.0, 1.0, 0.0, 0.0, 0.0}));
}

// Header values round halves to even; records after the announced pairs are never read.
TEST(PatternFile, CountRoundsToEvenAndTrailingRecordsAreIgnored) {
    struct Case {
        double stored;
        int pairs;
    };
    // 2.5 to 2 rules out halves going up, and 3.5 to 4 rules out cutting off the fraction.
    for (Case c : {Case{2.5, 2}, Case{3.5, 4}, Case{1.4999, 1}}) {
        QTemporaryDir dir;
        const QString p = dir.filePath("c.pat");
        std::vector<double> recs{c.stored, 1.0, 1.0};
        // Six pairs follow whatever the header says, more than the largest count of 4. Each value
        // carries its pair's index, so for a count of 2 the last pair must hold 1.25 and 1.75.
        for (int k = 0; k < 6; ++k) recs.insert(recs.end(), {k + 0.25, k + 0.75});
        writeBytes(p, records(recs));
        PatternFileRead r = readPatternFile(p, 1, 1);
        ASSERT_TRUE(r.set) << c.stored;
        EXPECT_EQ(r.header.count, c.pairs);
        EXPECT_EQ(r.set->Count, c.pairs);
        EXPECT_EQ(r.set->GetPair(c.pairs - 1).GetInput(0), c.pairs - 1 + 0.25);
        EXPECT_EQ(r.set->GetPair(c.pairs - 1).GetTarget(0), c.pairs - 1 + 0.75);
    }
}

// Another shape, or a count no set can hold, is reported in the header and yields no set,
// even when no pair data follows.
TEST(PatternFile, MismatchYieldsHeaderOnly) {
    struct Case {
        std::vector<double> header;
        PatternFileHeader expected;
    };
    const std::vector<Case> cases{
        {{1, 2, 1}, {1, 2, 1}},       // 2 inputs for a network of 3
        {{1, 3, 2}, {1, 3, 2}},       // 2 targets for a network of 1
        {{0, 3, 1}, {0, 3, 1}},       // no pairs
        {{-1, 3, 1}, {-1, 3, 1}},     // negative count
        {{1001, 3, 1}, {1001, 3, 1}}, // more than a set holds
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString p = dir.filePath("m.pat");
        writeBytes(p, records(c.header));
        // Asking for 3 inputs and 1 target makes the first two cases fail on their shape; the
        // other three fit it and fail on the count alone.
        PatternFileRead r = readPatternFile(p, 3, 1);
        EXPECT_FALSE(r.set) << c.header[0] << " " << c.header[1] << " " << c.header[2];
        EXPECT_EQ(r.header.count, c.expected.count);
        EXPECT_EQ(r.header.inputs, c.expected.inputs);
        EXPECT_EQ(r.header.targets, c.expected.targets);
    }
}

TEST(PatternFile, DamagedFilesRaiseNamingTheFile) {
    enum Kind { Io, Range };
    struct Case {
        const char* name;
        QByteArray bytes;
        Kind kind;
    };
    // The Range cases carry no pair data, so the header must be judged before the pairs are read,
    // or they would end as Io. 2147483648 is 2^31, one more than a signed 32-bit number holds. The
    // last case has 5 * 8 + 7 = 47 of its 48 bytes.
    const std::vector<Case> cases{
        {"empty", QByteArray(), Io},
        {"two records", records({1, 2}), Io},
        {"header NaN", records({kNaN, 2, 1}), Range},
        {"header infinite", records({1, kInf, 1}), Range},
        {"header beyond 32 bits", records({1, 2, 2147483648.0}), Range},
        // Two pairs announced, one and a half present: nothing is returned.
        {"ends inside the pairs", records({2, 2, 1, 1, 1, 1, 0, 0}), Io},
        {"partial last record", records({1, 2, 1, 1, 1}) + QByteArray(7, '\0'), Io},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString p = dir.filePath("bad.pat");
        writeBytes(p, c.bytes);
        try {
            readPatternFile(p, 2, 1);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const qm::IoError& e) {
            EXPECT_EQ(c.kind, Io) << c.name;
            EXPECT_TRUE(mentions(e, p)) << e.what();
        } catch (const qm::RangeError& e) {
            EXPECT_EQ(c.kind, Range) << c.name;
            EXPECT_TRUE(mentions(e, p)) << e.what();
        }
    }
    EXPECT_THROW(readPatternFile("/nonexistent-folder/x.pat", 2, 1), qm::IoError);
}
