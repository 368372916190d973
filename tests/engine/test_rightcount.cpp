// Counting the pairs and letters a network answers right.
#include "tests/support/nets.h"

#include "engine/rightcount.h"
#include "platform/errors.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct Pair {
    std::vector<double> inputs, targets;
};

// A one-input network with no hidden layer whose output neuron k has bias b[k] and input
// weight w[k], and a set of the given pairs.
std::unique_ptr<CNeuronet> handNet(char mode, std::vector<double> b, std::vector<double> w,
                                   const std::vector<Pair>& pairs) {
    auto outs = static_cast<std::int32_t>(b.size());
    auto net = makeNet({1, outs}, mode);
    for (std::int32_t k = 1; k <= outs; ++k) {
        net->Matrix->SetWeight(0, 0, k, b[static_cast<std::size_t>(k - 1)]);
        net->Matrix->SetWeight(0, 1, k, w[static_cast<std::size_t>(k - 1)]);
    }
    net->Patterns = std::make_unique<CMusterSatz>(static_cast<std::int32_t>(pairs.size()), 1, outs);
    for (std::size_t p = 0; p < pairs.size(); ++p) {
        CMusterPaar& pair = net->Patterns->GetPair(static_cast<std::int32_t>(p));
        pair.SetInput(0, pairs[p].inputs[0]);
        for (std::int32_t k = 0; k < outs; ++k) pair.SetTarget(k, pairs[p].targets[static_cast<std::size_t>(k)]);
    }
    return net;
}

TEST(CountRight, SimplePairsNeedEveryOutputWithinHalfOfItsTarget) {
    // Output 1 copies the input (about 0.007 or 0.993), output 2 is about 0.007 always.
    auto net = handNet('P', {-5, -5}, {10, 0},
                       {{{0}, {0, 0}}, {{1}, {1, 0}}, {{1}, {1, 1}}, {{0}, {1, 0}}, {{1}, {0.6, 0.4}}});
    RightCount c = CountRight(*net);
    EXPECT_EQ(c.right, 3);
    EXPECT_EQ(c.total, 5);
}

TEST(CountRight, OutputOfExactlyOneHalfIsNotRight) {
    auto net = handNet('P', {0}, {0}, {{{0}, {0}}, {{1}, {1}}}); // output 0.5 for every input
    EXPECT_EQ(CountRight(*net).right, 0);
}

TEST(CountRight, LettersAreRightWhenTheFirstLargestOutputIsTheirTarget) {
    // Output 1 is 0.5 always; outputs 2 and 3 copy the input, so for input 1 they tie and
    // the first of them is the letter seen. The last letter has no target letter at all.
    auto net = handNet('O', {0, -5, -5}, {0, 10, 10},
                       {{{0}, {1, 0, 0}}, {{1}, {0, 1, 0}}, {{1}, {0, 0, 1}}, {{0}, {0, 1, 0}}, {{0}, {0, 0, 0}}});
    RightCount c = CountRight(*net);
    EXPECT_EQ(c.right, 2);
    EXPECT_EQ(c.total, 5);
}

TEST(CountRight, WithoutASetThereIsNothingToCount) {
    auto net = makeNet({2, 2, 1});
    RightCount c = CountRight(*net);
    EXPECT_EQ(c.right, 0);
    EXPECT_EQ(c.total, 0);
    net->Patterns = std::make_unique<CMusterSatz>(0, 2, 1);
    EXPECT_EQ(CountRight(*net).total, 0);
}

TEST(CountRight, LeavesErrorAndEveryNeuronAsTheyWere) {
    auto net = makeNet({3, 4, 2});
    net->Patterns = randomSet(*net, 5);
    qm::NullPump pump;
    qm::TextLabel label;
    qm::ImageModel image{160, 80};
    net->Learn(pump, 7, 0, 0.2, label, image);
    double error = net->Error;
    std::vector<std::vector<CNeuron>> before;
    for (const CNeuronlayer& l : net->Layers) before.push_back(l.Neurons);
    CountRight(*net);
    EXPECT_EQ(net->Error, error);
    for (std::size_t i = 0; i < before.size(); ++i)
        for (std::size_t j = 0; j < before[i].size(); ++j) {
            const CNeuron &a = before[i][j], &b = net->Layers[i].Neurons[j];
            EXPECT_EQ(a.Output, b.Output);
            EXPECT_EQ(a.NetInput, b.NetInput);
            EXPECT_EQ(a.Delta, b.Delta);
        }
}

std::vector<double> table(const Cwtable& t) { return t; }

TEST(OutputsFor, GivesThePairsOutputsAndLeavesTheNeuronsAlone) {
    auto net = handNet('P', {-5, 0}, {10, 0}, {{{0}, {0, 0}}, {{1}, {1, 0}}});
    net->Layers[0].Neurons[1].SetOutput(0.25);
    std::vector<double> out = OutputsFor(*net, 1);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], CNeuron::Logistic(5));
    EXPECT_EQ(out[1], 0.5);
    EXPECT_EQ(net->Layers[0].Neurons[1].Output, 0.25);
    EXPECT_THROW(OutputsFor(*net, 2), qm::RangeError);
}

// A run after the count gives the same bits as the same run without it: the count falls
// between two runs, where a step's last update may still be pending.
TEST(CountRight, ARunAfterItIsBitIdenticalToTheSameRunWithoutIt) {
    for (std::vector<std::int32_t> shape : {std::vector<std::int32_t>{2, 3, 1}, {30, 12, 6}, {8, 3, 8}}) {
        SCOPED_TRACE(shape[0]);
        auto run = [&](bool count) {
            auto net = makeNet(shape);
            net->Patterns = randomSet(*net, 6);
            const auto held = randomSet(*net, 9, 5); // a test set
            net->Eta = 0.5;
            net->Momentum = 0.9;
            qm::NullPump pump;
            qm::TextLabel label;
            qm::ImageModel image{160, 80};
            qm::randomSeed(77);
            net->Learn(pump, 23, 0, 0.3, label, image);
            if (count) {
                CountRight(*net);
                // The test set's count and error, and the readings the confusion tables use.
                CountRight(*net, *held);
                ErrorOn(*net, *held);
                ForEachPair(*net, *held, [&](std::int32_t) { FirstLargest({}); });
            }
            net->Learn(pump, 23, 0, 0.3, label, image);
            return std::make_pair(std::move(net), qm::randomInt(1 << 30));
        };
        auto [plain, nextPlain] = run(false);
        auto [counted, nextCounted] = run(true);
        EXPECT_EQ(nextPlain, nextCounted);
        EXPECT_EQ(plain->Error, counted->Error);
        EXPECT_EQ(plain->History, counted->History);
        EXPECT_EQ(table(plain->Matrix->Weights), table(counted->Matrix->Weights));
        EXPECT_EQ(table(plain->Matrix->LastChanges), table(counted->Matrix->LastChanges));
        for (std::size_t k = 0; k < plain->Layers[0].Neurons.size(); ++k)
            EXPECT_EQ(plain->Layers[0].Neurons[k].Output, counted->Layers[0].Neurons[k].Output);
    }
}

TEST(WinnerRule, FirstOfEqualLargest) {
    const double nan = std::nan("");
    struct Case {
        std::vector<double> outputs;
        std::int32_t winner;
        std::vector<std::int32_t> firstTwo;
    } cases[] = {
        {{}, -1, {}},
        {{0, 0, 0}, 0, {0, 1}}, // all 0: the first, as everywhere
        {{0.7, 0.9, 0.9, 0.1}, 1, {1, 2}},
        {{0.2}, 0, {0}},
        {{0.1, nan, 0.3}, 2, {2, 0}},
        {{nan, 0.5}, 0, {0, 1}}, // nothing beats a NaN in front, as the chart's comparison
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outputs.size());
        EXPECT_EQ(FirstLargest(c.outputs), c.winner);
        EXPECT_EQ(LargestFirst(c.outputs, 2), c.firstTwo);
    }
}

TEST(CountRight, OnAHeldOutSetAsOnTheSameSetTrainedOn) {
    auto net = makeNet({4, 3, 3}, 'O');
    net->Patterns = randomSet(*net, 7);
    const RightCount own = CountRight(*net);
    const double error = net->ComputeError(0);
    auto held = std::move(net->Patterns);
    net->Patterns = randomSet(*net, 2, 9);
    const RightCount c = CountRight(*net, *held);
    EXPECT_EQ(c.right, own.right);
    EXPECT_EQ(c.total, own.total);
    EXPECT_EQ(ErrorOn(*net, *held), error);
    // A set of another shape is refused, not read past its end.
    CMusterSatz narrow(1, 3, 3);
    EXPECT_THROW(CountRight(*net, narrow), qm::RangeError);
}

} // namespace
