#include "platform/net/SocketStack.h"

#include <string_view>

#include "platform/net/AntiFreeze.h"
#include "platform/net/NetExceptions.h"
#include "platform/net/SocketLibrary.h"

namespace pingarnya {

namespace {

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

int DigitValue(char AChar) {
    if (AChar >= '0' && AChar <= '9') return AChar - '0';
    if (AChar >= 'a' && AChar <= 'f') return AChar - 'a' + 10;
    if (AChar >= 'A' && AChar <= 'F') return AChar - 'A' + 10;
    return 99;
}

// One part of a dotted address as a whole number: leading blanks, one optional sign, then
// decimal digits, or hex digits after "$", "x", "X", "0x" or "0X", and nothing else. The
// magnitude saturates, so a long run of digits cannot overflow into the range 0..255.
bool ReadNumber(std::string_view APart, long& AValue) {
    size_t i = 0;
    while (i < APart.size() && APart[i] == ' ') ++i;
    bool negative = false;
    if (i < APart.size() && (APart[i] == '+' || APart[i] == '-')) {
        negative = APart[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < APart.size() && (APart[i] == '$' || APart[i] == 'x' || APart[i] == 'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < APart.size() && APart[i] == '0' &&
               (APart[i + 1] == 'x' || APart[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i == APart.size()) return false;  // no digits
    long magnitude = 0;
    for (; i < APart.size(); ++i) {
        const int digit = DigitValue(APart[i]);
        if (digit >= base) return false;
        magnitude = magnitude * base + digit;
        if (magnitude > 100000) magnitude = 100000;
    }
    AValue = negative ? -magnitude : magnitude;
    return true;
}

// Cuts at the first three dots; the fourth part holds the rest, dots and all.
std::array<std::string_view, 4> SplitDotted(std::string_view AText) {
    std::array<std::string_view, 4> parts{};
    for (int p = 0; p < 3; ++p) {
        const size_t dot = AText.find('.');
        if (dot == std::string_view::npos) {
            parts[p] = AText;
            return parts;  // the remaining parts stay empty
        }
        parts[p] = AText.substr(0, dot);
        AText.remove_prefix(dot + 1);
    }
    parts[3] = AText;
    return parts;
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

std::string TSocketStack::ResolveHostAddress(const std::string& AHost) {
    if (EqualsIgnoringAsciiCase(AHost, "LOCALHOST")) return "127.0.0.1";
    if (IsDottedAddress(AHost)) return AHost;
    // Blanks around a name are no part of it for the Windows resolver: " 10.0.0.1 " is looked
    // up, and found, as 10.0.0.1. (The text the caller compares answers with is unchanged.)
    const size_t first = AHost.find_first_not_of(' ');
    const size_t length = first == std::string::npos ? 0 : AHost.find_last_not_of(' ') - first + 1;
    if (length >= LongestLookupBuffer) RaiseSocketError(WsaHostNotFound);
    const std::string name = AHost.substr(first == std::string::npos ? 0 : first, length);
    TIpv4Address address{};
    int error = 0;
    if (name.empty()) {
        // No name means this machine, as Windows' lookup of an empty name gives; a machine
        // whose own name does not resolve still has its loopback address.
        std::string ownName;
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
    if (slice <= 0) {
        lookup->Wait(WaitForever);
    } else {
        while (!lookup->Wait(slice)) TAntiFreeze::DoProcess(true);
    }
    return lookup->Result(AAddress, AError);
}

void TSocketStack::CheckSocketResult(int AResult) {
    if (AResult != SocketErrorResult) return;
    RaiseSocketError(SocketOs().LastError());
}

void TSocketStack::RaiseSocketError(int ACode) {
    FLastError = ACode;
    throw ESocketError(ACode, SocketErrorText(ACode));
}

bool TSocketStack::IsDottedAddress(const std::string& AText) {
    for (std::string_view part : SplitDotted(AText)) {
        long value = 0;
        if (!ReadNumber(part, value) || value < 0 || value > 255) return false;
    }
    return true;
}

TIpv4Address TSocketStack::ParseDottedAddress(const std::string& AText) {
    TIpv4Address address{};
    const auto parts = SplitDotted(AText);
    for (size_t i = 0; i < parts.size(); ++i) {
        long value = 0;
        ReadNumber(parts[i], value);  // a part that does not read stays 0
        address[i] = static_cast<uint8_t>(value & 0xFF);
    }
    return address;
}

std::string TSocketStack::FormatDottedAddress(const uint8_t* AAddress) {
    // Every matched reply is formatted, so the digits are written by hand rather than through
    // snprintf's format parsing. An octet has at most three digits: "255.255.255.255" is the
    // longest text, and no path can run past the buffer (std::to_chars, which reports a full
    // buffer by returning its end, left the compiler such a path to warn about).
    char text[15];
    char* end = text;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) *end++ = '.';
        const unsigned octet = AAddress[i];
        if (octet >= 100) *end++ = static_cast<char>('0' + octet / 100);
        if (octet >= 10) *end++ = static_cast<char>('0' + octet / 10 % 10);
        *end++ = static_cast<char>('0' + octet % 10);
    }
    return std::string(text, end);
}

std::string TSocketStack::FormatDottedAddress(const TIpv4Address& AAddress) {
    return FormatDottedAddress(AAddress.data());
}

std::string TSocketStack::SocketErrorText(int ACode) {
    const char* text = "";
    for (const TErrorRow& row : ErrorTable) {
        if (row.Code == ACode) text = row.Text;
    }
    return "Socket Error # " + std::to_string(ACode) + "\r\n" + text;
}

}  // namespace pingarnya
