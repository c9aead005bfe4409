// The standard streams on POSIX: bytes as they are.
#include <unistd.h>
#include <cerrno>

#include "platform/rtl/Console.h"

namespace pingarnya::console {

bool Write(TStream AStream, std::string_view AUtf8) {
    const int fd = AStream == TStream::Out ? STDOUT_FILENO : STDERR_FILENO;
    while (!AUtf8.empty()) {
        const ssize_t n = ::write(fd, AUtf8.data(), AUtf8.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        AUtf8.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace pingarnya::console
