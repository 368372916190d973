// The step's inner loops against plain scalar loops, bit for bit, for every row width from 0
// to 33 columns (no vector, part of one, blocks of every width and a tail) and 1 to 9 rows
// (more than one group of rows), with each kernel this processor runs; and the kernel
// QM_KERNEL asks for is the one that runs.
#include "nets.h"

#include "engine/stepkernels.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using qm::step::Kernels;

// One slice of rows x n columns with two columns of padding that no kernel may touch.
struct Slice {
    std::int32_t rows, n;
    std::size_t stride;
    std::vector<double> w, lc, x, eo, d, o;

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
        fill(x, static_cast<std::size_t>(rows));
        fill(eo, static_cast<std::size_t>(rows));
        fill(d, static_cast<std::size_t>(cols));
        fill(o, static_cast<std::size_t>(rows));
        if (!x.empty()) x[0] = 1; // the bias neuron's output
    }
    double* row(std::vector<double>& v, std::int32_t r) { return v.data() + static_cast<std::size_t>(r) * stride; }
};

bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

void updateRow(double* w, double* lc, const double* d, std::int32_t n, double momentum, double eo) {
    for (std::int32_t k = 0; k < n; ++k) {
        const double c = lc[k] * momentum + eo * d[k];
        lc[k] = c;
        w[k] = w[k] + c;
    }
}

// acc[c] from +0 over ascending rows, each row first updated when deferred.
std::vector<double> plainForward(Slice& s, bool deferred, double momentum) {
    if (deferred)
        for (std::int32_t r = 0; r < s.rows; ++r)
            updateRow(s.row(s.w, r), s.row(s.lc, r), s.d.data(), s.n, momentum, s.eo[r]);
    std::vector<double> acc(static_cast<std::size_t>(s.n));
    for (std::int32_t c = 0; c < s.n; ++c) {
        double sum = 0;
        for (std::int32_t r = 0; r < s.rows; ++r) sum = sum + s.x[static_cast<std::size_t>(r)] * s.row(s.w, r)[c];
        acc[static_cast<std::size_t>(c)] = sum;
    }
    return acc;
}

std::vector<double> plainBackward(Slice& s, bool withDeltas, double eta, double momentum) {
    std::vector<double> deltas(static_cast<std::size_t>(s.rows), -7.0);
    for (std::int32_t j = 0; j < s.rows; ++j) {
        if (withDeltas && j > 0) {
            double sum = 0;
            for (std::int32_t k = 0; k < s.n; ++k) sum = sum + s.row(s.w, j)[k] * s.d[static_cast<std::size_t>(k)];
            const double oj = s.o[static_cast<std::size_t>(j)];
            deltas[static_cast<std::size_t>(j)] = (oj * sum) * (1 - oj);
        }
        updateRow(s.row(s.w, j), s.row(s.lc, j), s.d.data(), s.n, momentum, eta * s.o[static_cast<std::size_t>(j)]);
    }
    return deltas;
}

class KernelCases : public testing::TestWithParam<const Kernels*> {};

TEST_P(KernelCases, SameBitsAsScalarLoops) {
    const Kernels& k = *GetParam();
    const double eta = 0.35, momentum = 0.5;
    for (std::int32_t n = 0; n <= 33; ++n)
        for (std::int32_t rows = 1; rows <= 9; ++rows) {
            SCOPED_TRACE(testing::Message() << k.name << ", " << n << " columns, " << rows << " rows");
            const std::uint64_t seed = static_cast<std::uint64_t>(n * 16 + rows);
            for (bool deferred : {false, true}) {
                Slice mine(rows, n, seed), plain(rows, n, seed);
                std::vector<double> acc(static_cast<std::size_t>(n) + 1, -3.0);
                k.forward(mine.w.data(), mine.lc.data(), mine.stride, mine.x.data(), rows, acc.data(), n,
                          deferred ? mine.eo.data() : nullptr, mine.d.data(), momentum);
                std::vector<double> want = plainForward(plain, deferred, momentum);
                want.push_back(-3.0); // one past the row stays
                EXPECT_TRUE(sameBits(acc, want)) << (deferred ? "forward with the deferred update" : "forward");
                EXPECT_TRUE(sameBits(mine.w, plain.w) && sameBits(mine.lc, plain.lc))
                    << (deferred ? "forward with the deferred update" : "forward") << " changed the tables";
            }
            {
                Slice mine(rows, n, seed), plain(rows, n, seed);
                k.applyRows(mine.w.data(), mine.lc.data(), mine.stride, rows, n, mine.eo.data(), mine.d.data(),
                            momentum);
                for (std::int32_t r = 0; r < rows; ++r)
                    updateRow(plain.row(plain.w, r), plain.row(plain.lc, r), plain.d.data(), n, momentum,
                              plain.eo[static_cast<std::size_t>(r)]);
                EXPECT_TRUE(sameBits(mine.w, plain.w) && sameBits(mine.lc, plain.lc)) << "applyRows";
            }
            for (bool withDeltas : {false, true}) {
                Slice mine(rows, n, seed), plain(rows, n, seed);
                std::vector<double> deltas(static_cast<std::size_t>(rows), -7.0);
                k.backward(mine.w.data(), mine.lc.data(), mine.stride, rows, n, mine.d.data(), mine.o.data(), eta,
                           momentum, withDeltas ? deltas.data() : nullptr);
                const std::vector<double> want = plainBackward(plain, withDeltas, eta, momentum);
                EXPECT_TRUE(sameBits(deltas, want)) << "backward error terms";
                EXPECT_TRUE(sameBits(mine.w, plain.w) && sameBits(mine.lc, plain.lc)) << "backward updates";
            }
        }
}

std::vector<const Kernels*> runnable() {
    std::vector<const Kernels*> k{&qm::step::portableKernels};
    if (qm::step::wideSupported()) k.push_back(&qm::step::wideKernels);
    return k;
}

INSTANTIATE_TEST_SUITE_P(Each, KernelCases, testing::ValuesIn(runnable()),
                         [](const testing::TestParamInfo<const Kernels*>& i) { return std::string(i.param->name); });

// CTest runs the engine suite once per kernel, forced through QM_KERNEL: the steps of that run
// must really go through the forced kernel, and through no other for rows of a vector or more.
TEST(Kernels, TheForcedKernelRuns) {
    const char* v = std::getenv("QM_KERNEL");
    const std::string asked = v ? v : "";
    if (asked != "portable" && asked != "wide") GTEST_SKIP() << "QM_KERNEL does not force a kernel";
    if (asked == "wide" && !qm::step::wideSupported()) GTEST_SKIP() << "no AVX2 on this processor";
    const Kernels& want = asked == "wide" ? qm::step::wideKernels : qm::step::portableKernels;
    const Kernels& other = asked == "wide" ? qm::step::portableKernels : qm::step::wideKernels;
    ASSERT_EQ(&qm::step::active(), &want);
    auto net = makeNet({225, 20, 26}, 'O');
    net->Patterns = randomSet(*net, 4);
    const std::uint64_t before = want.runs->load(), otherBefore = other.runs->load();
    for (std::int32_t s = 0; s < 10; ++s) net->LearnStep(s % 4);
    net->ComputeError(0);
    EXPECT_GE(want.runs->load() - before, 20u + 2u); // two slices a step, two for the measure's one batch
    EXPECT_EQ(other.runs->load(), otherBefore);
}

} // namespace
