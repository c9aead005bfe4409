// Feeds arbitrary bytes to the report's log line parser as one line. It must never crash or
// read outside the line, an address it gives must be a part of the line, and a moment it gives
// must be a real calendar moment. Then the same bytes as a day file, read as the report reads
// one: every line its short way (ParseCommonChange) takes, Parse must read the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "logformat/LogFileLines.h"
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
    if (parser.Parse(line, day, parsed)) {
        if (!parsed.Address.empty() &&
            (parsed.Address.data() < line.data() ||
             parsed.Address.data() + parsed.Address.size() > line.data() + line.size())) {
            std::abort();
        }
        const TLocalTime moment = FromWallSeconds(parsed.Moment);
        if (ToWallSeconds(moment) != parsed.Moment || moment.Year < 0 || moment.Year > 9999)
            std::abort();
    }

    // The file's bytes in a buffer of their own size, so that the short way's reads past a
    // line stay inside them.
    static TLogFileLines lines;
    lines.Assign(line);
    for (;;) {
        TLogLine fast;
        std::size_t length = 0;
        const std::string_view rest = lines.Rest();
        const bool taken = parser.ParseCommonChange(rest, day, fast, length);
        std::string_view raw;
        if (!lines.NextRaw(raw)) {
            if (taken) std::abort();
            break;
        }
        const std::string cleaned(lines.Cleaned(raw));
        TLogLine general;
        const bool understood = parser.Parse(cleaned, day, general);
        if (!taken) continue;
        if (length != raw.size() + 1 || length > rest.size() || rest[length - 1] != '\n' ||
            !understood || fast.Kind != general.Kind || fast.Moment != general.Moment ||
            fast.Address != general.Address || fast.Connect != general.Connect)
            std::abort();
    }
    return 0;
}
