// The window as created: every control of the window description in its place.
#include "tests/support/form_fixture.h"

#include "engine/netfile.h"
#include "platform/localenum.h"

#include <QGroupBox>
#include <QLabel>
#include <QWheelEvent>

#include <algorithm>
#include <climits>

namespace {

// Checks the window as built and the way commands change it. The layout tests compare the controls
// with a table of names, places, texts and states, and then try the spin edits and the layer grid
// with typing, keys, wheel and mouse. The state tests record the enabled and visible state of the
// controls, run one command and compare with the earlier record plus the listed changes, so an
// unexpected change fails as well. Their set-up decides which controls are already enabled, so the
// order of clicks before a checked command matters.
QString textOf(QWidget* w) {
    if (auto* b = qobject_cast<QPushButton*>(w)) return b->text();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
    // A widget of another class has no caption to read here and gives an empty string.
    return {};
}

} // namespace

using WindowLayout = FormFixture;

TEST_F(WindowLayout, EveryControlHasItsNamePlaceTextAndState) {
    EXPECT_EQ(form->windowTitle(), "Quillmark");
    // Place and size of the outer window, frame and title bar included.
    EXPECT_EQ(form->frameGeometry(), QRect(97, 120, 876, 607));
    // Fixes the size of the table first, as the loop below would pass without checking anything if
    // the table were empty.
    ASSERT_EQ(windowLayout().size(), 63u);
    for (const ControlRow& row : windowLayout()) {
        SCOPED_TRACE(row.name);
        auto* w = form->findChild<QWidget*>(QString::fromLatin1(row.name));
        // Must stop the test here, because the pointer is dereferenced by the checks that follow.
        ASSERT_NE(w, nullptr);
        // A row without a parent name belongs directly to the form.
        QWidget* parent = row.parent ? form->findChild<QWidget*>(QString::fromLatin1(row.parent)) : form.get();
        EXPECT_EQ(w->parentWidget(), parent);
        if (row.kind == ControlRow::Label) { // at least as wide as laid out, wider for a longer text
            EXPECT_EQ(w->pos(), QPoint(row.left, row.top));
            EXPECT_EQ(w->height(), row.height);
            EXPECT_GE(w->width(), row.width);
        } else {
            EXPECT_EQ(w->geometry(), QRect(row.left, row.top, row.width, row.height));
        }
        EXPECT_EQ(ownEnabled(w), row.enabled);
        EXPECT_EQ(ownVisible(w), row.visible);
        if (row.kind == ControlRow::Button || row.kind == ControlRow::Label || row.kind == ControlRow::Edit ||
            row.kind == ControlRow::GroupBox || row.kind == ControlRow::AutoLabel) {
            EXPECT_EQ(textOf(w), QString::fromUtf8(row.text));
        }
    }
    // The members are the controls of the same names.
    EXPECT_EQ(form->Rows->objectName(), "Rows");
    EXPECT_EQ(form->Button5->objectName(), "Button5");
    EXPECT_EQ(form->ErrorImage->objectName(), "ErrorImage");
    EXPECT_EQ(form->Rows->value(), 2);
    EXPECT_EQ(form->PatNr->text(), "0");
    EXPECT_EQ(form->RadioGroup1->itemIndex(), 1);
    EXPECT_EQ(form->AnzGrid->columnCount(), 2);
    // One heading row and ten layer rows, the most that Rows allows, although Rows itself starts
    // at 2.
    EXPECT_EQ(form->AnzGrid->rowCount(), 11);
    EXPECT_EQ(form->AnzGrid->columnWidth(0), 37);
    // The expected text goes through formatGeneral(), so the check does not depend on how the
    // decimal sign is written.
    EXPECT_EQ(form->etaedit->text(), qm::formatGeneral(0.2));
    EXPECT_EQ(form->sollerror->text(), qm::formatGeneral(0.005));
    for (const FileDialog* d : {&form->SaveDialogPat, &form->OpenDialogPat, &form->OpenDialogNet, &form->SaveDialogNet,
                                &form->OpenDialogOCR, &form->SaveDialogOCR})
        EXPECT_EQ(d->initialDir, "ocr-files");
    EXPECT_EQ(form->OpenDialogPat.filter, "Pattern-Files (*.pat)");
    EXPECT_EQ(form->SaveDialogNet.filter, "Net-Files (*.net)");
    EXPECT_EQ(form->OpenDialogOCR.filter, "OCR-Patternfile (*.ocr)");
    EXPECT_TRUE(form->SaveDialogPat.save);
    EXPECT_FALSE(form->OpenDialogNet.save);
}

TEST_F(WindowLayout, CreationPaintsTheLearningPadsBlackAndNoNetworkExists) {
    for (QmImage* im : {form->ImOCRLernNeur, form->ImOCRLernDraw, form->ImOCRLernZoom}) {
        SCOPED_TRACE(im->objectName().toStdString());
        ASSERT_TRUE(im->model().hasPicture());
        EXPECT_EQ(pixel(im, 0, 0), qm::clBlack);
        // The corner opposite the first one, so a picture painted over just part of the pad is
        // noticed.
        EXPECT_EQ(pixel(im, im->clientWidth() - 1, im->clientHeight() - 1), qm::clBlack);
    }
    EXPECT_EQ(form->CurrentNet, nullptr);
    EXPECT_EQ(form->MaxLayerSize, 0);
    EXPECT_EQ(form->ButReset->text(), "R");
    // Nothing that needs a network can be reached.
    EXPECT_FALSE(form->ButSavNet->isEnabled());
    EXPECT_FALSE(form->GrLern->isEnabled());
    EXPECT_FALSE(form->B2begin->isEnabled());
    // isVisible() is also false when a parent is hidden, so this holds whether the button itself
    // or the box around it is hidden.
    EXPECT_FALSE(form->ButOpen->isVisible());
}

// --- the state table: one command at a time, every other control unchanged ---

namespace {

// The expected effect of one command, as control names. The first two lists concern the enabled
// state and the last two the visible state, so a control may stand in one of each pair: GrNetSpec
// is both enabled and shown by a new network.
struct Changes {
    std::vector<const char*> enabled, disabled, shown, hidden;
};

const std::vector<const char*> patternControls = {"ImagePat", "PatNr", "ButAddPat", "ButSavPat"};
const std::vector<const char*> letterControls = {"ButAnalyse", "ButSavLet", "ButAddLet", "LetNr"};

// The first list is taken by value and extended, so the shared constants stay as they are and
// calls can be nested to join three lists.
std::vector<const char*> with(std::vector<const char*> a, const std::vector<const char*>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

class StateTable : public FormFixture {
protected:
    // The command is expected to set exactly these states and leave every other one.
    void expectRow(const std::function<void()>& command, const Changes& c) {
        auto before = snapshot();
        command();
        auto after = snapshot();
        // The expectation starts as a copy of the state before the command. A control not named in
        // the lists must therefore come out unchanged, and naming one that already has the state
        // does no harm.
        auto expected = before;
        for (const char* n : c.enabled) expected[n].first = true;
        for (const char* n : c.disabled) expected[n].first = false;
        for (const char* n : c.shown) expected[n].second = true;
        for (const char* n : c.hidden) expected[n].second = false;
        // Goes through the whole record, not just the listed names; this is what catches side
        // effects on other controls.
        for (const auto& [name, state] : expected) {
            EXPECT_EQ(after[name].first, state.first) << name << " enabled";
            EXPECT_EQ(after[name].second, state.second) << name << " visible";
        }
    }
    // Writes a small network file for the load tests and returns its path, to be queued as a
    // dialog answer. Mode 'P' gives layers of 2, 2 and 1; otherwise the layers are 225, 4 and 26,
    // with the input and output sizes that the OCR selector writes into the grid.
    QString savedNet(char mode) {
        QString path = file(mode == 'P' ? "simple.net" : "ocr.net");
        std::vector<std::int32_t> sizes =
            mode == 'P' ? std::vector<std::int32_t>{2, 2, 1} : std::vector<std::int32_t>{225, 4, 26};
        writeNetFile(path, *makeNetwork(sizes, mode));
        return path;
    }
    // Leaves a Simple network with a new pattern set, the state in which the learning box and the
    // pattern controls are enabled.
    void simpleNetWithSet() {
        newNet({2, 2, 1});
        click(form->ButPatternsSetNew);
        ASSERT_NE(form->CurrentNet->Patterns, nullptr);
    }
};

TEST_F(StateTable, NewNetResetsToSetUp) {
    simpleNetWithSet();
    form->ocrbuttons_freigeben(); // so that their disabling shows
    // Going back to the set-up disables the learning box, the save and reset buttons and both
    // groups of editing controls, and hides the boxes for learning, testing and the error. The
    // specification box comes back in their place.
    expectRow([&] { click(form->B1Erstellen); },
              {{"GrNetSpec"},
               with(with({"GrLern", "ButSavNet", "ButReset"}, patternControls), letterControls),
               {"GrNetSpec"},
               {"GrOCRLearn", "GrSimpleLearn", "GrError", "GrOCRTest", "Image"}});
    // The width is back at the set-up size; loading a Simple network makes it 400.
    EXPECT_EQ(form->ImagePat->clientWidth(), 250);
}

TEST_F(StateTable, NextInEachMode) {
    click(form->B1Erstellen);
    // The specification box is hidden here but not disabled, unlike after loading a network, so it
    // is missing from the second list.
    expectRow([&] { click(form->B2begin); }, // OCR, the start item
              {{"ButSavNet", "ButReset", "GrOCRLearn", "GrOCRTest"},
               {"GrSimpleLearn"},
               {"GrOCRLearn", "GrError", "GrOCRTest"},
               {"GrSimpleLearn", "GrNetSpec"}});
    for (QmImage* im : {form->ImOCRTestDraw, form->Imgezoomt, form->ImZNeur}) EXPECT_EQ(pixel(im, 5, 5), qm::clBlack);

    click(form->B1Erstellen);
    click(form->RadioGroup1->item(0));
    // The grid still holds the OCR sizes, because switching to Simple writes nothing. Both rows
    // are therefore typed over, 2 for the input and 1 for the output.
    typeCell(1, 1, "2");
    typeCell(1, 2, "1");
    expectRow([&] { click(form->B2begin); }, {{"ButSavNet", "ButReset", "GrSimpleLearn"},
                                              {},
                                              {"GrSimpleLearn", "Image", "GrError"},
                                              {"GrOCRLearn", "GrNetSpec"}});
    EXPECT_EQ(pixel(form->ImagePat, 249, 40), qm::clBlack);
}

TEST_F(StateTable, LoadNetInEachMode) {
    // From an OCR network to a Simple one, and back.
    click(form->B1Erstellen);
    click(form->B2begin);
    form->ocrbuttons_freigeben();
    dialogs->fileAnswers.push_back(savedNet('P'));
    // Both groups of editing controls end up disabled: the new network has no set yet. The letter
    // controls were enabled just before, so that their change can be seen.
    expectRow([&] { click(form->Button10); }, {{"ButSavNet", "ButReset", "GrSimpleLearn"},
                                               with(with({"GrNetSpec", "GrLern"}, letterControls), patternControls),
                                               {"GrError", "GrSimpleLearn", "Image"},
                                               {"GrNetSpec", "GrOCRLearn", "GrOCRTest"}});
    EXPECT_EQ(form->CurrentNet->Mode, 'P');
    EXPECT_EQ(form->ImagePat->clientWidth(), 400);

    // Enables the learning box and the pattern controls again, so that the load below has
    // something to disable.
    click(form->ButPatternsSetNew);
    dialogs->fileAnswers.push_back(savedNet('O'));
    // GrOCRTest is listed as shown but not as enabled: the load of the Simple network had only
    // hidden it, and it is still enabled from the first ">>Next".
    expectRow([&] { click(form->Button10); }, {{"ButSavNet", "ButReset", "GrOCRLearn"},
                                               with(with({"GrNetSpec", "GrLern"}, letterControls), patternControls),
                                               {"GrError", "GrOCRLearn", "GrOCRTest"},
                                               {"GrNetSpec", "GrSimpleLearn", "Image"}});
    EXPECT_EQ(form->CurrentNet->Mode, 'O');
    EXPECT_TRUE(dialogs->errors.empty());
}

TEST_F(StateTable, PatternSetCommandsOpenTheEditorAndTheLearningBox) {
    newNet({2, 2, 1});
    expectRow([&] { click(form->ButPatternsSetNew); }, {with({"GrLern"}, patternControls), {}, {}, {}});

    // Opening a file must enable the controls by itself. On the old form they would already be
    // enabled by the new set, and the row would prove nothing.
    recreate();
    newNet({2, 2, 1});
    QString path = file("one.pat");
    writeRecords(path, {1, 2, 1, 0, 1, 1});
    dialogs->fileAnswers.push_back(path);
    expectRow([&] { click(form->ButOpen); }, {with({"GrLern"}, patternControls), {}, {}, {}});
}

TEST_F(StateTable, TrainingCommandsChangeNoState) {
    simpleNetWithSet();
    for (QPushButton* b : {form->Button6, form->Button1, form->Button3, form->Button5, form->ButReset}) {
        SCOPED_TRACE(b->text().toStdString());
        // Empty lists mean that no control may change its state. The commands finish within the
        // click, so what is compared is the state after the run, not during it.
        expectRow([&] { click(b); }, {});
    }
    EXPECT_TRUE(dialogs->errors.empty());
}

TEST_F(StateTable, CancelledDialogsChangeNothing) {
    simpleNetWithSet();
    for (QPushButton* b : {form->Button10, form->ButOpen, form->ButSavPat, form->ButSavNet}) {
        SCOPED_TRACE(b->text().toStdString());
        expectRow([&] { click(b); }, {});
    }
    // Four dialogs for four clicks: the commands did get as far as asking for a file, and were not
    // merely without effect.
    EXPECT_EQ(dialogs->fileDialogsShown.size(), 4u);
    EXPECT_TRUE(dialogs->errors.empty());
}

TEST_F(StateTable, ModeSelectorWritesTheOcrSizesIntoTheGridsLastRow) {
    type(form->Rows, "4");
    click(form->B1Erstellen);
    std::vector<std::pair<QString, QString>> expected = {{"Input", "225"}, {"2", "1"}, {"3", "1"}, {"Output", "26"}};
    // Row 0 holds the headings, so layer r is found at index r - 1 of the expected list.
    for (int r = 1; r <= 4; ++r) {
        EXPECT_EQ(form->AnzGrid->cell(0, r), expected[r - 1].first);
        EXPECT_EQ(form->AnzGrid->cell(1, r), expected[r - 1].second);
    }
    typeCell(1, 1, "7");
    typeCell(1, 4, "8");
    click(form->RadioGroup1->item(0)); // Simple: nothing written
    EXPECT_EQ(form->AnzGrid->cell(1, 1), "7");
    EXPECT_EQ(form->AnzGrid->cell(1, 4), "8");
    // Choosing OCR again writes 225 into the first layer row and 26 into the last, here row 4,
    // over the typed 7 and 8.
    click(form->RadioGroup1->item(1));
    EXPECT_EQ(form->AnzGrid->cell(1, 1), "225");
    EXPECT_EQ(form->AnzGrid->cell(1, 4), "26");
}

TEST_F(WindowLayout, SpinEditsKeepTheirLimitsOrHaveNone) {
    // Rows is limited to 2..10; a text that is not a number reads as the minimum and stays.
    const struct {
        const char* typed;
        int value;
        int gridRows;
    } cases[] = {{"5", 5, 6}, {"50", 10, 11}, {"-3", 2, 3}, {"abc", 2, 3}};
    // The grid gets one row more than the value, for the headings: "50" stays as typed, reads as
    // 10 and gives 11 rows, while "-3" reads as 2 and gives 3.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        type(form->Rows, c.typed);
        EXPECT_EQ(form->Rows->text(), c.typed);
        EXPECT_EQ(form->Rows->value(), c.value);
        click(form->B1Erstellen);
        EXPECT_EQ(form->AnzGrid->rowCount(), c.gridRows);
    }
    type(form->Rows, "10");
    click(form->Rows, form->Rows->upButtonRect().center());
    EXPECT_EQ(form->Rows->text(), "10");
    type(form->Rows, "2");
    click(form->Rows, form->Rows->downButtonRect().center());
    EXPECT_EQ(form->Rows->text(), "2");

    // PatNr has minimum = maximum = 0: no limits of its own, the editor holds it in range.
    QmSpinEdit free(nullptr);
    // Equal limits switch the range off, which is why -7 and 123456 are both kept below.
    free.setRange(0, 0);
    int changes = 0;
    free.onChange = [&] { ++changes; };
    free.setValue(-7);
    EXPECT_EQ(free.value(), -7);
    free.setValue(123456);
    EXPECT_EQ(free.value(), 123456);
    // Not a whole number, so the value reads as the minimum, 0, while the text is left as it was
    // written.
    free.setText("1,5");
    EXPECT_EQ(free.value(), 0);
    EXPECT_EQ(free.text(), "1,5");
    free.setText("1,5"); // the same text is no change
    // One call each for -7, 123456 and the first "1,5"; setting the same text again adds none.
    EXPECT_EQ(changes, 3);
}

TEST_F(WindowLayout, LayerGridShowsItsTextsWhole) {
    type(form->Rows, "3");
    click(form->B1Erstellen);
    QmStringGrid* g = form->AnzGrid;
    for (const char* text : {"Output", "2000", "10000"}) {
        SCOPED_TRACE(text);
        g->setCell(0, 3, QString::fromLatin1(text));
        // The grid's own setCell() takes the column first, but item() takes the row first: (0, 3)
        // and (3, 0) are the same cell.
        const QRect cell = g->visualItemRect(g->item(3, 0));
        const QImage shot = g->viewport()->grab().toImage();
        // The ink of the text: its extent is that of the whole text, not of a shortened one.
        int left = INT_MAX, right = -1;
        // Looks for dark pixels inside the cell and leaves out a margin at the top and bottom, so
        // that the lines of the grid are not taken for ink.
        for (int x = cell.left(); x <= cell.right(); ++x)
            for (int y = cell.top() + 2; y < cell.bottom() - 1; ++y)
                if (qGray(shot.pixel(x, y)) < 100) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        // Still -1 if no dark pixel was found, and then the width below would have no meaning.
        ASSERT_GE(right, 0);
        const int whole = QFontMetrics(g->font()).tightBoundingRect(QString::fromLatin1(text)).width();
        // Two pixels of tolerance, since smoothed edges may fall on either side of the grey
        // threshold.
        EXPECT_NEAR(right - left + 1, whole, 2);
        EXPECT_LT(right, cell.right());
    }
}

TEST_F(WindowLayout, SpinEditsStepByKeysAndWheelWithinTheirLimits) {
    // Rows: limits 2..10. A text that is not a number steps from the minimum, and one outside
    // the limits from the limit it reads as: at that limit a step rewrites the text.
    const struct {
        // The page keys step by 10 and the result is held within the limits: "5" goes to 15 and
        // becomes 10, "9" goes to -1 and becomes 2. "15" reads as 10, so one step down gives "9",
        // not "14".
        const char* from;
        int key; // 0: one notch of the wheel up
        const char* after;
    } cases[] = {{"5", Qt::Key_Up, "6"},       {"5", Qt::Key_Down, "4"},  {"5", Qt::Key_PageUp, "10"},
                 {"9", Qt::Key_PageDown, "2"}, {"10", Qt::Key_Up, "10"},  {"abc", Qt::Key_Up, "3"},
                 {"abc", Qt::Key_Down, "2"},   {"1", Qt::Key_Down, "2"},  {"1", Qt::Key_Up, "3"},
                 {"15", Qt::Key_Up, "10"},     {"15", Qt::Key_Down, "9"}, {"5", 0, "6"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " " + std::to_string(c.key));
        type(form->Rows, c.from);
        if (c.key) {
            QTest::keyClick(form->Rows, static_cast<Qt::Key>(c.key));
        } else {
            const QPointF at = form->Rows->rect().center();
            // Qt counts the wheel in eighths of a degree, and 120 of them are one notch of a usual
            // mouse.
            QWheelEvent wheel(at, form->Rows->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(form->Rows, &wheel);
        }
        EXPECT_EQ(form->Rows->text(), c.after);
    }
}

TEST_F(WindowLayout, StepsGoThroughTheChangeHandlerLikeTyping) {
    // PatNr has no limits of its own: the editor pulls every step into the set, as it does
    // a typed number.
    newNet({2, 2, 1});
    click(form->ButPatternsSetNew);
    for (int i = 0; i < 24; ++i) click(form->ButAddPat);
    // Written straight into the set, past the editor, to mark pair 10. The pixel check below can
    // then tell whether the editor really shows the pair that the field names.
    form->CurrentNet->Patterns->GetPair(10).SetInput(0, 1);
    // The last pair has the number 24. From "20" a page step leads to 30 and is pulled back to 24,
    // and a step down from "0" stays at 0.
    const struct {
        const char* from;
        Qt::Key key;
        const char* after;
    } cases[] = {{"0", Qt::Key_PageUp, "10"},
                 {"20", Qt::Key_PageUp, "24"},
                 {"24", Qt::Key_Up, "24"},
                 {"0", Qt::Key_Down, "0"},
                 {"11", Qt::Key_Down, "10"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " " + std::to_string(c.key));
        type(form->PatNr, c.from);
        QTest::keyClick(form->PatNr, c.key);
        EXPECT_EQ(form->PatNr->text(), c.after);
        // The pair shown is the one the field names: only pair 10 has its first cell black.
        EXPECT_EQ(pixel(form->ImagePat, 1, 20), std::string(c.after) == "10" ? qm::clBlack : qm::clWhite);
    }
}

TEST_F(WindowLayout, HoldingAnArrowRepeatsTheStep) {
    newNet({2, 2, 1});
    click(form->ButPatternsSetNew);
    // More pairs widen the range in which the editor lets the number rise while the arrow is held.
    for (int i = 0; i < 30; ++i) click(form->ButAddPat);
    QmSpinEdit* s = form->PatNr;
    const QPoint up = s->upButtonRect().center();
    QTest::mousePress(s, Qt::LeftButton, Qt::NoModifier, up);
    // qWait() keeps the event loop running, so the repeat timer can fire; a plain sleep would
    // block it.
    QTest::qWait(1500);
    QTest::mouseRelease(s, Qt::LeftButton, Qt::NoModifier, up);
    const int reached = s->value();
    EXPECT_GE(reached, 3);
    // Waits once more after the release, so that a repeat still running would show as a changed
    // value.
    QTest::qWait(300);
    EXPECT_EQ(s->value(), reached); // released: no more steps
}
