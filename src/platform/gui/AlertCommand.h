#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pingarnya {

// Runs the operator's alert command, once per alert, without a shell: the program with the
// arguments name, address, status and time, in the program's own environment plus
// PINGARNYA_NAME, PINGARNYA_ADDRESS, PINGARNYA_STATUS and PINGARNYA_SINCE. The window never
// waits for it: each run gets TimeLimit ms and is then ended, with whatever it started, whether
// or not the program itself has ended by then; a run lasts as long as anything of it runs, and
// at most MaxRunning runs last at once: an alert that finds them all busy is dropped and
// counted. The run's output (standard output and error together) is kept to its first and
// last KeptOutput bytes, and shown only when the run fails. What the window should tell the
// operator (a start that failed, a run that failed, alerts dropped) comes back through
// AReport, one line each.
class TAlertCommand : public QObject {
    Q_OBJECT
public:
    static constexpr int TimeLimit = 30000;  // ms
    static constexpr int MaxRunning = 4;
    static constexpr std::size_t KeptOutput = 4096;  // bytes at each end of a run's output
    // The most characters of a line AReport gets: a failed run's output at both ends and the
    // words around it (the program's path is a settings line's, at most 198 bytes). More than
    // the pane shows of a line of the host list's, so that the output's last lines are seen.
    static constexpr std::size_t MaxReportChars = 2 * KeptOutput + 512;

    // AProgram: a path (UTF-8), relative ones taken from AFolder; a bare name is looked for in
    // PATH. AReport gets the pane's text of a failure, without the time.
    // ATimeLimit: ms a run gets before it is ended (tests give less than TimeLimit).
    TAlertCommand(const std::string& AProgram, const std::string& AFolder,
                  std::function<void(const std::string&)> AReport, QObject* AParent = nullptr,
                  int ATimeLimit = TimeLimit);
    ~TAlertCommand() override;

    // One run for one alert; all texts UTF-8.
    void Run(const std::string& AName, const std::string& AAddress, const std::string& AStatus,
             const std::string& ATime);

    int Running() const { return static_cast<int>(FRuns.size()); }
    int Dropped() const { return FDropped; }  // since the start

private:
    struct TRun;

    void Collect(TRun& ARun);
    void ProgramEnded(TRun& ARun);
    void FailedToStart(TRun& ARun);
    // Closes the run once nothing of it runs any more; whether it did.
    bool CheckTree(TRun& ARun);
    void Close(TRun& ARun);
    bool Holds(const TRun* ARun) const;

    QString FProgram;
    int FTimeLimit;
    std::function<void(const std::string&)> FReport;
    std::vector<std::unique_ptr<TRun>> FRuns;
    int FDropped = 0;
};

// A run's output as the pane shows it: its first and last AKept bytes (cut at whole UTF-8
// characters) with how much was left out between them, each line break a " | ", blanks at
// either end dropped. AHead: what came first, at most AKept bytes; ATail: the last bytes
// after it, at most AKept; ATotal: how many bytes there were in all.
std::string OutputText(const std::string& AHead, const std::string& ATail, std::uint64_t ATotal,
                       std::size_t AKept);

}  // namespace pingarnya
