/*
 * Turns an INI settings file into a TSettings, starting from defaults and replacing a value only
 * when the file gives one that can be used. ReadSettings cuts the file into lines, has
 * ParseIniLines sort them into entries, bad lines and overlong lines, and hands the entries in
 * order to one TReader. The reader writes into the TSettings it was given and collects its
 * warnings there too, so a bad line costs only its own value and reading goes on. Finish must come
 * after the last entry, since it compares two settings. SettingsWarningsText later makes one
 * message of the collected warnings.
 */
#include "monitor/Settings.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "monitor/IniParser.h"
#include "platform/net/IpAddress.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FileHandle.h"
#include "platform/rtl/IoError.h"
#include "platform/rtl/Text.h"
#include "platform/rtl/TextLines.h"

namespace pingarnya {

namespace {

// Section and key names are matched without regard to ASCII case, as Windows' own INI files
// are.
bool SameName(std::string_view A, std::string_view B) {
    // Lengths are compared first, so the loop can index both views by k. Bytes outside A to Z are
    // compared exactly, with no locale involved.
    if (A.size() != B.size()) return false;
    for (std::size_t k = 0; k < A.size(); ++k) {
        char a = A[k], b = B[k];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

bool OneOf(std::string_view AValue, std::initializer_list<std::string_view> ANames) {
    for (std::string_view name : ANames) {
        if (SameName(AValue, name)) return true;
    }
    return false;
}

// On an unknown word AResult is left untouched, so the setting keeps what it had and the caller
// only has to warn. Case does not matter: "YES" and "On" both switch on.
bool ParseSwitch(std::string_view AValue, bool& AResult) {
    if (OneOf(AValue, {"yes", "true", "on", "1"})) {
        AResult = true;
        return true;
    }
    if (OneOf(AValue, {"no", "false", "off", "0"})) {
        AResult = false;
        return true;
    }
    return false;
}

// Accepts a decimal number from AMin to AMax, both included, and writes AResult only then.
bool ParseWhole(std::string_view AValue, int AMin, int AMax, int& AResult) {
    int value = 0;
    const auto [end, error] = std::from_chars(AValue.data(), AValue.data() + AValue.size(), value);
    // from_chars stops at the first character that is no digit, so the end check refuses "10s" or
    // "1.5" instead of reading 10 or 1. It skips no leading blanks and takes no plus sign. A
    // number too large for int comes back as an error, not as a wrapped value.
    if (error != std::errc() || end != AValue.data() + AValue.size() || AValue.empty())
        return false;
    if (value < AMin || value > AMax) return false;
    AResult = value;
    return true;
}

// A Windows user pastes a path with blanks in quotes, as a command line wants it; the value
// is one program's path either way.
std::string Unquoted(std::string_view AValue) {
    // The size check keeps a lone quote mark from counting as both its opening and its closing
    // one. Just one pair is taken off, and a quote at one end alone stays part of the value.
    if (AValue.size() >= 2 && AValue.front() == '"' && AValue.back() == '"')
        AValue = AValue.substr(1, AValue.size() - 2);
    return std::string(AValue);
}

const char* const NotUnderstood = "expected \"key = value\", a [section] or a ; comment";

std::string Quoted(std::string_view ABytes) { return "\"" + DisplayUtf8Prefix(ABytes, 80) + "\""; }

// The settings file's lines. A line ends at LF, CR LF or a CR alone: a file from an editor or
// a tool that ends its lines with CR would otherwise be one long line, not read, and not a
// word said (config.ini's lines are cut as the program has always cut them). As in every text
// file of the program, a Ctrl-Z ends the file.
std::vector<std::string> SettingsLines(const std::string& APath, fileos::TLinks ALinks) {
    TFileHandle file = TFileHandle::OpenForReading(APath, ALinks);
    std::string bytes;
    file.ReadAll(bytes);
    file.Close();
    // The cut at the mark comes before the splitting, so nothing after it can become a line or a
    // warning.
    const std::size_t mark = bytes.find(TextEndMark);
    if (mark != std::string::npos) bytes.resize(mark);
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        if (bytes[k] != '\n' && bytes[k] != '\r') continue;
        lines.emplace_back(bytes, start, k - start);
        // CR LF is one ending: for "a\r\nb" the CR at 1 closes "a", the LF at 2 is skipped and the
        // next line starts at 3. Without the skip the LF would add an empty line and shift the
        // number of every line after it.
        if (bytes[k] == '\r' && k + 1 < bytes.size() && bytes[k + 1] == '\n') ++k;
        start = k + 1;
    }
    // Keeps a last line that has no ending. A file that ends with a line break gets no extra empty
    // line, and an empty file gives no lines.
    if (start < bytes.size()) lines.emplace_back(bytes, start);
    return lines;
}

// Applies entries one at a time to the settings. It holds references to the file name and the
// settings, so both must outlive it.
class TReader {
public:
    TReader(const std::string& AFile, TSettings& ASettings) : FFile(AFile), FSettings(ASettings) {}

    // ALine 0 stands for the file as a whole; SettingsWarningsText then leaves the number out.
    void Warn(int ALine, std::string AText) {
        FSettings.Warnings.push_back({FFile, ALine, std::move(AText)});
    }

    // A key that is recognised returns from within its section's branch, whether or not its value
    // was good. Whatever falls out of the branches, an unknown key or any key of an unknown
    // section, reaches the last warning. If a key comes twice, the later usable value wins.
    void Take(const TIniEntry& AEntry) {
        if (AEntry.Key.empty()) {
            Warn(AEntry.Line, NotUnderstood);
            return;
        }
        // Start of the message for a bad value, completed by each key, as in: notice: expected yes
        // or no, not "maybe".
        const std::string where = DisplayUtf8Prefix(AEntry.Key, 80) + ": expected ";
        const std::string_view value = AEntry.Value;
        if (SameName(AEntry.Section, "start")) {
            if (SameName(AEntry.Key, "notice")) {
                if (!ParseSwitch(value, FSettings.Start.Notice))
                    Warn(AEntry.Line, where + "yes or no, not " + Quoted(value));
                return;
            }
        } else if (SameName(AEntry.Section, "alerts")) {
            TAlertSettings& alerts = FSettings.Alerts;
            if (SameName(AEntry.Key, "notify") || SameName(AEntry.Key, "tray")) {
                bool& target = SameName(AEntry.Key, "notify") ? alerts.Notify : alerts.Tray;
                if (!ParseSwitch(value, target))
                    Warn(AEntry.Line, where + "yes or no, not " + Quoted(value));
                return;
            }
            if (SameName(AEntry.Key, "confirm")) {
                if (!ParseWhole(value, 1, MaxConfirm, alerts.Confirm))
                    Warn(AEntry.Line, where + "a whole number from 1 to " +
                                          std::to_string(MaxConfirm) + ", not " + Quoted(value));
                return;
            }
            if (SameName(AEntry.Key, "command")) {
                alerts.Command = DisplayUtf8(Unquoted(value));
                return;
            }
        } else if (SameName(AEntry.Section, "metrics")) {
            TMetricsSettings& metrics = FSettings.Metrics;
            if (SameName(AEntry.Key, "textfile")) {
                metrics.Textfile = DisplayUtf8(Unquoted(value));
                return;
            }
            if (SameName(AEntry.Key, "listen")) {
                std::vector<TListenAddress> addresses;
                // An empty value is accepted without parsing. Otherwise the parse serves as a
                // check alone: the addresses are dropped and the text is stored as written.
                if (value.empty() || ParseListenAddress(value, addresses))
                    metrics.Listen = std::string(value);
                else
                    Warn(AEntry.Line, where + ListenAddressForms +
                                          " with a port from 1 to 65535, not " + Quoted(value));
                return;
            }
        } else if (SameName(AEntry.Section, "history")) {
            THistorySettings& history = FSettings.History;
            if (SameName(AEntry.Key, "enabled")) {
                if (!ParseSwitch(value, history.Enabled))
                    Warn(AEntry.Line, where + "yes or no, not " + Quoted(value));
                return;
            }
            if (SameName(AEntry.Key, "keep")) {
                if (!ParseWhole(value, MinHistoryKeep, MaxHistoryKeep, history.Keep))
                    Warn(AEntry.Line,
                         where + "a whole number of days from " + std::to_string(MinHistoryKeep) +
                             " to " + std::to_string(MaxHistoryKeep) + ", not " + Quoted(value));
                return;
            }
        } else if (SameName(AEntry.Section, "sweep")) {
            TSweepSettings& sweep = FSettings.Sweep;
            if (SameName(AEntry.Key, "mode")) {
                if (OneOf(value, {"sequential"})) sweep.Mode = TSweepMode::Sequential;
                else if (OneOf(value, {"parallel"})) sweep.Mode = TSweepMode::Parallel;
                else Warn(AEntry.Line, where + "sequential or parallel, not " + Quoted(value));
                return;
            }
            if (SameName(AEntry.Key, "interval") || SameName(AEntry.Key, "timeout")) {
                const bool interval = SameName(AEntry.Key, "interval");
                const int low = interval ? MinSweepInterval : MinSweepTimeout;
                const int high = interval ? MaxSweepInterval : MaxSweepTimeout;
                // The conditional picks the field itself, not a copy, so ParseWhole writes
                // straight into Interval or Timeout. The else below belongs to this test, so the
                // line is remembered only for a time-out that was accepted; a later bad one leaves
                // both the value and its line in force.
                if (!ParseWhole(value, low, high, interval ? sweep.Interval : sweep.Timeout))
                    Warn(AEntry.Line, where + "a whole number from " + std::to_string(low) +
                                          " to " + std::to_string(high) + ", not " + Quoted(value));
                else if (!interval) FTimeoutLine = AEntry.Line;
                return;
            }
            if (SameName(AEntry.Key, "spread")) {
                if (!ParseSwitch(value, sweep.Spread))
                    Warn(AEntry.Line, where + "yes or no, not " + Quoted(value));
                return;
            }
        } else if (AEntry.Section.empty()) {
            Warn(AEntry.Line, "key " + Quoted(AEntry.Key) +
                                  " before any section: expected it under [start], [alerts], "
                                  "[metrics], [history] or [sweep]");
            return;
        }
        Warn(AEntry.Line, "unknown key " + Quoted(AEntry.Key) + " in [" +
                              DisplayUtf8Prefix(AEntry.Section, 80) + "]");
    }

    // Once every line is read: a time-out written longer than the period is cut to it, and
    // said so at its line (the default's 2 s is cut silently for a period of 1 s).
    void Finish() {
        // Has to wait for all entries, because the interval may stand below the time-out in the
        // file. Interval is in seconds and Timeout in milliseconds: with interval 1 and timeout
        // 1500, 1500 exceeds 1 * 1000 and is warned about. No setting is changed here.
        const TSweepSettings& sweep = FSettings.Sweep;
        if (FTimeoutLine > 0 && sweep.Timeout > sweep.Interval * 1000)
            Warn(FTimeoutLine, "timeout: expected at most the interval (" +
                                   std::to_string(sweep.Interval * 1000) + " ms), not " +
                                   std::to_string(sweep.Timeout) + "; " +
                                   std::to_string(sweep.Interval * 1000) + " ms is used");
    }

private:
    const std::string& FFile;
    TSettings& FSettings;
    int FTimeoutLine = 0;  // the line of the time-out in force, when written
};

}  // namespace

// A missing file or folder is no error: the defaults come back without a warning. Other
// EInOutError failures also give the defaults, with a warning for the whole file.
TSettings ReadSettings(const std::string& APath, fileos::TLinks ALinks) {
    TSettings settings;
    TReader reader(APath, settings);
    std::vector<std::string> lines;
    try {
        lines = SettingsLines(APath, ALinks);
    } catch (const EInOutError& e) {
        if (e.ErrorCode() == ioFileNotFound || e.ErrorCode() == ioPathNotFound) return settings;
        reader.Warn(0, "not read: " + std::string(e.what()));
        return settings;
    }
    TIniParse parse;
    if (!ParseIniLines(lines, parse)) {
        reader.Warn(0, "not read: this build of the program has no INI parser");
        return settings;
    }
    // Warnings in the order of their lines, as the operator goes through the file.
    std::size_t bad = 0, longLine = 0;
    auto warnUpTo = [&](int ALine) {
        for (;;) {
            const int nextBad = bad < parse.BadLines.size() ? parse.BadLines[bad] : 0;
            const int nextLong = longLine < parse.LongLines.size() ? parse.LongLines[longLine] : 0;
            // 0 means that list is used up, so it must not win as the smaller number. When both
            // are 0, next is 0 and the loop ends.
            const int next = nextBad && (!nextLong || nextBad < nextLong) ? nextBad : nextLong;
            if (!next || next > ALine) return;
            if (next == nextBad) {
                reader.Warn(next, NotUnderstood);
                ++bad;
            } else {
                reader.Warn(next, "longer than " + std::to_string(MaxIniLine) +
                                      " bytes: expected a shorter line");
                ++longLine;
            }
        }
    };
    for (const TIniEntry& entry : parse.Entries) {
        // Stops one line short of the entry, so that earlier lines are told before anything Take
        // has to say about this one.
        warnUpTo(entry.Line - 1);
        reader.Take(entry);
    }
    // Tells of the lines after the last entry, or of all of them when there was no entry.
    warnUpTo(static_cast<int>(lines.size()));
    reader.Finish();
    return settings;
}

std::string SettingsWarningsText(const std::vector<TSettingsWarning>& AWarnings) {
    if (AWarnings.empty()) return {};
    std::string text = "Some settings were not understood and keep their defaults:";
    // Caps how many warnings are spelled out; the rest are only counted, and since named is never
    // above the size, that count cannot wrap.
    const std::size_t named = std::min(AWarnings.size(), MaxNamedSettingsWarnings);
    for (std::size_t k = 0; k < named; ++k) {
        const TSettingsWarning& warning = AWarnings[k];
        text += "\n" + DisplayUtf8(warning.File);
        if (warning.Line > 0) text += ":" + std::to_string(warning.Line);
        text += ": " + warning.Text;
    }
    if (AWarnings.size() > named)
        text += "\n... and " + std::to_string(AWarnings.size() - named) + " more";
    return text;
}

}  // namespace pingarnya
