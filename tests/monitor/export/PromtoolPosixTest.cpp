// Prometheus' own checker, promtool (Debian's prometheus package), on what the writer writes
// for host lists as operators write them.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "TempFolder.h"
#include "monitor/Metrics.h"

namespace pingarnya::test {
namespace {

// promtool's exit status and output for AText fed to `promtool check metrics`.
int PromtoolCheck(const std::string& AText, std::string& AOutput) {
    pingarnya::testing::TTempFolder folder("promtool");
    const std::string file = (folder.Path() / "metrics.prom").string();
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the shell below opens it. Binary mode keeps the bytes as the writer made them.
    std::ofstream(file, std::ios::binary) << AText;
    // Standard error joins standard output, so complaints reach AOutput too. The single quotes
    // hold only while the path has no single quote itself.
    FILE* pipe = ::popen(("promtool check metrics < '" + file + "' 2>&1").c_str(), "r");
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) AOutput.append(buffer, n);
    // pclose waits for the shell and returns a wait status, which has to be decoded: an exit code
    // of 3 is not the number 3 here.
    const int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Promtool, AcceptsHostileHostLists) {
    if (std::system("command -v promtool >/dev/null") != 0)
        GTEST_SKIP() << "promtool not installed (scripts/setup installs Debian's prometheus)";
    TMetricsBook book("0.1.0", 1766700000.25);
    book.SetHosts({
        {"Почта", "198.18.0.1"},                 // UTF-8 Cyrillic
        {"\xD1\xEA\xEB\xE0\xE4", "198.18.0.2"},  // "Склад" in Windows-1251
        {"say \"hi\"", "198.18.0.3"},
        {"C:\\share\\", "198.18.0.4"},
        {"two\nlines", "198.18.0.5"},
        {"carriage\rreturn", "198.18.0.6"},
        {"same", "198.18.0.7"},
        {"same", "198.18.0.7"},
        {"", ""},
        {"\xFF\xFE bad bytes", "not an address"},
    });
    // Rows count from 1. Odd rows get a reply and even ones a timeout, so both outcomes reach the
    // checked text.
    for (int row = 1; row <= book.HostCount(); ++row) {
        TMetricsExchange exchange;
        exchange.Row = row;
        exchange.Connected = row % 2 == 1;
        exchange.StatusChanged = true;
        exchange.Result = row % 2 == 1 ? TExchangeResult::Reply : TExchangeResult::Timeout;
        if (exchange.Connected) exchange.ReplyHopLimit = 64;
        exchange.Timings = {.ResolveUs = 3, .SetupUs = 20, .RttUs = 80, .TotalUs = 150};
        exchange.WallSeconds = 1766700001.5 + row;
        // Both clocks advance one second per row: row 3 has 1766700004.5 and 3000000.
        exchange.MonotonicUs = 1000000u * static_cast<unsigned>(row);
        book.ExchangeEnded(exchange);
    }
    std::string output;
    const std::string text = book.Write(TMetricsFormat::Text004);
    EXPECT_EQ(PromtoolCheck(text, output), 0) << output << "\n" << text;
    // A message fails the test even when the exit status is 0.
    EXPECT_EQ(output, "");
}

}  // namespace
}  // namespace pingarnya::test
