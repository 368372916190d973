// What a 225-3000-26 network costs to set up and to hold, beside FANN 2.2 (double build).
//
//   taskset -c 2 bench_memory --benchmark_repetitions=5
//
// Setup/ours is what ">>Next" does (makeNetwork), Setup/fann fann_create_standard with its
// random weights. Held/* report the resident memory a network adds once it is built and has
// taken one learning step (counter MB, from /proc/self/statm). Allocations of 64 KiB and more
// are mapped on their own, so they leave when the network goes and a later network cannot
// hide in memory an earlier one left resident. Load/header_only reads a net file whose
// header asks for a 3585-neuron layer with a single weight behind it.
#include "engine/netfile.h"
#include "platform/random.h"

#include <benchmark/benchmark.h>
#include <doublefann.h>

#include <QTemporaryDir>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

namespace {

const std::vector<std::int32_t> sizes{225, 3000, 26};

// Fixed, so that glibc does not raise the threshold after the first large free.
const bool mapped = mallopt(M_MMAP_THRESHOLD, 64 << 10) != 0;

double residentMB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGE_SIZE)) / (1 << 20);
}

void setupOurs(benchmark::State& state) {
    for (auto _ : state) {
        auto net = makeNetwork(sizes, 'O', nullptr);
        benchmark::DoNotOptimize(net.get());
    }
}

void setupFann(benchmark::State& state) {
    for (auto _ : state) {
        fann* ann = fann_create_standard(3, 225, 3000, 26);
        benchmark::DoNotOptimize(ann);
        fann_destroy(ann);
    }
}

void heldOurs(benchmark::State& state) {
    double mb = 0;
    benchmark::DoNotOptimize(mapped);
    for (auto _ : state) {
        malloc_trim(0);
        const double before = residentMB();
        auto net = makeNetwork(sizes, 'O', nullptr);
        net->Patterns = std::make_unique<CMusterSatz>(1, 225, 26);
        net->LearnStep(0);
        net->Matrix->Settle();
        mb = residentMB() - before;
    }
    state.counters["MB"] = mb;
}

void heldFann(benchmark::State& state) {
    double mb = 0;
    std::vector<fann_type> in(225, 0.5), out(26, 0.0);
    for (auto _ : state) {
        malloc_trim(0);
        const double before = residentMB();
        fann* ann = fann_create_standard(3, 225, 3000, 26);
        fann_set_training_algorithm(ann, FANN_TRAIN_INCREMENTAL);
        fann_set_learning_momentum(ann, 0.5f);
        fann_train(ann, in.data(), out.data());
        mb = residentMB() - before;
        fann_destroy(ann);
    }
    state.counters["MB"] = mb;
}

void loadHeaderOnly(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath("big.net");
    {
        FILE* f = std::fopen(path.toLocal8Bit().constData(), "wb");
        // Simple mode, 4 layers of 3585, 1, 2 and 1 neurons (bias included): one weight.
        const double records[] = {0, 4, 3585, 1, 2, 1, 0.5};
        std::fwrite(records, sizeof records, 1, f);
        std::fclose(f);
    }
    for (auto _ : state) {
        auto net = readNetFile(path, nullptr);
        benchmark::DoNotOptimize(net.get());
    }
}

} // namespace

BENCHMARK(setupOurs)->Name("Setup/ours_225-3000-26")->Unit(benchmark::kMillisecond);
BENCHMARK(setupFann)->Name("Setup/fann_225-3000-26")->Unit(benchmark::kMillisecond);
BENCHMARK(heldOurs)->Name("Held/ours_225-3000-26")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(heldFann)->Name("Held/fann_225-3000-26")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(loadHeaderOnly)->Name("Load/header_only_3585-0-1-0")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
