#include <gtest/gtest.h>

#include "platform/rtl/KernelCalls.h"

namespace pingarnya {
namespace {

struct TLacksCase {
    const char* Version;
    int Major;
    int Minor;
    bool Lacks;
};

// Debian 12's kernel against the calls the file layer chooses by version, the edges of each
// comparison, and texts that name no version (which must never force a way).
TEST(KernelCalls, VersionLacksWhatCameLater) {
    const TLacksCase cases[] = {
        {"6.1", 5, 6, false},  {"6.1", 6, 11, true},   {"6.1", 7, 2, true},
        {"7.2", 7, 2, false},  {"7.1", 7, 2, true},    {"7.10", 7, 2, false},
        {"6.10", 6, 11, true}, {"6.11", 6, 11, false}, {"5.4", 5, 6, true},
        {"7", 7, 2, true},     {"8", 7, 2, false},     {"", 7, 2, false},
        {"6.", 7, 2, false},   {".1", 7, 2, false},    {"6.1.0", 7, 2, false},
        {"-6.1", 7, 2, false}, {"6.-1", 7, 2, false},  {" 6.1", 7, 2, false},
        {"6.1 ", 7, 2, false}, {"six", 7, 2, false},
    };
    for (const TLacksCase& c : cases) {
        EXPECT_EQ(KernelVersionLacks(c.Version, c.Major, c.Minor), c.Lacks)
            << '"' << c.Version << "\" against " << c.Major << '.' << c.Minor;
    }
}

}  // namespace
}  // namespace pingarnya
