#pragma once

// Datagrams for the receive filter of one echo exchange, with what it must decide for each:
// shared by the user-space table and the one that runs the kernel's filter in a lab.

#include <ostream>
#include <string>
#include <vector>

#include "FakeSocketOs.h"
#include "platform/net/InetHeaders.h"

namespace pingarnya::filter_cases {

using fake::TBytes;

constexpr uint16_t Identifier = 0x1234;  // LSB first on the wire: 34 12
constexpr uint16_t Sequence = 3489;      // A1 0D
constexpr uint16_t Swapped(uint16_t A) { return static_cast<uint16_t>(A << 8 | A >> 8); }

struct TCase {
    std::string Name;
    TBytes Icmp;  // the ICMP message; the IPv4 header is added with AIhl
    int Ihl = 5;
    bool Passes = false;
};

inline TBytes Echo(uint8_t AType, uint16_t AIdentifier, uint16_t ASequence) {
    return fake::EchoMessage(ASequence, AType, AIdentifier);
}
inline TBytes Error(uint8_t AType, uint16_t AIdentifier, uint16_t ASequence,
                    size_t AQuotedBytes = 8) {
    return fake::ErrorMessage(AType, Echo(IcmpEchoRequest, AIdentifier, ASequence), 5,
                              AQuotedBytes);
}
inline TBytes Cut(TBytes ABytes, size_t ALength) {
    ABytes.resize(ALength);
    return ABytes;
}

inline std::vector<TCase> Cases() {
    std::vector<TCase> cases = {
        {"OurReply", Echo(IcmpEchoReply, Identifier, Sequence), 5, true},
        {"OurReplyBehindIpOptions", Echo(IcmpEchoReply, Identifier, Sequence), 6, true},
        {"OurLoopedBackRequest", Echo(IcmpEchoRequest, Identifier, Sequence), 5, true},
        {"OurReplyJustTheHeader", Cut(Echo(IcmpEchoReply, Identifier, Sequence), 8), 5, true},
        {"ReplyCutBeforeTheSequenceEnds", Cut(Echo(IcmpEchoReply, Identifier, Sequence), 7), 5,
         false},
        {"ForeignIdentifier", Echo(IcmpEchoReply, 0x4321, Sequence), 5, false},
        {"OtherSequence", Echo(IcmpEchoReply, Identifier, Sequence + 1), 5, false},
        // The fields written in network order are not ours: the bytes must match as sent.
        {"IdentifierInNetworkOrder", Echo(IcmpEchoReply, Swapped(Identifier), Sequence), 5, false},
        {"SequenceInNetworkOrder", Echo(IcmpEchoReply, Identifier, Swapped(Sequence)), 5, false},
        {"TimestampRequestWithOurBytes", Echo(13, Identifier, Sequence), 5, false},
        {"InformationReplyWithOurBytes", Echo(16, Identifier, Sequence), 5, false},
        {"UnreachableAboutOurs", Error(IcmpDestinationUnreachable, Identifier, Sequence), 5, true},
        {"SourceQuenchAboutOurs", Error(IcmpSourceQuench, Identifier, Sequence), 5, true},
        {"RedirectAboutOurs", Error(IcmpRedirect, Identifier, Sequence), 5, true},
        {"TimeExceededAboutOurs", Error(IcmpTimeExceeded, Identifier, Sequence), 5, true},
        {"ParameterProblemAboutOurs", Error(IcmpParameterProblem, Identifier, Sequence), 5, true},
        {"TimeExceededQuotingWholeRequest", Error(IcmpTimeExceeded, Identifier, Sequence, 52), 5,
         true},
        {"UnreachableAboutAnotherProgram", Error(IcmpDestinationUnreachable, 0x4321, Sequence), 5,
         false},
        {"TimeExceededAboutAnOlderRequest", Error(IcmpTimeExceeded, Identifier, Sequence - 1), 5,
         false},
        {"RedirectAboutAnotherProgram", Error(IcmpRedirect, 0x4321, Sequence), 5, false},
        {"UnreachableCutInTheQuotedSequence",
         Cut(Error(IcmpDestinationUnreachable, Identifier, Sequence), 8 + 20 + 7), 5, false},
        {"TimestampReplyQuotingOurs", Error(14, Identifier, Sequence), 5, false},
    };
    return cases;
}

inline void PrintTo(const TCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

// The whole datagram as a raw socket gives it.
inline TBytes Datagram(const TCase& ACase) {
    return fake::IpDatagram("198.18.0.2", 64, ACase.Icmp, ACase.Ihl);
}

}  // namespace pingarnya::filter_cases
