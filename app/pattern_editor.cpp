// The Simple-mode pattern editor (strip, pair number, Add, New) and the pattern file.
#include "axolon.h"

#include "patterns/patternfile.h"
#include "platform/localenum.h"
#include "platform/numeric.h"

#include <QScopeGuard>

#include <algorithm>

// Shows one pair as a strip of equal cells, inputs first and then targets, and fits the strip's
// width to them. The current network must have a set, and index must be a pair in it.
void TForm1::drawPatterns(std::int32_t index) {
    const CMusterSatz& set = *CurrentNet->Patterns;
    LabAnzPat->setText(QStringLiteral("0-") + qm::formatInt(static_cast<std::int64_t>(set.Count) - 1));
    LabAnzPat->resize(std::max(15, LabAnzPat->sizeHint().width()), LabAnzPat->height());
    const std::int64_t n = static_cast<std::int64_t>(set.InputCount) + set.TargetCount;
    if (n == 0) return; // no cells to draw
    // The strip's present width is only a starting point: 250 pixels for 3 cells give 83 each, and
    // the strip then becomes 249 wide.
    std::int32_t cell = qm::nearest(static_cast<double>(ImagePat->clientWidth()) / static_cast<double>(n));
    // Rounded up, the cells can reach past the group, where they can be neither seen nor
    // clicked: then the widest whole cells that fit, with the strip's margin on both sides.
    if (const QWidget* group = ImagePat->parentWidget()) {
        const std::int64_t room = group->width() - 2 * static_cast<std::int64_t>(ImagePat->x());
        // Rounds down this time: 6 cells of 67 need 402 pixels, so a room of 390 gives cells of
        // 65.
        if (room >= 0 && n * cell > room) cell = static_cast<std::int32_t>(room / n);
    }
    // Exactly n whole cells wide, so ImagePatMouseDown gets the same cell width back by dividing
    // by n.
    ImagePat->setClientWidth(static_cast<int>(n * cell));
    const int h = ImagePat->clientHeight();
    const CMusterPaar& pair = set.GetPair(index);
    qm::Canvas& c = ImagePat->canvas();
    auto drawCell = [&](std::int32_t k, double value) {
        c.setBrushColor(value >= 0.5 ? qm::clBlack : qm::clWhite);
        c.fillRect(k * cell, 0, (k + 1) * cell - 1, h);
        c.setPenColor(qm::clBlue);
        c.moveTo(k * cell, 0);
        c.lineTo(k * cell, h);
    };
    for (std::int32_t i = 0; i < set.InputCount; ++i) drawCell(i, pair.GetInput(i));
    for (std::int32_t j = 0; j < set.TargetCount; ++j) drawCell(set.InputCount + j, pair.GetTarget(j));
    // Drawn last, over the blue line of the first target cell, to part inputs from targets.
    c.setPenColor(qm::clRed);
    c.moveTo(set.InputCount * cell, 0);
    c.lineTo(set.InputCount * cell, h);
}

// Toggles the clicked cell of the pair on show, then redraws the strip and reports the changed
// pair.
void TForm1::ImagePatMouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int X, int) {
    if (!CurrentNet || !CurrentNet->Patterns) return;
    CMusterSatz& set = *CurrentNet->Patterns;
    const std::int64_t n = static_cast<std::int64_t>(set.InputCount) + set.TargetCount;
    if (n == 0 || ImagePat->clientWidth() == 0) return; // no cell to toggle
    const double cellWidth = static_cast<double>(ImagePat->clientWidth()) / static_cast<double>(n);
    const double column = static_cast<double>(X) / cellWidth;
    // Checked before the cast, which would cut -0.5 to 0 and so hit the first cell.
    if (column < 0 || column >= static_cast<double>(n)) return;
    // With 2 inputs, 1 target and cells of 83 pixels, X = 170 gives 2.05, so k is 2 and the first
    // target is toggled.
    const auto k = static_cast<std::int32_t>(column);
    CMusterPaar& pair = set.GetPair(PatNr->value());
    if (k >= set.InputCount) {
        std::int32_t t = k - set.InputCount;
        // The same limit of 0.5 as in the drawing, so a click always turns the colour over: 0.7
        // shows black and becomes 0, 0.2 shows white and becomes 1.
        pair.SetTarget(t, pair.GetTarget(t) >= 0.5 ? 0.0 : 1.0);
    } else {
        pair.SetInput(k, pair.GetInput(k) >= 0.5 ? 0.0 : 1.0);
    }
    drawPatterns(PatNr->value());
    showPairChanged(PatNr->value());
}

// Brings the number into the set's range before drawing: with 4 pairs, 9 becomes 3 and -2 becomes
// 0.
void TForm1::PatNrChange() {
    if (!CurrentNet || !CurrentNet->Patterns || CurrentNet->Patterns->Count <= 0) return;
    try {
        const std::int32_t count = CurrentNet->Patterns->Count;
        if (PatNr->value() < 0)
            PatNr->setValue(0);
        else if (PatNr->value() >= count)
            PatNr->setValue(count - 1);
        // Read from the field again, since it may just have been corrected.
        drawPatterns(PatNr->value());
    } catch (const std::exception&) {
        PatNr->setValue(0);
    }
}

// The new pair goes to the end while the selected one stays on show; the redraw is what brings the
// range in the label up to date.
void TForm1::ButAddPatClick() {
    if (!CurrentNet || !CurrentNet->Patterns) return;
    CurrentNet->Patterns->AddPair();
    drawPatterns(PatNr->value());
    showPairChanged(CurrentNet->Patterns->Count - 1);
}

void TForm1::ButPatternsSetNewClick() {
    if (runInProgress() || !CurrentNet) return;
    // Made before the old set is let go, so a failure here keeps that set. Its sizes come from the
    // network, which it must fit.
    auto set = std::make_unique<CMusterSatz>(1, inputNeurons(), outputNeurons());
    CurrentNet->Patterns = std::move(set);
    plainbuttons_freigeben();
    GrLern->setEnabled(true);
    runsNested([this] { PatNr->setValue(0); });
    // Drawn here explicitly, so the new set appears even if the field already stood at 0.
    drawPatterns(0);
    showRightCount();
}

void TForm1::ButSavPatClick() {
    if (!CurrentNet || !CurrentNet->Patterns) return;
    auto path = dialogs().chooseSave(SaveDialogPat);
    if (!path) return;
    writePatternFile(*path, *CurrentNet->Patterns);
    // Comes after the write, so a save that throws does not note the file.
    noteSetFile(*path);
}

void TForm1::ButOpenClick() {
    if (runInProgress() || !CurrentNet) return;
    auto path = dialogs().chooseOpen(OpenDialogPat);
    if (!path) return;
    // The whole file is read and checked before anything here changes.
    PatternFileRead read = readPatternFile(*path, inputNeurons(), outputNeurons());
    std::unique_ptr<CMusterSatz> set = std::move(read.set);
    // Remembered now, because set is filled in either case further down.
    const bool isFile = set != nullptr;
    if (!set) {
        if (!dialogs().askOkCancel(QStringLiteral("Illegal Patternset! Creating a new one..."),
                                   QStringLiteral("caption")))
            return; // Cancel keeps the current set
        set = std::make_unique<CMusterSatz>(1, inputNeurons(), outputNeurons());
    }
    CurrentNet->Patterns = std::move(set);
    // The status line counts the new set even when showing pair 0 fails below.
    const auto recount = qScopeGuard([this] { recountQuietly(); });
    // A set made in place of an illegal file did not come from that file, so its name is not
    // noted.
    if (isFile) noteSetFile(*path);
    GrLern->setEnabled(true);
    plainbuttons_freigeben();
    // The old number could lie past the end of the new set; pair 0 is there in a set of one pair
    // too.
    runsNested([this] { PatNr->setText(QStringLiteral("0")); });
    drawPatterns(0);
}
