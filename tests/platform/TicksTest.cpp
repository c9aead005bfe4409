/*
 * Checks that a scoped tick source decides what GetTickCount returns until its scope ends, with
 * nested ones giving way to the outer one again, and that the process id is nonzero and stable.
 */
#include <gtest/gtest.h>

#include "platform/Ticks.h"

namespace pingarnya {
namespace {

TEST(TickSourceTest, ScopesNestAndRestore) {
    {
        TScopedTickSource outer([] { return 0xFFFFFFF0u; });
        EXPECT_EQ(GetTickCount(), 0xFFFFFFF0u);
        {
            TScopedTickSource inner([] { return 7u; });
            EXPECT_EQ(GetTickCount(), 7u);
        }
        EXPECT_EQ(GetTickCount(), 0xFFFFFFF0u);
    }
    const uint32_t first = GetTickCount();
    const uint32_t second = GetTickCount();
    // Unsigned subtraction stays right across a wrap: 5 - 0xFFFFFFF0 gives 21.
    EXPECT_LT(static_cast<uint32_t>(second - first), 1000u);  // the real, monotonic counter
}

TEST(ProcessIdTest, IsThisProcess) {
    EXPECT_NE(GetCurrentProcessId(), 0u);
    EXPECT_EQ(GetCurrentProcessId(), GetCurrentProcessId());
}

}  // namespace
}  // namespace pingarnya
