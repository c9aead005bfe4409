#pragma once

// A year's history for the sweep benchmarks' monitor, put in place before it starts: the
// file a monitor that has run for a year opens, for the hosts the benchmark lists.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "HistoryYear.h"
#include "SweepNetwork.h"
#include "history/HistoryWriter.h"

namespace pingarnya::bench {

// history.sqlite in AFolder's log folder, for hosts 1 to AListed of the network as the
// benchmarks name them in config.ini ("host1" and its address ...), ending now.
inline void PutHistoryYear(const std::string& AFolder, int AListed) {
    std::filesystem::create_directories(AFolder + "/log");
    std::vector<std::pair<std::string, std::string>> hosts;
    for (int host = 1; host <= AListed; ++host)
        hosts.emplace_back("host" + std::to_string(host), e2e::TSweepNetwork::HostAddress(host));
    FillHistoryYear(AFolder + "/log/" + HistoryFileName, hosts, HistoryNowUs());
}

}  // namespace pingarnya::bench
