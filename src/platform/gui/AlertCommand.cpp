#include "platform/gui/AlertCommand.h"

#include "platform/gui/ChildProgram.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>
#include <algorithm>

namespace pingarnya {

namespace {

QString Utf8(const std::string& AText) {
    return QString::fromUtf8(AText.data(), qsizetype(AText.size()));
}

}  // namespace

TAlertCommand::TAlertCommand(const std::string& AProgram, const std::string& AFolder,
                             std::function<void(const std::string&)> AReport, QObject* AParent,
                             int ATimeLimit)
    : QObject(AParent), FTimeLimit(ATimeLimit), FReport(std::move(AReport)) {
    FProgram = Utf8(AProgram);
    // The program's working folder is wherever it was started from; a relative path in the
    // settings file means the folder beside it, as config.ini's place does.
    const bool bareName = !FProgram.contains(QLatin1Char('/')) &&
                          !FProgram.contains(QLatin1Char('\\'));
    if (!bareName && QFileInfo(FProgram).isRelative())
        FProgram = QDir(Utf8(AFolder)).filePath(FProgram);
}

TAlertCommand::~TAlertCommand() {
    // The program's end ends the commands still running: none is left behind without its
    // time limit.
    for (QProcess* process : FRunning) {
        process->disconnect(this);
        EndChildProgram(*process, true);
        process->kill();
        process->waitForFinished(1000);
        delete process;
    }
}

void TAlertCommand::Run(const std::string& AName, const std::string& AAddress,
                        const std::string& AStatus, const std::string& ATime) {
    if (Running() >= MaxRunning) {
        ++FDropped;
        FReport("Alert command: " + std::to_string(MaxRunning) +
                " still running, this alert's run dropped (" + std::to_string(FDropped) +
                " dropped since start)");
        return;
    }
    auto* process = new QProcess(this);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PINGARNYA_NAME"), Utf8(AName));
    environment.insert(QStringLiteral("PINGARNYA_ADDRESS"), Utf8(AAddress));
    environment.insert(QStringLiteral("PINGARNYA_STATUS"), Utf8(AStatus));
    environment.insert(QStringLiteral("PINGARNYA_SINCE"), Utf8(ATime));
    process->setProcessEnvironment(environment);
    // Nothing of the command is read: its output goes where the program's own goes, and it
    // reads nothing from the program.
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProgram(FProgram);
    process->setArguments({Utf8(AName), Utf8(AAddress), Utf8(AStatus), Utf8(ATime)});
    FRunning.push_back(process);
    connect(process, &QProcess::errorOccurred, this,
            [this, process](QProcess::ProcessError AError) {
                if (AError != QProcess::FailedToStart) return;
                FReport("Alert command " + FProgram.toStdString() +
                        " could not be started: " + process->errorString().toStdString());
                Finished(process);
            });
    connect(process, &QProcess::finished, this, [this, process] { Finished(process); });
    auto* limit = new QTimer(process);
    limit->setSingleShot(true);
    connect(limit, &QTimer::timeout, process, [process] {
        // Asked to end first; what does not end is killed a second later.
        EndChildProgram(*process, false);
        QTimer::singleShot(1000, process, [process] {
            EndChildProgram(*process, true);
            process->kill();
        });
    });
    limit->start(FTimeLimit);
    PrepareChildProgram(*process);
    process->start();
}

void TAlertCommand::Finished(QProcess* AProcess) {
    const auto found = std::find(FRunning.begin(), FRunning.end(), AProcess);
    if (found == FRunning.end()) return;
    FRunning.erase(found);
    AProcess->deleteLater();
}

}  // namespace pingarnya
