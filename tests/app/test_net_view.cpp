// ">>New Net" and ">>Next", and clicks on the network view.
#include "tests/support/form_fixture.h"

using NetSetup = FormFixture;

TEST_F(NetSetup, NextBuildsTheNetworkOfTheGridAndMode) {
    newNet({2, 2, 1});
    ASSERT_NE(form->CurrentNet, nullptr);
    EXPECT_EQ(form->CurrentNet->Mode, 'P');
    ASSERT_EQ(form->CurrentNet->LayerCount, 3);
    // Counts include the bias neuron at index 0, so the sizes 2, 2, 1 become 3, 3, 2, and the
    // largest layer is 3.
    EXPECT_EQ(form->CurrentNet->Layers[0].Count, 3);
    EXPECT_EQ(form->CurrentNet->Layers[1].Count, 3);
    EXPECT_EQ(form->CurrentNet->Layers[2].Count, 2);
    EXPECT_EQ(form->MaxLayerSize, 3);
    EXPECT_EQ(form->CurrentNet->Patterns, nullptr);
    // Drawn at once: the bias neuron filled with its output 1, the inputs with 0.
    EXPECT_EQ(pixel(form->Image, 10, 10), 255 * 256);
    // The first neuron is drawn at x 10 and the spacing is 200, so input 1 is at x 210.
    EXPECT_EQ(pixel(form->Image, 210, 10), qm::clBlack);
    // A fresh window, so that the grid and mode below are the defaults and not what newNet
    // entered.
    recreate();
    click(form->B1Erstellen);
    click(form->B2begin); // two rows, the OCR defaults
    EXPECT_EQ(form->CurrentNet->Mode, 'O');
    EXPECT_EQ(form->CurrentNet->Layers[0].Count, 226);
    EXPECT_EQ(form->CurrentNet->Layers[1].Count, 27);
    EXPECT_EQ(form->MaxLayerSize, 226);
}

TEST_F(NetSetup, RefusedSizesChangeNothing) {
    newNet({2, 2, 1});
    click(form->ButPatternsSetNew);
    // Kept only to compare addresses: a refused click must leave this very network in place.
    CNeuronet* net = form->CurrentNet.get();
    click(form->B1Erstellen);
    click(form->RadioGroup1->item(0));
    // 3000000000 does not fit a signed 32-bit integer; 2000000000 does, and has to be refused for
    // its size alone.
    const char* cases[] = {"abc", "", "1.5", "-1", "3000000000", "2000000000"};
    for (const char* c : cases) {
        SCOPED_TRACE(c);
        typeCell(1, 2, c);
        // Taken after typing, so that only the refused click can make a difference.
        auto before = snapshot();
        dialogs->errors.clear();
        click(form->B2begin);
        ASSERT_EQ(dialogs->errors.size(), 1u);
        EXPECT_FALSE(dialogs->errors[0].isEmpty());
        EXPECT_EQ(form->CurrentNet.get(), net);
        EXPECT_NE(form->CurrentNet->Patterns, nullptr);
        EXPECT_EQ(form->MaxLayerSize, 3);
        EXPECT_EQ(snapshot(), before);
    }
    // More rows asked for than the grid has: the row never written reads empty.
    typeCell(1, 2, "2");
    // The cell is valid again by now, so the missing rows are the only reason left to refuse.
    type(form->Rows, "5");
    dialogs->errors.clear();
    click(form->B2begin);
    EXPECT_EQ(dialogs->errors.size(), 1u);
    EXPECT_EQ(form->CurrentNet.get(), net);
}

class NetView : public FormFixture {
protected:
    void SetUp() override {
        FormFixture::SetUp();
        newNet({2, 2, 1});
    }
    // A copy of all outputs, layer by layer with the bias neurons, so a later click cannot alter
    // what was recorded.
    std::vector<double> outputs() const {
        std::vector<double> v;
        for (const CNeuronlayer& l : form->CurrentNet->Layers)
            for (const CNeuron& n : l.Neurons) v.push_back(n.Output);
        return v;
    }
};

TEST_F(NetView, ClicksToggleTheInputNeuronOfTheColumn) {
    // Spacing 200: neuron 1 for x 110 to 309, neuron 2 for 310 to 509, only within y 1 to 19.
    const struct {
        int x, y;
        Qt::MouseButton button;
        int toggled; // 0: nothing
    } cases[] = {{110, 10, Qt::LeftButton, 1}, {309, 10, Qt::LeftButton, 1}, {310, 10, Qt::LeftButton, 2},
                 {509, 19, Qt::LeftButton, 2}, {210, 1, Qt::RightButton, 1}, {109, 10, Qt::LeftButton, 0},
                 {510, 10, Qt::LeftButton, 0}, {210, 0, Qt::LeftButton, 0},  {210, 20, Qt::LeftButton, 0},
                 {10, 10, Qt::LeftButton, 0},  {210, 130, Qt::LeftButton, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        // Read afresh for each case because toggles persist: the click at 110 turns neuron 1 on,
        // the one at 309 turns it off again.
        std::vector<double> before = outputs();
        mouseDown(form->Image, c.x, c.y, c.button);
        // Neuron j is centred at 10 + 200 j and owns 100 pixels to either side: 210 gives 110 to
        // 309. So 109 falls to the bias neuron and 510 to a column that does not exist, and
        // neither toggles anything.
        for (int j = 1; j <= 2; ++j)
            EXPECT_EQ(form->CurrentNet->Layers[0].Neurons[j].Output, j == c.toggled ? 1 - before[j] : before[j]);
    }
    EXPECT_TRUE(dialogs->errors.empty());
}

TEST_F(NetView, TwoClicksRestoreEveryLayerAndTheViewShowsTheResponse) {
    std::vector<double> before = outputs();
    mouseDown(form->Image, 210, 10);
    EXPECT_EQ(pixel(form->Image, 210, 10), 255 * 256); // input 1 now filled with output 1
    EXPECT_NE(outputs(), before);
    mouseDown(form->Image, 210, 10);
    // Exact equality holds for doubles here: 1 - (1 - 0) is exactly 0, and equal inputs with
    // unchanged weights give equal outputs.
    EXPECT_EQ(outputs(), before);
    EXPECT_EQ(pixel(form->Image, 210, 10), qm::clBlack);
}

TEST_F(NetView, NoColumnWidthMeansNoToggle) {
    recreate();
    newNet({1199, 1}); // 1200 input neurons: spacing round(0.5) = 0
    // Three input neurons get a spacing of 200, that is 600 / 3; 1200 get 600 / 1200 = 0.5, which
    // rounds half to even. Without this check the test could pass on a network that does have
    // columns.
    ASSERT_EQ(form->CurrentNet->Layers[0].Spacing, 0);
    std::vector<double> before = outputs();
    for (int x : {0, 10, 300}) mouseDown(form->Image, x, 10);
    EXPECT_EQ(outputs(), before);
    EXPECT_TRUE(dialogs->errors.empty());
}

// What the screen shows of the network view is its picture, pixel for pixel, after drawing
// more into it.
TEST_F(NetSetup, TheViewShowsItsPicture) {
    newNet({2, 3, 1});
    // A failed ASSERT leaves only this lambda, so the first wrong pixel ends one comparison while
    // the test itself goes on.
    const auto shown = [&] {
        const QImage shot = form->Image->grab().toImage();
        const qm::Canvas& c = *form->Image->model().picture();
        const int w = std::min(shot.width(), c.width()), h = std::min(shot.height(), c.height());
        ASSERT_GT(w * h, 0);
        // The masks drop the alpha byte, and toRgb puts the canvas colour into the byte order that
        // QImage uses.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(shot.pixel(x, y) & 0xFFFFFF, qm::toRgb(c.pixel(x, y)) & 0xFFFFFF) << x << "," << y;
    };
    shown();
    form->Image->canvas().setBrushColor(qm::clRed);
    form->Image->canvas().fillRect(0, 0, 30, 30);
    // The drawing above went straight into the picture; this call comes before the second
    // comparison so that the widget takes it up.
    form->Image->showChanges();
    shown();
}
