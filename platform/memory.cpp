#include "platform/memory.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace qm {

namespace {

std::atomic<std::uint64_t> budgetForTests{0};

// MemAvailable counts what can be had without swapping, page cache included; 0 when the
// kernel does not say (older kernels, other systems).
std::uint64_t memAvailable() {
    std::FILE* f = std::fopen("/proc/meminfo", "r");
    if (!f) return 0;
    std::uint64_t bytes = 0;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        unsigned long long kib = 0;
        if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) {
            bytes = static_cast<std::uint64_t>(kib) * 1024u;
            break;
        }
    }
    std::fclose(f);
    return bytes;
}

std::uint64_t physicalMemory() {
    long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0) return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

} // namespace

std::uint64_t availableMemory() {
    if (std::uint64_t budget = budgetForTests.load()) return budget;
    if (std::uint64_t available = memAvailable()) return available;
    return physicalMemory();
}

void setMemoryBudgetForTests(std::uint64_t bytes) { budgetForTests.store(bytes); }

} // namespace qm
