#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QVariantMap>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "PrivateBus.h"
#include "ProbeSpin.h"
#include "QtTestApp.h"
#include "TempFolder.h"
#include "platform/gui/DesktopNotifier.h"
#include "platform/gui/SessionBus.h"

namespace pingarnya {
namespace {

namespace fs = std::filesystem;

using testing::SpinUntil;

// Stands where the desktop's notification service would: owns its name on the private bus
// and records every Notify call. Silent: takes the calls and never answers them.
class TNotifyRecorder : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Notify fills this by position, so the fields must stay in the order of its parameters.
    // Swapping two of the strings would still compile and would record them under the wrong names.
    struct TCall {
        QString App;
        uint Replaces;
        QString Icon, Summary, Body;
        QStringList Actions;
        QVariantMap Hints;
        int Timeout;
    };

    explicit TNotifyRecorder(bool ASilent = false)
        : FSilent(ASilent),
          FBus(QDBusConnection::connectToBus(
              QString::fromStdString(testing::TPrivateBus::Get().Address()),
              QStringLiteral("recorder"))) {
        // The object is registered before the name is claimed, so no caller can find the name with
        // nothing behind it. ExportAllSlots makes Notify callable from the bus; Click is no slot
        // and stays local.
        FBus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                            QDBusConnection::ExportAllSlots);
        FBus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    ~TNotifyRecorder() override {
        FBus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        FBus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        // The connection is dropped by its name because connectToBus hands back an existing
        // connection of the same name; the next recorder is to get a fresh one.
        QDBusConnection::disconnectFromBus(QStringLiteral("recorder"));
    }

    std::vector<TCall> Calls;

    // Sends the signal a notification service emits when the user clicks the body of notification
    // AId, "default" being the action key for that.
    void Click(uint AId) {
        QDBusMessage signal = QDBusMessage::createSignal(
            QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
        signal << AId << QStringLiteral("default");
        FBus.send(signal);
    }

public slots:
    uint Notify(const QString& AApp, uint AReplaces, const QString& AIcon, const QString& ASummary,
                const QString& ABody, const QStringList& AActions, const QVariantMap& AHints,
                int ATimeout) {
        Calls.push_back({AApp, AReplaces, AIcon, ASummary, ABody, AActions, AHints, ATimeout});
        // A delayed reply tells QtDBus not to send the return value, and as no reply is sent later
        // either, the caller's call stays unanswered.
        if (FSilent) setDelayedReply(true);
        // A replacement keeps its id; a new notification gets 100 plus the number of calls so far,
        // this one included. The first is 101, and a new one arriving as the third call is 103.
        return AReplaces ? AReplaces : 100 + static_cast<uint>(Calls.size());
    }

private:
    bool FSilent;
    QDBusConnection FBus;
};

struct TNotifierFixture : ::testing::Test {
    TNotifierFixture() {
        testing::TPrivateBus::Get();
        testing::TestApplication();
    }
};

TEST_F(TNotifierFixture, CallsCarrySummaryBodyUrgencyAndReplaceTheHostsLastOne) {
    TNotifyRecorder recorder;
    TDesktopNotifier notifier(nullptr);
    notifier.Notify(3, QStringLiteral("Сервер: Error"),
                    QStringLiteral("198.18.0.3\n26.12.2026 3:04:05"), true);
    ASSERT_TRUE(SpinUntil([&] { return recorder.Calls.size() == 1; }));
    // The first id comes back before the next call for the same host is made.
    SpinUntil([] { return false; }, 200);
    notifier.Notify(3, QStringLiteral("Сервер: Connect"), QStringLiteral("198.18.0.3"), false);
    notifier.Notify(0, QStringLiteral("Down: 2 of 3 hosts"), QStringLiteral("a\nb"), true);
    ASSERT_TRUE(SpinUntil([&] { return recorder.Calls.size() == 3; }));

    const TNotifyRecorder::TCall& down = recorder.Calls[0];
    EXPECT_EQ(down.App, "Пингарня");
    EXPECT_EQ(down.Replaces, 0u);
    EXPECT_EQ(down.Summary, "Сервер: Error");
    EXPECT_EQ(down.Body, "198.18.0.3\n26.12.2026 3:04:05");
    // Urgency 2 is critical and 1 is normal, following the last argument of Notify: true for the
    // Error call, false for the Connect one.
    EXPECT_EQ(down.Hints.value(QStringLiteral("urgency")).toInt(), 2);
    EXPECT_EQ(down.Hints.value(QStringLiteral("desktop-entry")).toString(), "pingarnya");
    EXPECT_TRUE(down.Actions.contains(QStringLiteral("default")));
    // -1 leaves it to the service when the notification expires.
    EXPECT_EQ(down.Timeout, -1);

    const TNotifyRecorder::TCall& back = recorder.Calls[1];
    // The first call was answered with 100 + 1, and the second one for host 3 has to hand that id
    // back.
    EXPECT_EQ(back.Replaces, 101u) << "replaces the host's last notification";
    EXPECT_EQ(back.Summary, "Сервер: Connect");
    EXPECT_EQ(back.Hints.value(QStringLiteral("urgency")).toInt(), 1);

    EXPECT_EQ(recorder.Calls[2].Replaces, 0u) << "not one host's: replaces nothing";
}

TEST_F(TNotifierFixture, ClickOnTheProgramsNotificationIsReportedOthersAreNot) {
    TNotifyRecorder recorder;
    TDesktopNotifier notifier(nullptr);
    int clicks = 0;
    QObject::connect(&notifier, &TDesktopNotifier::Clicked, [&] { ++clicks; });
    notifier.Notify(1, QStringLiteral("a: Error"), QStringLiteral("198.18.0.1"), true);
    ASSERT_TRUE(SpinUntil([&] { return recorder.Calls.size() == 1; }));
    // Gives the reply with id 101 time to arrive; until then the notifier cannot tell that a click
    // on 101 is its own.
    SpinUntil([] { return false; }, 200);
    // The foreign id goes first: signals from one sender arrive in order, so once the click on 101
    // is counted, the one on 999 has been delivered as well.
    recorder.Click(999);
    recorder.Click(101);
    ASSERT_TRUE(SpinUntil([&] { return clicks > 0; }));
    // Leaves time for a wrong second count to show up.
    SpinUntil([] { return false; }, 200);
    EXPECT_EQ(clicks, 1);
}

// No service on the bus, and a service that takes the call and never answers: Notify returns
// with every call still on its way, so none of them waited for an answer or a time-out, and
// nothing fails. (No clock is read: how long a loaded machine takes says nothing here.)
TEST_F(TNotifierFixture, NoServiceOrASilentOneHoldsNothingUp) {
    for (bool silent : {false, true}) {
        std::unique_ptr<TNotifyRecorder> recorder;
        if (silent) recorder = std::make_unique<TNotifyRecorder>(true);
        TDesktopNotifier notifier(nullptr);
        for (int k = 0; k < 10; ++k)
            notifier.Notify(k + 1, QStringLiteral("h: Error"), QStringLiteral("198.18.0.1"), true);
        EXPECT_EQ(notifier.CallsInFlight(), 10) << "Notify waited for the bus, silent " << silent;
        if (silent) {
            ASSERT_TRUE(SpinUntil([&] { return recorder->Calls.size() == 10u; }));
        } else {
            ASSERT_TRUE(SpinUntil([&] { return notifier.CallsInFlight() == 0; }))
                << "the bus says at once that nobody owns the name";
        }
    }
}

// Alerts gathered into one notification update it faster than the service may answer: an
// update made while the last call of its key waits for its id goes out once the id is there,
// replacing it, and of several such updates only the newest.
TEST_F(TNotifierFixture, UpdatesMadeBeforeTheIdComesBackStillReplaceIt) {
    TNotifyRecorder recorder;
    TDesktopNotifier notifier(nullptr);
    notifier.Notify(5, QStringLiteral("a: Error"), QStringLiteral("1"), true);
    notifier.Notify(5, QStringLiteral("2 hosts changed"), QStringLiteral("2"), true);
    notifier.Notify(5, QStringLiteral("3 hosts changed"), QStringLiteral("3"), true);
    ASSERT_TRUE(
        SpinUntil([&] { return recorder.Calls.size() == 2 && notifier.CallsInFlight() == 0; }));
    EXPECT_EQ(recorder.Calls[0].Replaces, 0u);
    EXPECT_EQ(recorder.Calls[1].Replaces, 101u);
    EXPECT_EQ(recorder.Calls[1].Summary, "3 hosts changed");
    SpinUntil([] { return false; }, 100);
    EXPECT_EQ(recorder.Calls.size(), 2u);
}

// The ids kept to recognise the program's own notifications' clicks are the newest ones only.
TEST_F(TNotifierFixture, KeepsOnlyTheNewestIds) {
    TNotifyRecorder recorder;
    TDesktopNotifier notifier(nullptr);
    int clicks = 0;
    QObject::connect(&notifier, &TDesktopNotifier::Clicked, [&] { ++clicks; });
    const int sent = static_cast<int>(TDesktopNotifier::KeptIds) + 10;
    for (int k = 0; k < sent; ++k)
        notifier.Notify(0, QStringLiteral("Down: 1 of 1 host"), QStringLiteral("a"), true);
    ASSERT_TRUE(SpinUntil([&] { return notifier.CallsInFlight() == 0; }));
    recorder.Click(101);                            // the first: forgotten
    recorder.Click(100 + static_cast<uint>(sent));  // the last
    ASSERT_TRUE(SpinUntil([&] { return clicks > 0; }));
    SpinUntil([] { return false; }, 200);
    EXPECT_EQ(clicks, 1);
}

// A socket that takes connections and never says a word, as a hung bus does.
class TSilentSocket {
public:
    explicit TSilentSocket(const std::string& APath) {
        // The socket listens but accept is not called: the kernel completes connections from the
        // backlog, so a client connects and then waits for an answer that does not come.
        FSocket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // string::copy writes no terminator; the zeroed address and the byte held back supply it.
        APath.copy(address.sun_path, sizeof(address.sun_path) - 1);
        ::bind(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(FSocket, 16);
    }
    ~TSilentSocket() { ::close(FSocket); }

private:
    int FSocket = -1;
};

// Sets the session bus address for a scope, or removes it when given null, and puts the previous
// state back at the end. The environment belongs to the whole process, so later tests would
// otherwise look for the wrong bus.
class TScopedBusAddress {
public:
    explicit TScopedBusAddress(const char* AAddress) {
        const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        // Copied at once, because setenv may invalidate the pointer getenv returned.
        if (old) FOld = old;
        // Kept apart from the text so that a variable that was set but empty is not restored as
        // unset.
        FHadOld = old != nullptr;
        if (AAddress) ::setenv("DBUS_SESSION_BUS_ADDRESS", AAddress, 1);
        else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    ~TScopedBusAddress() {
        if (FHadOld) ::setenv("DBUS_SESSION_BUS_ADDRESS", FOld.c_str(), 1);
        else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

private:
    std::string FOld;
    bool FHadOld = false;
};

TEST(SessionBusProbe, TellsAnAnsweringBusFromASilentOneAndNone) {
    const std::string bus = testing::TPrivateBus::Get().Address();
    EXPECT_EQ(ProbeSessionBus(5000), TSessionBus::Answers) << bus;
    {
        testing::TTempFolder folder("silent-bus");
        const std::string path = folder.Folder() + "bus";
        TSilentSocket silent(path);
        const std::string address = "unix:path=" + path;
        // Declared after the socket, so the old address is back before the socket closes.
        TScopedBusAddress scoped(address.c_str());
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(ProbeSessionBus(300), TSessionBus::Silent);
        // Far above the 300 asked for, to allow for a slow machine while still catching a probe
        // that ignores its limit.
        EXPECT_LT(clock.elapsed(), 3000) << "the probe waited for the silent bus";
    }
    {
        TScopedBusAddress scoped(nullptr);
        EXPECT_EQ(ProbeSessionBus(300), TSessionBus::None);
    }
    {
        // An address with no socket behind it counts as no bus, just like a missing variable;
        // Silent is for one that accepts the connection.
        TScopedBusAddress scoped("unix:path=/nonexistent/bus");
        EXPECT_EQ(ProbeSessionBus(300), TSessionBus::None);
    }
}

// The owners Qt would wait for on the window's thread, asked Qt's own calls: a name without
// owner and one whose owner answers are not silent; one whose owner never reads a message is,
// and so is one that answers Peer.Ping alone (its library's thread runs, its own hangs). The
// probe gives up on them after the time given.
TEST(SessionBusProbe, TellsSilentServicesFromAnsweringAndAbsentOnes) {
    testing::TestApplication();
    const std::string bus = testing::TPrivateBus::Get().Address();
    QDBusConnection answering =
        QDBusConnection::connectToBus(QString::fromStdString(bus), QStringLiteral("answering"));
    ASSERT_TRUE(answering.registerService(QStringLiteral("org.example.Answering")));
    const char* bin = std::getenv("PINGARNYA_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    testing::TTempFolder folder("silent-owner");
    std::vector<pid_t> owners;
    for (const char* mode : {"--never", "--ping-only"}) {
        const std::string ready = folder.Folder() + "ready" + mode;
        const pid_t owner = ::fork();
        if (owner == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (!std::freopen(ready.c_str(), "w", stdout)) ::_exit(126);
            const std::string program = std::string(bin) + "/pingarnya_silent_bus_owner";
            if (std::strcmp(mode, "--ping-only") == 0)
                ::execl(program.c_str(), program.c_str(), mode, "org.example.PingOnly",
                        static_cast<char*>(nullptr));
            else
                ::execl(program.c_str(), program.c_str(), "org.example.Silent",
                        static_cast<char*>(nullptr));
            ::_exit(127);
        }
        owners.push_back(owner);
        for (int k = 0; k < 500 && testing::ReadBytes(ready) != "ready\n"; ++k) ::usleep(10000);
        ASSERT_EQ(testing::ReadBytes(ready), "ready\n") << mode;
    }
    std::vector<TServiceCall> calls;
    for (const char* service : {"org.example.Absent", "org.example.Answering", "org.example.Silent",
                                "org.example.PingOnly"}) {
        calls.push_back({service, "/", "org.freedesktop.DBus.Peer", "Ping", {}});
        calls.push_back({service,
                         "/Thing",
                         "org.freedesktop.DBus.Properties",
                         "Get",
                         {"org.example.Thing", "Enabled"}});
    }
    QElapsedTimer clock;
    clock.start();
    const std::vector<std::string> silent = SilentSessionServices(calls, 300);
    EXPECT_LT(clock.elapsed(), 3000) << "the probe waited for the silent owners";
    EXPECT_EQ(silent, (std::vector<std::string>{"org.example.Silent", "org.example.PingOnly"}));
    for (pid_t owner : owners) {
        ::kill(owner, SIGTERM);
        ::waitpid(owner, nullptr, 0);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("answering"));
}

}  // namespace
}  // namespace pingarnya

#include "DesktopNotifierLinuxTest.moc"
