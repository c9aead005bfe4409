#pragma once

#include <atomic>
#include <condition_variable>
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

// Writes the text format into AFolder/pingarnya.prom on a thread of its own, after a change,
// at most once in AMinimumGapMs (or TextfileGapPerHostMs per host, when longer). A failure to write
// is handed to AOnFailure (on that thread) once, and again only after a write has succeeded in
// between; the next change tries again.
class TMetricsTextfile {
public:
    TMetricsTextfile(TMetricsShelf& AShelf, const std::string& AFolder,
                     std::function<void(const std::string&)> AOnFailure, int AMinimumGapMs = 1000);
    ~TMetricsTextfile();
    TMetricsTextfile(const TMetricsTextfile&) = delete;
    TMetricsTextfile& operator=(const TMetricsTextfile&) = delete;

    const std::string& Path() const { return FPath; }

private:
    void Run();
    // The text written aside and renamed into place; the failure's text, or empty.
    std::string WriteOnce(const std::string& AText);

    TMetricsShelf& FShelf;
    std::string FPath;
    std::function<void(const std::string&)> FOnFailure;
    int FMinimumGapMs;
    std::mutex FMutex;
    std::condition_variable FWake;
    bool FStop = false;
    std::thread FThread;
};

}  // namespace pingarnya
