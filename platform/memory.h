#pragma once
// How much memory a new allocation may take, for the checks that refuse a network before
// anything is allocated.
#include <cstdint>

namespace qm {

// Bytes a new allocation may take now: MemAvailable, else physical memory; or the budget set for tests.
std::uint64_t availableMemory();

// Tests and fuzzers lower the budget so the check refuses what is too large; 0 restores the machine's figure.
void setMemoryBudgetForTests(std::uint64_t bytes);

} // namespace qm
