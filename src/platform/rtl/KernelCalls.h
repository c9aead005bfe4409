#pragma once

#include <string_view>

namespace pingarnya {

// A few calls came with later Linux kernels, and the program goes another way where the
// running kernel refuses one: the file layer's openat2 (Linux 5.6), statx without a name
// (6.11) and openat2's regular-only flag (7.2), the alert command's close_range with its
// close-on-exec flag (5.11). The environment variable PINGARNYA_KERNEL_CALLS=6.1 has the
// program answered, for every call newer than Linux 6.1, as a 6.1 kernel answers it, before
// the kernel is asked, so that the other ways are tried on a newer kernel too. The tests run
// the log's and the host list's suites so: Debian 12's kernel is 6.1, and every user there
// goes the other way; the alert command's descriptor test runs as on 5.10. Unset or empty:
// the running kernel answers.
constexpr const char* KernelCallsVariable = "PINGARNYA_KERNEL_CALLS";

// Whether a kernel of version AVersion ("6.1", "5.4", "7") lacks what came with Linux
// AMajor.AMinor. A text that is no version lacks nothing.
bool KernelVersionLacks(std::string_view AVersion, int AMajor, int AMinor);

// Whether a call that came with Linux AMajor.AMinor is to be answered as a kernel without it
// answers, by PINGARNYA_KERNEL_CALLS, which is read once. A value that is no version is named
// once on standard error and left aside.
bool KernelCallRefused(int AMajor, int AMinor);

}  // namespace pingarnya
