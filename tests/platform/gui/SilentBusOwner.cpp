// pingarnya_silent_bus_owner [--ping-only] NAME...: takes each NAME on the session bus of
// DBUS_SESSION_BUS_ADDRESS, writes "ready" and a line end, and then never reads another
// message, so that every call to those names waits for its time-out, as with a desktop service
// that hangs. With --ping-only it answers Peer.Ping and nothing else, as a service whose D-Bus
// library still answers on its own thread while the service's own thread hangs. It ends when
// it is signalled, or when its parent ends.
#include <dbus/dbus.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include <cstdio>

int main(int argc, char** argv) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* connection = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    if (connection == nullptr) {
        std::fprintf(stderr, "silent-bus-owner: %s\n", error.message);
        return 1;
    }
    const bool pingOnly = argc > 1 && std::strcmp(argv[1], "--ping-only") == 0;
    for (int k = pingOnly ? 2 : 1; k < argc; ++k) {
        if (dbus_bus_request_name(connection, argv[k], DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) !=
            DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
            std::fprintf(stderr, "silent-bus-owner: %s not taken\n", argv[k]);
            return 1;
        }
    }
    std::puts("ready");
    std::fflush(stdout);
    if (!pingOnly) {
        for (;;) ::pause();
    }
    while (dbus_connection_read_write(connection, -1)) {
        while (DBusMessage* message = dbus_connection_pop_message(connection)) {
            if (dbus_message_is_method_call(message, "org.freedesktop.DBus.Peer", "Ping")) {
                DBusMessage* reply = dbus_message_new_method_return(message);
                dbus_connection_send(connection, reply, nullptr);
                dbus_message_unref(reply);
            }
            dbus_message_unref(message);
        }
    }
    return 0;
}
