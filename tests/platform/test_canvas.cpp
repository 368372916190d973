#include "platform/canvas.h"

#include <gtest/gtest.h>

using qm::Canvas;

TEST(Canvas, ColourNumbersReadBackExactly) {
    Canvas c(4, 4, qm::clBlack);
    c.setPixel(1, 1, qm::clRed);
    c.setPixel(2, 2, 0x123456);
    EXPECT_EQ(c.pixel(1, 1), qm::clRed);
    EXPECT_EQ(qRed(c.image().pixel(1, 1)), 255);
    EXPECT_EQ(c.pixel(2, 2), 0x123456);
    EXPECT_EQ(c.pixel(0, 0), qm::clBlack);
    EXPECT_EQ(c.pixel(9, 0), -1);
}

TEST(Canvas, LineExcludesEndPoint) {
    Canvas c(20, 10);
    c.moveTo(0, 5);
    c.lineTo(10, 5);
    for (int x = 0; x < 10; ++x) EXPECT_EQ(c.pixel(x, 5), qm::clBlack) << x;
    EXPECT_EQ(c.pixel(10, 5), qm::clWhite);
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
    for (int x = 0; x < 160; ++x) EXPECT_EQ(c.pixel(x, 79) == qm::clBlack, x == 0) << x;
}

TEST(Canvas, DiagonalHitsEveryStep) {
    Canvas c(10, 10);
    c.moveTo(0, 0);
    c.lineTo(9, 3);
    int count = 0;
    for (int x = 0; x < 10; ++x)
        for (int y = 0; y < 10; ++y) count += c.pixel(x, y) == qm::clBlack;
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

TEST(Canvas, EllipseOutlineAndFill) {
    Canvas c(30, 30);
    c.setPenColor(qm::clBlue);
    c.setBrushColor(0x008000);
    c.ellipse(0, 0, 20, 20);
    EXPECT_EQ(c.pixel(10, 10), 0x008000);
    EXPECT_EQ(c.pixel(0, 10), qm::clBlue);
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
            if (p == qm::clRed) ++ink;
            else if (p != qm::clBlack) ++other;
        }
    EXPECT_GT(ink, 200);
    EXPECT_EQ(other, 0);
}

TEST(ImageModel, PictureMadeAtClientSizeOnFirstDrawing) {
    qm::ImageModel m(160, 80);
    EXPECT_FALSE(m.hasPicture());
    m.canvas().setPixel(0, 0, qm::clRed);
    ASSERT_TRUE(m.hasPicture());
    EXPECT_EQ(m.picture()->width(), 160);
    EXPECT_EQ(m.picture()->height(), 80);
    EXPECT_EQ(m.picture()->pixel(1, 1), qm::clWhite);
}
