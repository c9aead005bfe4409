#pragma once

#include <string>

#include "NetnsLab.h"

namespace pingarnya::e2e {

// The monitor's network for a run: a lab host "mon" for the monitor (and its X display and
// capture) with nothing in it but a veth link to each test host, every test host in a lab
// host of its own. Host k (1-based) is 198.18.k.2, reached from the monitor side 198.18.k.1,
// all inside the benchmarking range and on interfaces that exist only in the lab.
class TSweepNetwork {
public:
    explicit TSweepNetwork(int AHostCount);

    std::string MonitorNamespace() const { return FLab.Namespace("mon"); }
    static std::string HostAddress(int AHost) { return "198.18." + std::to_string(AHost) + ".2"; }
    static std::string MonitorAddress(int AHost) {
        return "198.18." + std::to_string(AHost) + ".1";
    }

    // Whether host AHost answers echo requests (net.ipv4.icmp_echo_ignore_all in its namespace).
    void SetAnswering(int AHost, bool AAnswering);
    // A socket of host AHost's namespace (as socket(2)); the caller owns it.
    int OpenSocket(int AHost, int ADomain, int AType, int AProtocol) {
        return FLab.OpenSocket(HostName(AHost), ADomain, AType, AProtocol);
    }
    // Takes the monitor's end of the link to AHost down or up again, as a pulled or plugged
    // cable would: while down, there is no route to the host and sends fail at once.
    void SetLinkUp(int AHost, bool AUp);

private:
    static std::string HostName(int AHost) { return "h" + std::to_string(AHost); }

    TNetnsLab FLab{"sweep"};
};

}  // namespace pingarnya::e2e
