#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/HistoryStats.h"
#include "logformat/LogLine.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Regional.h"
#include "report/WallTime.h"
#include "report/Zone.h"

namespace pingarnya {

// Input the report cannot be made from: no log folder, no log file in the range, a file that
// cannot be read. The message says which.
class EReportError : public Exception {
public:
    using Exception::Exception;
    PINGARNYA_EXCEPTION_CLASS_NAME(EReportError)
};

enum class THostState : std::uint8_t { Unknown, Up, Down };

struct TSegment {
    TRealSeconds Begin;
    TRealSeconds End;
    THostState State;
};

// How an outage's End came: a "Connect" ended it; or its run ended while the host was down
// (a close line, or the last line of a run the monitor left without one), after which the
// host's status is unknown; or the monitor still runs and the host is down at the report's
// own time.
enum class TOutageEnd : std::uint8_t { Connect, RunEnded, StillDown };

// A stretch of "Error" from the change line that began it to the "Connect" that ended it, or
// to the end of its run: an outage never reaches into time nobody watched.
struct TOutage {
    TRealSeconds Begin = 0;
    TRealSeconds End = 0;
    TOutageEnd Ending = TOutageEnd::StillDown;
    // No "Connect" was seen to end it.
    bool Open() const { return Ending != TOutageEnd::Connect; }
    TRealSeconds Seconds() const { return End > Begin ? End - Begin : 0; }
};

struct THostReport {
    std::string Address;     // bytes as the log and config.ini hold them
    std::string Name;        // from config.ini; empty for an address the list no longer holds
    TRealSeconds Known = 0;  // s of known status inside the range
    TRealSeconds Up = 0;     // s of "Connect" inside the range
    std::vector<TOutage> Outages;
    THostState LastStatus = THostState::Unknown;  // of the last change line
    TRealSeconds LastSince = 0;                   // since when that status held
    std::vector<TSegment> Segments;               // known stretches, in order; only when asked for

    TRealSeconds TotalOutage() const;
    TRealSeconds LongestOutage() const;
};

// Moments and spans below are real time (TRealSeconds, Zone.h); the report's Zone shows them
// on the wall clock.
struct TDayAvailability {
    std::int64_t Day = 0;    // log date, days since 1970
    TRealSeconds Begin = 0;  // the day's 08:00, or the range's beginning
    TRealSeconds End = 0;    // the next day's 08:00, or the range's end
    TRealSeconds Up = 0;     // summed over the hosts
    TRealSeconds Known = 0;
};

constexpr std::size_t KeptUnparsedPlaces = 1000;

struct TUnparsedLine {
    std::string File;
    std::size_t Line = 0;
};

// A stretch of the latency chart: its exchanges' summary.
struct TLatencyBin {
    TRealSeconds Begin = 0;
    TRealSeconds End = 0;
    THistorySummary Summary;
};

// A host's round-trip times and loss from the history over the report's range: in all, per
// log day (aligned with TReport::Days) and per stretch of the chart.
struct THostLatency {
    THistorySummary Range;
    std::vector<THistorySummary> Days;
    std::vector<TLatencyBin> Bins;
};

// The history beside the log, aligned with TReport::Hosts.
struct TReportLatency {
    std::vector<THostLatency> Hosts;
};

struct TReport {
    TRealSeconds RangeBegin = 0;
    TRealSeconds RangeEnd = 0;
    TRealSeconds Monitored = 0;  // s inside the range with the monitor running
    std::vector<THostReport> Hosts;
    std::vector<TDayAvailability> Days;
    // Lines that are none of the four kinds: how many, and where the first of them are (a
    // folder of something else must not fill the memory with their places).
    std::size_t UnparsedCount = 0;
    std::vector<TUnparsedLine> Unparsed;
    std::size_t FilesRead = 0;
    std::size_t LinesRead = 0;
    const TZone* Zone = &UtcZone();  // the wall clock of the log
    // Names in the log folder that a link stands at, not read: the monitor never writes
    // through one, so its lines are not the monitor's.
    std::vector<std::string> SkippedLinks;
    // Names of day files where something else stands (a folder, a FIFO, a device): the
    // monitor writes only plain files, and one that cannot be read must not stop the report.
    std::vector<std::string> SkippedOther;
    // From history.sqlite in the log folder, when it is there (ReadReportLatency).
    std::optional<TReportLatency> Latency;

    TRealSeconds Unknown() const { return RangeEnd - RangeBegin - Monitored; }
    // A moment as the log's wall clock shows it.
    TWallSeconds Wall(TRealSeconds AMoment) const { return Zone->WallOf(AMoment); }
};

class TLogFileLines;

// Turns the lines of the log, in the order written, into the report. Runs go from a start
// line to the close line or, without one, to the last line before the next start; a host's
// status is unknown outside runs and until its first change line in a run. The latest run
// without a close line may still be running: see Finish.
class TReportBuilder {
public:
    // The range is [ARangeBegin, ARangeEnd) in real time; AKeepSegments keeps each host's
    // stretches; AZone places the log's wall-clock moments (it must outlive the report).
    TReportBuilder(TRealSeconds ARangeBegin, TRealSeconds ARangeEnd, bool AKeepSegments,
                   const TZone& AZone = UtcZone());

    // A host of config.ini, in list order; the first name of an address wins.
    void AddListedHost(std::string_view AAddress, std::string_view AName);
    // ALine's moment is real time (RealMoment gives it). False, taking nothing, for a line
    // whose moment lies before the latest one taken: the
    // caller lists it as not understood. Time never runs backwards in one log, so such a line
    // is a clock set back or a line that is not the monitor's, and either would bend totals.
    bool Add(const TLogLine& ALine);
    void AddUnparsed(std::string AFile, std::size_t ALine);
    void CountFile(std::size_t ALines);
    void AddSkippedLink(std::string AName);
    void AddSkippedOther(std::string AName);
    // The real moment of a line's wall-clock moment in the log day ADay: within a day whose
    // offset does not change, one subtraction.
    TRealSeconds RealMoment(TWallSeconds AWall, std::int64_t ADay);
    // ANow is the report's own time, 0 when it has none. While the monitor runs its log holds
    // only changes, so the latest run without a close line is monitored up to ANow when ANow
    // lies in the log day of the run's last line or the next (a host down 90 s ago is down for
    // 90 s); a run left longer ago, or an earlier one, ends at its last line. With
    // AStartAtFirstMoment the range begins where monitoring first began, when that is later
    // than its beginning and than a week before ANow (a new monitor's first hours fill the
    // page, not a sliver at its right edge).
    TReport Finish(TRealSeconds ANow = 0, bool AStartAtFirstMoment = false);

private:
    // AddLogFile's short way: Add for a change line, the address, status and real moment
    // given apart, and RealMoment, both compiled into its loop.
    friend void AddLogFile(TReportBuilder& ABuilder, const TLogLineParser& AParser,
                           TLogFileLines& ALines, const std::string& AName, std::int64_t ADay);
    bool AddChange(std::string_view AAddress, bool AConnect, TRealSeconds AMoment);
    TRealSeconds MomentOf(TWallSeconds AWall, std::int64_t ADay);
    // A host's state while the lines are read, with what each of its change lines adds to:
    // one cache line, so that a line of a log of many hosts touches few places in memory.
    struct alignas(64) TTracked {
        TRealSeconds Since = 0;
        TRealSeconds Known = 0;
        TRealSeconds Up = 0;
        TRealSeconds LastSince = 0;
        THostState State = THostState::Unknown;
        THostState LastStatus = THostState::Unknown;
        bool OutageOpen = false;
        std::uint8_t KeySize = 0;  // of the address when Key holds it, else LongKey
        char Key[28] = {};
    };
    static constexpr std::uint8_t LongKey = 0xFF;

    void AddChangeAt(std::string_view AAddress, bool AConnect, TRealSeconds AMoment);
    std::size_t HostIndex(std::string_view AAddress);
    std::size_t AddHost(std::string_view AAddress);
    // The day of FReport.Days a moment falls in, as a search of the days' beginnings finds it
    // (the first day for a moment before them).
    std::size_t DaySlotOf(TRealSeconds AMoment);
    std::size_t SearchDaySlot(TRealSeconds AMoment);
    TRealSeconds ZoneMoment(TWallSeconds AWall, std::int64_t ADay);  // RealMoment's long way
    void AddSegment(std::size_t AHost, THostState AState, TRealSeconds ABegin, TRealSeconds AEnd);
    void EndRun(TRealSeconds AEnd, TOutageEnd AEnding = TOutageEnd::RunEnded);
    void OpenRun(TRealSeconds ABegin);

    TReport FReport;
    bool FKeepSegments;
    // The hosts by address: open addressing over a power-of-two table, since every line of
    // the log looks one up and a general map's bucket arithmetic was most of a line's cost.
    std::vector<std::uint32_t> FSlots = std::vector<std::uint32_t>(64);  // host index + 1; 0: empty
    int FSlotShift = 64 - 6;  // a hash's slot is its top bits
    std::vector<TTracked> FStates;
    std::vector<std::vector<TOutage>> FOutages;  // each host's, moved into the report at the end
    std::int64_t FFirstDay;
    bool FDaysInOrder = false;  // the days' beginnings never go back (the hint below needs it)
    std::size_t FDayHint = 0;   // the day the last stretch began in
    bool FRunOpen = false;
    TRealSeconds FRunBegin = 0;
    TRealSeconds FLast = 0;  // the latest moment of any line so far
    bool FAnyRun = false;
    TRealSeconds FFirstRunBegin = 0;  // where monitoring first began
    bool FAnyLine = false;
    std::int64_t FZoneDay = INT64_MIN;  // the log day whose offset is below
    bool FZoneSteady = false;           // one offset all that day
    std::int64_t FZoneOffset = 0;
};

// A log file of the folder: the log date of its name, and the name.
struct TLogFile {
    std::int64_t Day;
    std::string Name;
};
// The files named l_YYMMDD.log (a real date, years 2000 to 2099) in AFolder, by date.
// Raises EReportError when the folder is missing or cannot be listed.
std::vector<TLogFile> ListLogFiles(const std::string& AFolder);

// The folder AFolder names, made absolute and without "." and ".." (a link at its last name
// kept, not followed), so that its parent is the folder that holds it: config.ini's.
std::string ResolvedFolder(const std::string& AFolder);

// Reads the day file APath into ABuilder as the log day ADay, listing lines it cannot place
// (AName names the file in that list). Raises EInOutError when the file cannot be read.
void AddLogFile(TReportBuilder& ABuilder, const TLogLineParser& AParser, TLogFileLines& ALines,
                const std::string& AName, std::int64_t ADay);

struct TReportRequest {
    std::string LogFolder;  // the log folder
    // The host list that names the log's addresses; empty: config.ini beside the log folder.
    std::string HostList;
    std::optional<std::int64_t> FromDay;  // first log date, days since 1970
    std::optional<std::int64_t> ToDay;    // last log date
    bool KeepSegments = false;
    // The report's own time, 0 for none: the range ends here at the latest, the latest run
    // without a close line may run up to it, and a new monitor's range begins where it began.
    TRealSeconds Now = 0;
    const TZone* Zone = &UtcZone();  // the wall clock the log was written in
};

// Reads config.ini (when there) and every log file in the range. Raises EReportError.
TReport BuildReport(const TReportRequest& ARequest, const TFormatSettings& ASettings);

}  // namespace pingarnya
