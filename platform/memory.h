#pragma once
// How much memory a new allocation may take, for the checks that refuse a network before
// anything is allocated.
#include <cstdint>
#include <optional>
#include <string>

namespace qm {

// Bytes a new allocation may take now: the least of MemAvailable (else physical memory), the
// address-space limit less what is mapped already, and the memory cgroups' limits less their
// usage; or the budget set for tests.
std::uint64_t availableMemory();

// Tests and fuzzers lower the budget so the check refuses what is too large; 0 restores the machine's figure.
void setMemoryBudgetForTests(std::uint64_t bytes);

// What the memory cgroups of a process whose /proc/PID/cgroup reads `procCgroup` leave it:
// the least over its cgroup and those above of the limit less the usage (v2 memory.max and
// memory.current; v1 memory.limit_in_bytes and memory.usage_in_bytes), the cgroup files read
// below `cgroupRoot` (/sys/fs/cgroup). Nothing when no limit is set.
std::optional<std::uint64_t> cgroupHeadroom(const std::string& procCgroup, const std::string& cgroupRoot);

} // namespace qm
