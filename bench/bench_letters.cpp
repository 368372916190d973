// The error measure and the long run on drawn letters, and the steps of the deep and the
// narrow networks beside what streaming their weights costs.
//
//   taskset -c 10 bench_letters --benchmark_repetitions=5
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
//
// Letters/* use the 100 letters of the samples (the 52 of alphabet-1.ocr, then the first 48
// of alphabet-2.ocr), whose inputs are about half exact zeros, on a 225-20-26 network: rate
// 0.2, momentum 0.5, noise 0.05. Letters/ComputeError is one error measure; Letters/Learn a
// headless Learn of 100 000 steps with its chart. Their *_one_thread cases keep the error
// measure on the calling thread, as the program does unless asked otherwise; the others ask
// for helpers as QM_ERROR_THREADS=4 does, and get what the CPUs allowed give (taskset). The
// counter cpu is the processor time of the whole process per iteration (getrusage: every
// thread, waiting included) against the wall time in Time.
//
// Step/* is one learning step on 26 pairs of random inputs in [0, 1) for 4-4-4 and for ten
// layers (nine of 50 and 26 outputs); Floor/stream_10_layers is what a step cannot go below
// on the ten layers: one pass of sums over every weight and one update of each, on plain
// packed rows with the same kernels.
#include "engine/netfile.h"
#include "engine/neuronet.h"
#include "ocr/letterfile.h"
#include "platform/random.h"

#if __has_include("engine/pairworkers.h")
#include "engine/pairworkers.h"
#define QM_HAS_HELPERS 1
#endif
#include "engine/stepkernels.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <memory>
#include <vector>

namespace {

// The 100 letters as pairs of 225 inputs and 26 targets.
const CMusterSatz& hundredLetters() {
    static const std::unique_ptr<CMusterSatz> set = [] {
        auto s = std::make_unique<CMusterSatz>(100, 225, 26);
        std::int32_t n = 0;
        for (const char* file : {"alphabet-1.ocr", "alphabet-2.ocr"}) {
            const LetterFileRead read = readLetterFile(QString::fromUtf8(QM_SAMPLES "/") + QString::fromUtf8(file));
            for (std::int32_t p = 0; p < read.patterns->Count && n < s->Count; ++p, ++n) {
                CMusterPaar& to = s->GetPair(n);
                to.Inputs = read.patterns->GetPair(p).Inputs;
                to.Targets = read.patterns->GetPair(p).Targets;
            }
        }
        if (n != s->Count) std::abort();
        return s;
    }();
    return *set;
}

std::unique_ptr<CNeuronet> net(const std::vector<std::int32_t>& sizes, const CMusterSatz& pairs) {
    qm::randomSeed(1);
    auto n = makeNetwork(sizes, 'O');
    n->Eta = 0.2;
    n->Momentum = 0.5;
    n->Patterns = std::make_unique<CMusterSatz>(pairs.Count, pairs.InputCount, pairs.TargetCount);
    for (std::int32_t p = 0; p < pairs.Count; ++p) {
        n->Patterns->GetPair(p).Inputs = pairs.GetPair(p).Inputs;
        n->Patterns->GetPair(p).Targets = pairs.GetPair(p).Targets;
    }
    return n;
}

void threads(std::int32_t n) {
#ifdef QM_HAS_HELPERS
    qm::setErrorMeasureThreads(n);
#else
    (void)n;
#endif
}

double processSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

void errorMeasure(benchmark::State& state, std::int32_t threadCount) {
    threads(threadCount);
    auto n = net({225, 20, 26}, hundredLetters());
    for (auto _ : state) benchmark::DoNotOptimize(n->ComputeError(0.05));
    threads(0);
}

void learnRun(benchmark::State& state, std::int32_t threadCount) {
    threads(threadCount);
    auto n = net({225, 20, 26}, hundredLetters());
    qm::NullPump pump;
    qm::TextLabel label;
    qm::ImageModel image(160, 80);
    const double before = processSeconds();
    for (auto _ : state) n->Learn(pump, 100000, 0.005, 0.05, label, image);
    state.counters["cpu"] = benchmark::Counter(processSeconds() - before, benchmark::Counter::kAvgIterations);
    threads(0);
}

BENCHMARK_CAPTURE(errorMeasure, one_thread, 1)->Name("Letters/ComputeError_one_thread");
BENCHMARK_CAPTURE(errorMeasure, helpers, 4)->Name("Letters/ComputeError");
BENCHMARK_CAPTURE(learnRun, one_thread, 1)
    ->Name("Letters/Learn_100000_one_thread")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(learnRun, helpers, 4)->Name("Letters/Learn_100000")->Unit(benchmark::kMillisecond)->UseRealTime();

const std::vector<std::int32_t>& shape(std::int64_t id) {
    static const std::vector<std::int32_t> shapes[] = {{4, 4, 4}, {50, 50, 50, 50, 50, 50, 50, 50, 50, 26}};
    return shapes[id];
}

// 26 pairs of random inputs, pair p wanting output p % outputs.
std::unique_ptr<CMusterSatz> randomPairs(const std::vector<std::int32_t>& sizes) {
    auto set = std::make_unique<CMusterSatz>(26, sizes.front(), sizes.back());
    CMusterSatz& s = *set;
    qm::randomSeed(3);
    for (std::int32_t p = 0; p < s.Count; ++p) {
        CMusterPaar& pair = s.GetPair(p);
        pair.Inputs.resize(static_cast<std::size_t>(sizes.front()));
        for (double& d : pair.Inputs) d = qm::randomReal();
        pair.Targets.assign(static_cast<std::size_t>(sizes.back()), 0.0);
        pair.Targets[static_cast<std::size_t>(p % sizes.back())] = 1;
    }
    return set;
}

void step(benchmark::State& state) {
    const auto& sizes = shape(state.range(0));
    auto n = net(sizes, *randomPairs(sizes));
    std::int32_t p = 0;
    for (auto _ : state) {
        n->LearnStep(p);
        p = p + 1 == n->Patterns->Count ? 0 : p + 1;
    }
    benchmark::DoNotOptimize(n->Matrix->GetWeight(0, 1, 1));
}
BENCHMARK(step)->Name("Step")->ArgName("4-4-4|10_layers")->DenseRange(0, 1);

#ifdef QM_HAS_HELPERS
// Each slice's weights and last changes packed row after row, as the step keeps them: a pass
// of sums reading every weight, then every weight's update.
void streamFloor(benchmark::State& state) {
    const auto& sizes = shape(1);
    struct Slice {
        std::int32_t rows, n;
        std::vector<double> w, lc;
    };
    std::vector<Slice> slices;
    qm::randomSeed(5);
    for (std::size_t i = 0; i + 1 < sizes.size(); ++i) {
        Slice s{sizes[i] + 1, sizes[i + 1], {}, {}};
        s.w.resize(static_cast<std::size_t>(s.rows) * static_cast<std::size_t>(s.n));
        s.lc.assign(s.w.size(), 0.0);
        for (double& w : s.w) w = 0.1 * qm::randomReal() - 0.05;
        slices.push_back(std::move(s));
    }
    std::vector<double> x(64, 0.5), acc(64), d(64, 1e-3);
    const qm::step::Kernels& k = qm::step::active();
    for (auto _ : state) {
        for (Slice& s : slices)
            k.forward(s.w.data(), s.lc.data(), static_cast<std::size_t>(s.n), x.data(), 1, s.rows, acc.data(), s.n,
                      nullptr, 0, nullptr, 0);
        for (Slice& s : slices)
            k.applyRows(s.w.data(), s.lc.data(), static_cast<std::size_t>(s.n), s.rows, s.n, x.data(), 0.2, d.data(),
                        0.5);
        benchmark::DoNotOptimize(acc.data());
    }
}
BENCHMARK(streamFloor)->Name("Floor/stream_10_layers");
#endif

} // namespace

BENCHMARK_MAIN();
