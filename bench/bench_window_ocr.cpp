// OCR mode in the real window (offscreen): "Prepare+Add >>", "OCR>>", opening a full letter
// file, and a training run split into its bare steps and its chart updates, the updates set
// beside the bare forward passes they are made of. "100 000" at 225-20-26 beside the same Learn
// headless tells what the window adds to a run:
//
//   taskset -c 8,9 bench_window_ocr --benchmark_filter=Learn100000 --benchmark_repetitions=5
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include "app/axolon.h"
#include "bench/fixed_dialogs.h"
#include "bench/letter_files.h"
#include "ocr/letterfile.h"
#include "platform/random.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <thread>

namespace {

struct OcrWindow {
    FixedDialogs* dialogs;
    std::unique_ptr<TForm1> form;

    // Without a hidden layer: two layers, 225 inputs and 26 outputs.
    explicit OcrWindow(int hidden = 0) {
        auto d = std::make_unique<FixedDialogs>();
        dialogs = d.get();
        form = std::make_unique<TForm1>(std::move(d));
        form->show();
        if (hidden > 0) form->Rows->setValue(3);
        form->B1ErstellenClick();
        if (hidden > 0) form->AnzGrid->setCell(1, 2, QString::number(hidden));
        form->B2beginClick();
        form->Button14Click();
        QApplication::processEvents();
    }
    // A small "A" in the upper left of a pad, drawn through the pad's own handlers.
    void drawA(bool learnPad) {
        using H = void (TForm1::*)(Qt::MouseButton, Qt::KeyboardModifiers, int, int);
        H down = learnPad ? &TForm1::ImOCRLernDrawMouseDown : &TForm1::ImOCRTestDrawMouseDown;
        H move = learnPad ? &TForm1::ImOCRLernDrawMouseMove : &TForm1::ImOCRTestDrawMouseMove;
        H up = learnPad ? &TForm1::ImOCRLernDrawMouseUp : &TForm1::ImOCRTestDrawMouseUp;
        TForm1& f = *form;
        auto stroke = [&](std::initializer_list<std::pair<int, int>> pts) {
            (f.*down)(Qt::LeftButton, Qt::NoModifier, pts.begin()->first, pts.begin()->second);
            for (auto p : pts) (f.*move)(Qt::NoButton, Qt::NoModifier, p.first, p.second);
            (f.*up)(Qt::LeftButton, Qt::NoModifier, 0, 0);
        };
        stroke({{6, 40}, {18, 6}, {30, 40}});
        stroke({{11, 26}, {25, 26}});
    }
};

// A command as a click runs it, and the repaint it causes, until the window has painted it.
void run(TForm1& f, void (TForm1::*h)()) {
    f.guard([&] { (f.*h)(); });
    QApplication::processEvents();
    while (f.frameClock().pending()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void BM_WindowPrepareAdd(benchmark::State& state) {
    OcrWindow w;
    w.drawA(true);
    w.form->sollchar->setText(QStringLiteral("A"));
    for (auto _ : state) run(*w.form, &TForm1::ButAnalyseClick);
}
BENCHMARK(BM_WindowPrepareAdd)->Unit(benchmark::kMillisecond);

void BM_WindowRecognise(benchmark::State& state) {
    OcrWindow w;
    w.drawA(false);
    for (auto _ : state) run(*w.form, &TForm1::Button16Click);
}
BENCHMARK(BM_WindowRecognise)->Unit(benchmark::kMillisecond);

// The window with the 100 letters opened from their file.
struct HundredLetters {
    QTemporaryDir dir;
    OcrWindow window;
    explicit HundredLetters(int hidden = 0) : window(hidden) {
        window.dialogs->path = dir.filePath("hundred.ocr");
        writeHundredLetters(window.dialogs->path, peakPad());
        run(*window.form, &TForm1::ButOpeLetClick);
    }
};

void BM_WindowOpenLetterFile100(benchmark::State& state) {
    QTemporaryDir dir;
    OcrWindow w;
    w.dialogs->path = dir.filePath("hundred.ocr");
    writeHundredLetters(w.dialogs->path, peakPad());
    for (auto _ : state) run(*w.form, &TForm1::ButOpeLetClick);
    if (w.form->CurrentNet->LetterSet->Count != 100) state.SkipWithError("not loaded");
}
BENCHMARK(BM_WindowOpenLetterFile100)->Unit(benchmark::kMillisecond);

// "1000" on 100 letters: 1000 learning steps and 100 chart updates, each measuring the error
// over all 100 pairs, with the label, the chart and the message pump of the window.
void BM_WindowLearn1000(benchmark::State& state) {
    HundredLetters h;
    qm::randomSeed(1);
    for (auto _ : state) run(*h.window.form, &TForm1::Button3Click);
}
BENCHMARK(BM_WindowLearn1000)->Unit(benchmark::kMillisecond);

// The same work without the window: the steps and the error passes alone.
void BM_BareLearn1000(benchmark::State& state) {
    HundredLetters h;
    CNeuronet& net = *h.window.form->CurrentNet;
    qm::randomSeed(1);
    for (auto _ : state) {
        for (int block = 0; block < 100; ++block) {
            for (int s = 0; s < 10; ++s) net.LearnStep(qm::randomInt(net.Patterns->Count));
            benchmark::DoNotOptimize(net.ComputeError(0.02));
        }
    }
}
BENCHMARK(BM_BareLearn1000)->Unit(benchmark::kMillisecond);

// The run's 1000 steps alone: subtracted from the window's run, what is left is the cost of
// its 100 chart updates.
void BM_BareSteps1000(benchmark::State& state) {
    HundredLetters h;
    CNeuronet& net = *h.window.form->CurrentNet;
    qm::randomSeed(1);
    for (auto _ : state)
        for (int s = 0; s < 1000; ++s) net.LearnStep(qm::randomInt(net.Patterns->Count));
}
BENCHMARK(BM_BareSteps1000)->Unit(benchmark::kMillisecond);

// What the 100 chart updates are measured against: 100 times the bare forward passes of the
// 100 letters, each letter presented and propagated.
void BM_BareForwardPasses100x100(benchmark::State& state) {
    HundredLetters h;
    CNeuronet& net = *h.window.form->CurrentNet;
    for (auto _ : state)
        for (int update = 0; update < 100; ++update)
            for (int p = 0; p < net.Patterns->Count; ++p) {
                net.ApplyInput(p);
                net.Propagate();
                benchmark::DoNotOptimize(net.Layers.back().Neurons.back().Output);
            }
}
BENCHMARK(BM_BareForwardPasses100x100)->Unit(benchmark::kMillisecond);

// The same without presenting the letters again: the propagation alone, the strictest yardstick.
void BM_BarePropagations100x100(benchmark::State& state) {
    HundredLetters h;
    CNeuronet& net = *h.window.form->CurrentNet;
    net.ApplyInput(0);
    for (auto _ : state)
        for (int update = 0; update < 100; ++update)
            for (int p = 0; p < net.Patterns->Count; ++p) {
                net.Propagate();
                benchmark::DoNotOptimize(net.Layers.back().Neurons.back().Output);
            }
}
BENCHMARK(BM_BarePropagations100x100)->Unit(benchmark::kMillisecond);

// "100 000" on 100 letters at 225-20-26 through the window's command, with everything the
// window does around the run, until the window has shown its last frame. The command shows
// "calculating..." in a frame of its own before the run, so it waits for the next frame slot;
// a click comes at least a frame after the window has shown the last run's end, so that wait
// is left outside the time, as no user sees it.
void BM_WindowLearn100000(benchmark::State& state) {
    HundredLetters h(20);
    const FrameClock& frames = h.window.form->frameClock();
    qm::randomSeed(1);
    for (auto _ : state) {
        state.PauseTiming();
        std::this_thread::sleep_until(frames.nextSlot());
        state.ResumeTiming();
        run(*h.window.form, &TForm1::Button7Click);
    }
}
BENCHMARK(BM_WindowLearn100000)->Unit(benchmark::kMillisecond);

// The same run headless, on the same network with the window's target and noise: what the
// window's run is measured against.
void BM_HeadlessLearn100000(benchmark::State& state) {
    HundredLetters h(20);
    TForm1& f = *h.window.form;
    CNeuronet& net = *f.CurrentNet;
    const double target = f.getsolle(), noise = f.getnoise();
    qm::NullPump pump;
    qm::TextLabel label;
    qm::ImageModel chart(160, 80);
    qm::randomSeed(1);
    for (auto _ : state) net.Learn(pump, 100000, target, noise, label, chart);
}
BENCHMARK(BM_HeadlessLearn100000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
