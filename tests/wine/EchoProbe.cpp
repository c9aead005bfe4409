// The echo client's PingOnce from a Windows program, for the Linux driver that runs it under
// Wine inside a lab namespace:
//
//   pingarnya_echo_probe HOST raw        through a raw socket; exit 2 when none can be opened
//   pingarnya_echo_probe HOST iphlpapi   through IcmpSendEcho2, as for a user refused a raw
//                                        socket
//   pingarnya_echo_probe HOST own        the socket layer's own choice; first prints "W 1"
//                                        when this process may open a raw socket, else "W 0"
//   pingarnya_echo_probe - icmp6         whether iphlpapi gives an ICMPv6 echo handle: exit 0
//                                        when it does, 3 with "U <GetLastError>" when not
//
// Prints the outcome as PingOutcome.h writes it, then "S n": the anti-freeze's message steps
// during the exchange, one after each wait slice that found nothing; then, after the iphlpapi
// way, "X n": the requests of closed handles still waiting for Windows half a second later.

// Winsock 2 before windows.h, which would otherwise bring in the old winsock.h.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
#include <icmpapi.h>
// clang-format on

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "PingOutcome.h"
#include "platform/net/AntiFreeze.h"
#include "platform/net/EchoStandIn_win.h"
#include "platform/net/SocketLibrary.h"
#include "platform/net/SocketOs.h"

namespace pingarnya {
namespace {

// The platform's socket calls, but with the raw socket refused: the stand-in an ordinary user
// gets, opened where the raw socket would be.
class TRawRefusedSocketOs final : public TSocketOs {
public:
    TSocket OpenRawSocket(TAddressFamily, int, int) override {
        return win::OpenEchoRequestHandle();
    }
    int SetSocketOption(TSocket ASocket, int ALevel, int AOption, const void* AValue,
                        int ALength) override {
        return Native().SetSocketOption(ASocket, ALevel, AOption, AValue, ALength);
    }
    int SendTo(TSocket ASocket, const uint8_t* ABuffer, int ALength, const TIpAddress& AAddress,
               uint16_t APort) override {
        return Native().SendTo(ASocket, ABuffer, ALength, AAddress, APort);
    }
    int WaitReadable(TSocket ASocket, int ATimeout) override {
        return Native().WaitReadable(ASocket, ATimeout);
    }
    int Receive(TSocket ASocket, uint8_t* ABuffer, int ALength, TReceivedFrom* AFrom) override {
        return Native().Receive(ASocket, ABuffer, ALength, AFrom);
    }
    int Shutdown(TSocket ASocket, int AHow) override { return Native().Shutdown(ASocket, AHow); }
    int Close(TSocket ASocket) override { return Native().Close(ASocket); }
    int GetHostName(std::string& AName) override { return Native().GetHostName(AName); }
    bool LookupHost(const std::string& AName, TIpv4Address& AAddress) override {
        return Native().LookupHost(AName, AAddress);
    }
    int LastError() override { return Native().LastError(); }

private:
    static TSocketOs& Native() { return NativeSocketOs(); }
};

bool RawSocketOpens() {
    StartSocketLibrary();
    const SOCKET raw = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    const bool opened = raw != INVALID_SOCKET;
    if (opened) closesocket(raw);
    StopSocketLibrary();
    return opened;
}

int Run(const std::string& AHost, const std::string& AWay) {
    if (AWay == "raw6") {
        StartSocketLibrary();
        const SOCKET raw = socket(AF_INET6, SOCK_RAW, IPPROTO_ICMPV6);
        std::printf("V %d %d\n", raw != INVALID_SOCKET ? 1 : 0, WSAGetLastError());
        std::fflush(stdout);
        return 0;
    }
    if (AWay == "icmp6") {
        const HANDLE icmp = Icmp6CreateFile();
        if (icmp == INVALID_HANDLE_VALUE) {
            std::printf("U %lu\n", static_cast<unsigned long>(GetLastError()));
            std::fflush(stdout);
            return 3;
        }
        IcmpCloseHandle(icmp);
        return 0;
    }
    if (AWay != "raw" && AWay != "iphlpapi" && AWay != "own") {
        std::fprintf(stderr, "usage: pingarnya_echo_probe HOST raw|iphlpapi|own\n");
        return 64;
    }
    if (AWay == "raw" && !RawSocketOpens()) {
        std::fprintf(stderr, "no raw socket: Winsock error %d\n", WSAGetLastError());
        return 2;
    }
    if (AWay == "own") std::printf("W %d\n", RawSocketOpens() ? 1 : 0);
    TAntiFreeze antiFreeze;
    int steps = 0;
    TAntiFreeze::SetMessageHook([&steps](bool) { ++steps; });
    TPingOutcome outcome;
    if (AWay == "iphlpapi") {
        TRawRefusedSocketOs refused;
        TScopedSocketOs scope(refused);
        outcome = PingHere(AHost);
    } else {
        outcome = PingHere(AHost);
    }
    TAntiFreeze::SetMessageHook({});
    std::printf("%sS %d\n", EncodeOutcome(outcome).c_str(), steps);
    if (AWay == "iphlpapi") {
        Sleep(500);
        std::printf("X %u\n", static_cast<unsigned>(win::RetiredEchoRequests()));
    }
    std::fflush(stdout);
    return 0;
}

}  // namespace
}  // namespace pingarnya

int main(int argc, char** argv) {
    // Lines end in LF alone, as the driver reads them; text mode would add a CR to each.
    _setmode(_fileno(stdout), _O_BINARY);
    if (argc != 3) return pingarnya::Run("", "");
    return pingarnya::Run(argv[1], argv[2]);
}
