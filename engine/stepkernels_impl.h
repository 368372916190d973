// The kernel bodies, included once by each instruction-set build (stepkernels_*.cpp), inside
// an unnamed namespace so that no inline function compiled for a wider instruction set can be
// picked by the linker for the portable build. Only builtins and raw pointers in here.
#include "logistic.h"
#include "stepkernels.h"

#include "platform/expbody.h"

#include <utility>

#include <immintrin.h>

namespace {

template <int W> struct Lanes;
// One double: the rows' tails, and the scalar forms of the lanes' rules.
template <> struct Lanes<1> {
    typedef double V;
    static V load(const double* p) { return *p; }
    static void store(double* p, V v) { *p = v; }
    static V splat(double x) { return x; }
    static bool allAtMost(V v, double most) { return v <= most; }
};
// W doubles side by side. The wide builds alone have 256-bit registers, and only the wide512
// one 512-bit ones; in a narrower build a wider vector would be split behind the code's back.
template <int W> struct Lanes {
#ifndef __AVX__
    static_assert(W <= 2, "256-bit vectors exist only in the wide builds");
#elif !defined(__AVX512F__)
    static_assert(W <= 4, "512-bit vectors exist only in the wide512 build");
#endif
    typedef double V __attribute__((vector_size(W * sizeof(double))));
    static V load(const double* p) {
        V v;
        __builtin_memcpy(&v, p, sizeof v);
        return v;
    }
    static void store(double* p, V v) { __builtin_memcpy(p, &v, sizeof v); }
    static V splat(double x) {
        return [x]<int... I>(std::integer_sequence<int, I...>) { return V{(static_cast<void>(I), x)...}; }
        (std::make_integer_sequence<int, W>{});
    }
    // Whether every lane is at most most (none a NaN), by one comparison and one mask test (a
    // loop over the lanes became a branch for each).
    static bool allAtMost(V v, double most) {
#ifdef __AVX512F__
        if constexpr (W == 8) return _mm512_cmp_pd_mask((__m512d)v, _mm512_set1_pd(most), _CMP_LE_OQ) == 0xff;
#endif
#ifdef __AVX__
        if constexpr (W == 4) return _mm256_movemask_pd((__m256d)(v <= splat(most))) == 0xf;
#endif
        if constexpr (W == 2) return _mm_movemask_pd((__m128d)(v <= splat(most))) == 0x3;
    }
};

// NV vectors of W columns over a few rows: the block's sums stay in registers while the rows
// go by, starting from +0 on the first rows and from acc after that.
template <int W, int NV, bool Deferred>
inline __attribute__((always_inline)) void
forwardBlock(double* w, double* lc, std::size_t stride, const double* x, std::size_t xstride, std::int32_t rows,
             double* acc, const double* o, double eta, const double* d, double momentum, bool first) {
    typedef Lanes<W> L;
    typedef typename L::V V;
    V a[NV], dv[NV];
#pragma GCC unroll 8
    for (int q = 0; q < NV; ++q) {
        a[q] = first ? L::splat(0.0) : L::load(acc + q * W);
        if (Deferred) dv[q] = L::load(d + q * W);
    }
    const V mv = L::splat(momentum);
    for (std::int32_t r = 0; r < rows; ++r) {
        double* pw = w + static_cast<std::size_t>(r) * stride;
        const V xv = L::splat(x[static_cast<std::size_t>(r) * xstride]);
        if (Deferred) {
            double* pl = lc + static_cast<std::size_t>(r) * stride;
            const V ev = L::splat(eta * o[r]);
#pragma GCC unroll 8
            for (int q = 0; q < NV; ++q) {
                // Both loads before either store: the tables lie at the same offset in
                // their pages, and a load behind a store to the same page offset stalls.
                const V wo = L::load(pw + q * W);
                const V c = L::load(pl + q * W) * mv + ev * dv[q];
                const V nw = wo + c;
                L::store(pl + q * W, c);
                L::store(pw + q * W, nw);
                a[q] = a[q] + xv * nw;
            }
        } else {
#pragma GCC unroll 8
            for (int q = 0; q < NV; ++q) a[q] = a[q] + xv * L::load(pw + q * W);
        }
    }
#pragma GCC unroll 8
    for (int q = 0; q < NV; ++q) L::store(acc + q * W, a[q]);
}

// f.template operator()<K>() for the K in 1 .. Most that equals k, and nothing for any other k:
// a block width known when compiled, chosen at run time.
template <int Most, class F> inline __attribute__((always_inline)) void withCount(std::int32_t k, F&& f) {
    [&]<int... K>(std::integer_sequence<int, K...>) __attribute__((always_inline)) {
        (void)((k == K + 1 && (f.template operator()<K + 1>(), true)) || ...);
    }
    (std::make_integer_sequence<int, Most>{});
}

// Rows this many at a time, each group across all columns, so that the rows stream through
// the cache once instead of once per block of columns.
constexpr std::int32_t rowGroup = 8;

template <int W, bool Deferred>
void forwardAll(double* w, double* lc, std::size_t stride, const double* x, std::size_t xstride, std::int32_t rows,
                double* acc, std::int32_t n, const double* o, double eta, const double* d, double momentum) {
    // Rows that one block takes whole go by in one group: the sums stay in registers throughout.
    const std::int32_t group = n % W == 0 && n / W <= 6 ? rows : rowGroup;
    for (std::int32_t r0 = 0; r0 < rows; r0 += group) {
        const std::int32_t rn = rows - r0 < group ? rows - r0 : group;
        const bool first = r0 == 0;
        double* gw = w + static_cast<std::size_t>(r0) * stride;
        double* gl = lc + static_cast<std::size_t>(r0) * stride;
        const double* gx = x + static_cast<std::size_t>(r0) * xstride;
        const double* go = Deferred ? o + r0 : o;
        // Blocks of four vectors, and what is left of up to six in one: rows as narrow as a
        // hidden layer then go by once per group instead of once more for a last vector.
        std::int32_t c = 0;
        const auto block = [&]<int V, int NV>() __attribute__((always_inline)) {
            forwardBlock<V, NV, Deferred>(gw + c, gl + c, stride, gx, xstride, rn, acc + c, go, eta, d + c, momentum,
                                          first);
        };
        for (; (n - c) / W > 6; c += 4 * W) block.template operator()<W, 4>();
        withCount<6>((n - c) / W, [&]<int NV>() __attribute__((always_inline)) { block.template operator()<W, NV>(); });
        c += (n - c) / W * W;
        if constexpr (W > 1)
            withCount<3>(
                n - c, [&]<int NV>() __attribute__((always_inline)) { block.template operator()<1, NV>(); });
    }
    if (rows <= 0)
        for (std::int32_t c = 0; c < n; ++c) acc[c] = 0;
}

// Calls of forward and forwardPairs in this build, whatever their vector width.
std::atomic<std::uint64_t> kernelRuns{0};
inline void countRun() { kernelRuns.store(kernelRuns.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }

template <int W>
void forward(double* w, double* lc, std::size_t stride, const double* x, std::size_t xstride, std::int32_t rows,
             double* acc, std::int32_t n, const double* o, double eta, const double* d, double momentum) {
    countRun();
    if (o)
        forwardAll<W, true>(w, lc, stride, x, xstride, rows, acc, n, o, eta, d, momentum);
    else
        forwardAll<W, false>(w, lc, stride, x, xstride, rows, acc, n, o, eta, d, momentum);
}

// c := lc * momentum + eo * d[k]; lc := c; w := w + c, for k < n.
template <int W>
inline __attribute__((always_inline)) void updateRow(double* __restrict w, double* __restrict lc,
                                                     const double* __restrict d, std::int32_t n, double momentum,
                                                     double eo) {
    typedef Lanes<W> L;
    typedef typename L::V V;
    const V mv = L::splat(momentum), ev = L::splat(eo);
    std::int32_t k = 0;
    for (; k + W <= n; k += W) {
        const V wo = L::load(w + k); // before the store to lc (see forwardBlock)
        const V c = L::load(lc + k) * mv + ev * L::load(d + k);
        L::store(lc + k, c);
        L::store(w + k, wo + c);
    }
    for (; k < n; ++k) {
        const double wo = w[k];
        const double c = lc[k] * momentum + eo * d[k];
        lc[k] = c;
        w[k] = wo + c;
    }
}

template <int W>
void applyRows(double* w, double* lc, std::size_t stride, std::int32_t rows, std::int32_t n, const double* o,
               double eta, const double* d, double momentum) {
    for (std::int32_t r = 0; r < rows; ++r) {
        const std::size_t ro = static_cast<std::size_t>(r) * stride;
        updateRow<W>(w + ro, lc + ro, d, n, momentum, eta * o[r]);
    }
}

// The columns of W rows side by side: t[m][q] := a[q][m].
template <int W>
inline __attribute__((always_inline)) void transpose(const typename Lanes<W>::V* a, typename Lanes<W>::V* t) {
    typedef typename Lanes<W>::V V;
    if constexpr (W == 4) {
        const V u0 = __builtin_shufflevector(a[0], a[1], 0, 4, 2, 6),
                u1 = __builtin_shufflevector(a[0], a[1], 1, 5, 3, 7);
        const V u2 = __builtin_shufflevector(a[2], a[3], 0, 4, 2, 6),
                u3 = __builtin_shufflevector(a[2], a[3], 1, 5, 3, 7);
        t[0] = __builtin_shufflevector(u0, u2, 0, 1, 4, 5);
        t[1] = __builtin_shufflevector(u1, u3, 0, 1, 4, 5);
        t[2] = __builtin_shufflevector(u0, u2, 2, 3, 6, 7);
        t[3] = __builtin_shufflevector(u1, u3, 2, 3, 6, 7);
    } else if constexpr (W == 2) {
        t[0] = __builtin_shufflevector(a[0], a[1], 0, 2);
        t[1] = __builtin_shufflevector(a[0], a[1], 1, 3);
    } else {
        t[0] = a[0];
    }
}

// The error sums of NG * W rows from row j on, s[g * W + q] for row j + g * W + q: each row's
// sum over its n weights in ascending k from +0, W rows to a vector, so that one add serves W
// sums and NG chains of adds overlap.
template <int W, int NG>
inline __attribute__((always_inline)) void errorSums(const double* w, std::size_t stride, std::int32_t j,
                                                     std::int32_t n, const double* dn, double* s) {
    typedef Lanes<W> L;
    typedef typename L::V V;
    const double* r[NG * W];
#pragma GCC unroll 8
    for (int q = 0; q < NG * W; ++q) r[q] = w + static_cast<std::size_t>(j + q) * stride;
    V a[NG];
#pragma GCC unroll 8
    for (int g = 0; g < NG; ++g) a[g] = L::splat(0.0);
    std::int32_t k = 0;
    for (; k + W <= n; k += W) {
        V dv[W];
#pragma GCC unroll 4
        for (int m = 0; m < W; ++m) dv[m] = L::splat(dn[k + m]);
#pragma GCC unroll 8
        for (int g = 0; g < NG; ++g) {
            V rows[W], cols[W];
#pragma GCC unroll 4
            for (int q = 0; q < W; ++q) rows[q] = L::load(r[g * W + q] + k);
            transpose<W>(rows, cols);
#pragma GCC unroll 4
            for (int m = 0; m < W; ++m) a[g] = a[g] + cols[m] * dv[m];
        }
    }
    for (; k < n; ++k) {
        const V dv = L::splat(dn[k]);
#pragma GCC unroll 8
        for (int g = 0; g < NG; ++g) {
            double c[W];
#pragma GCC unroll 4
            for (int q = 0; q < W; ++q) c[q] = r[g * W + q][k];
            a[g] = a[g] + L::load(c) * dv;
        }
    }
#pragma GCC unroll 8
    for (int g = 0; g < NG; ++g) L::store(s + g * W, a[g]);
}

// Rows j to j + G - 1: error terms from the sums, then the rows' updates.
template <int W, int G>
inline __attribute__((always_inline)) void backwardRows(double* w, double* lc, std::size_t stride, std::int32_t j,
                                                        std::int32_t n, const double* dn, const double* o,
                                                        std::size_t ostride, double eta, double momentum,
                                                        double* deltas, double* od, const double* s) {
#pragma GCC unroll 8
    for (int q = 0; q < G; ++q) {
        const std::int32_t jq = j + q;
        const std::size_t on = static_cast<std::size_t>(jq) * ostride;
        const double oj = o[on];
        const double e = (oj * s[q]) * (1 - oj);
        deltas[jq - 1] = e;
        od[on] = e;
        const std::size_t ro = static_cast<std::size_t>(jq) * stride;
        updateRow<W>(w + ro, lc + ro, dn, n, momentum, eta * oj);
    }
}

template <int W>
void backward(double* w, double* lc, std::size_t stride, std::int32_t rows, std::int32_t n, const double* dn,
              const double* o, std::size_t ostride, double eta, double momentum, double* deltas, double* od) {
    // The bias row has no error term of its own, and the input layer none at all.
    updateRow<W>(w, lc, dn, n, momentum, eta * o[0]);
    std::int32_t j = 1;
    if (deltas) {
        // Two vectors of rows at a time, then one, then single rows.
        double s[2 * W];
        for (; j + 2 * W <= rows; j += 2 * W) {
            errorSums<W, 2>(w, stride, j, n, dn, s);
            backwardRows<W, 2 * W>(w, lc, stride, j, n, dn, o, ostride, eta, momentum, deltas, od, s);
        }
        if constexpr (W > 1) {
            if (j + W <= rows) {
                errorSums<W, 1>(w, stride, j, n, dn, s);
                backwardRows<W, W>(w, lc, stride, j, n, dn, o, ostride, eta, momentum, deltas, od, s);
                j += W;
            }
        }
        for (; j < rows; ++j) {
            errorSums<1, 1>(w, stride, j, n, dn, s);
            backwardRows<W, 1>(w, lc, stride, j, n, dn, o, ostride, eta, momentum, deltas, od, s);
        }
    }
    for (; j < rows; ++j) {
        const std::size_t ro = static_cast<std::size_t>(j) * stride;
        updateRow<W>(w + ro, lc + ro, dn, n, momentum, eta * o[static_cast<std::size_t>(j) * ostride]);
    }
}

// CNeuron::Logistic in lanes: the exponent is clamped where it would overflow, so that no
// lane raises the flag, and those lanes give 0; and at -40 as there. Unless some lane's
// exponent lies beyond the short exp's range (a NaN, or within 1 of the overflow), all take
// its chain: the same bits in fewer operations. At 512 bits that takes 0.75x the time of
// expOf, and with the table fetched in pairs (expbody.h) 0.58x the time it took before either;
// at 256 bits 0.81x (bench_engine, Kernels/activate, binaries run in turn on one core).
static_assert(qm::logisticExpLeast >= expShortLeast && expShortMost < qm::logisticExpMax);
template <int W> inline __attribute__((always_inline)) typename Lanes<W>::V logistic(typename Lanes<W>::V x) {
    typedef Lanes<W> L;
    typedef typename L::V V;
    const V m = -x;
    const V expMax = L::splat(qm::logisticExpMax);
    const V least = L::splat(qm::logisticExpLeast);
    const V c = m > expMax ? expMax : m < least ? least : m;
    const V e = L::allAtMost(c, expShortMost) ? expShortOf(c) : expOf(c);
    const V y = L::splat(1.0) / (L::splat(1.0) + e);
    return m > expMax ? L::splat(0.0) : y;
}

template <int W> void activate(const double* net, double* out, std::int32_t n) {
    std::int32_t j = 0;
    for (; j + W <= n; j += W) Lanes<W>::store(out + j, logistic<W>(Lanes<W>::load(net + j)));
    for (; j < n; ++j) out[j] = logistic<1>(net[j]);
}

template <int W>
void activateLayer(const double* net, std::int32_t n, double* netInput, double* output, std::size_t stride) {
    std::int32_t j = 0;
    if constexpr (W > 1) {
        double y[W];
        for (; j + W <= n; j += W) {
            Lanes<W>::store(y, logistic<W>(Lanes<W>::load(net + j)));
#pragma GCC unroll 4
            for (int q = 0; q < W; ++q) {
                const std::size_t at = static_cast<std::size_t>(j + q) * stride;
                netInput[at] = net[j + q];
                output[at] = y[q];
            }
        }
    }
    for (; j < n; ++j) {
        const std::size_t at = static_cast<std::size_t>(j) * stride;
        netInput[at] = net[j];
        output[at] = logistic<1>(net[j]);
    }
}

// Pairs in lanes: for each weight, pairLanes pairs' terms side by side, so that a pass over
// the weights serves them all. A block of NC columns keeps its NC x pairLanes sums in
// registers while the rows go by.
template <int W, int NC>
inline __attribute__((always_inline)) void pairsBlock(const double* w, std::size_t stride, const double* x,
                                                      std::int32_t rows, double* acc) {
    typedef Lanes<W> L;
    typedef typename L::V V;
    constexpr int B = qm::step::pairLanes, NB = B / W;
    V a[NC][NB];
#pragma GCC unroll 32
    for (int c = 0; c < NC; ++c)
#pragma GCC unroll 8
        for (int q = 0; q < NB; ++q) a[c][q] = L::splat(0.0);
    for (std::int32_t r = 0; r < rows; ++r) {
        const double* pw = w + static_cast<std::size_t>(r) * stride;
        const double* px = x + static_cast<std::size_t>(r) * B;
        V xv[NB];
#pragma GCC unroll 8
        for (int q = 0; q < NB; ++q) xv[q] = L::load(px + q * W);
#pragma GCC unroll 32
        for (int c = 0; c < NC; ++c) {
            const V wv = L::splat(pw[c]);
#pragma GCC unroll 8
            for (int q = 0; q < NB; ++q) a[c][q] = a[c][q] + xv[q] * wv;
        }
    }
#pragma GCC unroll 32
    for (int c = 0; c < NC; ++c)
#pragma GCC unroll 8
        for (int q = 0; q < NB; ++q) L::store(acc + c * B + q * W, a[c][q]);
}

// The last n < NC columns.
template <int W, int NC>
inline __attribute__((always_inline)) void pairsTail(const double* w, std::size_t stride, const double* x,
                                                     std::int32_t rows, double* acc, std::int32_t n) {
    if constexpr (NC > 1) {
        if (n == NC - 1)
            pairsBlock<W, NC - 1>(w, stride, x, rows, acc);
        else
            pairsTail<W, NC - 1>(w, stride, x, rows, acc, n);
    }
}

template <int W>
void forwardPairs(const double* w, std::size_t stride, const double* x, std::int32_t rows, double* acc,
                  std::int32_t n) {
    // As many sums as registers allow beside the pairs' inputs and one weight. With 512-bit
    // vectors there are 32 registers, and 26 sums take a layer of 20 or 26 neurons in one pass
    // over its rows instead of two or three, which took the error measure on the 100 sample
    // letters to 0.96x (bench_letters, Letters/ComputeError_one_thread, against 10 sums).
    constexpr int NC = W == 8 ? 26 : W == 4 ? 6 : 2;
    countRun();
    std::int32_t c = 0;
    for (; c + NC <= n; c += NC) pairsBlock<W, NC>(w + c, stride, x, rows, acc + c * qm::step::pairLanes);
    pairsTail<W, NC>(w + c, stride, x, rows, acc + c * qm::step::pairLanes, n - c);
}

// W pairs' W consecutive inputs, turned so that each input's W pairs lie side by side.
template <int W> void lanePairs(const double* const* in, std::int32_t n, double* x) {
    typedef Lanes<W> L;
    typedef typename L::V V;
    constexpr int B = qm::step::pairLanes;
    std::int32_t r = 0;
    for (; r + W <= n; r += W)
        for (int b = 0; b < B; b += W) {
            double* o = x + static_cast<std::size_t>(r) * B + b;
            if constexpr (W == 4) {
                const V a0 = L::load(in[b] + r), a1 = L::load(in[b + 1] + r), a2 = L::load(in[b + 2] + r),
                        a3 = L::load(in[b + 3] + r);
                const V t0 = __builtin_shufflevector(a0, a1, 0, 4, 2, 6),
                        t1 = __builtin_shufflevector(a0, a1, 1, 5, 3, 7);
                const V t2 = __builtin_shufflevector(a2, a3, 0, 4, 2, 6),
                        t3 = __builtin_shufflevector(a2, a3, 1, 5, 3, 7);
                L::store(o, __builtin_shufflevector(t0, t2, 0, 1, 4, 5));
                L::store(o + B, __builtin_shufflevector(t1, t3, 0, 1, 4, 5));
                L::store(o + 2 * B, __builtin_shufflevector(t0, t2, 2, 3, 6, 7));
                L::store(o + 3 * B, __builtin_shufflevector(t1, t3, 2, 3, 6, 7));
            } else {
                const V a0 = L::load(in[b] + r), a1 = L::load(in[b + 1] + r);
                L::store(o, __builtin_shufflevector(a0, a1, 0, 2));
                L::store(o + B, __builtin_shufflevector(a0, a1, 1, 3));
            }
        }
    for (; r < n; ++r)
        for (int b = 0; b < B; ++b) x[static_cast<std::size_t>(r) * B + b] = in[b][r];
}

template <int W> void errorTerms(const double* o, double* d, std::int32_t n) {
    typedef Lanes<W> L;
    std::int32_t i = 0;
    for (; i + W <= n; i += W) {
        const typename L::V oi = L::load(o + i);
        L::store(d + i, ((L::load(d + i) - oi) * oi) * (L::splat(1.0) - oi));
    }
    for (; i < n; ++i) d[i] = ((d[i] - o[i]) * o[i]) * (1 - o[i]);
}

// The step's kernels with W doubles per vector, the error measure's with P: the step's rows
// are as narrow as a layer, and the pairs' lanes are pairLanes wide.
template <int W, int P = W> constexpr qm::step::Kernels kernelsOf(const char* name) {
    constexpr int LP = P < 4 ? P : 4; // lanePairs turns blocks of at most four
    return qm::step::Kernels{&forward<W>,  &applyRows<W>,    &backward<W>,   &activateLayer<W>,
                             &activate<P>, &forwardPairs<P>, &lanePairs<LP>, &errorTerms<P>,
                             name,         &kernelRuns};
}

} // namespace
