#pragma once

#include <sys/wait.h>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace pingarnya::testing {

struct TProgramRun {
    int Code = -1;
    std::string Out;  // stdout, and stderr when asked for
};

// Runs a shell command line and gives its exit code and output.
inline TProgramRun RunCommand(const std::string& ACommand) {
    TProgramRun run;
    FILE* pipe = ::popen(ACommand.c_str(), "r");
    if (!pipe) return run;
    std::array<char, 4096> buffer{};
    std::size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        run.Out.append(buffer.data(), got);
    const int status = ::pclose(pipe);
    run.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The build's program folder: PINGARNYA_BIN_DIR, else the folder of this test program.
inline std::string BinDir() {
    if (const char* dir = std::getenv("PINGARNYA_BIN_DIR"); dir != nullptr && *dir != 0) return dir;
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

inline std::string ReportProgram() { return BinDir() + "/pingarnya-report"; }

}  // namespace pingarnya::testing
