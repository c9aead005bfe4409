// The Windows program end to end under Wine and Xvfb, inside the test's own network
// namespaces: pingarnya.exe copied into a fresh folder with its DLLs, plugins and a config.ini
// naming a host that answers, one that stays silent and one a router reports unreachable; its
// about notice dismissed with Enter and its window closed with WM_DELETE_WINDOW from outside,
// as a user and a window manager would. Its log must be the Linux program's for the same
// hosts in the same lab, byte for byte once the time stamps are masked. And its metrics, in a
// textfile folder and on the endpoint inside the lab. And the setup program: a silent install,
// the installed program's first start with its files in %APPDATA%, a silent uninstall.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "EchoCapture.h"
#include "MonitorRun.h"
#include "ProgramVersion.h"
#include "WineInLab.h"

namespace pingarnya {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string Program = "pingarnya.exe";
const std::string AnsweringHost = "198.18.1.2";
const std::string SilentHost = "198.18.2.2";
const std::string UnreachableHost = "198.18.99.9";  // behind the router, which has no route

// The fixed texts as the log holds them: Windows-1251 bytes.
const std::string CreationText =
    "\x20\xd1\xee\xe7\xe4\xe0\xed\xe8\xe5\x20\xeb\xee\xe3\xe0\x21";  // " Создание лога!"
const std::string StartText =
    "\x20\xc7\xe0\xef\xf3\xf1\xea\x20\xf1\xea\xe0\xed\xe5\xf0\xe0\x20\xd1\xee\xe5\xe4\xe8\xed"
    "\xe5\xed\xe8\xe9";
const std::string CloseText =
    "\x20\xc7\xe0\xea\xf0\xfb\xf2\xe8\xe5\x20\xef\xf0\xee\xe3\xf0\xe0\xec\xec\xfb\x20\xef\xee"
    "\xeb\xfc\xe7\xee\xe2\xe0\xf2\xe5\xeb\xe5\xec\x2e";

// The monitor's host "mon" with a link to each test host: "ans" answers, "drop" ignores echo
// requests, and "rt" is the router towards 198.18.99.0/24, for which it has only an
// unreachable route, so it answers with destination unreachable.
void BuildMonitorLab(TNetnsLab& ALab) {
    ALab.AddHost("mon");
    ALab.AddHost("ans");
    ALab.AddHost("drop");
    ALab.AddHost("rt");
    ALab.Link("mon", "v1", "198.18.1.1/24", "ans", "v0", "198.18.1.2/24");
    ALab.Link("mon", "v2", "198.18.2.1/24", "drop", "v0", "198.18.2.2/24");
    ALab.Link("mon", "v3", "198.18.3.1/24", "rt", "v0", "198.18.3.254/24");
    ALab.DropEchoRequests("drop");
    ALab.MakeRouter("rt");
    ALab.AddRoute("mon", {"198.18.99.0/24", "via", "198.18.3.254"});
    ALab.AddRoute("rt", {"unreachable", "198.18.99.0/24"});
}

std::string HostList() {
    return "answers;" + AnsweringHost + "\r\nsilent;" + SilentHost + "\r\nunreachable;" +
           UnreachableHost + "\r\n";
}

// The line that ends the first sweep: the last host's first status.
const std::string LastChange = " " + UnreachableHost + " Error";

// Every log file of AFolder/log in name order, concatenated.
std::string LogOf(const fs::path& AFolder) {
    std::vector<fs::path> files;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(AFolder / "log", ignored))
        if (entry.path().extension() == ".log") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::string bytes;
    for (const auto& file : files) bytes += e2e::ReadBytes(file.string());
    return bytes;
}

// Waits up to ATimeout for AText in the log of AFolder.
bool WaitLogText(const fs::path& AFolder, const std::string& AText,
                 std::chrono::milliseconds ATimeout) {
    for (const auto until = std::chrono::steady_clock::now() + ATimeout;
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(50ms))
        if (LogOf(AFolder).find(AText) != std::string::npos) return true;
    return false;
}

// The log with every line's leading time stamp replaced by "<time>", whatever the regional
// settings made of it (m/d/yy or m/d/yyyy, 24 or 12 hours); line ends are kept as they are.
std::string MaskTimes(const std::string& ALog) {
    static const std::regex stamp(
        R"(^[0-9]{1,2}[./-][0-9]{1,2}[./-][0-9]{2,4}( [0-9]{1,2}:[0-9]{2}(:[0-9]{2})?( ?[AP]M)?)?)");
    std::string masked;
    size_t start = 0;
    while (start < ALog.size()) {
        size_t end = ALog.find('\n', start);
        end = end == std::string::npos ? ALog.size() : end + 1;
        masked += std::regex_replace(ALog.substr(start, end - start), stamp, "<time>",
                                     std::regex_constants::format_first_only);
        start = end;
    }
    return masked;
}

// The log as a person reads it: CR LF shown, Windows-1251 left as bytes.
std::string Printable(const std::string& ALog) {
    std::string text;
    for (char c : ALog) text += c == '\r' ? std::string("\\r") : std::string(1, c);
    return text;
}

// pingarnya_xwm on ADisplay inside ANamespace.
TCommandResult XTool(const std::string& ANamespace, const std::string& ADisplay,
                     const std::vector<std::string>& AArgs, int ATimeoutMs = 5000) {
    std::vector<std::string> args{"env", "DISPLAY=" + ADisplay,
                                  e2e::BinFolder() + "/pingarnya_xwm"};
    args.insert(args.end(), AArgs.begin(), AArgs.end());
    return RunCommand(args, ATimeoutMs + 5000, ANamespace);
}

std::optional<unsigned long> WaitWindow(const std::string& ANamespace, const std::string& ADisplay,
                                        pid_t APid, const std::string& AKind, int ATimeoutMs) {
    const TCommandResult result = XTool(
        ANamespace, ADisplay,
        {"wait", e2e::TMonitorRun::Title, std::to_string(APid), AKind, std::to_string(ATimeoutMs)},
        ATimeoutMs);
    if (result.ExitCode != 0) return std::nullopt;
    return std::stoul(result.Output);
}

// The Unix process Wine runs AProgram of APrefix in, once there is one.
std::optional<pid_t> WaitWineProcess(const fs::path& APrefix, const std::string& AProgram,
                                     std::chrono::milliseconds ATimeout) {
    for (const auto until = std::chrono::steady_clock::now() + ATimeout;
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(50ms)) {
        for (const pid_t pid : wine_detail::AllProcesses()) {
            if (wine_detail::EnvironmentOf(pid, "WINEPREFIX") != APrefix.string()) continue;
            const std::string commandLine =
                e2e::ReadBytes("/proc/" + std::to_string(pid) + "/cmdline");
            const size_t end = commandLine.find('\0');
            if (commandLine.substr(0, end).find(AProgram) != std::string::npos) return pid;
        }
    }
    return std::nullopt;
}

// The Linux program on the host list in the lab: its log once it was closed after one sweep.
std::string RunLinuxProgram(TNetnsLab& ALab) {
    e2e::TMonitorRun run(ALab.Namespace("mon"), HostList());
    std::string failure;
    const auto window = run.OpenWindow(failure);
    EXPECT_TRUE(window) << "Linux program: " << failure;
    if (!window) return {};
    EXPECT_TRUE(WaitLogText(run.Folder(), LastChange, 20s)) << "Linux program: no full sweep";
    run.RequestClose(*window);
    EXPECT_EQ(run.Program().WaitExit(10s), std::optional<int>(0)) << "Linux program";
    return LogOf(run.Folder());
}

// The program's folder as the zip has it: the exe, the DLLs beside it, the plugin folders.
void CopyProgramFolder(const fs::path& AInto) {
    const fs::path bin = WindowsBuildDir() / "bin";
    fs::copy_file(bin / Program, AInto / Program);
    for (const auto& entry : fs::directory_iterator(bin)) {
        if (entry.path().extension() == ".dll")
            fs::copy_file(entry.path(), AInto / entry.path().filename());
    }
    for (const char* plugins : {"platforms", "styles"})
        fs::copy(bin / plugins, AInto / plugins, fs::copy_options::recursive);
}

// The window's contents as PNG into the Linux build folder, for a person to look at.
fs::path Screenshot(const std::string& ANamespace, const std::string& ADisplay,
                    unsigned long AWindow, const fs::path& AScratch) {
    const fs::path ppm = AScratch / "window.ppm";
    const fs::path png = fs::path(e2e::BinFolder()).parent_path() / "wine-window-screenshot.png";
    if (XTool(ANamespace, ADisplay, {"shot", std::to_string(AWindow), ppm.string()}).ExitCode != 0)
        return {};
    QImage image(QString::fromStdString(ppm.string()), "PPM");
    if (image.isNull() || !image.save(QString::fromStdString(png.string()), "PNG")) return {};
    return png;
}

// The Windows program run under Wine in the lab, on a thread of its own so that the test can
// drive its windows meanwhile. A test that stops early ends the program with its wineserver
// rather than wait it out.
class TWineProgramRun {
public:
    TWineProgramRun(TWineInLab& AWine, const fs::path& AProgramFolder, const std::string& ADisplay)
        : TWineProgramRun(AWine, (AProgramFolder / Program).string(), {}, {"DISPLAY=" + ADisplay}) {
    }
    // AProgram (a path, or a program of the build's bin folder) with AArgs and AEnvironment.
    TWineProgramRun(TWineInLab& AWine, const std::string& AProgram,
                    const std::vector<std::string>& AArgs,
                    const std::vector<std::string>& AEnvironment)
        : FWine(AWine), FThread([this, AProgram, AArgs, AEnvironment] {
              try {
                  FResult = FWine.Run(AProgram, AArgs, 60000, AEnvironment);
              } catch (const std::exception& AError) {
                  FError = AError.what();
              }
          }) {}
    ~TWineProgramRun() {
        if (!FThread.joinable()) return;
        FWine.StopServer();
        FThread.join();
    }
    TWineProgramRun(const TWineProgramRun&) = delete;
    TWineProgramRun& operator=(const TWineProgramRun&) = delete;

    // Waits for the program to end (once its window has been closed).
    void Join() { FThread.join(); }
    const TCommandResult& Result() const { return FResult; }
    const std::string& Error() const { return FError; }

private:
    TWineInLab& FWine;
    TCommandResult FResult;
    std::string FError;
    std::thread FThread;  // last: it starts once the rest is there
};

// Dismisses the about notice ANotice with Enter and gives the main window that follows it;
// nothing (and a failure) when the notice stays or no window comes.
std::optional<unsigned long> WindowAfterNotice(const std::string& ANamespace,
                                               const std::string& ADisplay, pid_t APid,
                                               unsigned long ANotice) {
    XTool(ANamespace, ADisplay, {"enter", std::to_string(ANotice)});
    if (XTool(ANamespace, ADisplay, {"gone", std::to_string(ANotice), "5000"}).ExitCode != 0) {
        ADD_FAILURE() << "Enter did not dismiss the about notice";
        return {};
    }
    const auto window = WaitWindow(ANamespace, ADisplay, APid, "normal", 15000);
    if (!window) ADD_FAILURE() << "no main window after the about notice";
    return window;
}

class MonitorUnderWine : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string missing = WineLabMissing({Program});
        if (!missing.empty()) GTEST_SKIP() << missing;
        if (RunCommand({"sh", "-c", "command -v Xvfb"}).ExitCode != 0)
            GTEST_SKIP() << "Xvfb is not installed";
    }
};

TEST_F(MonitorUnderWine, SweepsAndLogsAsTheLinuxProgramDoes) {
    TNetnsLab lab("wmon");
    BuildMonitorLab(lab);
    const std::string linuxLog = RunLinuxProgram(lab);
    ASSERT_FALSE(linuxLog.empty()) << "the Linux program wrote no log";

    e2e::TTempFolder folder("wine-e2e");
    const fs::path programFolder = fs::path(folder.Path()) / "program";
    fs::create_directory(programFolder);
    CopyProgramFolder(programFolder);
    {
        std::ofstream config(programFolder / "config.ini", std::ios::binary);
        config << HostList();
    }
    const std::string ns = lab.Namespace("mon");
    e2e::TXDisplay display(ns, folder.Path());
    TWineInLab wine(lab, "mon");

    TWineProgramRun run(wine, programFolder, display.Name());

    const auto pid = WaitWineProcess(wine.Prefix(), Program, 30s);
    ASSERT_TRUE(pid) << "no Wine process for " << Program;
    // Wine states no dialog type for a box without an owner window: the notice is a "normal"
    // window too, told from the main window by coming first (the main window has no title
    // and is not mapped until the first exchange has ended) and by going on Enter.
    const auto notice = WaitWindow(ns, display.Name(), *pid, "normal", 30000);
    ASSERT_TRUE(notice) << "no about notice from " << Program;
    EXPECT_TRUE(LogOf(programFolder).empty()) << "the log was written before the notice went";
    const auto window = WindowAfterNotice(ns, display.Name(), *pid, *notice);
    ASSERT_TRUE(window);
    EXPECT_NE(*window, *notice);
    const bool swept = WaitLogText(programFolder, LastChange, 20s);
    EXPECT_TRUE(swept) << "no full sweep under Wine";
    const fs::path shot = Screenshot(ns, display.Name(), *window, folder.Path());
    EXPECT_FALSE(shot.empty()) << "no screenshot of the window";
    if (!shot.empty()) std::cout << "Wine window screenshot: " << shot.string() << "\n";
    XTool(ns, display.Name(), {"close", std::to_string(*window)});
    run.Join();

    ASSERT_TRUE(run.Error().empty()) << run.Error();
    EXPECT_FALSE(run.Result().TimedOut) << "the program did not end after the close";
    EXPECT_EQ(run.Result().ExitCode, 0) << run.Result().Output;

    const std::string wineLog = LogOf(programFolder);
    const std::string expected = "<time>" + CreationText + "\r\n<time>" + StartText +
                                 "\r\n<time> " + AnsweringHost + " Connect\r\n<time> " +
                                 SilentHost + " Error\r\n<time> " + UnreachableHost +
                                 " Error\r\n<time>" + CloseText + "\r\n";
    EXPECT_EQ(MaskTimes(linuxLog), expected) << Printable(linuxLog);
    EXPECT_EQ(MaskTimes(wineLog), MaskTimes(linuxLog)) << "Wine:\n"
                                                       << Printable(wineLog) << "Linux:\n"
                                                       << Printable(linuxLog);
    std::cout << "Linux log:\n"
              << Printable(linuxLog) << "Wine log:\n"
              << Printable(wineLog) << "Linux log, times masked:\n"
              << Printable(MaskTimes(linuxLog)) << "Wine log, times masked:\n"
              << Printable(MaskTimes(wineLog));
}

// The Windows program's metrics under Wine: the textfile written into a folder of the lab's
// file system, and the endpoint served inside the monitor's namespace, where the program's
// wineserver runs, asked with curl in both formats and with a method it refuses.
TEST_F(MonitorUnderWine, ExportsMetricsThroughTheTextfileAndTheEndpoint) {
    if (RunCommand({"sh", "-c", "command -v curl"}).ExitCode != 0)
        GTEST_SKIP() << "curl is not installed";
    TNetnsLab lab("wmet");
    BuildMonitorLab(lab);
    e2e::TTempFolder folder("wine-metrics");
    const fs::path programFolder = fs::path(folder.Path()) / "program";
    const fs::path textfile = fs::path(folder.Path()) / "textfile";
    fs::create_directory(programFolder);
    fs::create_directory(textfile);
    CopyProgramFolder(programFolder);
    std::ofstream(programFolder / "config.ini", std::ios::binary) << HostList();
    // Wine's drive Z: is the Unix root.
    std::ofstream(programFolder / "pingarnya.ini", std::ios::binary)
        << "[metrics]\r\nlisten = 127.0.0.1:9427\r\ntextfile = Z:" << textfile.string() << "\r\n";
    const std::string ns = lab.Namespace("mon");
    e2e::TXDisplay display(ns, folder.Path());
    TWineInLab wine(lab, "mon");

    TWineProgramRun run(wine, programFolder, display.Name());

    const auto pid = WaitWineProcess(wine.Prefix(), Program, 30s);
    ASSERT_TRUE(pid) << "no Wine process for " << Program;
    const auto notice = WaitWindow(ns, display.Name(), *pid, "normal", 30000);
    ASSERT_TRUE(notice) << "no about notice from " << Program;
    const auto window = WindowAfterNotice(ns, display.Name(), *pid, *notice);
    ASSERT_TRUE(window);
    ASSERT_TRUE(WaitLogText(programFolder, LastChange, 20s)) << "no full sweep under Wine";

    const std::string answers =
        "probe_success{name=\"answers\",address=\"" + AnsweringHost + "\"} 1\n";
    const std::string silent = "probe_success{name=\"silent\",address=\"" + SilentHost + "\"} 0\n";
    const std::string unreachable = "pingarnya_exchanges_total{name=\"unreachable\",address=\"" +
                                    UnreachableHost + "\",result=\"unreachable\"} ";
    std::string file;
    for (const auto until = std::chrono::steady_clock::now() + 10s;
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(200ms)) {
        file = e2e::ReadBytes((textfile / "pingarnya.prom").string());
        if (file.find(unreachable) != std::string::npos) break;
    }
    EXPECT_NE(file.find(answers), std::string::npos) << file;
    EXPECT_NE(file.find(silent), std::string::npos) << file;
    EXPECT_NE(file.find(unreachable), std::string::npos) << file;

    const TCommandResult text =
        RunCommand({"curl", "-sS", "-i", "http://127.0.0.1:9427/metrics"}, 10000, ns);
    EXPECT_NE(text.Output.find("Content-Type: text/plain; version=0.0.4; charset=utf-8"),
              std::string::npos)
        << text.Output;
    EXPECT_NE(text.Output.find(answers), std::string::npos) << text.Output;
    const TCommandResult om =
        RunCommand({"curl", "-sS", "-H", "Accept: application/openmetrics-text; version=1.0.0",
                    "http://127.0.0.1:9427/metrics"},
                   10000, ns);
    EXPECT_NE(om.Output.find(silent), std::string::npos) << om.Output;
    EXPECT_EQ(om.Output.substr(om.Output.size() - std::min<size_t>(6, om.Output.size())),
              "# EOF\n");
    const TCommandResult post =
        RunCommand({"curl", "-sS", "-o", "/dev/null", "-w", "%{http_code}", "-X", "POST", "-d", "x",
                    "http://127.0.0.1:9427/metrics"},
                   10000, ns);
    EXPECT_EQ(post.Output, "405");

    XTool(ns, display.Name(), {"close", std::to_string(*window)});
    run.Join();
    ASSERT_TRUE(run.Error().empty()) << run.Error();
    EXPECT_FALSE(run.Result().TimedOut) << "the program did not end after the close";
    EXPECT_EQ(run.Result().ExitCode, 0) << run.Result().Output;
    // Only once the program has ended (while it runs, a write may be between its temporary
    // file and the rename at any moment): the file alone is left in the folder.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(textfile))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"pingarnya.prom"});
}

// [sweep] mode = parallel in the service under Wine, each host on a period of 1 s, by both
// of the Windows echo ways: the raw socket (Wine's user is an administrator) and
// IcmpSendEcho2, which PINGARNYA_RAW_SOCKET=refused has the service take as an ordinary
// user's copy would. The wire shows each host's requests an interval apart, every request with
// numbers of its own (Wine's IcmpSendEcho2 puts the identifier of its own process in, its
// nsiproxy's in winedevice.exe) and only the answering host's answered; the log has each
// host's first status, the Linux program's lines; and the answer is taken as it comes, not
// at the time-out's turn (the metrics' round trip).
const std::string ParallelSettings =
    "[sweep]\r\nmode = parallel\r\ninterval = 1\r\ntimeout = 300\r\n";
constexpr int ParallelRounds = 4;

bool ParallelRoundsSeen(const std::vector<e2e::TEchoExchange>& AExchanges) {
    for (const std::string& host : {AnsweringHost, SilentHost, UnreachableHost})
        if (e2e::RequestTimes(AExchanges, host).size() < ParallelRounds) return false;
    return true;
}

// The log's lines, times masked, after the first two (the creation and start lines) in
// sorted order: hosts whose first statuses come within a few ms of each other may be written
// in either order by a loop woken late.
std::vector<std::string> LogLinesFirstTwoKept(const std::string& ALog) {
    std::vector<std::string> lines;
    std::istringstream in(MaskTimes(ALog));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    if (lines.size() > 2) std::sort(lines.begin() + 2, lines.end());
    return lines;
}

class ParallelWineLab : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string missing = WineLabMissing({"pingarnyad.exe"});
        if (!missing.empty()) GTEST_SKIP() << missing;
    }
};

class ParallelUnderWine : public ParallelWineLab,
                          public ::testing::WithParamInterface<std::string> {};

// Waits (bounded) for the metrics' textfile in AFiles to show the answering host's exchange:
// it is written at most once in 50 ms a host.
void WaitAnsweringMetrics(const fs::path& AFiles) {
    for (const auto until = std::chrono::steady_clock::now() + 15s;
         std::chrono::steady_clock::now() < until &&
         e2e::ReadBytes((AFiles / "pingarnya.prom").string())
                 .find("probe_icmp_duration_seconds{name=\"answers\"") == std::string::npos;)
        std::this_thread::sleep_for(100ms);
}

// The low 16 bits of the Unix pids of AWine's winedevice.exe processes: the identifier Wine's
// IcmpSendEcho2 puts in its requests (its nsiproxy runs in one of them).
std::set<unsigned> WinedeviceIds(const TWineInLab& AWine) {
    std::set<unsigned> ids;
    for (const pid_t pid : wine_detail::AllProcesses()) {
        if (wine_detail::EnvironmentOf(pid, "WINEPREFIX") != AWine.Prefix().string()) continue;
        const std::string command = e2e::ReadBytes("/proc/" + std::to_string(pid) + "/cmdline");
        if (command.find("winedevice.exe") != std::string::npos)
            ids.insert(static_cast<unsigned>(pid & 0xFFFF));
    }
    return ids;
}

// The wire of the service's parallel sweep under Wine in ALab's host "mon", with AHostList
// and ASettings (the metrics' textfile added) in AFiles, by AWay, once AReady holds for it and
// the log has ALastChange; AWinedevices is told the low 16 bits of the Unix pids of the
// prefix's winedevice.exe processes. The run ends with the prefix's server, as a service
// under Windows is stopped.
std::vector<e2e::TEchoExchange> ParallelServiceWire(
    TNetnsLab& ALab, const fs::path& AFiles, const std::string& AHostList,
    const std::string& ASettings, const std::string& AWay,
    const std::function<bool(const std::vector<e2e::TEchoExchange>&)>& AReady,
    const std::string& ALastChange, std::set<unsigned>& AWinedevices) {
    std::ofstream(AFiles / "config.ini", std::ios::binary) << AHostList;
    std::ofstream(AFiles / "pingarnya.ini", std::ios::binary)
        << ASettings << "[metrics]\r\ntextfile = Z:" << AFiles.string() << "\r\n";
    e2e::TEchoCapture capture(ALab.Namespace("mon"), AFiles.string());
    TWineInLab wine(ALab, "mon");
    std::vector<std::string> environment;
    if (AWay == "iphlpapi") environment.push_back("PINGARNYA_RAW_SOCKET=refused");
    TWineProgramRun run(
        wine, (WindowsBuildDir() / "bin" / "pingarnyad.exe").string(),
        {"--config", "Z:" + AFiles.string(), "--log", "Z:" + (AFiles / "log").string()},
        environment);
    // A first start of Wine's services in the prefix takes some seconds.
    std::vector<e2e::TEchoExchange> exchanges = capture.WaitExchanges(AReady, 60s);
    EXPECT_TRUE(WaitLogText(AFiles, ALastChange, 10s)) << Printable(LogOf(AFiles));
    WaitAnsweringMetrics(AFiles);
    AWinedevices = WinedeviceIds(wine);
    return exchanges;
}

// The answering host's round trip (s) as the metrics' textfile in AFiles last gave it.
std::optional<double> AnsweringRoundTrip(const fs::path& AFiles) {
    const std::string prom = e2e::ReadBytes((AFiles / "pingarnya.prom").string());
    std::smatch rtt;
    const std::regex rttLine(
        "probe_icmp_duration_seconds\\{name=\"answers\",[^}]*phase=\"rtt\"\\} (\\S+)");
    if (!std::regex_search(prom, rtt, rttLine)) return std::nullopt;
    std::cout << rtt[0] << "\n";
    return std::stod(rtt[1]);
}

// What the mixed list's parallel sweep under Wine by AWay shows: on the wire each host's
// requests an interval apart, every request with numbers of its own (by IcmpSendEcho2 Wine's
// identifier, one of AWinedevices), only the answering host's answered; the answering host's
// round trip in the metrics' textfile in AFiles as it came; the log's lines in AFiles (the
// close line too when AClosed).
void CheckMixedListSweep(const std::vector<e2e::TEchoExchange>& AExchanges, const std::string& AWay,
                         const std::set<unsigned>& AWinedevices, const fs::path& AFiles,
                         bool AClosed) {
    ASSERT_TRUE(ParallelRoundsSeen(AExchanges)) << AExchanges.size() << " requests";
    for (const std::string& host : {AnsweringHost, SilentHost, UnreachableHost}) {
        const std::vector<int64_t> times = e2e::RequestTimes(AExchanges, host);
        std::vector<double> gaps;
        for (std::size_t k = 1; k < times.size(); ++k)
            gaps.push_back(static_cast<double>(times[k] - times[k - 1]) / 1000.0);
        // Each turn on a grid of its own: a late one is followed by an early one.
        EXPECT_NEAR(e2e::Figures(gaps).Median, 1000, 100) << host;
        for (const double gap : gaps) EXPECT_NEAR(gap, 1000, 250) << host;
    }
    std::set<std::pair<unsigned, unsigned>> numbers;
    for (const e2e::TEchoExchange& exchange : AExchanges) {
        EXPECT_TRUE(numbers.insert({exchange.Request.Id, exchange.Request.Sequence}).second)
            << exchange.Request.To << " seq " << exchange.Request.Sequence;
        EXPECT_EQ(exchange.Reply.has_value(), exchange.Request.To == AnsweringHost)
            << exchange.Request.To;
        // The identifier as the wire has it; both ways write it least significant byte first.
        const unsigned id = exchange.Request.Id;
        const unsigned written = ((id & 0xFF) << 8) | (id >> 8);
        EXPECT_EQ(AWinedevices.count(written) != 0, AWay == "iphlpapi")
            << "identifier " << written << " to " << exchange.Request.To;
    }
    // The answer comes within a millisecond on the lab's link: taken when it came, it is well
    // inside the 300 ms that a Run at the time-out's turn would have made of it.
    const std::optional<double> rtt = AnsweringRoundTrip(AFiles);
    ASSERT_TRUE(rtt) << "no round trip in the metrics";
    EXPECT_GT(*rtt, 0.0) << "its last exchange had no answer";
    EXPECT_LT(*rtt, 0.15);
    const std::string log = LogOf(AFiles);
    std::vector<std::string> expected{"<time>" + CreationText + "\r", "<time>" + StartText + "\r",
                                      "<time> " + AnsweringHost + " Connect\r",
                                      "<time> " + SilentHost + " Error\r",
                                      "<time> " + UnreachableHost + " Error\r"};
    if (AClosed) expected.push_back("<time>" + CloseText + "\r");
    std::sort(expected.begin() + 2, expected.end());
    EXPECT_EQ(LogLinesFirstTwoKept(log), expected) << Printable(log);
}

TEST_P(ParallelUnderWine, ServicePingsEachHostOnItsOwnPeriod) {
    TNetnsLab lab("wpar");
    BuildMonitorLab(lab);
    e2e::TTempFolder folder("wine-parallel");
    const fs::path files = folder.Path();
    std::set<unsigned> winedevices;  // their Unix pids' low 16 bits
    const std::vector<e2e::TEchoExchange> exchanges =
        ParallelServiceWire(lab, files, HostList(), ParallelSettings, GetParam(),
                            ParallelRoundsSeen, LastChange, winedevices);

    CheckMixedListSweep(exchanges, GetParam(), winedevices, files, false);
}

// The window, pingarnya.exe, with the same list and settings by IcmpSendEcho2: the same wire,
// the same log with the close line, the answers taken as they come while the window runs.
TEST_F(ParallelWineLab, WindowByIcmpSendEcho2) {
    if (RunCommand({"sh", "-c", "command -v Xvfb"}).ExitCode != 0)
        GTEST_SKIP() << "Xvfb is not installed";
    TNetnsLab lab("wparw");
    BuildMonitorLab(lab);
    e2e::TTempFolder folder("wine-parallel-window");
    const fs::path programFolder = fs::path(folder.Path()) / "program";
    fs::create_directory(programFolder);
    CopyProgramFolder(programFolder);
    std::ofstream(programFolder / "config.ini", std::ios::binary) << HostList();
    std::ofstream(programFolder / "pingarnya.ini", std::ios::binary)
        << "[start]\r\nnotice = no\r\n"
        << ParallelSettings << "[metrics]\r\ntextfile = Z:" << programFolder.string() << "\r\n";
    const std::string ns = lab.Namespace("mon");
    e2e::TEchoCapture capture(ns, folder.Path());
    e2e::TXDisplay display(ns, folder.Path());
    TWineInLab wine(lab, "mon");
    std::vector<e2e::TEchoExchange> exchanges;
    std::set<unsigned> winedevices;
    {
        TWineProgramRun run(wine, (programFolder / Program).string(), {},
                            {"DISPLAY=" + display.Name(), "PINGARNYA_RAW_SOCKET=refused"});
        const auto pid = WaitWineProcess(wine.Prefix(), Program, 30s);
        ASSERT_TRUE(pid) << "no Wine process for " << Program;
        const auto window = WaitWindow(ns, display.Name(), *pid, "normal", 30000);
        ASSERT_TRUE(window) << "no window from " << Program;
        exchanges = capture.WaitExchanges(ParallelRoundsSeen, 60s);
        EXPECT_TRUE(WaitLogText(programFolder, LastChange, 10s));
        winedevices = WinedeviceIds(wine);
        WaitAnsweringMetrics(programFolder);
        XTool(ns, display.Name(), {"close", std::to_string(*window)});
        run.Join();
        EXPECT_EQ(run.Result().ExitCode, 0) << run.Result().Output;
    }
    CheckMixedListSweep(exchanges, "iphlpapi", winedevices, programFolder, true);
}

INSTANTIATE_TEST_SUITE_P(Ways, ParallelUnderWine, ::testing::Values("raw", "iphlpapi"));

// More IcmpSendEcho2 requests waiting for their answers at once than one wait of Windows takes
// (64 objects): 64 rows of the silent host, then the answering host, all sent at each turn at
// once, so that the answering host's request is the stand-in's second watcher's. Its answer is
// still taken as it comes, and every silent row times out.
TEST_F(ParallelWineLab, IcmpSendEcho2BeyondOneWaitsObjects) {
    constexpr int SilentRows = 64;
    constexpr size_t Rounds = 3;
    TNetnsLab lab("wmany");
    BuildMonitorLab(lab);
    e2e::TTempFolder folder("wine-many");
    const fs::path files = folder.Path();
    std::string hostList;
    for (int row = 1; row <= SilentRows; ++row)
        hostList += "silent" + std::to_string(row) + ";" + SilentHost + "\r\n";
    hostList += "answers;" + AnsweringHost + "\r\n";
    const auto ready = [](const std::vector<e2e::TEchoExchange>& AExchanges) {
        return e2e::RequestTimes(AExchanges, AnsweringHost).size() >= Rounds &&
               e2e::RequestTimes(AExchanges, SilentHost).size() >= Rounds * SilentRows;
    };
    std::set<unsigned> winedevices;
    const std::vector<e2e::TEchoExchange> exchanges =
        ParallelServiceWire(lab, files, hostList, ParallelSettings + "spread = no\r\n", "iphlpapi",
                            ready, " " + AnsweringHost + " Connect", winedevices);

    ASSERT_TRUE(ready(exchanges)) << exchanges.size() << " requests";
    for (const e2e::TEchoExchange& exchange : exchanges) {
        const unsigned id = exchange.Request.Id;
        EXPECT_EQ(winedevices.count(((id & 0xFF) << 8) | (id >> 8)), 1u) << "not IcmpSendEcho2's";
        EXPECT_EQ(exchange.Reply.has_value(), exchange.Request.To == AnsweringHost);
    }
    const std::optional<double> rtt = AnsweringRoundTrip(files);
    ASSERT_TRUE(rtt) << "no round trip in the metrics";
    EXPECT_GT(*rtt, 0.0) << "its last exchange had no answer";
    EXPECT_LT(*rtt, 0.15);
    const std::string log = MaskTimes(LogOf(files));
    size_t silentErrors = 0;
    for (size_t at = log.find(" " + SilentHost + " Error\r\n"); at != std::string::npos;
         at = log.find(" " + SilentHost + " Error\r\n", at + 1))
        ++silentErrors;
    EXPECT_EQ(silentErrors, static_cast<size_t>(SilentRows)) << Printable(log);
    EXPECT_NE(log.find("<time> " + AnsweringHost + " Connect\r\n"), std::string::npos);
    // Each of its answers was taken, none timed out unseen.
    EXPECT_EQ(log.find(" " + AnsweringHost + " Error"), std::string::npos) << Printable(log);
    EXPECT_NE(e2e::ReadBytes((files / "pingarnya.prom").string())
                  .find("pingarnya_exchanges_total{name=\"answers\",address=\"" + AnsweringHost +
                        "\",result=\"timeout\"} 0\n"),
              std::string::npos);
}

// The setup program as a user runs it: /S installs for the machine (Wine's user is an
// administrator) into Program Files with the Start menu entries and the uninstaller's entry
// in Apps & features; the installed copy, with no config.ini beside it, makes its list and
// log in %APPDATA%\Pingarnya and sweeps its sample list (127.0.0.1, twice) in a namespace of
// nothing but loopback; the uninstaller's /S then removes every file and key the setup put
// there and leaves the user's list and log.
TEST_F(MonitorUnderWine, SetupInstallsRunsAndUninstallsLeavingTheUsersFiles) {
    std::vector<fs::path> setups;
    for (const auto& entry : fs::directory_iterator(WindowsBuildDir()))
        if (entry.path().filename().string().ends_with("-setup.exe"))
            setups.push_back(entry.path());
    ASSERT_EQ(setups.size(), 1u) << "no one setup program in " << WindowsBuildDir()
                                 << ": scripts/build-windows makes it";
    TNetnsLab lab("wset");
    lab.AddHost("user");
    const std::string ns = lab.Namespace("user");
    e2e::TTempFolder folder("wine-setup");
    e2e::TXDisplay display(ns, folder.Path());
    TWineInLab wine(lab, "user");
    const fs::path driveC = wine.Prefix() / "drive_c";
    const auto filesOf = [](const fs::path& ARoot) {
        std::vector<std::string> files;
        std::error_code ignored;
        for (auto it = fs::recursive_directory_iterator(ARoot, ignored);
             it != fs::recursive_directory_iterator(); it.increment(ignored))
            files.push_back(fs::relative(it->path(), ARoot).generic_string());
        std::sort(files.begin(), files.end());
        return files;
    };
    const fs::path reg = driveC / "windows" / "system32" / "reg.exe";
    const std::string key =
        "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Pingarnya";

    // Every program of the prefix on the test's display: the first one starts Wine's desktop
    // process, which every later window of the prefix goes through.
    const std::vector<std::string> onDisplay{"DISPLAY=" + display.Name()};
    const TCommandResult installed = wine.Run(setups[0].string(), {"/S"}, 120000, onDisplay);
    ASSERT_EQ(installed.ExitCode, 0) << installed.Output;
    const fs::path home = driveC / "Program Files" / "Pingarnya";
    const std::vector<std::string> files = filesOf(home);
    for (const char* file :
         {"pingarnya.exe", "pingarnya-report.exe", "pingarnyad.exe", "Qt6Core.dll",
          "platforms/qwindows.dll", "styles/qwindowsvistastyle.dll", "pingarnya.ini", "README.txt",
          "LICENSE.txt", "licenses/libinih.txt", "licenses/cpp-httplib.txt", "licenses/SQLite.txt",
          "licenses/Qt-LGPL-3.0.txt", "uninstall.exe"})
        EXPECT_TRUE(std::binary_search(files.begin(), files.end(), std::string(file))) << file;
    // A config.ini beside the program would make the installed copy a portable one.
    EXPECT_FALSE(fs::exists(home / "config.ini"));
    const fs::path menu =
        driveC / "ProgramData" / "Microsoft" / "Windows" / "Start Menu" / "Programs" / "Пингарня";
    EXPECT_TRUE(fs::exists(menu / "Пингарня.lnk"));
    EXPECT_TRUE(fs::exists(menu / "Пингарня log and report folder.lnk"));
    const TCommandResult entry = wine.Run(reg.string(), {"query", key}, 60000, onDisplay);
    EXPECT_EQ(entry.ExitCode, 0) << entry.Output;
    for (const std::string& value :
         {std::string("DisplayVersion    REG_SZ    ") + ProgramVersion,
          std::string("Publisher    REG_SZ    "), std::string("QuietUninstallString")})
        EXPECT_NE(entry.Output.find(value), std::string::npos) << value << " in\n" << entry.Output;

    {
        TWineProgramRun run(wine, home, display.Name());
        const auto pid = WaitWineProcess(wine.Prefix(), Program, 30s);
        ASSERT_TRUE(pid) << "no Wine process for the installed " << Program;
        const auto notice = WaitWindow(ns, display.Name(), *pid, "normal", 30000);
        ASSERT_TRUE(notice) << "no about notice from the installed " << Program;
        const auto window = WindowAfterNotice(ns, display.Name(), *pid, *notice);
        ASSERT_TRUE(window);
        std::vector<fs::path> appData;
        for (const auto& user : fs::directory_iterator(driveC / "users"))
            if (fs::exists(user.path() / "AppData" / "Roaming" / "Pingarnya"))
                appData.push_back(user.path() / "AppData" / "Roaming" / "Pingarnya");
        ASSERT_EQ(appData.size(), 1u) << "no %APPDATA%\\Pingarnya";
        EXPECT_TRUE(WaitLogText(appData[0], " 127.0.0.1 Connect", 20s))
            << "the installed copy did not sweep its sample list in %APPDATA%";
        XTool(ns, display.Name(), {"close", std::to_string(*window)});
        run.Join();
        EXPECT_EQ(run.Result().ExitCode, 0) << run.Result().Output;
        EXPECT_TRUE(fs::exists(appData[0] / "config.ini"));
        EXPECT_TRUE(fs::exists(appData[0] / "pingarnya.ini"));
        EXPECT_EQ(filesOf(home), files) << "the installed copy wrote beside itself";

        // The uninstaller runs a copy of itself from the temporary folder and ends at once:
        // the copy is waited for through the prefix's server.
        const TCommandResult removed =
            wine.Run((home / "uninstall.exe").string(), {"/S"}, 60000, onDisplay);
        EXPECT_EQ(removed.ExitCode, 0) << removed.Output;
        for (const auto until = std::chrono::steady_clock::now() + 60s;
             fs::exists(home) && std::chrono::steady_clock::now() < until;)
            std::this_thread::sleep_for(100ms);
        EXPECT_FALSE(fs::exists(home)) << "left: " << ::testing::PrintToString(filesOf(home));
        EXPECT_FALSE(fs::exists(menu));
        EXPECT_NE(wine.Run(reg.string(), {"query", key}, 60000, onDisplay).ExitCode, 0)
            << "the uninstaller's entry is still in the registry";
        EXPECT_TRUE(fs::exists(appData[0] / "config.ini"))
            << "the user's list went with the program";
        EXPECT_FALSE(LogOf(appData[0]).empty()) << "the user's log went with the program";
    }
}

}  // namespace
}  // namespace pingarnya
