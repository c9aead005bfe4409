#include "monitor/window/Unit1.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPalette>
#include <QPointer>

#include "logformat/FixedTexts.h"
#include "monitor/EventLog.h"
#include "monitor/History.h"
#include "monitor/HostList.h"
#include "monitor/Layout.h"
#include "monitor/Metrics.h"
#include "monitor/Sweep.h"
#include "monitor/export/MetricsExport.h"
#include "monitor/window/AlertOutlet.h"
#include "monitor/window/AuthorSettings.h"
#include "monitor/window/HistoryTips.h"
#include "monitor/window/HistoryWindow.h"
#include "monitor/window/Samples.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/RegionalQt.h"
#include "platform/gui/SessionEnd.h"
#include "platform/net/Ticks.h"
#include "platform/rtl/Privilege.h"
#include "platform/rtl/ProgramFolder.h"
#include "platform/rtl/Regional.h"
#include "platform/rtl/Text.h"

namespace pingarnya {

namespace {

// The parallel sweep's pane and grid are repainted at most this often (ms): ten times a second.
constexpr int ParallelRepaintMs = 100;

}  // namespace

std::string AboutNoticeText() {
    return std::string("Данная программа написана ") + PINGARNYA_AUTHOR_TEXT + "." + "\n\r" +
           "Сайт: " + PINGARNYA_WEBSITE_TEXT + "\n\r" + "E-mail: " + PINGARNYA_EMAIL_TEXT;
}

// The sweep's view of the window: the grid StringGrid1 and CurrentRow, the pane Memo1, the
// timers Timer1 and tmPing, the echo client IcmpClient1, WriteLog and the error box.
class TForm1SweepWindow final : public TSweepWindow {
public:
    explicit TForm1SweepWindow(TForm1& AForm) : FForm(AForm) {}

    int RowCount() const override { return FForm.StringGrid1->RowCount(); }
    const std::string& Cell(int ACol, int ARow) const override {
        return FForm.StringGrid1->Cells(ACol, ARow);
    }
    void SetCell(int ACol, int ARow, const std::string& AText) override {
        FForm.StringGrid1->SetCells(ACol, ARow, AText);
    }
    int CurrentRow() const override { return FForm.CurrentRow; }
    void SetCurrentRow(int ARow) override { FForm.CurrentRow = ARow; }

    int PaneLineCount() const override { return FForm.Memo1->LogicalLineCount(); }
    void DeletePaneFirstLine() override { FForm.Memo1->DeleteFirstLogicalLine(); }
    void AppendPaneLine(const std::string& ALine) override {
        // The sweep edits the pane about twice a second for as long as the program runs. With
        // undo on, the document keeps every line ever appended or trimmed for its undo history
        // (about 0.3 kB a line, tens of MB a day); without it, the pane's memory stays flat.
        if (FForm.Memo1->isUndoRedoEnabled()) FForm.Memo1->setUndoRedoEnabled(false);
        FForm.Memo1->AppendLine(ALine);
    }

    void SetTimer1Enabled(bool AEnabled) override { FForm.Timer1->SetEnabled(AEnabled); }
    void SettmPingEnabled(bool AEnabled) override { FForm.tmPing->SetEnabled(AEnabled); }

    void WriteLog(const std::string& AText) override { FForm.WriteLog(AText); }
    std::string NowText() override { return pingarnya::NowText(); }

    const std::string& Host() const override { return FForm.IcmpClient1->Host(); }
    void SetHost(const std::string& AHost) override { FForm.IcmpClient1->SetHost(AHost); }
    void PingOnce() override { FForm.IcmpClient1->PingOnce("", 0); }

    void ShowErrorBox(const std::string& AMessage) override { pingarnya::ShowErrorBox(AMessage); }

    void TurnsLate(uint64_t ACount) override { FForm.MetricsTurnsLate(ACount); }

    void ExchangeEnded(const TExchangeEnd& AEnd) override {
        FForm.MetricsExchangeEnded(AEnd);
        FForm.HistoryExchangeEnded(AEnd);
        if (!FForm.Alerts) return;
        // An alert that cannot be delivered must not cut the sweep's handling short; the pane
        // says what failed.
        DeliveryStep(
            "the alerts", [&] { FForm.Alerts->Exchanged(AEnd.Row, AEnd.Connected); },
            [this](const std::string& ALine) {
                FForm.Memo1->AppendLine(pingarnya::NowText() + " " + ALine);
            });
    }

private:
    TForm1& FForm;
};

TForm1::TForm1(const TForm1Periods& APeriods, QWidget* AParent)
    : QWidget(AParent),
      FSweepWindow(std::make_unique<TForm1SweepWindow>(*this)),
      FSweep(std::make_unique<TSweep>(*FSweepWindow)),
      FGridHeight(layout::GridHeight) {
    BuildParts(APeriods);
    Guarded([this] { FormCreate(this); });
    FSweep->StartUpEnded();
}

TForm1::~TForm1() {
    TAntiFreeze::SetMessageHook({});
    InstallSessionEndHandler({});
}

void TForm1::BuildParts(const TForm1Periods& APeriods) {
    setWindowTitle(ApplicationTitle());
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(layout::FontPixelHeight);
    setFont(font);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, colours.color(QPalette::Button));
    setPalette(colours);
    setAutoFillBackground(true);
    move(layout::FormLeft, layout::FormTop);
    resize(layout::ClientWidth, layout::ClientHeight);

    Splitter1 = new TSplitter(
        this, [this] { return FGridHeight; }, [this](int AHeight) { SetGridHeight(AHeight); });
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Memo1 = new TMemo(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    StringGrid1 = new TStringGrid(this);
    StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
    setTabOrder(Memo1, StringGrid1);

    IcmpClient1 = MakeSweepClient(APeriods);
    IcmpClient1->OnReply = [this](TNetComponent& ASender, const TReplyStatus& AReplyStatus) {
        IcmpClient1Reply(ASender, AReplyStatus);
    };

    // Timer1 starts counting here, before FormCreate.
    Timer1 = new TTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->SetInterval(APeriods.Timer1Interval);
    Timer1->SetOnTimer([this](QObject* ASender) { Timer1Timer(ASender); });

    AntiFreeze1 = std::make_unique<TAntiFreeze>();
    // Between the slices of a socket wait the window handles whatever is pending: ticks,
    // painting, the splitter, a close request.
    TAntiFreeze::SetMessageHook(
        [](bool) { QCoreApplication::processEvents(QEventLoop::AllEvents); });

    tmPing = new TTimer(this);
    tmPing->setObjectName(QStringLiteral("tmPing"));
    tmPing->SetEnabled(false);
    tmPing->SetInterval(APeriods.tmPingInterval);
    tmPing->SetOnTimer([this](QObject* ASender) { tmPingTimer(ASender); });

    SetGridHeight(FGridHeight);
    InstallSessionEndHandler([this] { EndSession(); });
}

void TForm1::FormCreate(QObject*) {
    // Read before the notice, which they may leave out; what they did not understand is
    // shown after the start line, as before.
    Settings = ReadSettings(Folders.Settings + "pingarnya.ini", SettingsLinks());
    if (Settings.Start.Notice) ShowAboutNotice(AboutNoticeText());
    if (FSessionEnding) return;
    PrepareFolders();
    WriteLog(LogTimeText(NowText()) + StartLineText());
    ApplySettings();
    if (FSessionEnding) return;
    LoadHostList();
    StartMetrics();
    StartHistory();
    if (FSessionEnding) return;
    if (Settings.Sweep.Mode == TSweepMode::Parallel) {
        Timer1->SetEnabled(false);
        // Exchanges end by the hundred a second with a long list; drawing the pane and the
        // grid for each would cost more than the exchanges themselves, and no eye reads faster.
        Memo1->SetRepaintPeriod(ParallelRepaintMs);
        StringGrid1->Model().SetNotifyPeriod(ParallelRepaintMs);
        FParallel = std::make_unique<TParallelSweepLoop>(*FSweepWindow, Settings.Sweep);
        FParallel->Start();
        return;
    }
    FSweep->FirstPing();
}

void TForm1::FormClose(QObject*, TCloseAction&) {
    WriteLog(LogTimeText(NowText()) + CloseLineText());
}

void TForm1::Timer1Timer(QObject*) { FSweep->Timer1Timer(); }

void TForm1::tmPingTimer(QObject*) { FSweep->tmPingTimer(); }

void TForm1::IcmpClient1Reply(TNetComponent&, const TReplyStatus& AReplyStatus) {
    FSweep->IcmpClient1Reply(AReplyStatus);
}

void TForm1::WriteLog(std::string_view AText) { FEventLog.Write(AText); }

void TForm1::PrepareFolders() {
    const TPreparedFolders prepared =
        PrepareInstalledFolders(Folders, SampleHostList, SampleSettings, RunsWithRaisedRights());
    if (prepared.CreatedHostList)
        Memo1->AppendLine("A sample host list was made: edit " + Folders.Settings +
                          "config.ini (settings: pingarnya.ini there); the log is in " +
                          Folders.State + "log");
}

void TForm1::LoadHostList() {
    // One reset for the whole file instead of a signal per line: a view attached to the
    // model would otherwise relayout its headers 100,000 times for a long list.
    THostGridModel& model = StringGrid1->Model();
    model.BeginUpdate();
    try {
        // With more rights than its user, the program must not let that user show it (and so
        // log) another file's lines by putting a link where the list should be.
        const fileos::TLinks links = RunsWithRaisedRights() ? fileos::TLinks::Refuse
                                                            : fileos::TLinks::Follow;
        LoadHostListFile(Folders.Settings + "config.ini", model.CellsForUpdate(), CurrentRow,
                         links);
    } catch (...) {
        model.EndUpdate();
        throw;
    }
    model.EndUpdate();
}

fileos::TLinks TForm1::SettingsLinks() {
    return RunsWithRaisedRights() ? fileos::TLinks::Refuse : fileos::TLinks::Follow;
}

void TForm1::ApplySettings() {
    Alerts = std::make_unique<TAlertOutlet>(*this, Settings.Alerts, Folders.Settings);
    if (!Settings.Warnings.empty()) ShowWarningBox(SettingsWarningsText(Settings.Warnings));
}

void TForm1::StartMetrics() {
    // A folder that cannot be written is found by the writer's thread, maybe while a ping
    // waits: a modal box there would hold the exchange up until it is dismissed, so the
    // window shows it without a loop of its own, and one at a time.
    auto textfileFailed = [this](const std::string& AMessage) {
        QMetaObject::invokeMethod(
            this,
            [this, AMessage] {
                static QPointer<QMessageBox> open;
                if (open) return;
                open = new QMessageBox(QMessageBox::Warning, ApplicationTitle(),
                                       QString::fromStdString(AMessage), QMessageBox::Ok, this);
                open->setAttribute(Qt::WA_DeleteOnClose);
                FitTitle(*open);
                open->setWindowModality(Qt::NonModal);
                open->show();
            },
            Qt::QueuedConnection);
    };
    std::string warnings;
    // A relative textfile folder is beside config.ini, wherever the copy keeps it.
    FMetrics = StartMetricsExport(Settings.Metrics, StringGrid1->Model().Cells(), warnings,
                                  textfileFailed, Folders.Settings);
    if (!warnings.empty()) ShowWarningBox(warnings);
}

void TForm1::MetricsExchangeEnded(const TExchangeEnd& AEnd) {
    if (!FMetrics) return;
    // The parallel sweep's exchanges carry their timings in their answer; the sequential
    // one's are the echo client's.
    const TExchangeTimings timings = !FParallel   ? IcmpClient1->LastExchangeTimings()
                                     : AEnd.Reply ? AEnd.Reply->Timings
                                                  : TExchangeTimings{};
    FMetrics->ExchangeEnded(MetricsExchangeOf(AEnd, timings));
}

void TForm1::MetricsTurnsLate(uint64_t ACount) {
    if (FMetrics) FMetrics->TurnsLate(ACount);
}

void TForm1::StartHistory() {
    FHistory = pingarnya::StartHistory(
        Settings.History, FEventLog.Folder() + "log/", [this](const std::string& ALine) {
            QMetaObject::invokeMethod(
                this, [this, ALine] { Memo1->AppendLine(pingarnya::NowText() + " " + ALine); },
                Qt::QueuedConnection);
        });
    if (!FHistory) return;
    FHistoryTips = new THistoryTips(*StringGrid1, FEventLog.Folder() + "log/" + HistoryFileName);
    // The view's rows are the grid's from row 1 on.
    connect(StringGrid1, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& AIndex) {
                Guarded([&] { OpenHistoryWindow(AIndex.row() + 1); });
            });
}

THistoryWindow* TForm1::OpenHistoryWindow(int ARow) {
    if (!FHistory || ARow < 1 || ARow >= StringGrid1->RowCount()) return nullptr;
    auto* window = new THistoryWindow(FEventLog.Folder() + "log/" + HistoryFileName,
                                      DisplayUtf8(StringGrid1->Cells(NameColumn, ARow)),
                                      DisplayUtf8(StringGrid1->Cells(AddressColumn, ARow)), this);
    std::erase_if(FHistoryWindows, [](const QPointer<THistoryWindow>& AOpen) { return !AOpen; });
    FHistoryWindows.push_back(window);
    window->show();
    return window;
}

void TForm1::HistoryExchangeEnded(const TExchangeEnd& AEnd) {
    if (!FHistory) return;
    THistoryRow row = HistoryRowOf(AEnd, StringGrid1->Model().Cells());
    for (const QPointer<THistoryWindow>& window : FHistoryWindows) {
        if (window && window->Name() == row.Name && window->Address() == row.Address)
            window->ExchangeEnded();
    }
    FHistory->Add(std::move(row));
}

void TForm1::closeEvent(QCloseEvent* AEvent) {
    // Never let Qt hide the window: it stays on screen until the loop has ended.
    AEvent->ignore();
    if (FSessionEnding) return;
    Guarded([this] {
        TCloseAction action = TCloseAction::caHide;
        FormClose(this, action);
        // The quit request: the loop ends when control gets back to it, after the handler
        // that is running now (a ping's wait included) has returned. exit() rather than
        // quit(), which would send the windows another close request.
        if (action != TCloseAction::caNone) {
            QCoreApplication::exit(0);
            FSweep->CloseAccepted();
            if (FParallel) FParallel->Stop();
        }
    });
}

void TForm1::EndSession() {
    FSessionEnding = true;
    QCoreApplication::exit(0);
    FSweep->CloseAccepted();
    if (FParallel) FParallel->Stop();
}

void TForm1::resizeEvent(QResizeEvent* AEvent) {
    QWidget::resizeEvent(AEvent);
    Guarded([this] { SetGridHeight(FGridHeight); });
}

void TForm1::changeEvent(QEvent* AEvent) {
    QWidget::changeEvent(AEvent);
    if (AEvent->type() == QEvent::LocaleChange) Guarded([] { LoadRegionalSettings(); });
}

int RunProgram(const std::function<std::unique_ptr<TForm1>()>& ACreateForm) {
    QCoreApplication::setApplicationName(QStringLiteral("pingarnya"));
    // Only the close line's quit request ends the loop, not the last window's closing.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    LoadRegionalSettings();

    std::unique_ptr<TForm1> form;
    try {
        form = ACreateForm();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        std::string className = "Exception";
        try {
            std::rethrow_exception(error);
        } catch (const Exception& e) {
            className = e.ClassName();
        } catch (...) {
        }
        // C++ exceptions carry no code address; the box shows a null one.
        ShowApplicationErrorBox(
            ApplicationErrorText(className, ProgramFileName(), nullptr, MessageOf(error)));
        return 1;
    }
    if (form->SessionEnding()) return 0;
    form->show();
    return QCoreApplication::exec();
}

void TForm1::SetGridHeight(int AHeight) {
    FGridHeight = AHeight;
    const TPartsLayout parts = LayoutParts(height(), FGridHeight);
    StringGrid1->setGeometry(0, parts.Grid.Top, width(), parts.Grid.Height);
    StringGrid1->setVisible(parts.Grid.Height > 0);
    Splitter1->setGeometry(0, parts.Splitter.Top, width(), parts.Splitter.Height);
    Memo1->setGeometry(0, parts.Memo.Top, width(), parts.Memo.Height);
}

}  // namespace pingarnya
