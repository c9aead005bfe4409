#pragma once

#include <cstdint>

#include "platform/net/SocketFilter.h"

// Which received datagrams concern one echo exchange: the one rule that both the decoder
// (IcmpClient.cpp) and the kernel's receive filter apply, so that the two cannot drift. The
// classification by ICMP type and the places of the numbers are those of the received-datagram
// layout (RawHeaders.h); the filter program is made from the same table. No system calls here.
namespace pingarnya {

// The identifier every echo request of this process carries: the low 16 bits of its process
// id. Read from the system once; the same value for the whole run.
uint16_t EchoIdentifier();

// What a datagram's ICMP type makes of it for an echo exchange.
enum class TEchoKind : uint8_t {
    Unrelated,    // timestamp, router advert and the like: never about our request
    Echo,         // an echo reply, or our own request looped back
    Unreachable,  // destination unreachable, quoting the request it is about
    TtlExceeded,  // time exceeded, quoting it
    OtherError,   // source quench, redirect, parameter problem: quoting it, no outcome of its own
};

// The kind of a datagram whose IPv4 header is AHeaderLength bytes long and whose ICMP type is
// AType, and where its identifier stands (the sequence number 2 bytes after it): H + 4 in an
// echo message, 2H + 12 in an error message's quoted request. 0 for an unrelated type.
struct TEchoPlace {
    TEchoKind Kind = TEchoKind::Unrelated;
    int IdentifierOffset = 0;
};
TEchoPlace ClassifyEcho(uint8_t AType, int AHeaderLength);

// Whether the ALength bytes at ADatagram (a whole IPv4 datagram, header first) concern the
// exchange of AIdentifier and ASequence: a type that is not unrelated, and the two numbers at
// its place, least significant byte first as this program writes them. Too few bytes to hold
// them: no. The decoder asks this of its whole reply buffer, the kernel of each datagram.
bool EchoConcerns(const uint8_t* ADatagram, int ALength, uint16_t AIdentifier, uint16_t ASequence);

// EchoConcerns as a classic BPF program for the kernel: it keeps the whole datagram
// (0xFFFFFFFF) for what EchoConcerns passes and drops the rest (0). Under a flood of foreign
// ICMP the socket then wakes only for what the client would look at.
TFilterProgram EchoFilterProgram(uint16_t AIdentifier, uint16_t ASequence);

}  // namespace pingarnya
