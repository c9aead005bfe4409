#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "TempFolder.h"

namespace pingarnya::testing {

// A session bus of the test's own: a real dbus-daemon in a temporary folder, with no service
// files, so nothing is started on demand. One for the process, since Qt makes its session bus
// connection once; it becomes the process' session bus before anything asks for one.
class TPrivateBus {
public:
    static TPrivateBus& Get() {
        static TPrivateBus bus;
        return bus;
    }
    const std::string& Address() const { return FAddress; }

private:
    TPrivateBus() {
        const std::string socket = FFolder.Folder() + "bus";
        const std::string config = FFolder.Folder() + "bus.conf";
        WriteBytes(
            config,
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
            "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:path=" +
                socket +
                "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
                "<allow own=\"*\"/></policy></busconfig>\n");
        FPid = ::fork();
        if (FPid == 0) {
            // Ends with the test process, however that ends.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::execlp("dbus-daemon", "dbus-daemon", "--nofork", "--nopidfile",
                     ("--config-file=" + config).c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        FAddress = "unix:path=" + socket;
        // The socket's file appears when the daemon binds it, a moment before it listens.
        for (int k = 0; k < 500 && !Listening(socket); ++k) ::usleep(10000);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", FAddress.c_str(), 1);
        std::atexit([] { Get().Stop(); });
    }
    static bool Listening(const std::string& APath) {
        const int probe = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        APath.copy(address.sun_path, sizeof(address.sun_path) - 1);
        const bool connected =
            ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        ::close(probe);
        return connected;
    }
    void Stop() {
        if (FPid <= 0) return;
        ::kill(FPid, SIGTERM);
        ::waitpid(FPid, nullptr, 0);
        FPid = -1;
    }

    TTempFolder FFolder{"bus"};
    pid_t FPid = -1;
    std::string FAddress;
};

}  // namespace pingarnya::testing
