// The step's loops for any x86-64 processor: two doubles per vector.
#include "stepkernels_impl.h"

const qm::step::Kernels qm::step::portableKernels = kernelsOf<2>("portable");
