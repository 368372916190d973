#pragma once
// How many threads CNeuronet::ComputeError may use, for the whole process.
#include <cstdint>

namespace qm {

// Threads the error measure uses: 0 (the default) or 1 keeps it on the calling thread; n > 1
// (or QM_ERROR_THREADS=n, read at the first measure) lets it take up to n - 1 helpers as the
// size of the work and the CPUs this process may run on allow. They are off by default
// because they do not pay: pairworkers.h says what they buy. A QM_ERROR_THREADS count above
// the CPUs the process may use is cut down to them, with a line on standard error.
void setErrorMeasureThreads(std::int32_t n);
std::int32_t errorMeasureThreads();
// For tests: with n > 1 threads, every batch of any work of more than one batch goes to the
// helpers, the calling thread only adding up, so that a test sees the helpers at work.
void setHelpersTakeEveryBatchForTests(bool every);

} // namespace qm
