// The network diagram, checked on the picture.
#include "tests/support/nets.h"

#include "platform/errors.h"

#include <gtest/gtest.h>

namespace {

// Every weight of the used slices set to w.
void setAllWeights(CNeuronet& net, double w) {
    for (std::int32_t i = 0; i + 1 < net.LayerCount; ++i)
        for (std::int32_t j = 0; j < net.Layers[static_cast<std::size_t>(i)].Count; ++j)
            for (std::int32_t k = 0; k < net.Layers[static_cast<std::size_t>(i) + 1].Count; ++k)
                net.Matrix->SetWeight(i, j, k, w);
}

TEST(Diagram, TwoTwoOneGeometry) {
    auto net = makeNet({2, 2, 1});
    setAllWeights(*net, 0.5);
    net->Layers[0].Neurons[1].SetOutput(0);
    net->Layers[0].Neurons[2].SetOutput(1);
    net->Layers[1].Neurons[1].SetOutput(0.5);
    net->Layers[1].Neurons[2].SetOutput(0);
    net->Layers[2].Neurons[1].SetOutput(1);
    qm::Canvas c(600, 350, qm::clWhite);
    net->Draw(c);

    struct Circle {
        int x, y; // box corner
        qm::Color fill;
    };
    // dy = round(350 / 3) = 117; spacing 200, 200 and 300.
    for (Circle e :
         {Circle{0, 0, 0x00FF00}, Circle{200, 0, 0x000000}, Circle{400, 0, 0x00FF00}, Circle{0, 117, 0x00FF00},
          Circle{200, 117, 0x008000}, Circle{400, 117, 0x000000}, Circle{300, 234, 0x00FF00}}) {
        SCOPED_TRACE(testing::Message() << e.x << "," << e.y);
        EXPECT_EQ(c.pixel(e.x + 10, e.y + 10), e.fill); // centre: the line ends are covered
        EXPECT_EQ(c.pixel(e.x + 10, e.y + 14), e.fill);
        EXPECT_EQ(c.pixel(e.x + 10, e.y), qm::clBlue); // outline, top
        EXPECT_EQ(c.pixel(e.x, e.y + 10), qm::clBlue); // outline, left
    }
    EXPECT_EQ(c.pixel(10, 244), qm::clWhite); // the output bias is not drawn
    // Lines end at the centres (210 | 410, 127) and (310, 244), never at a bias neuron below.
    EXPECT_EQ(c.pixel(10, 117 - 1), qm::clWhite);
    EXPECT_EQ(c.pixel(110, 69), 0x008000);  // (10, 10) -> (210, 127), halfway
    EXPECT_EQ(c.pixel(160, 186), 0x008000); // (10, 127) -> (310, 244), halfway
    EXPECT_EQ(c.pixel(210, 60), 0x008000);  // (210, 10) -> (210, 127)
    EXPECT_EQ(c.pixel(410, 100), 0x008000); // (410, 10) -> (410, 127)
    EXPECT_EQ(c.brushColor(), qm::clWhite);
}

TEST(Diagram, WeightColours) {
    struct Case {
        double w;
        qm::Color pen;
    };
    // round(256 w) in the green byte, or round(-256 w) in the red one, carrying into the next.
    for (Case e : {Case{0.25, 0x004000}, Case{0.5, 0x008000}, Case{0.998, 0x00FF00}, Case{255.49 / 256, 0x00FF00},
                   Case{0, 0x000000}, Case{-0.5, 0x000080}, Case{1, 0x010000}, Case{1.5, 0x018000}, Case{-1, 0x000100},
                   Case{-1.5, 0x000180}}) {
        SCOPED_TRACE(e.w);
        auto net = makeNet({2, 2, 1});
        setAllWeights(*net, e.w);
        qm::Canvas c(600, 350, qm::clWhite);
        net->Draw(c);
        EXPECT_EQ(c.pixel(110, 69), e.pen);
        EXPECT_EQ(c.pixel(160, 186), e.pen);
    }
    for (double w : {32768.0, -8388608.0}) {
        auto net = makeNet({2, 2, 1});
        setAllWeights(*net, w);
        qm::Canvas c(600, 350, qm::clWhite);
        EXPECT_THROW(net->Draw(c), qm::RangeError) << w;
    }
}

TEST(Diagram, FourLayersAreEightyEightApart) {
    auto net = makeNet({1, 1, 1, 1});
    qm::Canvas c(600, 350, qm::clWhite);
    net->Draw(c);
    for (int layer = 0; layer < 4; ++layer) {
        // The top of each bias circle; the output layer's is not drawn.
        EXPECT_EQ(c.pixel(10, 88 * layer), layer == 3 ? qm::clWhite : qm::clBlue) << layer;
        EXPECT_EQ(c.pixel(10, 88 * layer + 10), layer == 3 ? qm::clWhite : 0x00FF00) << layer;
        EXPECT_EQ(c.pixel(310, 88 * layer), qm::clBlue) << layer;
    }
}

TEST(Diagram, OcrNetworksAreNotDrawn) {
    auto net = makeNet({2, 2, 1}, 'O');
    qm::Canvas c(600, 350, qm::clWhite);
    net->Draw(c);
    for (int y = 0; y < 350; ++y)
        for (int x = 0; x < 600; ++x) ASSERT_EQ(c.pixel(x, y), qm::clWhite);
    EXPECT_FALSE(c.dirty);
}

} // namespace

// Layers of over 1200 neurons are spaced 0 apart: only what is drawn last shows, and the
// quick drawing must give the plain drawing's picture, also when a weight part-way through a
// crowded layer cannot be drawn and the drawing raises there.
TEST(Diagram, CrowdedLayersLookAsWhenEveryItemIsDrawn) {
    struct Case {
        std::vector<std::int32_t> sizes;
        std::int32_t i, j, k; // a weight too large to draw; i -1: none
        double w;
    };
    for (const Case& c : {Case{{1300, 3, 1}, -1, 0, 0, 0}, Case{{2, 1500, 2}, -1, 0, 0, 0},
                          Case{{1250, 1301, 4}, -1, 0, 0, 0}, Case{{1300, 3, 1}, 0, 700, 2, 1e12},
                          Case{{1300, 3, 1}, 0, 700, 2, -1e12}, Case{{2, 1500, 2}, 0, 1, 700, 1e12},
                          Case{{2, 1500, 2}, 1, 700, 1, 1e12}, Case{{1250, 1301, 4}, 0, 600, 1, 1e12}}) {
        SCOPED_TRACE(testing::Message() << c.sizes[0] << "-" << c.sizes[1] << "-" << c.sizes[2] << " at " << c.i << ","
                                        << c.j << "," << c.k);
        auto net = makeNet(c.sizes);
        for (std::int32_t j = 1; j < net->Layers[0].Count; j += 3)
            net->Layers[0].Neurons[static_cast<std::size_t>(j)].SetOutput(1);
        net->Propagate();
        if (c.i >= 0) net->Matrix->SetWeight(c.i, c.j, c.k, c.w);
        qm::Canvas quick(600, 350, qm::clWhite), plain(600, 350, qm::clWhite);
        if (c.i >= 0) {
            EXPECT_THROW(net->Draw(quick), qm::RangeError);
            EXPECT_THROW(net->DrawPlain(plain), qm::RangeError);
        } else {
            net->Draw(quick);
            net->DrawPlain(plain);
        }
        EXPECT_EQ(quick.image(), plain.image());
        EXPECT_NE(quick.image(), qm::Canvas(600, 350, qm::clWhite).image());
    }
}
