// What the command-line tool adds to a training, and how a sweep spreads over cores.
//
//   bench_cli --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
//
// Every training is one of a new 225-20-26 network, seed 1, on the 52 sample letters of
// alphabet-1.ocr: rate 0.2, momentum 0.5, noise 0.05, the error measured every ten steps.
// Train/direct/N calls Learn for N steps in this process on a network built beforehand;
// Train/tool/N runs `quillmark-cli train` from process start to the net file written. The
// tool's fixed cost, set against the training, is in Tool/start (`quillmark-cli --help`: the
// process with its libraries) and Tool/fixed (a training of one step: start, reading the
// letters, building the net, writing the net file). Sweep/N runs 16 trainings of 20 000 steps
// (seeds 1 to 16) with --jobs N; set against Train/tool/20000, the ideal time is 16 / N of
// it. On a machine others use as well, N cores may not be free; the counter cpu_per_run
// (processor seconds of the tool's processes per training) tells apart work the tool adds
// from waiting for a core.
#include "engine/netfile.h"
#include "ocr/letterfile.h"
#include "platform/canvas.h"
#include "platform/ports.h"
#include "platform/random.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr const char* sweepSteps = "20000";

// Runs the tool and waits for it; stdout and stderr go to /dev/null.
void runTool(benchmark::State& state, std::vector<std::string> args) {
    args.insert(args.begin(), QM_CLI_PATH);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int status = 0;
    if (posix_spawn(&pid, QM_CLI_PATH, &fa, nullptr, argv.data(), environ) != 0 || waitpid(pid, &status, 0) < 0 ||
        !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        state.SkipWithError("quillmark-cli failed");
    posix_spawn_file_actions_destroy(&fa);
}

// Processor seconds of the finished child processes so far, grandchildren included.
double childSeconds() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

void cpuPerRun(benchmark::State& state, double before, int runs) {
    state.counters["cpu_per_run"] =
        benchmark::Counter((childSeconds() - before) / runs, benchmark::Counter::kAvgIterations);
}

void trainDirect(benchmark::State& state) {
    LetterFileRead letters = readLetterFile(QStringLiteral(QM_LETTERS));
    const std::vector<std::int32_t> sizes{225, 20, 26};
    for (auto _ : state) {
        state.PauseTiming();
        auto net = makeNetwork(sizes, 'O');
        qm::randomSeed(1);
        net->Matrix->InitWeights();
        net->Patterns = std::make_unique<CMusterSatz>(letters.patterns->Count, 225, 26);
        for (std::int32_t p = 0; p < letters.patterns->Count; ++p)
            net->Patterns->CopyPair(p, letters.patterns->GetPair(p));
        net->Eta = 0.2;
        net->Momentum = 0.5;
        qm::NullPump pump;
        qm::TextLabel label;
        qm::ImageModel chart(160, 80);
        state.ResumeTiming();
        net->Learn(pump, static_cast<std::int32_t>(state.range(0)), 0.005, 0.05, label, chart);
        benchmark::DoNotOptimize(net->Error);
    }
}

void trainTool(benchmark::State& state) {
    QTemporaryDir dir;
    const std::string out = dir.filePath(QStringLiteral("bench.net")).toStdString();
    const std::string steps = std::to_string(state.range(0));
    const double before = childSeconds();
    for (auto _ : state)
        runTool(state,
                {"train", "--new", "225-20-26", "--steps", steps, "--seed", "1", "--quiet", "-o", out, QM_LETTERS});
    cpuPerRun(state, before, 1);
}

void toolStart(benchmark::State& state) {
    for (auto _ : state) runTool(state, {"--help"});
}

void sweep(benchmark::State& state) {
    const std::string jobs = std::to_string(state.range(0));
    const double before = childSeconds();
    for (auto _ : state)
        runTool(state, {"sweep", "--new", "225-20-26", "--steps", sweepSteps, "--seeds", "1-16", "--jobs", jobs,
                        "--quiet", QM_LETTERS});
    cpuPerRun(state, before, 16);
}

} // namespace

BENCHMARK(trainDirect)->Name("Train/direct")->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(trainTool)->Name("Train/tool")->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(toolStart)->Name("Tool/start")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(trainTool)->Name("Tool/fixed")->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(sweep)->Name("Sweep")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
