#include <dbus/dbus.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

// The calls' answers so far, shared with the thread as TProbe is.
struct TServicesProbe {
    std::mutex Lock;
    std::condition_variable Done;
    bool Finished = false;
    std::vector<bool> Answered;  // by the index of the call; a service without owner counts as
                                 // answered
};

// On the probe's thread: makes every call to an owned service at once, then collects the
// answers.
void MakeCalls(const std::string& AAddress, const std::vector<TServiceCall>& ACalls, int ATimeout,
               TServicesProbe& AProbe) {
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* connection = dbus_connection_open_private(AAddress.c_str(), &error);
    if (connection != nullptr && dbus_bus_register(connection, &error) != 0) {
        std::vector<DBusPendingCall*> pending(ACalls.size(), nullptr);
        for (std::size_t k = 0; k < ACalls.size(); ++k) {
            const TServiceCall& call = ACalls[k];
            // Asked of the bus itself, which has answered already.
            const bool owned = dbus_bus_name_has_owner(connection, call.Service.c_str(), &error);
            dbus_error_free(&error);
            DBusMessage* message =
                owned ? dbus_message_new_method_call(call.Service.c_str(), call.Path.c_str(),
                                                     call.Interface.c_str(), call.Member.c_str())
                      : nullptr;
            if (message != nullptr) {
                for (const std::string& argument : call.Arguments) {
                    const char* text = argument.c_str();
                    dbus_message_append_args(message, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
                }
                dbus_connection_send_with_reply(connection, message, &pending[k], ATimeout);
                dbus_message_unref(message);
            }
            if (pending[k] == nullptr) {
                std::lock_guard<std::mutex> lock(AProbe.Lock);
                AProbe.Answered[k] = true;
            }
        }
        dbus_connection_flush(connection);
        for (std::size_t k = 0; k < pending.size(); ++k) {
            if (pending[k] == nullptr) continue;
            dbus_pending_call_block(pending[k]);
            DBusMessage* reply = dbus_pending_call_steal_reply(pending[k]);
            // An error is an answer too, except the one libdbus makes up when none came.
            const bool answered = reply != nullptr &&
                                  !(dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_ERROR &&
                                    dbus_message_is_error(reply, DBUS_ERROR_NO_REPLY));
            if (reply != nullptr) dbus_message_unref(reply);
            dbus_pending_call_unref(pending[k]);
            std::lock_guard<std::mutex> lock(AProbe.Lock);
            AProbe.Answered[k] = answered;
        }
    } else {
        // A bus that refuses the connection now is one Qt does not reach either: nothing waits.
        std::lock_guard<std::mutex> lock(AProbe.Lock);
        AProbe.Answered.assign(ACalls.size(), true);
    }
    dbus_error_free(&error);
    if (connection != nullptr) {
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    }
}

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

std::vector<std::string> SilentSessionServices(const std::vector<TServiceCall>& ACalls,
                                               int ATimeout) {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address == nullptr || *address == '\0' || ACalls.empty()) return {};
    auto probe = std::make_shared<TServicesProbe>();
    probe->Answered.assign(ACalls.size(), false);
    // As in ProbeSessionBus: the thread is left waiting when a service stays silent past the
    // time given here (libdbus ends its own wait at the same time-out).
    std::thread([probe, where = std::string(address), ACalls, ATimeout] {
        MakeCalls(where, ACalls, ATimeout, *probe);
        std::lock_guard<std::mutex> lock(probe->Lock);
        probe->Finished = true;
        probe->Done.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(probe->Lock);
    probe->Done.wait_for(lock, std::chrono::milliseconds(ATimeout),
                         [&] { return probe->Finished; });
    std::vector<std::string> silent;
    for (std::size_t k = 0; k < ACalls.size(); ++k) {
        if (probe->Answered[k]) continue;
        if (std::find(silent.begin(), silent.end(), ACalls[k].Service) == silent.end())
            silent.push_back(ACalls[k].Service);
    }
    return silent;
}

void SwitchOffSessionBus() {
    // An address of no known kind: libdbus refuses it at once, so Qt finds no session bus and
    // goes on without one (no accessibility bridge, the X11 tray, no notifications), where an
    // unset one would make libdbus launch a bus of its own.
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

}  // namespace pingarnya
