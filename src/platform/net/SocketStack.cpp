/*
 * Turns host texts into dotted IPv4 addresses and failed socket calls into ESocketError
 * exceptions. ResolveHostAddress settles LOCALHOST and dotted texts by itself; other texts pass
 * through LookupName, which strips blanks, to Lookup, which starts a query through SocketOs() and
 * waits for its end. Failed queries and failed checked calls meet in RaiseSocketError, which keeps
 * the code in FLastError and throws it with a text from ErrorTable. The constructor starts the
 * socket library and the destructor stops it, so calls belong within the object's life.
 */
#include "platform/net/SocketStack.h"

#include <string_view>

#include "platform/net/AntiFreeze.h"
#include "platform/net/NetExceptions.h"
#include "platform/net/SocketLibrary.h"

namespace pingarnya {

namespace {

// Folds A to Z alone, so the result does not depend on the locale; bytes outside ASCII must match
// exactly.
bool EqualsIgnoringAsciiCase(std::string_view A, std::string_view B) {
    if (A.size() != B.size()) return false;
    for (size_t i = 0; i < A.size(); ++i) {
        auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(A[i]) != lower(B[i])) return false;
    }
    return true;
}

struct TErrorRow {
    int Code;
    const char* Text;
};

// Windows Sockets numbers and their texts, written exactly so: note the trailing blank of
// 10035 and the missing full stop of 10066.
constexpr TErrorRow ErrorTable[] = {
    {10004, "Interrupted system call."},
    {10009, "Bad file number."},
    {10013, "Access denied."},
    {10014, "Bad address."},
    {10022, "Invalid argument."},
    {10024, "Too many open files."},
    {10035, "Operation would block. "},
    {10036, "Operation now in progress."},
    {10037, "Operation already in progress."},
    {10038, "Socket operation on non-socket."},
    {10039, "Destination address required."},
    {10040, "Message too long."},
    {10041, "Protocol wrong type for socket."},
    {10042, "Bad protocol option."},
    {10043, "Protocol not supported."},
    {10044, "Socket type not supported."},
    {10045, "Operation not supported on socket."},
    {10046, "Protocol family not supported."},
    {10047, "Address family not supported by protocol family."},
    {10048, "Address already in use."},
    {10049, "Cannot assign requested address."},
    {10050, "Network is down."},
    {10051, "Network is unreachable."},
    {10052, "Net dropped connection or reset."},
    {10053, "Software caused connection abort."},
    {10054, "Connection reset by peer."},
    {10055, "No buffer space available."},
    {10056, "Socket is already connected."},
    {10057, "Socket is not connected."},
    {10058, "Cannot send or receive after socket is closed."},
    {10059, "Too many references, cannot splice."},
    {10060, "Connection timed out."},
    {10061, "Connection refused."},
    {10062, "Too many levels of symbolic links."},
    {10063, "File name too long."},
    {10064, "Host is down."},
    {10065, "No route to host."},
    {10066, "Directory not empty"},
    {11001, "Host not found."},
};

}  // namespace

TSocketStack::TSocketStack() { StartSocketLibrary(); }
TSocketStack::~TSocketStack() { StopSocketLibrary(); }

std::string TSocketStack::LookupName(const std::string& AHost) {
    if (EqualsIgnoringAsciiCase(AHost, "LOCALHOST") || IsDottedAddress(AHost)) return {};
    // Blanks around a name are no part of it for the Windows resolver: " 10.0.0.1 " is looked
    // up, and found, as 10.0.0.1. (The text the caller compares answers with is unchanged.)
    const size_t first = AHost.find_first_not_of(' ');
    // Covers the empty text and one of blanks alone; going on with npos would make substr throw.
    if (first == std::string::npos) return {};
    return AHost.substr(first, AHost.find_last_not_of(' ') - first + 1);
}

std::string TSocketStack::ResolveHostAddress(const std::string& AHost) {
    // Tested here as well as in LookupName, whose empty answer does not tell LOCALHOST or a dotted
    // address from a blank text.
    if (EqualsIgnoringAsciiCase(AHost, "LOCALHOST")) return "127.0.0.1";
    if (IsDottedAddress(AHost)) return AHost;
    const std::string name = LookupName(AHost);
    if (name.size() >= LongestLookupBuffer) RaiseSocketError(WsaHostNotFound);
    TIpv4Address address{};
    int error = 0;
    if (name.empty()) {
        // No name means this machine, as Windows' lookup of an empty name gives; a machine
        // whose own name does not resolve still has its loopback address.
        std::string ownName;
        // A failure here leaves its code in error unread: this branch falls back to loopback
        // instead of raising.
        if (SocketOs().GetHostName(ownName) == 0 && !ownName.empty() &&
            Lookup(ownName, address, error)) {
            return FormatDottedAddress(address);
        }
        return "127.0.0.1";
    }
    if (!Lookup(name, address, error)) RaiseSocketError(error);
    return FormatDottedAddress(address);
}

bool TSocketStack::Lookup(const std::string& AName, TIpv4Address& AAddress, int& AError) {
    const std::shared_ptr<TLookup> lookup = SocketOs().StartLookup(AName);
    const TAntiFreeze* antiFreeze = TAntiFreeze::InForce() ? TAntiFreeze::Instance() : nullptr;
    const int slice = antiFreeze ? antiFreeze->IdleTimeOut() : 0;  // ms
    // An idle time of zero or less also takes the endless wait, since slices of no length would
    // turn the loop below into a busy one. With a slice of 250 and an answer after 600 ms, two
    // waits run out, each followed by a message step, and the third ends the loop.
    if (slice <= 0) {
        lookup->Wait(WaitForever);
    } else {
        while (!lookup->Wait(slice)) TAntiFreeze::DoProcess(true);
    }
    return lookup->Result(AAddress, AError);
}

void TSocketStack::CheckSocketResult(int AResult) {
    if (AResult != SocketErrorResult) return;
    // Read at once, before another socket call can replace the code.
    RaiseSocketError(SocketOs().LastError());
}

void TSocketStack::RaiseSocketError(int ACode) {
    // Stored before the throw so that a handler can ask LastError(); failed lookups pass here too
    // and leave their code the same way.
    FLastError = ACode;
    throw ESocketError(ACode, SocketErrorText(ACode));
}

std::string TSocketStack::SocketErrorText(int ACode) {
    const char* text = "";
    // A code without a row, such as 11002, leaves text empty and gives "Socket Error # 11002\r\n".
    for (const TErrorRow& row : ErrorTable) {
        if (row.Code == ACode) text = row.Text;
    }
    return "Socket Error # " + std::to_string(ACode) + "\r\n" + text;
}

}  // namespace pingarnya
