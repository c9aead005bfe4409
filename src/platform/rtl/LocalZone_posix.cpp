// The local time zone on POSIX: the C library's, from TZ or /etc/localtime.
#include <time.h>

#include "platform/rtl/LocalZone.h"

namespace pingarnya {

std::int64_t LocalOffsetAt(std::int64_t AUtcSeconds) {
    const time_t moment = static_cast<time_t>(AUtcSeconds);
    struct tm local {};
    if (::localtime_r(&moment, &local) == nullptr) return 0;
    return local.tm_gmtoff;
}

}  // namespace pingarnya
