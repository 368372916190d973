#pragma once
// Helper threads for the batched error measure. One pool serves the process; its threads are
// started once and then wait for work: they spin a few microseconds after each job, for the
// rest of its batches, and then sleep on a futex until the next one wakes them. They only
// ever run the batches handed to them, never window code.
//
// What they buy: nothing on the machine measured, so they are off unless asked for
// (errorthreads.h). "100 000" on the 100 sample letters at 225-20-26, given three CPUs, took
// 974 ms with helpers against 726 ms on one thread, for 1.37 s of processor time against
// 0.66 s (medians of five interleaved runs on a shared 15-core machine). Woken for each
// measure, they start about when the calling thread, working on alone, is done. Kept spinning
// between measures, as they were before, they took 846 ms against 777 ms for 1.41 s. Given two
// CPUs (taskset -c 9,10), 959 ms against 826 ms, for 1.35 s against 0.83 s. Measured with:
//   taskset -c 10,11,14 build/bench/bench_letters --benchmark_filter='Letters/Learn'
//       --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
//
// A job is a number of batches, each done by one thread: the helpers take them from the
// front, the calling thread from the back, and between its own it hears of every finished
// batch in ascending order, so that it can add up results in a fixed order while the helpers
// work on. The call returns once every batch is done; the floating-point flags the helpers
// raised are then raised on the calling thread too, since each thread has flags of its own.
#include "errorthreads.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace qm {

// Room a job shares among its threads: per pair, where its noise stands in the generator's
// sequence and how many draws it takes; per batch, its results.
struct PairRoom {
    std::uint64_t* noiseAt = nullptr;
    std::int32_t* noiseCount = nullptr;
    double* results = nullptr;
};

struct PairJob {
    virtual ~PairJob() = default;
    // On the calling thread before any batch: the room, or an empty one when the batches are
    // to run one after the other on this thread (then done(k) follows each batch(k) at once).
    virtual void begin(const PairRoom& room) = 0;
    // With room, on the calling thread for every k in ascending order, before batch k starts
    // (while earlier batches may run): what batch k needs done in order.
    virtual void prepare(std::int32_t k) = 0;
    // Batch k on the thread of this slot: 0 the calling thread, 1 and up the helpers, each
    // with pairScratch(slot) to itself. With room, the calling thread takes the last batch
    // first.
    virtual void batch(std::int32_t k, std::int32_t slot) = 0;
    // On the calling thread, once for each batch in ascending order, after batch(k) is done.
    virtual void done(std::int32_t k) = 0;
};

// How many threads these jobs may use is set and told by errorthreads.h.

// Helpers a job of this many batches may take now (0: the calling thread alone), each batch
// macs multiply-adds long and needing doubles entries of scratch.
std::int32_t pairHelpers(std::int32_t batches, double macs, std::size_t doubles);

// Starts the helpers a job of batches this large would take on a large set, and gives them
// their scratch and the room for a few hundred pairs, so that such a job allocates nothing.
void preparePairWorkers(double macs, std::size_t doubles, std::size_t resultsPerBatch);

// Runs job over the batches of a set of pairs, with the given number of helpers, each with
// scratch of doubles entries, and room for resultsPerBatch results per batch. Where the pool
// is busy with another thread's job, or there are no helpers, the calling thread does
// everything alone. An exception thrown by a batch is thrown here once every batch has ended.
void runPairJob(PairJob& job, std::int32_t pairs, std::int32_t batches, std::int32_t helpers, std::size_t doubles,
                std::size_t resultsPerBatch);

// The scratch of a slot during a job: 1 and up a helper's, 0 the calling thread's for batches
// other than the last, which it may do in room of its own.
double* pairScratch(std::int32_t slot);

// The thread count a QM_ERROR_THREADS value asks for (0 for none, or for a value that is not
// a count from 0 to 4), no more than the cpus the process may use; when it had to be cut
// down, note says so in a line for standard error (empty otherwise).
std::int32_t threadsAsked(const char* value, std::int32_t cpus, std::string& note);

// For tests: the helpers the calling thread's last job had, and the batches they did.
struct PairJobRecord {
    std::int32_t helpers = 0;
    std::int64_t helperBatches = 0;
};
PairJobRecord lastPairJob();

} // namespace qm
