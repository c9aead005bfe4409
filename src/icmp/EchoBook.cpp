#include "icmp/EchoBook.h"

#include "icmp/EchoMatch.h"
#include "platform/rtl/Exception.h"

namespace pingarnya {

namespace {

uint16_t ReadLsbFirst(const TReplyBuffer& ABuffer, int AOffset) {
    return ReceivedDatagram::ReadLsbFirst16(ABuffer, AOffset);
}

}  // namespace

uint16_t TEchoBook::Open(int AKey) {
    Close(AKey);
    if (FKeyOf.size() >= 0xFFFF) throw Exception("Too many echo requests in flight");
    uint16_t sequence = FLastGiven;
    do {
        ++sequence;
    } while (sequence == 0 || FKeyOf.count(sequence) != 0);
    FLastGiven = sequence;
    FSequenceOf[AKey] = sequence;
    FKeyOf[sequence] = AKey;
    return sequence;
}

void TEchoBook::Close(int AKey) {
    const auto it = FSequenceOf.find(AKey);
    if (it == FSequenceOf.end()) return;
    FKeyOf.erase(it->second);
    FSequenceOf.erase(it);
}

void TEchoBook::Forget(int AKey, uint16_t ASequence) {
    FSequenceOf.erase(AKey);
    FKeyOf.erase(ASequence);
}

std::optional<int> TEchoBook::KeyOf(uint16_t AIdentifier, uint16_t ASequence) const {
    if (AIdentifier != FIdentifier) return std::nullopt;
    const auto it = FKeyOf.find(ASequence);
    if (it == FKeyOf.end()) return std::nullopt;
    return it->second;
}

std::optional<TEchoMatch> TEchoBook::Match(const TReplyBuffer& ABuffer, int ACount) {
    namespace rd = ReceivedDatagram;
    // The numbers are read where the echo rule says they stand; whether the datagram then
    // concerns that exchange is the rule's and the decoder's to say, exactly as on a socket of
    // the exchange's own. A datagram too short to be decoded names nobody: with one socket
    // per exchange it failed that exchange, here it could be anyone's.
    if (ACount < 1 || ACount > static_cast<int>(ABuffer.size())) return std::nullopt;
    const int h = rd::HeaderLength(ABuffer);
    if (ACount < rd::MinimumLength(h)) return std::nullopt;
    const TEchoPlace place = ClassifyEcho(ABuffer[rd::TypeOffset(h)], h);
    if (place.Kind == TEchoKind::Unrelated || ACount < place.IdentifierOffset + 4)
        return std::nullopt;
    const uint16_t identifier = ReadLsbFirst(ABuffer, place.IdentifierOffset);
    const uint16_t sequence = ReadLsbFirst(ABuffer, place.IdentifierOffset + 2);
    const std::optional<int> key = KeyOf(identifier, sequence);
    if (!key || !EchoConcerns(ABuffer.data(), ACount, identifier, sequence)) return std::nullopt;
    TEchoMatch match;
    match.Key = *key;
    try {
        if (!DecodeDatagram(ABuffer, ACount, sequence, identifier, match.Status))
            return std::nullopt;
    } catch (const EIcmpException& e) {
        match.Failure = e.Message();
    }
    Forget(*key, sequence);
    return match;
}

std::optional<TEchoMatch> TEchoBook::Match6(const TReplyBuffer& ABuffer, int ACount,
                                            const TIcmp6Source& ASource) {
    namespace r6 = ReceivedIcmp6;
    if (ACount < r6::MinimumEchoLength || ACount > static_cast<int>(ABuffer.size()))
        return std::nullopt;
    // An echo message holds the numbers at 4, an error message in its quoted request; the
    // decoder says which of the two the message is and whether it concerns the exchange.
    for (const int at : {r6::EchoIdentifierOffset, r6::QuotedIdentifierOffset}) {
        if (ACount < at + 4) continue;
        const uint16_t identifier = ReadLsbFirst(ABuffer, at);
        const uint16_t sequence = ReadLsbFirst(ABuffer, at + 2);
        const std::optional<int> key = KeyOf(identifier, sequence);
        if (!key) continue;
        TEchoMatch match;
        match.Key = *key;
        if (!DecodeIcmp6Datagram(ABuffer, ACount, ASource, sequence, identifier, match.Status))
            continue;
        Forget(*key, sequence);
        return match;
    }
    return std::nullopt;
}

}  // namespace pingarnya
