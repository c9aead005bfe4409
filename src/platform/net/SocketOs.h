#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/net/IpAddress.h"
#include "platform/net/SocketFilter.h"

namespace pingarnya {

// A socket as the operating system names it: an int on POSIX, a UINT_PTR on Windows; both fit.
using TSocket = std::intptr_t;
constexpr TSocket InvalidSocket = -1;

// The numbers the socket layer above the seam speaks, in Windows Sockets numbering. Each
// platform file translates them into its own values (IP_TTL is 4 here, 2 on Linux).
constexpr int SockRaw = 3;
constexpr int IpProtoIp = 0;
constexpr int IpTtl = 4;
constexpr int IpProtoIpv6 = 41;
constexpr int Ipv6UnicastHops = 4;
constexpr int SdSend = 1;
constexpr int SocketErrorResult = -1;  // SOCKET_ERROR
constexpr int WaitForever = -2;        // a time-out: wait without limit

// Windows Sockets error numbers that the code above the seam tests for.
constexpr int WsaEAcces = 10013;  // also Linux's EPERM for a raw socket refused for lack of rights
constexpr int WsaEWouldBlock = 10035;
constexpr int WsaEMsgSize = 10040;
constexpr int WsaHostNotFound = 11001;
constexpr int WsaTryAgain = 11002;
constexpr int WsaNoRecovery = 11003;
constexpr int WsaNoData = 11004;

// No lookup can find a name this long or longer: the answer must hold the name, and the
// lookup's buffer grows no further. Such a name fails with WsaHostNotFound before any copy
// of it is made, as the lookup itself would fail.
constexpr size_t LongestLookupBuffer = size_t{1} << 20;

// PINGARNYA_RAW_SOCKET=refused in the environment has every raw ICMP or ICMPv6 socket of an
// echo exchange refused as the system refuses it to an ordinary user (10013), before the
// system is asked, so that the platform's stand-in serves where the process could open a raw
// socket: Wine gives every user one (it carries it on Linux's echo socket), so the Windows
// programs under Wine reach IcmpSendEcho2 only so. Read once; any other value leaves the
// system to answer.
constexpr const char* RawSocketVariable = "PINGARNYA_RAW_SOCKET";

// A host-name lookup under way apart from the thread that started it (TSocketOs::StartLookup).
class TLookup {
public:
    virtual ~TLookup();
    // Waits up to ATimeout ms (>= 0, or WaitForever) for the lookup to end; true once it has.
    virtual bool Wait(int ATimeout) = 0;
    // Once Wait gave true: LookupHost's answer, the address or false with AError, the Windows
    // Sockets number of the failure (11001..11004).
    virtual bool Result(TIpv4Address& AAddress, int& AError) const = 0;
};

// What a receive tells besides the bytes: the sender and the hop limit (TTL) the message
// arrived with, 0 when not told. An IPv4 datagram carries both in its own header as well; an
// ICMPv6 message, which a socket gives without the IPv6 header, only here.
struct TReceivedFrom {
    TIpAddress From;
    uint8_t HopLimit = 0;
};

// Every operating-system call of the socket stack, for both families, and nothing else. One
// implementation per platform (SocketOs_posix.cpp, SocketOs_win.cpp), chosen in CMake; tests
// put a scripted fake in its place with TScopedSocketOs. The policies above these primitives
// (which socket an echo exchange gets) are decided once, here in the shared part.
//
// Results follow the Windows Sockets convention: -1 (SocketErrorResult) or InvalidSocket on
// failure, with LastError() then giving the failure as a Windows Sockets number. The errno or
// h_errno translation happens inside the implementation, once.
class TSocketOs {
public:
    virtual ~TSocketOs();

    // The socket of an echo exchange, the one policy for every platform and family: a raw
    // socket where this process may open one; where the system refuses it for lack of rights
    // (10013) and AProtocol is the family's ICMP, the platform's stand-in (OpenStandIn), and
    // from then on for the run the stand-in at once, since the rights are settled at the start
    // and do not change. When the stand-in is refused too, the raw socket's error stands.
    // InvalidSocket with AError, the Windows Sockets number, when no socket opens.
    TSocket OpenEchoSocket(TAddressFamily AFamily, int AType, int AProtocol, int& AError);
    // The refusal OpenEchoSocket remembers: 10013 once the raw socket was refused and a
    // stand-in served instead, else 0.
    int RawRefusal() const { return FRawRefusal.load(std::memory_order_relaxed); }

    // Opens a raw socket (AType is SockRaw) of AFamily and protocol AProtocol: for IPv4 one
    // whose Receive gives whole datagrams, header first; for ICMPv6 one whose Receive gives the
    // ICMPv6 message, lets only what can answer an echo request through (Icmp6AnswerTypes)
    // and tells each message's hop limit, with the kernel filling in the checksum.
    virtual TSocket OpenRawSocket(TAddressFamily AFamily, int AType, int AProtocol) = 0;
    // The platform's unprivileged way to send echo requests of AFamily, standing in for a
    // refused raw socket: its calls give what the raw socket would have given. None by
    // default: InvalidSocket with 10013.
    virtual TSocket OpenStandIn(TAddressFamily AFamily, int AProtocol);
    // setsockopt; ALevel and AOption in Windows Sockets numbering.
    virtual int SetSocketOption(TSocket ASocket, int ALevel, int AOption, const void* AValue,
                                int ALength) = 0;
    // sendto with flags 0 to AAddress:APort (APort in host order), of the socket's family.
    virtual int SendTo(TSocket ASocket, const uint8_t* ABuffer, int ALength,
                       const TIpAddress& AAddress, uint16_t APort) = 0;
    // Waits until ASocket is readable: 1 readable, 0 nothing within ATimeout ms, -1 failure.
    // ATimeout is WaitForever or >= 0.
    virtual int WaitReadable(TSocket ASocket, int ATimeout) = 0;
    // Receives one message into ABuffer (at most ALength bytes, truncated beyond): a whole
    // IPv4 datagram, header first, or an ICMPv6 message; the byte count, or -1. AFrom, when
    // given, is told the sender and hop limit where the platform tells them.
    virtual int Receive(TSocket ASocket, uint8_t* ABuffer, int ALength, TReceivedFrom* AFrom) = 0;
    // Receive without waiting: -1 when nothing is queued (LastError then 10035), as on a
    // failure. For a loop that reads a socket shared by many exchanges until it is empty, each
    // time it is readable. By default a WaitReadable of 0 ms and a Receive; a platform that can
    // ask for both in one call does (POSIX's MSG_DONTWAIT).
    virtual int ReceiveNow(TSocket ASocket, uint8_t* ABuffer, int ALength, TReceivedFrom* AFrom);
    // Lets the kernel drop, before they are queued on ASocket, the datagrams that AProgram
    // drops (SocketFilter.h); it replaces a filter set before. True when the filter is in
    // place. Nothing may rely on it: the caller applies the same test to what it receives. A
    // platform without such filters, or a socket that does not give whole IPv4 datagrams to
    // the kernel's filter, does nothing and gives false (the default).
    virtual bool SetReceiveFilter(TSocket ASocket, const TFilterProgram& AProgram);
    // For a caller that keeps many echo exchanges in flight on ASocket and watches it in an
    // event loop of its own rather than in WaitReadable. A socket such a loop can watch
    // through its handle (every real socket) needs nothing: false, the default. A stand-in
    // that is no socket (Windows' iphlpapi handle) gives true, and from then on has the system
    // wait no longer than ATimeoutMs for each request's answer, and calls AWake, on a thread
    // of the system's, whenever a request has ended and its answer may be received, until
    // ASocket is closed (Close waits for a call under way; AWake must not call the socket
    // layer).
    virtual bool WakeOnAnswers(TSocket ASocket, int ATimeoutMs, std::function<void()> AWake);
    virtual int Shutdown(TSocket ASocket, int AHow) = 0;
    virtual int Close(TSocket ASocket) = 0;
    // This machine's host name, or -1.
    virtual int GetHostName(std::string& AName) = 0;
    // The first IPv4 address of AName's answer; false when there is none, LastError() then
    // giving 11001..11004 (host not found, try again, no recovery, no data).
    virtual bool LookupHost(const std::string& AName, TIpv4Address& AAddress) = 0;
    // Starts LookupHost(AName) so that the calling thread can go on (handling window messages)
    // while a slow name server makes it wait. The default runs it on a thread of its own, so
    // an implementation must outlive every lookup it started; a lookup that is never waited
    // for to its end is left to end on that thread, and does not hold up the program's exit.
    // While one of AName is under way, another StartLookup(AName) joins it instead of starting
    // a second, so lookups that never end cannot pile up threads round after round.
    virtual std::shared_ptr<TLookup> StartLookup(const std::string& AName);
    // The Windows Sockets number of the calling thread's last failure.
    virtual int LastError() = 0;

private:
    std::atomic<int> FRawRefusal{0};
};

// The calling thread's last failure of a socket call, as the platforms' seams keep it for
// LastError(): kept per thread at the failing call, so that calls made between the failure
// and LastError (a close while unwinding) cannot overwrite it. SocketCallFailed notes
// AWinsockError and gives SocketErrorResult, for "return SocketCallFailed(...)".
int SocketCallFailed(int AWinsockError);
int LastSocketCallError();

// The implementation in force: the platform's own unless a TScopedSocketOs replaced it.
TSocketOs& SocketOs();
// The platform's own implementation.
TSocketOs& NativeSocketOs();

// Puts AReplacement in force for its lifetime; scopes nest. Main thread only.
class TScopedSocketOs {
public:
    explicit TScopedSocketOs(TSocketOs& AReplacement);
    ~TScopedSocketOs();
    TScopedSocketOs(const TScopedSocketOs&) = delete;
    TScopedSocketOs& operator=(const TScopedSocketOs&) = delete;

private:
    TSocketOs* FPrevious;
};

}  // namespace pingarnya
