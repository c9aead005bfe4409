// The program's start run from a copy that an ordinary user may run and whose file gives it
// the raw-socket right (setcap cap_net_raw+ep), as docs/rights.md describes. The copy is the
// rights probe (RightsProbe.cpp), which starts exactly as the program does and then reports
// its capability sets between echo exchanges. Each run is a child that enters a lab namespace,
// becomes nobody (or stays root) and executes the copy, so the file's right is what it holds.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "NetnsLab.h"
#include "Topologies.h"

namespace pingarnya {
namespace {

namespace fs = std::filesystem;

constexpr TChildIdentity Nobody{65534, 65534};
// CapInh CapPrm CapEff CapAmb of a process that holds the raw-socket right permitted only.
const std::string RawPermittedOnly =
    "0000000000000000 0000000000002000 0000000000000000 0000000000000000";
const std::string NoRights = "0000000000000000 0000000000000000 0000000000000000 0000000000000000";

struct TProbeRun {
    int ExitCode = -1;
    bool TimedOut = false;
    std::string Output;

    std::vector<std::string> All(const std::string& AKey) const {
        std::vector<std::string> values;
        std::istringstream in(Output);
        std::string line;
        while (std::getline(in, line))
            if (line.rfind(AKey + " ", 0) == 0) values.push_back(line.substr(AKey.size() + 1));
        return values;
    }
    std::string One(const std::string& AKey) const {
        const auto values = All(AKey);
        return values.size() == 1 ? values[0] : "<" + std::to_string(values.size()) + " lines>";
    }
};

std::string CapEffOfThisProcess() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("CapEff:", 0) == 0) return line.substr(line.find_first_not_of(" \t", 7));
    return "?";
}

std::string NamespaceId(const std::string& ANamespace) {
    struct stat info {};
    if (stat(("/run/netns/" + ANamespace).c_str(), &info) != 0) return "?";
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

// A folder on a file system that honours file capabilities (not mounted nosuid), readable by
// nobody; empty when there is none.
std::string MakeRightsFolder() {
    for (const char* base : {"/tmp", "/var/tmp"}) {
        struct statvfs mount {};
        if (statvfs(base, &mount) != 0 || (mount.f_flag & ST_NOSUID) != 0) continue;
        std::string folder = std::string(base) + "/pgn-rights-" + std::to_string(getpid());
        fs::remove_all(folder);
        fs::create_directory(folder);
        chmod(folder.c_str(), 0755);
        return folder;
    }
    return {};
}

class RawRightsNetns : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_UNLESS_ROOT();
        // CTest names the bin folder; run by hand, the test binary sits in it.
        const char* bin = std::getenv("PINGARNYA_BIN_DIR");
        FBin = bin != nullptr ? std::string(bin)
                              : fs::read_symlink("/proc/self/exe").parent_path().string();
        FFolder = MakeRightsFolder();
        if (FFolder.empty())
            GTEST_SKIP() << "no file system here honours file capabilities (nosuid)";
        // Two copies of the probe: one given the raw-socket right by its file, one plain.
        FRaised = FFolder + "/probe-setcap";
        FPlain = FFolder + "/probe-plain";
        for (const std::string& copy : {FRaised, FPlain}) {
            fs::copy_file(FBin + "/pingarnya_rights_probe", copy);
            chmod(copy.c_str(), 0755);
        }
        CheckCommand({"setcap", "cap_net_raw+ep", FRaised});
        ASSERT_NE(CheckCommand({"getcap", FRaised}).Output.find("cap_net_raw=ep"),
                  std::string::npos);
        // The planted plugins, where nobody can read them, and a folder they can mark.
        FPlant = FFolder + "/plant";
        fs::copy(FBin + "/marker-plugins", FPlant, fs::copy_options::recursive);
        FMarks = FFolder + "/marks";
        fs::create_directory(FMarks);
        chmod(FMarks.c_str(), 0777);
        FMarker = FMarks + "/loaded";
    }

    void TearDown() override {
        if (!FFolder.empty()) fs::remove_all(FFolder);
    }

    // Runs AProgram with AArguments after its name in lab host AHost, as AIdentity or as root,
    // with a small environment of its own plus AEnvironment.
    TProbeRun Run(TNetnsLab& ALab, const std::string& AHost, const std::string& AProgram,
                  const std::optional<TChildIdentity>& AIdentity,
                  const std::vector<std::string>& AEnvironment = {},
                  const std::vector<std::string>& AArguments = {}) {
        const std::string ns = ALab.Namespace(AHost);
        std::vector<std::string> args{AProgram};
        args.insert(args.end(), AArguments.begin(), AArguments.end());
        std::vector<std::string> env{
            "PATH=/usr/bin:/bin", "HOME=" + FFolder, "QT_QPA_PLATFORM=offscreen",
            "PINGARNYA_MARKER_FILE=" + FMarker, "PINGARNYA_PROBE_NETNS=" + NamespaceId(ns)};
        for (const std::string& entry : AEnvironment) {  // replaces an entry of the same name
            const std::string name = entry.substr(0, entry.find('=') + 1);
            std::erase_if(env,
                          [&name](const std::string& AOld) { return AOld.rfind(name, 0) == 0; });
            env.push_back(entry);
        }
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);

        TProbeRun run;
        const int64_t deadline = netns_detail::NowMs() + 30000;
        int readEnd = -1, writeEnd = -1;
        const pid_t pid = netns_detail::ForkWithPipe(readEnd, writeEnd);
        if (pid == 0) {
            dup2(writeEnd, 1);
            dup2(writeEnd, 2);
            if (!netns_detail::EnterNamespace(ns)) _exit(126);
            if (AIdentity) {
                const gid_t groups[1] = {AIdentity->Gid};
                if (setgroups(1, groups) != 0 || setgid(AIdentity->Gid) != 0 ||
                    setuid(AIdentity->Uid) != 0)
                    _exit(125);
            }
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        rusage usage{};
        const int status = netns_detail::CollectChild(pid, readEnd, writeEnd, deadline, run.Output,
                                                      run.TimedOut, usage);
        if (status >= 0 && WIFEXITED(status)) run.ExitCode = WEXITSTATUS(status);
        return run;
    }

    std::string Marks() const {
        std::ifstream in(FMarker);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void ClearMarks() const { fs::remove(FMarker); }

    std::string FBin, FFolder, FRaised, FPlain, FPlant, FMarks, FMarker;
};

// Between exchanges the copy holds the raw-socket right permitted only, no other right, and
// none effective in any thread; every exchange still goes through a raw socket, which sees our
// own request on loopback (type 8, TTL 128) where the unprivileged socket would not.
TEST_F(RawRightsNetns, FileRightIsPermittedOnlyAndEffectiveOnlyAroundTheSocketCall) {
    TNetnsLab lab("rawright");
    BuildClientAndPeer(lab);
    lab.Sysctl("client", "net.ipv4.ping_group_range", "1 0");  // no unprivileged socket

    const TProbeRun run = Run(lab, "client", FRaised, Nobody,
                              {"PINGARNYA_PROBE_TARGETS=198.18.0.2,127.0.0.1,198.18.0.2"});

    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_EQ(run.One("raised"), "1");
    const std::vector<std::string> sets = run.All("sets");
    ASSERT_EQ(sets.size(), 4u) << run.Output;  // after start, then after each exchange
    for (const std::string& s : sets) EXPECT_EQ(s, RawPermittedOnly) << run.Output;
    for (const std::string& s : run.All("threads-eff")) EXPECT_EQ(s, "0000000000000000");
    EXPECT_EQ(
        run.All("reply"),
        (std::vector<std::string>{"0 198.18.0.2 0 " + std::to_string(PeerTtl), "0 127.0.0.1 8 128",
                                  "0 198.18.0.2 0 " + std::to_string(PeerTtl)}))
        << run.Output;
}

// The same copy without the file's right: nothing raised, nothing held, no socket. So the
// raw socket above came from the file's right and nothing else.
TEST_F(RawRightsNetns, PlainCopyHoldsNothingAndCannotAllocateSocket) {
    TNetnsLab lab("rawplain");
    BuildClientAndPeer(lab);
    lab.Sysctl("client", "net.ipv4.ping_group_range", "1 0");

    const TProbeRun run =
        Run(lab, "client", FPlain, Nobody, {"PINGARNYA_PROBE_TARGETS=198.18.0.2"});

    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_EQ(run.One("raised"), "0");
    for (const std::string& s : run.All("sets")) EXPECT_EQ(s, NoRights);
    EXPECT_EQ(run.All("error"),
              (std::vector<std::string>{"EInvalidSocket Cannot allocate socket."}));
}

// Qt also loads plugins from the program's own folder, and nothing turns that off. So the
// file's right is given up too when the user could put something there: when the folder or
// the file is the user's (who could also link the file into a folder of their own).
TEST_F(RawRightsNetns, FileRightIsGivenUpWhereTheUserCouldPlantPlugins) {
    TNetnsLab lab("rawplace");
    BuildClientAndPeer(lab);
    lab.Sysctl("client", "net.ipv4.ping_group_range", "1 0");
    struct TCase {
        const char* Name;
        bool FolderIsTheUsers;
        bool FileIsTheUsers;
    };
    const TCase cases[] = {
        {"folder the user's", true, false},
        {"file the user's", false, true},
        {"both the user's", true, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string folder = FFolder + "/place";
        fs::create_directory(folder);
        chmod(folder.c_str(), 0755);
        const std::string copy = folder + "/probe";
        fs::copy_file(FBin + "/pingarnya_rights_probe", copy);
        chmod(copy.c_str(), 0755);
        // Owners first: a change of owner clears a file's capabilities.
        if (c.FolderIsTheUsers) {
            ASSERT_EQ(chown(folder.c_str(), Nobody.Uid, Nobody.Gid), 0);
        }
        if (c.FileIsTheUsers) {
            ASSERT_EQ(chown(copy.c_str(), Nobody.Uid, Nobody.Gid), 0);
        }
        CheckCommand({"setcap", "cap_net_raw+ep", copy});
        ASSERT_NE(CheckCommand({"getcap", copy}).Output.find("cap_net_raw=ep"), std::string::npos);

        const TProbeRun run =
            Run(lab, "client", copy, Nobody, {"PINGARNYA_PROBE_TARGETS=198.18.0.2"});

        EXPECT_EQ(run.ExitCode, 0) << run.Output;
        EXPECT_EQ(run.One("raised"),
                  "1");  // the file gave rights: the environment is still ignored
        for (const std::string& s : run.All("sets")) EXPECT_EQ(s, NoRights) << run.Output;
        EXPECT_EQ(run.All("error"),
                  (std::vector<std::string>{"EInvalidSocket Cannot allocate socket."}));
        fs::remove_all(folder);
    }
}

// Started as root, the program keeps root's rights (the effective set it was started with),
// and is still a process with raised rights.
TEST_F(RawRightsNetns, RootKeepsRootsRights) {
    TNetnsLab lab("rawroot");
    lab.AddHost("solo");

    const TProbeRun run =
        Run(lab, "solo", FPlain, std::nullopt, {"PINGARNYA_PROBE_TARGETS=127.0.0.1"});

    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_EQ(run.One("raised"), "1");
    const std::string rootEff = CapEffOfThisProcess();
    for (const std::string& s : run.All("sets"))
        EXPECT_EQ(s.substr(s.find(' ', s.find(' ') + 1) + 1, rootEff.size()), rootEff) << s;
    EXPECT_EQ(run.All("reply"), (std::vector<std::string>{"0 127.0.0.1 8 128"}));
}

// Plugins planted where the environment points Qt. The plain copy run by nobody loads each
// one (so the plant works); with raised rights, from the file or as root, none is loaded and
// the program starts as usual.
TEST_F(RawRightsNetns, PlantedPluginsAreNotLoadedWithRaisedRights) {
    TNetnsLab lab("rawplugin");
    lab.AddHost("solo");
    struct TCase {
        const char* Name;
        std::vector<std::string> Environment;
        const char* Kind;
    };
    const std::vector<TCase> cases = {
        {"generic plugin from QT_PLUGIN_PATH",
         {"QT_PLUGIN_PATH=" + FPlant, "QT_QPA_GENERIC_PLUGINS=pgnmarker"},
         "generic"},
        {"style from QT_PLUGIN_PATH",
         {"QT_PLUGIN_PATH=" + FPlant, "QT_STYLE_OVERRIDE=pgnmarker"},
         "style"},
        {"platform plugin from QT_PLUGIN_PATH",
         {"QT_PLUGIN_PATH=" + FPlant, "QT_QPA_PLATFORM=pgnmarker;offscreen"},
         "platform"},
        {"platform plugin from QT_QPA_PLATFORM_PLUGIN_PATH",
         {"QT_QPA_PLATFORM_PLUGIN_PATH=" + FPlant + "/platforms",
          "QT_QPA_PLATFORM=pgnmarker;offscreen"},
         "platform"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ClearMarks();
        const TProbeRun plain = Run(lab, "solo", FPlain, Nobody, c.Environment);
        EXPECT_EQ(plain.ExitCode, 0) << plain.Output;
        EXPECT_EQ(Marks(), std::string(c.Kind) + "\n")
            << "the plant is not found: " << plain.Output;

        for (const auto& [who, program, identity] :
             {std::tuple{"setcap copy as nobody", FRaised, std::optional<TChildIdentity>(Nobody)},
              std::tuple{"root", FPlain, std::optional<TChildIdentity>()}}) {
            SCOPED_TRACE(who);
            ClearMarks();
            const TProbeRun run = Run(lab, "solo", program, identity, c.Environment);
            EXPECT_EQ(run.ExitCode, 0) << run.Output;
            EXPECT_EQ(run.One("raised"), "1");
            EXPECT_EQ(run.One("platform"), "offscreen");
            EXPECT_NE(run.One("style"), "pgnmarker");
            EXPECT_EQ(Marks(), "");
        }
    }
}

// Qt's own command-line options are not taken, in any case: here by nobody running the plain
// copy, who may point Qt's plugin folders anywhere through the environment.
TEST_F(RawRightsNetns, QtOptionsOnTheCommandLineAreIgnored) {
    TNetnsLab lab("rawargs");
    lab.AddHost("solo");
    const std::vector<std::vector<std::string>> cases = {
        {"-platform", "nonexistent"},
        {"-platformpluginpath", FPlant + "/platforms", "-platform", "pgnmarker;offscreen"},
        {"-plugin", "pgnmarker"},
        {"-style", "pgnmarker"},
        {"-style=pgnmarker"},
        {"-reverse"},
        {"-qwindowgeometry", "10x10+5+5"},
        {"-platform", "nonexistent", "-reverse", "-qwindowgeometry", "10x10+5+5", "-plugin",
         "pgnmarker", "-style", "pgnmarker"},
    };
    for (const auto& arguments : cases) {
        SCOPED_TRACE(arguments[0] + (arguments.size() > 1 ? " " + arguments[1] : ""));
        ClearMarks();
        const TProbeRun run =
            Run(lab, "solo", FPlain, Nobody, {"QT_PLUGIN_PATH=" + FPlant}, arguments);
        EXPECT_EQ(run.ExitCode, 0) << run.Output;
        EXPECT_EQ(run.One("raised"), "0");
        EXPECT_EQ(run.One("platform"), "offscreen");
        EXPECT_NE(run.One("style"), "pgnmarker");
        EXPECT_EQ(run.One("direction"), "ltr");
        EXPECT_EQ(run.One("size"), "200x100");
        EXPECT_EQ(Marks(), "");
    }
}

}  // namespace
}  // namespace pingarnya
