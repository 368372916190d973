// OCR mode as a user drives it: the drawing pads, the letter browser, "Prepare+Add >>",
// recognition and its chart, and the letter file through the window.
#include "tests/support/form_fixture.h"

#include "engine/netfile.h"
#include "ocr/letterfile.h"
#include "platform/localenum.h"
#include "platform/numeric.h"
#include "platform/random.h"

#include <QTimer>

#include <cmath>
#include <limits>

namespace {

// A filled block of ink, columns x0..x1 and rows y0..y1 included, as a steady hand would draw it.
void block(QmImage* pad, int x0, int y0, int x1, int y1) {
    qm::Canvas& c = pad->canvas();
    c.setBrushColor(qm::clRed);
    c.fillRect(x0, y0, x1 + 1, y1 + 1);
}

int count(const QmImage* im, qm::Color c) {
    int n = 0;
    for (int x = 0; x < im->clientWidth(); ++x)
        for (int y = 0; y < im->clientHeight(); ++y) n += im->model().picture()->pixel(x, y) == c;
    return n;
}

QImage pictureOf(const QmImage* im) { return im->model().hasPicture() ? im->model().picture()->image() : QImage(); }

} // namespace

class Ocr : public FormFixture {
protected:
    void SetUp() override {
        FormFixture::SetUp();
        click(form->B1Erstellen);
        click(form->B2begin); // two rows and the OCR mode, the window's defaults: 225 in, 26 out
        ASSERT_TRUE(form->CurrentNet);
        ASSERT_EQ(form->CurrentNet->Layers.front().Count, 226);
        ASSERT_EQ(form->CurrentNet->Layers.back().Count, 27);
    }

    // Press, moves with the button held, release.
    static void stroke(QWidget* pad, const std::vector<QPoint>& points, Qt::MouseButton b = Qt::LeftButton) {
        QTest::mousePress(pad, b, Qt::NoModifier, points.front());
        for (std::size_t i = 1; i < points.size(); ++i) QTest::mouseMove(pad, points[i]);
        QTest::mouseRelease(pad, b, Qt::NoModifier, points.back());
    }

    CLetter& letter(int i) { return form->CurrentNet->LetterSet->GetLetter(i); }
    CMusterPaar& pair(int i) { return form->CurrentNet->Patterns->GetPair(i); }
    double inputNeuron(int m) {
        return form->CurrentNet->Layers.front().Neurons[static_cast<std::size_t>(m + 1)].GetOutput();
    }
    CNeuron& outputNeuron(int i) { return form->CurrentNet->Layers.back().Neurons[static_cast<std::size_t>(i)]; }

    // The letter (1 for "A") whose label the chart shows on green; 0 when none is.
    int markedLetter() {
        const qm::Canvas* c = form->ImErg->model().picture();
        int minX = 1000, maxX = -1;
        for (int x = 0; x < c->width(); ++x)
            for (int y = 0; y < c->height(); ++y)
                if (c->pixel(x, y) == qm::clGreen) {
                    minX = std::min(minX, x);
                    maxX = std::max(maxX, x);
                }
        if (maxX < 0) return 0;
        const int w = (minX + 2) / 14;
        EXPECT_LT(maxX, 14 * w + 12) << "green beyond one label";
        return w;
    }
    // The first of the largest outputs, as the chart must mark it.
    int strongestOutput() {
        int best = 1;
        for (int i = 2; i <= 26; ++i)
            if (outputNeuron(i).GetOutput() > outputNeuron(best).GetOutput()) best = i;
        return best;
    }
};

// --- drawing pads ---

TEST_F(Ocr, StrokesDrawExactInkOnlyOnTheirOwnPad) {
    QmImage* lern = form->ImOCRLernDraw;
    QmImage* test = form->ImOCRTestDraw;

    mouseDown(lern, 20, 20); // press and release without moving
    EXPECT_EQ(count(lern, qm::clRed), 0);

    stroke(lern, {{10, 30}, {50, 30}}, Qt::RightButton); // any button draws
    const int ink = count(lern, qm::clRed);
    EXPECT_GT(ink, 6 * 40);
    EXPECT_EQ(ink + count(lern, qm::clBlack), 64 * 64); // exactly the ink colour, nothing blended
    EXPECT_EQ(pixel(lern, 10, 30), qm::clRed);          // the line starts at the pressed point
    EXPECT_EQ(pixel(lern, 30, 32), qm::clRed);          // 6 pixels wide
    EXPECT_EQ(pixel(lern, 30, 40), qm::clBlack);

    QTest::mouseMove(lern, {30, 55}); // no button: the pen is up
    EXPECT_EQ(count(lern, qm::clRed), ink);

    // Pen down on the learning pad, the pointer then over the test pad: its own pen is up.
    QTest::mousePress(lern, Qt::LeftButton, Qt::NoModifier, {5, 5});
    QTest::mouseMove(test, {40, 40});
    form->ImOCRTestDrawMouseMove(Qt::NoButton, Qt::NoModifier, 20, 50);
    EXPECT_EQ(count(test, qm::clRed), 0);
    QTest::mouseRelease(lern, Qt::LeftButton, Qt::NoModifier, {5, 5});

    const int inkAfter = count(lern, qm::clRed);
    stroke(test, {{5, 5}, {58, 58}});
    EXPECT_GT(count(test, qm::clRed), 0);
    EXPECT_EQ(count(lern, qm::clRed), inkAfter);

    // Each "Clear" paints its own three images black and no other.
    form->ImOCRLernZoom->canvas().setPixel(1, 1, qm::clRed);
    click(form->ButClear);
    for (QmImage* im : {form->ImOCRLernDraw, form->ImOCRLernZoom}) EXPECT_EQ(count(im, qm::clBlack), 64 * 64);
    EXPECT_EQ(count(form->ImOCRLernNeur, qm::clBlack), 75 * 75);
    EXPECT_GT(count(test, qm::clRed), 0);
    form->Imgezoomt->canvas().setPixel(1, 1, qm::clRed);
    click(form->ButTestClear);
    for (QmImage* im : {form->ImOCRTestDraw, form->Imgezoomt}) EXPECT_EQ(count(im, qm::clBlack), 64 * 64);
    EXPECT_EQ(count(form->ImZNeur, qm::clBlack), 75 * 75);
}

// --- letter browser ---

TEST_F(Ocr, NewLettersetEnablesLearningAndTheLetterControlsAndReplacesTheSets) {
    auto before = snapshot();
    click(form->Button14);
    auto expected = before;
    for (const char* n : {"GrLern", "ButAnalyse", "ButSavLet", "ButAddLet", "LetNr"}) expected[n].first = true;
    EXPECT_EQ(snapshot(), expected);
    EXPECT_EQ(form->LabAnzLet->text(), "0-0");
    EXPECT_EQ(form->LetNr->text(), "0");
    EXPECT_EQ(count(form->ImOCRLernZoom, qm::clBlack), 64 * 64);
    ASSERT_TRUE(form->CurrentNet->LetterSet && form->CurrentNet->Patterns);
    EXPECT_EQ(form->CurrentNet->LetterSet->Count, 1);
    EXPECT_EQ(form->CurrentNet->Patterns->Count, 1);
    EXPECT_EQ(form->CurrentNet->Patterns->InputCount, 225);
    EXPECT_EQ(form->CurrentNet->Patterns->TargetCount, 26);

    click(form->ButAddLet);
    click(form->ButAddLet);
    EXPECT_EQ(form->LabAnzLet->text(), "0-2");
    click(form->Button14); // a new set discards the old letters
    EXPECT_EQ(form->CurrentNet->LetterSet->Count, 1);
    EXPECT_EQ(form->CurrentNet->Patterns->Count, 1);
    EXPECT_EQ(form->LabAnzLet->text(), "0-0");
    EXPECT_TRUE(dialogs->errors.empty());
}

TEST_F(Ocr, LetterNumberIsPulledIntoTheSetAndShowsItsLetter) {
    click(form->Button14);
    click(form->ButAddLet);
    click(form->ButAddLet);
    letter(2).SetPixel(4 * 64 + 3, 0.25); // (3, 4): a loaded share of ink
    letter(2).SetPixel(9 * 64 + 9, 1.0);
    letter(2).Character = 'k';
    letter(0).Character = 'A';
    const struct {
        const char* typed;
        const char* shown;
        int letter;
    } cases[] = {{"7", "2", 2}, {"-1", "0", 0}, {"2", "2", 2}, {"1", "1", 1}, {"x", "x", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        block(form->ImOCRLernDraw, 0, 0, 5, 5);
        type(form->LetNr, c.typed);
        EXPECT_EQ(form->LetNr->text(), c.shown);
        EXPECT_EQ(pixel(form->ImOCRLernZoom, 3, 4), c.letter == 2 ? 0x000040 : qm::clBlack);
        EXPECT_EQ(pixel(form->ImOCRLernZoom, 9, 9), c.letter == 2 ? qm::clRed : qm::clBlack);
        EXPECT_EQ(form->sollchar->text(), c.letter == 2 ? "K" : c.letter == 0 ? "A" : "");
        EXPECT_EQ(count(form->ImOCRLernDraw, qm::clBlack), 64 * 64); // the pad is emptied
    }

    type(form->LetNr, "2");
    click(form->ButAddLet); // the new letter is not selected
    EXPECT_EQ(form->LabAnzLet->text(), "0-3");
    EXPECT_EQ(pixel(form->ImOCRLernZoom, 9, 9), qm::clRed);
    EXPECT_EQ(form->CurrentNet->Patterns->Count, 4);
    type(form->LetNr, "3");
    EXPECT_EQ(count(form->ImOCRLernZoom, qm::clBlack), 64 * 64);
    EXPECT_EQ(form->sollchar->text(), "");
}

TEST_F(Ocr, AddLetterStopsAtAHundredLettersAndPairs) {
    click(form->Button14);
    for (int i = 1; i < 100; ++i) click(form->ButAddLet);
    EXPECT_EQ(form->CurrentNet->LetterSet->Count, 100);
    EXPECT_EQ(form->CurrentNet->Patterns->Count, 100);
    click(form->ButAddLet);
    EXPECT_EQ(form->CurrentNet->LetterSet->Count, 100);
    EXPECT_EQ(form->CurrentNet->Patterns->Count, 100);
    EXPECT_EQ(form->LabAnzLet->text(), "0-99");
    EXPECT_TRUE(dialogs->errors.empty());
}

// --- "Prepare+Add >>" ---

TEST_F(Ocr, PrepareAddStoresLetterPairAndGridPicture) {
    struct Case {
        int x0, y0, x1, y1;
        const char* typed;
        std::uint8_t stored;
        int target;  // -1: none
        bool square; // fills the whole picture
    };
    const Case cases[] = {
        {30, 10, 35, 50, "b", 'B', 1, false},
        {0, 0, 5, 40, "Z", 'Z', 25, false}, // squared box beyond the pad: a white margin
        {20, 20, 40, 40, "7", '7', -1, true},
    };
    click(form->Button14);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        click(form->ButClear);
        block(form->ImOCRLernDraw, c.x0, c.y0, c.x1, c.y1);
        const int ink = count(form->ImOCRLernDraw, qm::clRed);
        type(form->sollchar, c.typed);
        click(form->ButAnalyse);
        ASSERT_TRUE(dialogs->errors.empty());

        for (int gy = 0; gy < 15; ++gy)
            for (int gx = 0; gx < 15; ++gx) {
                const double want = c.square ? 1.0 : gx == 7 ? 1.0 : gx == 6 || gx == 8 ? 24 / 36.0 : 0.0;
                ASSERT_EQ(pair(0).GetInput(gy * 15 + gx), want) << gx << "," << gy;
                const qm::Color colour = c.square ? 255 : gx == 7 ? 255 : gx == 6 || gx == 8 ? 170 : 0;
                ASSERT_EQ(pixel(form->ImOCRLernNeur, 5 * gx + 1, 5 * gy + 2), colour) << gx << "," << gy;
                ASSERT_EQ(pixel(form->ImOCRLernNeur, 5 * gx + 4, 5 * gy + 4),
                          qm::clBlack); // the lines between
            }
        for (int x = 0; x < 64; ++x)
            for (int y = 0; y < 64; ++y)
                ASSERT_EQ(letter(0).GetPixel(y * 64 + x), pixel(form->ImOCRLernZoom, x, y) == qm::clRed ? 1.0 : 0.0);
        EXPECT_EQ(pixel(form->ImOCRLernZoom, 30, 5), qm::clRed);
        EXPECT_EQ(letter(0).Character, c.stored);
        for (int t = 0; t < 26; ++t) EXPECT_EQ(pair(0).GetTarget(t), t == c.target ? 1.0 : 0.0) << t;
        EXPECT_EQ(count(form->ImOCRLernDraw, qm::clRed), ink); // the drawing stays
        EXPECT_EQ(form->CurrentNet->LetterSet->Count, 1);
        EXPECT_EQ(form->LabAnzLet->text(), "0-0");

        // "V" puts on the inputs exactly what training presents for this pair.
        stroke(form->ImOCRTestDraw, {{5, 5}, {50, 50}});
        click(form->AusQuelle);
        for (int m = 0; m < 225; ++m) ASSERT_EQ(inputNeuron(m), pair(0).GetInput(m)) << m;
        EXPECT_EQ(count(form->ImOCRTestDraw, qm::clBlack), 64 * 64);
        EXPECT_EQ(markedLetter(), strongestOutput());
    }
}

TEST_F(Ocr, PrepareOnAnEmptyPadReusesTheLetterOnShow) {
    click(form->Button14);
    block(form->ImOCRLernDraw, 30, 10, 35, 50);
    type(form->sollchar, "E");
    click(form->ButAnalyse);
    const std::vector<double> inputs = pair(0).Inputs;
    type(form->LetNr, "5"); // back to letter 0 after the correction; the pad is emptied
    ASSERT_EQ(form->LetNr->text(), "0");
    ASSERT_EQ(count(form->ImOCRLernDraw, qm::clRed), 0);
    EXPECT_EQ(form->sollchar->text(), "E");
    type(form->sollchar, "f");
    click(form->ButAnalyse); // a new character for the stored drawing
    EXPECT_EQ(letter(0).Character, 'F');
    EXPECT_EQ(pair(0).Inputs, inputs);
    EXPECT_EQ(pair(0).GetTarget(5), 1.0);
    EXPECT_EQ(pair(0).GetTarget(4), 0.0);

    click(form->ButClear); // all black: nothing is ink
    click(form->ButAnalyse);
    for (int m = 0; m < 225; ++m) ASSERT_EQ(pair(0).GetInput(m), 0.0);
    for (int p = 0; p < 4096; ++p) ASSERT_EQ(letter(0).GetPixel(p), 0.0);
}

TEST_F(Ocr, PrepareRefusesAMissingOrForeignCharacterAndWritesNothing) {
    click(form->Button14);
    block(form->ImOCRLernDraw, 30, 10, 35, 50);
    type(form->sollchar, "A");
    click(form->ButAnalyse);
    const std::vector<double> pixels = letter(0).Pixels, inputs = pair(0).Inputs, targets = pair(0).Targets;

    click(form->ButClear);
    block(form->ImOCRLernDraw, 20, 20, 40, 40);
    const struct {
        QString typed;
        const char* said;
    } cases[] = {{"", "Type the character"},
                 {QStringLiteral("Ł"), "\"Ł\" cannot be taught"},
                 {QString::fromUtf8("😀"), "\"😀\" cannot be taught"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        const QImage blackZoom = pictureOf(form->ImOCRLernZoom);
        form->sollchar->setText(c.typed);
        dialogs->errors.clear();
        click(form->ButAnalyse);
        ASSERT_EQ(dialogs->errors.size(), 1u);
        EXPECT_TRUE(dialogs->errors[0].contains(QString::fromUtf8(c.said))) << dialogs->errors[0].toStdString();
        EXPECT_EQ(letter(0).Pixels, pixels);
        EXPECT_EQ(letter(0).Character, 'A');
        EXPECT_EQ(pair(0).Inputs, inputs);
        EXPECT_EQ(pair(0).Targets, targets);
        EXPECT_EQ(pictureOf(form->ImOCRLernZoom), blackZoom);
    }
}

// --- recognition ---

TEST_F(Ocr, ChartShowsBarsAndMarksTheFirstLargestOutput) {
    const double v[27] = {0, 0.7, 0.9, 0.9, 0.5, 0.0083, 1.0 / 120, 0.01};
    for (int i = 1; i <= 26; ++i) outputNeuron(i).SetOutput(i <= 7 ? v[i] : 0.01);
    form->guard([&] { form->show_ocr_result(); });
    const struct { int letter, height; } bars[] = {{1, 42}, {2, 54}, {3, 54}, {4, 30}, {5, 0}, {6, 0}, {7, 1}, {26, 1}};
    for (const auto& b : bars) {
        SCOPED_TRACE(b.letter);
        const int x = 14 * b.letter;
        for (int y = 10; y < 70; ++y) {
            const qm::Color want = y >= 70 - b.height ? qm::clWhite : qm::clBlack;
            ASSERT_EQ(pixel(form->ImErg, x, y), want) << y;
            ASSERT_EQ(pixel(form->ImErg, x + 1, y), want) << y;
            ASSERT_EQ(pixel(form->ImErg, x + 2, y), qm::clBlack) << y;
        }
        EXPECT_EQ(pixel(form->ImErg, x, 70), qm::clBlack);
    }
    EXPECT_EQ(markedLetter(), 2); // "B" before the equal "C"

    // Redrawn whole: nothing of the earlier chart stays; with every output 0 the first of the
    // equal largest, "A", is marked, as the counts take it, and nothing green lies left of it.
    for (int i = 1; i <= 26; ++i) outputNeuron(i).SetOutput(0.0);
    form->guard([&] { form->show_ocr_result(); });
    EXPECT_EQ(pixel(form->ImErg, 28, 20), qm::clBlack);
    EXPECT_EQ(markedLetter(), 1);
    bool leftEdgeGreen = false;
    for (int y = 70; y < form->ImErg->clientHeight(); ++y) leftEdgeGreen |= pixel(form->ImErg, 0, y) == qm::clGreen;
    EXPECT_FALSE(leftEdgeGreen);
    EXPECT_EQ(form->StatusLine->text().split('\n').last(), "Read as A (0.00), then B (0.00)");
    EXPECT_TRUE(dialogs->errors.empty());
}

TEST_F(Ocr, BothBlocksOnTheTestPadGiveTheSameGridAndChart) {
    // No letter set is needed; an untrained network still shows 26 bars and marks one.
    std::vector<QImage> charts;
    for (auto b : {std::array<int, 4>{30, 10, 35, 50}, std::array<int, 4>{0, 0, 5, 40}}) {
        click(form->ButTestClear);
        block(form->ImOCRTestDraw, b[0], b[1], b[2], b[3]);
        click(form->Button16);
        ASSERT_TRUE(dialogs->errors.empty());
        for (int gx = 0; gx < 15; ++gx) {
            const double want = gx == 7 ? 1.0 : gx == 6 || gx == 8 ? 24 / 36.0 : 0.0;
            ASSERT_EQ(inputNeuron(3 * 15 + gx), want) << gx;
            ASSERT_EQ(pixel(form->ImZNeur, 5 * gx + 2, 5 * 3 + 2), qm::nearest(255 * want)) << gx;
        }
        EXPECT_EQ(pixel(form->Imgezoomt, 5, 5), b[0] == 0 ? qm::clWhite : qm::clBlack);
        EXPECT_EQ(form->CurrentNet->Layers.front().Neurons[0].GetOutput(), 1.0); // bias untouched
        EXPECT_EQ(markedLetter(), strongestOutput());
        EXPECT_GT(markedLetter(), 0);
        charts.push_back(pictureOf(form->ImErg));
    }
    EXPECT_EQ(charts[0], charts[1]);
    EXPECT_FALSE(form->CurrentNet->LetterSet);

    // An empty test pad after "Clear" asks the network about a blank.
    click(form->ButTestClear);
    click(form->Button16);
    for (int m = 0; m < 225; ++m) ASSERT_EQ(inputNeuron(m), 0.0);
}

// --- the letter file through the window ---

TEST_F(Ocr, SavedCollectionOpensAgainBitForBit) {
    click(form->Button14);
    block(form->ImOCRLernDraw, 30, 10, 35, 50);
    type(form->sollchar, "T");
    click(form->ButAnalyse);
    click(form->ButAddLet);
    letter(1).SetPixel(0, 0.25);
    letter(1).SetPixel(10 * 64 + 10, 0.5);
    letter(1).Character = 'q';
    const std::vector<double> prepared = pair(0).Inputs;
    const std::vector<double> pixels0 = letter(0).Pixels, pixels1 = letter(1).Pixels;

    const QString path = file("two.ocr");
    dialogs->fileAnswers.push_back(path);
    click(form->ButSavLet);
    ASSERT_TRUE(dialogs->errors.empty());
    EXPECT_EQ(bytes(path).size(), 8 * (1 + 4097 * 2));

    click(form->Button14); // something else in memory, and a drawing on the test pad
    stroke(form->ImOCRTestDraw, {{5, 5}, {50, 50}});
    form->Imgezoomt->canvas().setPixel(3, 3, qm::clRed);
    type(form->LetNr, "0");
    auto before = snapshot();
    dialogs->fileAnswers.push_back(path);
    click(form->ButOpeLet);
    ASSERT_TRUE(dialogs->errors.empty());
    EXPECT_EQ(dialogs->fileDialogsShown.back().filter, "OCR-Patternfile (*.ocr)");
    EXPECT_EQ(snapshot(), before); // the groups and controls it enables are already so

    ASSERT_EQ(form->CurrentNet->LetterSet->Count, 2);
    ASSERT_EQ(form->CurrentNet->Patterns->Count, 2);
    for (int p = 0; p < 4096; ++p) {
        ASSERT_EQ(bitsOf(letter(0).GetPixel(p)), bitsOf(pixels0[static_cast<std::size_t>(p)])) << p;
        ASSERT_EQ(bitsOf(letter(1).GetPixel(p)), bitsOf(pixels1[static_cast<std::size_t>(p)])) << p;
    }
    EXPECT_EQ(letter(0).Character, 'T');
    EXPECT_EQ(letter(1).Character, 'q');
    EXPECT_EQ(pair(0).Inputs, prepared);
    EXPECT_EQ(pair(0).GetTarget(19), 1.0);
    for (int t = 0; t < 26; ++t) EXPECT_EQ(pair(1).GetTarget(t), 0.0); // lower case selects nothing
    // Pixel (0, 0) lies in no window; (10, 10) in those of columns and rows 1 and 2.
    for (int gx = 0; gx < 15; ++gx)
        for (int gy = 0; gy < 15; ++gy)
            EXPECT_EQ(pair(1).GetInput(gy * 15 + gx), (gx == 1 || gx == 2) && (gy == 1 || gy == 2) ? 0.5 / 36 : 0.0);
    EXPECT_EQ(count(form->ImOCRTestDraw, qm::clBlack), 64 * 64);
    EXPECT_EQ(count(form->Imgezoomt, qm::clBlack), 64 * 64);
    EXPECT_EQ(form->LetNr->text(), "0");
    EXPECT_EQ(form->LabAnzLet->text(), "0-1");
    EXPECT_EQ(pixel(form->ImOCRLernZoom, 30, 5), qm::clRed); // letter 0 on show
    type(form->LetNr, "1");
    EXPECT_EQ(form->sollchar->text(), "Q");
    EXPECT_EQ(pixel(form->ImOCRLernZoom, 10, 10), 0x000080);
}

TEST_F(Ocr, OpenRightAfterNextEnablesLearningAndTheLetterControls) {
    const QString path = file("one.ocr");
    {
        CLetterSet one(1);
        one.GetLetter(0).Character = 'C';
        writeLetterFile(path, one);
    }
    auto before = snapshot();
    dialogs->fileAnswers.push_back(path);
    click(form->ButOpeLet);
    ASSERT_TRUE(dialogs->errors.empty());
    auto expected = before;
    for (const char* n : {"GrLern", "ButAnalyse", "ButSavLet", "ButAddLet", "LetNr"}) expected[n].first = true;
    EXPECT_EQ(snapshot(), expected);
    EXPECT_EQ(form->CurrentNet->LetterSet->Count, 1);
    EXPECT_EQ(form->CurrentNet->Patterns->GetPair(0).GetTarget(2), 1.0);
    EXPECT_EQ(form->LabAnzLet->text(), "0-0");
}

TEST_F(Ocr, LetterSetsAreNotReplacedDuringARun) {
    click(form->Button14);
    const CLetterSet* letters = form->CurrentNet->LetterSet.get();
    const CMusterSatz* patterns = form->CurrentNet->Patterns.get();
    dialogs->fileAnswers.push_back(file("never-asked.ocr"));
    bool ran = false;
    QTimer::singleShot(0, [&] {
        ran = true;
        form->guard([&] { form->Button14Click(); });
        form->guard([&] { form->ButOpeLetClick(); });
        click(form->ButAddLet); // growing the set stays possible
        click(form->Button5);
    });
    click(form->Button7);
    ASSERT_TRUE(ran);
    EXPECT_EQ(form->CurrentNet->LetterSet.get(), letters);
    EXPECT_EQ(form->CurrentNet->Patterns.get(), patterns);
    EXPECT_EQ(letters->Count, 2);
    EXPECT_EQ(patterns->Count, 2);
    EXPECT_TRUE(dialogs->fileDialogsShown.empty());
    EXPECT_TRUE(dialogs->errors.empty());
}

TEST_F(Ocr, FailedOpenChangesNothingAndNamesTheFile) {
    click(form->Button14);
    click(form->ButAddLet);
    type(form->LetNr, "1");
    type(form->sollchar, "M");
    const CLetterSet* letters = form->CurrentNet->LetterSet.get();
    const CMusterSatz* patterns = form->CurrentNet->Patterns.get();
    const QImage shown = pictureOf(form->ImOCRLernZoom);
    auto before = snapshot();

    std::vector<double> oneLetter(1 + 4097, 0.0);
    oneLetter[0] = 1;
    oneLetter[1] = 65;
    auto with = [](std::vector<double> r, std::size_t i, double v) {
        r[i] = v;
        return r;
    };
    std::vector<double> twoAnnouncedOneGiven = with(oneLetter, 0, 2);
    const struct {
        const char* name;
        std::vector<double> records; // empty: no file at all
        const char* said;
    } cases[] = {
        {"missing.ocr", {}, "\": cannot be opened"},
        {"short.ocr", twoAnnouncedOneGiven, "\" is damaged: it ends before"},
        {"cut.ocr", std::vector<double>(oneLetter.begin(), oneLetter.end() - 1), "\" is damaged: it ends before"},
        {"none.ocr", with(oneLetter, 0, 0), "\" is not a Quillmark letter file: it holds 0 letters"},
        {"many.ocr", with(oneLetter, 0, 101), "\" is not a Quillmark letter file: it holds 101 letters"},
        {"huge.ocr", with(oneLetter, 0, 1e10), "\" is not a Quillmark letter file: its number of letters"},
        {"nan.ocr", with(oneLetter, 1, std::numeric_limits<double>::quiet_NaN()), "\" is damaged: the character"},
        {"inf.ocr", with(oneLetter, 1, -std::numeric_limits<double>::infinity()), "\" is damaged: the character"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = file(c.name);
        if (!c.records.empty()) writeRecords(path, c.records);
        dialogs->errors.clear();
        dialogs->fileAnswers.push_back(path);
        click(form->ButOpeLet);
        ASSERT_EQ(dialogs->errors.size(), 1u);
        EXPECT_TRUE(dialogs->errors[0].startsWith("File \"" + path + QString::fromLatin1(c.said)))
            << dialogs->errors[0].toStdString();
        EXPECT_EQ(form->CurrentNet->LetterSet.get(), letters);
        EXPECT_EQ(form->CurrentNet->Patterns.get(), patterns);
        EXPECT_EQ(letters->Count, 2);
        EXPECT_EQ(form->LetNr->text(), "1");
        EXPECT_EQ(form->sollchar->text(), "M");
        EXPECT_EQ(form->LabAnzLet->text(), "0-1");
        EXPECT_EQ(pictureOf(form->ImOCRLernZoom), shown);
        EXPECT_EQ(snapshot(), before);
    }

    // A save that cannot be made says so and leaves no file.
    const QString bad = file("no-such-folder/x.ocr");
    dialogs->errors.clear();
    dialogs->fileAnswers.push_back(bad);
    click(form->ButSavLet);
    ASSERT_EQ(dialogs->errors.size(), 1u);
    EXPECT_TRUE(dialogs->errors[0].contains(bad));
    EXPECT_FALSE(QFile::exists(bad));
}

// --- an OCR network of another shape ---

TEST_F(Ocr, CommandsRefuseANetworkOfAnotherShape) {
    const QString net = file("small.net");
    writeNetFile(net, *makeNetwork(std::vector<std::int32_t>{10, 3, 4}, 'O'));
    dialogs->fileAnswers.push_back(net);
    click(form->Button10);
    ASSERT_TRUE(dialogs->errors.empty());
    ASSERT_EQ(form->CurrentNet->Mode, 'O');
    const QString letters = file("one.ocr");
    {
        CLetterSet one(1);
        writeLetterFile(letters, one);
    }
    stroke(form->ImOCRTestDraw, {{5, 5}, {50, 50}});
    block(form->ImOCRLernDraw, 20, 20, 40, 40);
    const QImage testPad = pictureOf(form->ImOCRTestDraw), chart = pictureOf(form->ImErg);
    auto before = snapshot();

    const struct {
        const char* name;
        std::function<void()> command;
    } commands[] = {
        {"New Letterset", [&] { click(form->Button14); }},
        {"Open",
         [&] {
             dialogs->fileAnswers.push_back(letters);
             click(form->ButOpeLet);
         }},
        {"OCR>>", [&] { click(form->Button16); }},
        {"V", [&] { click(form->AusQuelle); }},
        {"Prepare+Add >>", [&] { form->guard([&] { form->ButAnalyseClick(); }); }}, // its button is disabled
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c.name);
        dialogs->errors.clear();
        c.command();
        ASSERT_EQ(dialogs->errors.size(), 1u);
        EXPECT_TRUE(dialogs->errors[0].contains("225 inputs and 26 outputs")) << dialogs->errors[0].toStdString();
        EXPECT_TRUE(dialogs->errors[0].contains("10 inputs and 4 outputs")) << dialogs->errors[0].toStdString();
        EXPECT_FALSE(form->CurrentNet->LetterSet);
        EXPECT_FALSE(form->CurrentNet->Patterns);
        EXPECT_EQ(pictureOf(form->ImOCRTestDraw), testPad);
        EXPECT_EQ(pictureOf(form->ImErg), chart);
        EXPECT_EQ(snapshot(), before);
    }
    EXPECT_EQ(dialogs->fileDialogsShown.size(), 1u); // only "Load Net" asked for a file
}

// --- from end to end, as a user teaches three letters ---

TEST_F(Ocr, TaughtLettersAreRecognisedWhenDrawnAgain) {
    struct Letter {
        const char* character;
        int output;                                      // 1 for "A"
        std::vector<std::vector<QPoint>> taught, tested; // strokes
    };
    const std::vector<Letter> alphabet = {
        {"I", 9, {{{32, 6}, {32, 58}}}, {{{20, 22}, {21, 48}}}},
        {"O",
         15,
         {{{12, 12}, {52, 12}, {52, 52}, {12, 52}, {12, 12}}},
         {{{22, 20}, {46, 20}, {46, 44}, {22, 44}, {22, 20}}}},
        {"X", 24, {{{10, 10}, {54, 54}}, {{54, 10}, {10, 54}}}, {{{16, 14}, {44, 44}}, {{44, 14}, {16, 44}}}},
    };

    click(form->Button14);
    qm::randomSeed(7);
    ASSERT_TRUE(form->ButReset->isEnabled() && form->GrLern->isEnabled());
    click(form->ButReset); // weights from the seeded generator: a repeatable run
    for (std::size_t k = 0; k < alphabet.size(); ++k) {
        if (k > 0) {
            click(form->ButAddLet);
            type(form->LetNr, QString::number(k));
            ASSERT_EQ(form->sollchar->text(), ""); // a letter not yet prepared
        }
        for (const auto& s : alphabet[k].taught) stroke(form->ImOCRLernDraw, s);
        type(form->sollchar, alphabet[k].character);
        click(form->ButAnalyse);
    }
    ASSERT_TRUE(dialogs->errors.empty());
    ASSERT_EQ(form->CurrentNet->LetterSet->Count, 3);
    for (std::size_t k = 0; k < alphabet.size(); ++k)
        EXPECT_EQ(pair(static_cast<int>(k)).GetTarget(alphabet[k].output - 1), 1.0);

    // The error weighs each miss by o (1 - o), so a saturated wrong output barely counts: the
    // target must be low for every output to be learnt.
    type(form->sollerror, qm::formatGeneral(1e-8));
    // A run that never reached its target is stopped rather than left to hang the test.
    bool stopped = false;
    QTimer guardTimer; // ends with the test, so it can never fire into a later one
    guardTimer.setSingleShot(true);
    QObject::connect(&guardTimer, &QTimer::timeout, [&] {
        stopped = true;
        click(form->Button5);
    });
    guardTimer.start(60000);
    click(form->Button8);
    guardTimer.stop();
    ASSERT_FALSE(stopped);
    ASSERT_TRUE(form->ErrorLabel->text().endsWith(" finished!"));

    for (const Letter& l : alphabet) {
        SCOPED_TRACE(l.character);
        click(form->ButTestClear);
        for (const auto& s : l.tested) stroke(form->ImOCRTestDraw, s);
        click(form->Button16);
        EXPECT_EQ(strongestOutput(), l.output);
        EXPECT_EQ(markedLetter(), l.output);
    }
    EXPECT_TRUE(dialogs->errors.empty());
}

// One error, one message: a letter that cannot be drawn fails the letter number's own
// handler, run when a command or the field itself corrects the number, and the handler that
// set the number ends there instead of failing again.
TEST_F(Ocr, ALetterThatCannotBeDrawnGivesOneMessage) {
    std::vector<double> recs{2, 65};
    recs.resize(1 + 4097, 0.0);
    recs[2] = 1e300; // a pixel no colour can show
    recs.push_back(66);
    recs.resize(1 + 2 * 4097, 0.0);
    const QString bright = file("bright.ocr");
    writeRecords(bright, recs);

    click(form->Button14);
    click(form->ButAddLet);
    type(form->LetNr, "1"); // another number shown, so "Open" changes it
    dialogs->errors.clear();
    dialogs->fileAnswers.push_back(bright);
    click(form->ButOpeLet);
    ASSERT_EQ(dialogs->errors.size(), 1u);
    EXPECT_EQ(form->CurrentNet->LetterSet->Count, 2);
    EXPECT_EQ(form->LetNr->text(), "0");

    // A number beyond the set is corrected to the last letter; here letter 0 cannot be drawn.
    std::swap_ranges(recs.begin() + 1, recs.begin() + 1 + 4097, recs.begin() + 1 + 4097);
    writeRecords(bright, recs);
    dialogs->fileAnswers.push_back(bright);
    click(form->ButOpeLet);
    dialogs->errors.clear();
    type(form->LetNr, "7");
    EXPECT_EQ(dialogs->errors.size(), 1u);
    EXPECT_EQ(form->LetNr->text(), "1");
}

// The handler that failed on letter 0 has replaced the sets all the same: the window then
// describes the set it holds, not the one before.
TEST_F(Ocr, AfterALetterThatCannotBeDrawnTheStatusLineCountsTheNewSet) {
    std::vector<double> recs{1, 65};
    recs.resize(1 + 4097, 0.0);
    recs[2] = 1e300; // a pixel no colour can show
    const QString bright = file("bright.ocr");
    writeRecords(bright, recs);

    click(form->Button14);
    click(form->ButAddLet);
    ASSERT_TRUE(form->StatusLine->text().contains("of 2 letters")) << form->StatusLine->text().toStdString();
    dialogs->errors.clear();
    dialogs->fileAnswers.push_back(bright);
    click(form->ButOpeLet);
    ASSERT_EQ(dialogs->errors.size(), 1u);
    ASSERT_EQ(form->CurrentNet->LetterSet->Count, 1);
    EXPECT_TRUE(form->StatusLine->text().startsWith("Right: ")) << form->StatusLine->text().toStdString();
    EXPECT_TRUE(form->StatusLine->text().contains("of 1 letter")) << form->StatusLine->text().toStdString();
    EXPECT_EQ(form->LabAnzLet->text(), "0-0");
}
