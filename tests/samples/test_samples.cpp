// The shipped sample files, opened through the window's own commands as a user opens them,
// and the generator that made them.
#include "tests/support/form_fixture.h"

#include "samples/letterforms.h"
#include "samples/samplesets.h"

#include "engine/netfile.h"
#include "ocr/letterfile.h"
#include "patterns/patternfile.h"

#include <QDir>

namespace {

// The letter (1 for "A") whose label the recognition chart shows on green; 0 when none is.
int markedLetter(const QmImage* chart) {
    const qm::Canvas* c = chart->model().picture();
    // 1000 stands for "no green seen", so the chart has to be narrower than that for a green pixel
    // to count.
    int minX = 1000;
    for (int x = 0; x < c->width(); ++x)
        for (int y = 0; y < c->height(); ++y)
            if (c->pixel(x, y) == qm::clGreen) minX = std::min(minX, x);
    // Letter n owns the 14 columns from 14n - 2 to 14n + 11: a leftmost green pixel at x = 12 or x
    // = 25 gives 1, and x = 26 gives 2.
    return minX == 1000 ? 0 : (minX + 2) / 14;
}

} // namespace

// Each loader queues a sample's path and then clicks the button that asks for a file. The error
// log grows for the life of a window, so an error left by an earlier step also fails every later
// load in that window.
class Samples : public FormFixture {
protected:
    void loadNet(const char* name) {
        // The answer has to be queued before the click, because the dialog is answered during it
        // and an empty queue means cancel.
        dialogs->fileAnswers.push_back(sample(name));
        click(form->Button10);
        // A failed ASSERT leaves only this helper, and the test body goes on after the call. The
        // message is built only on failure, so front() is not reached on an empty list.
        ASSERT_TRUE(dialogs->errors.empty()) << dialogs->errors.front().toStdString();
    }
    void openPatterns(const char* name) {
        dialogs->fileAnswers.push_back(sample(name));
        click(form->ButOpen);
        ASSERT_TRUE(dialogs->errors.empty()) << dialogs->errors.front().toStdString();
        ASSERT_TRUE(dialogs->boxesShown.empty()) << "the file does not fit the network";
    }
    void openLetters(const char* name) {
        dialogs->fileAnswers.push_back(sample(name));
        click(form->ButOpeLet);
        ASSERT_TRUE(dialogs->errors.empty()) << dialogs->errors.front().toStdString();
    }
    std::vector<std::int32_t> sizes() const {
        std::vector<std::int32_t> s;
        // Count includes neuron 0, which stands beside the ordinary ones: counts of 3, 3 and 2
        // read as sizes 2, 2 and 1.
        for (const CNeuronlayer& l : form->CurrentNet->Layers) s.push_back(l.Count - 1);
        return s;
    }
    double output(int neuron) const {
        return form->CurrentNet->Layers.back().Neurons[static_cast<std::size_t>(neuron)].GetOutput();
    }
};

TEST_F(Samples, XorNetAnswersXorOnTheNetworkViewAsSoonAsItIsLoaded) {
    loadNet("xor-trained.net");
    EXPECT_EQ(form->CurrentNet->Mode, 'P');
    EXPECT_EQ(sizes(), (std::vector<std::int32_t>{2, 2, 1}));
    EXPECT_TRUE(form->GrSimpleLearn->isVisible());
    // Clicking an input neuron of the view toggles it; the loaded view starts with both at 0.
    const std::int32_t S = form->CurrentNet->Layers.front().Spacing;
    auto toggle = [&](int neuron) { click(form->Image, QPoint(10 + neuron * S, 10)); };
    struct Case {
        int toggleFirst; // input neuron clicked before looking (0: none)
        int a, b;
    };
    // The clicks add up, so the order of the cases matters: from 0,0 a click on neuron 1 gives
    // 1,0, one on neuron 2 gives 1,1, and a second one on neuron 1 gives 0,1.
    for (Case c : {Case{0, 0, 0}, Case{1, 1, 0}, Case{2, 1, 1}, Case{1, 0, 1}}) {
        if (c.toggleFirst) toggle(c.toggleFirst);
        const auto& in = form->CurrentNet->Layers.front().Neurons;
        ASSERT_EQ(in[1].GetOutput(), c.a);
        ASSERT_EQ(in[2].GetOutput(), c.b);
        EXPECT_NEAR(output(1), c.a ^ c.b, 0.2) << c.a << " xor " << c.b;
    }

    // Its pattern file fits it, and it answers every pair of it.
    openPatterns("xor.pat");
    ASSERT_EQ(form->CurrentNet->Patterns->Count, 4);
    EXPECT_EQ(form->StatusLine->text(), QStringLiteral("Right: 4 of 4 pairs"));
    // The status line only gives a total; asking pair by pair names the one that fails.
    for (std::int32_t p = 0; p < 4; ++p) EXPECT_TRUE(samples::answers(*form->CurrentNet, p, 0.2)) << "pair " << p;
}

TEST_F(Samples, PatternFilesHaveTheShapesOfTheirNetworks) {
    struct Case {
        const char* file;
        std::vector<int> net;
        std::int32_t pairs;
        std::function<double(int pair, int target)> target;
        std::function<double(int pair, int input)> input;
    };
    // Expected values are computed from the pair number: xor pair 2 has inputs 2 >> 1 = 1 and 2 &
    // 1 = 0 and target 1, while encoder pair 3 has a 1 at input 3 and at target 3 and 0 elsewhere.
    const Case cases[] = {
        {"xor.pat",
         {2, 2, 1},
         4,
         [](int p, int) { return (p >> 1) ^ (p & 1); },
         [](int p, int i) { return i == 0 ? p >> 1 : p & 1; }},
        {"encoder-8-3-8.pat", {8, 3, 8}, 8, [](int p, int t) { return p == t; }, [](int p, int i) { return p == i; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // A new window also brings new dialog queues and logs, so no answer or error of one case
        // reaches the next.
        recreate();
        newNet(c.net);
        openPatterns(c.file);
        EXPECT_TRUE(ownEnabled(form->GrLern));
        const CMusterSatz& set = *form->CurrentNet->Patterns;
        ASSERT_EQ(set.Count, c.pairs);
        for (std::int32_t p = 0; p < set.Count; ++p) {
            const CMusterPaar& pair = set.GetPair(p);
            for (int i = 0; i < set.InputCount; ++i) EXPECT_EQ(pair.GetInput(i), c.input(p, i)) << p << "," << i;
            for (int t = 0; t < set.TargetCount; ++t) EXPECT_EQ(pair.GetTarget(t), c.target(p, t)) << p << "," << t;
        }
    }
}

TEST_F(Samples, AlphabetNetRecognisesEveryLetterOfBothLetterFiles) {
    loadNet("alphabet-trained.net");
    EXPECT_EQ(form->CurrentNet->Mode, 'O');
    EXPECT_EQ(sizes(), (std::vector<std::int32_t>{225, 20, 26}));
    for (const char* file : {"alphabet-1.ocr", "alphabet-2.ocr"}) {
        SCOPED_TRACE(file);
        openLetters(file);
        const CLetterSet& letters = *form->CurrentNet->LetterSet;
        ASSERT_EQ(letters.Count, 52);
        EXPECT_EQ(form->LabAnzLet->text(), "0-51");
        EXPECT_EQ(form->StatusLine->text(), QStringLiteral("Right: 52 of 52 letters"));
        std::map<char, int> drawings;
        for (std::int32_t i = 0; i < letters.Count; ++i) {
            // The browser shows letter i, "V" asks the network about it.
            type(form->LetNr, QString::number(i));
            ASSERT_EQ(form->LetNr->value(), i);
            const char c = static_cast<char>(letters.GetLetter(i).Character);
            EXPECT_EQ(form->sollchar->text(), QString(QChar(c)));
            ++drawings[c];
            click(form->AusQuelle);
            // 'A' is 65, so c - 64 gives 1 for "A" and 26 for "Z", the numbering of markedLetter,
            // whose 0 for an unmarked chart can match no capital.
            EXPECT_EQ(markedLetter(form->ImErg), c - 64) << "letter " << i << " (" << c << ")";
        }
        // A total of 52 could hide a missing letter behind a third copy of another; 26 characters
        // with two drawings each rule that out.
        ASSERT_EQ(drawings.size(), 26u);
        for (auto [c, n] : drawings) EXPECT_EQ(n, 2) << c;
    }
}

TEST_F(Samples, LetterFilesTrainInTheWindow) {
    newNet({225, 20, 26}, false);
    for (const char* file : {"alphabet-1.ocr", "alphabet-2.ocr"}) {
        SCOPED_TRACE(file);
        openLetters(file);
        ASSERT_EQ(form->CurrentNet->Patterns->Count, 52);
        ASSERT_TRUE(form->Button3->isEnabled());
        // After the first file the label may already end in " finished!", so the text from before
        // the click is kept to show that this run wrote a new one.
        const QString before = form->ErrorLabel->text();
        click(form->Button3); // 1000 steps
        EXPECT_TRUE(dialogs->errors.empty());
        EXPECT_NE(form->ErrorLabel->text(), before);
        EXPECT_TRUE(form->ErrorLabel->text().endsWith(QStringLiteral(" finished!")));
    }
}

// The drawings reach the letters exactly as a user's would: the generator's strokes, drawn on
// the letter pad with the mouse and prepared with "Prepare+Add >>", give the generator's letter.
TEST_F(Samples, GeneratorDrawsAndPreparesAsTheLetterPadDoes) {
    newNet({225, 20, 26}, false);
    click(form->Button14);
    for (int i = 0; i < 26; ++i) {
        SCOPED_TRACE(i);
        // Letter i needs an empty pad, as drawPad also starts each letter on a black one.
        click(form->ButClear);
        for (const samples::Stroke& s : samples::drawing(samples::kLetterFileSeeds[0], i)) {
            QTest::mousePress(form->ImOCRLernDraw, Qt::LeftButton, Qt::NoModifier, QPoint(s.front().x, s.front().y));
            for (std::size_t k = 1; k < s.size(); ++k) QTest::mouseMove(form->ImOCRLernDraw, QPoint(s[k].x, s[k].y));
            QTest::mouseRelease(form->ImOCRLernDraw, Qt::LeftButton, Qt::NoModifier, QPoint(s.back().x, s.back().y));
        }
        type(form->sollchar, QString(QChar(samples::characterOf(i))));
        click(form->ButAnalyse);
        const CLetter expected = samples::letterOf(samples::kLetterFileSeeds[0], i);
        // The test counts on the letter just prepared standing at index 0 after each click, not at
        // index i.
        const CLetter& drawn = form->CurrentNet->LetterSet->GetLetter(0);
        EXPECT_EQ(drawn.Character, expected.Character);
        EXPECT_EQ(drawn.Pixels, expected.Pixels);
    }
}

// The shipped letter and pattern files are what the generator makes: their content is ours and
// can be rebuilt.
TEST_F(Samples, GeneratorRebuildsTheShippedFilesByteForByte) {
    for (int f = 0; f < 2; ++f) {
        const QString name = QStringLiteral("alphabet-%1.ocr").arg(f + 1);
        writeLetterFile(file(name), *samples::letterSet(samples::kLetterFileSeeds[f], samples::kLettersPerFile));
        EXPECT_EQ(bytes(file(name)), bytes(sample(name.toLatin1().constData()))) << name.toStdString();
    }
    writePatternFile(file("xor.pat"), *samples::xorPatterns());
    EXPECT_EQ(bytes(file("xor.pat")), bytes(sample("xor.pat")));
    writePatternFile(file("encoder.pat"), *samples::encoderPatterns());
    EXPECT_EQ(bytes(file("encoder.pat")), bytes(sample("encoder-8-3-8.pat")));
}

// Drawings the network never learnt, from other seeds of the same generator.
TEST_F(Samples, AlphabetNetRecognisesNineInTenOtherDrawings) {
    std::unique_ptr<CNeuronet> net = readNetFile(sample("alphabet-trained.net"));
    int right = 0, all = 0;
    for (int k = 0; k < samples::kSecondSetCount; ++k) {
        // Set k takes the first seed plus k, and 26 letters make one drawing of each character.
        auto set = samples::letterSet(samples::kSecondSetFirstSeed + static_cast<std::uint64_t>(k), 26);
        for (std::int32_t i = 0; i < set->Count; ++i, ++all)
            right += samples::recognise(*net, set->GetLetter(i)) == set->GetLetter(i).Character - 64;
    }
    // Whole numbers keep the limit exact: of 260 drawings 234 would pass, as 2340 >= 2340, and 233
    // would not.
    EXPECT_GE(right * 10, all * 9) << right << " of " << all;
}
