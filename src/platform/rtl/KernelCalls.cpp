/*
 * Answers whether a kernel version is older than a given one, the version coming either from the
 * caller's text or from the environment. Both ways share one strict parser and one comparison, and
 * without a parsed version the answer is false. The environment's version is kept from the first
 * question on, so setting the variable later changes nothing.
 */
#include "platform/rtl/KernelCalls.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace pingarnya {

namespace {

struct TKernelVersion {
    int Major = 0;
    int Minor = 0;
};

// Tests for the end before reading, so "6." is refused without a read past it; from_chars alone
// would take the minus of "-6".
bool IsDigit(const char* AAt, const char* AEnd) {
    return AAt != AEnd && *AAt >= '0' && *AAt <= '9';
}

// "MAJOR" or "MAJOR.MINOR", decimal, nothing around it.
std::optional<TKernelVersion> ParseKernelVersion(std::string_view AText) {
    TKernelVersion version;
    const char* const end = AText.data() + AText.size();
    if (!IsDigit(AText.data(), end)) return std::nullopt;
    auto [next, error] = std::from_chars(AText.data(), end, version.Major);
    if (error != std::errc()) return std::nullopt;
    // "7" keeps minor 0, and so lacks 7.2.
    if (next == end) return version;
    if (*next != '.' || !IsDigit(next + 1, end)) return std::nullopt;
    auto [last, minorError] = std::from_chars(next + 1, end, version.Minor);
    // Trailing text fails here: "6.1.0" stops at the second dot.
    if (minorError != std::errc() || last != end) return std::nullopt;
    return version;
}

// Minors compare as whole numbers, and only under equal majors: 6.1 lacks 6.11 but not 5.6.
bool Lacks(const TKernelVersion& AVersion, int AMajor, int AMinor) {
    return AVersion.Major < AMajor || (AVersion.Major == AMajor && AVersion.Minor < AMinor);
}

// The version the environment names, read once; nothing when unset, empty or no version.
const std::optional<TKernelVersion>& ForcedVersion() {
    static const std::optional<TKernelVersion> forced = []() -> std::optional<TKernelVersion> {
        const char* text = std::getenv(KernelCallsVariable);
        if (text == nullptr || *text == '\0') return std::nullopt;
        std::optional<TKernelVersion> version = ParseKernelVersion(text);
        // A suite meant to go the older way must not pass quietly on the newer one.
        if (!version)
            std::fprintf(stderr, "%s=%s names no kernel version (such as 6.1); left aside\n",
                         KernelCallsVariable, text);
        return version;
    }();
    return forced;
}

}  // namespace

bool KernelVersionLacks(std::string_view AVersion, int AMajor, int AMinor) {
    const std::optional<TKernelVersion> version = ParseKernelVersion(AVersion);
    return version && Lacks(*version, AMajor, AMinor);
}

bool KernelCallRefused(int AMajor, int AMinor) {
    const std::optional<TKernelVersion>& forced = ForcedVersion();
    return forced && Lacks(*forced, AMajor, AMinor);
}

}  // namespace pingarnya
