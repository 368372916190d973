// What following a run costs: "100 000" on 100 letters at 225-20-26 (with a test set of the same
// 100 letters) with the Insight window closed and open on each of its views, and "100 000" on
// XOR at 2-2-1 with the network view following the run and with it hidden; the same in pairs of
// runs (BM_*Paired, counter "ratio"); one refresh of each view and one frame of the network view.
// Compare the cases of one interleaved run, pinned to one core:
//
//   taskset -c 14 bench_insight --benchmark_filter='100000|Paired' --benchmark_repetitions=10
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include "app/axolon.h"
#include "app/insight.h"
#include "bench/fixed_dialogs.h"
#include "bench/letter_files.h"
#include "patterns/patternfile.h"
#include "platform/random.h"

#include <QApplication>
#include <QTabWidget>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

// A command as a click runs it, until the window and the views following it have painted.
void run(TForm1& f, void (TForm1::*h)()) {
    f.guard([&] { (f.*h)(); });
    QApplication::processEvents();
    while (f.frameClock().pending()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

struct Window {
    QTemporaryDir dir;
    FixedDialogs* dialogs;
    std::unique_ptr<TForm1> form;
    Window(std::vector<int> sizes, bool ocr) {
        auto d = std::make_unique<FixedDialogs>();
        dialogs = d.get();
        form = std::make_unique<TForm1>(std::move(d));
        form->show();
        form->Rows->setValue(static_cast<int>(sizes.size()));
        form->B1ErstellenClick();
        for (std::size_t i = 0; i < sizes.size(); ++i)
            form->AnzGrid->setCell(1, static_cast<int>(i) + 1, QString::number(sizes[i]));
        form->RadioGroup1->setItemIndex(ocr ? 1 : 0);
        form->B2beginClick();
        form->sollerror->setText(QStringLiteral("0"));
        QApplication::processEvents();
    }
};

// The 100 letters opened as the training set and again as the test set.
void openHundred(Window& w) {
    w.dialogs->path = w.dir.filePath("hundred.ocr");
    writeHundredLetters(w.dialogs->path, peakPad());
    run(*w.form, &TForm1::ButOpeLetClick);
    run(*w.form, &TForm1::ButTestSetClick);
}

// The four pairs of XOR opened as the training set.
void openXor(Window& w) {
    auto set = std::make_unique<CMusterSatz>(4, 2, 1);
    for (std::int32_t p = 0; p < 4; ++p) {
        set->GetPair(p).SetInput(0, p & 1);
        set->GetPair(p).SetInput(1, p >> 1);
        set->GetPair(p).SetTarget(0, (p & 1) ^ (p >> 1));
    }
    w.dialogs->path = w.dir.filePath("xor.pat");
    writePatternFile(w.dialogs->path, *set);
    run(*w.form, &TForm1::ButOpenClick);
}

// Each iteration calls timed(false) and timed(true) once each, in turns which first; each call
// returns the time of its run, and the counters give both cases' mean time and their ratio, on
// over off.
template <class Timed> void pairedRuns(benchmark::State& state, const char* off, const char* on, Timed timed) {
    using Clock = std::chrono::steady_clock;
    Clock::duration times[2]{};
    bool onFirst = false;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (bool withIt : {onFirst, !onFirst}) times[withIt] += timed(withIt);
        onFirst = !onFirst;
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    auto ms = [&](Clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count() / static_cast<double>(state.iterations());
    };
    state.counters[off] = ms(times[0]);
    state.counters[on] = ms(times[1]);
    state.counters["ratio"] = ms(times[1]) / ms(times[0]);
}

// Arg: -1 the Insight window closed, else open on that tab (0 curve, 1 examples, 2 inside,
// 3 why not).
void BM_Letters100000(benchmark::State& state) {
    Window w({225, 20, 26}, true);
    openHundred(w);
    const auto tab = static_cast<int>(state.range(0));
    if (tab >= 0) {
        run(*w.form, &TForm1::InsightClick);
        w.form->Insight->tabs->setCurrentIndex(tab);
    }
    qm::randomSeed(1);
    const std::int64_t refreshes = w.form->Insight ? w.form->Insight->refreshes() : 0;

    for (auto _ : state) run(*w.form, &TForm1::Button7Click);
    state.counters["refreshes"] =
        benchmark::Counter(static_cast<double>((w.form->Insight ? w.form->Insight->refreshes() : 0) - refreshes),
                           benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Letters100000)->Arg(-1)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

// The same comparison in pairs: each iteration runs "100 000" once with the window closed and
// once open on the tab (in turns, which first), on one window and network, and counts the time
// of each. On a shared machine whose speed drifts over seconds, the ratio of a pair's two runs
// (counter "ratio": open over closed, of the repetition's sums) is steadier than the ratio of
// two cases' medians.
void BM_LettersPaired(benchmark::State& state) {
    Window w({225, 20, 26}, true);
    openHundred(w);
    run(*w.form, &TForm1::InsightClick);
    w.form->Insight->tabs->setCurrentIndex(static_cast<int>(state.range(0)));
    w.form->Insight->hide();
    QApplication::processEvents();
    qm::randomSeed(1);
    // Showing the window and hiding it again are outside the run's time.
    pairedRuns(state, "closed_ms", "open_ms", [&](bool withWindow) {
        if (withWindow) run(*w.form, &TForm1::InsightClick);
        const auto from = std::chrono::steady_clock::now();
        run(*w.form, &TForm1::Button7Click);
        const auto took = std::chrono::steady_clock::now() - from;
        if (withWindow) w.form->Insight->hide();
        QApplication::processEvents();
        return took;
    });
}
BENCHMARK(BM_LettersPaired)->DenseRange(0, 3)->UseManualTime()->Unit(benchmark::kMillisecond);

// One refresh of the open window on each tab, painted: what a run pays at most 20 times a second.
void BM_LettersRefresh(benchmark::State& state) {
    Window w({225, 20, 26}, true);
    openHundred(w);
    run(*w.form, &TForm1::InsightClick);
    w.form->Insight->tabs->setCurrentIndex(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        w.form->Insight->refresh();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_LettersRefresh)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// Arg: 1 the network view follows the run, 0 it is hidden (and so not drawn until the end).
void BM_Xor100000(benchmark::State& state) {
    Window w({2, 2, 1}, false);
    openXor(w);
    if (state.range(0) == 0) w.form->Image->hide();
    qm::randomSeed(1);
    const std::int64_t frames = w.form->liveNetFrames();
    for (auto _ : state) run(*w.form, &TForm1::Button7Click);
    state.counters["frames"] =
        benchmark::Counter(static_cast<double>(w.form->liveNetFrames() - frames), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Xor100000)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The XOR comparison in pairs, as BM_LettersPaired: the network view hidden, then shown and
// following, in turns.
void BM_XorPaired(benchmark::State& state) {
    Window w({2, 2, 1}, false);
    openXor(w);
    qm::randomSeed(1);
    pairedRuns(state, "hidden_ms", "shown_ms", [&](bool withView) {
        w.form->Image->setVisible(withView);
        QApplication::processEvents();
        const auto from = std::chrono::steady_clock::now();
        run(*w.form, &TForm1::Button7Click);
        return std::chrono::steady_clock::now() - from;
    });
}
BENCHMARK(BM_XorPaired)->UseManualTime()->Unit(benchmark::kMillisecond);

// One frame of the live network view at 2-2-1, until the window has painted it: what a run in
// Simple mode pays at most 20 times a second. The processor time is the cost; the real time
// also waits for the window's next paint.
void BM_XorFrame(benchmark::State& state) {
    Window w({2, 2, 1}, false);
    for (auto _ : state) {
        w.form->drawLiveNet();
        QApplication::processEvents();
        while (w.form->frameClock().pending()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}
BENCHMARK(BM_XorFrame)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
