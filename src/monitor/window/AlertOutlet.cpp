/*
 * Carries the alert centre's decisions out to the alert command, the tray icon and the desktop
 * notifications, of which the settings may leave out any. An exchange enters through Exchanged,
 * which feeds the centre and then has Deliver fetch what became due. Notes may be due later: a
 * single-shot timer then calls SendDueNotes, which sets it again while notes remain. The times
 * given to the centre and the timer's waits come from the same clock, FClock, so they can be
 * compared directly.
 */
#include "monitor/window/AlertOutlet.h"

#include "logformat/FixedTexts.h"
#include "monitor/GridCells.h"
#include "monitor/window/Unit1.h"
#include "platform/gui/AlertCommand.h"
#include "platform/gui/DesktopNotifier.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/TrayIcon.h"
#include "platform/rtl/Regional.h"
#include "platform/rtl/Text.h"

namespace pingarnya {

namespace {

QString Utf8(const std::string& AText) {
    return QString::fromUtf8(AText.data(), qsizetype(AText.size()));
}

// Unknown, and any value outside the enumerators, ends as grey.
TTrayIcon::TLamp LampOf(TTrayState AState) {
    switch (AState) {
    case TTrayState::AllUp: return TTrayIcon::TLamp::Green;
    case TTrayState::SomeDown: return TTrayIcon::TLamp::Red;
    case TTrayState::Unknown: break;
    }
    return TTrayIcon::TLamp::Grey;
}

}  // namespace

// Catches everything AStep throws, whatever its type, but not what AReport itself throws, which
// goes on to the caller.
void DeliveryStep(const char* AWhat, const std::function<void()>& AStep,
                  const std::function<void(const std::string&)>& AReport) {
    try {
        AStep();
    } catch (...) {
        AReport(std::string("Alert delivery failed: ") + AWhat + ": " +
                MessageOf(std::current_exception()));
    }
}

TAlertOutlet::TAlertOutlet(TForm1& AForm, const TAlertSettings& ASettings,
                           const std::string& AFolder)
    : FForm(AForm), FCentre(ASettings.Confirm) {
    // Has to run before the first elapsed(), which is undefined on a clock not yet started.
    FClock.start();
    FNoteTimer.setSingleShot(true);
    connect(&FNoteTimer, &QTimer::timeout, this, [this] { Guarded([this] { SendDueNotes(); }); });
    if (ASettings.Tray) {
        FTray = new TTrayIcon(this);
        FTray->SetLamp(TTrayIcon::TLamp::Grey, Utf8(FCentre.TrayToolTip()));
        connect(FTray, &TTrayIcon::Clicked, this, [this] { RaiseWindow(); });
    }
    if (ASettings.Notify) {
        // FTray is still null here when the tray is switched off, so the notifier has to be built
        // after the tray block and gets the pointer either way.
        FNotifier = new TDesktopNotifier(FTray, this);
        connect(FNotifier, &TDesktopNotifier::Clicked, this, [this] { RaiseWindow(); });
    }
    if (!ASettings.Command.empty()) {
        FCommand = new TAlertCommand(
            ASettings.Command, AFolder,
            [this](const std::string& ALine) {
                // A failed run's line may hold twice 4 KiB of its output: shown whole.
                PaneLine(ALine, TAlertCommand::MaxReportChars + 64);
            },
            this);
    }
}

TAlertOutlet::~TAlertOutlet() = default;

// Name and address are read from the grid at the moment the exchange ends. The time goes in as a
// function, so its text is made only if the centre asks for it.
void TAlertOutlet::Exchanged(int ARow, bool AConnected) {
    const TStringGrid& grid = *FForm.StringGrid1;
    FCentre.Exchange(
        ARow, grid.RowCount(), grid.Cells(NameColumn, ARow), grid.Cells(AddressColumn, ARow),
        AConnected, [] { return NowText(); }, FClock.elapsed());
    Deliver();
}

void TAlertOutlet::PaneLine(const std::string& ALine, std::size_t AMaxChars) {
    FForm.Memo1->AppendLine(NowText() + " " + ALine, AMaxChars);
}

void TAlertOutlet::Deliver() {
    const auto report = [this](const std::string& ALine) { PaneLine(ALine); };
    // The alerts are taken even without a command, so they do not pile up in the centre.
    for (const THostAlert& alert : FCentre.TakeCommandAlerts()) {
        if (FCommand)
            DeliveryStep(
                "the alert command",
                [&] {
                    FCommand->Run(DisplayUtf8Prefix(alert.Name), DisplayUtf8Prefix(alert.Address),
                                  alert.Up ? ConnectStatusText() : ErrorStatusText(), alert.Time);
                },
                report);
    }
    // TakeTrayChanged stands first so that it is called without a tray too; the other way round,
    // the && would skip it.
    if (FCentre.TakeTrayChanged() && FTray)
        DeliveryStep(
            "the tray icon",
            [&] { FTray->SetLamp(LampOf(FCentre.TrayState()), Utf8(FCentre.TrayToolTip())); },
            report);
    // A negative due time means that no note waits. With a note due at 5000 ms and the clock at
    // 4200, the timer gets 800 ms.
    const std::int64_t due = FCentre.NextNoteDue();
    if (due < 0) return;
    const std::int64_t wait = due - FClock.elapsed();
    if (wait <= 0) {
        // A timer already running is left alone, since starting it again at each exchange would
        // keep pushing the note back.
        SendDueNotes();
    } else if (!FNoteTimer.isActive()) {
        FNoteTimer.start(static_cast<int>(wait));
    }
}

void TAlertOutlet::SendDueNotes() {
    const auto report = [this](const std::string& ALine) { PaneLine(ALine); };
    for (const TAlertNote& note : FCentre.TakeNotes(FClock.elapsed())) {
        if (FNotifier)
            DeliveryStep(
                "the desktop notification",
                [&] {
                    FNotifier->Notify(note.Row, Utf8(note.Summary), Utf8(note.Body), note.Critical);
                },
                report);
    }
    const std::int64_t due = FCentre.NextNoteDue();
    // The due time may have passed while the notes were being sent. The wait is then 0, which
    // sends the next ones from the event loop instead of looping here.
    if (due >= 0)
        FNoteTimer.start(static_cast<int>(std::max<std::int64_t>(0, due - FClock.elapsed())));
}

void TAlertOutlet::RaiseWindow() {
    FForm.showNormal();
    FForm.raise();
    FForm.activateWindow();
}

}  // namespace pingarnya
