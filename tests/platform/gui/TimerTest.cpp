/*
 * Checks when a TTimer runs, when its period starts anew, and what happens to late ticks and to
 * errors thrown by its handler. The tests use real time: a handler records when each tick came
 * while an event loop runs for a set span, so the limits leave some slack.
 */
#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <vector>

#include "ModalBoxWatcher.h"
#include "QtTestApp.h"
#include "platform/gui/Timer.h"
#include "platform/rtl/Exception.h"

namespace pingarnya {
namespace {

// Runs the event loop for AMs milliseconds.
void RunLoopFor(int AMs) {
    QEventLoop loop;
    // Must be set before exec, which blocks until quit is called.
    QTimer::singleShot(AMs, &loop, &QEventLoop::quit);
    loop.exec();
}

class TimerSemantics : public ::testing::Test {
protected:
    void SetUp() override { testing::TestApplication(); }

    // Tick times in ms since Clock started.
    std::vector<qint64> Ticks;
    QElapsedTimer Clock;

    // Clock has to be started first, because the handler reads it. With an interval already set,
    // giving the handler is also what starts the timer.
    void Attach(TTimer& ATimer) {
        ATimer.SetOnTimer([this](QObject*) { Ticks.push_back(Clock.elapsed()); });
    }
};

TEST_F(TimerSemantics, RunsOnlyWithIntervalHandlerAndEnabled) {
    TTimer timer;
    timer.SetInterval(20);
    EXPECT_FALSE(timer.IsRunning());  // no handler yet
    Clock.start();
    Attach(timer);
    EXPECT_TRUE(timer.IsRunning());
    timer.SetInterval(0);
    EXPECT_FALSE(timer.IsRunning());
    RunLoopFor(60);
    EXPECT_TRUE(Ticks.empty());
    timer.SetInterval(20);
    timer.SetEnabled(false);
    EXPECT_FALSE(timer.IsRunning());
}

TEST_F(TimerSemantics, EnablingAgainDoesNotRestartThePeriod) {
    TTimer timer;
    timer.SetInterval(200);
    Clock.start();
    Attach(timer);
    RunLoopFor(120);
    timer.SetEnabled(true);  // already enabled: no restart
    // The loop ends at about 270 ms. A restart at 120 would put the tick at 320, leaving Ticks
    // empty.
    RunLoopFor(150);
    ASSERT_EQ(Ticks.size(), 1u);
    EXPECT_LT(Ticks[0], 260);  // about 200, not 120 + 200
}

TEST_F(TimerSemantics, EachStartGivesAFullPeriod) {
    TTimer timer;
    timer.SetInterval(200);
    Clock.start();
    Attach(timer);
    RunLoopFor(120);
    timer.SetEnabled(false);
    timer.SetEnabled(true);  // a new full period from here
    const qint64 restarted = Clock.elapsed();
    RunLoopFor(300);
    ASSERT_EQ(Ticks.size(), 1u);
    // Measured from the restart: the old period would have ended about 80 ms after it, the new one
    // ends after 200, with 10 ms allowed for timer inaccuracy.
    EXPECT_GE(Ticks[0] - restarted, 190);
}

TEST_F(TimerSemantics, OverdueTicksAreMergedIntoOne) {
    TTimer timer;
    timer.SetInterval(30);
    Clock.start();
    Attach(timer);
    QThread::msleep(200);  // the loop is busy for more than six periods
    QCoreApplication::processEvents();
    // The second pass would deliver a further tick if the missed periods had been queued.
    QCoreApplication::processEvents();
    EXPECT_EQ(Ticks.size(), 1u);
}

TEST_F(TimerSemantics, ErrorInHandlerIsShownAndTheTimerGoesOn) {
    testing::TModalBoxWatcher watcher;
    TTimer timer;
    timer.SetInterval(20);
    int ticks = 0;
    timer.SetOnTimer([&](QObject*) {
        ++ticks;
        throw Exception("Tick failed");
    });
    RunLoopFor(300);
    timer.SetEnabled(false);
    ASSERT_FALSE(watcher.Seen().empty());
    EXPECT_EQ(watcher.Seen()[0].Text, "Tick failed.");
    EXPECT_EQ(watcher.Seen()[0].Title, "Пингарня.");
    EXPECT_EQ(watcher.Seen()[0].Icon, QMessageBox::Critical);
    // A second tick can only come if the exception from the first did not stop the timer.
    EXPECT_GE(ticks, 2);
}

}  // namespace
}  // namespace pingarnya
