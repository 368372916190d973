// Editing a large pattern set in the real window (offscreen), 200-4000-200 with 1 000 pairs:
// a click on the strip and "Add Pattern" until the window has painted and counted all it
// counts after them, and "R", whose new weights need every pair counted again.
//
//   taskset -c 8,9 bench_window_edit --benchmark_repetitions=5
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include "app/axolon.h"
#include "bench/fixed_dialogs.h"
#include "patterns/patternfile.h"
#include "platform/random.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Until the window has painted what the command changed and counted what it counts after it.
template <typename F> void settle(F& f) {
    QApplication::processEvents();
    if constexpr (requires { f.countPending(); })
        while (f.countPending() || f.frameClock().pending()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// A command as a click runs it.
template <typename Command> void run(TForm1& f, Command command) {
    f.guard(command);
    settle(f);
}

// 200-4000-200 in Simple mode with `pairs` random pairs opened from a file.
struct LargeSet {
    QTemporaryDir dir;
    FixedDialogs* dialogs;
    std::unique_ptr<TForm1> form;

    explicit LargeSet(std::int32_t pairs) {
        auto d = std::make_unique<FixedDialogs>();
        dialogs = d.get();
        form = std::make_unique<TForm1>(std::move(d));
        form->show();
        TForm1& f = *form;
        f.Rows->setValue(3);
        f.B1ErstellenClick();
        f.AnzGrid->setCell(1, 1, QStringLiteral("200"));
        f.AnzGrid->setCell(1, 2, QStringLiteral("4000"));
        f.AnzGrid->setCell(1, 3, QStringLiteral("200"));
        f.RadioGroup1->setItemIndex(0);
        run(f, [&] { f.B2beginClick(); });
        dialogs->path = dir.filePath("large.pat");
        qm::randomSeed(7);
        CMusterSatz set(pairs, 200, 200);
        for (std::int32_t p = 0; p < pairs; ++p) {
            CMusterPaar& pair = set.GetPair(p);
            for (std::int32_t i = 0; i < 200; ++i) pair.SetInput(i, qm::randomInt(2));
            for (std::int32_t t = 0; t < 200; ++t) pair.SetTarget(t, qm::randomInt(2));
        }
        writePatternFile(dialogs->path, set);
        open();
    }
    void open() {
        run(*form, [this] { form->ButOpenClick(); });
    }
};

// A cell of pair 0's strip, toggled on each click.
void BM_StripClick(benchmark::State& state) {
    LargeSet s(1000);
    TForm1& f = *s.form;
    const int x = f.ImagePat->clientWidth() / 400 * 3 + 1;
    for (auto _ : state) run(f, [&] { f.ImagePatMouseDown(Qt::LeftButton, Qt::NoModifier, x, 5); });
}
BENCHMARK(BM_StripClick)->Iterations(10)->Unit(benchmark::kMillisecond);

// The 1 000th pair added to 999.
void BM_AddPattern(benchmark::State& state) {
    LargeSet s(999);
    TForm1& f = *s.form;
    for (auto _ : state) {
        state.PauseTiming();
        s.open();
        state.ResumeTiming();
        run(f, [&] { f.ButAddPatClick(); });
    }
}
// Each iteration opens the 999 pairs anew (not timed), which counts them all.
BENCHMARK(BM_AddPattern)->Iterations(10)->Unit(benchmark::kMillisecond);

// New weights: the network drawn again and every pair counted.
void BM_Reset(benchmark::State& state) {
    LargeSet s(1000);
    TForm1& f = *s.form;
    for (auto _ : state) run(f, [&] { f.ButResetClick(); });
}
BENCHMARK(BM_Reset)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
