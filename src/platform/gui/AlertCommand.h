#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <string>
#include <vector>

class QProcess;

namespace pingarnya {

// Runs the operator's alert command, once per alert, without a shell: the program with the
// arguments name, address, status and time, in the program's own environment plus
// PINGARNYA_NAME, PINGARNYA_ADDRESS, PINGARNYA_STATUS and PINGARNYA_SINCE. The window never
// waits for it: each run gets TimeLimit ms and is then ended; at most MaxRunning run at once,
// and an alert that finds them all busy is dropped and counted. What the window should tell
// the operator (a start that failed, alerts dropped) comes back through AReport, one line
// each.
class TAlertCommand : public QObject {
    Q_OBJECT
public:
    static constexpr int TimeLimit = 30000;  // ms
    static constexpr int MaxRunning = 4;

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

    int Running() const { return static_cast<int>(FRunning.size()); }
    int Dropped() const { return FDropped; }  // since the start

private:
    void Finished(QProcess* AProcess);

    QString FProgram;
    int FTimeLimit;
    std::function<void(const std::string&)> FReport;
    std::vector<QProcess*> FRunning;
    int FDropped = 0;
};

}  // namespace pingarnya
