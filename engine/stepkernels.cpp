/*
 * Picks at run time which build of the kernels the engine calls. During static initialization the
 * processor and QM_KERNEL are asked once; chosen() caches the answer and current publishes it to
 * active(). After that forcePortable only swaps the pointer, so changing QM_KERNEL in a running
 * process has no effect.
 */
#include "stepkernels.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qm::step {

// Portable until the processor has been asked, so that nothing can see an empty choice.
std::atomic<const Kernels*> current{&portableKernels};

namespace {
const bool ready = [] {
    forcePortable(false);
    return true;
}();

const Kernels& fromEnvironment() {
    // Widest first, since a processor that passes wide512Supported() passes wideSupported() too;
    // unknown names and unsupported requests fall back to this.
    const Kernels& best = wide512Supported() ? wide512Kernels : wideSupported() ? wideKernels : portableKernels;
    const char* v = std::getenv("QM_KERNEL");
    if (!v || !*v || std::strcmp(v, "auto") == 0) return best;
    if (std::strcmp(v, "portable") == 0) return portableKernels;
    if (std::strcmp(v, "wide") == 0) {
        if (wideSupported()) return wideKernels;
        std::fprintf(stderr, "QM_KERNEL=wide: this processor has no AVX2; the %s kernels run.\n", best.name);
        return best;
    }
    if (std::strcmp(v, "wide512") == 0) {
        if (wide512Supported()) return wide512Kernels;
        std::fprintf(stderr, "QM_KERNEL=wide512: this processor has no AVX-512; the %s kernels run.\n", best.name);
        return best;
    }
    std::fprintf(stderr, "QM_KERNEL=%s is not a kernel (portable, wide, wide512 or auto); the %s kernels run.\n", v,
                 best.name);
    return best;
}
} // namespace

bool wideSupported() {
    static const bool yes = [] {
        // Needed because ready gets here during static initialization, perhaps before the runtime
        // has filled in its processor data.
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return yes;
}

// AVX-512 Foundation, which also needs the system to keep the 512-bit registers.
bool wide512Supported() {
    static const bool yes = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") != 0 && wideSupported();
    }();
    return yes;
}

const Kernels& chosen() {
    static const Kernels& k = fromEnvironment();
    return k;
}

// With false this can still select the portable kernels, namely when QM_KERNEL=portable was
// cached.
void forcePortable(bool portable) { current = portable ? &portableKernels : &chosen(); }

} // namespace qm::step
