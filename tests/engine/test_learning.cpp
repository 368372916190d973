// The network: construction, the learning step, noise and the error measure.
#include "tests/support/nets.h"
#include "tests/support/reference.h"

#include "engine/pairworkers.h"
#include "engine/stepkernels.h"
#include "engine/tinystep.h"
#include "engine/weightstore.h"
#include "ocr/letterfile.h"

#include "platform/errors.h"
#include "platform/numeric.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>

namespace {

TEST(Network, NewNetworkDefaults) {
    std::vector<std::int32_t> sizes{2, 3, 1};
    CNeuronet net(3, sizes, 'P');
    ASSERT_EQ(net.LayerCount, 3);
    ASSERT_EQ(net.Layers.size(), 3u);
    EXPECT_EQ(net.Layers[0].Count, 3);
    EXPECT_EQ(net.Layers[1].Count, 4);
    EXPECT_EQ(net.Layers[2].Count, 2);
    EXPECT_EQ(net.Eta, 0.2);
    EXPECT_EQ(net.Momentum, 0.0);
    EXPECT_EQ(net.Error, 0.0);
    EXPECT_EQ(net.HistoryMax, 0.05);
    EXPECT_EQ(net.HistoryPos, 0);
    for (double h : net.History) EXPECT_EQ(h, 0.0);
    EXPECT_FALSE(net.Stopped);
    EXPECT_EQ(net.Mode, 'P');
    EXPECT_FALSE(net.Matrix || net.Patterns || net.LetterSet);
}

TEST(Network, BadSizesGiveNoNetwork) {
    std::vector<std::int32_t> two{2, 3};
    EXPECT_THROW(CNeuronet(3, two, 'P'), qm::RangeError);
    std::vector<std::int32_t> negative{2, -1, 1};
    EXPECT_THROW(CNeuronet(3, negative, 'P'), qm::RangeError);
}

// Sizes (1, 1), both weights 0, one pair 1 -> 1.
TEST(Network, WorkedExampleOfTwoSteps) {
    auto net = makeNet({1, 1});
    net->Matrix->SetWeight(0, 0, 1, 0);
    net->Matrix->SetWeight(0, 1, 1, 0);
    net->Eta = 0.2;
    net->Momentum = 0.5;
    net->Patterns = std::make_unique<CMusterSatz>(1, 1, 1);
    net->Patterns->GetPair(0).SetInput(0, 1);
    net->Patterns->GetPair(0).SetTarget(0, 1);
    const CNeuron& out = net->Layers[1].Neurons[1];
    const Cwmatrix& m = *net->Matrix;

    net->LearnStep(0);
    EXPECT_EQ(out.Output, 0.5);
    EXPECT_EQ(out.Delta, 0.125);
    for (std::int32_t j : {0, 1}) {
        EXPECT_NEAR(m.GetChange(0, j, 1), 0.025, 1e-15);
        EXPECT_NEAR(m.GetLastChange(0, j, 1), 0.025, 1e-15);
        EXPECT_NEAR(m.GetWeight(0, j, 1), 0.025, 1e-15);
    }

    EXPECT_NEAR(net->ComputeError(0), 0.0074175604, 5e-11);
    EXPECT_NEAR(net->Error, 0.0074175604, 5e-11);
    EXPECT_NEAR(out.Output, 0.5124973965, 5e-11);
    EXPECT_NEAR(out.Delta, 0.1217995103, 5e-11);

    net->LearnStep(0);
    for (std::int32_t j : {0, 1}) {
        EXPECT_NEAR(m.GetChange(0, j, 1), 0.0368599021, 5e-11);
        EXPECT_NEAR(m.GetWeight(0, j, 1), 0.0618599021, 5e-11);
    }
    EXPECT_EQ(net->Layers[1].Neurons[0].Delta, 0.0); // the output bias never gets an error term
}

// Number of ordinary input neurons that AddNoise set to 1 (they all start at 0).
std::int32_t noisySet(CNeuronet& net, double rate) {
    CNeuronlayer& in = net.Layers[0];
    for (std::int32_t k = 1; k < in.Count; ++k) in.Neurons[static_cast<std::size_t>(k)].SetOutput(0);
    net.AddNoise(rate);
    EXPECT_EQ(in.Neurons[0].GetOutput(), 1.0);
    std::int32_t n = 0;
    for (std::int32_t k = 1; k < in.Count; ++k) n += in.Neurons[static_cast<std::size_t>(k)].GetOutput() == 1.0;
    return n;
}

TEST(Network, AddNoiseDrawsFewerThanRoundedCountTimesRate) {
    struct Case {
        std::int32_t inputs;
        double rate;
        std::int32_t m; // round(Count x rate), halves to even; at most m - 1 neurons set
    };
    for (Case c : {Case{225, 0.05, 11}, Case{2, 0.05, 0}, Case{2, 0.5, 2}, Case{4, 0.5, 2}, Case{3, 0.25, 1},
                   Case{225, 0.0, 0}}) {
        SCOPED_TRACE(testing::Message() << c.inputs << " inputs, rate " << c.rate);
        auto net = makeNet({c.inputs, 1});
        std::int32_t most = 0;
        for (int r = 0; r < 400; ++r) most = std::max(most, noisySet(*net, c.rate));
        EXPECT_EQ(most, std::max(c.m - 1, 0));
    }
}

TEST(Network, AddNoiseWithRateZeroChangesNothing) {
    auto net = makeNet({5, 1});
    for (std::int32_t k = 1; k < 6; ++k) net->Layers[0].Neurons[static_cast<std::size_t>(k)].SetOutput(0.25 * k);
    qm::randomSeed(9);
    net->AddNoise(0);
    for (std::int32_t k = 1; k < 6; ++k)
        EXPECT_EQ(net->Layers[0].Neurons[static_cast<std::size_t>(k)].Output, 0.25 * k);
    double next = qm::randomReal();
    qm::randomSeed(9);
    EXPECT_EQ(next, qm::randomReal()); // and draws nothing
}

TEST(Network, ComputeErrorVisitsPairsInOrder) {
    auto net = makeNet({3, 4, 2});
    net->Patterns = randomSet(*net, 5);
    // The same arithmetic by hand: each pair in turn, the squares added in order.
    double sum = 0;
    for (std::int32_t p = 0; p < 5; ++p) {
        net->ApplyInput(p);
        net->Propagate();
        net->ComputeOutputDeltas(p);
        for (const CNeuron& n : net->Layers[2].Neurons) sum = n.Delta * n.Delta + sum;
    }
    for (std::int32_t k = 1; k < 4; ++k) net->Layers[0].Neurons[static_cast<std::size_t>(k)].SetOutput(-1);
    EXPECT_EQ(net->ComputeError(0), 0.5 * sum);
    EXPECT_EQ(net->Error, 0.5 * sum);
    const CMusterPaar& last = net->Patterns->GetPair(4);
    for (std::int32_t k = 1; k < 4; ++k)
        EXPECT_EQ(net->Layers[0].Neurons[static_cast<std::size_t>(k)].Output, last.GetInput(k - 1));

    net->Patterns = std::make_unique<CMusterSatz>(0, 3, 2);
    EXPECT_EQ(net->ComputeError(0), 0.0);
}

TEST(Network, ClearHistoryKeepsPositionAndScale) {
    auto net = makeNet({1, 1});
    net->History.fill(0.5);
    net->HistoryPos = 7;
    net->HistoryMax = 0.5;
    net->ClearHistory();
    for (double h : net->History) EXPECT_EQ(h, 0.0);
    EXPECT_EQ(net->HistoryPos, 7);
    EXPECT_EQ(net->HistoryMax, 0.5);
}

TEST(Network, ShortPairRaisesAndLeavesTheWeights) {
    auto net = makeNet({3, 2, 2});
    std::vector<double> weights = net->Matrix->Weights;
    net->Patterns = std::make_unique<CMusterSatz>(1, 2, 2); // one input too few
    EXPECT_THROW(net->LearnStep(0), qm::RangeError);
    EXPECT_EQ(net->Matrix->Weights, weights);
    net->Patterns = std::make_unique<CMusterSatz>(1, 3, 1); // one target too few
    EXPECT_THROW(net->LearnStep(0), qm::RangeError);
    EXPECT_EQ(net->Matrix->Weights, weights);
    EXPECT_THROW(net->LearnStep(1), qm::RangeError);
    EXPECT_THROW(net->ComputeError(0), qm::RangeError);
    net->Patterns.reset();
    EXPECT_THROW(net->LearnStep(0), qm::RangeError);
    EXPECT_THROW(net->ComputeError(0), qm::RangeError);
}

// ---------------------------------------------------------------------------------------
// The learning step against the plain loops, written out here over the checked accessors:
// ApplyInput, Propagate, UpdateWeights with its error terms, then ApplyChanges.

using reference::count;
using reference::neuron;

double referenceError(CNeuronet& net, double rate) {
    double sum = 0;
    for (std::int32_t p = 0; p < net.Patterns->Count; ++p) {
        reference::input(net, net.Patterns->GetPair(p));
        net.AddNoise(rate);
        reference::forward(net);
        reference::outputDeltas(net, net.Patterns->GetPair(p));
        for (const CNeuron& n : net.Layers.back().Neurons) sum = n.Delta * n.Delta + sum;
    }
    return 0.5 * sum;
}

bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

void expectSameNeurons(const CNeuronet& a, const CNeuronet& b) {
    for (std::size_t i = 0; i < a.Layers.size(); ++i)
        for (std::size_t j = 0; j < a.Layers[i].Neurons.size(); ++j) {
            const CNeuron &x = a.Layers[i].Neurons[j], &y = b.Layers[i].Neurons[j];
            ASSERT_TRUE(sameBits({x.Output, x.NetInput, x.Delta}, {y.Output, y.NetInput, y.Delta}))
                << "neuron " << j << " of layer " << i;
        }
}

void expectSameState(const CNeuronet& a, const CNeuronet& b) {
    ASSERT_EQ(a.Matrix->StepStateProblem(), "");
    ASSERT_TRUE(sameBits(a.Matrix->Weights, b.Matrix->Weights));
    ASSERT_TRUE(sameBits(a.Matrix->Changes, b.Matrix->Changes));
    ASSERT_TRUE(sameBits(a.Matrix->LastChanges, b.Matrix->LastChanges));
    expectSameNeurons(a, b);
}

// The step works on packed copies of the used blocks where they fit its reserved room, and on
// the tables where they do not; a matrix made while this is alive has no room for copies.
enum class Path { Packed, Unpacked };

class PathChoice {
public:
    explicit PathChoice(Path p) {
        if (p == Path::Unpacked) qm::WeightStore::setPackLimitForTests(0);
    }
    ~PathChoice() { qm::WeightStore::setPackLimitForTests(-1); }
};

const char* pathName(Path p) { return p == Path::Packed ? "_packed" : "_unpacked"; }
void PrintTo(Path p, std::ostream* os) { *os << (pathName(p) + 1); }

struct BitCase {
    const char* name;
    std::vector<std::int32_t> sizes;
    std::int32_t pairs, steps;
    // Something the checked sequence's ApplyChanges does to entries outside the layers.
    enum { None, UnusedChange, NegativeZeroWeight } unused = None;
    // Steps between looks at the tables: the step leaves work for later that every look, and
    // the next step, must finish the same way.
    std::int32_t lookEvery = 1;
    bool tiny = false; // small enough for the tiny networks' step, which never packs
    // The steps a tiny network may take, as the benchmarks weigh them against each other.
    qm::TinyStep::Choice choice = qm::TinyStep::Choice::Best;
};

// The tiny step's choice for one test.
class TinyChoice {
public:
    explicit TinyChoice(qm::TinyStep::Choice c) { qm::TinyStep::force(c); }
    ~TinyChoice() { qm::TinyStep::force(qm::TinyStep::Choice::Best); }
};

void PrintTo(const BitCase& c, std::ostream* os) { *os << c.name; }

class LearnStepBits : public testing::TestWithParam<std::tuple<BitCase, Path>> {};

TEST_P(LearnStepBits, SameAsThePlainLoops) {
    const auto& [c, path] = GetParam();
    PathChoice choice(path);
    TinyChoice tinyChoice(c.choice);
    auto fast = makeNet(c.sizes, 'O', 5), plain = makeNet(c.sizes, 'O', 5);
    fast->Patterns = randomSet(*fast, c.pairs, 6);
    plain->Patterns = randomSet(*plain, c.pairs, 6);
    for (CNeuronet* n : {fast.get(), plain.get()}) {
        n->Eta = 0.35;
        n->Momentum = 0.5;
        Cwmatrix& m = *n->Matrix;
        if (c.unused == BitCase::UnusedChange) m.SetChange(0, 0, 0, 1e-3); // a bias target column entry
        if (c.unused == BitCase::NegativeZeroWeight) m.SetWeight(0, m.Size - 1, m.Size - 1, -0.0);
    }
    EXPECT_TRUE(sameBits(fast->Matrix->Weights, plain->Matrix->Weights));
    qm::randomSeed(77);
    for (std::int32_t s = 0; s < c.steps; ++s) {
        std::int32_t p = qm::randomInt(c.pairs);
        const std::uint64_t stamp = fast->Matrix->Store().stamp();
        fast->LearnStep(p);
        reference::step(*plain, p);
        ASSERT_EQ(fast->Matrix->StepStateProblem(), "") << "after step " << s;
        // An unused change keeps every step on the plain loops; otherwise the step takes the path.
        if (c.unused != BitCase::UnusedChange && s > 0) {
            ASSERT_EQ(fast->Matrix->Store().onCopies(), path == Path::Packed && !c.tiny) << "after step " << s;
        }
        // The plain loops write through the checked accessors, which renew the stamp; the fast
        // and the tiny step do not (the first step claims the matrix, which renews it too).
        if (c.unused == BitCase::None && s > 0) {
            ASSERT_EQ(fast->Matrix->Store().stamp(), stamp) << "after step " << s;
        }
        if (s % c.lookEvery == c.lookEvery - 1 || s + 1 == c.steps)
            expectSameState(*fast, *plain);
        else
            expectSameNeurons(*fast, *plain);
        if (HasFatalFailure()) FAIL() << "after step " << s;
        if (s % 25 == 24) {
            qm::randomSeed(static_cast<std::uint64_t>(s));
            double e = fast->ComputeError(0.05);
            qm::randomSeed(static_cast<std::uint64_t>(s));
            ASSERT_EQ(e, referenceError(*plain, 0.05)) << "after step " << s;
            expectSameNeurons(*fast, *plain);
            if (HasFatalFailure()) FAIL() << "error measure after step " << s;
            qm::randomSeed(static_cast<std::uint64_t>(1000 + s)); // a fresh pair sequence
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Nets, LearnStepBits,
    testing::Combine(
        testing::Values(
            BitCase{.name = "ocr", .sizes = {225, 20, 26}, .pairs = 26, .steps = 150},
            BitCase{.name = "ocr_unwatched", .sizes = {225, 20, 26}, .pairs = 26, .steps = 150, .lookEvery = 37},
            BitCase{.name = "wide_hidden", .sizes = {225, 300, 26}, .pairs = 26, .steps = 30, .lookEvery = 7},
            BitCase{.name = "four_layers", .sizes = {9, 13, 6, 5}, .pairs = 7, .steps = 400},
            BitCase{.name = "four_layers_unwatched", .sizes = {9, 13, 6, 5}, .pairs = 7, .steps = 400, .lookEvery = 19},
            BitCase{.name = "two_layers", .sizes = {12, 9}, .pairs = 5, .steps = 200, .lookEvery = 9},
            BitCase{.name = "small", .sizes = {2, 2, 1}, .pairs = 4, .steps = 400, .tiny = true},
            BitCase{
                .name = "small_unwatched", .sizes = {2, 2, 1}, .pairs = 4, .steps = 400, .lookEvery = 11, .tiny = true},
            BitCase{.name = "small_counts_found",
                    .sizes = {4, 4, 4},
                    .pairs = 6,
                    .steps = 300,
                    .lookEvery = 7,
                    .tiny = true,
                    .choice = qm::TinyStep::Choice::Generic},
            BitCase{.name = "small_fast_step",
                    .sizes = {2, 3, 1},
                    .pairs = 4,
                    .steps = 300,
                    .lookEvery = 7,
                    .choice = qm::TinyStep::Choice::None},
            BitCase{.name = "tiny_four_layers",
                    .sizes = {4, 6, 5, 4},
                    .pairs = 7,
                    .steps = 300,
                    .lookEvery = 13,
                    .tiny = true},
            BitCase{.name = "tiny_widest", .sizes = {7, 7, 7}, .pairs = 7, .steps = 200, .lookEvery = 9, .tiny = true},
            BitCase{.name = "tiny_wide_hidden", .sizes = {2, 7, 1}, .pairs = 4, .steps = 300, .tiny = true},
            BitCase{.name = "tiny_two_layers", .sizes = {3, 2}, .pairs = 5, .steps = 200, .tiny = true},
            BitCase{.name = "tiny_empty_hidden", .sizes = {4, 0, 3}, .pairs = 6, .steps = 200, .tiny = true},
            BitCase{.name = "one_input_too_many", .sizes = {8, 2, 1}, .pairs = 4, .steps = 100},
            BitCase{.name = "unused_change",
                    .sizes = {9, 13, 6, 5},
                    .pairs = 7,
                    .steps = 60,
                    .unused = BitCase::UnusedChange},
            BitCase{.name = "negative_zero",
                    .sizes = {9, 13, 6, 5},
                    .pairs = 7,
                    .steps = 60,
                    .unused = BitCase::NegativeZeroWeight}),
        testing::Values(Path::Packed, Path::Unpacked)),
    [](const testing::TestParamInfo<LearnStepBits::ParamType>& i) {
        return std::string(std::get<0>(i.param).name) + pathName(std::get<1>(i.param));
    });

// A step's stages are had only from the one before, once each: out of order does not compile.
template <class S>
concept BackwardOfAnLvalue = requires(S& s) {
    s.backward();
};
template <class S>
concept DeferOfAnLvalue = requires(S& s) {
    s.defer(0.0, 0.0);
};
template <class W>
concept SliceWithoutStage = requires(W& w) {
    w.forwardSlice(0, qm::Block{});
};
static_assert(!BackwardOfAnLvalue<qm::WeightStore::Step> && !DeferOfAnLvalue<qm::WeightStore::StepBackward>);
static_assert(!std::is_copy_constructible_v<qm::WeightStore::Step> &&
              !std::is_copy_constructible_v<qm::WeightStore::StepBackward>);
static_assert(!SliceWithoutStage<qm::WeightStore>);

// A stage left before its slices are done still compiles, so the guard tells of it.
TEST(StepStages, LeftUnfinishedShowsAsAProblem) {
    auto net = makeNet({4, 3, 2});
    const std::int32_t counts[] = {5, 4, 3};
    const qm::Block shape[] = {{counts[0], counts[1]}, {counts[1], counts[2]}};
    qm::WeightStore& store = net->Matrix->Store();
    std::optional<qm::WeightStore::Step> step = store.beginStep(1, shape);
    ASSERT_TRUE(step);
    step->next(); // slice 1 is never begun
    qm::WeightStore::StepBackward back = std::move(*step).backward();
    std::move(back).defer(0.2, 0.5);
    EXPECT_NE(net->Matrix->StepStateProblem(), "");
}

// What a step leaves for later must come out the same whichever way the matrix is touched
// between steps: each action runs on both networks after some unwatched steps, then more
// steps follow and everything is compared.
struct Between {
    const char* name;
    void (*act)(CNeuronet& net);
};

void PrintTo(const Between& b, std::ostream* os) { *os << b.name; }

const Between betweens[] = {
    {"apply_changes", [](CNeuronet& n) { n.Matrix->ApplyChanges(); }},
    {"set_change", [](CNeuronet& n) { n.Matrix->SetChange(0, 3, 2, 0.25); }},
    {"set_last_change", [](CNeuronet& n) { n.Matrix->SetLastChange(1, 2, 1, -0.125); }},
    {"set_weight", [](CNeuronet& n) { n.Matrix->SetWeight(0, 1, 1, 0.5); }},
    {"table_write", [](CNeuronet& n) { n.Matrix->Weights[n.Matrix->index(1, 0, 2)] = 2.0; }},
    {"read_change", [](CNeuronet& n) { EXPECT_TRUE(std::isfinite(n.Matrix->GetChange(0, 2, 3))); }},
    {"read_last_change", [](CNeuronet& n) { EXPECT_TRUE(std::isfinite(n.Matrix->GetLastChange(0, 2, 3))); }},
    {"propagate", [](CNeuronet& n) { n.Propagate(); }},
    {"init_weights",
     [](CNeuronet& n) {
         qm::randomSeed(9);
         n.Matrix->InitWeights();
     }},
    {"new_rates",
     [](CNeuronet& n) {
         n.Eta = 0.9;
         n.Momentum = 0.25;
     }},
};

// The third parameter: a network small enough for the tiny networks' step.
class BetweenSteps : public testing::TestWithParam<std::tuple<Between, Path, bool>> {};

TEST_P(BetweenSteps, SameAsThePlainLoops) {
    const auto& [b, path, tiny] = GetParam();
    PathChoice choice(path);
    const std::vector<std::int32_t> sizes =
        tiny ? std::vector<std::int32_t>{4, 6, 5, 4} : std::vector<std::int32_t>{9, 13, 6, 5};
    auto fast = makeNet(sizes, 'O', 5), plain = makeNet(sizes, 'O', 5);
    fast->Patterns = randomSet(*fast, 7, 6);
    plain->Patterns = randomSet(*plain, 7, 6);
    for (CNeuronet* n : {fast.get(), plain.get()}) n->Momentum = 0.5;
    for (std::int32_t s = 0; s < 12; ++s) {
        fast->LearnStep(s % 7);
        reference::step(*plain, s % 7);
        if (s == 5) {
            b.act(*fast);
            b.act(*plain);
        }
    }
    expectSameState(*fast, *plain);
}

INSTANTIATE_TEST_SUITE_P(Actions, BetweenSteps,
                         testing::Combine(testing::ValuesIn(betweens), testing::Values(Path::Packed, Path::Unpacked),
                                          testing::Bool()),
                         [](const testing::TestParamInfo<BetweenSteps::ParamType>& i) {
                             return std::string(std::get<0>(i.param).name) + pathName(std::get<1>(i.param)) +
                                    (std::get<2>(i.param) ? "_tiny" : "");
                         });

// The error measure takes its pairs through the layers in batches; against the plain loop
// it must give the same error, leave the same neuron values and draw the same noise, for any
// set size (batches cut short included) and with bias values that are not the usual ones.
struct ErrorCase {
    const char* name;
    std::vector<std::int32_t> sizes;
    std::vector<std::int32_t> pairCounts;
    double rate;
    bool oddBias;                // the hidden bias output and the output bias error term changed by hand
    bool letters = false;        // the inputs of the samples' drawn letters, about half of them 0
    bool infiniteWeight = false; // from an input that is 0 in the first pair into hidden neuron 1
};

// The first pairs of the samples' letters, alphabet-1.ocr then alphabet-2.ocr.
std::unique_ptr<CMusterSatz> sampleLetters(std::int32_t count) {
    auto set = std::make_unique<CMusterSatz>(count, 225, 26);
    std::int32_t n = 0;
    for (const char* file : {"/alphabet-1.ocr", "/alphabet-2.ocr"}) {
        const LetterFileRead read = readLetterFile(QStringLiteral(QM_SAMPLES_DIR) + QString::fromLatin1(file));
        for (std::int32_t p = 0; p < read.patterns->Count && n < count; ++p, ++n) {
            set->GetPair(n).Inputs = read.patterns->GetPair(p).Inputs;
            set->GetPair(n).Targets = read.patterns->GetPair(p).Targets;
        }
    }
    EXPECT_EQ(n, count) << "the samples hold fewer letters";
    return set;
}

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

// Batches on the calling thread alone, shared with helpers as the measure chooses, or all
// of them on helpers whatever their size.
enum class Threads { Alone, Chosen, Helpers };

class ThreadChoice {
public:
    explicit ThreadChoice(Threads t) {
        qm::setErrorMeasureThreads(t == Threads::Alone ? 1 : 4);
        qm::setHelpersTakeEveryBatchForTests(t == Threads::Helpers);
    }
    ~ThreadChoice() {
        qm::setErrorMeasureThreads(0);
        qm::setHelpersTakeEveryBatchForTests(false);
    }
};

const char* threadsName(Threads t) {
    return t == Threads::Alone ? "_alone" : t == Threads::Chosen ? "_chosen" : "_helpers";
}

class ErrorBits : public testing::TestWithParam<std::tuple<ErrorCase, Path, Threads>> {};

TEST_P(ErrorBits, SameAsThePlainLoop) {
    const auto& [c, path, threads] = GetParam();
    PathChoice choice(path);
    ThreadChoice threadChoice(threads);
    for (std::int32_t pairs : c.pairCounts) {
        SCOPED_TRACE(testing::Message() << pairs << " pairs");
        auto batched = makeNet(c.sizes, 'O', 5), plain = makeNet(c.sizes, 'O', 5);
        batched->Patterns = c.letters ? sampleLetters(pairs) : randomSet(*batched, pairs, 6);
        plain->Patterns = c.letters ? sampleLetters(pairs) : randomSet(*plain, pairs, 6);
        for (CNeuronet* n : {batched.get(), plain.get()}) {
            n->Momentum = 0.5;
            for (std::int32_t s = 0; s < 3; ++s) n->LearnStep(s % pairs); // the matrix as a run leaves it
            if (c.oddBias) {
                n->Layers[1].Neurons[0].SetOutput(0.75);
                n->Layers.back().Neurons[0].Delta = 0.25;
            }
            if (c.infiniteWeight) {
                const std::vector<double>& in = n->Patterns->GetPair(0).Inputs;
                const auto zero = std::find(in.begin(), in.end(), 0.0);
                ASSERT_NE(zero, in.end());
                n->Matrix->SetWeight(0, static_cast<std::int32_t>(zero - in.begin()) + 1, 1, INFINITY);
            }
        }
        qm::randomSeed(21);
        const double e = batched->ComputeError(c.rate);
        if (c.infiniteWeight) {
            EXPECT_TRUE(std::isnan(e)) << "0 times the infinite weight is not a number";
            qm::clearFloatFlags();
        }
        const double after = qm::randomReal();
        qm::randomSeed(21);
        const double want = referenceError(*plain, c.rate);
        EXPECT_EQ(std::memcmp(&e, &want, sizeof e), 0) << e << " against " << want;
        EXPECT_EQ(std::memcmp(&batched->Error, &want, sizeof want), 0);
        EXPECT_EQ(after, qm::randomReal()) << "the noise drew another number of times";
        expectSameNeurons(*batched, *plain);
        EXPECT_TRUE(sameBits(batched->Matrix->Weights, plain->Matrix->Weights));
        const qm::PairJobRecord job = qm::lastPairJob();
        if (threads == Threads::Alone) {
            EXPECT_EQ(job.helpers, 0);
        }
        if (threads == Threads::Helpers && pairs > qm::step::pairLanes && c.sizes[1] > 0) {
            EXPECT_GT(job.helpers, 0);
            EXPECT_EQ(job.helperBatches, (pairs - 1) / qm::step::pairLanes + 1) << "the helpers did every batch";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Nets, ErrorBits,
    testing::Combine(testing::Values(ErrorCase{"ocr", {225, 20, 26}, {1, 8, 26, 100}, 0.05, false},
                                     ErrorCase{"ocr_noisier", {225, 20, 26}, {13}, 0.5, false},
                                     ErrorCase{"small", {2, 2, 1}, {1, 3, 4, 9}, 0.5, false},
                                     ErrorCase{"four_layers", {9, 13, 6, 5}, {7, 16, 17}, 0.3, false},
                                     ErrorCase{"odd_bias", {9, 13, 6, 5}, {5, 11}, 0.3, true},
                                     ErrorCase{"no_noise", {9, 13, 6, 5}, {10}, 0.0, false},
                                     ErrorCase{"empty_hidden", {4, 0, 3}, {6}, 0.3, false},
                                     ErrorCase{"letters", {225, 20, 26}, {1, 9, 52, 100}, 0.05, false, true},
                                     ErrorCase{"letters_wide_hidden", {225, 37, 26}, {19}, 0.3, false, true},
                                     ErrorCase{
                                         "letters_infinite_weight", {225, 20, 26}, {26}, 0.05, false, true, true}),
                     testing::Values(Path::Packed, Path::Unpacked),
                     testing::Values(Threads::Alone, Threads::Chosen, Threads::Helpers)),
    [](const testing::TestParamInfo<ErrorBits::ParamType>& i) {
        return std::string(std::get<0>(i.param).name) + pathName(std::get<1>(i.param)) +
               threadsName(std::get<2>(i.param));
    });

// What goes wrong in an error measure goes wrong the same way on helpers: the flags they
// raise are raised on the calling thread, which tests them after the measure as a run does,
// no flag of an earlier measure is left behind, and a noise rate that cannot be rounded
// raises before any batch. The trouble is in the last pair, which a helper takes.
struct Trouble {
    const char* name;
    double weight;    // of the first input into hidden neuron 1, where not 0
    double lastInput; // the last pair's first input
    double rate;
    const char* outcome; // what raiseFloatFlags or the measure throws
};

struct Outcome {
    double error = 0;
    int flags = 0;
    std::string thrown;
};

Outcome measure(const Trouble& t, Threads threads) {
    ThreadChoice choice(threads);
    auto net = makeNet({30, 12, 5}, 'O', 5);
    net->Patterns = randomSet(*net, 21, 6);
    if (t.weight != 0) net->Matrix->SetWeight(0, 1, 1, t.weight);
    net->Patterns->GetPair(20).SetInput(0, t.lastInput);
    Outcome o;
    qm::randomSeed(4);
    qm::clearFloatFlags();
    try {
        o.error = net->ComputeError(t.rate);
        o.flags = std::fetestexcept(FE_OVERFLOW | FE_INVALID | FE_DIVBYZERO);
        qm::raiseFloatFlags();
    } catch (const qm::FloatError& e) {
        o.thrown = e.kind() == qm::FloatError::Overflow           ? "overflow"
                   : e.kind() == qm::FloatError::InvalidOperation ? "invalid"
                                                                  : "division";
    } catch (const qm::RangeError&) {
        o.thrown = "range";
    }
    qm::clearFloatFlags();
    if (threads == Threads::Helpers && o.thrown != "range") {
        EXPECT_EQ(qm::lastPairJob().helperBatches, 3) << "the helpers did every batch";
    }
    return o;
}

TEST(ErrorThreads, TroubleComesOutTheSame) {
    const Trouble troubles[] = {
        {"overflow", 1e308, 4.0, 0.05, "overflow"},
        {"invalid", INFINITY, 0.0, 0.05, "invalid"},
        {"clean", 0, 0.5, 0.05, ""},
        {"rate_out_of_range", 0, 0.5, 1e300, "range"},
    };
    for (const Trouble& t : troubles) {
        SCOPED_TRACE(t.name);
        const Outcome alone = measure(t, Threads::Alone), helpers = measure(t, Threads::Helpers);
        EXPECT_EQ(alone.thrown, t.outcome);
        EXPECT_EQ(helpers.thrown, alone.thrown);
        EXPECT_EQ(helpers.flags, alone.flags);
        EXPECT_EQ(std::memcmp(&helpers.error, &alone.error, sizeof alone.error), 0)
            << helpers.error << " against " << alone.error;
    }
}

// Two threads measuring their own networks at once, every batch on helpers: each network is
// left showing its own last pair, as when it measures alone. (The helpers' room is shared;
// a network must take what it shows out of it before the other thread's job may reuse it.)
TEST(ErrorThreads, NetworksMeasuredAtOnceShowTheirOwnLastPair) {
    ThreadChoice choice(Threads::Helpers);
    struct Side {
        std::unique_ptr<CNeuronet> net;
        std::vector<double> alone;
        long differing = 0;
    };
    const auto fields = [](const CNeuronet& n) {
        std::vector<double> v{n.Error};
        for (const CNeuronlayer& l : n.Layers)
            for (const CNeuron& c : l.Neurons) v.insert(v.end(), {c.Output, c.NetInput, c.Delta});
        return v;
    };
    Side a{makeNet({30, 12, 5}, 'O', 5), {}, 0}, b{makeNet({40, 20, 9}, 'O', 7), {}, 0};
    a.net->Patterns = randomSet(*a.net, 21, 6);
    b.net->Patterns = randomSet(*b.net, 37, 8);
    for (Side* s : {&a, &b}) {
        s->net->ComputeError(0.0);
        s->alone = fields(*s->net);
    }
    // The two threads and their helpers must run at once for the jobs to overlap; on one CPU
    // they take turns, each round a slice of the scheduler's time, so a few hundred do.
    cpu_set_t cpus;
    ASSERT_EQ(sched_getaffinity(0, sizeof cpus, &cpus), 0);
    const int rounds = CPU_COUNT(&cpus) < 2 ? 300 : 50000;
    std::atomic<bool> go{false};
    const auto measure = [&](Side& s) {
        while (!go.load()) {
        }
        for (int i = 0; i < rounds; ++i) {
            s.net->ComputeError(0.0);
            const std::vector<double> now = fields(*s.net);
            s.differing += std::memcmp(now.data(), s.alone.data(), now.size() * sizeof(double)) != 0;
        }
    };
    std::thread ta(measure, std::ref(a)), tb(measure, std::ref(b));
    go.store(true);
    ta.join();
    tb.join();
    EXPECT_EQ(a.differing, 0);
    EXPECT_EQ(b.differing, 0);
}

// QM_ERROR_THREADS counts from 0 to 4, cut down to the CPUs the process may use with a line
// that says so; anything else asks for nothing.
TEST(ErrorThreads, AForcedCountIsCutToTheCpus) {
    struct Case {
        const char* value;
        std::int32_t cpus, threads;
        bool note;
    };
    const Case cases[] = {{"4", 1, 1, true},  {"4", 2, 2, true},  {"3", 8, 3, false},
                          {"1", 1, 1, false}, {"0", 1, 0, false}, {"5", 8, 0, false},
                          {"x", 1, 0, false}, {"", 1, 0, false},  {nullptr, 1, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "unset");
        std::string note = "left over";
        EXPECT_EQ(qm::threadsAsked(c.value, c.cpus, note), c.threads);
        EXPECT_EQ(!note.empty(), c.note) << note;
        if (c.note) {
            EXPECT_NE(note.find("QM_ERROR_THREADS=4"), std::string::npos) << note;
        }
    }
}

// Unless asked for, the measure takes no helpers, even for work that would take them.
TEST(ErrorThreads, HelpersAreOffByDefault) {
    qm::setErrorMeasureThreads(0);
    auto net = makeNet({225, 20, 26}, 'O', 5);
    net->Patterns = randomSet(*net, 100, 6);
    net->ComputeError(0.05);
    EXPECT_EQ(qm::lastPairJob().helpers, 0);
}

// A process that may run on one CPU only measures on the calling thread, even work that
// takes helpers where it may use more.
TEST(ErrorThreads, OneCpuTakesNoHelpers) {
    ThreadChoice choice(Threads::Chosen);
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    if (CPU_COUNT(&before) < 2) GTEST_SKIP() << "this process runs on one CPU already";
    auto net = makeNet({225, 20, 26}, 'O', 5);
    net->Patterns = randomSet(*net, 40, 6);
    net->ComputeError(0.05);
    EXPECT_GT(qm::lastPairJob().helpers, 0) << "the work is large enough for helpers";
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    auto pinned = makeNet({225, 20, 26}, 'O', 5);
    pinned->Patterns = randomSet(*pinned, 40, 6);
    pinned->ComputeError(0.05);
    const qm::PairJobRecord job = qm::lastPairJob();
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(job.helpers, 0);
}

// The network's layers replaced by layers of these sizes, its matrix kept.
void setLayers(CNeuronet& net, const std::vector<std::int32_t>& sizes) {
    net.Layers.clear();
    for (std::int32_t c : sizes) net.Layers.emplace_back(c);
}

// n unwatched steps on both networks, on pairs 0, 1, ... of their sets.
void unwatchedSteps(CNeuronet& fast, CNeuronet& plain, std::int32_t n) {
    for (std::int32_t s = 0; s < n; ++s) {
        fast.LearnStep(s % fast.Patterns->Count);
        reference::step(plain, s % plain.Patterns->Count);
    }
}

class LearnStepShape : public testing::TestWithParam<Path> {};

// A step on a network whose layers were replaced by smaller ones: what the old shape left for
// later is finished before the new shape's entries are checked and stepped.
TEST_P(LearnStepShape, NewLayersAfterUnwatchedSteps) {
    PathChoice choice(GetParam());
    const std::vector<std::int32_t> big{9, 13, 6, 5}, small{9, 7, 6, 5};
    auto fast = makeNet(big, 'O', 5), plain = makeNet(big, 'O', 5);
    fast->Patterns = randomSet(*fast, 7, 6);
    plain->Patterns = randomSet(*plain, 7, 6);
    unwatchedSteps(*fast, *plain, 6);
    for (CNeuronet* n : {fast.get(), plain.get()}) {
        setLayers(*n, small);
        n->Momentum = 0.5;
    }
    // The plain step's ApplyChanges adds the old shape's last changes outside the new layers;
    // the fast step must find those entries not idle and take the plain path as well.
    for (std::int32_t s = 0; s < 6; ++s) {
        fast->LearnStep(s);
        reference::step(*plain, s);
        expectSameState(*fast, *plain);
        if (HasFatalFailure()) FAIL() << "after step " << s;
    }
}

// Layers replaced by larger ones after unwatched steps: the entries outside the new layers are
// still idle, so the new shape steps on the fast path as well, after what the old shape owes
// has landed. An error measure comes first, on the new shape, before any step of it.
TEST_P(LearnStepShape, LargerLayersAfterUnwatchedStepsContinueTheSameBits) {
    PathChoice choice(GetParam());
    const std::vector<std::int32_t> small{9, 7, 6, 5}, big{9, 13, 6, 5};
    auto fast = makeNet(big, 'O', 5), plain = makeNet(big, 'O', 5);
    for (CNeuronet* n : {fast.get(), plain.get()}) {
        setLayers(*n, small);
        n->Momentum = 0.5;
    }
    fast->Patterns = randomSet(*fast, 7, 6);
    plain->Patterns = randomSet(*plain, 7, 6);
    unwatchedSteps(*fast, *plain, 6);
    for (CNeuronet* n : {fast.get(), plain.get()}) setLayers(*n, big);
    qm::randomSeed(3);
    const double e = fast->ComputeError(0.1);
    qm::randomSeed(3);
    EXPECT_EQ(e, referenceError(*plain, 0.1));
    for (std::int32_t s = 0; s < 9; ++s) {
        fast->LearnStep(s % 7);
        reference::step(*plain, s % 7);
        if (s % 4 == 3) expectSameState(*fast, *plain);
        if (HasFatalFailure()) FAIL() << "after step " << s;
    }
    expectSameState(*fast, *plain);
}

// Two networks of different shapes take turns with one matrix: each one's steps write entries
// outside the other's layers, which the other must then find and step past on the plain path.
TEST_P(LearnStepShape, AMatrixChangingHandsIsLookedAtAfresh) {
    PathChoice choice(GetParam());
    const std::vector<std::int32_t> small{9, 7, 6, 5}, big{9, 13, 6, 5};
    auto fastA = makeNet(small, 'O', 5), plainA = makeNet(small, 'O', 5);
    auto fastB = makeNet(big, 'O', 5), plainB = makeNet(big, 'O', 5);
    for (CNeuronet* n : {fastA.get(), plainA.get()}) {
        n->Matrix = std::make_unique<Cwmatrix>(4, 14);
        qm::randomSeed(5);
        n->Matrix->InitWeights();
    }
    for (CNeuronet* n : {fastA.get(), plainA.get(), fastB.get(), plainB.get()}) n->Momentum = 0.5;
    fastA->Patterns = randomSet(*fastA, 7, 6);
    plainA->Patterns = randomSet(*plainA, 7, 6);
    fastB->Patterns = randomSet(*fastB, 7, 6);
    plainB->Patterns = randomSet(*plainB, 7, 6);
    const auto steps = [](CNeuronet& fast, CNeuronet& plain) {
        unwatchedSteps(fast, plain, 3);
        expectSameState(fast, plain);
    };
    steps(*fastA, *plainA);
    fastB->Matrix = std::move(fastA->Matrix);
    plainB->Matrix = std::move(plainA->Matrix);
    steps(*fastB, *plainB);
    fastA->Matrix = std::move(fastB->Matrix);
    plainA->Matrix = std::move(plainB->Matrix);
    steps(*fastA, *plainA);
}

// The same network on a matrix that stores only its blocks and on one that stores every entry:
// the same bits in every entry of every table, whatever is stored.
TEST_P(LearnStepShape, BlocksOnlyGiveTheSameBitsAsWholeTables) {
    PathChoice choice(GetParam());
    const std::vector<std::int32_t> sizes{9, 13, 6, 5};
    auto blocks = makeNet(sizes, 'O', 5), whole = makeNet(sizes, 'O', 5);
    whole->Matrix = std::make_unique<Cwmatrix>(4, 14);
    qm::randomSeed(5);
    whole->Matrix->InitWeights();
    for (CNeuronet* n : {blocks.get(), whole.get()}) {
        n->Patterns = randomSet(*n, 7, 6);
        n->Momentum = 0.5;
        for (std::int32_t s = 0; s < 40; ++s) n->LearnStep(s % 7);
    }
    EXPECT_TRUE(sameBits(blocks->Matrix->Weights, whole->Matrix->Weights));
    EXPECT_TRUE(sameBits(blocks->Matrix->Changes, whole->Matrix->Changes));
    EXPECT_TRUE(sameBits(blocks->Matrix->LastChanges, whole->Matrix->LastChanges));
    expectSameNeurons(*blocks, *whole);
}

// Steps in a row on one network leave their work for later instead of bringing the tables up
// to date every time: that is the point of the fast step, and nothing about the bits shows it.
TEST_P(LearnStepShape, StepsInARowDoNotCatchUp) {
    PathChoice choice(GetParam());
    for (std::vector<std::int32_t> sizes : {std::vector<std::int32_t>{225, 20, 26}, {9, 13, 6, 5}, {2, 2, 1}}) {
        auto net = makeNet(sizes, 'O');
        net->Patterns = randomSet(*net, 7);
        net->Momentum = 0.5;
        for (std::int32_t s = 0; s < 2; ++s) net->LearnStep(s);
        const std::uint64_t before = net->Matrix->Store().catchUps();
        for (std::int32_t s = 0; s < 20; ++s) net->LearnStep(s % 7);
        EXPECT_EQ(net->Matrix->Store().catchUps(), before) << sizes.size() << " layers, first " << sizes[0];
    }
}

// Layers replaced again and again, each time by tiny ones: the step follows the new layers,
// of the same counts or of new ones, of a shape compiled in or not, more layers included, on
// a matrix of whole tables and on one storing only the first layers' blocks. The last layers
// are smaller, and the entries the earlier ones wrote outside them send every step to the
// plain loops.
TEST_P(LearnStepShape, TinyLayersReplacedTakeTheNewShape) {
    PathChoice choice(GetParam());
    const std::vector<std::vector<std::int32_t>> shapes{{2, 2, 1},    {2, 2, 1},    {2, 5, 1}, {2, 7, 1},
                                                        {2, 7, 3, 1}, {2, 7, 3, 1}, {2, 2, 1}};
    for (const bool blocks : {false, true}) {
        auto fast = makeNet(shapes[0], 'O', 5), plain = makeNet(shapes[0], 'O', 5);
        const std::vector<std::int32_t> counts =
            blocks ? std::vector<std::int32_t>{3, 3, 2} : std::vector<std::int32_t>{};
        for (CNeuronet* n : {fast.get(), plain.get()}) {
            n->Matrix = std::make_unique<Cwmatrix>(4, 9, counts);
            qm::randomSeed(5);
            n->Matrix->InitWeights();
            n->Patterns = randomSet(*n, 5, 6);
            n->Momentum = 0.5;
        }
        for (std::size_t i = 0; i < shapes.size(); ++i) {
            for (CNeuronet* n : {fast.get(), plain.get()}) {
                setLayers(*n, shapes[i]);
                n->LayerCount = static_cast<std::int32_t>(shapes[i].size());
            }
            for (std::int32_t s = 0; s < 5; ++s) {
                const std::uint64_t stamp = fast->Matrix->Store().stamp();
                fast->LearnStep(s);
                reference::step(*plain, s);
                expectSameState(*fast, *plain);
                if (HasFatalFailure()) FAIL() << (blocks ? "blocks" : "whole") << ", shape " << i << ", step " << s;
                // The tiny step neither takes copies nor writes through the checked accessors.
                const bool tiny = i + 1 < shapes.size() && (i > 0 || s > 0);
                if (tiny) {
                    EXPECT_TRUE(fast->Matrix->Store().stamp() == stamp && !fast->Matrix->Store().onCopies());
                }
                if (i + 1 == shapes.size()) {
                    EXPECT_NE(fast->Matrix->Store().stamp(), stamp);
                }
            }
        }
    }
}

// The tiny step is compiled for each shape of three layers of 1 to 4 neurons; around them, one
// with the counts found at run time. Every one of those shapes and a few beyond, a few steps
// each on pairs in turn, all taking the tiny step.
TEST(LearnStepTiny, EveryShapeOfThreeSmallLayers) {
    for (std::int32_t in = 1; in <= 5; ++in)
        for (std::int32_t hidden = 0; hidden <= 5; ++hidden)
            for (std::int32_t out = 1; out <= 5; ++out) {
                const std::vector<std::int32_t> sizes{in, hidden, out};
                auto fast = makeNet(sizes, 'O', 5), plain = makeNet(sizes, 'O', 5);
                for (CNeuronet* n : {fast.get(), plain.get()}) {
                    n->Patterns = randomSet(*n, 3, 6);
                    n->Momentum = 0.5;
                }
                for (std::int32_t s = 0; s < 6; ++s) {
                    const std::uint64_t stamp = fast->Matrix->Store().stamp();
                    fast->LearnStep(s % 3);
                    reference::step(*plain, s % 3);
                    expectSameState(*fast, *plain);
                    if (s > 0) {
                        EXPECT_TRUE(fast->Matrix->Store().stamp() == stamp && !fast->Matrix->Store().onCopies());
                    }
                    if (HasFailure()) FAIL() << in << "-" << hidden << "-" << out << ", step " << s;
                }
            }
}

// Every sum of the step starts from +0, so a sum of nothing but -0 terms is +0: with every used
// weight -0, every net input and every inner error sum of the first step is one.
TEST(LearnStepZeros, SumsOfNegativeZerosArePositive) {
    for (const std::vector<std::int32_t>& sizes : {std::vector<std::int32_t>{2, 2, 1}, {2, 3, 1}, {4, 6, 5, 4}}) {
        auto fast = makeNet(sizes, 'O', 5), plain = makeNet(sizes, 'O', 5);
        for (CNeuronet* n : {fast.get(), plain.get()}) {
            n->Patterns = randomSet(*n, 4, 6);
            n->Momentum = 0.5;
            for (std::int32_t i = 0; i + 1 < n->LayerCount; ++i)
                for (std::int32_t j = 0; j < count(*n, i); ++j)
                    for (std::int32_t k = 1; k < count(*n, i + 1); ++k) n->Matrix->SetWeight(i, j, k, -0.0);
        }
        for (std::int32_t s = 0; s < 3; ++s) {
            fast->LearnStep(s);
            reference::step(*plain, s);
            if (s == 0) {
                const CNeuron& h = neuron(*plain, 1, 1);
                ASSERT_TRUE(h.NetInput == 0 && !std::signbit(h.NetInput) && h.Delta == 0 && !std::signbit(h.Delta));
            }
            expectSameState(*fast, *plain);
            if (HasFatalFailure()) FAIL() << sizes.size() << " layers, " << sizes[1] << " hidden, step " << s;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, LearnStepShape, testing::Values(Path::Packed, Path::Unpacked),
                         [](const testing::TestParamInfo<Path>& i) { return std::string(pathName(i.param) + 1); });

} // namespace
