/*
 * Checks the figure for memory still available against a budget set by hand, limits found in a
 * cgroup tree and an address-space limit. The budget is process-wide state, so its test sets it
 * back to zero before ending. The cgroup test passes its own membership text and root folder and
 * needs no real cgroups, while the address-space limit is applied in a forked child so that it
 * never binds the test process.
 */
#include "platform/memory.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

TEST(Memory, BudgetForTestsOverridesAndZeroRestoresTheMachinesFigure) {
    const std::uint64_t machine = qm::availableMemory();
    EXPECT_GT(machine, std::uint64_t{1} << 20);
    qm::setMemoryBudgetForTests(12345);
    EXPECT_EQ(qm::availableMemory(), 12345u);
    qm::setMemoryBudgetForTests(0);
    EXPECT_GT(qm::availableMemory(), std::uint64_t{1} << 20);
}

namespace {
void put(const std::string& file, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    std::ofstream(file) << text << "\n";
}
} // namespace

// Limits hold for the cgroups below them, so the least headroom on the way up counts.
TEST(Memory, CgroupHeadroomIsTheLeastLimitLessUsageUpTheTree) {
    // The process id keeps runs at the same time apart; the removal clears what an earlier run
    // with the same id may have left.
    const std::string root = ::testing::TempDir() + "qm-cgroup-" + std::to_string(getpid());
    std::filesystem::remove_all(root);
    put(root + "/user/app/memory.max", "1000000");
    put(root + "/user/app/memory.current", "400000");
    put(root + "/user/memory.max", "max");
    put(root + "/tight/app/memory.max", "1000000");
    put(root + "/tight/app/memory.current", "100000");
    put(root + "/tight/memory.max", "500000");
    put(root + "/tight/memory.current", "450000");
    put(root + "/free/memory.max", "max");
    put(root + "/memory/v1/memory.limit_in_bytes", "300000");
    put(root + "/memory/v1/memory.usage_in_bytes", "100000");
    // The expected result for this group is no figure at all, so a limit this large counts as no
    // limit.
    put(root + "/memory/none/memory.limit_in_bytes", "9223372036854771712");
    put(root + "/memory/none/memory.usage_in_bytes", "100000");
    struct Case {
        const char* cgroup;
        std::optional<std::uint64_t> headroom;
    };
    // For /tight/app the group itself has 900000 left, but its parent has 500000 - 450000 = 50000,
    // which wins. The last case names two hierarchies with 200000 and 50000 left, and the smaller
    // counts again.
    for (const Case& c :
         {Case{"0::/user/app\n", 600000}, Case{"0::/tight/app\n", 50000}, Case{"0::/free\n", std::nullopt},
          Case{"0::/missing\n", std::nullopt}, Case{"4:memory:/v1\n0::/\n", 200000},
          Case{"2:cpu,memory:/none\n", std::nullopt}, Case{"4:memory:/v1\n0::/tight/app\n", 50000}}) {
        EXPECT_EQ(qm::cgroupHeadroom(c.cgroup, root), c.headroom) << c.cgroup;
    }
    std::filesystem::remove_all(root);
}

// Under an address-space limit the check sees what is left of it, not the machine's memory.
TEST(Memory, AddressSpaceLimitBoundsWhatIsAvailable) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's allocator cannot work under a tight address-space limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "AddressSanitizer's allocator cannot work under a tight address-space limit";
#endif
#endif
    const std::uint64_t machine = qm::availableMemory();
    constexpr std::uint64_t room = std::uint64_t{64} << 20;
    if (machine < 4 * room) GTEST_SKIP() << "too little memory here to tell the limit from the machine";
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        rlimit now{};
        getrlimit(RLIMIT_AS, &now);
        std::FILE* f = std::fopen("/proc/self/status", "r");
        unsigned long long vmKiB = 0;
        char line[256];
        while (f && std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "VmSize: %llu kB", &vmKiB) == 1) break;
        if (f) std::fclose(f);
        // RLIMIT_AS counts the whole address space, including what is already mapped, so the
        // present size is added to leave 64 MiB free. At a VmSize of 100000 kB the limit is
        // 102400000 + 67108864 bytes.
        const rlimit limit{static_cast<rlim_t>(vmKiB * 1024 + room), now.rlim_max};
        if (vmKiB == 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
        const std::uint64_t seen = qm::availableMemory();
        // The figure may be below the room, since more can be mapped after VmSize was read. _exit
        // keeps the child from running the rest of the test program.
        _exit(seen <= room ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the limit was not seen; 2: it could not be set";
}
