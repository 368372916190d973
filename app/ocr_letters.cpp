// OCR mode: the drawing pads and the letter browser.
#include "axolon.h"

#include "ocr/glyph.h"
#include "platform/errors.h"
#include "platform/localenum.h"
#include "platform/numeric.h"

#include <string>

namespace {

// Pen down on a pad: red ink, 6 pixels wide. Nothing is drawn until the pen moves.
void penDown(QmImage* pad, bool& drawing, std::int32_t& lastX, std::int32_t& lastY, int X, int Y) {
    drawing = true;
    lastX = X;
    lastY = Y;
    qm::Canvas& c = pad->canvas();
    c.setPenColor(qm::clRed);
    c.setPenWidth(6);
}

// Each pad draws only while its own flag is set, so a stroke begun on one pad never reaches
// the other, although both share the last pen position.
void penMove(QmImage* pad, bool drawing, std::int32_t& lastX, std::int32_t& lastY, int X, int Y) {
    if (!drawing) return;
    qm::Canvas& c = pad->canvas();
    c.moveTo(lastX, lastY);
    c.lineTo(X, Y);
    lastX = X;
    lastY = Y;
}

} // namespace

void TForm1::ImOCRLernDrawMouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int X, int Y) {
    penDown(ImOCRLernDraw, LernDrawing, LastX, LastY, X, Y);
}

void TForm1::ImOCRLernDrawMouseMove(Qt::MouseButton, Qt::KeyboardModifiers, int X, int Y) {
    penMove(ImOCRLernDraw, LernDrawing, LastX, LastY, X, Y);
}

void TForm1::ImOCRLernDrawMouseUp(Qt::MouseButton, Qt::KeyboardModifiers, int, int) { LernDrawing = false; }

void TForm1::ImOCRTestDrawMouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int X, int Y) {
    penDown(ImOCRTestDraw, TestDrawing, LastX, LastY, X, Y);
}

void TForm1::ImOCRTestDrawMouseMove(Qt::MouseButton, Qt::KeyboardModifiers, int X, int Y) {
    penMove(ImOCRTestDraw, TestDrawing, LastX, LastY, X, Y);
}

void TForm1::ImOCRTestDrawMouseUp(Qt::MouseButton, Qt::KeyboardModifiers, int, int) { TestDrawing = false; }

void TForm1::ButClearClick() {
    ClearI(ImOCRLernNeur);
    ClearI(ImOCRLernDraw);
    ClearI(ImOCRLernZoom);
}

void TForm1::ButTestClearClick() {
    ClearI(ImOCRTestDraw);
    ClearI(Imgezoomt);
    ClearI(ImZNeur);
}

bool TForm1::hasLetterSet() const {
    return CurrentNet && CurrentNet->LetterSet && CurrentNet->Patterns && CurrentNet->LetterSet->Count > 0;
}

void TForm1::requireOcrShape() const {
    if (!CurrentNet) throw qm::RangeError("There is no network yet; set one up with \">>Next\" or \"Load Net\".");
    const std::int32_t in = inputNeurons(), out = outputNeurons();
    if (in == kOcrInputs && out == kOcrOutputs) return;
    throw qm::RangeError("Letters need a network of " + std::to_string(kOcrInputs) + " inputs and " +
                         std::to_string(kOcrOutputs) + " outputs; this network has " + std::to_string(in) +
                         " inputs and " + std::to_string(out) +
                         " outputs. Set up an OCR network with \">>Next\" or load one.");
}

void TForm1::drawletter(std::int32_t index) {
    const CLetterSet& set = *CurrentNet->LetterSet;
    LabAnzLet->setText(QStringLiteral("0-") + qm::formatInt(static_cast<std::int64_t>(set.Count) - 1));
    const CLetter& letter = set.GetLetter(index);
    // Every colour first, so a pixel that cannot be shown leaves the old picture whole.
    std::vector<qm::Color> colours(static_cast<std::size_t>(letter.PixelCount));
    for (std::int32_t p = 0; p < letter.PixelCount; ++p) {
        try {
            colours[static_cast<std::size_t>(p)] = qm::nearest(letter.GetPixel(p) * 255);
        } catch (const qm::RangeError&) {
            throw qm::RangeError("Letter " + std::to_string(index) + " has a pixel value (" +
                                 qm::formatGeneral(letter.GetPixel(p)).toStdString() +
                                 ") too large to be shown as a colour.");
        }
    }
    qm::Canvas& c = ImOCRLernZoom->canvas();
    for (int x = 0; x < CLetter::Side; ++x)
        for (int y = 0; y < CLetter::Side; ++y)
            c.setPixel(x, y, colours[static_cast<std::size_t>(y * CLetter::Side + x)]);
}

void TForm1::LetNrChange() {
    ClearI(ImOCRLernDraw);
    ClearI(ImOCRLernNeur);
    std::int32_t a = LetNr->value();
    if (!hasLetterSet()) return;
    const std::int32_t count = CurrentNet->LetterSet->Count;
    // Correcting the field runs this handler again with the corrected number; both runs end
    // showing the same letter.
    if (a < 0) {
        a = 0;
        runsNested([this] { LetNr->setValue(0); });
    } else if (a >= count) {
        a = count - 1;
        runsNested([this, a] { LetNr->setValue(a); });
    }
    drawletter(a);
    sollchar->setText(glyph::characterText(CurrentNet->LetterSet->GetLetter(a).Character));
}

void TForm1::ButAddLetClick() {
    if (!hasLetterSet()) return;
    CLetterSet& letters = *CurrentNet->LetterSet;
    // Letter i and pair i belong together: both grow or neither does.
    if (letters.Count < CLetterSet::Capacity) {
        letters.AddLetter();
        CurrentNet->Patterns->AddPair();
    }
    drawletter(LetNr->value());
    showPairChanged(CurrentNet->Patterns->Count - 1);
}

void TForm1::Button14Click() {
    if (runInProgress()) return;
    requireOcrShape();
    // Both made before the old ones go, so a failure leaves the network's sets in place.
    auto letters = std::make_unique<CLetterSet>(1);
    auto patterns = std::make_unique<CMusterSatz>(1, kOcrInputs, kOcrOutputs);
    CurrentNet->Patterns = std::move(patterns);
    CurrentNet->LetterSet = std::move(letters);
    LabAnzLet->setText(QStringLiteral("0-0"));
    GrLern->setEnabled(true);
    runsNested([this] { LetNr->setValue(0); });
    drawletter(0);
    ocrbuttons_freigeben();
    showRightCount();
}
