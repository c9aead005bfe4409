#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "logformat/LogDay.h"
#include "platform/rtl/HotPath.h"
#include "platform/rtl/Regional.h"
#include "platform/rtl/ShortBytes.h"

namespace pingarnya {

enum class TLogLineKind : std::uint8_t { Creation, Start, Close, Change };

// One line of the event log, understood.
struct TLogLine {
    TLogLineKind Kind = TLogLineKind::Creation;
    TWallSeconds Moment = 0;
    std::string_view
        Address;           // change lines: the address as the line holds it (a view into the line)
    bool Connect = false;  // change lines: "Connect", else "Error"
};

// The log day a file belongs to: the date in its name. Its 08:00 to 08:00 span decides what
// a time text leaves open.
struct TLogDay {
    explicit TLogDay(std::int64_t ADays);
    std::int64_t Days;  // since 1970-01-01
    int Year;
    TWallSeconds WindowBegin;  // 08:00 of the date, less a little slack
    TWallSeconds WindowEnd;    // 08:00 of the next date, plus a little slack
};

// Reads log lines written in one set of regional settings. The time text is read by the
// same pattern NowText writes it with, with the leeway a change of the settings between runs
// needs: "/" in the pattern also takes "/", "." or "-", the hour and day fields take one or two
// digits, the year two or four, and an AM/PM text (the settings' own or "am"/"pm", in any
// letter case) before or after the time makes it a 12-hour time, its absence a 24-hour one.
// What the text leaves open, the file's log day decides: the century of a two-digit year, and
// day/month order when both orders give a date (the one inside the log day is taken; when
// neither is, the line is not understood). A moment outside the file's log day, give
// or take a little slack, is not understood either: the monitor writes no such line. A date
// alone is midnight, the first second of a day.
class TLogLineParser {
public:
    explicit TLogLineParser(const TFormatSettings& ASettings);

    // False, leaving ALine unspecified, for a line that is none of the four kinds or whose
    // moment lies outside ADay.
    bool Parse(std::string_view AText, const TLogDay& ADay, TLogLine& ALine) const;
    // Nearly every line of a log is a change line of one shape, which this reads at a few
    // bytes' cost: ABytes, the rest of a file from where a line begins (TLogFileLines::Rest),
    // begins with the date text of the line Parse read last, a blank, a time with no AM/PM
    // text, a blank, an address of no blanks or CRs, a blank, the status, maybe a CR, and LF.
    // True, with ALine as Parse gives it for that line with its CRs dropped and ALength the
    // bytes of the line with its LF; false for any other line, which only Parse may judge.
    // Defined here, to be compiled into the caller's loop: it runs for every such line.
    bool ParseCommonChange(std::string_view ABytes, const TLogDay& ADay, TLogLine& ALine,
                           std::size_t& ALength) const;

private:
    struct TElement {
        // 'd', 'm', 'y', '/' (the date separator), 'l' (literal text), 'M' (a month's name:
        // Names holds the twelve candidates, January first, each as the log writes it) or
        // 'W' (a day's name, which says nothing the date does not: any of Names)
        char Kind;
        std::string Literal;
        std::vector<std::string> Names;
    };
    struct TMarker {
        std::string Text;
        bool Pm;
    };

    bool ParseDate(std::string_view AText, std::size_t& APos, int AFields[3],
                   int& AYearDigits) const;
    bool ParseTime(std::string_view AText, std::size_t& APos, bool ANeedTail,
                   int& ASecondOfDay) const;
    bool MatchMarker(std::string_view AText, std::size_t APos, const TMarker*& AMarker) const;
    bool Resolve(const int AFields[3], int AYearDigits, int ASecondOfDay, const TLogDay& ADay,
                 TWallSeconds& AMoment) const;
    bool ParseMoment(std::string_view AText, const TLogDay& ADay, TWallSeconds& AMoment) const;

    std::vector<TElement> FDate;
    std::string FDateSeparator;
    std::string FTimeSeparator;
    std::string FConnectTail;  // " Connect"
    std::string FErrorTail;    // " Error"
    std::vector<TMarker> FMarkers;
    // What ParseCommonChange needs of the settings: a time separator it reads as ParseTime
    // does, statuses of at most a word; the statuses as words, a mask over their bytes.
    bool FCommon;
    std::uint64_t FConnectWord = 0, FConnectMask = 0, FErrorWord = 0, FErrorMask = 0;
    char FOwnSeparator;  // the time separator, or ":" for none
    // The calendar days of the last date read, both ways round.
    struct TDateCache {
        int Year = -1, Month = -1, Day = -1;
        bool Valid1 = false, Valid2 = false;
        std::int64_t Days1 = 0, Days2 = 0;
    };
    mutable TDateCache FCache;
    // The bytes the last date text was read from and the byte after them (-1: none).
    struct TDateText {
        bool Valid = false;
        std::string Bytes;
        int Next = -1;
        int Fields[3] = {0, 0, 0};
        int YearDigits = 0;
        bool Common = false;  // no CR or LF in Bytes, a blank after them: as a change line has
        // Bytes as two masked words, the second ending with their last byte, when they are 1
        // to 16 and Common, and the settings let ParseCommonChange read the rest: its one test.
        bool InWords = false;
        std::uint64_t Head = 0, HeadMask = 0, Last = 0, LastMask = 0;
        std::size_t LastAt = 0;
        unsigned Generation = 0;  // counts the dates kept, for what is worked out from one
    };
    mutable TDateText FLastDate;
    // Resolve's work for the date kept and one log day, less the second of the day.
    struct TResolved {
        unsigned Generation = 0;  // of FLastDate; 0: nothing yet
        std::int64_t Day = 0;
        bool Valid1 = false, Valid2 = false;
        TWallSeconds Base1 = 0, Base2 = 0;  // the dates' midnights, both ways round
    };
    mutable TResolved FResolved;
    void ResolveLastDate(const TLogDay& ADay) const;
    bool ParseDateText(std::string_view AText, std::size_t& APos, int AFields[3],
                       int& AYearDigits) const;
};

PINGARNYA_HOT_INLINE bool TLogLineParser::ParseCommonChange(std::string_view ABytes,
                                                            const TLogDay& ADay, TLogLine& ALine,
                                                            std::size_t& ALength) const {
    // Each step takes only what the same step of Parse and ParseTime would take from the line
    // without its CRs, and gives up wherever they could decide otherwise. The words below
    // hold bytes in the order a little-endian processor loads them.
    if constexpr (std::endian::native != std::endian::little) return false;
    constexpr std::uint64_t ones = 0x0101010101010101ULL, lows = 0x7F7F7F7F7F7F7F7FULL,
                            highs = 0x8080808080808080ULL;
    const TDateText& date = FLastDate;
    const char* const text = ABytes.data();
    const std::size_t length = date.Bytes.size();
    // Room for the date, " 00:00:00 ", the address's words and a status with its line end
    // (a word and two bytes), all read whole; a line nearer the end goes the long way.
    if (!date.InWords || ABytes.size() < length + 32) return false;
    const std::size_t limit = ABytes.size() - 10;
    if ((LoadWord(text) & date.HeadMask) != date.Head ||
        (LoadWord(text + date.LastAt) & date.LastMask) != date.Last || text[length] != ' ')
        return false;
    // The time: one or two digits of hour, then a word from the hour's last digit: a digit,
    // a separator, two digits, a separator, two digits and the blank. A digit where ParseTime
    // looks for an AM/PM text is none.
    const std::size_t hourAt = length + 1;
    const auto firstDigit = static_cast<unsigned char>(text[hourAt] - '0');
    if (firstDigit > 9) return false;
    const bool twoDigits = static_cast<unsigned char>(text[hourAt + 1] - '0') <= 9;
    const std::size_t timeAt = hourAt + twoDigits;
    const std::uint64_t time = LoadWord(text + timeAt);
    const std::uint64_t values = time ^ (ones * '0');  // a digit's value where a digit is
    // Bytes 0, 2, 3, 5 and 6 below 10 as values; bytes 1 and 4 separators; byte 7 the blank.
    constexpr std::uint64_t digitBytes = 0x0080800080800080ULL,
                            separatorBytes = 0x0000008000008000ULL;
    if (((((values & lows) + 0x7676767676767676ULL) | values) & digitBytes) != 0) return false;
    // The bytes equal to AByte, exactly: no carry crosses from one byte to the next.
    const auto equal = [time](char AByte) {
        const std::uint64_t x = time ^ (ones * static_cast<unsigned char>(AByte));
        return ~(((x & lows) + lows) | x) & highs;
    };
    if (((equal(':') | equal('.') | equal(FOwnSeparator)) & separatorBytes) != separatorBytes ||
        (time >> 56) != ' ')
        return false;
    const auto value = [values](int AByte) {
        return static_cast<int>((values >> (8 * AByte)) & 0xFF);
    };
    const int hour = value(0) + 10 * static_cast<int>(firstDigit) * twoDigits;
    const int minute = value(2) * 10 + value(3);
    const int second = value(5) * 10 + value(6);
    if (hour > 23 || minute > 59 || second > 59) return false;
    // The address runs to the first blank or control byte, which must be the blank before
    // the status: then the address holds no blank, so no AM/PM text can stand after the time
    // either, and the line's only CR is the one before its LF.
    const std::size_t address = timeAt + 8;
    std::size_t end = address;
    for (;; end += 8) {
        if (end + 8 > limit) return false;
        const std::uint64_t word = LoadWord(text + end);
        // The bytes below 0x21, of which the lowest one marked is exact: a false mark only
        // ever stands above a true one.
        const std::uint64_t found = (word - ones * 0x21) & ~word & highs;
        if (found != 0) {
            end += static_cast<std::size_t>(std::countr_zero(found)) / 8;
            break;
        }
    }
    if (end == address || text[end] != ' ') return false;
    // The status, then CR LF or LF. Which of the two, by arithmetic rather than a branch:
    // they come in no order a guess could follow.
    const std::uint64_t tail = LoadWord(text + end);
    const std::uint64_t notConnect = (tail & FConnectMask) ^ FConnectWord;
    const std::uint64_t notError = (tail & FErrorMask) ^ FErrorWord;
    if (std::min(notConnect, notError) != 0) return false;  // one test for both
    const bool connect = notConnect == 0;
    std::size_t stop =
        end + FErrorTail.size() +
        (FConnectTail.size() - FErrorTail.size()) * static_cast<std::size_t>(connect);
    stop += static_cast<std::size_t>(text[stop] == '\r');
    if (text[stop] != '\n') return false;
    // The moment inside the log day, of the date read either way round (Resolve).
    if (FResolved.Generation != date.Generation || FResolved.Day != ADay.Days)
        ResolveLastDate(ADay);
    const TResolved& resolved = FResolved;
    const int secondOfDay = hour * 3600 + minute * 60 + second;
    const TWallSeconds moment1 = resolved.Base1 + secondOfDay;
    const TWallSeconds moment2 = resolved.Base2 + secondOfDay;
    const bool inside1 = resolved.Valid1 & (moment1 >= ADay.WindowBegin) &
                         (moment1 < ADay.WindowEnd);
    const bool inside2 = resolved.Valid2 & (moment2 >= ADay.WindowBegin) &
                         (moment2 < ADay.WindowEnd);
    if (!(inside1 | inside2)) return false;
    ALine.Moment = inside1 ? moment1 : moment2;
    ALine.Kind = TLogLineKind::Change;
    ALine.Address = std::string_view(text + address, end - address);
    ALine.Connect = connect;
    ALength = stop + 1;
    return true;
}

}  // namespace pingarnya
