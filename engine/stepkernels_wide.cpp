// The step's loops for processors with AVX2, four doubles per vector. Built with -mavx2 and
// without fused multiply-add; only reached after the processor was found to support it.
#include "stepkernels_impl.h"

const qm::step::Kernels qm::step::wideKernels = kernelsOf<4>("wide");
