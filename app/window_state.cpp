// The control groups switched together, image clearing, window creation and Quit.
#include "axolon.h"

// Undoes plainbuttons_sperren, so both must list the same four controls. Calls are not counted:
// one call here lifts any number of locks.
void TForm1::plainbuttons_freigeben() {
    ImagePat->setEnabled(true);
    PatNr->setEnabled(true);
    ButAddPat->setEnabled(true);
    ButSavPat->setEnabled(true);
}

void TForm1::plainbuttons_sperren() {
    ImagePat->setEnabled(false);
    PatNr->setEnabled(false);
    ButAddPat->setEnabled(false);
    ButSavPat->setEnabled(false);
}

void TForm1::ocrbuttons_freigeben() {
    ButAnalyse->setEnabled(true);
    ButSavLet->setEnabled(true);
    ButAddLet->setEnabled(true);
    LetNr->setEnabled(true);
}

// Leaves the ImagePat group as it is; switching both groups off also takes plainbuttons_sperren.
void TForm1::ocrbuttons_sperren() {
    ButAnalyse->setEnabled(false);
    ButSavLet->setEnabled(false);
    ButAddLet->setEnabled(false);
    LetNr->setEnabled(false);
}

// Blackens the client area pixel by pixel; a zero width or height paints nothing. It does not call
// showChanges itself.
void TForm1::ClearI(QmImage* image) {
    qm::Canvas& c = image->canvas();
    for (int x = 0; x < image->clientWidth(); ++x)
        for (int y = 0; y < image->clientHeight(); ++y) c.setPixel(x, y, qm::clBlack);
}

void TForm1::FormCreate() {
    LernDrawing = false;
    TestDrawing = false;
    LastX = 0;
    LastY = 0;
    // ClearI uses its pointer at once, so these three controls must exist by now.
    ClearI(ImOCRLernNeur);
    ClearI(ImOCRLernDraw);
    ClearI(ImOCRLernZoom);
    ButReset->setText(QStringLiteral("R"));
}

// During a run the close waits for the run to stop (closeEvent).
void TForm1::Button17Click() { close(); }
