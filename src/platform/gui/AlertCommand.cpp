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

// How often a run whose program has ended looks whether what it started has ended too, ms.
constexpr int TreePollInterval = 200;
// How long a run that was asked to end gets before it is killed, ms.
constexpr int KillGrace = 1000;

// "30 s", "0.3 s".
std::string SecondsText(int AMilliseconds) {
    std::string text = std::to_string(AMilliseconds / 1000);
    if (AMilliseconds % 1000) {
        std::string fraction = std::to_string(1000 + AMilliseconds % 1000).substr(1);
        while (fraction.back() == '0') fraction.pop_back();
        text += "." + fraction;
    }
    return text + " s";
}

bool Continuation(char AByte) { return (static_cast<unsigned char>(AByte) & 0xC0) == 0x80; }

// Line breaks as " | ", so that the output stays one line of the pane.
void AppendOneLine(std::string& AText, std::string_view APart) {
    for (std::size_t k = 0; k < APart.size(); ++k) {
        const char c = APart[k];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && k + 1 < APart.size() && APart[k + 1] == '\n') ++k;
            AText += " | ";
        } else {
            AText += c;
        }
    }
}

std::string Trimmed(std::string AText) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '|'; };
    while (!AText.empty() && blank(AText.back())) AText.pop_back();
    std::size_t start = 0;
    while (start < AText.size() && blank(AText[start])) ++start;
    return AText.substr(start);
}

}  // namespace

std::string OutputText(const std::string& AHead, const std::string& ATail, std::uint64_t ATotal,
                       std::size_t AKept) {
    std::string_view head(AHead), tail(ATail);
    head = head.substr(0, AKept);
    if (tail.size() > AKept) tail.remove_prefix(tail.size() - AKept);
    const std::uint64_t leftOut = ATotal - head.size() - tail.size();
    std::string text;
    if (leftOut == 0) {
        AppendOneLine(text, std::string(head) + std::string(tail));
        return Trimmed(std::move(text));
    }
    // The cut ends at whole characters: a character the cut split is left out with the rest.
    std::size_t headEnd = head.size();
    while (headEnd > 0 && Continuation(head[headEnd - 1])) --headEnd;
    if (headEnd > 0 && static_cast<unsigned char>(head[headEnd - 1]) >= 0xC0) --headEnd;
    else headEnd = head.size();
    std::size_t tailStart = 0;
    while (tailStart < tail.size() && Continuation(tail[tailStart])) ++tailStart;
    const std::uint64_t cut = leftOut + (head.size() - headEnd) + tailStart;
    AppendOneLine(text, head.substr(0, headEnd));
    text += " … (" + std::to_string(cut) + " bytes left out) … ";
    AppendOneLine(text, tail.substr(tailStart));
    return Trimmed(std::move(text));
}

// One alert's run: the program, what it started, and what it wrote.
struct TAlertCommand::TRun {
    QProcess* Process = nullptr;
    TChildTree Tree;
    QTimer Limit;     // the run's time limit
    QTimer Kill;      // the grace after the request to end
    QTimer TreePoll;  // after the program has ended, until what it started has too
    bool ProgramDone = false;
    bool TimedOut = false;  // the time limit ended it
    bool Failed = false;
    std::string Why;  // the failure, as the pane says it
    std::string Head, Tail;
    std::uint64_t Total = 0;  // bytes of output
};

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
    // The program's end ends the commands still running, and what they started: none is left
    // behind without its time limit.
    for (const std::unique_ptr<TRun>& run : FRuns) {
        run->Process->disconnect(this);
        run->Tree.End(*run->Process, true);
        run->Process->kill();
        run->Process->waitForFinished(1000);
        delete run->Process;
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
    FRuns.push_back(std::make_unique<TRun>());
    TRun& run = *FRuns.back();
    auto* process = new QProcess(this);
    run.Process = process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PINGARNYA_NAME"), Utf8(AName));
    environment.insert(QStringLiteral("PINGARNYA_ADDRESS"), Utf8(AAddress));
    environment.insert(QStringLiteral("PINGARNYA_STATUS"), Utf8(AStatus));
    environment.insert(QStringLiteral("PINGARNYA_SINCE"), Utf8(ATime));
    process->setProcessEnvironment(environment);
    // The command's output is read, kept to its ends, and never passed on to the program's
    // own output: a command that writes without end must not fill the disk the program's
    // output goes to. It reads nothing from the program.
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProgram(FProgram);
    process->setArguments({Utf8(AName), Utf8(AAddress), Utf8(AStatus), Utf8(ATime)});
    connect(process, &QProcess::readyReadStandardOutput, this, [this, &run] { Collect(run); });
    connect(process, &QProcess::errorOccurred, this, [this, &run](QProcess::ProcessError AError) {
        if (AError == QProcess::FailedToStart) FailedToStart(run);
    });
    connect(process, &QProcess::finished, this, [this, &run] { ProgramEnded(run); });
    run.Limit.setSingleShot(true);
    connect(&run.Limit, &QTimer::timeout, this, [this, &run] {
        // Asked to end first; what does not end is killed a second later. The time limit is
        // the whole run's: what the program started is ended even when the program itself
        // has ended already.
        run.TimedOut = true;
        if (run.ProgramDone && !run.Failed) {
            // The program had ended well, but left something running this long.
            run.Failed = true;
            run.Why = "what it started ended at its time limit of " + SecondsText(FTimeLimit);
        }
        run.Tree.End(*run.Process, false);
        run.Kill.start(KillGrace);
    });
    run.Kill.setSingleShot(true);
    connect(&run.Kill, &QTimer::timeout, this, [&run] {
        run.Tree.End(*run.Process, true);
        run.Process->kill();
    });
    run.TreePoll.setInterval(TreePollInterval);
    connect(&run.TreePoll, &QTimer::timeout, this, [this, &run] { CheckTree(run); });
    run.Limit.start(FTimeLimit);
    run.Tree.Prepare(*process);
    process->start();
    // A start that fails may be told at once, and its run closed with it.
    if (Holds(&run)) run.Tree.Started(*process);
}

bool TAlertCommand::Holds(const TRun* ARun) const {
    return std::any_of(FRuns.begin(), FRuns.end(),
                       [ARun](const std::unique_ptr<TRun>& AHeld) { return AHeld.get() == ARun; });
}

void TAlertCommand::Collect(TRun& ARun) {
    const QByteArray bytes = ARun.Process->readAllStandardOutput();
    ARun.Total += static_cast<std::uint64_t>(bytes.size());
    std::string_view rest(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (ARun.Head.size() < KeptOutput) {
        const std::size_t take = std::min(KeptOutput - ARun.Head.size(), rest.size());
        ARun.Head.append(rest.substr(0, take));
        rest.remove_prefix(take);
    }
    if (rest.empty()) return;
    if (rest.size() >= KeptOutput) {
        ARun.Tail.assign(rest.substr(rest.size() - KeptOutput));
        return;
    }
    ARun.Tail.append(rest);
    if (ARun.Tail.size() > 2 * KeptOutput) ARun.Tail.erase(0, ARun.Tail.size() - KeptOutput);
}

void TAlertCommand::FailedToStart(TRun& ARun) {
    if (ARun.ProgramDone) return;
    ARun.ProgramDone = true;
    FReport("Alert command " + FProgram.toStdString() +
            " could not be started: " + ARun.Process->errorString().toStdString());
    Close(ARun);
}

void TAlertCommand::ProgramEnded(TRun& ARun) {
    if (ARun.ProgramDone) return;
    ARun.ProgramDone = true;
    Collect(ARun);
    QProcess& process = *ARun.Process;
    if (ARun.TimedOut) {
        ARun.Failed = true;
        ARun.Why = "ended at its time limit of " + SecondsText(FTimeLimit);
    } else if (process.exitStatus() == QProcess::CrashExit) {
        ARun.Failed = true;
        ARun.Why = "ended by signal " + std::to_string(process.exitCode());
    } else if (process.exitCode() != 0) {
        ARun.Failed = true;
        ARun.Why = "exit code " + std::to_string(process.exitCode());
    }
    if (!CheckTree(ARun)) ARun.TreePoll.start();
}

bool TAlertCommand::CheckTree(TRun& ARun) {
    if (ARun.Tree.Alive()) return false;
    if (ARun.Failed) {
        std::string line = "Alert command " + FProgram.toStdString() + " failed (" + ARun.Why + ")";
        const std::string output = OutputText(ARun.Head, ARun.Tail, ARun.Total, KeptOutput);
        if (!output.empty()) line += ": " + output;
        FReport(line);
    }
    Close(ARun);
    return true;
}

void TAlertCommand::Close(TRun& ARun) {
    const auto found =
        std::find_if(FRuns.begin(), FRuns.end(),
                     [&ARun](const std::unique_ptr<TRun>& AHeld) { return AHeld.get() == &ARun; });
    if (found == FRuns.end()) return;
    ARun.Limit.stop();
    ARun.Kill.stop();
    ARun.TreePoll.stop();
    ARun.Process->disconnect(this);
    ARun.Process->deleteLater();
    // Closed from inside one of the run's own signals: it goes once they have returned.
    std::shared_ptr<TRun> closed(std::move(*found));
    FRuns.erase(found);
    QMetaObject::invokeMethod(
        this, [closed] {}, Qt::QueuedConnection);
}

}  // namespace pingarnya
