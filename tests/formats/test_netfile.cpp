#include "tests/support/filehelpers.h"

#include "engine/netfile.h"
#include "platform/errors.h"
#include "platform/memory.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <limits>

using namespace fmt_test;

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

std::vector<std::int32_t> sizesOf(const CNeuronet& net) {
    std::vector<std::int32_t> s;
    for (const CNeuronlayer& l : net.Layers) s.push_back(l.Count - 1);
    return s;
}
} // namespace

TEST(MakeNetwork, SideIsLargestSizePlusOne) {
    struct Case {
        std::vector<std::int32_t> sizes;
        char mode;
        std::int32_t side;
    };
    const std::vector<Case> cases{
        {{225, 26}, 'O', 226},
        {{2, 2, 1}, 'P', 3},
        {{225, 300, 26}, 'O', 301},
        {{2, 0, 1}, 'P', 3}, // a layer of its bias neuron only
    };
    for (const Case& c : cases) {
        auto net = makeNetwork(c.sizes, c.mode);
        ASSERT_TRUE(net->Matrix);
        EXPECT_EQ(net->LayerCount, static_cast<std::int32_t>(c.sizes.size()));
        EXPECT_EQ(sizesOf(*net), c.sizes);
        EXPECT_EQ(net->Mode, c.mode);
        EXPECT_EQ(net->Matrix->Size, c.side);
        EXPECT_EQ(net->Matrix->LayerCount, net->LayerCount);
        EXPECT_FALSE(net->Patterns);
        EXPECT_FALSE(net->LetterSet);
    }
}

// Refused before any table is allocated: an allocation that overcommit lets through would
// get this test killed instead of raising.
TEST(MakeNetwork, RefusesNegativeSizesAndNetworksBeyondPhysicalMemory) {
    EXPECT_THROW(makeNetwork(std::vector<std::int32_t>{2, -1, 1}, 'P'), qm::RangeError);

    const double phys = static_cast<double>(sysconf(_SC_PHYS_PAGES)) * static_cast<double>(sysconf(_SC_PAGE_SIZE));
    // Two layers whose block of weights, in three tables, needs about 1.2 times the physical
    // memory.
    const auto justTooLarge = static_cast<std::int32_t>(std::sqrt(1.2 * phys / (3 * 8)));
    for (std::int32_t big : {justTooLarge, 10000000, 2147483646, INT32_MAX}) {
        try {
            makeNetwork(std::vector<std::int32_t>{big, big}, 'P');
            ADD_FAILURE() << big << ": built";
        } catch (const qm::OutOfMemoryError& e) {
            EXPECT_NE(std::string(e.what()).find("memory"), std::string::npos) << e.what();
        }
    }
}

// The network being replaced holds its memory while the new one is built, so both must fit.
TEST(MakeNetwork, CountsTheNetworkItReplaces) {
    const std::vector<std::int32_t> sizes{300, 300}; // about 3.5 MB: blocks and packed copies
    const auto held = makeNetwork(sizes, 'P');
    constexpr std::uint64_t MB = 1 << 20;
    EXPECT_EQ(tooLargeFor(sizes, nullptr, kWindowReserve + 5 * MB), "");
    const std::string why = tooLargeFor(sizes, held.get(), kWindowReserve + 5 * MB);
    EXPECT_NE(why.find("beside the 4 MB the current network holds"), std::string::npos) << why;
    EXPECT_EQ(tooLargeFor(sizes, held.get(), kWindowReserve + 8 * MB), "");
}

// The check compares with the memory free now, less the window's reserve; a lowered budget
// stands for a machine with little free, so nothing large is allocated if it fails to refuse.
TEST(MakeNetwork, ComparesWithTheMemoryFreeNow) {
    constexpr std::uint64_t MB = 1 << 20;
    qm::setMemoryBudgetForTests(kWindowReserve + 10 * MB);
    EXPECT_TRUE(makeNetwork(std::vector<std::int32_t>{300, 300}, 'P')); // about 3.5 MB
    try {
        makeNetwork(std::vector<std::int32_t>{1000, 1000}, 'P');
        ADD_FAILURE() << "built";
    } catch (const qm::OutOfMemoryError& e) {
        EXPECT_TRUE(mentions(e, "1000 neurons needs ")) << e.what();
        EXPECT_TRUE(mentions(e, " MB, but only 74 MB of memory is free, 64 MB of which")) << e.what();
    }
    // A 32-byte file whose sizes need large tables, refused before its weights are counted.
    QTemporaryDir dir;
    const QString p = dir.filePath("tiny.net");
    writeBytes(p, records({0, 2, 1001, 1001}));
    try {
        readNetFile(p);
        ADD_FAILURE() << "loaded";
    } catch (const qm::OutOfMemoryError& e) {
        EXPECT_TRUE(mentions(e, "File \"" + p + "\" cannot be opened: a network whose largest layer has 1000"))
            << e.what();
    }
    qm::setMemoryBudgetForTests(0);
}

// The 2-2-1 network in file order: mode, layer count, counts with bias, then the weights
// [i][j][k] with j from the bias neuron and k from 1.
TEST(NetFile, TwoTwoOneFileIsByteExact) {
    QTemporaryDir dir;
    const QString p = dir.filePath("221.net");
    auto net = makeNetwork(std::vector<std::int32_t>{2, 2, 1}, 'P');
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) net->Matrix->SetWeight(i, j, k, 100 * i + 10 * j + k + 0.5);
    writeNetFile(p, *net);
    EXPECT_EQ(readBytes(p), records({0, 3, 3, 3, 2,                    //
                                     1.5, 2.5, 11.5, 12.5, 21.5, 22.5, // layer 0
                                     101.5, 111.5, 121.5}));           // layer 1
    EXPECT_EQ(readBytes(p).size(), 112);
}

TEST(NetFile, RoundTripsEveryStoredWeightBitForBit) {
    struct Case {
        std::vector<std::int32_t> sizes;
        char mode;
        qint64 bytes;
    };
    const std::vector<Case> cases{
        {{2, 2, 1}, 'P', 112},
        {{225, 20, 26}, 'O', 8 * 5071},
        {{3, 0, 2}, 'P', 8 * (2 + 3 + 0 + 2)},
        {{1, 4, 4, 4, 4, 4, 4, 4, 4, 1}, 'O', 8 * (2 + 10 + 2 * 4 + 7 * 5 * 4 + 5)},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString p = dir.filePath("rt.net");
        auto net = makeNetwork(c.sizes, c.mode);
        // Random weights plus values whose last bits a text or float round trip would lose.
        net->Matrix->SetWeight(0, 0, 1, -0.0);
        net->Matrix->SetWeight(0, 1, 1, 4.9e-324);
        net->Matrix->SetWeight(0, 0, net->Matrix->Size - 1, std::nextafter(1.0, 2.0));
        writeNetFile(p, *net);
        EXPECT_EQ(readBytes(p).size(), c.bytes);

        auto back = readNetFile(p);
        ASSERT_TRUE(back->Matrix);
        EXPECT_EQ(back->Mode, c.mode);
        EXPECT_EQ(sizesOf(*back), c.sizes);
        EXPECT_EQ(back->Matrix->Size, net->Matrix->Size);
        for (std::int32_t i = 0; i + 1 < net->LayerCount; ++i)
            for (std::int32_t j = 0; j <= c.sizes[i]; ++j)
                for (std::int32_t k = 1; k <= c.sizes[i + 1]; ++k)
                    ASSERT_EQ(bits(back->Matrix->GetWeight(i, j, k)), bits(net->Matrix->GetWeight(i, j, k)))
                        << i << " " << j << " " << k;
        EXPECT_EQ(back->Eta, 0.2);
        EXPECT_FALSE(back->Patterns);
    }
}

TEST(NetFile, ModeAndNeuronCountsAreReadAsStored) {
    struct Case {
        double mode, c1;
        char expectedMode;
        std::int32_t size1;
    };
    const std::vector<Case> cases{
        {0.0, 3.0, 'P', 2}, {-0.0, 3.0, 'P', 2}, {1.0, 3.0, 'O', 2},
        {2.0, 3.0, 'O', 2}, {kNaN, 3.0, 'O', 2}, {0.0, 3.4, 'P', 2}, // 2.4 -> 2
        {0.0, 3.6, 'P', 3},                                          // 2.6 -> 3
        {0.0, 3.5, 'P', 2},                                          // 2.5 -> 2, halves to even
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString p = dir.filePath("m.net");
        // Sizes 1, size1, 1: weights (2 x size1) + (size1 + 1), plus records that are ignored.
        std::vector<double> recs{c.mode, 3, 2, c.c1, 2};
        for (int n = 0; n < 3 * c.size1 + 1 + 4; ++n) recs.push_back(n * 0.125);
        writeBytes(p, records(recs));
        auto net = readNetFile(p);
        EXPECT_EQ(net->Mode, c.expectedMode) << c.mode;
        EXPECT_EQ(sizesOf(*net), (std::vector<std::int32_t>{1, c.size1, 1})) << c.c1;
        EXPECT_EQ(net->Matrix->GetWeight(0, 0, 1), 0.0);
        EXPECT_EQ(net->Matrix->GetWeight(1, c.size1, 1), (3 * c.size1) * 0.125); // the last weight
    }
}

// Layers of 3585, 1, 2 and 1 neurons (bias included) have one weight between them: the matrix
// holds that much, not four slices of 3585 x 3585 entries.
TEST(NetFile, LargeLayersWithFewWeightsTakeLittleMemory) {
    QTemporaryDir dir;
    const QString p = dir.filePath("wide.net");
    writeBytes(p, records({0, 4, 3585, 1, 2, 1, 0.5}));
    const auto net = readNetFile(p);
    EXPECT_LT(net->Matrix->HeldBytes(), std::size_t{1} << 20);
    EXPECT_EQ(net->Matrix->GetWeight(1, 0, 1), 0.5);
    EXPECT_EQ(net->Matrix->Size, 3585);
}

TEST(NetFile, ImplausibleHeadersAreRefusedWithAClearMessage) {
    enum Kind { Io, Range, Memory };
    struct Case {
        const char* name;
        std::vector<double> recs;
        Kind kind;
        const char* says;
    };
    const std::vector<Case> cases{
        {"empty", {}, Io, "too short"},
        {"mode only", {0}, Io, "too short"},
        {"one layer", {0, 1, 3, 1, 1, 1}, Range, "2 to 10 layers"},
        {"eleven layers", {0, 11, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}, Range, "2 to 10 layers"},
        {"layer count NaN", {0, kNaN, 3, 2}, Range, "layer count"},
        {"layer count beyond 32 bits", {0, 1e10, 3, 2}, Range, "layer count"},
        {"sizes missing", {0, 3, 3, 3}, Io, "layer sizes"},
        {"negative size", {0, 2, 3, 0}, Range, "negative size"},
        {"size beyond 32 bits", {0, 2, 3, kInf}, Range, "neuron count of layer 1"},
        {"too few weights", {0, 2, 3, 2, 0.5, 0.5}, Io, "weights"},
        {"NaN weight", {0, 2, 3, 2, 0.5, kNaN, 0.5}, Io, "damaged"},
        {"infinite weight", {0, 2, 3, 2, 0.5, 0.5, -kInf}, Io, "damaged"},
        {"huge size", {0, 3, 3, 2147483647.0, 2}, Memory, "memory"},
        {"very large sizes", {0, 2, 1e7, 1e7}, Memory, "memory"},
        // The matrix stores only the weights the layers use, so a large layer with next to
        // no weights behind it fits, and the file is refused for what it lacks.
        {"large layer, no weights", {0, 2, 1e7, 2}, Io, "weights"},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString p = dir.filePath("bad.net");
        writeBytes(p, records(c.recs));
        try {
            readNetFile(p);
            ADD_FAILURE() << c.name << ": loaded";
        } catch (const qm::Error& e) {
            Kind got = dynamic_cast<const qm::IoError*>(&e)            ? Io
                       : dynamic_cast<const qm::OutOfMemoryError*>(&e) ? Memory
                       : dynamic_cast<const qm::RangeError*>(&e)       ? Range
                                                                       : Kind(-1);
            EXPECT_EQ(got, c.kind) << c.name << ": " << e.what();
            EXPECT_TRUE(mentions(e, p)) << e.what();
            EXPECT_TRUE(mentions(e, c.says)) << c.name << ": " << e.what();
        }
    }
}
