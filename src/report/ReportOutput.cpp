/*
 * Turns a finished report into three texts: a table for the terminal, an outage list as CSV, and a
 * self-contained web page with inline drawings. The report is read and left unchanged; text is
 * built by appending to one string, which the caller writes out. Bytes from the log pass first
 * through a conversion to UTF-8, then through the escaping that suits the target: visible control
 * characters for terminal and CSV, entities for the page. The page's sections run in a fixed order
 * on one shared string, and its drawings share one time axis, so a moment stands at the same x in
 * each. Latency parts appear where the report carries latency figures, matched to the hosts by
 * index.
 */
#include "report/ReportOutput.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "logformat/FixedTexts.h"
#include "platform/rtl/Text.h"

namespace pingarnya {

namespace {

// Names and addresses as the page shows them: within the window's display prefix, so that
// an address of megabytes costs the page no more than the window.
std::string AddressShown(const std::string& AAddress) {
    return AAddress.empty() ? "(empty)" : DisplayUtf8Prefix(AAddress);
}

std::string NameShown(const std::string& AName) {
    return AName.empty() ? "-" : DisplayUtf8Prefix(AName);
}

// The widest a name or an address stands in the terminal table, in characters: one address
// of megabytes must not pad every row to its width.
constexpr std::size_t CellColumns = 40;

// The two known states take their words from the log format's fixed texts, so that table, page
// titles and log use the same wording. The default branch covers Unknown.
std::string StateText(THostState AState) {
    switch (AState) {
    case THostState::Up: return ConnectStatusText();
    case THostState::Down: return ErrorStatusText();
    default: return "unknown";
    }
}

// The share is of the known time, not of the whole range, so unmonitored hours do not lower it. No
// known time gives "-" and keeps the division off zero. Example: 86399 s up of 86400 s known gives
// 9999.88, floored to 9999, shown as "99.99%".
std::string Percent(TWallSeconds AUp, TWallSeconds AKnown) {
    if (AKnown <= 0) return "-";
    char text[32];
    // Rounded down, so that a host with one lost second never shows 100.00%.
    const double value =
        std::floor(10000.0 * static_cast<double>(AUp) / static_cast<double>(AKnown)) / 100.0;
    std::snprintf(text, sizeof text, "%.2f%%", value);
    return text;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), hence code points and not
// bytes: the three bytes of "…" count as one. Table padding rests on this count; size() would
// misalign rows with names beyond ASCII.
std::size_t Columns(const std::string& AUtf8) {
    std::size_t count = 0;
    for (const char c : AUtf8) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

// At most AColumns characters, the last a "…" when cut.
std::string Cut(const std::string& AUtf8, std::size_t AColumns) {
    if (Columns(AUtf8) <= AColumns) return AUtf8;
    std::size_t cut = 0, count = 0;
    // Stops one character short of the limit to leave room for the "…". Each pass takes a lead
    // byte and then its continuation bytes, so the cut never splits a character. Example: "abcdef"
    // cut to 4 keeps "abc" and adds "…".
    while (cut < AUtf8.size() && count + 1 < AColumns) {
        ++cut;
        while (cut < AUtf8.size() && (static_cast<unsigned char>(AUtf8[cut]) & 0xC0) == 0x80) ++cut;
        ++count;
    }
    return AUtf8.substr(0, cut) + "\xE2\x80\xA6";
}

// A name or an address for the terminal: control characters made visible, cut to the cell.
// Only as much is converted as can be shown.
std::string CellText(const std::string& ABytes, const char* AEmpty) {
    if (ABytes.empty()) return AEmpty;
    // The prefix bounds the work and the cut bounds the width. The cut has to come after
    // VisibleText, because escaping widens the text: one control byte becomes four characters such
    // as "\x1b", and 40 of them would fill 160 columns.
    return Cut(VisibleText(DisplayUtf8Prefix(ABytes, CellColumns)), CellColumns);
}

// One host's cells as finished text, in the order of TableCaptions. A new column has to be added
// here, in the captions, in TableRows, in the alignment flags of ReportTable and HostsSection, and
// in the position 6 where ReportTable inserts its latency columns.
struct TRow {
    std::string Cells[8];
};

const char* const TableCaptions[8] = {"Name",         "Address", "Availability", "Outages",
                                      "Total outage", "Longest", "Last status",  "Since"};

// ATerminal: names and addresses as CellText makes them; else as the page shows them.
std::vector<TRow> TableRows(const TReport& AReport, bool ATerminal) {
    std::vector<TRow> rows;
    // Rows keep the order of AReport.Hosts. ReportTable relies on it when it pairs row h with the
    // latency of host h, so sorting or filtering here would put figures beside the wrong host.
    for (const THostReport& host : AReport.Hosts) {
        TRow row;
        row.Cells[0] = ATerminal ? CellText(host.Name, "-") : NameShown(host.Name);
        row.Cells[1] = ATerminal ? CellText(host.Address, "(empty)") : AddressShown(host.Address);
        row.Cells[2] = Percent(host.Up, host.Known);
        row.Cells[3] = std::to_string(host.Outages.size());
        row.Cells[4] = DurationText(host.TotalOutage());
        row.Cells[5] = DurationText(host.LongestOutage());
        row.Cells[6] = StateText(host.LastStatus);
        // An unknown last state has no moment to show, so LastSince is read just for Up and Down.
        row.Cells[7] = host.LastStatus == THostState::Unknown
                           ? "-"
                           : ReadableText(AReport.Wall(host.LastSince));
        rows.push_back(std::move(row));
    }
    return rows;
}

// Points into the report's hosts and outages without owning them: the rows hold as long as the
// report lives and its vectors are not changed.
struct TOutageRow {
    const THostReport* Host;
    const TOutage* Outage;
};

std::vector<TOutageRow> OutagesByStart(const TReport& AReport) {
    std::vector<TOutageRow> rows;
    for (const THostReport& host : AReport.Hosts) {
        for (const TOutage& outage : host.Outages) rows.push_back({&host, &outage});
    }
    // Hosts are gathered in report order and the sort is stable, so outages that start in the same
    // second stay in host order, and the page lists them the same way on each run.
    std::stable_sort(rows.begin(), rows.end(), [](const TOutageRow& A, const TOutageRow& B) {
        return A.Outage->Begin < B.Outage->Begin;
    });
    return rows;
}

// Text without a comma, quote or line break goes out as it is. Otherwise it is wrapped in quotes
// and inner quotes are doubled: a"b,c becomes "a""b,c".
std::string CsvQuoted(const std::string& AText) {
    if (AText.find_first_of(",\"\r\n") == std::string::npos) return AText;
    std::string quoted = "\"";
    for (const char c : AText) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

// A CSV cell: control characters made visible, a leading "=", "+", "-" or "@" (a formula to a
// spreadsheet) preceded by "'" as OWASP's CSV injection rule asks, and quoted where RFC 4180
// needs it.
std::string CsvField(const std::string& AUtf8) {
    // The order matters. Escaping first turns line breaks and tabs into visible text, so a cell
    // stays on one line; the apostrophe is put in next, and quoting comes last so that the
    // apostrophe lands inside the quotes. Example: -5,x becomes '-5,x and then "'-5,x".
    std::string text = VisibleText(AUtf8);
    if (!text.empty() && std::string_view("=+-@").find(text[0]) != std::string_view::npos)
        text.insert(0, 1, '\'');
    return CsvQuoted(text);
}

// Limits on the lists in the readable outputs. ListedUnparsed holds for both the terminal and the
// page, ListedOutages for the page; the CSV has no limit.
constexpr std::size_t ListedUnparsed = 50;
constexpr std::size_t ListedOutages = 1000;

}  // namespace

// Takes microseconds and rounds to the nearest tenth of a millisecond in integers: 1249 gives 12
// tenths, "1.2 ms", and 1250 gives 13, "1.3 ms". A missing value, as for a host without a measured
// answer, is "-" and so differs from a true "0.0 ms".
std::string RttText(const std::optional<int64_t>& AUs) {
    if (!AUs) return "-";
    const int64_t tenths = (*AUs + 50) / 100;  // 0.1 ms
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " ms";
}

// Rounded to the nearest tenth of a percent, unlike Percent, which rounds down. One lost of three
// gives (1000 + 1) / 3 = 333, "33.3 %". No exchanges gives "-", which also keeps the division off
// zero.
std::string LossText(const THistorySummary& ASummary) {
    if (ASummary.Count == 0) return "-";
    const int64_t permille = (ASummary.Lost * 1000 + ASummary.Count / 2) / ASummary.Count;
    return std::to_string(permille / 10) + "." + std::to_string(permille % 10) + " %";
}

std::string ShownText(const std::string& ABytes) { return DisplayUtf8(ABytes); }

// Expects UTF-8 and keeps what it does not escape byte for byte. Line breaks and tabs count as
// control characters too, so the result stays on one line. A backslash in the text is not doubled:
// the result is for reading, not for converting back.
std::string VisibleText(const std::string& AUtf8) {
    static const char* const hex = "0123456789abcdef";
    std::string text;
    text.reserve(AUtf8.size());
    for (std::size_t i = 0; i < AUtf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(AUtf8[i]);
        if (c < 0x20 || c == 0x7F) {
            text += "\\x";
            text += hex[c >> 4];
            text += hex[c & 15];
            continue;
        }
        // C1 controls (U+0080 to U+009F: CSI is one of them) and the marks that turn the
        // direction of what follows.
        unsigned code = 0;
        // Zero means that nothing here needs escaping and the byte is copied; otherwise it is the
        // number of bytes the sequence takes. The size checks below keep a sequence broken off at
        // the end of the text from being read past it.
        std::size_t length = 0;
        if (c == 0xC2 && i + 1 < AUtf8.size()) {
            code = static_cast<unsigned char>(AUtf8[i + 1]) & 0x3F;
            code |= 0x80;
            length = code <= 0x9F ? 2 : 0;
        } else if (c == 0xE2 && i + 2 < AUtf8.size()) {
            code = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(AUtf8[i + 1]) & 0x3Fu) << 6) |
                   (static_cast<unsigned char>(AUtf8[i + 2]) & 0x3Fu);
            length = (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069) ? 3
                                                                                              : 0;
        }
        if (length > 0) {
            text += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) text += hex[(code >> shift) & 15];
            // The loop's own ++i steps over the last byte of the sequence.
            i += length - 1;
            continue;
        }
        text += static_cast<char>(c);
    }
    return text;
}

// Escapes both kinds of quotes, so the result fits in element text and in quoted attributes alike.
// Text must go through it once: a second pass would turn "&amp;" into "&amp;amp;".
std::string HtmlEscaped(const std::string& AUtf8) {
    std::string text;
    text.reserve(AUtf8.size());
    for (const char c : AUtf8) {
        switch (c) {
        case '&': text += "&amp;"; break;
        case '<': text += "&lt;"; break;
        case '>': text += "&gt;"; break;
        case '"': text += "&quot;"; break;
        case '\'': text += "&#39;"; break;
        default:
            // Control characters other than the tab become U+FFFD, since HTML cannot carry most of
            // them. The cast is needed where char is signed: without it bytes from 0x80 up would
            // be negative, count as below 0x20, and each UTF-8 character beyond ASCII would be
            // lost.
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F)
                text += "\xEF\xBF\xBD";
            else text += c;
        }
    }
    return text;
}

std::string ReportTable(const TReport& AReport, const std::string& ALogFolder) {
    std::string out;
    out += "Log folder: " + VisibleText(ShownText(ALogFolder)) + "\n";
    out += "Range:      " + ReadableText(AReport.Wall(AReport.RangeBegin)) + " to " +
           ReadableText(AReport.Wall(AReport.RangeEnd)) + " (" +
           DurationText(AReport.RangeEnd - AReport.RangeBegin) + ")\n";
    out += "Monitored:  " + DurationText(AReport.Monitored) +
           "    Unknown: " + DurationText(AReport.Unknown()) + "\n";
    out += "Read:       " + std::to_string(AReport.FilesRead) + " files, " +
           std::to_string(AReport.LinesRead) + " lines\n\n";

    // With a history beside the log, the median round-trip time and the loss after the
    // outage columns; without one, the table as it always was.
    const std::vector<TRow> rows = TableRows(AReport, true);
    // Cells are collected as text before a line is written, because a column's width is known only
    // after its last row has been seen.
    std::vector<std::vector<std::string>> cells;
    std::vector<std::string> captions(std::begin(TableCaptions), std::end(TableCaptions));
    std::vector<bool> right = {false, false, true, true, true, true, false, false};
    if (AReport.Latency) {
        // The same position, 6, is used for the captions, the alignment flags and each row. The
        // three have to stay in step, as the column index c below reads all of them.
        captions.insert(captions.begin() + 6, {"Median RTT", "Loss"});
        right.insert(right.begin() + 6, {true, true});
    }
    for (std::size_t h = 0; h < rows.size(); ++h) {
        std::vector<std::string> row(std::begin(rows[h].Cells), std::end(rows[h].Cells));
        if (AReport.Latency) {
            // Needs one latency entry per host, in the order of AReport.Hosts; no address is
            // compared here.
            const THistorySummary& range = AReport.Latency->Hosts[h].Range;
            row.insert(row.begin() + 6, {RttText(range.MedianUs), LossText(range)});
        }
        cells.push_back(std::move(row));
    }
    const std::size_t count = captions.size();
    std::vector<std::size_t> widths(count);
    for (std::size_t c = 0; c < count; ++c) {
        widths[c] = Columns(captions[c]);
        for (const auto& row : cells) widths[c] = std::max(widths[c], Columns(row[c]));
    }
    // Numbers right-aligned, texts left-aligned; the last column without padding.
    auto line = [&](const std::vector<std::string>& ACells) {
        std::string text;
        for (std::size_t c = 0; c < count; ++c) {
            // Cannot wrap below zero: widths[c] is the largest count over the caption and the
            // cells of its column, and the rule line is made exactly that wide. Both sides use
            // Columns, so padding is in characters rather than bytes.
            const std::string pad(widths[c] - Columns(ACells[c]), ' ');
            if (c > 0) text += "  ";
            text += right[c] ? pad + ACells[c] : (c + 1 == count ? ACells[c] : ACells[c] + pad);
        }
        return text + "\n";
    };
    out += line(captions);
    std::vector<std::string> rule(count);
    for (std::size_t c = 0; c < count; ++c) rule[c] = std::string(widths[c], '-');
    out += line(rule);
    for (const auto& row : cells) out += line(row);

    if (!AReport.Unparsed.empty()) {
        out += "\nLines not understood: " + std::to_string(AReport.UnparsedCount) + "\n";
        // Bounded by the list and by the limit, while the remainder comes from the separate total.
        // With 63 lines not understood, 50 are listed and "and 13 more" follows.
        for (std::size_t i = 0; i < AReport.Unparsed.size() && i < ListedUnparsed; ++i) {
            out += "  " + VisibleText(ShownText(AReport.Unparsed[i].File)) + " line " +
                   std::to_string(AReport.Unparsed[i].Line) + "\n";
        }
        if (AReport.UnparsedCount > ListedUnparsed) {
            out += "  and " + std::to_string(AReport.UnparsedCount - ListedUnparsed) + " more\n";
        }
    }
    // Appends straight to the output, and writes nothing for an empty list, so an undisturbed log
    // folder adds no headings.
    const auto skipped = [&](const std::vector<std::string>& ANames, const char* ACaption) {
        if (ANames.empty()) return;
        out += std::string("\n") + ACaption + ": " + std::to_string(ANames.size()) + "\n";
        for (const std::string& name : ANames) out += "  " + VisibleText(ShownText(name)) + "\n";
    };
    skipped(AReport.SkippedLinks, "Skipped, a link stands there (not followed)");
    skipped(AReport.SkippedOther, "Skipped, not a plain file (a folder, a FIFO, a device)");
    return out;
}

// A merge over a heap: with n outages of h hosts it takes about n·log h steps. It needs each
// host's Outages sorted by Begin. Example: host 0 starting at 10 and 40 and host 1 at 10 and 20
// give host 0 at 10, host 1 at 10, host 1 at 20, host 0 at 40.
std::string OutageCsv(const TReport& AReport) {
    std::string out = "address,name,start,end,seconds\r\n";
    // Each host's two cells once: an address of megabytes is converted once, not per outage.
    std::vector<std::string> cells(AReport.Hosts.size());
    std::size_t size = out.size();
    // The hosts' outages come each in the order of their starts: merged by start, earlier
    // hosts first among equal starts (the order a stable sort of all of them would give), with
    // no list of every outage to sort. The heap holds one cursor a host.
    struct TCursor {
        TOutage Outage;  // the host's next row, copied: the rows never look back into the hosts
        std::uint32_t Host;
        // An index into the host's Outages. It starts at 1, since the cursor already carries the
        // first outage.
        std::uint32_t Next;  // the host's outage after it
    };
    // The standard heap keeps its greatest element in front. Comparing by "later" instead of
    // "earlier" therefore puts the earliest start there, and of equal starts the one with the
    // lower host index.
    const auto later = [](const TCursor& A, const TCursor& B) {
        return A.Outage.Begin != B.Outage.Begin ? A.Outage.Begin > B.Outage.Begin : A.Host > B.Host;
    };
    std::vector<TCursor> heap;
    for (std::size_t i = 0; i < AReport.Hosts.size(); ++i) {
        const THostReport& host = AReport.Hosts[i];
        // A host without outages gets no cursor, so front() is not called on an empty list and its
        // names are not converted.
        if (host.Outages.empty()) continue;
        cells[i] = CsvField(ShownText(host.Address)) + ',' + CsvField(ShownText(host.Name)) + ',';
        // An estimate to spare the string repeated growth. It has no bearing on correctness: rows
        // that need more room make the string grow as usual.
        size += host.Outages.size() * (cells[i].size() + 2 * 19 + 16);
        heap.push_back({host.Outages.front(), static_cast<std::uint32_t>(i), 1});
    }
    std::make_heap(heap.begin(), heap.end(), later);
    out.reserve(size);
    TWallClock clock(*AReport.Zone);
    TIsoTexts begins, ends;
    while (!heap.empty()) {
        // Moves the earliest cursor to the back of the vector, where it can be read and altered
        // without disturbing the rest of the heap.
        std::pop_heap(heap.begin(), heap.end(), later);
        TCursor& cursor = heap.back();
        const THostReport& host = AReport.Hosts[cursor.Host];
        const TOutage& outage = cursor.Outage;
        out += cells[cursor.Host];
        begins.Append(out, clock.WallOf(outage.Begin));
        out += ',';
        // An outage still open leaves the end cell empty, while its seconds are written all the
        // same. The commas around it stay, so each row has five cells.
        if (!outage.Open()) ends.Append(out, clock.WallOf(outage.End));
        out += ',';
        AppendCount(out, outage.Seconds());
        out += "\r\n";
        if (cursor.Next < host.Outages.size()) {
            // Replaces the written outage in place, which also changes what the reference outage
            // refers to: the row has to be complete by now. push_heap then sorts the changed back
            // element in again; a host with no more outages is dropped from the back instead.
            cursor.Outage = host.Outages[cursor.Next++];
            std::push_heap(heap.begin(), heap.end(), later);
        } else {
            heap.pop_back();
        }
    }
    return out;
}

// ---- the page ----

namespace {

// A moment's x is LabelWidth plus its seconds since RangeBegin times the scale; the names stand
// left of it. The drawings are 250 + 900 + 10 = 1160 px wide.
constexpr double LabelWidth = 250;  // px
constexpr double PlotWidth = 900;   // px
constexpr double BandHeight = 16;   // px
constexpr double BandPitch = 24;    // px
constexpr double AxisHeight = 28;   // px

// A coordinate to two decimals, without trailing zeros.
std::string Number(double AValue) {
    // Built from integers, so the decimal mark is a point whatever the C locale says, as SVG
    // needs. Example: 12.5 gives 1250 and "12.5", 3.05 gives 305 and "3.05", 7 gives "7".
    long long hundredths = std::llround(AValue * 100.0);
    std::string result;
    // The sign is written apart, because -25 hundredths divided by 100 is 0 and "-0.25" would lose
    // its minus.
    if (hundredths < 0) {
        result += '-';
        hundredths = -hundredths;
    }
    result += std::to_string(hundredths / 100);
    const int fraction = static_cast<int>(hundredths % 100);
    if (fraction != 0) {
        result += '.';
        result += static_cast<char>('0' + fraction / 10);
        if (fraction % 10 != 0) result += static_cast<char>('0' + fraction % 10);
    }
    return result;
}

// The names serve as CSS classes and, after "p-", as ids of the fills in PatternDefs. Renaming one
// here without the other leaves marks without a fill.
const char* StateClass(THostState AState) {
    switch (AState) {
    case THostState::Up: return "up";
    case THostState::Down: return "down";
    default: return "unknown";
    }
}

std::string Stretch(const TReport& AReport, TRealSeconds ABegin, TRealSeconds AEnd) {
    return ReadableText(AReport.Wall(ABegin)) + " \xE2\x80\x93 " +
           ReadableText(AReport.Wall(AEnd)) + " (" + DurationText(AEnd - ABegin) + ")";
}

// Draws the stretches of one band. A stretch narrower than a pixel is gathered with its
// neighbours into one mark, drawn as down when any of it was down, so that a short outage in
// a long range stays visible; neighbouring gathered marks of one state become one, so that a
// year of flapping hosts still makes a page of a few megabytes.
class TBandPainter {
public:
    // Keeps references to the output and the report, which both have to outlive the painter. The
    // range is taken as at least one second, so that an empty range does not divide by zero.
    TBandPainter(std::string& AOut, const TReport& AReport, double AY)
        : FOut(AOut),
          FReport(AReport),
          FBegin(AReport.RangeBegin),
          FScale(PlotWidth / static_cast<double>(
                                 std::max<TWallSeconds>(1, AReport.RangeEnd - AReport.RangeBegin))),
          FY(AY) {}

    // Stretches have to come in time order and without gaps, and the caller ends with Flush.
    // Example: 30 days on 900 px make 2880 s a pixel, so an hour (1.25 px) is drawn alone, while
    // 1000 s up, 60 s down and 2000 s up are gathered; at 3060 s the group closes as one mark,
    // down because of the 60 s.
    void Add(THostState AState, TWallSeconds ABegin, TWallSeconds AEnd) {
        if (AEnd <= ABegin) return;
        if (static_cast<double>(AEnd - ABegin) * FScale >= 1.0) {
            // What was gathered before comes first, so the marks of a band stand in the page in
            // time order and no gathered mark is joined across a wide stretch.
            Flush();
            Mark(AState, ABegin, AEnd, StateText(AState) + " " + Stretch(FReport, ABegin, AEnd));
            return;
        }
        if (!FGathering) {
            FGathering = true;
            FGather = {};
            FGather.Begin = ABegin;
        }
        FGather.End = AEnd;
        // The state is the index: 0 unknown, 1 up, 2 down. CloseGathering and the title in Flush
        // read the same places, so a change in the order of THostState has to be carried into
        // both.
        FGather.Seconds[static_cast<int>(AState)] += AEnd - ABegin;
        if (static_cast<double>(FGather.End - FGather.Begin) * FScale >= 1.0) CloseGathering();
    }

    // Draws what is still gathered or waiting.
    void Flush() {
        // CloseGathering may call Flush in turn. That ends at once, because it clears FGathering
        // before the call; the group it closed then waits and is drawn by the lines below.
        CloseGathering();
        if (!FWaiting) return;
        FWaiting = false;
        const TWallSeconds* seconds = FWaited.Seconds;
        Mark(FWaited.State, FWaited.Begin, FWaited.End,
             "Several changes " + Stretch(FReport, FWaited.Begin, FWaited.End) + ": Connect " +
                 DurationText(seconds[1]) + ", Error " + DurationText(seconds[2]) + ", unknown " +
                 DurationText(seconds[0]));
    }

private:
    struct TGathered {
        TWallSeconds Begin = 0, End = 0;
        TWallSeconds Seconds[3] = {0, 0, 0};  // by THostState
        THostState State = THostState::Unknown;
    };

    void CloseGathering() {
        if (!FGathering) return;
        FGathering = false;
        const TWallSeconds* seconds = FGather.Seconds;
        // A single second down makes the mark down. Without one, the longer of up and unknown
        // wins, and a tie such as 100 s each goes to up.
        FGather.State = seconds[2] > 0             ? THostState::Down
                        : seconds[1] >= seconds[0] ? THostState::Up
                                                   : THostState::Unknown;
        // Joins marks of one state that touch. The seconds are added up along with the end, so the
        // title of the long mark still gives the full time of each state.
        if (FWaiting && FWaited.State == FGather.State && FWaited.End == FGather.Begin) {
            FWaited.End = FGather.End;
            for (int i = 0; i < 3; ++i) FWaited.Seconds[i] += seconds[i];
            return;
        }
        // Draws the earlier waiting mark before this group takes its place, so one mark at most is
        // waiting.
        Flush();
        FWaiting = true;
        FWaited = FGather;
    }

    void Mark(THostState AState, TWallSeconds ABegin, TWallSeconds AEnd,
              const std::string& ATitle) {
        // The position comes from the true begin; just the width is raised to a minimum. The title
        // carries the real times, so a widened mark still tells how long its stretch was.
        const double x = LabelWidth + static_cast<double>(ABegin - FBegin) * FScale;
        // An outage of a few seconds in a long range still gets a mark one can see and point at.
        const double width = std::max(AState == THostState::Down ? 4.0 : 1.0,
                                      static_cast<double>(AEnd - ABegin) * FScale);
        FOut += "<rect class=\"seg ";
        FOut += StateClass(AState);
        FOut += "\" x=\"" + Number(x) + "\" y=\"" + Number(FY) + "\" width=\"" + Number(width) +
                "\" height=\"" + Number(BandHeight) + "\" fill=\"" +
                // An outage too narrow for its stripes is drawn dark, which no reader of the
                // page can take for the green around it.
                (AState == THostState::Down && width < 8
                     ? std::string("#6d0000")
                     : std::string("url(#p-") + StateClass(AState) + ")") +
                "\"" +
                (AState == THostState::Down ? " stroke=\"#6d0000\" stroke-width=\"0.8\"" : "") +
                "><title>" + HtmlEscaped(ATitle) + "</title></rect>\n";
    }

    std::string& FOut;
    const TReport& FReport;
    TRealSeconds FBegin;
    double FScale;  // px per s
    double FY;
    bool FGathering = false;  // stretches narrower than a pixel, being gathered
    TGathered FGather;
    bool FWaiting = false;  // a gathered mark not drawn yet, to be joined by the next of its state
    TGathered FWaited;
};

// The ids are referred to by url(#p-…) from Mark, Legend and DayColour. Down is striped and
// unknown dotted, so the states can be told apart without colour.
const char* const PatternDefs =
    "<defs>\n"
    "<pattern id=\"p-up\" width=\"8\" height=\"8\" patternUnits=\"userSpaceOnUse\">"
    "<rect width=\"8\" height=\"8\" fill=\"#2e7d32\"/></pattern>\n"
    "<pattern id=\"p-down\" width=\"7\" height=\"7\" patternUnits=\"userSpaceOnUse\" "
    "patternTransform=\"rotate(45)\"><rect width=\"7\" height=\"7\" fill=\"#c62828\"/>"
    "<rect width=\"3\" height=\"7\" fill=\"#ffd6d6\"/></pattern>\n"
    "<pattern id=\"p-unknown\" width=\"6\" height=\"6\" patternUnits=\"userSpaceOnUse\">"
    "<rect width=\"6\" height=\"6\" fill=\"#eceff1\"/><circle cx=\"3\" cy=\"3\" r=\"1.2\" fill=\"#78909c\"/>"
    "</pattern>\n"
    "</defs>\n";

const char* const PageStyle =
    "body{font:14px/1.4 'DejaVu Sans',system-ui,sans-serif;color:#1b1b1b;background:#fff;margin:24px;}\n"
    "h1{font-size:22px;margin:0 0 4px}h2{font-size:17px;margin:28px 0 8px}\n"
    ".meta{color:#444;margin:2px 0}\n"
    "svg text{font:12px 'DejaVu Sans',system-ui,sans-serif;fill:#1b1b1b}\n"
    "svg .tick{stroke:#b0bec5;stroke-width:1}\n"
    "svg .day text{font-size:10px}\n"
    ".legend{display:flex;gap:18px;align-items:center;margin:8px 0}\n"
    ".legend span{display:inline-flex;gap:6px;align-items:center}\n"
    "table{border-collapse:collapse;margin-top:4px}\n"
    "th,td{padding:3px 10px;border-bottom:1px solid #e0e0e0;text-align:left;white-space:nowrap}\n"
    "th{background:#f5f5f5}td.num{text-align:right;font-variant-numeric:tabular-nums}\n"
    "tr.open td{font-weight:bold}\n";

// The limits repeat what DaysSection tells the reader above the drawing: change both together. Of
// a fully known day of 86400 s, 60 s down leaves 0.9993, dark green, and 120 s down leaves 0.9986,
// light green.
std::string DayColour(TWallSeconds AUp, TWallSeconds AKnown) {
    if (AKnown <= 0) return "url(#p-unknown)";
    const double share = static_cast<double>(AUp) / static_cast<double>(AKnown);
    if (share >= 0.999) return "#2e7d32";
    if (share >= 0.99) return "#7cb342";
    if (share >= 0.95) return "#fdd835";
    if (share >= 0.80) return "#fb8c00";
    return "url(#p-down)";
}

void Legend(std::string& AOut) {
    AOut += "<div class=\"legend\">";
    const struct {
        const char* Class;
        const char* Text;
    } entries[] = {
        {"up", "Connect (up)"}, {"down", "Error (down)"}, {"unknown", "unknown (not monitored)"}};
    for (const auto& entry : entries) {
        AOut += std::string("<span><svg width=\"34\" height=\"14\" aria-hidden=\"true\">") +
                "<rect width=\"34\" height=\"14\" fill=\"url(#p-" + entry.Class +
                ")\" stroke=\"#455a64\" stroke-width=\"0.5\"/></svg>" + entry.Text + "</span>";
    }
    AOut += "</div>\n";
}

// The formula of TBandPainter's own scale. They have to agree, or the ticks, the latency charts
// and the day cells would drift from the bands. One day gives 900 / 86400 px a second, so an hour
// is 37.5 px.
double Scale(const TReport& AReport) {
    return PlotWidth /
           static_cast<double>(std::max<TWallSeconds>(1, AReport.RangeEnd - AReport.RangeBegin));
}

// The page up to the timeline: head, style, the fills, the range and the counts.
void PageHead(std::string& AOut, const TReport& AReport, const std::string& ALogFolder) {
    // The policy lets the page load nothing and run no script; inline styles are the exception,
    // and images may come as data. Whatever a section adds has to be written into the page itself.
    AOut +=
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
        "img-src data:\">\n<title>\xD0\x9F\xD0\xB8\xD0\xBD\xD0\xB3\xD0\xB0\xD1\x80\xD0\xBD\xD1\x8F: outage report "
        "</title>\n<style>\n";
    AOut += PageStyle;
    AOut += "</style>\n</head>\n<body>\n";
    // The fills every drawing below refers to, defined once for the page.
    AOut += "<svg width=\"0\" height=\"0\" style=\"position:absolute\" aria-hidden=\"true\">\n";
    AOut += PatternDefs;
    AOut += "</svg>\n";
    AOut +=
        "<h1>\xD0\x9F\xD0\xB8\xD0\xBD\xD0\xB3\xD0\xB0\xD1\x80\xD0\xBD\xD1\x8F: outage report</h1>\n";
    AOut += "<p class=\"meta\">" + HtmlEscaped(ReadableText(AReport.Wall(AReport.RangeBegin))) +
            " to " + HtmlEscaped(ReadableText(AReport.Wall(AReport.RangeEnd))) +
            " &middot; log days run 08:00 to 08:00 &middot; " + HtmlEscaped(ShownText(ALogFolder)) +
            "</p>\n";
    AOut += "<p class=\"meta\">Monitored " + DurationText(AReport.Monitored) + ", unknown " +
            DurationText(AReport.Unknown()) + " &middot; " + std::to_string(AReport.FilesRead) +
            " files, " + std::to_string(AReport.LinesRead) + " lines read</p>\n";
}

// One band per host over the range.
void TimelineSection(std::string& AOut, const TReport& AReport) {
    AOut += "<h2>Timeline</h2>\n<p class=\"meta\">Point at a stretch to see its times.</p>\n";
    Legend(AOut);
    const double scale = Scale(AReport);
    const double height = AxisHeight + BandPitch * static_cast<double>(AReport.Hosts.size()) + 4;
    AOut += "<svg class=\"timeline\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
            Number(LabelWidth + PlotWidth + 10) + "\" height=\"" + Number(height) +
            "\" role=\"img\" aria-label=\"Status of each host over time\">\n";
    // Ticks at log-day starts, thinned so that their labels do not overlap; beyond a week the
    // hour, always 08:00, is left out.
    const std::int64_t days = static_cast<std::int64_t>(AReport.Days.size());
    const bool withHour = days <= 7;
    const std::int64_t labels = withHour ? 10 : 16;
    // Days divided by the number of labels, rounded up: 7 days give (7 + 9) / 10 = 1, a tick a
    // day; 30 days give (30 + 15) / 16 = 2, every second day; 365 give 23.
    const std::int64_t step = std::max<std::int64_t>(1, (days + labels - 1) / labels);
    // Runs to days inclusive, so that the end of the last log day can get a tick too.
    for (std::int64_t i = 0; i <= days; i += step) {
        // Each day's start is converted from wall time by itself instead of adding 24 hours, so
        // ticks stay on the day's start across a change of the clock. Without listed days, the log
        // day of the range's begin serves.
        const TRealSeconds moment = AReport.Zone->RealOf(
            LogDayBegin((AReport.Days.empty() ? LogDayOf(AReport.Wall(AReport.RangeBegin))
                                              : AReport.Days.front().Day) +
                        i));
        // The range may begin or end within a log day; ticks outside it would fall on the names or
        // beyond the drawing.
        if (moment < AReport.RangeBegin || moment > AReport.RangeEnd) continue;
        const double x = LabelWidth + static_cast<double>(moment - AReport.RangeBegin) * scale;
        AOut += "<line class=\"tick\" x1=\"" + Number(x) + "\" x2=\"" + Number(x) + "\" y1=\"" +
                Number(AxisHeight - 6) + "\" y2=\"" + Number(height) + "\"/>";
        // Near the right edge the line is drawn without its text, which would be cut off there.
        if (x + 40 <= LabelWidth + PlotWidth + 10) {
            AOut += "<text x=\"" + Number(x + 3) + "\" y=\"" + Number(AxisHeight - 10) + "\">" +
                    ReadableText(AReport.Wall(moment)).substr(5, withHour ? 11 : 5) + "</text>";
        }
        AOut += "\n";
    }
    for (std::size_t h = 0; h < AReport.Hosts.size(); ++h) {
        const THostReport& host = AReport.Hosts[h];
        const double y = AxisHeight + BandPitch * static_cast<double>(h);
        AOut += "<g class=\"band\" data-address=\"" + HtmlEscaped(DisplayUtf8Prefix(host.Address)) +
                "\">\n<title>" +
                HtmlEscaped(NameShown(host.Name) + " " + AddressShown(host.Address) + ": " +
                            Percent(host.Up, host.Known) + " available") +
                "</title>\n";
        // The name, cut to fit beside the address (the band's title has it whole), then the
        // address in grey.
        AOut += "<text x=\"4\" y=\"" + Number(y + BandHeight - 3) + "\">" +
                HtmlEscaped(Cut(NameShown(host.Name), 20)) + " <tspan fill=\"#546e7a\">" +
                HtmlEscaped(Cut(AddressShown(host.Address), 17)) + "</tspan></text>\n";
        TBandPainter painter(AOut, AReport, y);
        TWallSeconds at = AReport.RangeBegin;
        // Segments hold the known time alone, so the gap before each is added as unknown, and the
        // last gap up to RangeEnd after the loop. Example: range 0 to 100 with up 10–40 and down
        // 40–60 gives unknown 0–10, up, an empty stretch that Add ignores, down, and unknown
        // 60–100.
        for (const TSegment& segment : host.Segments) {
            painter.Add(THostState::Unknown, at, segment.Begin);
            painter.Add(segment.State, segment.Begin, segment.End);
            at = segment.End;
        }
        painter.Add(THostState::Unknown, at, AReport.RangeEnd);
        painter.Flush();
        // The frame follows the marks, since SVG paints later elements over earlier ones.
        AOut += "<rect x=\"" + Number(LabelWidth) + "\" y=\"" + Number(y) + "\" width=\"" +
                Number(PlotWidth) + "\" height=\"" + Number(BandHeight) +
                "\" fill=\"none\" stroke=\"#90a4ae\" stroke-width=\"0.5\"/>\n";
        AOut += "</g>\n";
    }
    AOut += "</svg>\n";
}

// Per-day availability of all hosts together.
void DaysSection(std::string& AOut, const TReport& AReport) {
    const double scale = Scale(AReport);
    AOut +=
        "<h2>Availability per log day, all hosts</h2>\n<p class=\"meta\">Dark green from 99.9 %, light green "
        "from 99 %, yellow from 95 %, orange from 80 %, red stripes below; dots: not monitored.</p>\n";
    AOut += "<svg class=\"days\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
            Number(LabelWidth + PlotWidth + 10) +
            "\" height=\"44\" role=\"img\" aria-label=\"Availability per log day\">\n";
    AOut += "<text x=\"4\" y=\"24\">All hosts</text>\n";
    for (const TDayAvailability& day : AReport.Days) {
        const TRealSeconds dayBegin = day.Begin;
        const TRealSeconds dayEnd = day.End;
        const double x = LabelWidth + static_cast<double>(dayBegin - AReport.RangeBegin) * scale;
        const double width = std::max(1.0, static_cast<double>(dayEnd - dayBegin) * scale);
        const std::string percent = Percent(day.Up, day.Known);
        // The white border that parts the days is left out below 6 px, where it would cover much
        // of the cell's colour.
        AOut += "<g class=\"day\"><rect x=\"" + Number(x) + "\" y=\"8\" width=\"" + Number(width) +
                "\" height=\"24\" fill=\"" + DayColour(day.Up, day.Known) + "\"" +
                (width >= 6 ? " stroke=\"#fff\" stroke-width=\"1\"" : "") + "><title>" +
                IsoDateText(day.Day) + ": " +
                (day.Known > 0 ? percent + " available" : std::string("not monitored")) +
                "</title></rect>";
        // The date and percentage need about this much room. Sixteen whole days make cells of
        // 56.25 px and are labelled; seventeen make 52.9 px and leave the figures to the titles.
        if (width >= 56) {
            AOut += "<text x=\"" + Number(x + width / 2) + "\" y=\"44\" text-anchor=\"middle\">" +
                    IsoDateText(day.Day).substr(5) + " " + percent + "</text>";
        }
        AOut += "</g>\n";
    }
    AOut += "</svg>\n";
}

// The terminal table.
void HostsSection(std::string& AOut, const TReport& AReport) {
    AOut += "<h2>Hosts</h2>\n<table class=\"hosts\">\n<tr>";
    for (const char* caption : TableCaptions) AOut += "<th>" + std::string(caption) + "</th>";
    AOut += "</tr>\n";
    // Goes by the places of TableCaptions. The latency figures are not columns here as they are in
    // the terminal: LatencySection has a table of its own.
    const bool numeric[8] = {false, false, true, true, true, true, false, false};
    for (const TRow& row : TableRows(AReport, false)) {
        AOut += "<tr class=\"host\">";
        for (int c = 0; c < 8; ++c) {
            AOut += numeric[c] ? "<td class=\"num\">" : "<td>";
            AOut += HtmlEscaped(row.Cells[c]) + "</td>";
        }
        AOut += "</tr>\n";
    }
    AOut += "</table>\n";
}

// Where an outage's end stands in the page's list: when the "Connect" came; "still down" at
// the report's time while the monitor runs; or, when its run ended first, that nobody knows
// what followed.
std::string OutageEndText(const TReport& AReport, const TOutage& AOutage) {
    // The default branch is for an outage whose run ended first: End is then the last moment the
    // state was known, not a recovery.
    switch (AOutage.Ending) {
    case TOutageEnd::Connect: return ReadableText(AReport.Wall(AOutage.End));
    case TOutageEnd::StillDown: return "still down";
    default: return "unknown after " + ReadableText(AReport.Wall(AOutage.End));
    }
}

// The outage list.
void OutagesSection(std::string& AOut, const TReport& AReport) {
    std::vector<TOutageRow> outages = OutagesByStart(AReport);
    // Taken before the list is shortened, so the heading gives the true total: 1500 outages are
    // announced as 1500 with the 1000 longest listed.
    const std::size_t allOutages = outages.size();
    if (allOutages > ListedOutages) {
        // A page of a flapping year would hold hundreds of thousands of rows: it lists the
        // longest, in time order, and the CSV has them all.
        std::stable_sort(outages.begin(), outages.end(),
                         [](const TOutageRow& A, const TOutageRow& B) {
                             return A.Outage->Seconds() > B.Outage->Seconds();
                         });
        // The list has to be sorted by length before this and by start after it. Both sorts are
        // stable, so of equally long outages at the limit the earlier ones stay.
        outages.resize(ListedOutages);
        std::stable_sort(outages.begin(), outages.end(),
                         [](const TOutageRow& A, const TOutageRow& B) {
                             return A.Outage->Begin < B.Outage->Begin;
                         });
        AOut += "<h2>Outages (" + std::to_string(allOutages) + ", the " +
                std::to_string(ListedOutages) + " longest listed; the CSV holds all)</h2>\n";
    } else {
        AOut += "<h2>Outages (" + std::to_string(allOutages) + ")</h2>\n";
    }
    AOut +=
        "<table class=\"outages\">\n<tr><th>Name</th><th>Address</th><th>Start</th><th>End</th><th>Duration</th>"
        "</tr>\n";
    for (const TOutageRow& row : outages) {
        AOut += std::string("<tr class=\"outage") + (row.Outage->Open() ? " open" : "") +
                "\"><td>" + HtmlEscaped(NameShown(row.Host->Name)) + "</td><td>" +
                HtmlEscaped(AddressShown(row.Host->Address)) + "</td><td>" +
                ReadableText(AReport.Wall(row.Outage->Begin)) + "</td><td>" +
                OutageEndText(AReport, *row.Outage) + "</td><td class=\"num\">" +
                DurationText(row.Outage->Seconds()) + "</td></tr>\n";
    }
    AOut += "</table>\n";
}

// Where the lines not understood are.
void UnparsedSection(std::string& AOut, const TReport& AReport) {
    if (!AReport.Unparsed.empty()) {
        AOut +=
            "<h2>Lines not understood (" + std::to_string(AReport.UnparsedCount) + ")</h2>\n<ul>\n";
        for (std::size_t i = 0; i < AReport.Unparsed.size() && i < ListedUnparsed; ++i) {
            AOut += "<li>" + HtmlEscaped(AReport.Unparsed[i].File) + " line " +
                    std::to_string(AReport.Unparsed[i].Line) + "</li>\n";
        }
        if (AReport.UnparsedCount > ListedUnparsed) {
            AOut += "<li>and " + std::to_string(AReport.UnparsedCount - ListedUnparsed) +
                    " more</li>\n";
        }
        AOut += "</ul>\n";
    }
}

// The names in the log folder that were not read: links, and what is not a plain file.
void SkippedSection(std::string& AOut, const TReport& AReport) {
    // As in ReportTable an empty list writes nothing. Here the names go through HtmlEscaped
    // instead of VisibleText, so a control character shows as U+FFFD rather than as an escape.
    const auto list = [&](const std::vector<std::string>& ANames, const char* ACaption) {
        if (ANames.empty()) return;
        AOut += std::string("<h2>") + ACaption + " (" + std::to_string(ANames.size()) +
                ")</h2>\n<ul>\n";
        for (const std::string& name : ANames)
            AOut += "<li>" + HtmlEscaped(ShownText(name)) + "</li>\n";
        AOut += "</ul>\n";
    };
    list(AReport.SkippedLinks, "Skipped: a link stands there, not followed");
    list(AReport.SkippedOther, "Skipped: not a plain file");
}

// The smoke chart of each host's round-trip times, on the timeline's time axis: the band from
// the 10th to the 90th percentile of each stretch, the median as a line, and the stretch
// tinted by its loss; then the range's figures per host.
void LatencySection(std::string& AOut, const TReport& AReport) {
    if (!AReport.Latency) return;
    constexpr double ChartHeight = 40;  // px
    constexpr double ChartPitch = 52;   // px
    AOut +=
        "<h2>Latency and loss</h2>\n<p class=\"meta\">Round-trip time per host from "
        "history.sqlite: the band spans the 10th to the 90th percentile, the line is the "
        "median; red marks loss, the deeper the more. Each chart has its own scale.</p>\n";
    const double scale = Scale(AReport);
    const double height = ChartPitch * static_cast<double>(AReport.Hosts.size()) + 4;
    AOut += "<svg class=\"latency\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
            Number(LabelWidth + PlotWidth + 10) + "\" height=\"" + Number(height) +
            "\" role=\"img\" aria-label=\"Round-trip time and loss of each host over time\">\n";
    const auto xOf = [&](TRealSeconds AMoment) {
        return LabelWidth + static_cast<double>(AMoment - AReport.RangeBegin) * scale;
    };
    for (std::size_t h = 0; h < AReport.Hosts.size(); ++h) {
        const THostReport& host = AReport.Hosts[h];
        const THostLatency& latency = AReport.Latency->Hosts[h];
        const double top = 4 + ChartPitch * static_cast<double>(h);
        // The chart's top is the highest 90th percentile of the host, so one slow host does not
        // flatten the others. The floor keeps the division off zero and stops tiny variations from
        // filling the chart.
        int64_t ceiling = 1000;  // µs: at least a millisecond high
        for (const TLatencyBin& bin : latency.Bins) {
            if (bin.Summary.P90Us) ceiling = std::max(ceiling, *bin.Summary.P90Us);
        }
        // SVG's y grows downwards, so zero lies at top + 40 and the ceiling at top. With a ceiling
        // of 20000 µs, a median of 5000 µs stands at top + 30.
        const auto yOf = [&](int64_t AUs) {
            return top + ChartHeight -
                   ChartHeight * static_cast<double>(AUs) / static_cast<double>(ceiling);
        };
        AOut += "<g class=\"smoke\" data-address=\"" +
                HtmlEscaped(DisplayUtf8Prefix(host.Address)) + "\">\n<title>" +
                HtmlEscaped(NameShown(host.Name) + " " + AddressShown(host.Address) + ": median " +
                            RttText(latency.Range.MedianUs) + ", 90th percentile " +
                            RttText(latency.Range.P90Us) + ", loss " + LossText(latency.Range)) +
                "</title>\n";
        AOut += "<text x=\"4\" y=\"" + Number(top + 14) + "\">" +
                HtmlEscaped(Cut(NameShown(host.Name), 20)) + " <tspan fill=\"#546e7a\">" +
                HtmlEscaped(Cut(AddressShown(host.Address), 17)) + "</tspan></text>\n";
        AOut += "<text x=\"4\" y=\"" + Number(top + 30) + "\" fill=\"#546e7a\">0 to " +
                RttText(ceiling) + "</text>\n";
        std::string median;
        for (const TLatencyBin& bin : latency.Bins) {
            const double x = xOf(bin.Begin);
            const double width = std::max(1.0, xOf(bin.End) - x);
            const THistorySummary& sum = bin.Summary;
            // Drawn before the percentile band and the median line, and therefore beneath them.
            // The opacity runs from 0.15, so that slight loss is still seen, to 0.75 at full loss;
            // half lost gives 0.45.
            if (sum.Lost > 0 && sum.Count > 0) {
                const double share = static_cast<double>(sum.Lost) / static_cast<double>(sum.Count);
                AOut += "<rect x=\"" + Number(x) + "\" y=\"" + Number(top) + "\" width=\"" +
                        Number(width) + "\" height=\"" + Number(ChartHeight) +
                        "\" fill=\"#e53935\" fill-opacity=\"" + Number(0.15 + 0.6 * share) + "\"/>";
            }
            // Both percentiles are missing for a stretch without answers, which then shows its
            // loss alone. Equal percentiles would give a height of zero, so the band is at least
            // one pixel high.
            if (sum.P10Us && sum.P90Us) {
                const double y90 = yOf(*sum.P90Us);
                AOut += "<rect x=\"" + Number(x) + "\" y=\"" + Number(y90) + "\" width=\"" +
                        Number(width) + "\" height=\"" +
                        Number(std::max(1.0, yOf(*sum.P10Us) - y90)) +
                        "\" fill=\"#78909c\" fill-opacity=\"0.45\"/>";
            }
            if (sum.MedianUs) {
                // The first point moves the pen and the later ones draw to it, at the middle of
                // each stretch. A stretch without a median adds no point, and the line runs
                // straight on to the next one.
                median += (median.empty() ? "M" : " L") + Number(x + width / 2) + " " +
                          Number(yOf(*sum.MedianUs));
            }
        }
        if (!median.empty())
            AOut += "\n<path d=\"" + median +
                    "\" fill=\"none\" stroke=\"#1b5e20\" stroke-width=\"1.2\"/>";
        AOut += "\n<rect x=\"" + Number(LabelWidth) + "\" y=\"" + Number(top) + "\" width=\"" +
                Number(PlotWidth) + "\" height=\"" + Number(ChartHeight) +
                "\" fill=\"none\" stroke=\"#90a4ae\" stroke-width=\"0.5\"/>\n</g>\n";
    }
    AOut +=
        "</svg>\n<table class=\"hosts\">\n<tr><th>Name</th><th>Address</th><th>Median "
        "RTT</th><th>90th percentile</th><th>Loss</th><th>Exchanges</th></tr>\n";
    for (std::size_t h = 0; h < AReport.Hosts.size(); ++h) {
        const THostReport& host = AReport.Hosts[h];
        const THistorySummary& range = AReport.Latency->Hosts[h].Range;
        AOut += "<tr><td>" + HtmlEscaped(NameShown(host.Name)) + "</td><td>" +
                HtmlEscaped(AddressShown(host.Address)) + "</td><td class=\"num\">" +
                RttText(range.MedianUs) + "</td><td class=\"num\">" + RttText(range.P90Us) +
                "</td><td class=\"num\">" + LossText(range) + "</td><td class=\"num\">" +
                std::to_string(range.Count) + "</td></tr>\n";
    }
    AOut += "</table>\n";
}

}  // namespace

// PageHead opens the document and the body, and the last line closes them, so sections belong in
// between. Each section closes the elements it opens and can be moved or left out without touching
// the others; those without data to show may write nothing.
std::string ReportHtml(const TReport& AReport, const std::string& ALogFolder) {
    std::string out;
    out.reserve(64 * 1024);
    PageHead(out, AReport, ALogFolder);
    TimelineSection(out, AReport);
    LatencySection(out, AReport);
    DaysSection(out, AReport);
    HostsSection(out, AReport);
    OutagesSection(out, AReport);
    UnparsedSection(out, AReport);
    SkippedSection(out, AReport);
    out += "</body>\n</html>\n";
    return out;
}
}  // namespace pingarnya
