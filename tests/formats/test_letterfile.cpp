/*
 * Checks that a letter collection survives being written and read, and that the reader rebuilds
 * from it the pattern pairs used for training. Stored pixels are reduced to 225 inputs and the
 * character code selects one of 26 targets, so the tests compare the rebuilt pairs with what glyph
 * computes directly. Further cases fix how odd header values are rounded and which exception a
 * damaged file raises. Reading with or without the pixels must give the same pairs and the same
 * refusals.
 */
#include "tests/support/filehelpers.h"

#include "ocr/glyph.h"
#include "ocr/letterfile.h"
#include "platform/errors.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

using namespace fmt_test;

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Count, then per letter its code and 4096 pixels, all `fill` except pixel `at` = `value`.
std::vector<double> letterRecords(double count, const std::vector<double>& codes, double fill = 0.0, int at = 0,
                                  double value = 0.0) {
    // The count is written as given, whatever the number of codes, so a file can claim more or
    // fewer letters than it holds. With the default arguments pixel 0 is 0 even when `fill` is
    // not.
    std::vector<double> r{count};
    for (double c : codes) {
        r.push_back(c);
        for (int p = 0; p < 4096; ++p) r.push_back(p == at ? value : fill);
    }
    return r;
}

// Inputs are stored row by row on the 15 x 15 grid, so cell (7, 7) is input 7 * 15 + 7 = 112.
double input(const CMusterSatz& s, int k, int gx, int gy) { return s.GetPair(k).GetInput(gy * 15 + gx); }
} // namespace

TEST(LetterFile, CollectionRoundTripsBitForBitAndRebuildsPairs) {
    QTemporaryDir dir;
    const QString p = dir.filePath("set.ocr");
    CLetterSet set(3);
    set.GetLetter(0).Character = 'A';
    set.GetLetter(1).Character = 'b'; // as stored: selects no output
    set.GetLetter(2).Character = 0xE9;
    // Exactly the 36 pixels of grid window (0, 0), which covers columns and rows 2 to 7; their
    // average is therefore 0.5.
    for (int y = 2; y < 8; ++y)
        for (int x = 2; x < 8; ++x) set.GetLetter(0).SetPixel(y * 64 + x, 0.5);
    // Window g covers pixels 4g + 2 to 4g + 7, so column 30 lies in windows 6 and 7, and so does
    // row 30. Cell (7, 7) sees this one pixel among 36 and gets 0.25 / 36.
    set.GetLetter(1).SetPixel(64 * 30 + 30, 0.25);
    set.GetLetter(1).SetPixel(4095, 1.0);
    // One step above 0.1, a value that storing as a float would lose. Row 0 belongs to no window,
    // so only the pixel comparison can notice a change here.
    set.GetLetter(2).SetPixel(1, std::nextafter(0.1, 1.0));
    writeLetterFile(p, set);
    // One count, then a code and 4096 pixels for each of the three letters, at 8 bytes a record:
    // 98336 bytes.
    EXPECT_EQ(readBytes(p).size(), 8 * (1 + 4097 * 3));

    LetterFileRead r = readLetterFile(p);
    ASSERT_TRUE(r.letters && r.patterns);
    ASSERT_EQ(r.letters->Count, 3);
    ASSERT_EQ(r.patterns->Count, 3);
    EXPECT_EQ(r.patterns->InputCount, 225);
    EXPECT_EQ(r.patterns->TargetCount, 26);
    for (int k = 0; k < 3; ++k) {
        const CLetter& a = set.GetLetter(k);
        const CLetter& b = r.letters->GetLetter(k);
        EXPECT_EQ(b.Character, a.Character);
        for (int px = 0; px < 4096; ++px) ASSERT_EQ(bits(b.GetPixel(px)), bits(a.GetPixel(px))) << k << " " << px;
        glyph::Grid g = glyph::reduceLetter(a);
        for (int m = 0; m < 225; ++m) ASSERT_EQ(r.patterns->GetPair(k).GetInput(m), g[m]);
    }
    // Without the pixels, the same pairs.
    LetterFileRead d = readLetterFile(p, 26, LetterPixels::Drop);
    // Dropping the pixels leaves out the letter set, but the pairs still have to be computed from
    // them during the read.
    EXPECT_FALSE(d.letters);
    ASSERT_TRUE(d.patterns);
    ASSERT_EQ(d.patterns->Count, 3);
    for (int k = 0; k < 3; ++k) {
        for (int m = 0; m < 225; ++m)
            ASSERT_EQ(bits(d.patterns->GetPair(k).GetInput(m)), bits(r.patterns->GetPair(k).GetInput(m))) << k;
        for (int t = 0; t < 26; ++t)
            ASSERT_EQ(d.patterns->GetPair(k).GetTarget(t), r.patterns->GetPair(k).GetTarget(t));
    }
    EXPECT_EQ(input(*r.patterns, 0, 0, 0), 0.5); // a window full of 0.5
    EXPECT_EQ(input(*r.patterns, 1, 7, 7), 0.25 / 36);
    for (int t = 0; t < 26; ++t) {
        // Only 'A' to 'Z' select a target. The stored 'b' is not upper-cased on loading, so it
        // leaves all 26 at 0, as 0xE9 does.
        EXPECT_EQ(r.patterns->GetPair(0).GetTarget(t), t == 0 ? 1.0 : 0.0);
        EXPECT_EQ(r.patterns->GetPair(1).GetTarget(t), 0.0);
        EXPECT_EQ(r.patterns->GetPair(2).GetTarget(t), 0.0);
    }
}

// A letter made by preparation loads back with the very inputs preparation gave it.
TEST(LetterFile, PreparedLetterRebuildsThePreparedGrid) {
    qm::Canvas pad(64, 64, qm::clBlack);
    pad.setPenColor(qm::clRed);
    pad.setPenWidth(6);
    pad.moveTo(12, 50);
    pad.lineTo(30, 8);
    pad.lineTo(48, 52);
    qm::Canvas prepared(64, 64, qm::clBlack);
    glyph::Grid grid = glyph::prepare(pad, prepared);

    CLetterSet set(1);
    // Stores the prepared picture, not the pad: the reader only reduces pixels and does not crop
    // or zoom, so a stored pad would give other inputs.
    glyph::storePixels(prepared, set.GetLetter(0));
    // characterCode upper-cases the text, so 65 is stored and target 0 is selected after loading.
    set.GetLetter(0).Character = *glyph::characterCode("a");
    QTemporaryDir dir;
    const QString p = dir.filePath("one.ocr");
    writeLetterFile(p, set);
    EXPECT_EQ(readBytes(p).size(), 8 * 4098);

    LetterFileRead r = readLetterFile(p);
    EXPECT_EQ(r.letters->GetLetter(0).Character, 'A');
    for (int m = 0; m < 225; ++m) ASSERT_EQ(r.patterns->GetPair(0).GetInput(m), grid[m]) << m;
    EXPECT_EQ(r.patterns->GetPair(0).GetTarget(0), 1.0);
}

TEST(LetterFile, CountAndCharacterRecordsAreRounded) {
    struct Case {
        std::vector<double> recs;
        int letters;
        std::uint8_t firstCode;
    };
    // A code is rounded and then reduced to its low eight bits: 321 - 256 = 65, -1 becomes 255,
    // and 65.5 goes to the even 66. The code 1e300 ends as 0 and is accepted, although a count
    // that large is refused.
    const std::vector<Case> cases{
        {letterRecords(2.5, {65, 66, 67}), 2, 65}, // halves to even; the third letter is ignored
        {letterRecords(1, {321}), 1, 65},          {letterRecords(1, {-1}), 1, 255},  {letterRecords(1, {97}), 1, 97},
        {letterRecords(1, {65.5}), 1, 66},         {letterRecords(1, {1e300}), 1, 0},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString p = dir.filePath("c.ocr");
        std::vector<double> recs = c.recs;
        recs.push_back(123.0); // trailing data
        writeBytes(p, records(recs));
        LetterFileRead r = readLetterFile(p);
        ASSERT_EQ(r.letters->Count, c.letters) << c.recs[1];
        EXPECT_EQ(r.patterns->Count, c.letters);
        EXPECT_EQ(r.letters->GetLetter(0).Character, c.firstCode) << c.recs[1];
        // Code 66 sets target 1. Codes 97, 255 and 0 give 32, 190 and -65, which match no target,
        // so all of them must be 0.
        for (int t = 0; t < 26; ++t) EXPECT_EQ(r.patterns->GetPair(0).GetTarget(t), c.firstCode - 65 == t ? 1.0 : 0.0);
    }
}

TEST(LetterFile, DamagedFilesRaiseAndReturnNothing) {
    // A count that is unusable in itself raises a RangeError; missing records and values that are
    // not finite raise an IoError.
    enum Kind { Io, Range };
    struct Case {
        const char* name;
        QByteArray bytes;
        Kind kind;
    };
    QByteArray twoLetters = records(letterRecords(2, {65, 66}));
    // The count of 101 comes with a single letter and still has to raise a RangeError, so the
    // count is judged before the length. 4294967296 is 2^32, which would wrap to 0 in 32 bits.
    const std::vector<Case> cases{
        {"empty", QByteArray(), Io},
        {"count 0", records({0}), Range},
        {"count 101", records(letterRecords(101, {65})), Range},
        {"count NaN", records({kNaN}), Range},
        {"count beyond 32 bits", records({4294967296.0}), Range},
        {"second letter cut short", twoLetters.left(twoLetters.size() - 8), Io},
        {"second letter missing", records(letterRecords(2, {65})), Io},
        {"character NaN", records(letterRecords(1, {kNaN})), Io},
        {"character infinite", records(letterRecords(1, {-kInf})), Io},
        {"pixel NaN", records(letterRecords(1, {65}, 0.0, 700, kNaN)), Io},
        {"pixels overflow their window", records(letterRecords(1, {65}, 1e308)), Io},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString p = dir.filePath("bad.ocr");
        writeBytes(p, c.bytes);
        // Keeping the pixels or not, the same refusal.
        std::string kept;
        // Keep has to run first, because its message is what the Drop pass is compared with.
        for (LetterPixels pixels : {LetterPixels::Keep, LetterPixels::Drop}) {
            try {
                readLetterFile(p, 26, pixels);
                ADD_FAILURE() << c.name << ": loaded";
            } catch (const qm::IoError& e) {
                EXPECT_EQ(c.kind, Io) << c.name << ": " << e.what();
                EXPECT_TRUE(mentions(e, p)) << e.what();
                if (pixels == LetterPixels::Keep)
                    kept = e.what();
                else
                    EXPECT_EQ(e.what(), kept) << c.name;
            } catch (const qm::RangeError& e) {
                EXPECT_EQ(c.kind, Range) << c.name << ": " << e.what();
                EXPECT_TRUE(mentions(e, p)) << e.what();
                if (pixels == LetterPixels::Keep)
                    kept = e.what();
                else
                    EXPECT_EQ(e.what(), kept) << c.name;
            }
        }
    }
}
