#pragma once

#include <array>
#include <cstdint>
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
constexpr int SdSend = 1;
constexpr int SocketErrorResult = -1;  // SOCKET_ERROR
constexpr int WaitForever = -2;        // a time-out: wait without limit

// Windows Sockets error numbers that the code above the seam tests for.
constexpr int WsaEMsgSize = 10040;
constexpr int WsaHostNotFound = 11001;
constexpr int WsaTryAgain = 11002;
constexpr int WsaNoRecovery = 11003;
constexpr int WsaNoData = 11004;

// No lookup can find a name this long or longer: the answer must hold the name, and the
// lookup's buffer grows no further. Such a name fails with WsaHostNotFound before any copy
// of it is made, as the lookup itself would fail.
constexpr size_t LongestLookupBuffer = size_t{1} << 20;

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

// Every operating-system call of the socket stack, and nothing else. One implementation per
// platform (SocketOs_posix.cpp; a Winsock one can stand beside it), chosen in CMake; tests put
// a scripted fake in its place with TScopedSocketOs.
//
// Results follow the Windows Sockets convention: -1 (SocketErrorResult) or InvalidSocket on
// failure, with LastError() then giving the failure as a Windows Sockets number. The errno or
// h_errno translation happens inside the implementation, once.
class TSocketOs {
public:
    virtual ~TSocketOs();

    // Opens a raw IPv4 socket (AType is SockRaw) of protocol AProtocol. A platform that
    // refuses raw sockets to this process may open a near equivalent, as long as Receive
    // still gives whole IPv4 datagrams, header first.
    virtual TSocket OpenRawSocket(int AType, int AProtocol) = 0;
    // setsockopt; ALevel and AOption in Windows Sockets numbering.
    virtual int SetSocketOption(TSocket ASocket, int ALevel, int AOption, const void* AValue,
                                int ALength) = 0;
    // sendto with flags 0 to AAddress:APort (APort in host order).
    virtual int SendTo(TSocket ASocket, const uint8_t* ABuffer, int ALength,
                       const TIpv4Address& AAddress, uint16_t APort) = 0;
    // Waits until ASocket is readable: 1 readable, 0 nothing within ATimeout ms, -1 failure.
    // ATimeout is WaitForever or >= 0.
    virtual int WaitReadable(TSocket ASocket, int ATimeout) = 0;
    // Receives one whole IPv4 datagram, header first, into ABuffer (at most ALength bytes,
    // truncated beyond); the byte count, or -1.
    virtual int Receive(TSocket ASocket, uint8_t* ABuffer, int ALength) = 0;
    // Lets the kernel drop, before they are queued on ASocket, the datagrams that AProgram
    // drops (SocketFilter.h); it replaces a filter set before. True when the filter is in
    // place. Nothing may rely on it: the caller applies the same test to what it receives. A
    // platform without such filters, or a socket that does not give whole IPv4 datagrams to
    // the kernel's filter, does nothing and gives false (the default).
    virtual bool SetReceiveFilter(TSocket ASocket, const TFilterProgram& AProgram);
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
};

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
