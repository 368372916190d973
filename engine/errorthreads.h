#pragma once
// How many threads CNeuronet::ComputeError may use, for the whole process.
#include <cstdint>

namespace qm {

// Threads the error measure uses: 0 (the default, or what QM_ERROR_THREADS says) lets it
// choose, from the CPUs this process may run on and the size of the work; 1 keeps it on the
// calling thread; n > 1 leaves every batch of any work of more than one batch to up to n - 1
// helpers, the calling thread only adding up, which tests use to see the helpers at work.
void setErrorMeasureThreads(std::int32_t n);
std::int32_t errorMeasureThreads();

} // namespace qm
