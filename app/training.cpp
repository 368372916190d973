// The learning box: parameters, the step commands, "<< To Error", "Stop!" and "R".
#include "axolon.h"

#include "platform/localenum.h"

#include <algorithm>
#include <exception>

// Marks a run in progress for as long as it lives, also when the run ends with an error,
// and counts the message pumps of this run alone (not those of runs nested in it).
class RunScope {
public:
    explicit RunScope(TForm1& f) : f_(f), uncaught_(std::uncaught_exceptions()) {
        f_.beginRun();
        f_.runPumps_.push_back(&pumps);
    }
    ~RunScope() {
        f_.frames_.release(); // the end is shown at the next slot
        f_.runPumps_.pop_back();
        f_.endRun();
        // A run ended by an error has changed the weights all the same.
        if (std::uncaught_exceptions() > uncaught_) f_.showRightCount();
    }
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

    std::int64_t pumps = 0;

private:
    TForm1& f_;
    int uncaught_;
};

namespace {

// The error label of a run, which also tells the window of each chart update: the run
// captions and repaints it once per update, after measuring the error.
class ChartUpdates : public qm::CaptionPort {
public:
    ChartUpdates(TForm1& f, std::int32_t steps) : f_(f), steps_(steps), start_(f.Curve.steps) {
        f_.Curve.runStarts.add(start_, 0);
    }
    void setCaption(const QString& text) override { f_.errorLabelPort().setCaption(text); }
    QString caption() const override { return f_.errorLabelPort().caption(); }
    void repaintNow() override {
        f_.errorLabelPort().repaintNow();
        // Updates come every ten steps, and after the last step of a run of so many steps.
        ++updates_;
        const std::int64_t done = steps_ > 0 ? std::min<std::int64_t>(10 * updates_, steps_) : 10 * updates_;
        holdNearEnd();
        f_.chartUpdated(start_ + done);
    }

private:
    // A frame shown just before a run ends makes the end wait for the next frame slot. When the
    // updates so far say the run ends within a frame interval, frames wait for the end (for
    // two slots at most, should the run take longer), so the end is shown once it is done.
    // That wait was 8 ms on average (bench_window_ocr BM_WindowLearn100000: its time beyond
    // its processor time), and is now gone.
    void holdNearEnd() {
        if (steps_ == TForm1::toError || holding_) return;
        FrameClock& frames = f_.frameClock();
        const FrameClock::Clock::time_point t = frames.now();
        if (updates_ == 1) first_ = t;
        if (updates_ < 2) return;
        const std::int64_t total = (static_cast<std::int64_t>(steps_) + 9) / 10;
        if ((t - first_) / (updates_ - 1) * (total - updates_) >= FrameClock::displayRate) return;
        holding_ = true;
        frames.holdUntil(frames.nextSlot() + FrameClock::displayRate);
    }

    TForm1& f_;
    std::int32_t steps_;
    std::int64_t start_, updates_ = 0;
    FrameClock::Clock::time_point first_; // of the first update
    bool holding_ = false;
};

} // namespace

void TForm1::vorbereiten() {
    CurrentNet->Stopped = false;
    if (auto eta = qm::parseReal(etaedit->text())) {
        CurrentNet->Eta = *eta;
    } else {
        CurrentNet->Eta = 0.2;
        etaedit->setText(qm::formatGeneral(0.2));
    }
    if (auto mom = qm::parseReal(momedit->text())) {
        CurrentNet->Momentum = *mom;
    } else {
        CurrentNet->Momentum = 0;
        momedit->setText(QStringLiteral("0"));
    }
    errorLabelPort().setCaption(QStringLiteral("calculating..."));
    errorLabelPort().repaintNow();
    frames_.runAtNextSlot(); // seen before the run keeps the window busy
}

double TForm1::getnoise() {
    double v = qm::parseReal(EditNoise->text()).value_or(0.02);
    noteParameters(v); // every run reads the noise, after its rate and momentum
    if (!(v >= 0))
        v = 0;
    else if (v > 1)
        v = 1;
    EditNoise->setText(qm::formatGeneral(v));
    return v;
}

double TForm1::getsolle() { return qm::parseReal(sollerror->text()).value_or(0.01); }

void TForm1::Akt() {
    errorLabelPort().setCaption(qm::formatFixed7(CurrentNet->Error) + QStringLiteral(" finished!"));
    CurrentNet->Propagate();
    CurrentNet->Draw(Image->canvas());
}

// Every learning command: the preparation, a run of `steps` steps or, with toError, to the
// target error, then the finish and the status line.
void TForm1::learningCommand(std::int32_t steps) {
    if (!CurrentNet || closePending_) return;
    vorbereiten();
    const double solle = getsolle();
    const double noise = getnoise();
    std::int64_t pumps = 0;
    {
        RunScope run(*this);
        ChartUpdates label(*this, steps);
        if (steps == toError)
            CurrentNet->LearnToError(pump(), label, solle, noise, ErrorImage->model());
        else
            CurrentNet->Learn(pump(), steps, solle, noise, label, ErrorImage->model());
        pumps = run.pumps;
    }
    Akt();
    endLiveNet();
    showRightCount(runNote(steps, pumps, solle), steps == toError && CurrentNet->Error <= solle);
}

void TForm1::Button6Click() { learningCommand(1); }
void TForm1::Button1Click() { learningCommand(10); }
void TForm1::Button2Click() { learningCommand(100); }
// Prepares like the others, so the rate and momentum shown are the ones used.
void TForm1::Button3Click() { learningCommand(1000); }
void TForm1::Button4Click() { learningCommand(10000); }
void TForm1::Button7Click() { learningCommand(100000); }
void TForm1::Button8Click() { learningCommand(toError); }

void TForm1::Button5Click() {
    if (CurrentNet) CurrentNet->Stopped = true;
}

void TForm1::ButResetClick() {
    if (!CurrentNet || !CurrentNet->Matrix) return;
    CurrentNet->Matrix->InitWeights();
    CurrentNet->Draw(Image->canvas());
    CurrentNet->ClearHistory();
    showRightCount();
}
