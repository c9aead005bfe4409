// Feeds arbitrary bytes to the report's log line parser as one line. It must never crash or
// read outside the line, an address it gives must be a part of the line, and a moment it gives
// must be a real calendar moment.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "logformat/LogLine.h"

namespace {

using namespace pingarnya;

TFormatSettings Settings(int AWhich) {
    TFormatSettings settings;
    switch (AWhich % 5) {
    case 0: break;  // the defaults: m/d/yy, 24 hours
    case 1:
        settings.ShortDateFormat = "dd/MM/yyyy";
        settings.DateSeparator = ".";
        break;
    case 2:
        settings.ShortDateFormat = "M/d/yy";
        settings.TwelveHourClock = true;
        settings.AmText = "AM";
        settings.PmText = "PM";
        break;
    case 3:  // with literal text and blanks in the pattern, and the marker first
        settings.ShortDateFormat = "yy/ M/ d/";
        settings.DateSeparator = ".";
        settings.TwelveHourClock = true;
        settings.AmPmBeforeTime = true;
        settings.AmText = "\xec\x98\xa4\xec\xa0\x84";
        settings.PmText = "\xec\x98\xa4\xed\x9b\x84";
        break;
    default:
        settings.ShortDateFormat = "yyyy-MM-dd 'r.'";
        settings.TimeSeparator = ".";
        settings.HourLeadingZero = true;
    }
    return settings;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    if (ASize < 3) return 0;
    static const TLogLineParser parsers[5] = {
        TLogLineParser(Settings(0)), TLogLineParser(Settings(1)), TLogLineParser(Settings(2)),
        TLogLineParser(Settings(3)), TLogLineParser(Settings(4))};
    const TLogLineParser& parser = parsers[AData[0] % 5];
    // A log day between 2000 and 2099.
    const TLogDay day(10957 + (AData[1] * 256 + AData[2]) % 36524);
    // The line in a buffer of its own size, so that a read past its end is caught.
    const std::string line(reinterpret_cast<const char*>(AData + 3), ASize - 3);
    TLogLine parsed;
    if (!parser.Parse(line, day, parsed)) return 0;
    if (!parsed.Address.empty() &&
        (parsed.Address.data() < line.data() ||
         parsed.Address.data() + parsed.Address.size() > line.data() + line.size())) {
        std::abort();
    }
    const TLocalTime moment = FromWallSeconds(parsed.Moment);
    if (ToWallSeconds(moment) != parsed.Moment || moment.Year < 0 || moment.Year > 9999)
        std::abort();
    return 0;
}
