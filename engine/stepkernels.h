#pragma once
// The inner loops of the learning step and the forward pass. There is one build of them for
// any x86-64 processor, one for processors with 256-bit vectors (AVX2, without fused
// multiply-add) and one whose error measure takes 512-bit vectors (AVX-512), chosen once at
// run time. All do the same IEEE operations in the same order for every entry, so they give
// the same bits.
//
// What the wide build buys: a step at 225-20-26 took 2.1 us against 4.2 us with the portable
// kernels (2.0x), at 225-300-26 26 us against 51 us (1.9x); tiny networks take neither.
// Medians of 8 interleaved runs on one core (Step/ours against Step/ours_portable):
//   taskset -c 9 build/bench/bench_engine --benchmark_filter='^Step/ours'
//       --benchmark_repetitions=8 --benchmark_enable_random_interleaving=true
//       --benchmark_report_aggregates_only=true
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace qm::step {

// Pairs the error measure takes through the layers side by side, one per lane.
constexpr std::int32_t pairLanes = 8;

struct Kernels {
    // acc[c] := sum over r < rows of x[r * xstride] * w[r * stride + c] for c < n, each sum from +0
    // in ascending r. With o given (the previous step's outputs of the rows), every entry first
    // gets the deferred update of that step: c := lc * momentum + (eta * o[r]) * d[c]; lc := c;
    // w := w + c, which the sum then reads.
    void (*forward)(double* w, double* lc, std::size_t stride, const double* x, std::size_t xstride, std::int32_t rows,
                    double* acc, std::int32_t n, const double* o, double eta, const double* d, double momentum);
    // The deferred update above without a sum, for rows < rows.
    void (*applyRows)(double* w, double* lc, std::size_t stride, std::int32_t rows, std::int32_t n, const double* o,
                      double eta, const double* d, double momentum);
    // One slice's backward pass, with the outputs at o[j * ostride]: for rows 1 <= j < rows and
    // with deltas given, the error term e := (o_j * s) * (1 - o_j) with s := sum over k < n of
    // w[j][k] * dn[k] read before the row changes goes to deltas[j - 1] and to od[j * ostride];
    // then every row j < rows gets c := lc * momentum + (eta * o_j) * dn[k]; lc := c; w := w + c.
    void (*backward)(double* w, double* lc, std::size_t stride, std::int32_t rows, std::int32_t n, const double* dn,
                     const double* o, std::size_t ostride, double eta, double momentum, double* deltas, double* od);
    // A layer's neurons from their sums, j < n: netInput[j * stride] := net[j] and
    // output[j * stride] := the logistic of net[j], to the bit as activate gives it.
    void (*activateLayer)(const double* net, std::int32_t n, double* netInput, double* output, std::size_t stride);
    // out[j] := 1 / (1 + e^-net[j]) for j < n, 0 where e^-net[j] overflows: CNeuron::Logistic
    // to the bit, several neurons at a time.
    void (*activate)(const double* net, double* out, std::int32_t n);
    // acc[c * pairLanes + b] := sum over r < rows of x[r * pairLanes + b] * w[r * stride + c]
    // for c < n and every lane b, each sum from +0 in ascending r.
    void (*forwardPairs)(const double* w, std::size_t stride, const double* x, std::int32_t rows, double* acc,
                         std::int32_t n);
    // x[r * pairLanes + b] := in[b][r] for r < n and every lane b.
    void (*lanePairs)(const double* const* in, std::int32_t n, double* x);
    // The output layer's error terms, with the targets in d on entry: d[i] := ((d[i] - o[i]) *
    // o[i]) * (1 - o[i]) for i < n.
    void (*errorTerms)(const double* o, double* d, std::int32_t n);
    const char* name;
    // Calls of forward and forwardPairs, so that a test can tell which kernels really ran. Counted without a
    // locked add; calls from several threads at once may be missed.
    std::atomic<std::uint64_t>* runs;
};

extern const Kernels portableKernels;
extern const Kernels wideKernels;
extern const Kernels wide512Kernels;

// Whether this processor and system run the wide kernels (AVX2), and the wide512 ones (AVX-512).
bool wideSupported();
bool wide512Supported();
// The kernels in use: the widest supported, unless the environment variable QM_KERNEL names
// others ("portable", "wide" or "wide512", each falling back to the best supported where it is
// not; "auto" or nothing picks the best).
extern std::atomic<const Kernels*> current;
inline const Kernels& active() { return *current.load(std::memory_order_relaxed); }
// For rows of n columns: below one 256-bit vector the portable loops do the same with less
// overhead.
inline const Kernels& forColumns(std::int32_t n) { return n < 4 ? portableKernels : active(); }
// For tests and benchmarks: force the portable kernels (true), or go back to the kernels
// QM_KERNEL chose (false).
void forcePortable(bool portable);
// What QM_KERNEL chose.
const Kernels& chosen();

} // namespace qm::step
