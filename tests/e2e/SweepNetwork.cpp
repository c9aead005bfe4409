/*
 * Builds and tears down a star of network namespaces by running the ip tool as child processes.
 * The constructor fixes the names first, then creates the monitor's namespace before the hosts,
 * since each veth pair needs both of its namespaces to exist. Setup steps throw on failure, while
 * deletions ignore the exit status.
 */
#include "SweepNetwork.h"

#include <unistd.h>

#include <stdexcept>

#include "ChildProcess.h"

namespace pingarnya::e2e {

namespace {

void Ip(const std::vector<std::string>& AArguments) {
    std::vector<std::string> argv = {"ip"};
    argv.insert(argv.end(), AArguments.begin(), AArguments.end());
    if (RunCommand(argv) != 0) {
        std::string text;
        for (const auto& argument : argv) text += argument + " ";
        throw std::runtime_error("failed: " + text);
    }
}

// The exit status is dropped because the name may not exist, as before a first "add" or after a
// partial setup.
void DeleteNamespace(const std::string& AName) { RunCommand({"ip", "netns", "delete", AName}); }

}  // namespace

bool IsRoot() { return geteuid() == 0; }

TSweepNetwork::TSweepNetwork(int AHostCount) : FMonitor("pgn" + std::to_string(getpid()) + "mon") {
    // All names are stored before anything is created, so the cleanup below covers every host
    // wherever setup stops.
    for (int host = 1; host <= AHostCount; ++host)
        FHosts.push_back("pgn" + std::to_string(getpid()) + "h" + std::to_string(host));
    try {
        // A namespace left by an earlier process of the same id would make "add" fail.
        DeleteNamespace(FMonitor);
        Ip({"netns", "add", FMonitor});
        Ip({"-n", FMonitor, "link", "set", "lo", "up"});
        for (int host = 1; host <= AHostCount; ++host) {
            const std::string& name = HostNamespace(host);
            std::string side = "h" + std::to_string(host);
            DeleteNamespace(name);
            Ip({"netns", "add", name});
            Ip({"-n", name, "link", "set", "lo", "up"});
            // Both ends are created directly in their namespaces: no name in the root one.
            Ip({"link", "add", "mon-" + side, "netns", FMonitor, "type", "veth", "peer", "name", "eth0", "netns", name});
            Ip({"-n", FMonitor, "addr", "add", MonitorAddress(host) + "/24", "dev", "mon-" + side});
            Ip({"-n", name, "addr", "add", HostAddress(host) + "/24", "dev", "eth0"});
            Ip({"-n", FMonitor, "link", "set", "mon-" + side, "up"});
            Ip({"-n", name, "link", "set", "eth0", "up"});
        }
    } catch (...) {
        // The destructor does not run for an object whose constructor throws.
        for (const auto& name : FHosts) DeleteNamespace(name);
        DeleteNamespace(FMonitor);
        throw;
    }
}

TSweepNetwork::~TSweepNetwork() {
    for (const auto& name : FHosts) DeleteNamespace(name);
    DeleteNamespace(FMonitor);
}

void TSweepNetwork::SetAnswering(int AHost, bool AAnswering) {
    // The kernel setting is inverted: 1 silences the host.
    std::string setting = std::string("net.ipv4.icmp_echo_ignore_all=") + (AAnswering ? "0" : "1");
    if (RunCommand({"ip", "netns", "exec", HostNamespace(AHost), "sysctl", "-q", "-w", setting}) != 0)
        throw std::runtime_error("cannot set " + setting + " in " + HostNamespace(AHost));
}

}  // namespace pingarnya::e2e
