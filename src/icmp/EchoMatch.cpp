#include "icmp/EchoMatch.h"

#include <iterator>

#include "icmp/RawHeaders.h"
#include "platform/net/Ticks.h"

namespace pingarnya {

namespace {

struct TTypeRule {
    uint8_t Type;
    TEchoKind Kind;
};

// Every ICMP type that can concern an echo exchange; any other is unrelated. The echo types
// come first: the filter program tests them first.
constexpr TTypeRule TypeRules[] = {
    {IcmpEchoReply, TEchoKind::Echo},
    {IcmpEchoRequest, TEchoKind::Echo},  // our own request, as loopback hands it to a raw socket
    {IcmpDestinationUnreachable, TEchoKind::Unreachable},
    {IcmpTimeExceeded, TEchoKind::TtlExceeded},
    {IcmpSourceQuench, TEchoKind::OtherError},
    {IcmpRedirect, TEchoKind::OtherError},
    {IcmpParameterProblem, TEchoKind::OtherError},
};

// The identifier and the sequence number as their four bytes stand on the wire, read as one
// network-order word (as a BPF word load reads them).
uint32_t WireWord(uint16_t AIdentifier, uint16_t ASequence) {
    return static_cast<uint32_t>(AIdentifier & 0xFF) << 24 |
           static_cast<uint32_t>(AIdentifier >> 8) << 16 |
           static_cast<uint32_t>(ASequence & 0xFF) << 8 | static_cast<uint32_t>(ASequence >> 8);
}

}  // namespace

uint16_t EchoIdentifier() {
    static const uint16_t identifier = static_cast<uint16_t>(GetCurrentProcessId() & 0xFFFF);
    return identifier;
}

TEchoPlace ClassifyEcho(uint8_t AType, int AHeaderLength) {
    namespace rd = ReceivedDatagram;
    for (const TTypeRule& rule : TypeRules) {
        if (rule.Type != AType) continue;
        return {rule.Kind, rule.Kind == TEchoKind::Echo
                               ? rd::EchoIdentifierOffset(AHeaderLength)
                               : rd::QuotedIdentifierOffset(AHeaderLength)};
    }
    return {};
}

bool EchoConcerns(const uint8_t* ADatagram, int ALength, uint16_t AIdentifier, uint16_t ASequence) {
    if (ADatagram == nullptr || ALength < 1) return false;
    const int h = 4 * (ADatagram[Ipv4Header::VersionAndLengthOffset] & 0x0F);
    if (ALength < h + 1) return false;
    const TEchoPlace place = ClassifyEcho(ADatagram[h], h);
    if (place.Kind == TEchoKind::Unrelated) return false;
    const int at = place.IdentifierOffset;
    if (ALength < at + 4) return false;
    const uint32_t word = static_cast<uint32_t>(ADatagram[at]) << 24 |
                          static_cast<uint32_t>(ADatagram[at + 1]) << 16 |
                          static_cast<uint32_t>(ADatagram[at + 2]) << 8 | ADatagram[at + 3];
    return word == WireWord(AIdentifier, ASequence);
}

TFilterProgram EchoFilterProgram(uint16_t AIdentifier, uint16_t ASequence) {
    using namespace Bpf;
    const uint32_t wanted = WireWord(AIdentifier, ASequence);
    constexpr int rules = static_cast<int>(std::size(TypeRules));
    // Layout, by index:
    //   0                 X := H
    //   1                 A := type
    //   2 .. 2+rules-1    one test per type of the table: an echo type to Echo, an error type
    //                     to Error; the last one falls to Drop when it fails
    //   Echo              A := word at X + 4;     equal: Pass, else Drop
    //   Error             X := 2H; A := word at X + 8 + 4; equal: Pass, else Drop
    //   Pass, Drop
    // The kernel drops a datagram when a load reaches beyond its end: too short to hold the
    // numbers is no, as in EchoConcerns.
    const int firstTest = 2;
    const int echo = firstTest + rules;
    const int error = echo + 2;
    const int pass = error + 5;
    const int drop = pass + 1;
    auto jump = [](int AFrom, int ATo) { return static_cast<uint8_t>(ATo - AFrom - 1); };
    TFilterProgram program;
    program.push_back({Ldx | B | Msh, 0, 0, Ipv4Header::VersionAndLengthOffset});
    program.push_back({Ld | B | Ind, 0, 0, 0});
    for (int i = 0; i < rules; ++i) {
        const int at = static_cast<int>(program.size());
        const bool last = i == rules - 1;
        const int to = TypeRules[i].Kind == TEchoKind::Echo ? echo : error;
        program.push_back({Jmp | Jeq | K, jump(at, to),
                           static_cast<uint8_t>(last ? jump(at, drop) : 0), TypeRules[i].Type});
    }
    // Echo: the numbers at H + 4.
    program.push_back({Ld | W | Ind, 0, 0, EchoRequest::IdentifierOffset});
    program.push_back({Jmp | Jeq | K, jump(echo + 1, pass), jump(echo + 1, drop), wanted});
    // Error: the quoted message starts at H + 8 + H.
    program.push_back({Misc | Txa, 0, 0, 0});
    program.push_back({Alu | Add | X, 0, 0, 0});
    program.push_back({Misc | Tax, 0, 0, 0});
    program.push_back({Ld | W | Ind, 0, 0,
                       static_cast<uint32_t>(IcmpHeaderLength + EchoRequest::IdentifierOffset)});
    program.push_back({Jmp | Jeq | K, jump(error + 4, pass), jump(error + 4, drop), wanted});
    program.push_back({Ret | K, 0, 0, 0xFFFFFFFFu});
    program.push_back({Ret | K, 0, 0, 0});
    return program;
}

}  // namespace pingarnya
