// OCR mode: preparing and adding letters, recognition, and the letter file.
#include "axolon.h"

#include "engine/rightcount.h"
#include "ocr/glyph.h"
#include "ocr/letterfile.h"
#include "platform/errors.h"
#include "platform/localenum.h"
#include "platform/numeric.h"

#include <QScopeGuard>

#include <string>

namespace {
constexpr int kCells = 15;
constexpr std::size_t cellIndex(int gx, int gy) { return static_cast<std::size_t>(gy * kCells + gx); }
} // namespace

void TForm1::ButAnalyseClick() {
    if (!CurrentNet) return;
    requireOcrShape();
    if (!hasLetterSet()) return;
    // Everything that could refuse the command is checked first: a letter is written whole
    // or not at all.
    const std::optional<std::uint8_t> code = glyph::characterCode(sollchar->text());
    if (!code) {
        if (sollchar->text().isEmpty())
            throw qm::RangeError("Type the character of this letter into the field before \"Prepare+Add >>\".");
        const QString& t = sollchar->text();
        const QString first = t.left(t.at(0).isHighSurrogate() ? 2 : 1);
        throw qm::RangeError("The character \"" + first.toStdString() +
                             "\" cannot be taught: only characters with codes 1 to 255 (Latin-1) can be stored.");
    }
    const std::int32_t n = LetNr->value();
    CLetterSet& letters = *CurrentNet->LetterSet;
    CMusterSatz& patterns = *CurrentNet->Patterns;
    if (n < 0 || n >= letters.Count || n >= patterns.Count)
        throw qm::RangeError("There is no letter " + std::to_string(n) + "; choose one from 0 to " +
                             std::to_string(letters.Count - 1) + ".");

    qm::Canvas& prepared = ImOCRLernZoom->canvas();
    const glyph::Grid grid = glyph::prepare(ImOCRLernDraw->canvas(), prepared);
    CMusterPaar& pair = patterns.GetPair(n);
    qm::Canvas& gridPicture = ImOCRLernNeur->canvas();
    for (int gx = 0; gx < kCells; ++gx)
        for (int gy = 0; gy < kCells; ++gy) {
            const auto m = static_cast<std::int32_t>(cellIndex(gx, gy));
            pair.SetInput(m, grid[cellIndex(gx, gy)]);
            glyph::drawCell(gridPicture, gx, gy, pair.GetInput(m));
        }
    CLetter& letter = letters.GetLetter(n);
    glyph::storePixels(prepared, letter);
    letter.Character = *code;
    glyph::setTargets(pair, letter.Character, outputNeurons());
    showPairChanged(n);
}

void TForm1::ButSavLetClick() {
    if (!hasLetterSet()) return;
    auto path = dialogs().chooseSave(SaveDialogOCR);
    if (!path) return;
    writeLetterFile(*path, *CurrentNet->LetterSet);
}

void TForm1::ButOpeLetClick() {
    if (runInProgress() || !CurrentNet) return;
    requireOcrShape();
    auto path = dialogs().chooseOpen(OpenDialogOCR);
    if (!path) return;
    // Read and checked completely first: a failed load leaves both sets, the letter number
    // and every control as they were.
    LetterFileRead read = readLetterFile(*path, outputNeurons());
    CurrentNet->LetterSet = std::move(read.letters);
    CurrentNet->Patterns = std::move(read.patterns);
    // The status line counts the new sets even when showing letter 0 fails below.
    const auto recount = qScopeGuard([this] { recountQuietly(); });
    noteSetFile(*path);

    GrLern->setEnabled(true);
    GrOCRTest->show();
    GrError->show();
    ClearI(ImOCRTestDraw);
    ClearI(Imgezoomt);
    ocrbuttons_freigeben();
    runsNested([this] { LetNr->setText(QStringLiteral("0")); });
    drawletter(0);
}

void TForm1::setOcrInputs(const glyph::Grid& grid) {
    std::vector<CNeuron>& in = CurrentNet->Layers.front().Neurons;
    for (std::size_t m = 0; m < grid.size(); ++m) in[m + 1].SetOutput(grid[m]);
}

void TForm1::Button16Click() {
    if (!CurrentNet) return;
    requireOcrShape();
    const glyph::Grid grid = glyph::prepare(ImOCRTestDraw->canvas(), Imgezoomt->canvas());
    glyph::drawGrid(ImZNeur->canvas(), grid);
    setOcrInputs(grid);
    CurrentNet->Propagate();
    show_ocr_result();
}

void TForm1::AusQuelleClick() {
    if (!CurrentNet) return;
    requireOcrShape();
    ClearI(ImOCRTestDraw);
    // The prepared picture as it is: no box or zoom, so the letter on show is recognised as
    // training presents it.
    setOcrInputs(glyph::reduce(ImOCRLernZoom->canvas()));
    CurrentNet->Propagate();
    show_ocr_result();
}

void TForm1::show_ocr_result() {
    ClearI(ImErg);
    qm::Canvas& c = ImErg->canvas();
    c.setBrushColor(qm::clWhite);
    c.setFontHeight(4);
    const CNeuronlayer& out = CurrentNet->Layers.back();
    const std::int32_t n = out.Count - 1;
    for (std::int32_t i = 1; i <= n; ++i) {
        const double v = out.Neurons[static_cast<std::size_t>(i)].GetOutput();
        c.fillRect(14 * i, 70 - qm::nearest(60 * v), 14 * i + 2, 70);
        c.textOut(14 * i - 2, 80, QString(QChar(static_cast<char16_t>(64 + i))));
    }
    // The winner rule of the counts and the tool: the first of equal largest outputs, so a
    // network whose outputs are all 0 marks "A" as it is counted, never the "@" left of it.
    const std::int32_t winner = WinnerNeuron(out);
    if (winner > 0) {
        c.setBrushColor(qm::clGreen);
        c.textOut(14 * winner - 2, 80, QString(QChar(static_cast<char16_t>(64 + winner))));
    }
    showReading();
}
