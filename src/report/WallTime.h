#pragma once

#include <cstdint>
#include <string>

#include "logformat/LogDay.h"

namespace pingarnya {

// The report's texts of moments and durations.
// "2024-03-05T09:05:00" and "2024-03-05 09:05:00".
std::string IsoText(TWallSeconds AMoment);
std::string ReadableText(TWallSeconds AMoment);
// "2024-03-05".
std::string IsoDateText(std::int64_t ADays);
// A duration as "12:03:04", or "3d 12:03:04" from a day on.
std::string DurationText(TWallSeconds ASeconds);

}  // namespace pingarnya
