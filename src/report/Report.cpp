#include "report/Report.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "logformat/HostLine.h"
#include "logformat/LogFileLines.h"
#include "platform/rtl/IoError.h"
#include "platform/rtl/OutputFile.h"
#include "platform/rtl/Privilege.h"
#include "platform/rtl/ProgramFolder.h"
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
}

TRealSeconds TReportBuilder::RealMoment(TWallSeconds AWall, std::int64_t ADay) {
    const TZone& zone = *FReport.Zone;
    if (ADay != FZoneDay) {
        FZoneDay = ADay;
        FZoneOffset = zone.OffsetAt(zone.RealOf(LogDayBegin(ADay)));
        FZoneSteady = FZoneOffset == zone.OffsetAt(zone.RealOf(LogDayBegin(ADay + 1)));
    }
    if (FZoneSteady) return AWall - FZoneOffset;
    return zone.RealOf(AWall, FLast);
}

namespace {

// A hash of a short text, eight bytes at a time.
std::uint64_t HashOf(std::string_view AText) {
    std::uint64_t hash = 0x9E3779B97F4A7C15ULL ^ AText.size();
    std::size_t i = 0;
    for (; i + 8 <= AText.size(); i += 8) {
        std::uint64_t chunk;
        std::memcpy(&chunk, AText.data() + i, 8);
        hash = (hash ^ chunk) * 0xFF51AFD7ED558CCDULL;
        hash ^= hash >> 32;
    }
    std::uint64_t tail = 0;
    std::memcpy(&tail, AText.data() + i, AText.size() - i);
    // MurmurHash3's finish, so that every bit of the text reaches the low bits the table uses.
    hash ^= tail;
    hash ^= hash >> 33;
    hash *= 0xFF51AFD7ED558CCDULL;
    hash ^= hash >> 33;
    hash *= 0xC4CEB9FE1A85EC53ULL;
    return hash ^ (hash >> 33);
}

}  // namespace

std::size_t TReportBuilder::HostIndex(std::string_view AAddress) {
    const std::uint64_t hash = HashOf(AAddress);
    const std::size_t mask = FSlots.size() - 1;
    std::size_t at = hash & mask;
    for (; FSlots[at].Host != 0; at = (at + 1) & mask) {
        const TSlot& slot = FSlots[at];
        if (slot.Hash == hash && FReport.Hosts[slot.Host - 1].Address == AAddress)
            return slot.Host - 1;
    }
    const std::size_t index = FReport.Hosts.size();
    FReport.Hosts.emplace_back().Address = std::string(AAddress);
    FStates.emplace_back();
    FSlots[at] = {hash, index + 1};
    // At most half full, so that a search ends soon.
    if (2 * FReport.Hosts.size() > FSlots.size()) {
        std::vector<TSlot> slots(2 * FSlots.size());
        const std::size_t wider = slots.size() - 1;
        for (const TSlot& slot : FSlots) {
            if (slot.Host == 0) continue;
            std::size_t to = slot.Hash & wider;
            while (slots[to].Host != 0) to = (to + 1) & wider;
            slots[to] = slot;
        }
        FSlots.swap(slots);
    }
    return index;
}

void TReportBuilder::AddListedHost(std::string_view AAddress, std::string_view AName) {
    const std::size_t count = FReport.Hosts.size();
    const std::size_t index = HostIndex(AAddress);
    if (index == count) FReport.Hosts[index].Name = std::string(AName);
}

void TReportBuilder::AddSegment(std::size_t AHost, THostState AState, TRealSeconds ABegin,
                                TRealSeconds AEnd) {
    ABegin = std::max(ABegin, FReport.RangeBegin);
    AEnd = std::min(AEnd, FReport.RangeEnd);
    if (AEnd <= ABegin || AState == THostState::Unknown) return;
    THostReport& host = FReport.Hosts[AHost];
    const bool up = AState == THostState::Up;
    host.Known += AEnd - ABegin;
    if (up) host.Up += AEnd - ABegin;
    // The share of each log day the stretch covers.
    auto slot = std::upper_bound(
        FReport.Days.begin(), FReport.Days.end(), ABegin,
        [](TRealSeconds AMoment, const TDayAvailability& ADay) { return AMoment < ADay.Begin; });
    if (slot != FReport.Days.begin()) --slot;
    for (TRealSeconds begin = ABegin; begin < AEnd && slot != FReport.Days.end(); ++slot) {
        const TRealSeconds end = std::min(AEnd, slot->End);
        if (end <= begin) continue;
        slot->Known += end - begin;
        if (up) slot->Up += end - begin;
        begin = end;
    }
    if (FKeepSegments) {
        if (!host.Segments.empty() && host.Segments.back().State == AState &&
            host.Segments.back().End == ABegin) {
            host.Segments.back().End = AEnd;
        } else {
            host.Segments.push_back({ABegin, AEnd, AState});
        }
    }
}

void TReportBuilder::EndRun(TRealSeconds AEnd) {
    if (!FRunOpen) return;
    for (std::size_t i = 0; i < FStates.size(); ++i) {
        TTracked& tracked = FStates[i];
        if (tracked.State != THostState::Unknown) AddSegment(i, tracked.State, tracked.Since, AEnd);
        tracked.State = THostState::Unknown;
    }
    const TRealSeconds begin = std::max(FRunBegin, FReport.RangeBegin);
    const TRealSeconds end = std::min(AEnd, FReport.RangeEnd);
    if (end > begin) FReport.Monitored += end - begin;
    FDataEnd = std::max(FDataEnd, AEnd);
    FRunOpen = false;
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
        FRunOpen = true;
        FRunBegin = moment;
        break;
    case TLogLineKind::Close:
        if (!FRunOpen) {
            FRunOpen = true;
            FRunBegin = moment;
        }
        EndRun(moment);
        break;
    case TLogLineKind::Change: {
        if (!FRunOpen) {
            // A run whose start lies before the first file read.
            FRunOpen = true;
            FRunBegin = moment;
        }
        const std::size_t index = HostIndex(ALine.Address);
        TTracked& tracked = FStates[index];
        THostReport& host = FReport.Hosts[index];
        const THostState state = ALine.Connect ? THostState::Up : THostState::Down;
        if (tracked.State != THostState::Unknown)
            AddSegment(index, tracked.State, tracked.Since, moment);
        tracked.State = state;
        tracked.Since = moment;
        // An outage is told within the range: a line a moment before its first day's 08:00
        // (the slack a day file allows) starts one at the range's beginning.
        const TRealSeconds inRange = std::clamp(moment, FReport.RangeBegin, FReport.RangeEnd);
        if (state == THostState::Down && !tracked.OutageOpen) {
            host.Outages.push_back({inRange, inRange, true});
            tracked.OutageOpen = true;
        } else if (state == THostState::Up && tracked.OutageOpen) {
            host.Outages.back().End = inRange;
            host.Outages.back().Open = false;
            tracked.OutageOpen = false;
        }
        if (host.LastStatus != state) {
            host.LastStatus = state;
            host.LastSince = moment;
        }
        break;
    }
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

void TReportBuilder::CountFile(std::size_t ALines) {
    ++FReport.FilesRead;
    FReport.LinesRead += ALines;
}

TReport TReportBuilder::Finish() {
    EndRun(FLast);
    for (std::size_t i = 0; i < FStates.size(); ++i) {
        if (FStates[i].OutageOpen)
            FReport.Hosts[i].Outages.back().End =
                std::clamp(FDataEnd, FReport.Hosts[i].Outages.back().Begin, FReport.RangeEnd);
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

std::string Joined(const std::string& AFolder, const std::string& AName) {
    if (!AFolder.empty() && !IsSeparator(AFolder.back()))
        return AFolder + PathSeparators()[0] + AName;
    return AFolder + AName;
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
    while (ALines.Next(text)) {
        ++count;
        bool taken = AParser.Parse(text, day, parsed);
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
    const std::int64_t lastDay = ARequest.ToDay.value_or(files.back().Day);
    const TZone& zone = *ARequest.Zone;
    const TRealSeconds begin = zone.RealOf(LogDayBegin(firstDay));
    const TRealSeconds end = zone.RealOf(LogDayBegin(lastDay + 1));
    // A log day that is not over yet ends now.
    const TRealSeconds rangeEnd = ARequest.Now > begin && ARequest.Now < end ? ARequest.Now : end;

    TReportBuilder builder(begin, rangeEnd, ARequest.KeepSegments, zone);
    std::string line;
    const std::string config = ParentOf(ARequest.LogFolder) + "config.ini";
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
        const std::string path = Joined(ARequest.LogFolder, file.Name);
        try {
            // Never through a link: whoever can write the log folder could point one at a
            // file only the report's user may read.
            lines.Load(path, fileos::TLinks::Refuse);
        } catch (const EInOutError& error) {
            if (outputfile::IsLink(path)) {
                builder.AddSkippedLink(file.Name);
                continue;
            }
            throw EReportError("Cannot read " + path + ": " + error.Message());
        }
        AddLogFile(builder, parser, lines, file.Name, file.Day);
    }
    return builder.Finish();
}

}  // namespace pingarnya
