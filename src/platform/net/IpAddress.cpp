#include "platform/net/IpAddress.h"

#include <cstdio>

namespace pingarnya {

namespace {

int DigitValue(char AChar) {
    if (AChar >= '0' && AChar <= '9') return AChar - '0';
    if (AChar >= 'a' && AChar <= 'f') return AChar - 'a' + 10;
    if (AChar >= 'A' && AChar <= 'F') return AChar - 'A' + 10;
    return 99;
}

// One part of a host list's dotted address as a whole number: leading blanks, one optional
// sign, then decimal digits, or hex digits after "$", "x", "X", "0x" or "0X", and nothing
// else. The magnitude saturates, so a long run of digits cannot overflow into 0..255.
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

// A run of decimal digits 0..AMax with no leading zero, at most ADigits long.
bool ReadStrictDecimal(std::string_view AText, size_t ADigits, unsigned AMax, unsigned& AValue) {
    if (AText.empty() || AText.size() > ADigits || (AText.size() > 1 && AText[0] == '0'))
        return false;
    unsigned value = 0;
    for (char c : AText) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > AMax) return false;
    AValue = value;
    return true;
}

// The groups of one side of a "::" (or of a whole address without one): hex groups of one to
// four digits between single colons, the last one of the right side possibly a dotted quad
// (two groups). An empty text is no group at all.
bool ParseGroups(std::string_view AText, bool AMayEndDotted, std::vector<uint16_t>& AGroups) {
    if (AText.empty()) return true;
    size_t start = 0;
    for (;;) {
        const size_t colon = AText.find(':', start);
        const std::string_view group = AText.substr(
            start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
        if (colon == std::string_view::npos && AMayEndDotted &&
            group.find('.') != std::string_view::npos) {
            const std::optional<TIpv4Address> quad = ParseIpv4Literal(group);
            if (!quad) return false;
            AGroups.push_back(static_cast<uint16_t>((*quad)[0] << 8 | (*quad)[1]));
            AGroups.push_back(static_cast<uint16_t>((*quad)[2] << 8 | (*quad)[3]));
            return true;
        }
        if (group.empty() || group.size() > 4) return false;
        unsigned value = 0;
        for (char c : group) {
            const int digit = DigitValue(c);
            if (digit >= 16) return false;
            value = value << 4 | static_cast<unsigned>(digit);
        }
        AGroups.push_back(static_cast<uint16_t>(value));
        if (colon == std::string_view::npos) return true;
        start = colon + 1;
    }
}

bool ParsePort(std::string_view AText, int& APort) {
    unsigned port = 0;
    if (!ReadStrictDecimal(AText, 5, 65535, port) || port == 0) return false;
    APort = static_cast<int>(port);
    return true;
}

}  // namespace

TIpAddress TIpAddress::FromIpv4(const TIpv4Address& AAddress) {
    TIpAddress address;
    for (size_t i = 0; i < AAddress.size(); ++i) address.Bytes[i] = AAddress[i];
    return address;
}

TIpAddress TIpAddress::FromIpv6(const TIpv6Bytes& ABytes, uint32_t AScopeId) {
    TIpAddress address;
    address.Family = TAddressFamily::Ipv6;
    address.Bytes = ABytes;
    address.ScopeId = AScopeId;
    return address;
}

bool IsDottedAddress(std::string_view AText) {
    for (std::string_view part : SplitDotted(AText)) {
        long value = 0;
        if (!ReadNumber(part, value) || value < 0 || value > 255) return false;
    }
    return true;
}

TIpv4Address ParseDottedAddress(std::string_view AText) {
    TIpv4Address address{};
    const auto parts = SplitDotted(AText);
    for (size_t i = 0; i < parts.size(); ++i) {
        long value = 0;
        ReadNumber(parts[i], value);  // a part that does not read stays 0
        address[i] = static_cast<uint8_t>(value & 0xFF);
    }
    return address;
}

std::string FormatDottedAddress(const uint8_t* AAddress) {
    // Every matched reply is formatted, so the digits are written by hand rather than through
    // snprintf's format parsing. An octet has at most three digits: "255.255.255.255" is the
    // longest text, and no path can run past the buffer.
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

std::string FormatDottedAddress(const TIpv4Address& AAddress) {
    return FormatDottedAddress(AAddress.data());
}

std::optional<TIpv4Address> ParseIpv4Literal(std::string_view AText) {
    TIpv4Address address{};
    size_t at = 0;
    for (int part = 0; part < 4; ++part) {
        const size_t dot = part < 3 ? AText.find('.', at) : AText.size();
        if (dot == std::string_view::npos) return std::nullopt;
        unsigned value = 0;
        if (!ReadStrictDecimal(AText.substr(at, dot - at), 3, 255, value)) return std::nullopt;
        address[part] = static_cast<uint8_t>(value);
        at = dot + 1;
    }
    return address;
}

std::optional<TIpv6Address> ParseIpv6Literal(std::string_view AText) {
    std::string_view text = AText;
    if (!text.empty() && text.front() == '[') {
        if (text.size() < 2 || text.back() != ']') return std::nullopt;
        text = text.substr(1, text.size() - 2);
    }
    TIpv6Address address;
    const size_t percent = text.find('%');
    if (percent != std::string_view::npos) {
        address.Zone = std::string(text.substr(percent + 1));
        text = text.substr(0, percent);
        // A zone is an interface's name or number: printable, without blanks or brackets.
        if (address.Zone.empty()) return std::nullopt;
        for (unsigned char c : address.Zone)
            if (c <= ' ' || c == 0x7F || c == '%' || c == '[' || c == ']') return std::nullopt;
    }
    // Every IPv6 literal holds a colon; this is also what keeps dotted IPv4 texts and names
    // on their own path.
    if (text.find(':') == std::string_view::npos) return std::nullopt;
    std::vector<uint16_t> head, tail;
    const size_t gap = text.find("::");
    if (gap == std::string_view::npos) {
        if (!ParseGroups(text, true, head) || head.size() != 8) return std::nullopt;
    } else {
        const std::string_view left = text.substr(0, gap);
        const std::string_view right = text.substr(gap + 2);
        if (right.find("::") != std::string_view::npos) return std::nullopt;
        if (!ParseGroups(left, false, head) || !ParseGroups(right, true, tail)) return std::nullopt;
        // "::" stands for at least one zero group.
        if (head.size() + tail.size() > 7) return std::nullopt;
    }
    for (size_t i = 0; i < head.size(); ++i) {
        address.Bytes[2 * i] = static_cast<uint8_t>(head[i] >> 8);
        address.Bytes[2 * i + 1] = static_cast<uint8_t>(head[i]);
    }
    const size_t tailStart = 8 - tail.size();
    for (size_t i = 0; i < tail.size(); ++i) {
        address.Bytes[2 * (tailStart + i)] = static_cast<uint8_t>(tail[i] >> 8);
        address.Bytes[2 * (tailStart + i) + 1] = static_cast<uint8_t>(tail[i]);
    }
    return address;
}

std::string FormatIpv6Address(const TIpv6Bytes& ABytes) {
    uint16_t groups[8];
    for (int i = 0; i < 8; ++i)
        groups[i] = static_cast<uint16_t>(ABytes[2 * i] << 8 | ABytes[2 * i + 1]);
    char text[64];
    // RFC 5952 section 5: the IPv4-mapped form keeps its dotted quad.
    if (groups[0] == 0 && groups[1] == 0 && groups[2] == 0 && groups[3] == 0 && groups[4] == 0 &&
        groups[5] == 0xFFFF) {
        return "::ffff:" + FormatDottedAddress(ABytes.data() + 12);
    }
    // Section 4.2: the longest run of two or more zero groups, the first of equal ones.
    int bestStart = -1, bestLength = 1;
    for (int i = 0; i < 8;) {
        if (groups[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && groups[j] == 0) ++j;
        if (j - i > bestLength) {
            bestStart = i;
            bestLength = j - i;
        }
        i = j;
    }
    std::string out;
    for (int i = 0; i < 8; ++i) {
        if (i == bestStart) {
            out += "::";
            i += bestLength - 1;
            continue;
        }
        if (!out.empty() && out.back() != ':') out += ':';
        std::snprintf(text, sizeof text, "%x", groups[i]);
        out += text;
    }
    return out;
}

std::string FormatIpv6Address(const TIpv6Address& AAddress) {
    std::string text = FormatIpv6Address(AAddress.Bytes);
    if (!AAddress.Zone.empty()) text += "%" + AAddress.Zone;
    return text;
}

TAddressFamily HostFamily(std::string_view AHost) {
    return ParseIpv6Literal(AHost) ? TAddressFamily::Ipv6 : TAddressFamily::Ipv4;
}

std::optional<uint32_t> ZoneNumber(std::string_view AZone) {
    if (AZone.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : AZone) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

bool ParseListenAddress(std::string_view AText, std::vector<TListenAddress>& AAddresses) {
    AAddresses.clear();
    int port = 0;
    if (ParsePort(AText, port)) {
        AAddresses = {{"127.0.0.1", port}, {"::1", port}};
        return true;
    }
    const size_t colon = AText.rfind(':');
    if (colon == std::string_view::npos || !ParsePort(AText.substr(colon + 1), port)) return false;
    const std::string_view host = AText.substr(0, colon);
    if (host == "localhost") {
        AAddresses = {{"127.0.0.1", port}, {"::1", port}};
        return true;
    }
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        const std::optional<TIpv6Address> address = ParseIpv6Literal(host);
        if (!address || !address->Zone.empty()) return false;
        AAddresses = {{std::string(host.substr(1, host.size() - 2)), port}};
        return true;
    }
    if (!ParseIpv4Literal(host)) return false;
    AAddresses = {{std::string(host), port}};
    return true;
}

}  // namespace pingarnya
