// Starts as the program does (TProgramStart, then the application object, from the same
// files), then makes a few echo exchanges and tells what the process held meanwhile. Its
// command line is what the tests hand Qt, so its own settings come from the environment:
//   PINGARNYA_PROBE_TARGETS  addresses to ping, comma-separated, at most 4 (none: no exchange)
//   PINGARNYA_PROBE_NETNS    "device:inode" of the network namespace it must be in; nothing is
//                            sent anywhere else
// It writes one "key value" line each:
//   raised 0|1                       RunsWithRaisedRights()
//   sets <Inh> <Prm> <Eff> <Amb>     its capability sets (hex, from /proc/self/status), after
//                                    the application object exists and after each exchange
//   threads-eff <hex>                the effective sets of all its threads, or-ed
//   reply <outcome> <from> <type> <ttl> | error <class> <message>   per exchange
//   platform <name> / style <name> / direction ltr|rtl / size <w>x<h>
#include <sys/stat.h>

#include <QApplication>
#include <QStyle>
#include <QWidget>

#include <dirent.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "icmp/IcmpClient.h"
#include "platform/gui/ProgramStart.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Privilege.h"

namespace {

std::string StatusField(const std::string& AStatusPath, const std::string& AKey) {
    std::ifstream in(AStatusPath);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(AKey + ":", 0) == 0) {
            std::string value = line.substr(AKey.size() + 1);
            value.erase(0, value.find_first_not_of(" \t"));
            return value;
        }
    return "?";
}

void PrintSets() {
    const std::string self = "/proc/self/status";
    std::printf("sets %s %s %s %s\n", StatusField(self, "CapInh").c_str(),
                StatusField(self, "CapPrm").c_str(), StatusField(self, "CapEff").c_str(),
                StatusField(self, "CapAmb").c_str());
    unsigned long long all = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(tasks)) {
            if (entry->d_name[0] == '.') continue;
            const std::string eff =
                StatusField(std::string("/proc/self/task/") + entry->d_name + "/status", "CapEff");
            all |= std::strtoull(eff.c_str(), nullptr, 16);
        }
        closedir(tasks);
    }
    std::printf("threads-eff %016llx\n", all);
    std::fflush(stdout);
}

bool InExpectedNamespace() {
    const char* expected = std::getenv("PINGARNYA_PROBE_NETNS");
    struct stat own {};
    if (expected == nullptr || stat("/proc/self/ns/net", &own) != 0) return false;
    return std::to_string(own.st_dev) + ":" + std::to_string(own.st_ino) == expected;
}

std::vector<std::string> Targets() {
    std::vector<std::string> targets;
    const char* list = std::getenv("PINGARNYA_PROBE_TARGETS");
    std::stringstream in(list != nullptr ? list : "");
    std::string target;
    while (std::getline(in, target, ',') && targets.size() < 4)
        if (!target.empty()) targets.push_back(target);
    return targets;
}

void Ping(pingarnya::TIcmpClient& AClient, const std::string& ATarget) {
    bool replied = false;
    AClient.OnReply = [&replied](pingarnya::TNetComponent&, const pingarnya::TReplyStatus& AReply) {
        replied = true;
        std::printf("reply %d %s %d %d\n", static_cast<int>(AReply.Outcome),
                    AReply.FromIpAddress.c_str(), AReply.IcmpType, AReply.TimeToLive);
    };
    AClient.SetHost(ATarget);
    try {
        AClient.PingOnce({}, 0);
        if (!replied) std::printf("error none no-reply\n");
    } catch (const pingarnya::Exception& e) {
        std::printf("error %s %s\n", e.ClassName(), e.Message().c_str());
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    pingarnya::TProgramStart start(argc > 0 ? argv[0] : nullptr);
    QApplication application(start.Argc(), start.Argv());

    std::printf("raised %d\n", pingarnya::RunsWithRaisedRights() ? 1 : 0);
    std::printf("platform %s\n", QGuiApplication::platformName().toUtf8().constData());
    std::printf("style %s\n", QApplication::style()->name().toUtf8().constData());
    std::printf("direction %s\n",
                QGuiApplication::layoutDirection() == Qt::RightToLeft ? "rtl" : "ltr");
    QWidget window;
    window.resize(200, 100);
    window.show();
    QApplication::processEvents();
    std::printf("size %dx%d\n", window.width(), window.height());
    PrintSets();

    const std::vector<std::string> targets = Targets();
    if (!targets.empty()) {
        if (!InExpectedNamespace()) {
            std::printf("error namespace not the lab's; nothing sent\n");
            return 2;
        }
        pingarnya::TIcmpClient client;
        for (const std::string& target : targets) {
            Ping(client, target);
            PrintSets();
        }
    }
    return 0;
}
