// The step's inner loops against plain scalar loops, bit for bit, for every row width from 0
// to 33 columns (no vector, part of one, blocks of every width and a tail) and 1 to 13 rows
// (every group of rows the kernels take at once, and more than one), with each kernel this
// processor runs; and the kernel QM_KERNEL asks for is the one that runs.
#include "tests/support/nets.h"

#include "engine/stepkernels.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using qm::step::Kernels;

// One slice of rows x n columns with two columns of padding that no kernel may touch. The
// rows' neurons lie in an array of neuronStride doubles each, as a layer keeps them: output
// at x[r * neuronStride], error term at x[r * neuronStride + 1], the rest is padding too.
constexpr std::size_t neuronStride = 3;

struct Slice {
    std::int32_t rows, n;
    std::size_t stride;
    std::vector<double> w, lc, x, o, d;

    Slice(std::int32_t r, std::int32_t cols, std::uint64_t seed)
        : rows(r), n(cols), stride(static_cast<std::size_t>(cols) + 2) {
        std::mt19937_64 g(seed);
        std::uniform_real_distribution<double> u(-1, 1);
        const auto fill = [&](std::vector<double>& v, std::size_t count) {
            v.resize(count);
            for (double& e : v) e = u(g);
        };
        fill(w, stride * static_cast<std::size_t>(rows));
        fill(lc, w.size());
        fill(x, neuronStride * static_cast<std::size_t>(rows));
        fill(o, static_cast<std::size_t>(rows));
        fill(d, static_cast<std::size_t>(cols));
        if (!x.empty()) x[0] = 1; // the bias neuron's output
    }
    double* row(std::vector<double>& v, std::int32_t r) { return v.data() + static_cast<std::size_t>(r) * stride; }
    double out(std::int32_t r) const { return x[static_cast<std::size_t>(r) * neuronStride]; }
};

bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

void updateRow(double* w, double* lc, const double* d, std::int32_t n, double momentum, double eo) {
    for (std::int32_t k = 0; k < n; ++k) {
        const double c = lc[k] * momentum + eo * d[k];
        lc[k] = c;
        w[k] = w[k] + c;
    }
}

// acc[c] from +0 over ascending rows, each row first updated with the last step's outputs o
// when deferred.
std::vector<double> plainForward(Slice& s, bool deferred, double eta, double momentum) {
    if (deferred)
        for (std::int32_t r = 0; r < s.rows; ++r)
            updateRow(s.row(s.w, r), s.row(s.lc, r), s.d.data(), s.n, momentum, eta * s.o[static_cast<std::size_t>(r)]);
    std::vector<double> acc(static_cast<std::size_t>(s.n));
    for (std::int32_t c = 0; c < s.n; ++c) {
        double sum = 0;
        for (std::int32_t r = 0; r < s.rows; ++r) sum = sum + s.out(r) * s.row(s.w, r)[c];
        acc[static_cast<std::size_t>(c)] = sum;
    }
    return acc;
}

// The error terms side by side from row 1 on; s.x takes them in its neurons.
std::vector<double> plainBackward(Slice& s, bool withDeltas, double eta, double momentum) {
    std::vector<double> deltas(static_cast<std::size_t>(s.rows), -7.0);
    for (std::int32_t j = 0; j < s.rows; ++j) {
        const double oj = s.out(j);
        if (withDeltas && j > 0) {
            double sum = 0;
            for (std::int32_t k = 0; k < s.n; ++k) sum = sum + s.row(s.w, j)[k] * s.d[static_cast<std::size_t>(k)];
            const double e = (oj * sum) * (1 - oj);
            deltas[static_cast<std::size_t>(j) - 1] = e;
            s.x[static_cast<std::size_t>(j) * neuronStride + 1] = e;
        }
        updateRow(s.row(s.w, j), s.row(s.lc, j), s.d.data(), s.n, momentum, eta * oj);
    }
    return deltas;
}

class KernelCases : public testing::TestWithParam<const Kernels*> {};

TEST_P(KernelCases, SameBitsAsScalarLoops) {
    const Kernels& k = *GetParam();
    const double eta = 0.35, momentum = 0.5;
    for (std::int32_t n = 0; n <= 33; ++n)
        for (std::int32_t rows = 1; rows <= 13; ++rows) {
            SCOPED_TRACE(testing::Message() << k.name << ", " << n << " columns, " << rows << " rows");
            const std::uint64_t seed = static_cast<std::uint64_t>(n * 16 + rows);
            for (bool deferred : {false, true}) {
                Slice mine(rows, n, seed), plain(rows, n, seed);
                std::vector<double> acc(static_cast<std::size_t>(n) + 1, -3.0);
                k.forward(mine.w.data(), mine.lc.data(), mine.stride, mine.x.data(), neuronStride, rows, acc.data(), n,
                          deferred ? mine.o.data() : nullptr, eta, mine.d.data(), momentum);
                std::vector<double> want = plainForward(plain, deferred, eta, momentum);
                want.push_back(-3.0); // one past the row stays
                EXPECT_TRUE(sameBits(acc, want)) << (deferred ? "forward with the deferred update" : "forward");
                EXPECT_TRUE(sameBits(mine.w, plain.w) && sameBits(mine.lc, plain.lc))
                    << (deferred ? "forward with the deferred update" : "forward") << " changed the tables";
            }
            {
                Slice mine(rows, n, seed), plain(rows, n, seed);
                k.applyRows(mine.w.data(), mine.lc.data(), mine.stride, rows, n, mine.o.data(), eta, mine.d.data(),
                            momentum);
                for (std::int32_t r = 0; r < rows; ++r)
                    updateRow(plain.row(plain.w, r), plain.row(plain.lc, r), plain.d.data(), n, momentum,
                              eta * plain.o[static_cast<std::size_t>(r)]);
                EXPECT_TRUE(sameBits(mine.w, plain.w) && sameBits(mine.lc, plain.lc)) << "applyRows";
            }
            for (bool withDeltas : {false, true}) {
                Slice mine(rows, n, seed), plain(rows, n, seed);
                std::vector<double> deltas(static_cast<std::size_t>(rows), -7.0);
                k.backward(mine.w.data(), mine.lc.data(), mine.stride, rows, n, mine.d.data(), mine.x.data(),
                           neuronStride, eta, momentum, withDeltas ? deltas.data() : nullptr, mine.x.data() + 1);
                const std::vector<double> want = plainBackward(plain, withDeltas, eta, momentum);
                EXPECT_TRUE(sameBits(deltas, want)) << "backward error terms";
                EXPECT_TRUE(sameBits(mine.x, plain.x)) << "backward error terms in the neurons";
                EXPECT_TRUE(sameBits(mine.w, plain.w) && sameBits(mine.lc, plain.lc)) << "backward updates";
            }
        }
}

// A layer's neurons from their sums: the sum and its logistic in each neuron, nothing else
// touched, for sums where the exponent overflows, stops at -40 or is ordinary, and for every
// tail length.
TEST_P(KernelCases, ActivatesALayerLikeTheNeuron) {
    const Kernels& k = *GetParam();
    std::mt19937_64 g(9);
    std::uniform_real_distribution<double> u(-60, 60);
    std::vector<double> net(19);
    for (double& v : net) v = u(g);
    net[1] = -710.0;
    net[2] = 709.0;
    net[5] = -1e308;
    net[6] = 45.0;
    net[11] = -0.0;
    for (std::int32_t n = 0; n <= static_cast<std::int32_t>(net.size()); ++n) {
        SCOPED_TRACE(testing::Message() << k.name << ", " << n << " neurons");
        std::vector<CNeuron> mine(net.size() + 1), want(net.size() + 1);
        for (std::size_t j = 0; j < mine.size(); ++j) {
            mine[j].Delta = want[j].Delta = 0.5 + static_cast<double>(j);
            mine[j].Output = want[j].Output = -2.0;
            mine[j].NetInput = want[j].NetInput = -3.0;
        }
        for (std::int32_t j = 0; j < n; ++j) {
            want[static_cast<std::size_t>(j)].NetInput = net[static_cast<std::size_t>(j)];
            want[static_cast<std::size_t>(j)].Activate();
        }
        std::feclearexcept(FE_ALL_EXCEPT);
        k.activateLayer(net.data(), n, &mine[0].NetInput, &mine[0].Output, sizeof(CNeuron) / sizeof(double));
        EXPECT_FALSE(std::fetestexcept(FE_OVERFLOW | FE_INVALID | FE_DIVBYZERO));
        for (std::size_t j = 0; j < mine.size(); ++j) {
            const CNeuron &a = mine[j], &b = want[j];
            EXPECT_TRUE(std::memcmp(&a.Output, &b.Output, sizeof(double)) == 0 &&
                        std::memcmp(&a.NetInput, &b.NetInput, sizeof(double)) == 0 && a.Delta == b.Delta)
                << "neuron " << j;
        }
    }
}

// The error measure's kernels: a run of sums, its logistic, and pairs' inputs turned into
// lanes. For every sum count up to 40 (no vector, part of one, every block the widest kernel
// takes and its tails) the logistic of each sum, with sums among them where the exponent
// overflows or stops at -40, and no flag raised; nothing past the last sum touched.
TEST_P(KernelCases, ActivatesSumsLikeTheNeuron) {
    const Kernels& k = *GetParam();
    std::mt19937_64 g(11);
    std::uniform_real_distribution<double> u(-60, 60);
    std::vector<double> net(40);
    for (double& v : net) v = u(g);
    net[3] = -710.0;
    net[8] = 709.0;
    net[17] = -1e308;
    net[25] = 45.0;
    net[30] = -0.0;
    for (std::int32_t n = 0; n <= static_cast<std::int32_t>(net.size()); ++n) {
        SCOPED_TRACE(testing::Message() << k.name << ", " << n << " sums");
        std::vector<double> out(net.size() + 1, -2.0), want = out;
        for (std::int32_t j = 0; j < n; ++j)
            want[static_cast<std::size_t>(j)] = CNeuron::Logistic(net[static_cast<std::size_t>(j)]);
        std::feclearexcept(FE_ALL_EXCEPT);
        k.activate(net.data(), out.data(), n);
        EXPECT_FALSE(std::fetestexcept(FE_OVERFLOW | FE_INVALID | FE_DIVBYZERO));
        EXPECT_TRUE(sameBits(out, want));
    }
}

// The output layer's error terms over every count up to 40, targets 0 and 1 against outputs in
// [0, 1] with both ends among them; nothing past the last term touched.
TEST_P(KernelCases, ErrorTermsAreThePlainLoops) {
    const Kernels& k = *GetParam();
    std::mt19937_64 g(17);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<double> o(40), t(o.size());
    for (std::size_t i = 0; i < o.size(); ++i) {
        o[i] = u(g);
        t[i] = static_cast<double>(g() % 2);
    }
    o[2] = 0.0;
    o[9] = 1.0;
    o[21] = 0x1p-1074;
    for (std::int32_t n = 0; n <= static_cast<std::int32_t>(o.size()); ++n) {
        SCOPED_TRACE(testing::Message() << k.name << ", " << n << " terms");
        std::vector<double> d(t), want(t);
        d.push_back(-2.0);
        want.push_back(-2.0);
        for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) want[i] = ((t[i] - o[i]) * o[i]) * (1 - o[i]);
        k.errorTerms(o.data(), d.data(), n);
        EXPECT_TRUE(sameBits(d, want));
    }
}

// Pairs in lanes against the scalar sums, one lane at a time: every column count from 0 to
// 33 and rows from 0 to 13, with the lanes turned from each pair's inputs by lanePairs; the
// sums of one column past the last stay untouched.
TEST_P(KernelCases, PairsInLanesGiveEachPairsSums) {
    const Kernels& k = *GetParam();
    constexpr std::size_t B = qm::step::pairLanes;
    std::mt19937_64 g(13);
    std::uniform_real_distribution<double> u(-1, 1);
    for (std::int32_t n = 0; n <= 33; ++n)
        for (std::int32_t rows = 0; rows <= 13; ++rows) {
            SCOPED_TRACE(testing::Message() << k.name << ", " << n << " columns, " << rows << " rows");
            const std::size_t stride = static_cast<std::size_t>(n) + 3, r = static_cast<std::size_t>(rows);
            std::vector<double> w(stride * r), x(r * B, -5.0);
            for (double& v : w) v = u(g);
            std::vector<std::vector<double>> in(B, std::vector<double>(r));
            const double* ins[B];
            for (std::size_t b = 0; b < B; ++b) {
                for (double& v : in[b]) v = u(g);
                ins[b] = in[b].data();
            }
            k.lanePairs(ins, rows, x.data());
            std::vector<double> want(r * B);
            for (std::size_t q = 0; q < r; ++q)
                for (std::size_t b = 0; b < B; ++b) want[q * B + b] = in[b][q];
            EXPECT_TRUE(sameBits(x, want)) << "lanePairs";
            std::vector<double> acc((static_cast<std::size_t>(n) + 1) * B, -3.0), sums = acc;
            for (std::size_t c = 0; c < static_cast<std::size_t>(n); ++c)
                for (std::size_t b = 0; b < B; ++b) {
                    double sum = 0;
                    for (std::size_t q = 0; q < r; ++q) sum = sum + in[b][q] * w[q * stride + c];
                    sums[c * B + b] = sum;
                }
            k.forwardPairs(w.data(), stride, x.data(), rows, acc.data(), n);
            EXPECT_TRUE(sameBits(acc, sums)) << "forwardPairs";
        }
}

std::vector<const Kernels*> runnable() {
    std::vector<const Kernels*> k{&qm::step::portableKernels};
    if (qm::step::wideSupported()) k.push_back(&qm::step::wideKernels);
    if (qm::step::wide512Supported()) k.push_back(&qm::step::wide512Kernels);
    return k;
}

INSTANTIATE_TEST_SUITE_P(Each, KernelCases, testing::ValuesIn(runnable()),
                         [](const testing::TestParamInfo<const Kernels*>& i) { return std::string(i.param->name); });

// CTest runs the engine suite once per kernel, forced through QM_KERNEL: the steps of that run
// must really go through the forced kernel, and through no other for rows of a vector or more.
TEST(Kernels, TheForcedKernelRuns) {
    const char* v = std::getenv("QM_KERNEL");
    const std::string asked = v ? v : "";
    const std::pair<const char*, const Kernels*> kernels[] = {{"portable", &qm::step::portableKernels},
                                                              {"wide", &qm::step::wideKernels},
                                                              {"wide512", &qm::step::wide512Kernels}};
    const Kernels* want = nullptr;
    for (const auto& [name, k] : kernels)
        if (asked == name) want = k;
    if (!want) GTEST_SKIP() << "QM_KERNEL does not force a kernel";
    if (asked == "wide" && !qm::step::wideSupported()) GTEST_SKIP() << "no AVX2 on this processor";
    if (asked == "wide512" && !qm::step::wide512Supported()) GTEST_SKIP() << "no AVX-512 on this processor";
    ASSERT_EQ(&qm::step::active(), want);
    auto net = makeNet({225, 20, 26}, 'O');
    net->Patterns = randomSet(*net, 4);
    std::uint64_t before[3];
    for (std::size_t i = 0; i < 3; ++i) before[i] = kernels[i].second->runs->load();
    for (std::int32_t s = 0; s < 10; ++s) net->LearnStep(s % 4);
    net->ComputeError(0);
    for (std::size_t i = 0; i < 3; ++i) {
        const std::uint64_t runs = kernels[i].second->runs->load() - before[i];
        if (kernels[i].second == want)
            EXPECT_GE(runs, 20u + 2u) << kernels[i].first; // two slices a step, two for the measure's one batch
        else
            EXPECT_EQ(runs, 0u) << kernels[i].first;
    }
}

} // namespace
