#pragma once

#include <cstdio>
#include <string>

namespace pingarnya {

// All a shell command printed on its stdout, read through a pipe; the command is cut off
// after two minutes, so that a Windows program hanging under Wine fails the test instead.
inline std::string RunThroughPipe(const std::string& ACommand) {
    std::string out;
    FILE* pipe = ::popen(("timeout 120 " + ACommand).c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

}  // namespace pingarnya
