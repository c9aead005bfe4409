#pragma once

#include <cstdint>
#include <string>

#include "logformat/LogDay.h"

namespace pingarnya {

// The report's texts of moments and durations.
// "2024-03-05T09:05:00" and "2024-03-05 09:05:00".
std::string IsoText(TWallSeconds AMoment);
// IsoText's text at the end of AOut.
void AppendIsoText(std::string& AOut, TWallSeconds AMoment);
// The same for the CSV's hundreds of thousands of rows, whose moments fall in few days: the
// date of the day before is kept.
class TIsoTexts {
public:
    void Append(std::string& AOut, TWallSeconds AMoment);

private:
    std::int64_t FDay = INT64_MIN;  // whose date FText begins with
    char FText[19] = {0, 0, 0, 0, '-', 0, 0, '-', 0, 0, 'T', 0, 0, ':', 0, 0, ':', 0, 0};
};
// AValue in decimal at the end of AOut.
void AppendCount(std::string& AOut, std::int64_t AValue);
std::string ReadableText(TWallSeconds AMoment);
// "2024-03-05".
std::string IsoDateText(std::int64_t ADays);
// A duration as "12:03:04", or "3d 12:03:04" from a day on.
std::string DurationText(TWallSeconds ASeconds);

}  // namespace pingarnya
