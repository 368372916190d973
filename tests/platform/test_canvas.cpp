/*
 * Checks drawing pixel by pixel on small pictures, which start white unless a colour is given.
 * moveTo places the pen, lineTo draws from there and takes the pen along, and pen and brush
 * settings apply to the drawing calls after them. Lines in all directions are compared as whole
 * images with ruledLine, which works out each pixel on its own from the rounding rule. The last
 * test covers a picture that is made only when its canvas is first asked for.
 */
#include "platform/canvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

using qm::Canvas;

TEST(Canvas, ColourNumbersReadBackExactly) {
    Canvas c(4, 4, qm::clBlack);
    c.setPixel(1, 1, qm::clRed);
    c.setPixel(2, 2, 0x123456);
    EXPECT_EQ(c.pixel(1, 1), qm::clRed);
    // A number that reads back equal could still be stored with red and blue swapped; the image's
    // own red channel settles that.
    EXPECT_EQ(qRed(c.image().pixel(1, 1)), 255);
    EXPECT_EQ(c.pixel(2, 2), 0x123456);
    EXPECT_EQ(c.pixel(0, 0), qm::clBlack);
    // Outside the picture the answer is -1, which is no colour.
    EXPECT_EQ(c.pixel(9, 0), -1);
}

TEST(Canvas, LineExcludesEndPoint) {
    Canvas c(20, 10);
    c.moveTo(0, 5);
    c.lineTo(10, 5);
    for (int x = 0; x < 10; ++x) EXPECT_EQ(c.pixel(x, 5), qm::clBlack) << x;
    EXPECT_EQ(c.pixel(10, 5), qm::clWhite);
    // The pen rests on the end point left undrawn, so a following lineTo starts by inking it and
    // joined lines leave no gap.
    EXPECT_EQ(c.penX(), 10);
    c.moveTo(3, 3);
    c.lineTo(3, 3); // zero length draws nothing
    EXPECT_EQ(c.pixel(3, 3), qm::clWhite);
}

TEST(Canvas, HugeCoordinatesClipWithTheirSlope) {
    Canvas c(160, 80);
    c.moveTo(0, 40);
    c.lineTo(160, 40);
    c.moveTo(0, 79);
    c.lineTo(150, INT32_MIN); // steep line, visible only near x = 0
    EXPECT_EQ(c.pixel(0, 79), qm::clBlack);
    c.moveTo(0, INT32_MAX);
    c.lineTo(159, INT32_MAX); // entirely below the picture
    // Only the steep line may touch the bottom row. Pulling the last line's ends into the picture
    // would blacken the whole row.
    for (int x = 0; x < 160; ++x) EXPECT_EQ(c.pixel(x, 79) == qm::clBlack, x == 0) << x;
}

// Each pixel of a line straight from the rule: along the major axis t = 0 .. n-1, the minor
// coordinate minor0 + round(t dMin / n) with halves up.
static QImage ruledLine(int w, int h, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(qRgb(255, 255, 255));
    const std::int64_t dx = x1 - x0, dy = y1 - y0;
    const bool xMajor = std::llabs(dx) >= std::llabs(dy);
    const std::int64_t n = std::llabs(xMajor ? dx : dy), dMin = xMajor ? dy : dx,
                       step = (xMajor ? dx : dy) > 0 ? 1 : -1;
    // Only the steps whose major coordinate lies in the picture, so far ends cost nothing.
    const std::int64_t major0 = xMajor ? x0 : y0, limit = xMajor ? w : h;
    // Worked for (-30, -9) to (45, 30) in a width of 20: n is 75, and t runs from 30 to 49, the
    // steps where x is 0 to 19. For a line of no length n is 0, so tHi is at most -1 and the loop,
    // with its division by n, never runs.
    const std::int64_t tLo = std::max<std::int64_t>(0, step > 0 ? -major0 : major0 - (limit - 1));
    const std::int64_t tHi = std::min<std::int64_t>(n - 1, step > 0 ? limit - 1 - major0 : major0);
    for (std::int64_t t = tLo; t <= tHi; ++t) {
        // This is t dMin / n + 1/2 over the common denominator 2n, to be rounded down. With dMin 5
        // and n 10, t = 1 gives 20 / 20 = 1, so a half goes up.
        const __int128 num = static_cast<__int128>(2 * t) * dMin + n, den = 2 * static_cast<__int128>(n);
        __int128 q = num / den;
        // Division cuts towards zero, so negative quotients with a remainder need one less: with
        // dMin -5 and n 10, t = 2 gives -10 / 20, cut to 0 but rightly -1.
        if (num % den != 0 && num < 0) --q;
        const std::int64_t major = (xMajor ? x0 : y0) + step * t,
                           minor = (xMajor ? y0 : x0) + static_cast<std::int64_t>(q);
        const std::int64_t x = xMajor ? major : minor, y = xMajor ? minor : major;
        // The loop's bounds settle only the major coordinate; the minor one can still lie outside.
        if (x >= 0 && y >= 0 && x < w && y < h) img.setPixel(static_cast<int>(x), static_cast<int>(y), qRgb(0, 0, 0));
    }
    return img;
}

TEST(Canvas, LinesFollowTheRoundingRuleInEveryDirection) {
    struct End {
        std::int32_t x0, y0, x1, y1;
    };
    // Halves go up whichever way a line runs, so a line and its reverse differ only in the end
    // left out: (2, 2) to (12, 7) passes x = 3 at 2.5, and both directions ink y = 3 there.
    std::vector<End> ends{{0, 0, 19, 14}, {19, 14, 0, 0}, {3, 12, 17, 1}, {17, 1, 3, 12},    {5, 0, 8, 14},
                          {8, 14, 5, 0},  {0, 7, 19, 8},  {19, 8, 0, 7},  {-30, -9, 45, 30}, {45, 30, -30, -9},
                          {2, 2, 12, 7},  {12, 7, 2, 2},  {7, 2, 2, 12},  {0, 13, 10, -8}};
    std::uint32_t seed = 7;
    for (int i = 0; i < 200; ++i) {
        // The fixed seed gives the same lines on every run. The values lie from -25 to 44, so ends
        // fall inside the 20 by 15 picture and beyond each side of it.
        auto next = [&] { return static_cast<std::int32_t>((seed = seed * 1103515245u + 12345u) >> 16) % 70 - 25; };
        ends.push_back({next(), next(), next(), next()});
    }
    // Ends far outside, where the sums need more than 64 bits: only the near part shows.
    ends.insert(ends.end(), {{0, 10, 5, INT32_MIN},
                             {3, INT32_MAX, 10, INT32_MIN},
                             {INT32_MIN, 7, INT32_MAX, 9},
                             {INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX},
                             {-7, INT32_MIN, 30, INT32_MAX}});
    for (const End& e : ends) {
        Canvas c(20, 15);
        c.moveTo(e.x0, e.y0);
        c.lineTo(e.x1, e.y1);
        EXPECT_EQ(c.image(), ruledLine(20, 15, e.x0, e.y0, e.x1, e.y1))
            << "(" << e.x0 << ", " << e.y0 << ") to (" << e.x1 << ", " << e.y1 << ")";
    }
}

TEST(Canvas, DiagonalHitsEveryStep) {
    Canvas c(10, 10);
    c.moveTo(0, 0);
    c.lineTo(9, 3);
    int count = 0;
    for (int x = 0; x < 10; ++x)
        for (int y = 0; y < 10; ++y) count += c.pixel(x, y) == qm::clBlack;
    // One pixel for each of the 9 steps in x; more would mean a thickened line, fewer a gap.
    EXPECT_EQ(count, 9);
}

TEST(Canvas, FillRectExcludesRightAndBottom) {
    Canvas c(10, 10);
    c.setBrushColor(qm::clBlack);
    c.fillRect(2, 2, 5, 4);
    EXPECT_EQ(c.pixel(2, 2), qm::clBlack);
    EXPECT_EQ(c.pixel(4, 3), qm::clBlack);
    EXPECT_EQ(c.pixel(5, 3), qm::clWhite);
    EXPECT_EQ(c.pixel(4, 4), qm::clWhite);
}

// Rectangles reaching past each edge, empty and inverted ones: exactly the pixels inside both
// the rectangle and the picture change.
TEST(Canvas, FillRectClipsToThePicture) {
    struct Box {
        int l, t, r, b;
    };
    // {0, 0, 12, 9} covers the picture exactly and {11, 8, 12, 9} only its last pixel. In {5, 5,
    // 3, 7} no x is both at least 5 and below 3, so nothing may change.
    const Box boxes[] = {{-3, -2, 4, 3}, {6, 5, 20, 30}, {-5, 4, 50, 6}, {3, -9, 4, 99},
                         {2, 2, 2, 8},   {5, 5, 3, 7},   {0, 0, 12, 9},  {11, 8, 12, 9}};
    for (const Box& k : boxes) {
        Canvas c(12, 9);
        c.setBrushColor(qm::clRed);
        c.fillRect(k.l, k.t, k.r, k.b);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 12; ++x) {
                const bool in = x >= k.l && x < k.r && y >= k.t && y < k.b;
                ASSERT_EQ(c.pixel(x, y), in ? qm::clRed : qm::clWhite)
                    << "box " << k.l << "," << k.t << "," << k.r << "," << k.b << " at " << x << "," << y;
            }
    }
}

TEST(Canvas, EllipseOutlineAndFill) {
    Canvas c(30, 30);
    c.setPenColor(qm::clBlue);
    c.setBrushColor(0x008000);
    c.ellipse(0, 0, 20, 20);
    EXPECT_EQ(c.pixel(10, 10), 0x008000);
    EXPECT_EQ(c.pixel(0, 10), qm::clBlue);
    // The box excludes its right edge, so the outline's last column is 19 and column 20 stays
    // white.
    EXPECT_EQ(c.pixel(19, 10), qm::clBlue);
    EXPECT_EQ(c.pixel(10, 0), qm::clBlue);
    EXPECT_EQ(c.pixel(0, 0), qm::clWhite);
    EXPECT_EQ(c.pixel(20, 10), qm::clWhite);
}

TEST(Canvas, WidePenInksExactColour) {
    Canvas c(64, 64, qm::clBlack);
    c.setPenColor(qm::clRed);
    c.setPenWidth(6);
    c.moveTo(10, 10);
    c.lineTo(50, 40);
    int ink = 0, other = 0;
    for (int x = 0; x < 64; ++x)
        for (int y = 0; y < 64; ++y) {
            qm::Color p = c.pixel(x, y);
            if (p == qm::clRed)
                ++ink;
            else if (p != qm::clBlack)
                ++other;
        }
    // The line is 50 long (40 across, 30 down), so a width of 6 inks about 300 pixels; 200 leaves
    // room for the shape of the ends.
    EXPECT_GT(ink, 200);
    // Any blended edge pixel would count here, so smoothing must stay off for wide pens too.
    EXPECT_EQ(other, 0);
}

TEST(ImageModel, PictureMadeAtClientSizeOnFirstDrawing) {
    qm::ImageModel m(160, 80);
    EXPECT_FALSE(m.hasPicture());
    // Asking for the canvas is what makes the picture; hasPicture() alone must not.
    m.canvas().setPixel(0, 0, qm::clRed);
    ASSERT_TRUE(m.hasPicture());
    EXPECT_EQ(m.picture()->width(), 160);
    EXPECT_EQ(m.picture()->height(), 80);
    EXPECT_EQ(m.picture()->pixel(1, 1), qm::clWhite);
}
