// What a screen reader finds: a name and a description for every control, and for the drawn
// ones a value in words.
#include "tests/support/form_fixture.h"

#include "platform/localenum.h"

#include <QAccessible>

#include <set>

class Accessibility : public FormFixture {
protected:
    // A widget without an interface yields a marker text, so a comparison with the expected words
    // fails readably instead of dereferencing null.
    static QString text(QWidget* w, QAccessible::Text t) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        return a ? a->text(t) : QStringLiteral("<no interface>");
    }
    QWidget* control(const char* name) const { return form->findChild<QWidget*>(QString::fromLatin1(name)); }
};

TEST_F(Accessibility, EveryControlHasANameOfItsOwnAndItsTooltipAsDescription) {
    // Collects the names met so far; insert reports false for a second use of one, which a screen
    // reader's user could not tell apart from the first.
    std::set<QString> seen;
    for (const ControlRow& row : windowLayout()) {
        if (row.kind == ControlRow::GroupBox || row.kind == ControlRow::Label) continue;
        SCOPED_TRACE(row.name);
        QWidget* w = control(row.name);
        const QString name = text(w, QAccessible::Name);
        EXPECT_FALSE(name.isEmpty());
        EXPECT_TRUE(seen.insert(name).second) << "the name " << name.toStdString() << " is taken twice";
        EXPECT_EQ(text(w, QAccessible::Description), w->toolTip());
        EXPECT_FALSE(w->toolTip().isEmpty());
    }
    // The buttons beside the window description too.
    for (QPushButton* b : form->findChildren<QPushButton*>()) {
        // The search by type also finds buttons inside child windows such as dialogs; only those
        // that belong to the main window count here.
        if (b->window() != form.get()) continue;
        SCOPED_TRACE(b->objectName().toStdString() + " " + b->text().toStdString());
        EXPECT_FALSE(text(b, QAccessible::Name).isEmpty());
        EXPECT_FALSE(text(b, QAccessible::Description).isEmpty());
    }
    EXPECT_EQ(text(form->Button10, QAccessible::Description), form->Button10->toolTip()); // with its key
    EXPECT_TRUE(form->Button10->toolTip().endsWith("(Ctrl+L)"));
    EXPECT_EQ(text(form->ButReset, QAccessible::Name), "Reset the weights");
}

TEST_F(Accessibility, DrawnControlsAreGraphicsWhoseValueSaysWhatTheyShow) {
    for (QmImage* im : {form->Image, form->ImagePat, form->ErrorImage, form->ImErg, form->ImOCRLernDraw}) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(im);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->role(), QAccessible::Graphic);
    }
    newNet({2, 2, 1});
    click(form->ButPatternsSetNew);
    click(form->ButAddPat);
    // Pairs count from 0, so 1 is the pair just added. The click below turns its first input to 1
    // and leaves the other input and the target at 0, which the value has to spell out.
    type(form->PatNr, "1");
    click(form->ImagePat, {10, 20}); // input 1 of pair 1
    EXPECT_EQ(text(form->ImagePat, QAccessible::Value), "pair 1: inputs 1 0, targets 0");
    click(form->Button1);
    // The expected words are built from the network's own error, so the test depends on no
    // particular number.
    EXPECT_EQ(text(form->ErrorImage, QAccessible::Value), "last error " + qm::formatFixed7(form->CurrentNet->Error));
    const QString view = text(form->Image, QAccessible::Value);
    EXPECT_TRUE(view.startsWith("network 2-2-1, outputs ")) << view.toStdString();

    recreate();
    // The second mode of the radio group, whose drawing field and result field are checked next.
    newNet({225, 4, 26}, false);
    EXPECT_EQ(text(form->ImOCRTestDraw, QAccessible::Value), "empty");
    mouseDrag(form->ImOCRTestDraw, {10, 10}, {50, 50});
    EXPECT_EQ(text(form->ImOCRTestDraw, QAccessible::Value), "a drawing");
    // A drawing alone gives no result; the text appears only after the button is clicked, and the
    // status line must then repeat the same words.
    EXPECT_EQ(text(form->ImErg, QAccessible::Value), "");
    click(form->Button16);
    const QString read = text(form->ImErg, QAccessible::Value);
    EXPECT_TRUE(read.startsWith("Read as ")) << read.toStdString();
    EXPECT_TRUE(form->StatusLine->text().contains(read));
}
