// The window as created: every control of the window description in its place.
#include "form_fixture.h"

#include "platform/localenum.h"

#include <QGroupBox>
#include <QLabel>

namespace {

QString textOf(QWidget* w) {
    if (auto* b = qobject_cast<QPushButton*>(w)) return b->text();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
    return {};
}

} // namespace

using WindowLayout = FormFixture;

TEST_F(WindowLayout, EveryControlHasItsNamePlaceTextAndState) {
    EXPECT_EQ(form->windowTitle(), "Quillmark");
    EXPECT_EQ(form->size(), QSize(876, 607));
    EXPECT_EQ(form->pos(), QPoint(97, 120));
    ASSERT_EQ(windowLayout().size(), 63u);
    for (const ControlRow& row : windowLayout()) {
        SCOPED_TRACE(row.name);
        auto* w = form->findChild<QWidget*>(QString::fromLatin1(row.name));
        ASSERT_NE(w, nullptr);
        QWidget* parent = row.parent ? form->findChild<QWidget*>(QString::fromLatin1(row.parent)) : form.get();
        EXPECT_EQ(w->parentWidget(), parent);
        EXPECT_EQ(w->geometry(), QRect(row.left, row.top, row.width, row.height));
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
    EXPECT_EQ(form->AnzGrid->rowCount(), 11);
    EXPECT_EQ(form->AnzGrid->columnWidth(0), 37);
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
        EXPECT_EQ(pixel(im, im->clientWidth() - 1, im->clientHeight() - 1), qm::clBlack);
    }
    EXPECT_EQ(form->CurrentNet, nullptr);
    EXPECT_EQ(form->MaxLayerSize, 0);
    EXPECT_EQ(form->ButReset->text(), "R");
    // Nothing that needs a network can be reached.
    EXPECT_FALSE(form->ButSavNet->isEnabled());
    EXPECT_FALSE(form->GrLern->isEnabled());
    EXPECT_FALSE(form->B2begin->isEnabled());
    EXPECT_FALSE(form->ButOpen->isVisible());
}
