// The pattern strip, the pair number and "Add Pattern" as a user drives them.
#include "tests/support/form_fixture.h"

#include "engine/netfile.h"
#include "patterns/patternfile.h"

class PatternEditor : public FormFixture {
protected:
    // "Load Net" of a Simple network of these sizes, then "New Patternset".
    void loadNetAndNewSet(const std::vector<std::int32_t>& sizes) {
        const QString path = file("loaded.net");
        writeNetFile(path, *makeNetwork(sizes, 'P'));
        dialogs->fileAnswers.push_back(path);
        click(form->Button10);
        click(form->ButPatternsSetNew);
    }
};

namespace {
double input(TForm1& f, int pair, int i) { return f.CurrentNet->Patterns->GetPair(pair).GetInput(i); }
double target(TForm1& f, int pair, int t) { return f.CurrentNet->Patterns->GetPair(pair).GetTarget(t); }
} // namespace

TEST_F(PatternEditor, NewSetOnAStripOf250DrawsThreeCellsOf83) {
    newNet({2, 2, 1});
    click(form->ButPatternsSetNew);
    EXPECT_EQ(form->LabAnzPat->text(), "0-0");
    EXPECT_EQ(form->ImagePat->clientWidth(), 249);
    EXPECT_EQ(form->ImagePat->width(), 249);
    EXPECT_EQ(form->ImagePat->canvas().width(), 249);
    for (int x : {1, 41, 81, 84, 164, 167, 247}) EXPECT_EQ(pixel(form->ImagePat, x, 20), qm::clWhite) << x;
    for (int x : {0, 83}) EXPECT_EQ(pixel(form->ImagePat, x, 20), qm::clBlue) << x;
    EXPECT_EQ(pixel(form->ImagePat, 166, 0), qm::clRed);
    EXPECT_EQ(pixel(form->ImagePat, 166, 40), qm::clRed);
    // The last column of each cell is never painted: black from the clearing at ">>Next".
    for (int x : {82, 165, 248}) EXPECT_EQ(pixel(form->ImagePat, x, 20), qm::clBlack) << x;
}

TEST_F(PatternEditor, ClicksToggleTheCellUnderThePointer) {
    newNet({2, 2, 1});
    click(form->ButPatternsSetNew);
    mouseDown(form->ImagePat, 100, 20);
    EXPECT_EQ(input(*form, 0, 1), 1.0);
    EXPECT_EQ(input(*form, 0, 0), 0.0);
    EXPECT_EQ(pixel(form->ImagePat, 100, 20), qm::clBlack);
    mouseDown(form->ImagePat, 100, 20, Qt::RightButton); // any button toggles
    EXPECT_EQ(input(*form, 0, 1), 0.0);
    EXPECT_EQ(pixel(form->ImagePat, 100, 20), qm::clWhite);
    mouseDown(form->ImagePat, 200, 3);
    EXPECT_EQ(target(*form, 0, 0), 1.0);
    EXPECT_EQ(pixel(form->ImagePat, 200, 20), qm::clBlack);
    // Redrawing with the same cells never changes the width again.
    click(form->ButAddPat);
    EXPECT_EQ(form->ImagePat->clientWidth(), 249);
}

TEST_F(PatternEditor, LoadedValuesShowByTheirHalfAndToggleToTheOtherSide) {
    newNet({2, 2, 1});
    QString path = file("halves.pat");
    writeRecords(path, {1, 2, 1, 0.5, 0.3, 0.0});
    dialogs->fileAnswers.push_back(path);
    click(form->ButOpen);
    EXPECT_EQ(pixel(form->ImagePat, 40, 20), qm::clBlack);  // 0.5
    EXPECT_EQ(pixel(form->ImagePat, 120, 20), qm::clWhite); // 0.3
    mouseDown(form->ImagePat, 40, 20);
    mouseDown(form->ImagePat, 120, 20);
    EXPECT_EQ(input(*form, 0, 0), 0.0);
    EXPECT_EQ(input(*form, 0, 1), 1.0);
}

TEST_F(PatternEditor, PairNumberIsPulledIntoRangeAndAddKeepsThePairShown) {
    newNet({2, 2, 1});
    click(form->ButPatternsSetNew);
    click(form->ButAddPat);
    EXPECT_EQ(form->LabAnzPat->text(), "0-1");
    click(form->ButAddPat);
    EXPECT_EQ(form->LabAnzPat->text(), "0-2");
    form->CurrentNet->Patterns->GetPair(2).SetInput(0, 1.0); // pair 2 is the one with a black first cell

    const struct {
        const char* typed;
        const char* shown; // the field afterwards
        bool pair2;        // pair 2 drawn
    } cases[] = {{"7", "2", true}, {"-4", "0", false}, {"1", "1", false}, {"2", "2", true}, {"x", "x", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        type(form->PatNr, c.typed);
        EXPECT_EQ(form->PatNr->text(), c.shown);
        EXPECT_EQ(pixel(form->ImagePat, 40, 20), c.pair2 ? qm::clBlack : qm::clWhite);
    }

    type(form->PatNr, "1");
    click(form->ButAddPat);
    EXPECT_EQ(form->LabAnzPat->text(), "0-3");
    EXPECT_EQ(form->PatNr->text(), "1");
    EXPECT_EQ(form->CurrentNet->Patterns->Count, 4);
    EXPECT_EQ(input(*form, 3, 0), 0.0);
    EXPECT_TRUE(dialogs->errors.empty());
}

TEST_F(PatternEditor, NewSetDiscardsEveryPairWithoutAsking) {
    newNet({2, 2, 1});
    click(form->ButPatternsSetNew);
    click(form->ButAddPat);
    type(form->PatNr, "1");
    mouseDown(form->ImagePat, 10, 10);
    click(form->ButPatternsSetNew);
    EXPECT_EQ(form->CurrentNet->Patterns->Count, 1);
    EXPECT_EQ(form->PatNr->text(), "0");
    EXPECT_EQ(input(*form, 0, 0), 0.0);
    EXPECT_TRUE(dialogs->boxesShown.empty());
}

TEST_F(PatternEditor, StripFollowsTheWidthOfAWiderNetworkLoadedLater) {
    newNet({2, 2, 1});
    click(form->ButPatternsSetNew); // picture made 249 wide
    loadNetAndNewSet({5, 3, 2});
    // 7 cells of round(400 / 7) = 57: the strip and its picture are 399 wide.
    EXPECT_EQ(form->ImagePat->clientWidth(), 399);
    EXPECT_EQ(form->ImagePat->canvas().width(), 399);
    EXPECT_EQ(pixel(form->ImagePat, 6 * 57, 20), qm::clBlue);
    EXPECT_EQ(pixel(form->ImagePat, 6 * 57 + 20, 20), qm::clWhite);
    mouseDown(form->ImagePat, 6 * 57 + 20, 20); // the last target
    EXPECT_EQ(target(*form, 0, 1), 1.0);
    EXPECT_EQ(pixel(form->ImagePat, 6 * 57 + 20, 20), qm::clBlack);
}

// After "Load Net" the strip is 400 wide; rounded up, 110 cells of 4 would reach past the
// group's 425. The widest cells that fit with the strip's margin on both sides are 3 wide.
TEST_F(PatternEditor, CellsNeverReachPastTheGroup) {
    newNet({2, 2, 1});
    loadNetAndNewSet({100, 3, 10});
    EXPECT_EQ(form->ImagePat->clientWidth(), 330);
    EXPECT_LE(form->ImagePat->geometry().right(), form->GrSimpleLearn->width() - 8);
    mouseDown(form->ImagePat, 109 * 3 + 1, 20); // the last target
    EXPECT_EQ(target(*form, 0, 9), 1.0);
    EXPECT_EQ(pixel(form->ImagePat, 109 * 3 + 1, 20), qm::clBlack);
    // Cells that fit as rounded keep their width: 7 cells of 57.
    loadNetAndNewSet({5, 3, 2});
    EXPECT_EQ(form->ImagePat->clientWidth(), 399);
}

TEST_F(PatternEditor, StripsWithoutCellsDrawNothingAndIgnoreClicks) {
    // No cells at all (0 inputs, 0 outputs), and cells narrower than half a pixel.
    for (std::vector<int> sizes : {std::vector<int>{0, 0}, std::vector<int>{600, 1}}) {
        SCOPED_TRACE(sizes[0]);
        recreate();
        newNet(sizes);
        click(form->ButPatternsSetNew);
        EXPECT_EQ(form->LabAnzPat->text(), "0-0");
        mouseDown(form->ImagePat, 0, 20);
        mouseDown(form->ImagePat, 100, 20);
        click(form->ButAddPat);
        EXPECT_EQ(form->CurrentNet->Patterns->Count, 2);
        EXPECT_TRUE(dialogs->errors.empty()) << dialogs->errors.front().toStdString();
    }
}
