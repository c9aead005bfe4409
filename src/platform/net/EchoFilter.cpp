#include "platform/net/EchoFilter.h"

#include <algorithm>
#include <iterator>

#include "platform/net/InetHeaders.h"

namespace pingarnya {

namespace {

constexpr uint8_t EchoTypes[] = {IcmpEchoReply, IcmpEchoRequest};
constexpr uint8_t ErrorTypes[] = {IcmpDestinationUnreachable, IcmpSourceQuench, IcmpRedirect,
                                  IcmpTimeExceeded, IcmpParameterProblem};

// The identifier and the sequence number as their four bytes stand on the wire, read as one
// network-order word (as a BPF word load reads them).
uint32_t WireWord(uint16_t AIdentifier, uint16_t ASequence) {
    return static_cast<uint32_t>(AIdentifier & 0xFF) << 24 |
           static_cast<uint32_t>(AIdentifier >> 8) << 16 |
           static_cast<uint32_t>(ASequence & 0xFF) << 8 | static_cast<uint32_t>(ASequence >> 8);
}

bool Contains(const uint8_t* ABegin, const uint8_t* AEnd, uint8_t AType) {
    return std::find(ABegin, AEnd, AType) != AEnd;
}

}  // namespace

bool EchoFilterPasses(const uint8_t* ADatagram, int ALength, uint16_t AIdentifier,
                      uint16_t ASequence) {
    if (ALength < 1) return false;
    const int h = 4 * (ADatagram[Ipv4Header::VersionAndLengthOffset] & 0x0F);
    if (ALength < h + 1) return false;
    const uint8_t type = ADatagram[h];
    int place;
    if (Contains(std::begin(EchoTypes), std::end(EchoTypes), type)) {
        place = h + IcmpEcho::IdentifierOffset;
    } else if (Contains(std::begin(ErrorTypes), std::end(ErrorTypes), type)) {
        place = QuotedMessageOffset(h) + IcmpEcho::IdentifierOffset;
    } else {
        return false;
    }
    if (ALength < place + 4) return false;
    const uint32_t word = static_cast<uint32_t>(ADatagram[place]) << 24 |
                          static_cast<uint32_t>(ADatagram[place + 1]) << 16 |
                          static_cast<uint32_t>(ADatagram[place + 2]) << 8 | ADatagram[place + 3];
    return word == WireWord(AIdentifier, ASequence);
}

std::vector<TFilterInstruction> EchoFilterProgram(uint16_t AIdentifier, uint16_t ASequence) {
    using namespace Bpf;
    const uint32_t wanted = WireWord(AIdentifier, ASequence);
    constexpr int echoTypes = static_cast<int>(std::size(EchoTypes));
    constexpr int errorTypes = static_cast<int>(std::size(ErrorTypes));
    // Layout, by index:
    //   0                 X := H
    //   1                 A := type
    //   2 .. 2+e-1        an echo type: to Echo
    //   then the error types: to Error; the last one falls to Drop when it fails
    //   Echo              A := word at X + 4;     equal: Pass, else Drop
    //   Error             X := 2H; A := word at X + 8 + 4; equal: Pass, else Drop
    //   Pass, Drop
    const int firstTest = 2;
    const int echo = firstTest + echoTypes + errorTypes;
    const int error = echo + 2;
    const int pass = error + 5;
    const int drop = pass + 1;
    auto jump = [](int AFrom, int ATo) { return static_cast<uint8_t>(ATo - AFrom - 1); };
    std::vector<TFilterInstruction> program;
    program.push_back({Ldx | B | Msh, 0, 0, Ipv4Header::VersionAndLengthOffset});
    program.push_back({Ld | B | Ind, 0, 0, 0});
    for (uint8_t type : EchoTypes) {
        const int at = static_cast<int>(program.size());
        program.push_back({Jmp | Jeq | K, jump(at, echo), 0, type});
    }
    for (int i = 0; i < errorTypes; ++i) {
        const int at = static_cast<int>(program.size());
        const bool last = i == errorTypes - 1;
        program.push_back({Jmp | Jeq | K, jump(at, error),
                           static_cast<uint8_t>(last ? jump(at, drop) : 0), ErrorTypes[i]});
    }
    // Echo:
    program.push_back({Ld | W | Ind, 0, 0, IcmpEcho::IdentifierOffset});
    program.push_back({Jmp | Jeq | K, jump(echo + 1, pass), jump(echo + 1, drop), wanted});
    // Error: the quoted message starts at H + 8 + H.
    program.push_back({Misc | Txa, 0, 0, 0});
    program.push_back({Alu | Add | X, 0, 0, 0});
    program.push_back({Misc | Tax, 0, 0, 0});
    program.push_back(
        {Ld | W | Ind, 0, 0, static_cast<uint32_t>(IcmpHeaderLength + IcmpEcho::IdentifierOffset)});
    program.push_back({Jmp | Jeq | K, jump(error + 4, pass), jump(error + 4, drop), wanted});
    program.push_back({Ret | K, 0, 0, 0xFFFFFFFFu});
    program.push_back({Ret | K, 0, 0, 0});
    return program;
}

}  // namespace pingarnya
