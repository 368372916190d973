#include "platform/memory.h"

#include <gtest/gtest.h>

TEST(Memory, BudgetForTestsOverridesAndZeroRestoresTheMachinesFigure) {
    const std::uint64_t machine = qm::availableMemory();
    EXPECT_GT(machine, std::uint64_t{1} << 20);
    qm::setMemoryBudgetForTests(12345);
    EXPECT_EQ(qm::availableMemory(), 12345u);
    qm::setMemoryBudgetForTests(0);
    EXPECT_GT(qm::availableMemory(), std::uint64_t{1} << 20);
}
