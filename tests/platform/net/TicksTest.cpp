/*
 * Swaps scripted tick sources in and out of GetTickCount by scope, then checks the real counter
 * and the process id with no scripted source in place.
 */
#include <gtest/gtest.h>

#include "platform/net/Ticks.h"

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
        // Leaving the inner scope must bring back the outer source, not the real counter.
        EXPECT_EQ(GetTickCount(), 0xFFFFFFF0u);
    }
    const uint32_t first = GetTickCount();
    const uint32_t second = GetTickCount();
    // The real counter never steps back: the wrap-aware difference is not "negative".
    EXPECT_LT(static_cast<uint32_t>(second - first), 0x80000000u);
}

TEST(ProcessIdTest, IsThisProcess) {
    EXPECT_NE(GetCurrentProcessId(), 0u);
    EXPECT_EQ(GetCurrentProcessId(), GetCurrentProcessId());
}

}  // namespace
}  // namespace pingarnya
