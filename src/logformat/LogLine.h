#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "logformat/LogDay.h"
#include "platform/rtl/Regional.h"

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
        // Bytes as two words, the second ending with their last byte, when they are 8 to 16.
        bool InWords = false;
        std::uint64_t Head = 0, Last = 0;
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

}  // namespace pingarnya
