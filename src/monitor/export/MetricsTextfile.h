#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "monitor/export/MetricsShelf.h"

namespace pingarnya {

// The name node_exporter's and windows_exporter's textfile collectors read in the folder:
// they take every "*.prom" there.
constexpr const char* MetricsTextfileName = "pingarnya.prom";

// How often a long list's file is written: every host adds this much to the gap between two
// writings (ms), so up to 20 hosts are written every second and 1,000 every 50 s. Putting a
// file in place costs the system about a millisecond per megabyte (1,000 hosts' text), more
// than the monitor's own writing of it and about as much as a whole exchange, while each
// host's lines change only once a round over the list (18 minutes for 1,000 hosts).
constexpr int TextfileGapPerHostMs = 50;

// A monotonic clock in ms, which tests replace.
using TMonotonicMs = std::function<uint64_t()>;

// Writes the text format into AFolder/pingarnya.prom on a thread of its own, after a change,
// at most once in AMinimumGapMs (or TextfileGapPerHostMs per host, when longer). The first
// write waits for the host list, so the file never shows an empty list the monitor does not
// have. The thread sleeps while nothing changed: Changed() wakes it (the export calls it after
// every change of the shelf), and it waits out the gap before writing again. A failure to
// write is handed to AOnFailure (on that thread) once, and again only after a write has
// succeeded in between; the next change tries again.
class TMetricsTextfile {
public:
    TMetricsTextfile(TMetricsShelf& AShelf, const std::string& AFolder,
                     std::function<void(const std::string&)> AOnFailure, int AMinimumGapMs = 1000,
                     TMonotonicMs ANow = {});
    ~TMetricsTextfile();
    TMetricsTextfile(const TMetricsTextfile&) = delete;
    TMetricsTextfile& operator=(const TMetricsTextfile&) = delete;

    const std::string& Path() const { return FPath; }
    // The shelf changed (or, for a test, its clock moved on): look again. Cheap, for the
    // window's thread.
    void Changed();
    // Files put in place so far.
    uint64_t Writes() const;

private:
    void Run();
    // The text written aside and renamed into place; the failure's text, or empty.
    std::string WriteOnce(const std::string& AText);

    TMetricsShelf& FShelf;
    std::string FPath;
    std::function<void(const std::string&)> FOnFailure;
    int FMinimumGapMs;
    TMonotonicMs FNow;
    mutable std::mutex FMutex;
    std::condition_variable FWake;
    bool FStop = false;
    bool FLook = true;  // something may have changed since the thread last looked
    uint64_t FWrites = 0;
    std::thread FThread;
};

}  // namespace pingarnya
