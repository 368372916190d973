#include "ocr/glyph.h"
#include "platform/errors.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

using glyph::Grid;

namespace {
constexpr qm::Color kMarker = 0x00FF00; // a colour no step draws

// A black pad with a red block covering columns x0..x1 and rows y0..y1, both included.
qm::Canvas padWithBlock(int x0, int y0, int x1, int y1, qm::Color ink = qm::clRed) {
    qm::Canvas pad(64, 64, qm::clBlack);
    pad.setBrushColor(ink);
    pad.fillRect(x0, y0, x1 + 1, y1 + 1);
    return pad;
}

double cell(const Grid& g, int gx, int gy) { return g[static_cast<std::size_t>(gy * 15 + gx)]; }
} // namespace

// Two blocks of the same shape, one centred and one in the corner: the squared box differs,
// the prepared ink and the grid do not.
TEST(Glyph, TallBlocksAreSquaredZoomedAndReduced) {
    struct Case {
        int x0, y0, x1, y1;
        glyph::InkBox squared;
        qm::Color leftOfInk; // prepared columns 0 to 27
    };
    const std::vector<Case> cases{
        {30, 10, 35, 50, {12, 52, 10, 50}, qm::clBlack}, // mid 32.5
        {0, 0, 5, 40, {-18, 22, 0, 40}, qm::clWhite},    // mid 2.5, -17.5 rounds to -18
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x0);
        qm::Canvas pad = padWithBlock(c.x0, c.y0, c.x1, c.y1);
        glyph::InkBox box = glyph::inkBox(pad);
        EXPECT_EQ(box.MinX, c.x0);
        EXPECT_EQ(box.MaxX, c.x1);
        EXPECT_EQ(box.MinY, c.y0);
        EXPECT_EQ(box.MaxY, c.y1);
        glyph::squareBox(box);
        EXPECT_EQ(box.MinX, c.squared.MinX);
        EXPECT_EQ(box.MaxX, c.squared.MaxX);
        EXPECT_EQ(box.MinY, c.squared.MinY);
        EXPECT_EQ(box.MaxY, c.squared.MaxY);

        qm::Canvas prepared(64, 64, kMarker);
        Grid g = glyph::prepare(pad, prepared);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                qm::Color want = x < 28 ? c.leftOfInk : x <= 37 ? qm::clRed : qm::clBlack;
                ASSERT_EQ(prepared.pixel(x, y), want) << x << "," << y;
            }
        for (int gy = 0; gy < 15; ++gy)
            for (int gx = 0; gx < 15; ++gx) {
                double want = gx == 6 || gx == 8 ? 24 / 36.0 : gx == 7 ? 1.0 : 0.0;
                ASSERT_EQ(cell(g, gx, gy), want) << gx << "," << gy;
            }

        qm::Canvas gridPicture(75, 75, kMarker);
        glyph::drawGrid(gridPicture, g);
        for (int gy = 0; gy < 15; ++gy) {
            EXPECT_EQ(gridPicture.pixel(30, 5 * gy), 170); // column 6, 24/36 of red
            EXPECT_EQ(gridPicture.pixel(38, 5 * gy + 3), 255);
            EXPECT_EQ(gridPicture.pixel(43, 5 * gy + 1), 170);
            EXPECT_EQ(gridPicture.pixel(0, 5 * gy), qm::clBlack);
        }
        // The lines between the squares keep what the picture showed.
        EXPECT_EQ(gridPicture.pixel(34, 0), kMarker);
        EXPECT_EQ(gridPicture.pixel(30, 4), kMarker);
        EXPECT_EQ(gridPicture.pixel(74, 74), kMarker);
    }
}

TEST(Glyph, SquareNeedsNoSquaringAndFillsThePicture) {
    qm::Canvas pad = padWithBlock(20, 20, 40, 40);
    qm::Canvas prepared(64, 64, kMarker);
    Grid g = glyph::prepare(pad, prepared);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) ASSERT_EQ(prepared.pixel(x, y), qm::clRed) << x << "," << y;
    for (double v : g) ASSERT_EQ(v, 1.0);
}

// Without extent in both directions there is no zoom: the prepared picture keeps what it
// shows and the grid measures that.
TEST(Glyph, PadWithoutExtentKeepsThePreparedPicture) {
    qm::Canvas dot(64, 64, qm::clBlack);
    dot.setPixel(10, 10, qm::clRed);
    const std::vector<qm::Canvas> pads{qm::Canvas(64, 64, qm::clBlack), dot, padWithBlock(30, 10, 35, 50, 0x0000FE)};
    for (const qm::Canvas& pad : pads) {
        qm::Canvas prepared = padWithBlock(2, 2, 7, 7); // grid cell (0, 0) and parts of its neighbours
        const QImage before = prepared.image();
        Grid g = glyph::prepare(pad, prepared);
        EXPECT_EQ(prepared.image(), before);
        EXPECT_EQ(cell(g, 0, 0), 1.0);
        EXPECT_EQ(cell(g, 1, 0), 12 / 36.0); // columns 6 and 7 of window 6..11, rows 2..7
        EXPECT_EQ(cell(g, 2, 2), 0.0);
    }
}

TEST(Glyph, OnlyExactRedIsInk) {
    for (qm::Color c : {0x0000FE, 0x0001FF, 0x0100FF, 0xFFFFFF, 0x000080}) {
        qm::Canvas pad = padWithBlock(30, 10, 35, 50);
        pad.setPixel(1, 1, c);
        pad.setPixel(60, 62, c);
        glyph::InkBox box = glyph::inkBox(pad);
        EXPECT_EQ(box.MinX, 30) << c;
        EXPECT_EQ(box.MaxY, 50) << c;
        qm::Canvas full(64, 64, c);
        for (double v : glyph::reduce(full)) ASSERT_EQ(v, 0.0) << c;
    }
    glyph::InkBox none = glyph::inkBox(qm::Canvas(64, 64, 0x0000FE));
    EXPECT_EQ(none.MinX, 1000);
    EXPECT_EQ(none.MaxX, 0);
}

// reduceLetter averages stored shares; reduce counts exact ink. Same windows, other rule.
TEST(Glyph, LetterReductionAveragesWhatPictureReductionCounts) {
    CLetter letter;
    qm::Canvas picture(64, 64, qm::clBlack);
    for (int y = 2; y < 8; ++y)
        for (int x = 2; x < 8; ++x) {
            letter.Pixels[static_cast<std::size_t>(y * 64 + x)] = 0.5;
            picture.setPixel(x, y, 0x000080); // how a stored 0.5 is shown
        }
    letter.Pixels[static_cast<std::size_t>(22 * 64 + 22)] = 1.0; // in four windows
    picture.setPixel(22, 22, qm::clRed);
    letter.Pixels[0] = 7.0; // columns and rows 0 and 1 never count
    Grid a = glyph::reduceLetter(letter), b = glyph::reduce(picture);
    EXPECT_EQ(cell(a, 0, 0), 0.5);
    EXPECT_EQ(cell(b, 0, 0), 0.0);
    EXPECT_EQ(cell(a, 1, 0), 0.5 * 12 / 36); // the 2-pixel overlap with window (1, 0)
    for (int gx : {4, 5})
        for (int gy : {4, 5}) {
            EXPECT_EQ(cell(a, gx, gy), 1 / 36.0);
            EXPECT_EQ(cell(b, gx, gy), 1 / 36.0);
        }
    EXPECT_EQ(cell(a, 3, 3), 0.0);
}

// Every window's sum in one fixed order, +0 first, then column by column and top to bottom:
// with shares of all magnitudes any other order changes bits.
TEST(Glyph, LetterReductionSumsEachWindowInItsOrder) {
    CLetter letter;
    std::uint64_t x = 88172645463325252u;
    for (double& p : letter.Pixels) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        p = static_cast<double>(x >> 11) * 0x1p-53 * std::ldexp(1.0, static_cast<int>(x % 40) - 20);
    }
    const Grid g = glyph::reduceLetter(letter);
    int reordered = 0; // windows whose sum depends on the order, so the test can tell
    for (int gx = 0; gx < 15; ++gx)
        for (int gy = 0; gy < 15; ++gy) {
            double s = 0.0, back = 0.0;
            for (int a = 0; a < 6; ++a)
                for (int b = 0; b < 6; ++b)
                    s = s + letter.Pixels[static_cast<std::size_t>((4 * gy + 2 + b) * 64 + 4 * gx + 2 + a)];
            for (int a = 5; a >= 0; --a)
                for (int b = 5; b >= 0; --b)
                    back = back + letter.Pixels[static_cast<std::size_t>((4 * gy + 2 + b) * 64 + 4 * gx + 2 + a)];
            reordered += s != back;
            ASSERT_EQ(std::bit_cast<std::uint64_t>(cell(g, gx, gy)), std::bit_cast<std::uint64_t>(s / 36))
                << gx << " " << gy;
        }
    EXPECT_GT(reordered, 100);
}

TEST(Glyph, TargetsNameTheStoredCode) {
    struct Case {
        std::uint8_t code;
        int hot; // -1: every target 0
    };
    for (Case c : {Case{'A', 0}, Case{'B', 1}, Case{'Z', 25}, Case{'a', -1}, Case{'7', -1}, Case{0, -1}, Case{'[', -1},
                   Case{'@', -1}}) {
        CMusterPaar pair(225, 26);
        pair.Targets.assign(26, 0.5);
        glyph::setTargets(pair, c.code, 26);
        for (int t = 0; t < 26; ++t) ASSERT_EQ(pair.GetTarget(t), t == c.hot ? 1.0 : 0.0) << int(c.code) << " " << t;
    }
    CMusterPaar small(225, 26);
    EXPECT_THROW(glyph::setTargets(small, 'A', 27), qm::RangeError);
}

TEST(Glyph, CharacterFieldAndStoredCode) {
    struct Code {
        QString text;
        std::optional<std::uint8_t> code;
    };
    const std::vector<Code> codes{
        {"A", 65},
        {"b", 66},
        {"z", 90},
        {"7", 55},
        {" ", 32},
        {"`", 96},
        {"{", 123},
        {"bc", 66},
        {QString(QChar(0xE9)), 0xE9}, // é is not upper-cased
        {QString(QChar(0xFF)), 0xFF},
        {QString(QChar(0x141)), std::nullopt}, // Ł
        {QString::fromUtf8("\xF0\x9F\x98\x80"), std::nullopt},
        {"", std::nullopt},
        {QString(QChar(0)), std::nullopt},
    };
    for (const Code& c : codes) EXPECT_EQ(glyph::characterCode(c.text), c.code) << c.text.toStdString();

    struct Text {
        std::uint8_t code;
        QString text;
    };
    const std::vector<Text> texts{{0, ""}, {65, "A"}, {97, "A"}, {122, "Z"}, {123, "{"}, {0xE9, QString(QChar(0xE9))}};
    for (const Text& t : texts) EXPECT_EQ(glyph::characterText(t.code), t.text) << int(t.code);
}
