// A learning step and an error measurement allocate nothing: every global allocation of this
// program is counted.
#include "tests/support/nets.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// Replaces the global new and delete with malloc and free versions that share one counter, which
// the test compares before and after the learning calls.
std::atomic<long> allocations{0};
}

void* operator new(std::size_t n) {
    ++allocations;
    // malloc(0) may return null, which would look like exhausted memory here, so an empty request
    // takes one byte.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Forwards without counting, so an array allocation adds one, not two.
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    ++allocations;
    return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

TEST(Allocation, StepsAndErrorMeasuresAllocateNothing) {
    for (std::vector<std::int32_t> sizes : {std::vector<std::int32_t>{225, 20, 26}, {2, 2, 1}, {9, 13, 6, 5}}) {
        auto net = makeNet(sizes, 'O');
        net->Patterns = randomSet(*net, 26);
        net->Momentum = 0.5;
        // Read only after the net and its patterns are built, since building them allocates.
        long before = allocations;
        for (std::int32_t s = 0; s < 200; ++s) net->LearnStep(s % 26);
        net->ComputeError(0.05);
        net->Propagate();
        EXPECT_EQ(allocations - before, 0) << sizes.size() << " layers, first " << sizes[0];
    }
    // The counter sees allocations at all.
    long before = allocations;
    // Without this, the zero differences above would also pass if the replaced operators were
    // never called.
    auto probe = std::make_unique<int>(1);
    EXPECT_EQ(allocations - before, 1);
}

} // namespace
