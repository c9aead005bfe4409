#include <QCoreApplication>
#include <cstdio>
#include <string>
#include <vector>

#include "ProgramVersion.h"
#include "monitor/service/ServiceMonitor.h"
#include "monitor/service/ServiceOptions.h"
#include "platform/locale/RegionalLocale.h"
#include "platform/rtl/Privilege.h"
#include "platform/rtl/ProgramFolder.h"
#include "platform/rtl/Text.h"
#include "platform/service/ServiceOs.h"

namespace {

using namespace pingarnya;

void SayFailure(const std::string& AText) { TServiceMonitor::SayLine("pingarnyad: " + AText); }

}  // namespace

int main(int argc, char** argv) {
    // The rights first, before any thread: the raw-socket right kept, permitted only, and
    // nothing else (the unit gives it as its one ambient capability).
    if (!KeepOnlyRawSocketRight()) {
        SayFailure("the process's rights could not be set");
        return 1;
    }
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const TServiceOptions options = ParseServiceOptions(
        arguments, DefaultServiceFolders(ProgramFolder(), ReadFolderFacts().HostListBeside,
                                         InstalledConfigFolder(), InstalledLogFolder()));
    switch (options.Action) {
    case TServiceOptions::TAction::Help: std::fputs(ServiceUsage, stdout); return 0;
    case TServiceOptions::TAction::Version:
        std::printf("pingarnyad %s\n", ProgramVersion);
        return 0;
    case TServiceOptions::TAction::Fail: SayFailure(options.Error); return 2;
    case TServiceOptions::TAction::Run: break;
    }

    // Qt sees the program's name alone: none of its own options is taken from the line.
    int qtArgc = 1;
    char name[] = "pingarnyad";
    char* qtArgv[] = {name, nullptr};
    // Qt's own event dispatcher rather than GLib's: the service's loop waits on two timers
    // and a pipe, and GLib's costs it about as much CPU again per exchange. Set for the
    // application object alone, not for the alert command's children.
    const bool glibAsked = qEnvironmentVariableIsSet("QT_NO_GLIB");
    if (!glibAsked) qputenv("QT_NO_GLIB", "1");
    QCoreApplication application(qtArgc, qtArgv);
    if (!glibAsked) qunsetenv("QT_NO_GLIB");
    ReadRegionalSettings();

    std::unique_ptr<TServiceMonitor> monitor;
    try {
        monitor = std::make_unique<TServiceMonitor>(options);
    } catch (const std::exception& e) {
        // What the window's last-resort box says: the program cannot start.
        SayFailure(AddFinalDot(e.what()));
        return 1;
    }
    if (!WatchServiceRequests([&monitor](TServiceRequest ARequest) {
            if (ARequest == TServiceRequest::Reload) monitor->Reload();
            else monitor->Stop();
        })) {
        SayFailure("the supervisor's signals could not be watched");
        return 1;
    }
    try {
        monitor->Start();
    } catch (const EServiceFolder& e) {
        SayFailure(e.Message());
        return 2;
    }
    return monitor->Run();
}
