// Neurons, layers and the weight matrix.
#include "tests/support/nets.h"

#include "engine/logistic.h"
#include "engine/stepkernels.h"

#include "platform/errors.h"
#include "platform/exp.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

TEST(Layer, CountSpacingAndOutputs) {
    struct Case {
        std::int32_t n, count, spacing;
    };
    // 600 / Count rounded with halves to even: 37.5 -> 38, 12.5 -> 12.
    for (Case c : {Case{2, 3, 200}, Case{15, 16, 38}, Case{47, 48, 12}, Case{26, 27, 22}, Case{225, 226, 3},
                   Case{0, 1, 600}, Case{3, 4, 150}}) {
        SCOPED_TRACE(c.n);
        CNeuronlayer l(c.n);
        EXPECT_EQ(l.Count, c.count);
        EXPECT_EQ(l.Spacing, c.spacing);
        ASSERT_EQ(l.Neurons.size(), static_cast<std::size_t>(c.count));
        EXPECT_EQ(l.Neurons[0].GetOutput(), 1.0);
        for (std::int32_t j = 1; j < l.Count; ++j) EXPECT_EQ(l.Neurons[static_cast<std::size_t>(j)].GetOutput(), 0.0);
        for (const CNeuron& n : l.Neurons) EXPECT_TRUE(n.NetInput == 0 && n.Delta == 0);
    }
    EXPECT_THROW(CNeuronlayer(-1), qm::RangeError);
}

TEST(Neuron, ActivateIsTheLogisticAndNeverOverflows) {
    CNeuron n;
    for (double x : {0.0, 1.0, -1.0, 0.3, -17.25, 36.0, 40.0, 700.0, -700.0, -709.0}) {
        n.NetInput = x;
        n.Activate();
        EXPECT_EQ(n.Output, 1.0 / (1.0 + qm::exp(-x))) << x;
    }
    n.NetInput = 0;
    n.Activate();
    EXPECT_EQ(n.Output, 0.5);
    n.NetInput = 40;
    n.Activate();
    EXPECT_EQ(n.Output, 1.0);

    // The last net input whose e^-x is finite still goes through the formula; beyond it the
    // result is 0, with no overflow flag and no error.
    const double edge = -std::log(std::numeric_limits<double>::max());
    double last = edge;
    while (std::isinf(qm::exp(-last))) last = std::nextafter(last, 0.0);
    std::feclearexcept(FE_ALL_EXCEPT);
    n.NetInput = last;
    n.Activate();
    EXPECT_GT(n.Output, 0.0);
    EXPECT_EQ(n.Output, 1.0 / (1.0 + qm::exp(-last)));
    for (double x : {std::nextafter(last, -1000.0), -710.0, -1e308, -std::numeric_limits<double>::infinity()}) {
        std::feclearexcept(FE_ALL_EXCEPT);
        n.NetInput = x;
        n.Activate();
        EXPECT_EQ(n.Output, 0.0) << x;
        EXPECT_FALSE(std::fetestexcept(FE_OVERFLOW | FE_INVALID | FE_DIVBYZERO)) << x;
    }
}

// The kernels' activation in lanes gives CNeuron::Logistic's bits, whichever kernel runs and
// wherever a row's tail starts.
TEST(Neuron, KernelsActivateToTheSameBits) {
    std::vector<const qm::step::Kernels*> kernels{&qm::step::portableKernels};
    if (qm::step::wideSupported()) kernels.push_back(&qm::step::wideKernels);
    if (qm::step::wide512Supported()) kernels.push_back(&qm::step::wide512Kernels);
    std::mt19937_64 g(4);
    std::uniform_real_distribution<double> wide(-800, 800), usual(-40, 40);
    std::vector<double> net(1 << 20), out(net.size());
    for (std::size_t i = 0; i < net.size(); ++i) net[i] = i % 2 ? wide(g) : usual(g);
    const double specials[] = {0.0,
                               -0.0,
                               709.0,
                               -709.0,
                               -qm::logisticExpMax, // the last sum whose exponent is finite
                               std::nextafter(-qm::logisticExpMax, -1000.0),
                               -qm::logisticExpLeast, // where the exponent stops
                               std::nextafter(-qm::logisticExpLeast, 0.0),
                               -710.0,
                               800.0,
                               -1e308,
                               std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity()};
    std::copy(std::begin(specials), std::end(specials), net.begin() + 3);
    for (const qm::step::Kernels* k : kernels) {
        SCOPED_TRACE(k->name);
        std::feclearexcept(FE_ALL_EXCEPT);
        for (std::int32_t n : {1, 2, 3, 5, 7}) k->activate(net.data(), out.data(), n); // tails only
        k->activate(net.data(), out.data(), static_cast<std::int32_t>(net.size()) - 3);
        EXPECT_FALSE(std::fetestexcept(FE_OVERFLOW | FE_INVALID | FE_DIVBYZERO));
        std::size_t differ = 0;
        for (std::size_t i = 0; i + 3 < net.size(); ++i) {
            const double want = CNeuron::Logistic(net[i]);
            differ += std::memcmp(&want, &out[i], sizeof want) != 0;
        }
        EXPECT_EQ(differ, 0u);
    }
}

TEST(Matrix, InitialisesUsedSlicesOnly) {
    Cwmatrix m(3, 4);
    EXPECT_EQ(m.LayerCount, 3);
    EXPECT_EQ(m.Size, 4);
    bool varied = false;
    for (std::int32_t i = 0; i < 3; ++i)
        for (std::int32_t j = 0; j < 4; ++j)
            for (std::int32_t k = 0; k < 4; ++k) {
                double w = m.GetWeight(i, j, k);
                if (i < 2) {
                    EXPECT_TRUE(w >= -1 && w < 1) << w;
                    varied = varied || w != m.GetWeight(0, 0, 0);
                } else {
                    EXPECT_EQ(w, 0.0); // the last slice exists and stays 0
                }
                EXPECT_EQ(m.GetChange(i, j, k), 0.0);
                EXPECT_EQ(m.GetLastChange(i, j, k), 0.0);
            }
    EXPECT_TRUE(varied);
}

TEST(Matrix, InitWeightsContinuesTheSequenceAndClearsChanges) {
    Cwmatrix m(2, 3);
    qm::randomSeed(42);
    m.InitWeights();
    double first = m.GetWeight(0, 0, 0);
    m.SetChange(0, 1, 1, 0.5);
    m.SetLastChange(0, 1, 1, 0.25);
    m.InitWeights(); // no reseed: the next values of the sequence
    EXPECT_NE(m.GetWeight(0, 0, 0), first);
    EXPECT_EQ(m.GetChange(0, 1, 1), 0.0);
    EXPECT_EQ(m.GetLastChange(0, 1, 1), 0.0);
    qm::randomSeed(42);
    m.InitWeights();
    EXPECT_EQ(m.GetWeight(0, 0, 0), first);
    // k innermost, then j: entry [0][0][1] takes the second value of the sequence.
    qm::randomSeed(42);
    qm::randomReal();
    EXPECT_EQ(m.GetWeight(0, 0, 1), 2 * qm::randomReal() - 1);
}

TEST(Matrix, ApplyChangesAddsEveryChangeOfTheUsedSlices) {
    Cwmatrix m(3, 2);
    std::vector<double> before(m.Weights);
    m.ApplyChanges(); // all changes 0 after construction
    EXPECT_EQ(m.Weights, before);
    for (std::int32_t i = 0; i < 3; ++i)
        for (std::int32_t j = 0; j < 2; ++j)
            for (std::int32_t k = 0; k < 2; ++k) m.SetChange(i, j, k, 0.125 * (1 + i + j + k));
    m.ApplyChanges();
    for (std::int32_t i = 0; i < 3; ++i)
        for (std::int32_t j = 0; j < 2; ++j)
            for (std::int32_t k = 0; k < 2; ++k) {
                double c = 0.125 * (1 + i + j + k);
                EXPECT_EQ(m.GetChange(i, j, k), c);
                EXPECT_EQ(m.GetWeight(i, j, k), i < 2 ? before[m.index(i, j, k)] + c : 0.0);
            }

    Cwmatrix one(1, 3); // no used slice at all
    one.SetChange(0, 1, 1, 1);
    one.InitWeights();
    one.SetChange(0, 1, 1, 1);
    one.ApplyChanges();
    for (double w : one.Weights.values()) EXPECT_EQ(w, 0.0);
}

// A matrix told its layers' counts stores only their blocks; every other entry must still hold
// what InitWeights, the setters and ApplyChanges give it, as in a matrix that stores all.
TEST(Matrix, StoringOnlyTheUsedBlocksKeepsEveryEntry) {
    Cwmatrix whole(3, 6), blocks(3, 6, std::vector<std::int32_t>{4, 6, 3});
    EXPECT_LT(blocks.HeldBytes(), whole.HeldBytes());
    const auto same = [&](const char* after) {
        EXPECT_EQ(blocks.Weights.values(), whole.Weights.values()) << after;
        EXPECT_EQ(blocks.Changes.values(), whole.Changes.values()) << after;
        EXPECT_EQ(blocks.LastChanges.values(), whole.LastChanges.values()) << after;
    };
    std::vector<double> next;
    for (Cwmatrix* m : {&whole, &blocks}) {
        qm::randomSeed(7);
        m->InitWeights();
        m->InitWeights(); // continues the sequence
        next.push_back(qm::randomReal());
    }
    same("InitWeights");
    EXPECT_EQ(next[0], next[1]); // the generator stands where the documented order leaves it
    for (Cwmatrix* m : {&whole, &blocks}) {
        m->SetWeight(0, 5, 5, 0.25);       // a row beyond slice 0's block
        m->SetChange(1, 2, 5, 0.5);        // a column beyond slice 1's block
        m->SetLastChange(2, 1, 1, -1);     // the last slice, stored nowhere
        m->Weights[m->index(1, 4, 4)] = 2; // through the table
        m->ApplyChanges();
    }
    same("writes outside the blocks and ApplyChanges");
    EXPECT_EQ(blocks.GetWeight(1, 2, 5), whole.GetWeight(1, 2, 5));
    EXPECT_THROW(blocks.Weights[blocks.Weights.size()], qm::RangeError);
    for (Cwmatrix* m : {&whole, &blocks}) {
        qm::randomSeed(8);
        m->InitWeights();
    }
    same("InitWeights after writes");
}

// What the memory check counts for a matrix is what it holds: for 225-3000-26 the used blocks
// (about 18 MB in three tables) and the packed copies, not three tables of 3001 x 3001 slices.
TEST(Matrix, HoldsOnlyTheBlocksOfItsLayers) {
    const std::vector<std::int32_t> counts{226, 3001, 27};
    Cwmatrix m(3, 3001, counts);
    EXPECT_EQ(m.HeldBytes(), Cwmatrix::bytesFor(3, 3001, counts));
    EXPECT_LT(m.HeldBytes(), std::size_t{32} << 20);
    const double far = m.GetWeight(0, 3000, 2999); // not stored: its random value
    EXPECT_TRUE(far >= -1 && far < 1) << far;
    EXPECT_EQ(m.GetWeight(2, 3000, 3000), 0.0);
}

TEST(Matrix, EveryAccessorChecksEachIndex) {
    Cwmatrix m(2, 3);
    struct Idx {
        std::int32_t i, j, k;
    };
    for (Idx x : {Idx{2, 0, 0}, Idx{-1, 0, 0}, Idx{0, 3, 0}, Idx{0, -1, 0}, Idx{0, 0, 3}, Idx{0, 0, -1}}) {
        SCOPED_TRACE(testing::Message() << x.i << "," << x.j << "," << x.k);
        EXPECT_THROW(m.GetWeight(x.i, x.j, x.k), qm::RangeError);
        EXPECT_THROW(m.SetWeight(x.i, x.j, x.k, 1), qm::RangeError);
        EXPECT_THROW(m.GetChange(x.i, x.j, x.k), qm::RangeError);
        EXPECT_THROW(m.SetChange(x.i, x.j, x.k, 1), qm::RangeError);
        EXPECT_THROW(m.GetLastChange(x.i, x.j, x.k), qm::RangeError);
        EXPECT_THROW(m.SetLastChange(x.i, x.j, x.k, 1), qm::RangeError);
    }
    EXPECT_THROW(Cwmatrix(-1, 2), qm::RangeError);
    EXPECT_THROW(Cwmatrix(2, -1), qm::RangeError);
}

} // namespace
