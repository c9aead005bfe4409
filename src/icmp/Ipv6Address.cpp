#include "icmp/Ipv6Address.h"

#include <cstdio>
#include <vector>

#include "platform/net/Interfaces.h"

namespace pingarnya {

namespace {

int HexValue(char AChar) {
    if (AChar >= '0' && AChar <= '9') return AChar - '0';
    if (AChar >= 'a' && AChar <= 'f') return AChar - 'a' + 10;
    if (AChar >= 'A' && AChar <= 'F') return AChar - 'A' + 10;
    return -1;
}

// A dotted quad in its strict form, each part 0..255 in decimal without leading zeros (as
// inet_pton reads the tail of an IPv6 literal).
bool ParseDottedTail(const std::string& AText, uint8_t* AOut) {
    size_t at = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (at >= AText.size() || AText[at] != '.') return false;
            ++at;
        }
        const size_t start = at;
        unsigned value = 0;
        while (at < AText.size() && AText[at] >= '0' && AText[at] <= '9' && at - start < 3)
            value = value * 10 + static_cast<unsigned>(AText[at++] - '0');
        const size_t digits = at - start;
        if (digits == 0 || value > 255 || (digits > 1 && AText[start] == '0')) return false;
        AOut[part] = static_cast<uint8_t>(value);
    }
    return at == AText.size();
}

// The groups of one side of a "::" (or of a whole address without one): hex groups of one to
// four digits between single colons, the last one of the right side possibly a dotted quad
// (two groups). An empty text is no group at all.
bool ParseGroups(const std::string& AText, bool AMayEndDotted, std::vector<uint16_t>& AGroups) {
    if (AText.empty()) return true;
    size_t start = 0;
    for (;;) {
        const size_t colon = AText.find(':', start);
        const std::string group =
            AText.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (colon == std::string::npos && AMayEndDotted && group.find('.') != std::string::npos) {
            uint8_t quad[4];
            if (!ParseDottedTail(group, quad)) return false;
            AGroups.push_back(static_cast<uint16_t>(quad[0] << 8 | quad[1]));
            AGroups.push_back(static_cast<uint16_t>(quad[2] << 8 | quad[3]));
            return true;
        }
        if (group.empty() || group.size() > 4) return false;
        unsigned value = 0;
        for (char c : group) {
            const int digit = HexValue(c);
            if (digit < 0) return false;
            value = value << 4 | static_cast<unsigned>(digit);
        }
        AGroups.push_back(static_cast<uint16_t>(value));
        if (colon == std::string::npos) return true;
        start = colon + 1;
    }
}

}  // namespace

std::optional<TIpv6Address> ParseIpv6Literal(const std::string& AText) {
    std::string text = AText;
    if (!text.empty() && text.front() == '[') {
        if (text.size() < 2 || text.back() != ']') return std::nullopt;
        text = text.substr(1, text.size() - 2);
    }
    TIpv6Address address;
    const size_t percent = text.find('%');
    if (percent != std::string::npos) {
        address.Zone = text.substr(percent + 1);
        text.resize(percent);
        // A zone is an interface's name or number: printable, without blanks or brackets.
        if (address.Zone.empty()) return std::nullopt;
        for (unsigned char c : address.Zone)
            if (c <= ' ' || c == 0x7F || c == '%' || c == '[' || c == ']') return std::nullopt;
    }
    // Every IPv6 literal holds a colon; this is also what keeps dotted IPv4 texts and names
    // on their own path.
    if (text.find(':') == std::string::npos) return std::nullopt;
    std::vector<uint16_t> head, tail;
    const size_t gap = text.find("::");
    if (gap == std::string::npos) {
        if (!ParseGroups(text, true, head) || head.size() != 8) return std::nullopt;
    } else {
        const std::string left = text.substr(0, gap);
        const std::string right = text.substr(gap + 2);
        if (right.find("::") != std::string::npos) return std::nullopt;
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
        std::snprintf(text, sizeof text, "::ffff:%u.%u.%u.%u", ABytes[12], ABytes[13], ABytes[14],
                      ABytes[15]);
        return text;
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

uint32_t ZoneIndex(const std::string& AZone) {
    if (AZone.empty()) return 0;
    uint64_t value = 0;
    bool numeric = true;
    for (char c : AZone) {
        if (c < '0' || c > '9' || value > 0xFFFFFFFFu) {
            numeric = false;
            break;
        }
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (numeric && value <= 0xFFFFFFFFu) return static_cast<uint32_t>(value);
    return InterfaceIndex(AZone);
}

bool SameIpv6Zone(const std::string& AZone, const std::string& AOther) {
    if (AZone == AOther) return true;
    if (AZone.empty() || AOther.empty()) return false;
    const uint32_t index = ZoneIndex(AZone);
    return index != 0 && index == ZoneIndex(AOther);
}

bool IsAnswerFromHost(const std::string& AHost, const std::string& AFromIpAddress) {
    if (AFromIpAddress == AHost) return true;
    const std::optional<TIpv6Address> listed = ParseIpv6Literal(AHost);
    if (!listed) return false;
    const std::optional<TIpv6Address> from = ParseIpv6Literal(AFromIpAddress);
    return from && from->Bytes == listed->Bytes && SameIpv6Zone(from->Zone, listed->Zone);
}

}  // namespace pingarnya
