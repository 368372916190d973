#include "stepkernels.h"

namespace qm::step {

// Portable until the processor has been asked, so that nothing can see an empty choice.
std::atomic<const Kernels*> current{&portableKernels};

namespace {
const bool chosen = [] {
    forcePortable(false);
    return true;
}();
}

bool wideSupported() {
    static const bool yes = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return yes;
}

void forcePortable(bool portable) { current = !portable && wideSupported() ? &wideKernels : &portableKernels; }

} // namespace qm::step
