#include "pairworkers.h"

#include "stepkernels.h"

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qm {

namespace {

// Past three helpers a run gains little for much more processor time.
constexpr std::int32_t maxHelpers = 3;
// Below this many multiply-adds a batch takes well under a microsecond, about what handing
// it to another core costs; and below this much work in all (some 20 microseconds on one
// core) the helpers' start and the copy of the weights cost what they save.
constexpr double leastMacs = 8000, leastWork = 180000;
// Scratch a helper may hold, in doubles (1 MiB); larger layers stay on the calling thread.
constexpr std::size_t mostScratch = std::size_t{1} << 17;
// How long an idle helper spins before it sleeps on a futex (std::atomic::wait): long enough
// for the next batch of the job in hand, far shorter than the tens of microseconds between
// the error measures of a run. Spinning across those kept every helper's core busy for the
// whole run: 1.4x the processor time of one thread (and more where the cores are shared),
// for no shorter run than sleeping gives.
constexpr auto spinFor = std::chrono::microseconds(3);

// The claim word: bits 0-27 the first batch not handed out, 28-55 one past the last, 60-63
// the highest helper slot that may take one. Helpers take batches from the front, the calling
// thread from the back, so that the last batch, whose values the network is left showing, is
// in its own cache. Whoever changes the word while front < back has that batch of the job in
// force at that moment.
constexpr std::uint64_t batchMask = (std::uint64_t{1} << 28) - 1, backOne = std::uint64_t{1} << 28;
std::uint64_t claimWord(std::uint64_t batches, std::uint64_t slots) { return slots << 60 | batches << 28; }
std::int32_t front(std::uint64_t w) { return static_cast<std::int32_t>(w & batchMask); }
std::int32_t back(std::uint64_t w) { return static_cast<std::int32_t>(w >> 28 & batchMask); }
bool open(std::uint64_t w, std::int32_t slot) {
    return front(w) < back(w) && static_cast<std::uint64_t>(slot) <= w >> 60;
}

// Sleeps while the word holds `was`, or until woken; straight on the futex, since
// std::atomic::wait first yields a dozen times in a row, which cost a run a third of a
// second of processor time per helper.
void sleepWhile(std::atomic<std::uint32_t>& word, std::uint32_t was) {
    static_assert(sizeof word == sizeof(std::uint32_t) && std::atomic<std::uint32_t>::is_always_lock_free);
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, was, nullptr, nullptr, 0);
}
void wakeAll(std::atomic<std::uint32_t>& word) {
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

// Waiting for another thread of the job that is about to be done: spin a few microseconds,
// then give up the CPU on each round, since the thread waited for may be queued behind this
// one on the same CPU (a woken helper often is), where spinning would hold it off for the
// rest of this thread's time slice.
class Patience {
public:
    void wait() {
        if (++spins_ < 8 || std::chrono::steady_clock::now() - since_ < std::chrono::microseconds(5)) {
            __builtin_ia32_pause();
        } else {
            sched_yield();
        }
    }

private:
    std::uint32_t spins_ = 0;
    std::chrono::steady_clock::time_point since_ = std::chrono::steady_clock::now();
};

struct alignas(64) Done {
    std::atomic<std::uint64_t> serial{0};
};

// Each on cache lines of its own: what a helper writes during a job is its own.
struct alignas(64) Helper {
    std::thread thread;
    std::vector<double> scratch;
    std::exception_ptr failure;
    int flags = 0;
    std::int64_t batches = 0;
    std::uint64_t serial = 0; // of the job it last took a batch of
};

std::int32_t cpusAllowed() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::max(1, CPU_COUNT(&set));
}

std::int32_t fromEnvironment() {
    std::string note;
    const std::int32_t n = threadsAsked(std::getenv("QM_ERROR_THREADS"), cpusAllowed(), note);
    if (!note.empty()) std::fprintf(stderr, "%s\n", note.c_str());
    return n;
}

std::atomic<std::int32_t> setting{-1}; // -1: QM_ERROR_THREADS not read yet
std::atomic<bool> everyBatch{false};   // tests: every batch on helpers, whatever its size
thread_local PairJobRecord last;       // of the calling thread's last job

// Every batch on the calling thread, one after the other in the network's own scratch.
void alone(PairJob& job, std::int32_t batches) {
    last = PairJobRecord{};
    job.begin(PairRoom{});
    for (std::int32_t k = 0; k < batches; ++k) {
        job.batch(k, 0);
        job.done(k);
    }
}

class Pool {
public:
    ~Pool() {
        stop_.store(true);
        gen_.fetch_add(1);
        wakeAll(gen_);
        for (auto& h : helpers_)
            if (h->thread.joinable()) h->thread.join();
    }

    std::int32_t cpus() {
        std::int32_t c = cpus_.load(std::memory_order_relaxed);
        if (c == 0) {
            c = cpusAllowed();
            cpus_.store(c, std::memory_order_relaxed);
        }
        return c;
    }
    void refreshCpus() { cpus_.store(cpusAllowed(), std::memory_order_relaxed); }

    // With the lock held: up to n helpers started, each with room for doubles; how many there
    // are, fewer than n where the system refuses another thread.
    std::int32_t ensure(std::int32_t n, std::size_t doubles) {
        helpers_.reserve(static_cast<std::size_t>(std::max(n, 0)));
        // New threads inherit this thread's signal mask: with every signal blocked here, none
        // ever lands on a helper.
        sigset_t all, before;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &before);
        while (static_cast<std::int32_t>(helpers_.size()) < n) {
            const std::int32_t slot = static_cast<std::int32_t>(helpers_.size()) + 1;
            try {
                auto h = std::make_unique<Helper>();
                Helper* p = h.get();
                p->thread = std::thread([this, p, slot] { serve(*p, slot); });
                helpers_.push_back(std::move(h)); // reserved: cannot throw
            } catch (const std::exception&) {     // no memory or no thread: fewer helpers
                break;
            }
        }
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        n = std::min(n, static_cast<std::int32_t>(helpers_.size()));
        for (std::int32_t s = 0; s < n; ++s)
            if (helpers_[static_cast<std::size_t>(s)]->scratch.size() < doubles)
                helpers_[static_cast<std::size_t>(s)]->scratch.assign(doubles, 0.0);
        if (callerScratch_.size() < doubles) callerScratch_.assign(doubles, 0.0);
        return n;
    }

    // With the lock held: room for a job of this many pairs.
    void ensureRoom(std::int32_t pairs, std::int32_t batchCount, std::size_t resultsPerBatch) {
        const std::size_t n = static_cast<std::size_t>(pairs), batches = static_cast<std::size_t>(batchCount);
        if (done_.size() < batches) done_ = std::vector<Done>(batches);
        if (noiseAt_.size() < n) {
            noiseAt_.assign(n, 0);
            noiseCount_.assign(n, 0);
        }
        if (results_.size() < batches * resultsPerBatch) results_.assign(batches * resultsPerBatch, 0.0);
    }
    PairRoom room() { return PairRoom{noiseAt_.data(), noiseCount_.data(), results_.data()}; }

    double* scratch(std::int32_t slot) {
        return slot == 0 ? callerScratch_.data() : helpers_[static_cast<std::size_t>(slot) - 1]->scratch.data();
    }

    void run(PairJob& job, std::int32_t pairs, std::int32_t batches, std::int32_t helpers, std::size_t doubles,
             std::size_t resultsPerBatch, bool callerWorks) {
        helpers = ensure(helpers, doubles);
        if (helpers == 0) {
            alone(job, batches);
            return;
        }
        ensureRoom(pairs, batches, resultsPerBatch);
        job.begin(room());
        job_ = &job;
        serial_ = ++serials_;
        round_ = std::fegetround();
        for (auto& h : helpers_) {
            h->failure = nullptr;
            h->flags = 0;
            h->batches = 0;
        }
        ready_.store(0, std::memory_order_relaxed);
        claim_.store(claimWord(static_cast<std::uint64_t>(batches), static_cast<std::uint64_t>(helpers)));
        gen_.fetch_add(1);
        if (sleepers_.load() > 0) wakeAll(gen_);

        // The helpers start on the first batches while this thread prepares the rest.
        std::exception_ptr failure;
        for (std::int32_t k = 0; k < batches; ++k) {
            if (!failure) try {
                    job.prepare(k);
                } catch (...) {
                    failure = std::current_exception();
                }
            ready_.store(k + 1, std::memory_order_release);
        }
        std::int32_t summed = 0;
        auto report = [&](bool wait) {
            while (summed < batches) {
                Done& d = done_[static_cast<std::size_t>(summed)];
                if (d.serial.load(std::memory_order_acquire) != serial_) {
                    if (!wait) return;
                    for (Patience p; d.serial.load(std::memory_order_acquire) != serial_;) p.wait();
                }
                if (!failure) try {
                        job.done(summed);
                    } catch (...) {
                        failure = std::current_exception();
                    }
                ++summed;
            }
        };
        if (callerWorks)
            for (;;) {
                std::uint64_t w = claim_.load(std::memory_order_relaxed);
                if (!open(w, 0)) break;
                if (!claim_.compare_exchange_weak(w, w - backOne, std::memory_order_acq_rel)) continue;
                const std::int32_t k = back(w) - 1;
                if (!failure) try {
                        job.batch(k, 0);
                    } catch (...) {
                        failure = std::current_exception();
                    }
                done_[static_cast<std::size_t>(k)].serial.store(serial_, std::memory_order_release);
                report(false);
            }
        report(true);
        // Every batch is done, so what the helpers wrote is seen here.
        int flags = 0;
        last = PairJobRecord{helpers, 0};
        for (auto& h : helpers_) {
            flags |= h->flags;
            last.helperBatches += h->batches;
        }
        job_ = nullptr;
        if (flags) std::feraiseexcept(flags);
        if (!failure)
            for (auto& h : helpers_)
                if (h->failure) {
                    failure = h->failure;
                    break;
                }
        if (failure) std::rethrow_exception(failure);
    }

    std::mutex busy;

private:
    // Started by ensure() with every signal blocked, so signals go to the threads that asked
    // for them, never to a helper.
    void serve(Helper& me, std::int32_t slot) {
        auto idleSince = std::chrono::steady_clock::now();
        for (std::uint32_t spins = 1;; ++spins) {
            if (stop_.load(std::memory_order_relaxed)) return;
            std::uint64_t w = claim_.load(std::memory_order_relaxed);
            if (open(w, slot)) {
                if (claim_.compare_exchange_weak(w, w + 1, std::memory_order_acq_rel)) {
                    work(me, slot, front(w));
                    idleSince = std::chrono::steady_clock::now();
                }
                continue;
            }
            __builtin_ia32_pause();
            if (spins % 8 == 0 && std::chrono::steady_clock::now() - idleSince > spinFor) {
                const std::uint32_t g = gen_.load();
                sleepers_.fetch_add(1);
                if (!open(claim_.load(), slot) && !stop_.load()) sleepWhile(gen_, g);
                sleepers_.fetch_sub(1);
                idleSince = std::chrono::steady_clock::now();
            }
        }
    }

    // Batch k of the job in force: it cannot end before this batch is marked done.
    void work(Helper& me, std::int32_t slot, std::int32_t k) {
        if (me.serial != serial_) { // its first batch of this job
            me.serial = serial_;
            if (std::fegetround() != round_) std::fesetround(round_);
            std::feclearexcept(FE_ALL_EXCEPT);
        }
        for (Patience p; ready_.load(std::memory_order_acquire) <= k;) p.wait();
        try {
            job_->batch(k, slot);
        } catch (...) {
            if (!me.failure) me.failure = std::current_exception();
        }
        me.flags |= std::fetestexcept(FE_ALL_EXCEPT);
        ++me.batches;
        done_[static_cast<std::size_t>(k)].serial.store(serial_, std::memory_order_release);
    }

    std::vector<std::unique_ptr<Helper>> helpers_;
    std::vector<double> callerScratch_; // for the calling thread's batches but the last
    std::vector<Done> done_;
    std::vector<std::uint64_t> noiseAt_;
    std::vector<std::int32_t> noiseCount_;
    std::vector<double> results_;
    PairJob* job_ = nullptr;
    std::uint64_t serial_ = 0, serials_ = 0;
    int round_ = FE_TONEAREST;
    alignas(64) std::atomic<std::uint64_t> claim_{0};
    alignas(64) std::atomic<std::int32_t> ready_{0}; // batches prepared so far
    alignas(64) std::atomic<std::uint32_t> gen_{0};
    std::atomic<std::int32_t> sleepers_{0};
    std::atomic<bool> stop_{false};
    std::atomic<std::int32_t> cpus_{0};
};

Pool& pool() {
    static Pool p;
    return p;
}

} // namespace

void setErrorMeasureThreads(std::int32_t n) { setting.store(std::clamp(n, 0, 1 + maxHelpers)); }

std::int32_t threadsAsked(const char* value, std::int32_t cpus, std::string& note) {
    note.clear();
    if (!value || !*value) return 0;
    char* end = nullptr;
    const long n = std::strtol(value, &end, 10);
    if (*end || n < 0 || n > 1 + maxHelpers) return 0;
    // Threads beyond the CPUs would only wait for each other's turn: each spins a little
    // before it sleeps, so on one CPU a run took twenty times as long.
    if (n > cpus) {
        note = "QM_ERROR_THREADS=" + std::to_string(n) + " asks for more threads than the " + std::to_string(cpus) +
               (cpus == 1 ? " CPU" : " CPUs") + " this process may use; the error measure takes " +
               std::to_string(cpus) + ".";
        return cpus;
    }
    return static_cast<std::int32_t>(n);
}

std::int32_t errorMeasureThreads() {
    std::int32_t s = setting.load(std::memory_order_relaxed);
    if (s < 0) {
        s = fromEnvironment();
        std::int32_t unread = -1;
        if (!setting.compare_exchange_strong(unread, s)) s = unread;
    }
    return s;
}

void setHelpersTakeEveryBatchForTests(bool every) { everyBatch.store(every); }

std::int32_t pairHelpers(std::int32_t batches, double macs, std::size_t doubles) {
    const std::int32_t s = errorMeasureThreads();
    if (s <= 1 || batches < 2 || doubles > mostScratch || static_cast<std::uint64_t>(batches) > batchMask) return 0;
    if (everyBatch.load(std::memory_order_relaxed)) return std::min(s - 1, batches);
    if (macs < leastMacs || macs * batches < leastWork) return 0;
    return std::min({pool().cpus() - 1, s - 1, batches - 1});
}

void preparePairWorkers(double macs, std::size_t doubles, std::size_t resultsPerBatch) {
    Pool& p = pool();
    p.refreshCpus();
    constexpr std::int32_t many = 1 << 20;
    const std::int32_t h = pairHelpers(many, macs, doubles);
    if (h == 0) return;
    // Room for 64 batches, or as many as 2 MiB of results hold.
    const std::size_t batches =
        std::min<std::size_t>(64, (std::size_t{1} << 18) / std::max<std::size_t>(resultsPerBatch, 1));
    std::lock_guard<std::mutex> lock(p.busy);
    p.ensure(h, doubles);
    p.ensureRoom(static_cast<std::int32_t>(batches) * step::pairLanes, static_cast<std::int32_t>(batches),
                 resultsPerBatch);
}

void runPairJob(PairJob& job, std::int32_t pairs, std::int32_t batches, std::int32_t helpers, std::size_t doubles,
                std::size_t resultsPerBatch) {
    Pool& p = pool();
    std::unique_lock<std::mutex> lock(p.busy, std::defer_lock);
    if (helpers == 0 || !lock.try_lock()) {
        alone(job, batches);
        return;
    }
    // Tests may leave every batch to the helpers, so that they see them all at work.
    p.run(job, pairs, batches, helpers, doubles, resultsPerBatch, !everyBatch.load(std::memory_order_relaxed));
}

double* pairScratch(std::int32_t slot) { return pool().scratch(slot); }

PairJobRecord lastPairJob() { return last; }

} // namespace qm
