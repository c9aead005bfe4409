#include "report/Report.h"

#include <algorithm>
#include <filesystem>
#include <string_view>

#include "logformat/HostLine.h"
#include "logformat/LogFileLines.h"
#include "platform/rtl/HotPath.h"
#include "platform/rtl/IoError.h"
#include "platform/rtl/OutputFile.h"
#include "platform/rtl/Privilege.h"
#include "platform/rtl/ProgramFolder.h"
#include "platform/rtl/ShortBytes.h"
#include "platform/rtl/TextFile.h"

namespace pingarnya {

TRealSeconds THostReport::TotalOutage() const {
    TRealSeconds total = 0;
    for (const TOutage& outage : Outages) total += outage.Seconds();
    return total;
}

TRealSeconds THostReport::LongestOutage() const {
    TRealSeconds longest = 0;
    for (const TOutage& outage : Outages) longest = std::max(longest, outage.Seconds());
    return longest;
}

TReportBuilder::TReportBuilder(TRealSeconds ARangeBegin, TRealSeconds ARangeEnd, bool AKeepSegments,
                               const TZone& AZone)
    : FKeepSegments(AKeepSegments), FFirstDay(LogDayOf(AZone.WallOf(ARangeBegin))) {
    FReport.Zone = &AZone;
    FReport.RangeBegin = ARangeBegin;
    FReport.RangeEnd = std::max(ARangeBegin, ARangeEnd);
    if (FReport.RangeEnd > FReport.RangeBegin) {
        const std::int64_t lastDay = LogDayOf(AZone.WallOf(FReport.RangeEnd - 1));
        for (std::int64_t day = FFirstDay; day <= lastDay; ++day) {
            TDayAvailability slot;
            slot.Day = day;
            slot.Begin = std::max(FReport.RangeBegin, AZone.RealOf(LogDayBegin(day)));
            slot.End = std::min(FReport.RangeEnd, AZone.RealOf(LogDayBegin(day + 1)));
            FReport.Days.push_back(slot);
        }
    }
    FDaysInOrder = std::is_sorted(
        FReport.Days.begin(), FReport.Days.end(),
        [](const TDayAvailability& A, const TDayAvailability& B) { return A.Begin < B.Begin; });
}

PINGARNYA_HOT_INLINE TRealSeconds TReportBuilder::MomentOf(TWallSeconds AWall, std::int64_t ADay) {
    if (ADay == FZoneDay && FZoneSteady) return AWall - FZoneOffset;
    return ZoneMoment(AWall, ADay);
}

TRealSeconds TReportBuilder::RealMoment(TWallSeconds AWall, std::int64_t ADay) {
    return MomentOf(AWall, ADay);
}

TRealSeconds TReportBuilder::ZoneMoment(TWallSeconds AWall, std::int64_t ADay) {
    const TZone& zone = *FReport.Zone;
    if (ADay != FZoneDay) {
        FZoneDay = ADay;
        FZoneOffset = zone.OffsetAt(zone.RealOf(LogDayBegin(ADay)));
        FZoneSteady = FZoneOffset == zone.OffsetAt(zone.RealOf(LogDayBegin(ADay + 1)));
    }
    if (FZoneSteady) return AWall - FZoneOffset;
    return zone.RealOf(AWall, FLast);
}

PINGARNYA_HOT_INLINE std::size_t TReportBuilder::HostIndex(std::string_view AAddress) {
    const std::uint64_t hash = ShortHash(AAddress.data(), AAddress.size());
    const std::size_t mask = FSlots.size() - 1;
    for (std::size_t at = hash >> FSlotShift; FSlots[at] != 0; at = (at + 1) & mask) {
        const std::size_t host = FSlots[at] - 1;
        // The address is kept beside the host's counts, which the line goes on to change.
        const TTracked& tracked = FStates[host];
        if (AAddress.size() <= sizeof tracked.Key
                ? tracked.KeySize == AAddress.size() &&
                      SameBytes(tracked.Key, AAddress.data(), AAddress.size())
                : FReport.Hosts[host].Address == AAddress)
            return host;
    }
    return AddHost(AAddress);
}

std::size_t TReportBuilder::AddHost(std::string_view AAddress) {
    const std::size_t index = FReport.Hosts.size();
    FReport.Hosts.emplace_back().Address = std::string(AAddress);
    FOutages.emplace_back();
    TTracked& tracked = FStates.emplace_back();
    if (AAddress.size() <= sizeof tracked.Key) {
        tracked.KeySize = static_cast<std::uint8_t>(AAddress.size());
        std::copy(AAddress.begin(), AAddress.end(), std::begin(tracked.Key));
    } else {
        tracked.KeySize = LongKey;
    }
    const auto place = [this](std::size_t AHost) {
        const std::size_t mask = FSlots.size() - 1;
        const std::string& address = FReport.Hosts[AHost].Address;
        std::size_t at = ShortHash(address.data(), address.size()) >> FSlotShift;
        while (FSlots[at] != 0) at = (at + 1) & mask;
        // Hosts beyond what a slot counts would take terabytes of memory first.
        FSlots[at] = static_cast<std::uint32_t>(AHost + 1);
    };
    // At most an eighth full, so that a search nearly always ends at its first slot (a
    // search that goes on is a branch guessed wrong).
    if (8 * FStates.size() > FSlots.size()) {
        FSlots.assign(2 * FSlots.size(), 0);
        --FSlotShift;
        for (std::size_t host = 0; host < FStates.size(); ++host) place(host);
    } else {
        place(index);
    }
    return index;
}

void TReportBuilder::AddListedHost(std::string_view AAddress, std::string_view AName) {
    const std::size_t count = FReport.Hosts.size();
    const std::size_t index = HostIndex(AAddress);
    if (index == count) FReport.Hosts[index].Name = std::string(AName);
}

PINGARNYA_HOT_INLINE std::size_t TReportBuilder::DaySlotOf(TRealSeconds AMoment) {
    const std::vector<TDayAvailability>& days = FReport.Days;
    // Stretches come in the order of time: nearly always in the day of the stretch before.
    const std::size_t hint = FDayHint;
    if (FDaysInOrder && hint < days.size() && days[hint].Begin <= AMoment &&
        (hint + 1 == days.size() || AMoment < days[hint + 1].Begin))
        return hint;
    return SearchDaySlot(AMoment);
}

std::size_t TReportBuilder::SearchDaySlot(TRealSeconds AMoment) {
    const std::vector<TDayAvailability>& days = FReport.Days;
    auto slot = std::upper_bound(
        days.begin(), days.end(), AMoment,
        [](TRealSeconds AMoment2, const TDayAvailability& ADay) { return AMoment2 < ADay.Begin; });
    if (slot != days.begin()) --slot;
    FDayHint = static_cast<std::size_t>(slot - days.begin());
    return FDayHint;
}

PINGARNYA_HOT_INLINE void TReportBuilder::AddSegment(std::size_t AHost, THostState AState,
                                                     TRealSeconds ABegin, TRealSeconds AEnd) {
    ABegin = std::max(ABegin, FReport.RangeBegin);
    AEnd = std::min(AEnd, FReport.RangeEnd);
    if (AEnd <= ABegin || AState == THostState::Unknown) return;
    TTracked& tracked = FStates[AHost];
    // Up or down as a factor, not a branch: stretches of either come in no order.
    const TRealSeconds up = AState == THostState::Up ? 1 : 0;
    tracked.Known += AEnd - ABegin;
    tracked.Up += (AEnd - ABegin) * up;
    // The share of each log day the stretch covers.
    auto slot = FReport.Days.begin() + static_cast<std::ptrdiff_t>(DaySlotOf(ABegin));
    if (slot != FReport.Days.end() && ABegin < slot->End && AEnd <= slot->End) {
        // Nearly always inside one day: what the loop below does for it.
        slot->Known += AEnd - ABegin;
        slot->Up += (AEnd - ABegin) * up;
    } else {
        for (TRealSeconds begin = ABegin; begin < AEnd && slot != FReport.Days.end(); ++slot) {
            const TRealSeconds end = std::min(AEnd, slot->End);
            if (end <= begin) continue;
            slot->Known += end - begin;
            slot->Up += (end - begin) * up;
            begin = end;
        }
    }
    if (FKeepSegments) {
        THostReport& host = FReport.Hosts[AHost];
        if (!host.Segments.empty() && host.Segments.back().State == AState &&
            host.Segments.back().End == ABegin) {
            host.Segments.back().End = AEnd;
        } else {
            host.Segments.push_back({ABegin, AEnd, AState});
        }
    }
}

void TReportBuilder::OpenRun(TRealSeconds ABegin) {
    FRunOpen = true;
    FRunBegin = ABegin;
    if (!FAnyRun) FFirstRunBegin = ABegin;
    FAnyRun = true;
}

void TReportBuilder::EndRun(TRealSeconds AEnd, TOutageEnd AEnding) {
    if (!FRunOpen) return;
    for (std::size_t i = 0; i < FStates.size(); ++i) {
        TTracked& tracked = FStates[i];
        if (tracked.State != THostState::Unknown) AddSegment(i, tracked.State, tracked.Since, AEnd);
        tracked.State = THostState::Unknown;
        // What follows the run is not watched: an "Error" in the next run is an outage of its
        // own, and the time between counts for neither.
        if (tracked.OutageOpen) {
            TOutage& outage = FOutages[i].back();
            outage.End = std::clamp(AEnd, outage.Begin, FReport.RangeEnd);
            outage.Ending = AEnding;
            tracked.OutageOpen = false;
        }
    }
    const TRealSeconds begin = std::max(FRunBegin, FReport.RangeBegin);
    const TRealSeconds end = std::min(AEnd, FReport.RangeEnd);
    if (end > begin) FReport.Monitored += end - begin;
    FRunOpen = false;
}

PINGARNYA_HOT_INLINE void TReportBuilder::AddChangeAt(std::string_view AAddress, bool AConnect,
                                                      TRealSeconds AMoment) {
    // A run whose start lies before the first file read.
    if (!FRunOpen) OpenRun(AMoment);
    const std::size_t index = HostIndex(AAddress);
    TTracked& tracked = FStates[index];
    const THostState state = AConnect ? THostState::Up : THostState::Down;
    if (tracked.State != THostState::Unknown)
        AddSegment(index, tracked.State, tracked.Since, AMoment);
    tracked.State = state;
    tracked.Since = AMoment;
    // An outage is told within the range: a line a moment before its first day's 08:00
    // (the slack a day file allows) starts one at the range's beginning.
    const TRealSeconds inRange = std::clamp(AMoment, FReport.RangeBegin, FReport.RangeEnd);
    if (state == THostState::Down && !tracked.OutageOpen) {
        FOutages[index].push_back({inRange, inRange, TOutageEnd::StillDown});
        tracked.OutageOpen = true;
    } else if (state == THostState::Up && tracked.OutageOpen) {
        TOutage& outage = FOutages[index].back();
        outage.End = inRange;
        outage.Ending = TOutageEnd::Connect;
        tracked.OutageOpen = false;
    }
    if (tracked.LastStatus != state) tracked.LastSince = AMoment;
    tracked.LastStatus = state;
}

PINGARNYA_HOT_INLINE bool TReportBuilder::AddChange(std::string_view AAddress, bool AConnect,
                                                    TRealSeconds AMoment) {
    if (FAnyLine && AMoment < FLast) return false;
    FAnyLine = true;
    AddChangeAt(AAddress, AConnect, AMoment);
    FLast = AMoment;
    return true;
}

bool TReportBuilder::Add(const TLogLine& ALine) {
    // Written with the entry that follows it, by whichever run writes that: it says nothing
    // of its own about which run was alive, and its moment may lie a little after that entry's.
    if (ALine.Kind == TLogLineKind::Creation) return true;
    if (FAnyLine && ALine.Moment < FLast) return false;
    const TRealSeconds moment = ALine.Moment;
    FAnyLine = true;
    switch (ALine.Kind) {
    case TLogLineKind::Creation: break;
    case TLogLineKind::Start:
        EndRun(FLast);  // a run that ended without a close line ends at its last line
        OpenRun(moment);
        break;
    case TLogLineKind::Close:
        if (!FRunOpen) OpenRun(moment);
        EndRun(moment);
        break;
    case TLogLineKind::Change: AddChangeAt(ALine.Address, ALine.Connect, moment); break;
    }
    FLast = moment;
    return true;
}

void TReportBuilder::AddUnparsed(std::string AFile, std::size_t ALine) {
    ++FReport.UnparsedCount;
    if (FReport.Unparsed.size() < KeptUnparsedPlaces)
        FReport.Unparsed.push_back({std::move(AFile), ALine});
}

void TReportBuilder::AddSkippedLink(std::string AName) {
    FReport.SkippedLinks.push_back(std::move(AName));
}

void TReportBuilder::AddSkippedOther(std::string AName) {
    FReport.SkippedOther.push_back(std::move(AName));
}

void TReportBuilder::CountFile(std::size_t ALines) {
    ++FReport.FilesRead;
    FReport.LinesRead += ALines;
}

TReport TReportBuilder::Finish(TRealSeconds ANow, bool AStartAtFirstMoment) {
    if (FRunOpen) {
        const std::int64_t lastDay = LogDayOf(FReport.Wall(FLast));
        const std::int64_t nowDay = LogDayOf(FReport.Wall(ANow));
        const bool running = ANow > 0 && ANow >= FLast && nowDay - lastDay >= 0 &&
                             nowDay - lastDay <= 1;
        if (running) EndRun(ANow, TOutageEnd::StillDown);
        else EndRun(FLast);
    }
    for (std::size_t i = 0; i < FStates.size(); ++i) {
        const TTracked& tracked = FStates[i];
        THostReport& host = FReport.Hosts[i];
        host.Known = tracked.Known;
        host.Up = tracked.Up;
        host.LastStatus = tracked.LastStatus;
        host.LastSince = tracked.LastSince;
        host.Outages = std::move(FOutages[i]);
    }
    constexpr TRealSeconds Week = 7 * 86400;  // s
    if (AStartAtFirstMoment && FAnyRun && ANow > 0 && FFirstRunBegin > FReport.RangeBegin &&
        FFirstRunBegin < FReport.RangeEnd && FFirstRunBegin > ANow - Week) {
        // Nothing was known before it: no stretch, no outage and no monitored time moves.
        FReport.RangeBegin = FFirstRunBegin;
        std::erase_if(FReport.Days,
                      [&](const TDayAvailability& ADay) { return ADay.End <= FReport.RangeBegin; });
        if (!FReport.Days.empty())
            FReport.Days.front().Begin = std::max(FReport.Days.front().Begin, FReport.RangeBegin);
    }
    return std::move(FReport);
}

std::vector<TLogFile> ListLogFiles(const std::string& AFolder) {
    std::vector<std::string> names;
    if (!FolderFileNames(AFolder, names)) {
        if (!FolderExists(AFolder)) throw EReportError("No log folder " + AFolder);
        throw EReportError("Cannot read the log folder " + AFolder);
    }
    std::vector<TLogFile> files;
    for (std::string& name : names) {
        std::int64_t day = 0;
        if (LogFileDay(name, day)) files.push_back({day, std::move(name)});
    }
    std::sort(files.begin(), files.end(),
              [](const TLogFile& A, const TLogFile& B) { return A.Day < B.Day; });
    return files;
}

namespace {

// Folder names end in the system's separators: "/", and on Windows "\\" too.
bool IsSeparator(char AChar) {
    return std::string_view(PathSeparators()).find(AChar) != std::string_view::npos;
}

std::string ParentOf(const std::string& AFolder) {
    std::string folder = ResolvedFolder(AFolder);
    while (folder.size() > 1 && IsSeparator(folder.back())) folder.pop_back();
    std::size_t slash = folder.size();
    while (slash > 0 && !IsSeparator(folder[slash - 1])) --slash;
    if (slash == 0) return "";
    return folder.substr(0, slash);
}

}  // namespace

std::string ResolvedFolder(const std::string& AFolder) {
    namespace fs = std::filesystem;
    if (AFolder.empty()) return AFolder;
    std::error_code failed;
    // Lexically: "." and ".." are taken out by name, so a link at the last name stays the
    // folder named, as the monitor sees it, and is not swapped for where it points.
    const fs::path absolute = fs::absolute(fs::path(AFolder), failed);
    if (failed) return AFolder;
    std::string resolved = absolute.lexically_normal().string();
    while (resolved.size() > 1 && IsSeparator(resolved.back()) &&
           !(resolved.size() == 3 && resolved[1] == ':'))
        resolved.pop_back();
    return resolved;
}

void AddLogFile(TReportBuilder& ABuilder, const TLogLineParser& AParser, TLogFileLines& ALines,
                const std::string& AName, std::int64_t ADay) {
    const TLogDay day(ADay);
    TLogLine parsed;
    std::string_view text;
    std::size_t count = 0;
    std::size_t length = 0;
    for (;;) {
        if (AParser.ParseCommonChange(ALines.Rest(), day, parsed, length)) {
            ALines.Skip(length);
            ++count;
            if (!ABuilder.AddChange(parsed.Address, parsed.Connect,
                                    ABuilder.MomentOf(parsed.Moment, ADay)))
                ABuilder.AddUnparsed(AName, count);
            continue;
        }
        if (!ALines.NextRaw(text)) break;
        bool taken = AParser.Parse(ALines.Cleaned(text), day, parsed);
        ++count;
        if (taken) {
            parsed.Moment = ABuilder.RealMoment(parsed.Moment, ADay);
            taken = ABuilder.Add(parsed);
        }
        if (!taken) ABuilder.AddUnparsed(AName, count);
    }
    ABuilder.CountFile(count);
}

TReport BuildReport(const TReportRequest& ARequest, const TFormatSettings& ASettings) {
    if (ARequest.FromDay && ARequest.ToDay && *ARequest.FromDay > *ARequest.ToDay) {
        throw EReportError("--from is after --to");
    }
    std::vector<TLogFile> files = ListLogFiles(ARequest.LogFolder);
    std::erase_if(files, [&](const TLogFile& AFile) {
        return (ARequest.FromDay && AFile.Day < *ARequest.FromDay) ||
               (ARequest.ToDay && AFile.Day > *ARequest.ToDay);
    });
    if (files.empty())
        throw EReportError("No log files l_YYMMDD.log in the range in " + ARequest.LogFolder);

    const std::int64_t firstDay = ARequest.FromDay.value_or(files.front().Day);
    const TZone& zone = *ARequest.Zone;
    std::int64_t lastDay = ARequest.ToDay.value_or(files.back().Day);
    // A monitor that runs on quietly writes no file for the new log day until a host
    // changes: the range goes on to the report's time when that lies in the next day.
    if (!ARequest.ToDay && ARequest.Now > 0 &&
        LogDayOf(zone.WallOf(ARequest.Now)) == files.back().Day + 1)
        lastDay = files.back().Day + 1;
    const TRealSeconds begin = zone.RealOf(LogDayBegin(firstDay));
    const TRealSeconds end = zone.RealOf(LogDayBegin(lastDay + 1));
    // A log day that is not over yet ends now.
    const TRealSeconds rangeEnd = ARequest.Now > begin && ARequest.Now < end ? ARequest.Now : end;

    TReportBuilder builder(begin, rangeEnd, ARequest.KeepSegments, zone);
    std::string line;
    const std::string config =
        ARequest.HostList.empty() ? ParentOf(ARequest.LogFolder) + "config.ini" : ARequest.HostList;
    // The list is optional: without it the report names hosts by address only. With raised
    // rights a link there is not followed, as the monitor does not follow one.
    const fileos::TLinks configLinks = RunsWithRaisedRights() ? fileos::TLinks::Refuse
                                                              : fileos::TLinks::Follow;
    try {
        TTextReader reader(config, 64 * 1024, configLinks);
        while (!reader.Eof()) {
            reader.ReadLine(line);
            const THostLine host = SplitHostLine(line);
            builder.AddListedHost(host.Address, host.Name);
        }
        reader.Close();
    } catch (const EInOutError& error) {
        if (configLinks == fileos::TLinks::Refuse && outputfile::IsLink(config)) {
            builder.AddSkippedLink("config.ini");
        } else if (error.ErrorCode() != ioFileNotFound) {
            throw EReportError("Cannot read " + config + ": " + error.Message());
        }
    }

    // Nothing is written before every file has been read, so a file that cannot be read
    // stops the report before any output.
    const TLogLineParser parser(ASettings);
    TLogFileLines lines;
    for (const TLogFile& file : files) {
        const std::string path = PathInFolder(ARequest.LogFolder, file.Name);
        try {
            // Never through a link: whoever can write the log folder could point one at a
            // file only the report's user may read.
            lines.Load(path, fileos::TLinks::Refuse);
        } catch (const EInOutError& error) {
            // Whoever can write the log folder can put anything under a day file's name: only
            // a plain file that cannot be read stops the report.
            switch (outputfile::WhatStands(path)) {
            case outputfile::TStanding::Link:
            case outputfile::TStanding::SystemLink:
            case outputfile::TStanding::OwnLink: builder.AddSkippedLink(file.Name); continue;
            case outputfile::TStanding::Folder:
            case outputfile::TStanding::Special: builder.AddSkippedOther(file.Name); continue;
            default: throw EReportError("Cannot read " + path + ": " + error.Message());
            }
        }
        AddLogFile(builder, parser, lines, file.Name, file.Day);
    }
    return builder.Finish(ARequest.Now, !ARequest.FromDay);
}

}  // namespace pingarnya
