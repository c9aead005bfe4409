#include "logformat/LogLine.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>

#include "logformat/FixedTexts.h"
#include "platform/rtl/ShortBytes.h"
#include "platform/rtl/Text.h"

namespace pingarnya {

namespace {

// A change line's time is taken just before the entry is written, and the creation line's
// just after the file is named, so a line may stand a moment outside its file's log day.
constexpr TWallSeconds WindowSlack = 120;

enum { fDay = 0, fMonth = 1, fYear = 2 };

bool IsDigit(char AChar) { return AChar >= '0' && AChar <= '9'; }

char LowerAscii(char AChar) {
    return AChar >= 'A' && AChar <= 'Z' ? static_cast<char>(AChar - 'A' + 'a') : AChar;
}

bool StartsWithNoCase(std::string_view AText, std::size_t APos, std::string_view APrefix) {
    if (APrefix.empty() || AText.size() - APos < APrefix.size()) return false;
    for (std::size_t i = 0; i < APrefix.size(); ++i) {
        if (LowerAscii(AText[APos + i]) != LowerAscii(APrefix[i])) return false;
    }
    return true;
}

bool EndsWith(std::string_view AText, std::string_view ASuffix) {
    return AText.size() >= ASuffix.size() && AText.substr(AText.size() - ASuffix.size()) == ASuffix;
}

// Reads AMin to AMax digits at APos.
bool ReadNumber(std::string_view AText, std::size_t& APos, int AMin, int AMax, int& AValue,
                int& ADigits) {
    int value = 0, digits = 0;
    while (digits < AMax && APos + digits < AText.size() && IsDigit(AText[APos + digits])) {
        value = value * 10 + (AText[APos + digits] - '0');
        ++digits;
    }
    if (digits < AMin) return false;
    APos += digits;
    AValue = value;
    ADigits = digits;
    return true;
}

bool ReadSeparator(std::string_view AText, std::size_t& APos, const std::string& ASeparator,
                   std::string_view AAlso) {
    if (ASeparator.size() == 1 && APos < AText.size() && AText[APos] == ASeparator[0]) {
        ++APos;
        return true;
    }
    if (ASeparator.size() > 1 && AText.substr(APos, ASeparator.size()) == ASeparator) {
        APos += ASeparator.size();
        return true;
    }
    if (APos < AText.size() && AAlso.find(AText[APos]) != std::string_view::npos) {
        ++APos;
        return true;
    }
    return false;
}

}  // namespace

TLogDay::TLogDay(std::int64_t ADays)
    : Days(ADays),
      Year(FromWallSeconds(ADays * SecondsPerDay).Year),
      WindowBegin(LogDayBegin(ADays) - WindowSlack),
      WindowEnd(LogDayBegin(ADays + 1) + WindowSlack) {}

TLogLineParser::TLogLineParser(const TFormatSettings& ASettings)
    : FDateSeparator(ASettings.DateSeparator),
      FTimeSeparator(ASettings.TimeSeparator),
      FConnectTail(" " + ConnectStatusText()),
      FErrorTail(" " + ErrorStatusText()) {
    // The pattern read as the date text's writer reads it.
    for (TDatePatternElement& element : ScanDatePattern(ASettings.ShortDateFormat)) {
        if (element.Kind == 0) {
            FDate.push_back({'l', std::move(element.Literal), {}});
        } else if ((element.Kind == 'd' || element.Kind == 'm') && element.Letters >= 3) {
            // A name, in the log's code page as the writer put it there.
            const bool longName = element.Letters >= 4;
            TElement names{element.Kind == 'm' ? 'M' : 'W', {}, {}};
            const auto add = [&names](const std::string& AName) {
                names.Names.push_back(Utf8ToCp1251(AName));
            };
            if (element.Kind == 'm') {
                for (std::size_t i = 0; i < 12; ++i) {
                    add((longName ? ASettings.LongMonthNames : ASettings.ShortMonthNames)[i]);
                    add((longName ? ASettings.LongGenitiveMonthNames
                                  : ASettings.ShortGenitiveMonthNames)[i]);
                }
            } else {
                for (const std::string& name :
                     longName ? ASettings.LongDayNames : ASettings.ShortDayNames)
                    add(name);
            }
            FDate.push_back(std::move(names));
        } else {
            FDate.push_back({element.Kind, {}, {}});
        }
    }
    FMarkers = {{ASettings.AmText, false}, {ASettings.PmText, true}, {"am", false}, {"pm", true}};
    // A separator of several bytes is tried before ":" and "."; a CR would be dropped from
    // the line before ParseTime saw it, and an LF ends it.
    FCommon = FTimeSeparator.size() <= 1 && FTimeSeparator != "\r" && FTimeSeparator != "\n" &&
              FConnectTail.size() <= 8 && FErrorTail.size() <= 8;
    FOwnSeparator = FTimeSeparator.empty() ? ':' : FTimeSeparator[0];
    if (FCommon) {
        const auto word = [](const std::string& AText, std::uint64_t& AWord, std::uint64_t& AMask) {
            char bytes[8] = {}, mask[8] = {};
            for (std::size_t i = 0; i < AText.size(); ++i) {
                bytes[i] = AText[i];
                mask[i] = '\xff';
            }
            AWord = LoadWord(bytes);
            AMask = LoadWord(mask);
        };
        word(FConnectTail, FConnectWord, FConnectMask);
        word(FErrorTail, FErrorWord, FErrorMask);
    }
}

bool TLogLineParser::ParseDate(std::string_view AText, std::size_t& APos, int AFields[3],
                               int& AYearDigits) const {
    bool seen[3] = {false, false, false};
    for (const TElement& element : FDate) {
        int digits = 0;
        switch (element.Kind) {
        case 'd':
        case 'm': {
            const int field = element.Kind == 'd' ? fDay : fMonth;
            if (!ReadNumber(AText, APos, 1, 2, AFields[field], digits)) return false;
            seen[field] = true;
            break;
        }
        case 'y':
            if (!ReadNumber(AText, APos, 2, 4, AFields[fYear], digits) || digits == 3) return false;
            AYearDigits = digits;
            seen[fYear] = true;
            break;
        case '/':
            if (!ReadSeparator(AText, APos, FDateSeparator, "/.-")) return false;
            break;
        case 'M':
        case 'W': {
            // The longest name that stands here: "Juni" before "Jun".
            std::size_t best = 0, length = 0;
            for (std::size_t i = 0; i < element.Names.size(); ++i) {
                const std::string& name = element.Names[i];
                if (name.size() > length && AText.substr(APos, name.size()) == name)
                    best = i, length = name.size();
            }
            if (length == 0) return false;
            APos += length;
            if (element.Kind == 'M') {
                AFields[fMonth] = static_cast<int>(best / 2) + 1;  // nominative, genitive
                seen[fMonth] = true;
            }
            break;
        }
        default:
            if (AText.substr(APos, element.Literal.size()) != element.Literal) return false;
            APos += element.Literal.size();
        }
    }
    return seen[fDay] && seen[fMonth] && seen[fYear];
}

bool TLogLineParser::ParseDateText(std::string_view AText, std::size_t& APos, int AFields[3],
                                   int& AYearDigits) const {
    // Nearly every line of a file begins with the date of the line before. The date's reading
    // looks at its own bytes and at the one after them, so the same bytes followed by the same
    // byte are the same date.
    const TDateText& last = FLastDate;
    const std::size_t length = last.Bytes.size();
    if (last.Valid && AText.size() >= length &&
        std::memcmp(AText.data(), last.Bytes.data(), length) == 0 &&
        (AText.size() == length ? last.Next < 0
                                : static_cast<unsigned char>(AText[length]) == last.Next)) {
        APos = length;
        for (int i = 0; i < 3; ++i) AFields[i] = last.Fields[i];
        AYearDigits = last.YearDigits;
        return true;
    }
    std::size_t pos = 0;
    if (!ParseDate(AText, pos, AFields, AYearDigits)) return false;
    TDateText& kept = FLastDate;
    kept.Valid = true;
    kept.Bytes.assign(AText.substr(0, pos));
    kept.Next = pos < AText.size() ? static_cast<unsigned char>(AText[pos]) : -1;
    for (int i = 0; i < 3; ++i) kept.Fields[i] = AFields[i];
    kept.YearDigits = AYearDigits;
    kept.Common = kept.Next == ' ' && kept.Bytes.find_first_of("\r\n") == std::string::npos;
    kept.InWords = pos >= 1 && pos <= 16 && kept.Common && FCommon;
    if (kept.InWords) {
        // Fewer than 8 bytes: the first word, masked, twice.
        char bytes[8] = {}, mask[8] = {};
        for (std::size_t i = 0; i < pos && i < 8; ++i) {
            bytes[i] = kept.Bytes[i];
            mask[i] = '\xff';
        }
        kept.HeadMask = LoadWord(mask);
        kept.Head = LoadWord(bytes);
        kept.LastAt = pos >= 8 ? pos - 8 : 0;
        kept.LastMask = pos >= 8 ? ~std::uint64_t{0} : kept.HeadMask;
        kept.Last = pos >= 8 ? LoadWord(kept.Bytes.data() + pos - 8) : kept.Head;
    }
    if (++kept.Generation == 0) kept.Generation = 1;  // 0 is no date
    APos = pos;
    return true;
}

bool TLogLineParser::MatchMarker(std::string_view AText, std::size_t APos,
                                 const TMarker*& AMarker) const {
    // No AM/PM text begins with a digit; most places looked at here hold one.
    if (APos >= AText.size() || IsDigit(AText[APos])) return false;
    for (const TMarker& marker : FMarkers) {
        if (StartsWithNoCase(AText, APos, marker.Text)) {
            AMarker = &marker;
            return true;
        }
    }
    return false;
}

bool TLogLineParser::ParseTime(std::string_view AText, std::size_t& APos, bool ANeedTail,
                               int& ASecondOfDay) const {
    std::size_t pos = APos;
    const TMarker* marker = nullptr;
    if (MatchMarker(AText, pos, marker) && pos + marker->Text.size() < AText.size() &&
        AText[pos + marker->Text.size()] == ' ') {
        pos += marker->Text.size() + 1;
    } else {
        marker = nullptr;
    }
    int hour = 0, minute = 0, second = 0, digits = 0;
    if (!ReadNumber(AText, pos, 1, 2, hour, digits)) return false;
    if (!ReadSeparator(AText, pos, FTimeSeparator, ":.")) return false;
    if (!ReadNumber(AText, pos, 2, 2, minute, digits)) return false;
    if (!ReadSeparator(AText, pos, FTimeSeparator, ":.")) return false;
    if (!ReadNumber(AText, pos, 2, 2, second, digits)) return false;
    if (pos < AText.size() && IsDigit(AText[pos])) return false;
    if (!marker && pos + 1 < AText.size() && AText[pos] == ' ') {
        // A marker after the time: followed by the end of a start or close line's time, or by
        // the blank before a change line's address.
        const TMarker* after = nullptr;
        if (MatchMarker(AText, pos + 1, after)) {
            const std::size_t end = pos + 1 + after->Text.size();
            if (ANeedTail ? end < AText.size() && AText[end] == ' ' : end == AText.size()) {
                marker = after;
                pos = end;
            }
        }
    }
    if (marker) {
        if (hour < 1 || hour > 12) return false;
        hour %= 12;
        if (marker->Pm) hour += 12;
    } else if (hour > 23) {
        return false;
    }
    if (minute > 59 || second > 59) return false;
    ASecondOfDay = hour * 3600 + minute * 60 + second;
    APos = pos;
    return true;
}

bool TLogLineParser::Resolve(const int AFields[3], int AYearDigits, int ASecondOfDay,
                             const TLogDay& ADay, TWallSeconds& AMoment) const {
    int year = AFields[fYear];
    if (AYearDigits == 2) {
        year += ADay.Year - ADay.Year % 100;
        if (year - ADay.Year > 50) year -= 100;
        else if (ADay.Year - year > 50) year += 100;
    }
    // Lines follow each other within a day or two: the last date's days are kept.
    if (year != FCache.Year || AFields[fMonth] != FCache.Month || AFields[fDay] != FCache.Day) {
        FCache.Year = year;
        FCache.Month = AFields[fMonth];
        FCache.Day = AFields[fDay];
        FCache.Valid1 = CivilDays(year, AFields[fMonth], AFields[fDay], FCache.Days1);
        FCache.Valid2 = AFields[fMonth] != AFields[fDay] &&
                        CivilDays(year, AFields[fDay], AFields[fMonth], FCache.Days2);
    }
    const std::int64_t days1 = FCache.Days1, days2 = FCache.Days2;
    const bool valid1 = FCache.Valid1, valid2 = FCache.Valid2;
    const TWallSeconds moment1 = days1 * SecondsPerDay + ASecondOfDay;
    const TWallSeconds moment2 = days2 * SecondsPerDay + ASecondOfDay;
    auto inside = [&ADay](TWallSeconds AMoment2) {
        return AMoment2 >= ADay.WindowBegin && AMoment2 < ADay.WindowEnd;
    };
    // Every line of a day file is written inside its log day (give or take the slack): a
    // moment outside it is a line that is not the monitor's, or a clock far off, and is not
    // placed. Day and month the other way round give a date a month off at least, so at most
    // one order falls inside.
    const bool inside1 = valid1 && inside(moment1);
    const bool inside2 = valid2 && inside(moment2);
    if (!inside1 && !inside2) return false;
    AMoment = inside1 ? moment1 : moment2;
    return true;
}

void TLogLineParser::ResolveLastDate(const TLogDay& ADay) const {
    // As Resolve works them out, for its test of the moment against the log day.
    const TDateText& date = FLastDate;
    int year = date.Fields[fYear];
    if (date.YearDigits == 2) {
        year += ADay.Year - ADay.Year % 100;
        if (year - ADay.Year > 50) year -= 100;
        else if (ADay.Year - year > 50) year += 100;
    }
    const int month = date.Fields[fMonth], day = date.Fields[fDay];
    TResolved& resolved = FResolved;
    resolved.Generation = date.Generation;
    resolved.Day = ADay.Days;
    std::int64_t days1 = 0, days2 = 0;
    resolved.Valid1 = CivilDays(year, month, day, days1);
    resolved.Valid2 = month != day && CivilDays(year, day, month, days2);
    resolved.Base1 = days1 * SecondsPerDay;
    resolved.Base2 = days2 * SecondsPerDay;
}

bool TLogLineParser::ParseMoment(std::string_view AText, const TLogDay& ADay,
                                 TWallSeconds& AMoment) const {
    std::size_t pos = 0;
    int fields[3] = {0, 0, 0}, yearDigits = 0, second = 0;
    if (!ParseDateText(AText, pos, fields, yearDigits)) return false;
    const bool dateOnly = pos == AText.size();
    if (!dateOnly) {
        if (AText[pos] != ' ') return false;
        ++pos;
        if (!ParseTime(AText, pos, false, second) || pos != AText.size()) return false;
    }
    return Resolve(fields, yearDigits, second, ADay, AMoment);
}

bool TLogLineParser::Parse(std::string_view AText, const TLogDay& ADay, TLogLine& ALine) const {
    // A change line: the time text, a blank, the address (any bytes, maybe empty), a blank,
    // the status. Nearly every line is one.
    std::string_view rest;
    if (EndsWith(AText, FConnectTail)) {
        ALine.Connect = true;
        rest = AText.substr(0, AText.size() - FConnectTail.size());
    } else if (EndsWith(AText, FErrorTail)) {
        ALine.Connect = false;
        rest = AText.substr(0, AText.size() - FErrorTail.size());
    } else {
        struct TFixed {
            const std::string& Text;
            TLogLineKind Kind;
        };
        static const TFixed fixed[] = {{StartLineText(), TLogLineKind::Start},
                                       {CloseLineText(), TLogLineKind::Close},
                                       {CreationLineText(), TLogLineKind::Creation}};
        for (const TFixed& entry : fixed) {
            if (EndsWith(AText, entry.Text)) {
                ALine.Kind = entry.Kind;
                ALine.Address = {};
                return ParseMoment(AText.substr(0, AText.size() - entry.Text.size()), ADay,
                                   ALine.Moment);
            }
        }
        return false;
    }
    std::size_t pos = 0;
    int fields[3] = {0, 0, 0}, yearDigits = 0, second = 0;
    if (!ParseDateText(rest, pos, fields, yearDigits) || pos >= rest.size() || rest[pos] != ' ')
        return false;
    std::size_t timeEnd = pos + 1;
    bool dateOnly = false;
    if (ParseTime(rest, timeEnd, true, second)) {
        // A time must leave the blank before the address.
        if (timeEnd >= rest.size()) return false;
        if (rest[timeEnd] == ' ') {
            ALine.Address = rest.substr(timeEnd + 1);
        } else {
            dateOnly = true;
        }
    } else {
        dateOnly = true;
    }
    if (dateOnly) {
        // The date alone: the first second after midnight.
        second = 0;
        ALine.Address = rest.substr(pos + 1);
    }
    ALine.Kind = TLogLineKind::Change;
    return Resolve(fields, yearDigits, second, ADay, ALine.Moment);
}

}  // namespace pingarnya
