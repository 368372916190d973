// Training runs and the error chart, checked on the picture itself.
#include "tests/support/nets.h"

#include "platform/errors.h"
#include "platform/localenum.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>

namespace {

// Counts its calls and runs a hook inside each, as the window would run commands.
struct Pump : qm::MessagePump {
    void processMessages() override {
        ++calls;
        if (hook) hook(calls);
    }
    int calls = 0;
    std::function<void(int)> hook;
};

struct Run : testing::Test {
    void SetUp() override {
        net = makeNet({2, 3, 1});
        net->Patterns = randomSet(*net, 3);
    }
    // The run replayed step by step: the weights after each of n steps on pairs drawn from seed.
    std::vector<std::vector<double>> replay(std::uint64_t seed, int n) {
        auto twin = makeNet({2, 3, 1});
        twin->Patterns = randomSet(*twin, 3);
        std::vector<std::vector<double>> after{twin->Matrix->Weights};
        qm::randomSeed(seed);
        for (int s = 0; s < n; ++s) {
            twin->LearnStep(qm::randomInt(3));
            after.push_back(twin->Matrix->Weights);
        }
        return after;
    }
    std::unique_ptr<CNeuronet> net;
    Pump pump;
    qm::TextLabel label;
    qm::ImageModel image{160, 80};
};

TEST_F(Run, ChartUpdatesFollowTheRightSteps) {
    struct Case {
        std::int32_t steps;
        std::vector<int> updates; // steps after which the window is pumped
    };
    for (const Case& c : {Case{1, {1}}, Case{25, {10, 20, 25}}, Case{30, {10, 20, 30}}, Case{0, {}}}) {
        SCOPED_TRACE(c.steps);
        SetUp();
        pump = Pump{};
        label = qm::TextLabel{};
        auto after = replay(31, c.steps);
        std::vector<int> seen;
        pump.hook = [&](int) {
            for (std::size_t s = 0; s < after.size(); ++s)
                if (after[s] == net->Matrix->Weights) seen.push_back(static_cast<int>(s));
        };
        qm::randomSeed(31); // noise rate 0 draws nothing, so only the pair draws use the sequence
        net->Learn(pump, c.steps, 0.005, 0, label, image);
        EXPECT_EQ(seen, c.updates);
        EXPECT_EQ(label.captions, static_cast<long>(c.updates.size()));
        EXPECT_EQ(label.repaints, static_cast<long>(c.updates.size()));
        EXPECT_EQ(net->HistoryPos, static_cast<std::int32_t>(c.updates.size()));
        EXPECT_EQ(net->Matrix->Weights, after.back());
        if (!c.updates.empty()) {
            EXPECT_EQ(net->History[c.updates.size() - 1], net->Error); // no steps after the last update
        }
    }
}

TEST_F(Run, LearnTestsTheStopRequestBeforeEveryStep) {
    auto after = replay(8, 10);
    pump.hook = [&](int) { net->Stopped = true; }; // a stop command during the first update
    qm::randomSeed(8);
    net->Learn(pump, 100, 0.005, 0, label, image);
    EXPECT_EQ(pump.calls, 1);
    EXPECT_EQ(label.captions, 1); // that update still completes
    EXPECT_EQ(net->HistoryPos, 1);
    EXPECT_EQ(net->Matrix->Weights, after[10]);

    // Entered stopped: no step, but the error is measured once.
    auto fresh = makeNet({2, 3, 1});
    fresh->Patterns = randomSet(*fresh, 3);
    std::vector<double> weights = fresh->Matrix->Weights;
    fresh->Stopped = true;
    Pump idle;
    fresh->Learn(idle, 100, 0.005, 0, label, image);
    EXPECT_EQ(idle.calls, 0);
    EXPECT_EQ(fresh->Matrix->Weights, weights);
    EXPECT_GT(fresh->Error, 0.0);
    EXPECT_EQ(fresh->HistoryPos, 0);
}

TEST_F(Run, LearnToErrorTestsAfterEveryBlock) {
    struct Case {
        bool stoppedBefore;
        double target;
        int stopAtPump; // 0: never
        int blocks;
    };
    for (Case c : {Case{true, 0.005, 0, 1}, Case{false, 1e9, 0, 1}, Case{false, -1, 3, 3}, Case{false, -1, 1, 1}}) {
        SCOPED_TRACE(testing::Message() << c.stoppedBefore << " " << c.target << " " << c.stopAtPump);
        SetUp();
        pump = Pump{};
        label = qm::TextLabel{};
        auto after = replay(12, 10 * c.blocks);
        net->Stopped = c.stoppedBefore;
        pump.hook = [&](int n) {
            if (n == c.stopAtPump) net->Stopped = true;
        };
        qm::randomSeed(12);
        net->LearnToError(pump, label, c.target, 0, image);
        EXPECT_EQ(pump.calls, c.blocks);
        EXPECT_EQ(label.captions, c.blocks);
        EXPECT_EQ(net->HistoryPos, c.blocks);
        EXPECT_EQ(net->Matrix->Weights, after.back());
    }
}

// y(v) = 80 - round(80 v / max)
std::int32_t chartY(double v, double max) { return 80 - static_cast<std::int32_t>(std::nearbyint(80 * v / max)); }

TEST_F(Run, FirstChartOfANewNetwork) {
    net->Learn(pump, 1, 0.005, 0, label, image);
    const double e = net->Error;
    ASSERT_GT(e, 0.0);
    EXPECT_EQ(net->History[0], e);
    for (std::size_t j = 1; j < 16; ++j) EXPECT_EQ(net->History[j], 0.0);
    EXPECT_EQ(net->HistoryPos, 1);
    EXPECT_EQ(net->HistoryMax, e);

    const qm::Canvas& c = *image.picture();
    const std::int32_t yt = chartY(0.005, e);
    ASSERT_TRUE(yt > 1 && yt < 79) << yt;
    // The red target line across the whole width, except where the black line crosses it.
    for (int x : {0, 1, 80, 139, 159}) EXPECT_EQ(c.pixel(x, yt), qm::clRed) << x;
    // Flat at y = 80 (below the picture) to x = 140, then up to (150, 0), whose end is left out.
    for (int x = 0; x < 160; ++x)
        for (int y = 0; y < 80; ++y) {
            bool onRise =
                x >= 140 && x <= 150 && y >= 1 && x == 140 + static_cast<int>(std::floor((80 - y) * 10.0 / 80 + 0.5));
            qm::Color want = onRise ? qm::clBlack : y == yt ? qm::clRed : qm::clWhite;
            ASSERT_EQ(c.pixel(x, y), want) << x << "," << y;
        }
    EXPECT_EQ(label.text, qm::formatFixed7(e));
}

TEST_F(Run, TargetLineAtScaleHalf) {
    net->Error = 0.5;
    net->DrawErrorChart(image, 0.005); // max 0.5: 80 - round(0.8) = 79
    EXPECT_EQ(net->HistoryMax, 0.5);
    const qm::Canvas& c = *image.picture();
    for (int x : {0, 1, 100, 139, 141, 159}) EXPECT_EQ(c.pixel(x, 79), qm::clRed) << x;
    EXPECT_EQ(c.pixel(140, 79), qm::clBlack);
    EXPECT_EQ(c.pixel(100, 78), qm::clWhite);
}

TEST_F(Run, LearnToErrorFirstShowsABlackLineAtTheOldScale) {
    image.canvas().fill(qm::clBlue); // whatever was there before
    std::vector<std::pair<int, qm::Color>> row72;
    bool otherwiseWhite = true;
    pump.hook = [&](int n) {
        if (n != 1) return;
        const qm::Canvas& c = *image.picture();
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 160; ++x)
                otherwiseWhite = otherwiseWhite && c.pixel(x, y) == (y == 72 ? qm::clBlack : qm::clWhite);
    };
    net->LearnToError(pump, label, 0.005, 0, image); // scale 0.05: 80 - round(8) = 72
    EXPECT_TRUE(otherwiseWhite);
}

TEST_F(Run, WithoutPatternsNoRunStarts) {
    std::vector<double> weights = net->Matrix->Weights;
    for (bool empty : {false, true}) {
        if (empty)
            net->Patterns = std::make_unique<CMusterSatz>(0, 2, 1);
        else
            net->Patterns.reset();
        EXPECT_THROW(net->Learn(pump, 10, 0.005, 0, label, image), qm::RangeError);
        EXPECT_THROW(net->LearnToError(pump, label, 0.005, 0, image), qm::RangeError);
        EXPECT_EQ(pump.calls, 0);
        EXPECT_EQ(net->Matrix->Weights, weights);
        EXPECT_EQ(net->HistoryPos, 0);
    }
}

// A network that reaches an error of exactly 0: its output saturates at its target 1.
std::unique_ptr<CNeuronet> perfectNet() {
    auto net = makeNet({1, 1});
    net->Matrix->SetWeight(0, 0, 1, 40);
    net->Matrix->SetWeight(0, 1, 1, 40);
    net->Patterns = std::make_unique<CMusterSatz>(1, 1, 1);
    net->Patterns->GetPair(0).SetInput(0, 1);
    net->Patterns->GetPair(0).SetTarget(0, 1);
    return net;
}

TEST_F(Run, ZeroScaleDrawsAtTheBottom) {
    for (double target : {0.005, 0.0}) {
        SCOPED_TRACE(target);
        auto zero = perfectNet();
        qm::ImageModel img(160, 80);
        Pump p;
        ASSERT_NO_THROW(zero->Learn(p, 25, target, 0, label, img));
        EXPECT_EQ(zero->Error, 0.0);
        EXPECT_EQ(zero->HistoryMax, 0.0);
        EXPECT_EQ(zero->HistoryPos, 3);
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 160; ++x) ASSERT_EQ(img.picture()->pixel(x, y), qm::clWhite) << x << "," << y;
        ASSERT_NO_THROW(zero->LearnToError(p, label, target, 0, img));
        EXPECT_EQ(p.calls, 4); // ended after one block: 0 <= target
    }
}

TEST_F(Run, FarOffTargetLineIsClampedNotRaised) {
    struct Case {
        double error, target;
    };
    // Ratios of 4e11 and more: far beyond 32 bits, above and below the picture.
    for (Case c : {Case{1e-12, 0.005}, Case{1e-300, 1e10}, Case{1e-12, -0.005}, Case{5e-324, 1.0}}) {
        SCOPED_TRACE(c.error);
        net->ClearHistory();
        net->Error = c.error;
        qm::ImageModel img(160, 80);
        ASSERT_NO_THROW(net->DrawErrorChart(img, c.target));
        const qm::Canvas& pic = *img.picture();
        int red = 0;
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 160; ++x) red += pic.pixel(x, y) == qm::clRed;
        EXPECT_EQ(red, 0);
        EXPECT_EQ(pic.pixel(150, 1), qm::clBlack); // the newest value at the top still shows
    }
    // A run whose error is tiny beside its target ends normally.
    auto tiny = perfectNet();
    tiny->Matrix->SetWeight(0, 0, 1, 15);
    tiny->Matrix->SetWeight(0, 1, 1, 15); // output 1 - 9e-14: error about 4e-53
    tiny->Eta = 0;
    EXPECT_NO_THROW(tiny->Learn(pump, 30, 0.005, 0, label, image));
    EXPECT_NO_THROW(tiny->LearnToError(pump, label, 0.005, 0, image));
    EXPECT_GT(tiny->Error, 0.0);
    EXPECT_LT(tiny->Error, 1e-40);
}

TEST_F(Run, FloatErrorsOfTheStepsSurfaceButNotThoseOfThePump) {
    // A pump whose own code leaves every flag set: no error of ours.
    pump.hook = [](int) {
        volatile double zero = 0, big = 1e308;
        volatile double r = 1 / zero + zero / zero + big * big;
        (void)r;
    };
    EXPECT_NO_THROW(net->Learn(pump, 30, 0.005, 0, label, image));
    EXPECT_NO_THROW(net->LearnToError(pump, label, 1e9, 0, image));

    // Absurd rates make the changes overflow.
    net->Eta = 1e300;
    net->Momentum = 1e300;
    EXPECT_THROW(net->Learn(pump, 30, 0.005, 0, label, image), qm::FloatError);
    auto other = makeNet({2, 3, 1});
    other->Patterns = randomSet(*other, 3);
    other->Eta = 1e300;
    other->Momentum = 1e300;
    EXPECT_THROW(other->LearnToError(pump, label, -1, 0, image), qm::FloatError);
}

// A step taken before a run, or from within its pump, that overflows in the input layer's
// update: that overflow belongs to the step, before the run cleared the flags, even where
// the step left the update for later.
TEST_F(Run, AnOverflowOfAStepOutsideTheRunsOwnBlocksIsNotTheRuns) {
    const auto overflowingNet = [] {
        auto n = makeNet({2, 1});
        n->Patterns = randomSet(*n, 1);
        n->Momentum = 1;
        n->Matrix->SetWeight(0, 0, 1, DBL_MAX); // the bias row: its output is always 1
        n->Matrix->SetLastChange(0, 0, 1, DBL_MAX);
        return n;
    };
    {
        auto n = overflowingNet();
        n->LearnStep(0);
        EXPECT_NO_THROW(n->Learn(pump, 0, 0.005, 0, label, image));
        EXPECT_TRUE(std::isinf(n->Matrix->GetWeight(0, 0, 1)));
    }
    {
        auto n = overflowingNet();
        n->LearnStep(0);
        EXPECT_NO_THROW(n->LearnToError(pump, label, 1e9, 0, image));
    }
    // From within the pump, as a command of the window would, on the network of the run.
    for (bool toError : {false, true}) {
        auto n = makeNet({2, 1});
        n->Patterns = randomSet(*n, 1);
        Pump p;
        p.hook = [&](int call) {
            if (call != 1) return;
            n->Momentum = 1;
            n->Matrix->SetWeight(0, 0, 1, DBL_MAX);
            n->Matrix->SetLastChange(0, 0, 1, DBL_MAX);
            n->LearnStep(0);
        };
        if (toError)
            EXPECT_NO_THROW(n->LearnToError(p, label, 1e9, 0, image));
        else
            EXPECT_NO_THROW(n->Learn(p, 10, 0.005, 0, label, image));
        EXPECT_TRUE(std::isinf(n->Matrix->GetWeight(0, 0, 1))) << toError;
    }
}

TEST_F(Run, AnOverflowInTheLastStepsFirstLayerSurfacesBeforeThePump) {
    // A single slice, so the overflow can only come from the update of the input layer's
    // weights, which the step may leave for later; the flags must be tested with it done.
    for (std::int32_t steps : {1, 10}) {
        auto flat = makeNet({2, 1});
        flat->Patterns = randomSet(*flat, 3);
        flat->Momentum = 10;
        flat->Matrix->SetLastChange(0, 0, 1, 1e308); // the bias row: its output is always 1
        Pump p;
        EXPECT_THROW(flat->Learn(p, steps, 0.005, 0, label, image), qm::FloatError) << steps << " steps";
        EXPECT_EQ(p.calls, 0) << steps << " steps";
        EXPECT_TRUE(std::isinf(flat->Matrix->GetLastChange(0, 0, 1)));
    }
}

} // namespace
