#pragma once

#include <string>
#include <vector>

namespace pingarnya::e2e {

// The monitor's network for a run: a namespace for the monitor (and its X display and
// capture) with nothing in it but a veth link to each test host, every host in a namespace
// of its own. Host k (1-based) is 198.18.k.2, reached from the monitor side 198.18.k.1, all
// inside the benchmarking range and on interfaces that exist only in these namespaces.
// Namespace names carry the process id; the destructor removes them, and with them the links.
class TSweepNetwork {
public:
    explicit TSweepNetwork(int AHostCount);
    ~TSweepNetwork();
    TSweepNetwork(const TSweepNetwork&) = delete;
    TSweepNetwork& operator=(const TSweepNetwork&) = delete;

    const std::string& MonitorNamespace() const { return FMonitor; }
    const std::string& HostNamespace(int AHost) const { return FHosts.at(size_t(AHost - 1)); }
    static std::string HostAddress(int AHost) { return "198.18." + std::to_string(AHost) + ".2"; }
    static std::string MonitorAddress(int AHost) { return "198.18." + std::to_string(AHost) + ".1"; }

    // Whether host AHost answers echo requests (net.ipv4.icmp_echo_ignore_all in its namespace).
    void SetAnswering(int AHost, bool AAnswering);

private:
    std::string FMonitor;
    std::vector<std::string> FHosts;
};

// Raw sockets, namespaces and the capture need root.
bool IsRoot();

}  // namespace pingarnya::e2e
