/*
 * Sets up a private copy of the monitor with its own folder, X display and environment, then
 * drives it from outside and reads its logs. TMonitorRun lays out the folder on construction;
 * Start() brings up the display if needed and then the program. Window actions go through XTool,
 * which runs pingarnya_xwm as a separate process and hands back its exit code and output. They
 * need a started display, and WaitWindow also needs a running program, whose pid it passes on.
 * LogFileNameAt and SplitCrlf help to check the log files the program leaves behind.
 */
#include "MonitorRun.h"

#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace pingarnya::e2e {

namespace fs = std::filesystem;

namespace {

// Replaces the whole file, so a second SetResolverConfig before Start overwrites the first text.
void WriteBytes(const std::string& APath, const std::string& ABytes) {
    std::ofstream out(APath, std::ios::binary | std::ios::trunc);
    out << ABytes;
    if (!out) throw std::runtime_error("cannot write " + APath);
}

}  // namespace

std::string BinFolder() {
    // A variable that is set but empty counts as unset.
    if (const char* dir = std::getenv("PINGARNYA_BIN_DIR"); dir != nullptr && *dir != 0) return dir;
    return fs::read_symlink("/proc/self/exe").parent_path().string();
}

int64_t WallClockUs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return int64_t(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

TTempFolder::TTempFolder(const std::string& ATag) {
    // mkdtemp replaces the XXXXXX in place, so pattern then holds the real path. Two runs in one
    // process share tag and pid and differ only in this suffix.
    std::string pattern = "/tmp/pingarnya-" + ATag + "-" + std::to_string(getpid()) + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    FPath = pattern;
}

TTempFolder::~TTempFolder() {
    std::error_code ignored;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    fs::remove_all(FPath, ignored);
}

TXDisplay::TXDisplay(const std::string& ANamespace, const std::string& AFolder) {
    // On a loaded machine Xvfb now and then fails to compile its keymap and exits at once; a
    // second start is the cure, as a person would retry.
    std::string failure;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (Start(ANamespace, AFolder, failure)) return;
        // Ends the failed server before the next attempt. Without this, the assignment in Start
        // would create the new process before destroying the old one.
        FServer.reset();
    }
    throw std::runtime_error("Xvfb did not start: " + failure);
}

bool TXDisplay::Start(const std::string& ANamespace, const std::string& AFolder,
                      std::string& AFailure) {
    int pipeFds[2];
    // O_CLOEXEC keeps the pipe ends from leaking into other programs this process starts.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    FServer = std::make_unique<TChildProcess>(TChildProcess::TOptions{
        .Argv = {"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1280x1024x24"},
        .Namespace = ANamespace,
        .StdoutPath = AFolder + "/xvfb.out",
        .StderrPath = AFolder + "/xvfb.err",
        .PassFd = pipeFds[1]});
    // With our copy of the write end closed, read returns 0 as soon as Xvfb exits, so a failed
    // start shows at once and not after the 10 s poll.
    close(pipeFds[1]);
    // Xvfb writes the number it took, and a line end, once it accepts clients.
    std::string text;
    pollfd readable{pipeFds[0], POLLIN, 0};
    // The number may arrive in pieces, so reading goes on until the line end. The 10 s apply to
    // each wait for more bytes, not to the whole loop.
    while (text.find('\n') == std::string::npos && poll(&readable, 1, 10000) > 0) {
        char buffer[32];
        ssize_t count = read(pipeFds[0], buffer, sizeof buffer);
        if (count <= 0) break;
        text.append(buffer, size_t(count));
    }
    close(pipeFds[0]);
    if (text.find('\n') == std::string::npos) {
        AFailure = ReadBytes(AFolder + "/xvfb.err");
        return false;
    }
    // stoi stops at the line end: "99\n" gives 99.
    FNumber = std::stoi(text);
    return true;
}

TMonitorRun::TMonitorRun(const std::string& ANamespace, const std::string& AConfigBytes)
    : FNamespace(ANamespace), FFolder("e2e") {
    fs::copy_file(BinFolder() + "/pingarnya", Folder() + "/pingarnya");
    WriteBytes(Folder() + "/config.ini", AConfigBytes);
    fs::create_directory(Folder() + "/runtime");
    // Qt expects XDG_RUNTIME_DIR to be open to its owner alone, mode 0700; this replaces the mode
    // the umask left.
    fs::permissions(Folder() + "/runtime", fs::perms::owner_all);
}

void TMonitorRun::SetResolverConfig(const std::string& AText) {
    WriteBytes(Folder() + "/resolv.conf", AText);
    FOwnResolverConfig = true;
}

std::string TMonitorRun::DisplayName() const { return FDisplay ? FDisplay->Name() : std::string(); }

void TMonitorRun::StartDisplay() { FDisplay = std::make_unique<TXDisplay>(FNamespace, Folder()); }

// The environment ties the program to the run's own Xvfb: Qt is told to use xcb, and the variables
// that lead to the caller's desktop session are removed.
void TMonitorRun::Start() {
    if (!FDisplay) StartDisplay();
    std::vector<std::string> argv = {Folder() + "/pingarnya"};
    // sh -c takes the first argument after the script as $0 and the second as $1, so the paths
    // need no quoting inside the script. Private propagation keeps the bind mount out of other
    // mount namespaces, and && keeps the program from starting with the ordinary resolv.conf when
    // the mount fails.
    if (FOwnResolverConfig) {
        // unshare and sh exec in place: the program keeps the pid of the child started here.
        argv = {"unshare",
                "--mount",
                "--propagation",
                "private",
                "sh",
                "-c",
                "mount --bind \"$0\" /etc/resolv.conf && exec \"$1\"",
                Folder() + "/resolv.conf",
                Folder() + "/pingarnya"};
    }
    // Started from another working directory: the program must find config.ini and put
    // log/ beside its own file, not in the working directory.
    FProgram = std::make_unique<TChildProcess>(
        TChildProcess::TOptions{.Argv = argv,
                                .Namespace = FNamespace,
                                .Environment = {{"DISPLAY", FDisplay->Name()},
                                                {"QT_QPA_PLATFORM", "xcb"},
                                                {"XDG_RUNTIME_DIR", Folder() + "/runtime"},
                                                {"LC_ALL", "C.UTF-8"}},
                                .Unset = {"WAYLAND_DISPLAY", "XAUTHORITY", "SESSION_MANAGER"},
                                .StdoutPath = Folder() + "/program.out",
                                .StderrPath = Folder() + "/program.err"});
}

// The program ends before its X server, so it does not lose its display while running. The folder
// is removed last, as a member destroyed after this body.
TMonitorRun::~TMonitorRun() {
    FProgram.reset();
    FDisplay.reset();
}

std::optional<unsigned long> TMonitorRun::OpenWindow(
    std::string& AFailure, const std::function<void()>& ABeforeDismissal) {
    Start();
    auto notice = WaitWindow(TWindowKind::Dialog, 15s);
    if (!notice) {
        AFailure = "no about notice; program stderr: " + ReadBytes(Folder() + "/program.err");
        return std::nullopt;
    }
    if (ABeforeDismissal) ABeforeDismissal();
    PressEnter(*notice);
    // A dismissed notice has to be seen gone, because PressEnter itself reports nothing.
    if (!WaitGone(*notice, 5s)) {
        AFailure = "Enter did not dismiss the about notice";
        return std::nullopt;
    }
    // Up to the 5000 ms wait of the first exchange, and the start-up around it.
    auto window = WaitWindow(TWindowKind::Main, 15s);
    if (!window) AFailure = "no main window after the about notice";
    return window;
}

TCommandResult TMonitorRun::XTool(const std::vector<std::string>& AArguments,
                                  std::chrono::milliseconds ATimeout) const {
    std::vector<std::string> argv = {"env", "DISPLAY=" + FDisplay->Name(),
                                     BinFolder() + "/pingarnya_xwm"};
    argv.insert(argv.end(), AArguments.begin(), AArguments.end());
    // The extra 5 s let the tool reach its own time-out first and report it by exit code: a 15 s
    // wait passes 20000 here.
    return RunCommand(argv, int((ATimeout + 5s).count()), FNamespace);
}

std::optional<unsigned long> TMonitorRun::WaitWindow(TWindowKind AKind,
                                                     std::chrono::milliseconds ATimeout) {
    // Notice and main window share one title and pid; the window type is what tells them apart.
    const char* kind = AKind == TWindowKind::Dialog ? "dialog" : "normal";
    auto result = XTool(
        {"wait", Title, std::to_string(Pid()), kind, std::to_string(ATimeout.count())}, ATimeout);
    if (result.ExitCode != 0) return std::nullopt;
    return std::stoul(result.Output);
}

// True as well for a window that was already unmapped or destroyed before the call.
bool TMonitorRun::WaitGone(unsigned long AWindow, std::chrono::milliseconds ATimeout) {
    return XTool({"gone", std::to_string(AWindow), std::to_string(ATimeout.count())}, ATimeout)
               .ExitCode == 0;
}

void TMonitorRun::PressEnter(unsigned long AWindow) { XTool({"enter", std::to_string(AWindow)}); }

void TMonitorRun::RequestClose(unsigned long AWindow) { XTool({"close", std::to_string(AWindow)}); }

// The tool prints one time per answer. An unanswered ping leaves no entry, so a stall shows as a
// wide gap between neighbours, and entry i need not belong to ping i. No output gives an empty
// list.
std::vector<int64_t> TMonitorRun::Probe(unsigned long AWindow, std::chrono::milliseconds ADuration,
                                        std::chrono::milliseconds APeriod) {
    auto result = XTool({"probe", std::to_string(AWindow), std::to_string(ADuration.count()),
                         std::to_string(APeriod.count())},
                        ADuration);
    std::vector<int64_t> times;
    std::istringstream in(result.Output);
    for (int64_t time = 0; in >> time;) times.push_back(time);
    return times;
}

bool TMonitorRun::Shot(unsigned long AWindow, const std::string& AFile) {
    return XTool({"shot", std::to_string(AWindow), AFile}).ExitCode == 0;
}

std::vector<std::string> TMonitorRun::LogFiles() const {
    std::vector<std::string> names;
    std::error_code ignored;
    // A log folder that does not exist yet gives an empty list, not an exception.
    for (const auto& entry : fs::directory_iterator(Folder() + "/log", ignored))
        if (entry.path().extension() == ".log") names.push_back(entry.path().filename().string());
    // Directory order is unspecified; names of the form l_YYMMDD.log sort by day within a century.
    std::sort(names.begin(), names.end());
    return names;
}

std::string TMonitorRun::LogBytes(const std::string& AName) const {
    return ReadBytes(Folder() + "/log/" + AName);
}

std::string LogFileNameAt(std::chrono::system_clock::time_point AWhen) {
    // A log day runs from 08:00 to 08:00 local time: 07:59 on the 2nd shifts to 23:59 on the 1st
    // and gets the name of the 1st, while 08:00 shifts to midnight and gets the name of the 2nd.
    time_t shifted = std::chrono::system_clock::to_time_t(AWhen - std::chrono::hours(8));
    tm local{};
    localtime_r(&shifted, &local);
    char name[32];
    std::snprintf(name, sizeof name, "l_%02d%02d%02d.log", local.tm_year % 100, local.tm_mon + 1,
                  local.tm_mday);
    return name;
}

// "a\r\nb\r\n" gives a and b with ABroken false; "a\r\nb" gives the same lines with ABroken true,
// as the unfinished line is kept. Empty input gives no lines and is not broken.
std::vector<std::string> SplitCrlf(const std::string& ABytes, bool& ABroken) {
    std::vector<std::string> lines;
    ABroken = false;
    size_t start = 0;
    while (start < ABytes.size()) {
        size_t end = ABytes.find("\r\n", start);
        if (end == std::string::npos) {
            ABroken = true;
            lines.push_back(ABytes.substr(start));
            break;
        }
        lines.push_back(ABytes.substr(start, end - start));
        start = end + 2;
    }
    // Only CRLF pairs were cut out, so a CR or LF still inside a line stood alone: "a\nb\r\n" is
    // one line and broken.
    for (const auto& line : lines)
        if (line.find_first_of("\r\n") != std::string::npos) ABroken = true;
    return lines;
}

}  // namespace pingarnya::e2e
