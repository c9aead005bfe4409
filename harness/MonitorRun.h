#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "NetnsLab.h"

namespace pingarnya::e2e {

using namespace std::chrono_literals;

// The folder of the test's own helper programs and of the built monitor: PINGARNYA_BIN_DIR
// when CTest sets it, else the folder of the running binary (benchmarks sit beside the program).
std::string BinFolder();
// Wall-clock microseconds since the epoch, the clock of tcpdump's packet stamps.
int64_t WallClockUs();

// A fresh folder under /tmp, named after the process, removed with everything in it.
class TTempFolder {
public:
    explicit TTempFolder(const std::string& ATag);
    ~TTempFolder();
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;
    const std::string& Path() const { return FPath; }

private:
    std::string FPath;
};

// Xvfb inside a network namespace. X clients reach a server through its abstract socket,
// which belongs to the server's network namespace; the server and all its clients therefore
// run in the same one. Xvfb picks the display number itself (-displayfd), so parallel tests
// never collide on a number.
class TXDisplay {
public:
    TXDisplay(const std::string& ANamespace, const std::string& AFolder);
    int Number() const { return FNumber; }
    std::string Name() const { return ":" + std::to_string(FNumber); }

private:
    bool Start(const std::string& ANamespace, const std::string& AFolder, std::string& AFailure);

    std::unique_ptr<TChildProcess> FServer;
    int FNumber = -1;
};

// The built monitor, copied into a fresh folder with its own config.ini and started in a
// network namespace on its own X display, driven from outside as a window manager would.
class TMonitorRun {
public:
    static constexpr const char* Title = "Пингарня.";  // UTF-8, as _NET_WM_NAME carries it

    // Lays out the folder; Start() brings up the display and the program.
    TMonitorRun(const std::string& ANamespace, const std::string& AConfigBytes);
    ~TMonitorRun();
    // The program's resolver reads AText as its /etc/resolv.conf (a bind mount in a mount
    // namespace of the program's own, so that its name server can be a lab host). Before Start.
    void SetResolverConfig(const std::string& AText);
    // Brings up the display alone, so that the program's own start can be timed; Start() does
    // it when it has not been done.
    void StartDisplay();
    void Start();

    const std::string& Folder() const { return FFolder.Path(); }
    // The run's X display (":N"), once started: for another program to be shown beside it.
    std::string DisplayName() const;
    pid_t Pid() const { return FProgram->Pid(); }
    TChildProcess& Program() { return *FProgram; }

    // Start(), then what an operator does first: waits for the about notice, runs
    // ABeforeDismissal, presses Enter on the notice and waits for the main window, which comes
    // up once the first exchange has ended. Its id, or nullopt when a step timed out (the
    // reason in AFailure).
    std::optional<unsigned long> OpenWindow(std::string& AFailure,
                                            const std::function<void()>& ABeforeDismissal = {});

    // The id of a mapped top-level window of the program titled Title, or nullopt on time-out:
    // a dialog (the about notice, an error box) or the main window.
    enum class TWindowKind { Dialog, Main };
    std::optional<unsigned long> WaitWindow(TWindowKind AKind, std::chrono::milliseconds ATimeout);
    bool WaitGone(unsigned long AWindow, std::chrono::milliseconds ATimeout);
    void PressEnter(unsigned long AWindow);
    // The WM_DELETE_WINDOW client message, what a window manager sends for the close button.
    void RequestClose(unsigned long AWindow);
    // Runs the _NET_WM_PING probe for ADuration; the wall-clock times (us) of the answers.
    std::vector<int64_t> Probe(unsigned long AWindow, std::chrono::milliseconds ADuration,
                               std::chrono::milliseconds APeriod);
    // What AWindow shows, as a binary PPM into AFile; false when the window could not be read.
    bool Shot(unsigned long AWindow, const std::string& AFile);

    // Names of the day files in the log folder (not the history beside them), sorted.
    std::vector<std::string> LogFiles() const;
    std::string LogBytes(const std::string& AName) const;

private:
    // Runs pingarnya_xwm on the run's display, in its namespace, for at most ATimeout + 5 s.
    TCommandResult XTool(const std::vector<std::string>& AArguments,
                         std::chrono::milliseconds ATimeout = 5s) const;

    std::string FNamespace;
    TTempFolder FFolder;
    bool FOwnResolverConfig = false;
    std::unique_ptr<TXDisplay> FDisplay;
    std::unique_ptr<TChildProcess> FProgram;
};

// Log file name for the local time AWhen: "l_" + YYMMDD of (AWhen - 8 h) + ".log".
std::string LogFileNameAt(std::chrono::system_clock::time_point AWhen);

// Splits a log's bytes at CRLF; a bare LF or CR, or a last line without CRLF, sets ABroken.
std::vector<std::string> SplitCrlf(const std::string& ABytes, bool& ABroken);

}  // namespace pingarnya::e2e
