// The loops for processors with AVX-512: the error measure's pairs eight doubles to a vector,
// the step's rows four (they are as narrow as a layer). Built with -mavx512f, products and sums
// never contracted into fused multiply-adds; only reached after the processor was found to
// support it.
//
// What it buys: ComputeError on the 100 sample letters at 225-20-26 in 0.66x the time of the
// wide kernels, one core (medians of interleaved runs):
//   taskset -c 11 bench_letters --benchmark_filter=Letters/ComputeError_one_thread
// with QM_KERNEL=wide beside QM_KERNEL=wide512.
#include "stepkernels_impl.h"

const qm::step::Kernels qm::step::wide512Kernels = kernelsOf<4, 8>("wide512");
