// The window by keyboard: the Tab order as the window is read, Return and Enter on buttons.
#include "tests/support/form_fixture.h"

// Sends key events to the window and checks which control takes the focus and what a focused
// button does. SetUp activates the window first, because Qt gives keyboard focus only to widgets
// of the active window. tabChain walks the focus from Rows and returns the names it meets; the Tab
// test compares them with lists built up for the grid, a simple network and an OCR network.
class Keyboard : public FormFixture {
protected:
    void SetUp() override {
        FormFixture::SetUp();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    // The controls Tab visits from Rows until it comes back to Rows, by name.
    std::vector<std::string> tabChain() {
        form->Rows->setFocus();
        std::vector<std::string> names;
        // The bound ends the walk when the focus never comes back to Rows; the overlong list then
        // fails the comparison.
        for (int i = 0; i < 60; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* w = QApplication::focusWidget();
            if (w && dynamic_cast<QmSpinEdit*>(w->parentWidget())) w = w->parentWidget(); // its field
            if (!w || w == form->Rows) break;
            // The mode selector's items have no object name, so they show up as "QRadioButton".
            names.push_back(w->objectName().isEmpty() ? w->metaObject()->className() : w->objectName().toStdString());
        }
        return names;
    }
};

TEST_F(Keyboard, TabFollowsTheWindowAsItIsRead) {
    using Names = std::vector<std::string>;
    const Names netBox = {"B1Erstellen", "Button10", "Button17"};
    click(form->B1Erstellen);
    Names grid = netBox;
    for (const char* n : {"InsightButton", "UndoButton", "AnzGrid", "B2begin"}) grid.push_back(n);
    Names chain = tabChain();
    // Must stop the test here: with a shorter chain, begin() + grid.size() below would run past
    // the end.
    ASSERT_GE(chain.size(), grid.size());
    EXPECT_EQ(Names(chain.begin(), chain.begin() + static_cast<long>(grid.size())), grid);
    // then the mode selector's items, and round again
    for (std::size_t i = grid.size(); i < chain.size(); ++i) EXPECT_EQ(chain[i], "QRadioButton");

    newNet({2, 2, 1});
    click(form->ButPatternsSetNew);
    const Names learning = {"Button6", "Button1",       "ButReset",      "Button2",   "Button3",   "Button4",
                            "Button7", "momedit",       "etaedit",       "EditNoise", "sollerror", "Button8",
                            "Button5", "TestSetButton", "InsightButton", "UndoButton"};
    Names simple = netBox;
    for (const char* n : {"ButSavNet", "ButPatternsSetNew", "ButOpen", "ButSavPat", "PatNr", "ButAddPat"})
        simple.push_back(n);
    simple.insert(simple.end(), learning.begin(), learning.end());
    EXPECT_EQ(tabChain(), simple);

    newNet({225, 26}, false);
    click(form->Button14);
    Names ocr = netBox;
    for (const char* n : {"ButSavNet", "Button14", "ButOpeLet", "ButSavLet", "LetNr", "ButAddLet", "ButClear",
                          "sollchar", "ButAnalyse"})
        ocr.push_back(n);
    ocr.insert(ocr.end(), learning.begin(), learning.end());
    for (const char* n : {"AusQuelle", "ButTestClear", "Button16"}) ocr.push_back(n);
    EXPECT_EQ(tabChain(), ocr);
}

TEST_F(Keyboard, ReturnAndEnterPressTheFocusedButton) {
    newNet({2, 2, 1});
    click(form->ButPatternsSetNew);
    form->ButAddPat->setFocus();
    QTest::keyClick(form->ButAddPat, Qt::Key_Return);
    // A new pattern set starts with one pair, so one key press must give exactly 2; a press that
    // fired twice would give 3.
    EXPECT_EQ(form->CurrentNet->Patterns->Count, 2);
    // Key_Enter is the key on the number pad, distinct from Key_Return, hence the modifier.
    QTest::keyClick(form->ButAddPat, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(form->CurrentNet->Patterns->Count, 3);
    QTest::keyClick(form->ButAddPat, Qt::Key_Space);
    EXPECT_EQ(form->CurrentNet->Patterns->Count, 4);
    EXPECT_TRUE(dialogs->errors.empty());
}
