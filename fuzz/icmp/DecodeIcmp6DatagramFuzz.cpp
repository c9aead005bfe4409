// Input: the reply head (ReplyInput.h), one byte of hop limit, then the ICMPv6 message's bytes.
#include "ReplyInput.h"
#include "icmp/Icmp6Codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    using namespace pingarnya;
    fuzz::TReplyHead head;
    if (!fuzz::TakeReplyHead(AData, ASize, head) || ASize < 1) return 0;
    TIcmp6Source source;
    source.From.Bytes = {0x20, 0x01, 0x00, 0x02};
    source.HopLimit = AData[0];
    const fuzz::TReceived received = fuzz::Receive(AData + 1, ASize - 1, head.CountMode);
    const int count = received.Count;
    const uint16_t counter = head.Counter;
    TReplyStatus status;
    status.Outcome = ReplyOutcome::Error;
    const bool done =
        DecodeIcmp6Datagram(*received.Buffer, count, source, counter, head.Identifier, status);
    if (done) {
        if (status.SequenceNumber != counter) __builtin_trap();
        if (status.Outcome == ReplyOutcome::Error) __builtin_trap();
        // An answer is never reported beyond what was received, nor below a header's worth.
        if (count > 0 && (status.BytesReceived != 40 + count || count < 8)) __builtin_trap();
    } else if (status.Outcome != ReplyOutcome::Error || !status.FromIpAddress.empty()) {
        __builtin_trap();  // a skipped message leaves the status as it was
    }
    return 0;
}
