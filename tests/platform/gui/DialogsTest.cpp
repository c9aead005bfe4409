/*
 * Tests the error texts and the message windows, which wait for the user, without a user. A
 * TModalBoxWatcher created beforehand records each box that appears and dismisses it, so the
 * showing call returns and the test can check what was seen. With SetDismiss(false) the test has
 * to end the box itself, by ending the program or by sending Esc. State that holds only while a
 * box is up is captured in the watcher's callback and checked afterwards.
 */
#include <gtest/gtest.h>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include "ModalBoxWatcher.h"
#include "QtTestApp.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/Timer.h"

namespace pingarnya {
namespace {

TEST(ApplicationErrorBox, TextNamesClassModuleAddressAndMessage) {
    const void* address = reinterpret_cast<const void*>(std::uintptr_t{0x45A1B2});
    // The address is padded to 16 upper-case hex digits, null giving all zeros, and a message
    // without a final "." gets one.
    EXPECT_EQ(
        ApplicationErrorText("ESocketError", "pingarnya", address, "Socket Error # 1\r\nUnknown"),
        "Exception ESocketError in module pingarnya at 000000000045A1B2.\r\nSocket Error # 1\r\nUnknown.\r\n");
    // Only a final "." counts here, unlike the error box's rule.
    EXPECT_EQ(
        ApplicationErrorText("EOutOfResources", "p", nullptr, "Not enough timers available."),
        "Exception EOutOfResources in module p at 0000000000000000.\r\nNot enough timers available.\r\n");
    // The trailing blank is not trimmed, so the added dot follows it.
    EXPECT_EQ(ApplicationErrorText("Exception", "p", nullptr, "ends in blank "),
              "Exception Exception in module p at 0000000000000000.\r\nends in blank .\r\n");
}

TEST(GuardedHandlers, EveryKindOfEscapedErrorIsShownWithTheDotRule) {
    testing::TestApplication();
    testing::TModalBoxWatcher watcher;
    Guarded([] { throw Exception("File not found"); });
    Guarded([] { throw std::runtime_error("plain"); });
    // A thrown int carries no message, so a fixed text stands in for it.
    Guarded([] { throw 42; });
    Guarded([] { throw Exception("already."); });
    // Nothing is thrown and no box appears, which is why five calls leave four records.
    Guarded([] {});
    ASSERT_EQ(watcher.Seen().size(), 4u);
    EXPECT_EQ(watcher.Seen()[0].Text, "File not found.");
    EXPECT_EQ(watcher.Seen()[1].Text, "plain.");
    EXPECT_EQ(watcher.Seen()[2].Text, "Unknown exception.");
    EXPECT_EQ(watcher.Seen()[3].Text, "already.");
    for (const auto& box : watcher.Seen()) {
        EXPECT_EQ(box.ObjectName, "ErrorBox");
        EXPECT_EQ(box.Title, "Пингарня.");
        EXPECT_EQ(box.Icon, QMessageBox::Critical);
    }
}

// Qt drops the window system's close request for a window that a modal window blocks; the
// error box disables the other windows instead, so that they take no input but can still be
// closed while it waits.
TEST(GuardedHandlers, ErrorBoxDisablesTheOtherWindowsWithoutBlockingThemAndReleasesTheMouse) {
    testing::TestApplication();
    QWidget other;
    other.show();
    other.activateWindow();
    // Grabbed so that the test can see the error box release it; a grab left in place would keep
    // mouse input from the box.
    other.grabMouse();
    int blocked = 0;
    struct TBlockedCounter : QObject {
        int& Count;
        explicit TBlockedCounter(int& ACount) : Count(ACount) {}
        bool eventFilter(QObject*, QEvent* AEvent) override {
            // Qt sends WindowBlocked to a window when a modal one starts blocking it, so a count
            // of zero shows that the box blocked nothing. Returning false lets the events pass on.
            if (AEvent->type() == QEvent::WindowBlocked) ++Count;
            return false;
        }
    } counter(blocked);
    other.installEventFilter(&counter);
    // otherEnabled, grabber and transientFor start with values that the checks below reject, so
    // they fail if the callback did not run.
    bool otherEnabled = true;
    QWindow* modalWindow = nullptr;
    QWidget* grabber = &other;
    QWindow* transientFor = nullptr;  // kept above the window it interrupts
    testing::TModalBoxWatcher watcher([&](const testing::TSeenBox&) {
        otherEnabled = other.isEnabled();
        modalWindow = QGuiApplication::modalWindow();
        grabber = QWidget::mouseGrabber();
        // The box is not modal to Qt, so it is looked up by object name among the visible
        // top-level windows, not as the active modal one.
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->objectName() == QLatin1String("ErrorBox") && window->isVisible())
                transientFor = window->windowHandle()->transientParent();
        }
    });
    ShowErrorBox("x");
    ASSERT_EQ(watcher.Seen().size(), 1u);
    EXPECT_FALSE(otherEnabled);
    EXPECT_EQ(modalWindow, nullptr);
    EXPECT_EQ(blocked, 0);
    EXPECT_EQ(grabber, nullptr);
    EXPECT_EQ(transientFor, other.windowHandle());
    EXPECT_TRUE(other.isEnabled());
}

TEST(GuardedHandlers, ErrorBoxEndsWhenTheProgramIsToldToEnd) {
    testing::TestApplication();
    testing::TModalBoxWatcher watcher([](const testing::TSeenBox&) { QCoreApplication::exit(0); });
    watcher.SetDismiss(false);
    bool returned = false;
    // Started from a timer so that the box opens inside the main loop and waits in a loop nested
    // in exec, as it would under a running program.
    QTimer::singleShot(0, [&] {
        ShowErrorBox("x");  // returns although nobody dismissed it
        returned = true;
    });
    QTimer safety;
    safety.setSingleShot(true);
    // If the main loop is still running after 5 seconds, exec returns 1 and not 0, and the check
    // below fails.
    QObject::connect(&safety, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    safety.start(5000);
    // The main loop ends as soon as the box's handler has returned.
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_TRUE(returned);
    EXPECT_EQ(watcher.Seen().size(), 1u);
}

TEST(AboutNotice, ShowsTheTextWithOneOkThatIsDefaultAndEscCloses) {
    testing::TestApplication();
    testing::TModalBoxWatcher watcher([](const testing::TSeenBox&) {
        // Unlike the error box, the notice is modal, so it can be found this way.
        auto* notice = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        const auto buttons = notice->findChildren<QPushButton*>();
        ASSERT_EQ(buttons.size(), 1);
        EXPECT_EQ(buttons[0]->text(), "OK");
        EXPECT_TRUE(buttons[0]->isDefault());
        EXPECT_TRUE(notice->findChild<QLabel*>()->wordWrap());
    });
    watcher.SetDismiss(false);
    // Esc, sent while the notice waits, dismisses it.
    QTimer esc;
    QObject::connect(&esc, &QTimer::timeout, [] {
        // The timer repeats every 50 ms and may fire when no notice is up, so it sends the key
        // only if there is one.
        if (QWidget* modal = QApplication::activeModalWidget()) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(modal, &press);
        }
    });
    esc.start(50);
    int ticks = 0;
    TTimer timer;  // keeps ticking while the notice waits
    timer.SetInterval(10);
    timer.SetOnTimer([&](QObject*) { ++ticks; });
    ShowAboutNotice("line 1\n\rline 2\n\rline 3");
    ASSERT_EQ(watcher.Seen().size(), 1u);
    EXPECT_EQ(watcher.Seen()[0].Title, "Пингарня.");
    // Each "\n\r" pair comes out as a single line break, with the "\r" dropped.
    EXPECT_EQ(watcher.Seen()[0].Text, "line 1\nline 2\nline 3");
    // Ticks need a running event loop, and here it runs only while ShowAboutNotice waits, so a
    // count above zero shows that the notice does not hold up timers.
    EXPECT_GT(ticks, 0);
}

}  // namespace
}  // namespace pingarnya
