// A copy of the program given the raw-socket right by its file (setcap cap_net_raw+ep), started
// by an ordinary user: its alert command gets none of that right. The probe starts as the
// program does and runs the command as the program would; the command writes its own
// capability sets from /proc/PID/status.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace pingarnya {
namespace {

namespace fs = std::filesystem;

std::map<std::string, std::string> CapLines(const std::string& APath) {
    std::map<std::string, std::string> caps;
    std::ifstream file(APath);
    for (std::string line; std::getline(file, line);) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        caps[line.substr(0, colon)] = value;
    }
    return caps;
}

TEST(AlertCommandRights, SetcapCopysCommandHasEmptyPermittedAndEffectiveSets) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a copy the right and run it as nobody";
    if (std::system("command -v setcap >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs setcap";
    struct statvfs mount {};
    if (statvfs("/tmp", &mount) != 0 || (mount.f_flag & ST_NOSUID) != 0)
        GTEST_SKIP() << "/tmp does not honour file capabilities (nosuid)";
    const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
    const fs::path folder = "/tmp/pgn-alert-rights-" + std::to_string(getpid());
    fs::remove_all(folder);
    // The copy keeps its right only in a folder that only root can change (rights.md); what
    // the probe and the command write goes into a folder of its own that nobody may write.
    fs::create_directory(folder);
    ::chmod(folder.c_str(), 0755);
    const fs::path out = folder / "out";
    fs::create_directory(out);
    ::chmod(out.c_str(), 0777);
    const fs::path probe = folder / "probe";
    fs::copy_file(bin / "pingarnya_command_probe", probe);
    ::chmod(probe.c_str(), 0755);
    ASSERT_EQ(std::system(("setcap cap_net_raw+ep " + probe.string()).c_str()), 0);
    const fs::path script = folder / "record.sh";
    std::ofstream(script) << "#!/bin/sh\ngrep -E '^Cap(Prm|Eff):' /proc/$$/status > \""
                          << out.string() << "/child-caps\"\n";
    ::chmod(script.c_str(), 0755);

    const pid_t pid = ::fork();
    if (pid == 0) {
        // nobody, with no supplementary groups: an ordinary user without rights of its own.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(126);
        char* const argv[] = {const_cast<char*>(probe.c_str()), const_cast<char*>(script.c_str()),
                              const_cast<char*>(out.c_str()), nullptr};
        char* const envp[] = {const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
        ::execve(probe.c_str(), argv, envp);
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    // The probe is the copy with the right: CAP_NET_RAW (bit 13) permitted.
    const auto own = CapLines((out / "probe-caps").string());
    ASSERT_EQ(own.count("CapPrm"), 1u);
    EXPECT_EQ(std::stoull(own.at("CapPrm"), nullptr, 16), 1ull << 13);
    // Its command has nothing.
    const auto child = CapLines((out / "child-caps").string());
    EXPECT_EQ(child.count("CapPrm") ? child.at("CapPrm") : "missing", "0000000000000000");
    EXPECT_EQ(child.count("CapEff") ? child.at("CapEff") : "missing", "0000000000000000");
    fs::remove_all(folder);
}

}  // namespace
}  // namespace pingarnya
