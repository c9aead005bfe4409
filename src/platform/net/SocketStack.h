#pragma once

#include <cstdint>
#include <string>

#include "platform/net/SocketOs.h"

namespace pingarnya {

// The process's one socket stack, through which the socket layer's operations run. It lives
// from the first network component's construction to the last one's destruction
// (TNetComponent); SocketStack() gives it.
class TSocketStack {
public:
    TSocketStack();
    ~TSocketStack();
    TSocketStack(const TSocketStack&) = delete;
    TSocketStack& operator=(const TSocketStack&) = delete;

    // Dotted IPv4 text for AHost: "127.0.0.1" for "LOCALHOST" in any letter case, AHost
    // itself when IsDottedAddress (IpAddress.h) accepts it, else the first address a lookup gives.
    // The lookup takes the name without surrounding blanks, as the Windows resolver does. An empty
    // name stands for this machine: its host name is looked up, with 127.0.0.1 when that
    // fails. A failed lookup raises ESocketError with 11001..11004, and so, without a lookup,
    // does a name too long for any lookup to find (LongestLookupBuffer). The lookup runs on a
    // thread of its own; on the main thread with the anti-freeze in force the caller waits
    // for it in slices with the message step between them, as for a reply.
    std::string ResolveHostAddress(const std::string& AHost);
    // The name ResolveHostAddress would ask a lookup for, AHost without the blanks around it;
    // empty when it would ask none (LOCALHOST, a dotted address, a blank text: this machine).
    static std::string LookupName(const std::string& AHost);
    // Any AResult but -1 passes; -1 raises ESocketError with the seam's last error.
    void CheckSocketResult(int AResult);
    // The code the last CheckSocketResult raised with.
    int LastError() const { return FLastError; }

    // "Socket Error # %d\r\n%s" with the table text for ACode, empty when it has no row.
    static std::string SocketErrorText(int ACode);

    // Raises ESocketError for ACode.
    [[noreturn]] void RaiseSocketError(int ACode);

private:
    // One lookup through the seam, waited for as above; false with AError on failure.
    static bool Lookup(const std::string& AName, TIpv4Address& AAddress, int& AError);

    int FLastError = 0;
};

// The process's socket stack; raises EStackError when no network component exists.
TSocketStack& SocketStack();
// Whether a socket stack exists now.
bool SocketStackExists();

}  // namespace pingarnya
