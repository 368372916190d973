// Learning-step and run costs, with FANN 2.2 (double build) as the yardstick.
//
//   bench_engine --benchmark_min_time=1
//
// Step/ours/* and Step/fann/* run the same sizes with 26 patterns (4 for 2-2-1), logistic
// hidden and output units, learning rate 0.2, momentum 0.5, one incremental step per
// iteration; Step/plain is the same step where no fast path fits (the checked loops and
// ApplyChanges), and Tiny/* the tiny networks' step of fixed counts beside the one with the
// counts found at run time and the fast step, on the same networks. Diagram/* is the network's
// picture drawn quickly and item by item. Error/* compares ComputeError with that many
// forward passes, Kernels/activate is its logistic for one batch, and Run/* a Learn of 100 000
// steps with its chart (on 26 letters, and on the 100 a full letter set holds) against the same
// steps and error measures done bare. The *_one_thread cases keep the error measure on the
// calling thread, as the program does unless asked otherwise; the others ask for helpers (as
// QM_ERROR_THREADS=4 does), as many as the CPUs the program may run on allow (taskset).
#include "engine/errorthreads.h"
#include "engine/logistic.h"
#include "engine/neuronet.h"
#include "engine/stepkernels.h"
#include "engine/tinystep.h"
#include "platform/expbody.h"
#include "platform/random.h"
#include "tests/support/reference.h"

#include <benchmark/benchmark.h>
#include <doublefann.h>

#include <memory>
#include <vector>

namespace {

struct Shape {
    std::vector<std::int32_t> sizes;
    std::int32_t pairs;
};

const Shape& shape(std::int64_t id) {
    static const Shape shapes[] = {{{225, 20, 26}, 26}, {{225, 300, 26}, 26}, {{2, 2, 1}, 4},
                                   {{4, 4, 4}, 26},     {{2, 3, 1}, 4},       {{1500, 20, 26}, 1}};
    return shapes[id];
}

// Inputs are ink shares in [0, 1), pair p wants output p % outputs.
std::vector<std::vector<double>> inputs(const Shape& s) {
    qm::randomSeed(3);
    std::vector<std::vector<double>> v(static_cast<std::size_t>(s.pairs));
    for (auto& x : v) {
        x.resize(static_cast<std::size_t>(s.sizes.front()));
        for (double& d : x) d = qm::randomReal();
    }
    return v;
}
std::vector<std::vector<double>> targets(const Shape& s) {
    std::vector<std::vector<double>> v(static_cast<std::size_t>(s.pairs));
    for (std::size_t p = 0; p < v.size(); ++p) {
        v[p].assign(static_cast<std::size_t>(s.sizes.back()), 0.0);
        v[p][p % v[p].size()] = 1;
    }
    return v;
}

std::unique_ptr<CNeuronet> network(const Shape& s) {
    auto net = std::make_unique<CNeuronet>(static_cast<std::int32_t>(s.sizes.size()), s.sizes, 'O');
    std::int32_t largest = 0;
    for (std::int32_t n : s.sizes) largest = std::max(largest, n);
    std::vector<std::int32_t> counts;
    for (const CNeuronlayer& l : net->Layers) counts.push_back(l.Count);
    net->Matrix = std::make_unique<Cwmatrix>(net->LayerCount, largest + 1, counts);
    net->Eta = 0.2;
    net->Momentum = 0.5;
    auto in = inputs(s), out = targets(s);
    net->Patterns = std::make_unique<CMusterSatz>(s.pairs, s.sizes.front(), s.sizes.back());
    for (std::int32_t p = 0; p < s.pairs; ++p) {
        CMusterPaar& pair = net->Patterns->GetPair(p);
        pair.Inputs = in[static_cast<std::size_t>(p)];
        pair.Targets = out[static_cast<std::size_t>(p)];
    }
    return net;
}

void stepOurs(benchmark::State& state) {
    const Shape& s = shape(state.range(0));
    auto net = network(s);
    std::int32_t p = 0;
    for (auto _ : state) {
        net->LearnStep(p);
        p = p + 1 == s.pairs ? 0 : p + 1;
    }
    benchmark::DoNotOptimize(net->Matrix->GetWeight(0, 1, 1));
    state.SetItemsProcessed(state.iterations());
}

// The same with the kernels every x86-64 processor runs, where the wide ones would be chosen.
void stepOursPortable(benchmark::State& state) {
    qm::step::forcePortable(true);
    stepOurs(state);
    qm::step::forcePortable(false);
}

// The step as the network takes it where no fast path fits: the plain sequence, every weight
// through the matrix's checked accessors, then ApplyChanges. What each fast path is weighed
// against.
void stepPlain(benchmark::State& state) {
    const Shape& s = shape(state.range(0));
    auto net = network(s);
    std::int32_t p = 0;
    for (auto _ : state) {
        net->ApplyInput(p);
        reference::forward(*net);
        net->UpdateWeights(p);
        net->Matrix->ApplyChanges();
        p = p + 1 == s.pairs ? 0 : p + 1;
    }
    benchmark::DoNotOptimize(net->Matrix->GetWeight(0, 1, 1));
    state.SetItemsProcessed(state.iterations());
}

// A tiny network with each step it may take: the step of its fixed counts (as the program
// runs), the tiny step with the counts found at run time, and the fast step.
template <qm::TinyStep::Choice C> void stepTiny(benchmark::State& state) {
    qm::TinyStep::force(C);
    stepOurs(state);
    qm::TinyStep::force(qm::TinyStep::Choice::Best);
}

void stepFann(benchmark::State& state) {
    const Shape& s = shape(state.range(0));
    std::vector<unsigned> layers(s.sizes.begin(), s.sizes.end());
    fann* ann = fann_create_standard_array(static_cast<unsigned>(layers.size()), layers.data());
    fann_set_activation_function_hidden(ann, FANN_SIGMOID);
    fann_set_activation_function_output(ann, FANN_SIGMOID);
    fann_set_learning_rate(ann, 0.2f);
    fann_set_learning_momentum(ann, 0.5f);
    fann_set_training_algorithm(ann, FANN_TRAIN_INCREMENTAL);
    auto in = inputs(s), out = targets(s);
    std::size_t p = 0;
    for (auto _ : state) {
        fann_train(ann, in[p].data(), out[p].data());
        p = p + 1 == in.size() ? 0 : p + 1;
    }
    benchmark::DoNotOptimize(ann->weights);
    state.SetItemsProcessed(state.iterations());
    fann_destroy(ann);
}

// What no 2-2-1 step can go below: each step waits for its hidden and then its output
// logistic, since the next step's forward pass needs the weights this one's error terms give.
// Floor/two_logistics is that pair of logistics alone, each fed by the one before;
// Floor/bare_step the whole 2-2-1 step in the same order of operations on plain arrays, with
// nothing to check and no neurons to reach.
inline double logistic(double x) {
    const auto exp = [](double m) __attribute__((always_inline)) { return expOf(m); };
    return qm::logisticOf(x, exp);
}

void twoLogistics(benchmark::State& state) {
    double x = 0.3;
    for (auto _ : state) {
        x = logistic(logistic(x) * 0.9 - 0.2);
        benchmark::DoNotOptimize(x);
    }
}

struct BareNet {
    double w0[3][3], c0[3][3], lc0[3][3], w1[3][2], c1[3][2], lc1[3][2];
    double o0[3], net1[3], o1[3], d1[3], net2, o2, d2;
};

__attribute__((noinline)) void bareStep(BareNet& n, const double* x, double t, double eta, double momentum) {
    n.o0[1] = x[0];
    n.o0[2] = x[1];
    for (int j = 1; j < 3; ++j) {
        double s = 0;
        for (int k = 0; k < 3; ++k) s = s + n.o0[k] * n.w0[k][j];
        n.net1[j] = s;
        n.o1[j] = logistic(s);
    }
    double s = 0;
    for (int k = 0; k < 3; ++k) s = s + n.o1[k] * n.w1[k][1];
    n.net2 = s;
    n.o2 = logistic(s);
    n.d2 = ((t - n.o2) * n.o2) * (1 - n.o2);
    for (int j = 1; j < 3; ++j) {
        const double e = 0 + n.w1[j][1] * n.d2;
        n.d1[j] = (n.o1[j] * e) * (1 - n.o1[j]);
    }
    for (int j = 0; j < 3; ++j) {
        const double eo = eta * n.o0[j];
        for (int k = 1; k < 3; ++k) {
            const double c = n.lc0[j][k] * momentum + eo * n.d1[k];
            n.c0[j][k] = c;
            n.lc0[j][k] = c;
            n.w0[j][k] = n.w0[j][k] + c;
        }
    }
    for (int j = 0; j < 3; ++j) {
        const double c = n.lc1[j][1] * momentum + (eta * n.o1[j]) * n.d2;
        n.c1[j][1] = c;
        n.lc1[j][1] = c;
        n.w1[j][1] = n.w1[j][1] + c;
    }
}

void bareSteps(benchmark::State& state) {
    const Shape& s = shape(2);
    auto in = inputs(s), out = targets(s);
    BareNet n{};
    n.o0[0] = n.o1[0] = 1;
    qm::randomSeed(1);
    for (auto& row : n.w0)
        for (double& w : row) w = 2 * qm::randomReal() - 1;
    for (auto& row : n.w1)
        for (double& w : row) w = 2 * qm::randomReal() - 1;
    std::size_t p = 0;
    for (auto _ : state) {
        bareStep(n, in[p].data(), out[p][0], 0.2, 0.5);
        p = p + 1 == in.size() ? 0 : p + 1;
    }
    benchmark::DoNotOptimize(n.w0[1][1]);
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(twoLogistics)->Name("Floor/two_logistics");
BENCHMARK(bareSteps)->Name("Floor/bare_step")->ArgName("2-2-1")->Arg(2);

BENCHMARK(stepOurs)->Name("Step/ours")->ArgName("225-20-26|225-300-26|2-2-1")->DenseRange(0, 2);
BENCHMARK(stepOursPortable)->Name("Step/ours_portable")->ArgName("225-20-26|225-300-26|2-2-1")->DenseRange(0, 2);
BENCHMARK(stepFann)->Name("Step/fann")->ArgName("225-20-26|225-300-26|2-2-1")->DenseRange(0, 2);
BENCHMARK(stepPlain)->Name("Step/plain")->ArgName("225-20-26|225-300-26|2-2-1|4-4-4")->DenseRange(0, 3);

using Tiny = qm::TinyStep::Choice;
BENCHMARK(stepTiny<Tiny::Best>)->Name("Tiny/fixed")->ArgName("2-2-1|4-4-4|2-3-1")->DenseRange(2, 4);
BENCHMARK(stepTiny<Tiny::Generic>)->Name("Tiny/generic")->ArgName("2-2-1|4-4-4|2-3-1")->DenseRange(2, 4);
BENCHMARK(stepTiny<Tiny::None>)->Name("Tiny/fast_step")->ArgName("2-2-1|4-4-4|2-3-1")->DenseRange(2, 4);

// The network's picture in the window's 600 x 350: Draw, which draws only what shows in a
// layer of over 1200 neurons, beside DrawPlain, which draws every item.
template <bool Quick> void drawDiagram(benchmark::State& state) {
    auto net = network(shape(state.range(0)));
    net->Mode = 'P';
    qm::randomSeed(1);
    net->Matrix->InitWeights();
    qm::Canvas canvas(600, 350, qm::clWhite);
    for (auto _ : state) {
        if (Quick)
            net->Draw(canvas);
        else
            net->DrawPlain(canvas);
        benchmark::DoNotOptimize(canvas.pixel(300, 175));
    }
}
BENCHMARK(drawDiagram<true>)->Name("Diagram/Draw")->ArgName("225-20-26|1500-20-26")->Arg(0)->Arg(5);
BENCHMARK(drawDiagram<false>)->Name("Diagram/DrawPlain")->ArgName("225-20-26|1500-20-26")->Arg(0)->Arg(5);

// The OCR network with n pairs.
std::unique_ptr<CNeuronet> ocr(std::int32_t n) { return network(Shape{{225, 20, 26}, n}); }

void measureErrors(benchmark::State& state) {
    auto net = ocr(static_cast<std::int32_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(net->ComputeError(0.05));
}

// With helpers asked for, as QM_ERROR_THREADS=4 asks.
void errorMeasure(benchmark::State& state) {
    qm::setErrorMeasureThreads(4);
    measureErrors(state);
    qm::setErrorMeasureThreads(0);
}

// The same on the calling thread alone, as the program measures unless asked otherwise.
void errorMeasureAlone(benchmark::State& state) {
    qm::setErrorMeasureThreads(1);
    measureErrors(state);
    qm::setErrorMeasureThreads(0);
}

void forwardPasses(benchmark::State& state) {
    auto net = ocr(static_cast<std::int32_t>(state.range(0)));
    for (auto _ : state)
        for (std::int32_t p = 0; p < net->Patterns->Count; ++p) {
            net->ApplyInput(p);
            net->Propagate();
            benchmark::DoNotOptimize(net->Layers.back().Neurons.back().Output);
        }
}

// The forward pass alone, n times on the inputs already presented.
void propagations(benchmark::State& state) {
    auto net = ocr(static_cast<std::int32_t>(state.range(0)));
    net->ApplyInput(0);
    for (auto _ : state)
        for (std::int32_t p = 0; p < net->Patterns->Count; ++p) {
            net->Propagate();
            benchmark::DoNotOptimize(net->Layers.back().Neurons.back().Output);
        }
}

// The error measure's logistic for one batch's hidden layer at 225-20-26 (20 neurons of eight
// pairs), with each kernel set; sums in [-6, 6], as a trained network's mostly are.
void activateLanes(benchmark::State& state) {
    const qm::step::Kernels* const sets[] = {&qm::step::portableKernels, &qm::step::wideKernels,
                                             &qm::step::wide512Kernels};
    const bool supported[] = {true, qm::step::wideSupported(), qm::step::wide512Supported()};
    const std::size_t which = static_cast<std::size_t>(state.range(0));
    if (!supported[which]) {
        state.SkipWithError("this processor lacks these kernels");
        return;
    }
    std::vector<double> net(20 * qm::step::pairLanes), out(net.size());
    qm::randomSeed(3);
    for (double& v : net) v = 12 * qm::randomReal() - 6;
    for (auto _ : state) {
        sets[which]->activate(net.data(), out.data(), static_cast<std::int32_t>(net.size()));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

BENCHMARK(activateLanes)->Name("Kernels/activate")->ArgName("portable|wide|wide512")->DenseRange(0, 2);
BENCHMARK(errorMeasure)->Name("Error/ComputeError")->ArgName("pairs")->Arg(26)->Arg(52)->Arg(100);
BENCHMARK(errorMeasureAlone)->Name("Error/ComputeError_one_thread")->ArgName("pairs")->Arg(26)->Arg(52)->Arg(100);
BENCHMARK(forwardPasses)->Name("Error/ApplyInput+Propagate")->ArgName("pairs")->Arg(26)->Arg(100);
BENCHMARK(propagations)->Name("Error/Propagate_only")->ArgName("pairs")->Arg(26)->Arg(100);

constexpr std::int32_t runSteps = 100000;

void learn(benchmark::State& state) {
    auto net = ocr(static_cast<std::int32_t>(state.range(0)));
    qm::NullPump pump;
    qm::TextLabel label;
    qm::ImageModel image(160, 80);
    for (auto _ : state) net->Learn(pump, runSteps, 0.005, 0.05, label, image);
    state.SetItemsProcessed(state.iterations() * runSteps);
}

void learnRun(benchmark::State& state) {
    qm::setErrorMeasureThreads(4);
    learn(state);
    qm::setErrorMeasureThreads(0);
}

void learnRunAlone(benchmark::State& state) {
    qm::setErrorMeasureThreads(1);
    learn(state);
    qm::setErrorMeasureThreads(0);
}

void bareRun(benchmark::State& state) {
    auto net = ocr(static_cast<std::int32_t>(state.range(0)));
    for (auto _ : state) {
        for (std::int32_t i = 1; i <= runSteps; ++i) {
            net->LearnStep(qm::randomInt(net->Patterns->Count));
            if (i % 10 == 0) net->ComputeError(0.05);
        }
    }
    state.SetItemsProcessed(state.iterations() * runSteps);
}

BENCHMARK(learnRun)->Name("Run/Learn_100000")->ArgName("letters")->Arg(26)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(learnRunAlone)
    ->Name("Run/Learn_100000_one_thread")
    ->ArgName("letters")
    ->Arg(26)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(bareRun)
    ->Name("Run/bare_steps_and_errors")
    ->ArgName("letters")
    ->Arg(26)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
