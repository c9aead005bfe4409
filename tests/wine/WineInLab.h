#pragma once

// Windows programs under Wine inside a lab namespace, for tests whose driver is a Linux test.
//
// Wine opens sockets in its wineserver process, not in the program: a program whose
// wineserver runs in the machine's own namespace sends through the machine's network
// whatever namespace the program itself is in. So every run here has a Wine prefix of its
// own (a copy of a template made once, inside a namespace with nothing but loopback), starts
// that prefix's wineserver inside the lab host, checks that the server really lives in the
// host's network namespace before any program runs, and stops the server afterwards.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "NetnsLab.h"
#include "TempFolder.h"

namespace pingarnya {

inline const std::string WineLoader = "/usr/lib/wine/wine64";

// The Windows build folder the driver runs programs from (PINGARNYA_WINDOWS_BUILD_DIR).
inline std::filesystem::path WindowsBuildDir() {
    const char* dir = std::getenv("PINGARNYA_WINDOWS_BUILD_DIR");
    return dir ? std::filesystem::path(dir) : std::filesystem::path();
}

// Why a Wine lab test cannot run here, or empty when it can.
inline std::string WineLabMissing(const std::vector<std::string>& APrograms) {
    if (!IsRoot()) return "needs root for network namespaces and raw sockets";
    if (access(WineLoader.c_str(), X_OK) != 0) return "Wine is not installed (" + WineLoader + ")";
    if (RunCommand({"wineserver", "--version"}).ExitCode != 0) return "wineserver is not on PATH";
    if (WindowsBuildDir().empty()) return "PINGARNYA_WINDOWS_BUILD_DIR is not set";
    for (const auto& program : APrograms) {
        const auto path = WindowsBuildDir() / "bin" / program;
        if (!std::filesystem::exists(path))
            return path.string() + " is missing: build the Windows side with scripts/build-windows";
    }
    return {};
}

namespace wine_detail {

// The inode of a network namespace: of /proc/PID/ns/net, or of a /run/netns entry.
inline std::optional<ino_t> NamespaceInode(const std::string& APath) {
    struct stat info {};
    if (stat(APath.c_str(), &info) != 0) return std::nullopt;
    return info.st_ino;
}

// The value of AName in APid's environment, or nothing.
inline std::optional<std::string> EnvironmentOf(pid_t APid, const std::string& AName) {
    std::ifstream file("/proc/" + std::to_string(APid) + "/environ", std::ios::binary);
    std::string entry;
    while (std::getline(file, entry, '\0'))
        if (entry.rfind(AName + "=", 0) == 0) return entry.substr(AName.size() + 1);
    return std::nullopt;
}

inline std::vector<pid_t> AllProcesses() {
    std::vector<pid_t> pids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos)
            pids.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return pids;
}

}  // namespace wine_detail

// The environment every Wine call of a lab gets: its prefix, 64-bit, quiet, no downloads.
inline std::vector<std::string> WineEnvironment(const std::filesystem::path& APrefix) {
    return {"WINEPREFIX=" + APrefix.string(), "WINEARCH=win64", "WINEDEBUG=-all",
            "WINEDLLOVERRIDES=mscoree=;mshtml=", "WINELOADER=" + WineLoader};
}

// "env VARS... AArgs..." for RunCommand.
inline std::vector<std::string> WithWineEnvironment(const std::filesystem::path& APrefix,
                                                    const std::vector<std::string>& AArgs) {
    std::vector<std::string> args{"env"};
    for (const auto& v : WineEnvironment(APrefix)) args.push_back(v);
    args.insert(args.end(), AArgs.begin(), AArgs.end());
    return args;
}

// A Wine prefix made once per test process, inside a namespace with only loopback, so that
// nothing its making starts can reach a network. Copies of it are the runs' prefixes.
inline const std::filesystem::path& TemplateWinePrefix() {
    static testing::TTempFolder folder("wine-template");
    static const std::filesystem::path prefix = [] {
        const std::filesystem::path path = folder.Path() / "prefix";
        TNetnsLab lab("wprep");
        lab.AddHost("alone");
        // On a loaded machine wineboot now and then fails to make a fresh prefix ("could not
        // load kernel32.dll", c0000135) before any test code runs; a second making from
        // nothing succeeds. A prefix that fails twice is a real fault.
        for (int attempt = 1;; ++attempt) {
            try {
                CheckCommand(WithWineEnvironment(path, {WineLoader, "wineboot", "--init"}), 180000,
                             lab.Namespace("alone"));
                break;
            } catch (const std::exception&) {
                if (attempt == 2) throw;
                RunCommand(WithWineEnvironment(path, {"wineserver", "-k"}), 20000,
                           lab.Namespace("alone"));
                std::filesystem::remove_all(path);
            }
        }
        CheckCommand(WithWineEnvironment(path, {WineLoader, "reg", "add", "HKCU\\Software\\Wine",
                                                "/v", "Version", "/d", "win10", "/f"}),
                     60000, lab.Namespace("alone"));
        CheckCommand(WithWineEnvironment(path, {"wineserver", "-w"}), 60000,
                     lab.Namespace("alone"));
        return path;
    }();
    return prefix;
}

// One prefix and its wineserver inside a lab host, from construction to destruction.
//
// With AIdentity, the wineserver and the programs run as that user and group with no other
// groups and no privilege (the prefix is theirs), as an ordinary user's would.
class TWineInLab {
public:
    TWineInLab(TNetnsLab& ALab, const std::string& AHost,
               const std::optional<TChildIdentity>& AIdentity = std::nullopt)
        : FFolder("wine-run"), FNamespace(ALab.Namespace(AHost)), FIdentity(AIdentity) {
        FPrefix = FFolder.Path() / "prefix";
        CheckCommand({"cp", "-a", TemplateWinePrefix().string(), FPrefix.string()}, 60000);
        std::filesystem::create_directory(FFolder.Path() / "tmp");
        if (FIdentity) {
            const std::string owner =
                std::to_string(FIdentity->Uid) + ":" + std::to_string(FIdentity->Gid);
            CheckCommand({"chown", "-R", owner, FFolder.Path().string()}, 60000);
        }
        try {
            StartServer();
        } catch (...) {
            StopServer();
            throw;
        }
    }

    ~TWineInLab() { StopServer(); }
    TWineInLab(const TWineInLab&) = delete;
    TWineInLab& operator=(const TWineInLab&) = delete;

    void StopServer() {
        std::vector<std::string> args = WithWineEnvironment(FPrefix, {"wineserver", "-k"});
        const std::vector<std::string> folders = OwnFolders();
        args.insert(args.begin() + 1, folders.begin(), folders.end());
        RunCommand(AsUser(args), 20000, FNamespace);
        if (FServer > 0) {
            bool timedOut = false;
            rusage usage{};
            netns_detail::ReapChild(FServer, netns_detail::NowMs() + 20000, timedOut, usage);
            FServer = -1;
        }
    }

    const std::filesystem::path& Prefix() const { return FPrefix; }
    // Runs a Windows program of the build (bin/AProgram) with AArgs in the lab host, after
    // checking once more that every process of this prefix lives there.
    TCommandResult Run(const std::string& AProgram, const std::vector<std::string>& AArgs,
                       int ATimeoutMs, const std::vector<std::string>& AExtraEnvironment = {}) {
        CheckEveryProcessInNamespace();
        // The program's output goes to a file: Wine's own services, which the program starts
        // and which outlive it, inherit its output, and a pipe would stay open with them.
        const std::filesystem::path output = FFolder.Path() / "output.txt";
        std::vector<std::string> args{"sh", "-c", "exec \"$@\" >\"$0\" 2>&1", output.string(),
                                      "env"};
        for (const auto& v : WineEnvironment(FPrefix)) args.push_back(v);
        for (const auto& v : OwnFolders()) args.push_back(v);
        for (const auto& v : AExtraEnvironment) args.push_back(v);
        args.push_back(WineLoader);
        args.push_back(ProgramPath(AProgram).string());
        args.insert(args.end(), AArgs.begin(), AArgs.end());
        TCommandResult result = RunCommand(AsUser(args), ATimeoutMs, FNamespace);
        std::ifstream file(output, std::ios::binary);
        result.Output.assign(std::istreambuf_iterator<char>(file),
                             std::istreambuf_iterator<char>());
        CheckEveryProcessInNamespace();
        return result;
    }

    // Every process whose environment names this prefix (the wineserver, the program, Wine's
    // own services) lives in the lab host's namespace; raises otherwise.
    void CheckEveryProcessInNamespace() const {
        const auto wanted = wine_detail::NamespaceInode(netns_detail::NamespacePath(FNamespace));
        if (!wanted) throw ENetnsLabError("no namespace " + FNamespace);
        for (const pid_t pid : wine_detail::AllProcesses()) {
            const auto prefix = wine_detail::EnvironmentOf(pid, "WINEPREFIX");
            if (!prefix || *prefix != FPrefix.string()) continue;
            const auto inode =
                wine_detail::NamespaceInode("/proc/" + std::to_string(pid) + "/ns/net");
            if (inode && *inode != *wanted)
                throw ENetnsLabError("Wine process " + std::to_string(pid) +
                                     " runs outside the lab namespace " + FNamespace);
        }
    }

private:
    // A home and a folder for the server's socket of the run's own: Wine keeps the server's
    // folders under TMPDIR, in one that must belong to the user who runs it.
    std::vector<std::string> OwnFolders() const {
        return {"HOME=" + FFolder.Path().string(), "TMPDIR=" + (FFolder.Path() / "tmp").string()};
    }

    // Where AProgram runs from. Root runs it in the build; the lab's user gets a copy, with
    // the DLLs beside it that Windows' loader looks for there, in the run's own folder: the
    // build may lie where only root can enter (a clone in /root or in a mode-0700 temporary
    // folder), and Wine then reports the program itself as a DLL not found (c0000135).
    std::filesystem::path ProgramPath(const std::string& AProgram) {
        const std::filesystem::path built = WindowsBuildDir() / "bin" / AProgram;
        if (!FIdentity) return built;
        const std::filesystem::path folder = FFolder.Path() / "program";
        if (!std::filesystem::exists(folder)) {
            std::filesystem::create_directory(folder);
            for (const auto& entry : std::filesystem::directory_iterator(built.parent_path()))
                if (entry.path().extension() == ".dll")
                    std::filesystem::copy_file(entry.path(), folder / entry.path().filename());
        }
        const std::filesystem::path copy = folder / AProgram;
        std::filesystem::copy_file(built, copy, std::filesystem::copy_options::overwrite_existing);
        CheckCommand({"chmod", "-R", "a+rX", folder.string()}, 10000);
        return copy;
    }

    // AArgs run as the lab's user, when it has one.
    std::vector<std::string> AsUser(const std::vector<std::string>& AArgs) const {
        if (!FIdentity) return AArgs;
        std::vector<std::string> args{"setpriv",
                                      "--reuid=" + std::to_string(FIdentity->Uid),
                                      "--regid=" + std::to_string(FIdentity->Gid),
                                      "--clear-groups",
                                      "--inh-caps=-all",
                                      "--"};
        args.insert(args.end(), AArgs.begin(), AArgs.end());
        return args;
    }

    // wineserver in the foreground, so that its pid is the server's, inside the lab host;
    // ready once its socket exists. Its namespace is checked before anything else runs.
    void StartServer() {
        std::vector<std::string> args =
            WithWineEnvironment(FPrefix, {"wineserver", "--foreground", "--persistent"});
        const std::vector<std::string> folders = OwnFolders();
        args.insert(args.begin() + 1, folders.begin(), folders.end());
        args = AsUser(args);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const std::string ns = FNamespace;
        std::fflush(nullptr);
        FServer = fork();
        if (FServer < 0) throw ENetnsLabError(netns_detail::ErrnoText("fork"));
        if (FServer == 0) {
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            if (!netns_detail::EnterNamespace(ns)) _exit(126);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        // The server works in its own folder, named after the prefix's device and inode, and
        // is ready once its socket is there. Where that folder lies is the Wine build's choice
        // (Debian's is not /tmp/.wine-UID), so it is found through the server's working folder.
        const std::string socket = "/proc/" + std::to_string(FServer) + "/cwd/socket";
        const int64_t deadline = netns_detail::NowMs() + 20000;
        while (access(socket.c_str(), F_OK) != 0) {
            int status = 0;
            if (waitpid(FServer, &status, WNOHANG) == FServer) {
                FServer = -1;
                throw ENetnsLabError("wineserver ended before it was ready");
            }
            if (netns_detail::NowMs() > deadline)
                throw ENetnsLabError("wineserver not ready: no " + socket);
            usleep(20000);
        }
        const auto wanted = wine_detail::NamespaceInode(netns_detail::NamespacePath(FNamespace));
        const auto got =
            wine_detail::NamespaceInode("/proc/" + std::to_string(FServer) + "/ns/net");
        if (!wanted || !got || *wanted != *got) {
            kill(FServer, SIGKILL);
            throw ENetnsLabError("the wineserver does not run in the lab namespace " + FNamespace);
        }
    }

    testing::TTempFolder FFolder;
    std::string FNamespace;
    std::optional<TChildIdentity> FIdentity;
    std::filesystem::path FPrefix;
    pid_t FServer = -1;
};

}  // namespace pingarnya
