// How the Insight window follows the network: the learning curve's points, the test set's
// fate when the network is replaced, and the window's refreshes.
#include "axolon.h"
#include "insight.h"
#include "replay.h"

#include "engine/diagram.h"
#include "engine/rightcount.h"

void TForm1::InsightClick() {
    if (!Insight) {
        Insight = new InsightWindow(*this);
        Insight->addSection(replayView_ = new ReplayView(*this), QStringLiteral("Replay"));
    }
    Insight->show();
    Insight->raise();
    Insight->activateWindow();
    Insight->refresh();
}

void TForm1::networkReplaced(const NetShape& before) {
    Curve.clear();
    keepTestSetFor(before);
    TestSetButton->setEnabled(true);
}

void TForm1::chartUpdated(std::int64_t step) {
    Curve.steps = step;
    Curve.error.add(step, CurrentNet->Error);
    if (Insight) Insight->runProgress();
    if (CurrentNet->Mode == 'P' && Image->isVisible()) liveNet_.request();
}

void TForm1::drawLiveNet() {
    if (!CurrentNet || CurrentNet->Mode != 'P' || !Image->isVisible()) return;
    // The run goes on from its own neuron values; the picture is drawnet's of this moment.
    std::vector<std::vector<CNeuron>> saved;
    for (const CNeuronlayer& l : CurrentNet->Layers) saved.push_back(l.Neurons);
    // A frame costs about 0.6 ms at 2-2-1 with the window's paint of the whole view (BM_XorFrame),
    // which a run of "100 000" at XOR pays a few times in 90 ms. After the run's first frame, every
    // item lands on the pixels it had and every pixel no item covers is still white, so drawing
    // over the last frame gives drawnet's picture without clearing the view, and only the
    // diagram's part of it needs painting.
    try {
        if (liveNetRun_ == runsBegun_) {
            CurrentNet->Propagate();
            CurrentNet->Draw(Image->canvas());
        } else {
            drawnet();
            liveNetRun_ = runsBegun_;
        }
        liveNetDrawn_ = true;
        // Shown with the window's next paint: a run pumps its messages, but only a handler's end
        // shows the pictures it changed.
        const auto [w, h] = qm::Diagram(*CurrentNet).extent();
        Image->showChanges(QRect(0, 0, w, h));
    } catch (const std::exception&) {
        // A weight too large to draw: the picture waits for the end of the run, which says so;
        // a picture cut short is drawn whole at the next frame.
        liveNetRun_ = -1;
    }
    for (std::size_t i = 0; i < saved.size(); ++i) CurrentNet->Layers[i].Neurons = std::move(saved[i]);
}

void TForm1::endLiveNet() {
    if (!liveNetDrawn_) return;
    liveNetDrawn_ = false;
    if (CurrentNet && CurrentNet->Mode == 'P') drawnet();
}

void TForm1::followNetwork() {
    // An open window counts as it refreshes; otherwise the status line's counts are the points.
    if (Insight && Insight->isVisible()) {
        Insight->refresh();
        return;
    }
    if (!CurrentNet) return;
    if (lastCount_.total > 0) Curve.right.add(Curve.steps, static_cast<double>(lastCount_.right) / lastCount_.total);
    if (testSet_.patterns && testSet_.patterns->Count > 0) {
        Curve.testError.add(Curve.steps, testSet_.error);
        Curve.testRight.add(Curve.steps, static_cast<double>(testSet_.right) / testSet_.patterns->Count);
    }
}

void TForm1::choosePair(std::int32_t p) {
    if (!CurrentNet || !CurrentNet->Patterns || p < 0 || p >= CurrentNet->Patterns->Count) return;
    runsNested([&] { PatNr->setValue(p); });
    CurrentNet->ApplyInput(p);
    CurrentNet->Propagate();
    CurrentNet->Draw(Image->canvas());
    if (Insight && Insight->isVisible()) Insight->refresh();
}
