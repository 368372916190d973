#include "platform/memory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace qm {

namespace {

std::atomic<std::uint64_t> budgetForTests{0};

// The "Name: N kB" line of a /proc file, in bytes; 0 when it is not there.
std::uint64_t procKiB(const char* file, const char* name) {
    std::FILE* f = std::fopen(file, "r");
    if (!f) return 0;
    std::uint64_t bytes = 0;
    char line[256];
    const std::size_t n = std::strlen(name);
    while (std::fgets(line, sizeof line, f)) {
        unsigned long long kib = 0;
        if (std::strncmp(line, name, n) == 0 && line[n] == ':' && std::sscanf(line + n + 1, "%llu", &kib) == 1) {
            bytes = static_cast<std::uint64_t>(kib) * 1024u;
            break;
        }
    }
    std::fclose(f);
    return bytes;
}

// MemAvailable counts what can be had without swapping, page cache included; 0 when the
// kernel does not say (older kernels, other systems).
std::uint64_t memAvailable() { return procKiB("/proc/meminfo", "MemAvailable"); }

std::uint64_t physicalMemory() {
    long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0) return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

// Under an address-space limit (ulimit -v), what is not mapped yet.
std::optional<std::uint64_t> addressSpaceLeft() {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
    const std::uint64_t mapped = procKiB("/proc/self/status", "VmSize");
    const auto cap = static_cast<std::uint64_t>(limit.rlim_cur);
    return cap > mapped ? cap - mapped : 0;
}

// A cgroup file's one number; nothing for "max", a missing file, or v1's "no limit" (a
// figure near 2^63).
std::optional<std::uint64_t> numberIn(const std::string& file) {
    std::ifstream in(file);
    std::string word;
    if (!(in >> word)) return std::nullopt;
    std::uint64_t v = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
    if (ec != std::errc() || end != word.data() + word.size() || v >= (std::uint64_t{1} << 62)) return std::nullopt;
    return v;
}

std::string text(const char* file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

std::optional<std::uint64_t> cgroupHeadroom(const std::string& procCgroup, const std::string& cgroupRoot) {
    std::optional<std::uint64_t> least;
    // The cgroup and every one above it: a parent's limit holds for its children too.
    auto walk = [&](std::string dir, const char* limitFile, const char* usageFile) {
        for (;;) {
            const std::optional<std::uint64_t> max = numberIn(dir + "/" + limitFile);
            if (max) {
                const std::uint64_t used = numberIn(dir + "/" + usageFile).value_or(0);
                const std::uint64_t left = *max > used ? *max - used : 0;
                least = std::min(least.value_or(left), left);
            }
            const std::size_t slash = dir.find_last_of('/');
            if (dir.size() <= cgroupRoot.size() || slash == std::string::npos || slash < cgroupRoot.size()) return;
            dir.resize(slash);
        }
    };
    std::istringstream lines(procCgroup);
    for (std::string line; std::getline(lines, line);) {
        // "ID:CONTROLLERS:PATH": v2 has the ID 0 and no controllers, v1 names "memory".
        const std::size_t a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
        if (b == std::string::npos) continue;
        const std::string id = line.substr(0, a), controllers = line.substr(a + 1, b - a - 1);
        std::string path = line.substr(b + 1);
        while (!path.empty() && path.back() == '/') path.pop_back();
        if (id == "0" && controllers.empty()) {
            walk(cgroupRoot + path, "memory.max", "memory.current");
        } else {
            std::istringstream names(controllers);
            for (std::string c; std::getline(names, c, ',');)
                if (c == "memory")
                    walk(cgroupRoot + "/memory" + path, "memory.limit_in_bytes", "memory.usage_in_bytes");
        }
    }
    return least;
}

std::uint64_t availableMemory() {
    if (std::uint64_t budget = budgetForTests.load()) return budget;
    std::uint64_t least = memAvailable();
    if (!least) least = physicalMemory();
    if (const auto left = addressSpaceLeft()) least = std::min(least, *left);
    if (const auto left = cgroupHeadroom(text("/proc/self/cgroup"), "/sys/fs/cgroup")) least = std::min(least, *left);
    return least;
}

void setMemoryBudgetForTests(std::uint64_t bytes) { budgetForTests.store(bytes); }

} // namespace qm
