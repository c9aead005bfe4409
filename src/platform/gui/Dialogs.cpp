#include "platform/gui/Dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/rtl/ProgramTitle.h"
#include "platform/rtl/Text.h"

namespace pingarnya {

QString ApplicationTitle() { return QString::fromUtf8(ProgramTitle); }

QString DisplayText(std::string_view ABytes) { return QString::fromStdString(DisplayUtf8(ABytes)); }

QString ShownText(std::string_view ABytes) {
    return QString::fromStdString(DisplayUtf8Prefix(ABytes));
}

QString ShownText(std::string_view ABytes, std::size_t AMaxChars) {
    return QString::fromStdString(DisplayUtf8Prefix(ABytes, AMaxChars));
}

void ShowAboutNotice(const std::string& ANotice) {
    QDialog notice;
    notice.setObjectName(QStringLiteral("AboutNotice"));
    notice.setWindowTitle(ApplicationTitle());
    notice.setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(&notice);
    // The notice's lines are separated by LF CR; shown, that pair is one line break.
    auto* label =
        new QLabel(DisplayText(ANotice).replace(QStringLiteral("\n\r"), QStringLiteral("\n")));
    label->setObjectName(QStringLiteral("AboutText"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // A word-wrapped label sizes itself to a narrow guess; give it the width of its widest
    // line, so it wraps only where that would pass half the screen.
    const int halfScreen = area.width() / 2;
    int widest = 0;
    const QFontMetrics metrics(label->font());
    for (const QString& line : label->text().split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line) + 1);
    label->setMinimumWidth(std::min(widest, halfScreen));
    label->setMaximumWidth(halfScreen);
    layout->addWidget(label);
    auto* buttons = new QDialogButtonBox;
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setDefault(true);  // Enter; Esc rejects the dialog, which also just closes it
    QObject::connect(ok, &QPushButton::clicked, &notice, &QDialog::accept);
    layout->addWidget(buttons, 0, Qt::AlignHCenter);
    notice.adjustSize();
    notice.move(area.center() - notice.rect().center());
    notice.exec();
}

int TitleWidth(const QWidget& ABox) {
    // The window manager draws the title in its own font, beside an icon and up to four
    // buttons; the box's font and room for those, a square of two text lines each, is what
    // the title needs on the desktops seen (GNOME, KDE, Xfce, Windows).
    const QFontMetrics metrics(ABox.font());
    return metrics.horizontalAdvance(ABox.windowTitle()) + 10 * metrics.height();
}

void FitTitle(QMessageBox& ABox) {
    // Qt sizes a message box by its text alone, so that a short message ("File not found.")
    // leaves the title cut ("Пи… ня."); QMessageBox ignores a minimum width, but not a
    // spacer in its grid.
    if (auto* grid = qobject_cast<QGridLayout*>(ABox.layout()))
        grid->addItem(
            new QSpacerItem(TitleWidth(ABox), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
            grid->rowCount(), 0, 1, grid->columnCount());
}

namespace {

// A window a box may stand above: an ordinary window of the program, not the frameless
// helper window that an X11 tray embeds (QSystemTrayIcon's), which sits in a corner.
bool CanOwnABox(const QWidget& AWindow) {
    const Qt::WindowFlags flags = AWindow.windowFlags();
    return AWindow.isVisible() && !qobject_cast<const QDialog*>(&AWindow) &&
           AWindow.windowType() == Qt::Window &&
           !(flags & (Qt::FramelessWindowHint | Qt::BypassWindowManagerHint |
                      Qt::X11BypassWindowManagerHint));
}

void ShowBox(QMessageBox::Icon AIcon, const QString& AObjectName, const QString& AText) {
    if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
    QMessageBox box(AIcon, ApplicationTitle(), AText, QMessageBox::Ok);
    box.setObjectName(AObjectName);
    box.setTextFormat(Qt::PlainText);
    FitTitle(box);
    // Not Qt's modality: Qt drops the window system's close request for every window that a
    // modal box blocks, and the main window must take its close request while a box waits
    // (a failing ping would otherwise keep the program from being closed at all). The other
    // windows are disabled instead, which keeps their input from them all the same.
    box.setWindowModality(Qt::NonModal);
    QPointer<QWidget> active = QApplication::activeWindow();
    std::vector<QPointer<QWidget>> disabled;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window == &box || !window->isEnabled()) continue;
        window->setEnabled(false);
        disabled.emplace_back(window);
    }
    // The box stays above the window it interrupts as that window's transient; a parent
    // widget would give that as well, but would pass its disabling on to the box.
    QWidget* owner = active;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!owner && window != &box && CanOwnABox(*window)) owner = window;
    }
    if (owner && owner->windowHandle()) {
        box.winId();
        box.windowHandle()->setTransientParent(owner->windowHandle());
    }
    QEventLoop loop;
    QObject::connect(&box, &QDialog::finished, &loop, &QEventLoop::quit);
    box.show();
    // Also ends, with the box still up, when the program is told to end meanwhile.
    loop.exec(QEventLoop::DialogExec);
    box.hide();
    for (const QPointer<QWidget>& window : disabled) {
        if (window) window->setEnabled(true);
    }
    if (active && active->isVisible()) active->activateWindow();
}

}  // namespace

void ShowErrorBox(const std::string& AMessage) {
    ShowBox(QMessageBox::Critical, QStringLiteral("ErrorBox"), DisplayText(AddFinalDot(AMessage)));
}

void ShowWarningBox(const std::string& AText) {
    ShowBox(QMessageBox::Warning, QStringLiteral("WarningBox"), DisplayText(AText));
}

std::string MessageOf(const std::exception_ptr& AError) {
    try {
        std::rethrow_exception(AError);
    } catch (const Exception& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown exception";
    }
}

std::string ApplicationErrorText(const std::string& AClassName, const std::string& AModuleName,
                                 const void* AAddress, const std::string& AMessage) {
    char address[32];
    std::snprintf(address, sizeof address, "%0*llX", static_cast<int>(2 * sizeof(void*)),
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(AAddress)));
    std::string message = AMessage;
    if (message.empty() || message.back() != '.') message += '.';
    return "Exception " + AClassName + " in module " + AModuleName + " at " + address + ".\r\n" +
           message + "\r\n";
}

void ShowApplicationErrorBox(const std::string& AText) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Application Error"), DisplayText(AText),
                    QMessageBox::Ok);
    box.setObjectName(QStringLiteral("ApplicationErrorBox"));
    box.setTextFormat(Qt::PlainText);
    FitTitle(box);
    box.exec();
}

}  // namespace pingarnya
