#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "history/HistoryWriter.h"
#include "platform/rtl/FileOs.h"

namespace pingarnya {

// The optional settings file beside the program, pingarnya.ini: an INI file with the sections
// [start], [alerts], [metrics], [history] and [sweep]. A line that is not understood, or a value
// that is not valid, is a warning, and that setting keeps its default; everything else in the file
// still applies.

// One thing the reader did not take: the file, the line (1 for the first; 0 for the file as a
// whole) and what was expected there, as UTF-8.
struct TSettingsWarning {
    std::string File;
    int Line;
    std::string Text;
};

// [alerts]: desktop notifications, the tray icon, how many exchanges in a row must show a new
// status before it is alerted, and the program run for each alert (UTF-8, empty: none).
struct TAlertSettings {
    bool Notify = true;
    bool Tray = true;
    int Confirm = 1;
    std::string Command;
};

// [start]: whether the about notice is shown before the start line. Without it, start-up
// goes on as if the notice had been dismissed at once: a copy started at log-in watches from
// its first second.
struct TStartSettings {
    bool Notice = true;
};

// [metrics], empty when off: the folder the textfile collector reads (UTF-8; a relative one
// is in the program's folder), and where the metrics endpoint listens, as written and as
// ParseListen reads it: "PORT" or "localhost:PORT" (loopback), "IPV4:PORT" or "[IPV6]:PORT".
struct TMetricsSettings {
    std::string Textfile;
    std::string Listen;
};

// [sweep]: how the hosts are pinged. Sequential (the default): one host at a time in row
// order, each answer waited for up to 5 s and a 1 s pause after it. Parallel: every host on a
// period of its own, Interval s, its answer waited for up to Timeout ms (at most the period),
// the hosts' requests spread evenly over the period unless Spread is off.
enum class TSweepMode : uint8_t { Sequential, Parallel };
struct TSweepSettings {
    TSweepMode Mode = TSweepMode::Sequential;
    int Interval = 10;   // s, 1 to 3600
    int Timeout = 2000;  // ms, 100 to 5000
    bool Spread = true;
    // The time-out in force: Timeout, cut to the period.
    int TimeoutMs() const { return Timeout < Interval * 1000 ? Timeout : Interval * 1000; }
};
constexpr int MinSweepInterval = 1, MaxSweepInterval = 3600;  // s
constexpr int MinSweepTimeout = 100, MaxSweepTimeout = 5000;  // ms

struct TSettings {
    TStartSettings Start;
    TAlertSettings Alerts;
    TMetricsSettings Metrics;
    TSweepSettings Sweep;
    THistorySettings History;
    std::vector<TSettingsWarning> Warnings;
};

// The most exchanges "confirm" may ask for.
constexpr int MaxConfirm = 100;

// Reads the settings file APath. An absent file gives the defaults and no warning; a file
// that cannot be read gives the defaults and one warning for the whole file. The text is
// UTF-8, or else the user's 8-bit code page as config.ini's is (DisplayUtf8). ALinks as for
// the host list: a link is refused when the program runs with more rights than its user.
TSettings ReadSettings(const std::string& APath, fileos::TLinks ALinks = fileos::TLinks::Follow);

// The most warnings the box names; the rest are counted.
constexpr std::size_t MaxNamedSettingsWarnings = 20;

// The warning box's text: one line per warning, "FILE:LINE: TEXT" ("FILE: TEXT" for line 0),
// after a line saying that these settings keep their defaults; past MaxNamedSettingsWarnings,
// a last line "... and N more". Empty without warnings.
std::string SettingsWarningsText(const std::vector<TSettingsWarning>& AWarnings);

}  // namespace pingarnya
