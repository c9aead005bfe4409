/*
 * Builds a star of lab hosts around "mon" and switches one host's echo answers or its link by
 * number.
 */
#include "SweepNetwork.h"

namespace pingarnya::e2e {

TSweepNetwork::TSweepNetwork(int AHostCount) {
    FLab.AddHost("mon");
    for (int host = 1; host <= AHostCount; ++host) {
        FLab.AddHost(HostName(host));
        FLab.Link("mon", "mon-" + HostName(host), MonitorAddress(host) + "/24", HostName(host),
                  "eth0", HostAddress(host) + "/24");
    }
}

void TSweepNetwork::SetAnswering(int AHost, bool AAnswering) {
    // The setting says ignore, so the flag is inverted: answering writes 0.
    FLab.Sysctl(HostName(AHost), "net.ipv4.icmp_echo_ignore_all", AAnswering ? "0" : "1");
}

void TSweepNetwork::SetLinkUp(int AHost, bool AUp) {
    FLab.Ip("mon", {"link", "set", "mon-" + HostName(AHost), AUp ? "up" : "down"});
}

}  // namespace pingarnya::e2e
