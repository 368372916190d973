#include "stepkernels.h"

#include <atomic>

namespace qm::step {

namespace {
std::atomic<bool> portableForced{false};
}

bool wideSupported() {
    static const bool yes = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return yes;
}

const Kernels& active() {
    return !portableForced.load(std::memory_order_relaxed) && wideSupported() ? wideKernels : portableKernels;
}

void forcePortable(bool portable) { portableForced = portable; }

} // namespace qm::step
