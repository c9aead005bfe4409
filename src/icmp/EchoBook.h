#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "icmp/Icmp6Codec.h"
#include "icmp/IcmpClient.h"

// The book of the echo requests in flight on one socket that many hosts share (the parallel
// sweep: one socket per address family for the whole sweep). Every request carries the
// process' identifier and a sequence number that no other request in flight carries, so a
// received datagram names at most one open exchange; whether it concerns that exchange is
// then decided by the same decoders, and so the same rule, as for an exchange on a socket of
// its own. No system calls here: the datagrams are handed in.
namespace pingarnya {

// What a received datagram did to the book: which host's exchange it ends and how. Failure
// holds the message of an ICMP report that ends the exchange with no outcome of its own
// (source quench, redirect, parameter problem: what a socket of its own raises as
// EIcmpException), Status being meaningless then.
struct TEchoMatch {
    int Key = 0;
    TReplyStatus Status;
    std::optional<std::string> Failure;
};

class TEchoBook {
public:
    explicit TEchoBook(uint16_t AIdentifier) : FIdentifier(AIdentifier) {}

    uint16_t Identifier() const { return FIdentifier; }

    // Opens an exchange for the host AKey (the caller's number for it) and gives the sequence
    // number its request must carry: the next one after the last given that is not in flight,
    // so a number comes back only after the whole 16-bit circle, long after any late answer to
    // its previous request. A host has at most one exchange open: an open one of AKey is
    // closed first. At most 65535 exchanges can be open at once (0 is never given, being the
    // sequential sweep's).
    uint16_t Open(int AKey);
    // Forgets the exchange of AKey (it timed out, or the host left the list): an answer that
    // comes later matches nothing.
    void Close(int AKey);
    bool IsOpen(int AKey) const { return FSequenceOf.count(AKey) != 0; }
    std::size_t OpenCount() const { return FSequenceOf.size(); }

    // The IPv4 datagram (header first) of ACount bytes in ABuffer: the open exchange it ends,
    // which is then closed, or nothing when it names no open exchange (another process'
    // identifier, a sequence number not in flight: late, duplicated, never sent) or is too
    // short to name one.
    std::optional<TEchoMatch> Match(const TReplyBuffer& ABuffer, int ACount);
    // The same for an ICMPv6 message and its sender.
    std::optional<TEchoMatch> Match6(const TReplyBuffer& ABuffer, int ACount,
                                     const TIcmp6Source& ASource);

private:
    // The open exchange whose sequence number ASequence is, when AIdentifier is ours.
    std::optional<int> KeyOf(uint16_t AIdentifier, uint16_t ASequence) const;
    void Forget(int AKey, uint16_t ASequence);

    uint16_t FIdentifier;
    uint16_t FLastGiven = 0;
    std::unordered_map<int, uint16_t> FSequenceOf;  // open exchanges: host -> sequence number
    std::unordered_map<uint16_t, int> FKeyOf;       // and back
};

}  // namespace pingarnya
