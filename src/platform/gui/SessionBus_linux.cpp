#include <dbus/dbus.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/gui/SessionBus.h"

namespace pingarnya {

namespace {

// What the probe thread hands back; shared, since a thread that never returns outlives the
// call that started it.
struct TProbe {
    std::mutex Lock;
    std::condition_variable Done;
    bool Finished = false;
    bool Answered = false;
};

}  // namespace

TSessionBus ProbeSessionBus(int ATimeout) {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // Without an address libdbus would start a bus of its own through X11 ("autolaunch"),
    // which is not the desktop's bus either; Qt finds none then, and so does the probe.
    if (address == nullptr || *address == '\0') return TSessionBus::None;
    auto probe = std::make_shared<TProbe>();
    // Neither the connection (a TCP address may take the network's time-out) nor the
    // authentication and the Hello after it are bounded by libdbus: a bus that accepts a
    // connection and never answers holds dbus_bus_register for ever. So all of it runs on a
    // thread of its own, which is left waiting when the bus stays silent.
    std::thread([probe, where = std::string(address)] {
        DBusError error;
        dbus_error_init(&error);
        bool answered = false;
        if (DBusConnection* connection = dbus_connection_open_private(where.c_str(), &error)) {
            answered = dbus_bus_register(connection, &error) != 0;
            dbus_connection_close(connection);
            dbus_connection_unref(connection);
        }
        dbus_error_free(&error);
        std::lock_guard<std::mutex> lock(probe->Lock);
        probe->Finished = true;
        probe->Answered = answered;
        probe->Done.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(probe->Lock);
    if (!probe->Done.wait_for(lock, std::chrono::milliseconds(ATimeout),
                              [&] { return probe->Finished; }))
        return TSessionBus::Silent;
    return probe->Answered ? TSessionBus::Answers : TSessionBus::None;
}

void SwitchOffSessionBus() {
    // An address of no known kind: libdbus refuses it at once, so Qt finds no session bus and
    // goes on without one (no accessibility bridge, the X11 tray, no notifications), where an
    // unset one would make libdbus launch a bus of its own.
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

}  // namespace pingarnya
