// Cost of the echo client's byte work per datagram, in ns: composing a request with its
// checksum, and decoding received datagrams of the kinds a wait meets.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>

#include "icmp/IcmpClient.h"
#include "icmp/RawHeaders.h"

namespace {

using namespace pingarnya;

void BM_ComposeRequestWithChecksum(benchmark::State& AState) {
    TRequestBuffer buffer{};
    uint16_t sequence = 3489;
    uint32_t ticks = 0;
    for (auto _ : AState) {
        benchmark::DoNotOptimize(ComposeRequest(buffer, "", 0x1234, sequence++, ticks += 7));
        benchmark::ClobberMemory();
    }
    AState.SetItemsProcessed(AState.iterations());
}
BENCHMARK(BM_ComposeRequestWithChecksum);

void BM_ComputeChecksum52(benchmark::State& AState) {
    uint8_t message[52];
    for (int i = 0; i < 52; ++i) message[i] = static_cast<uint8_t>(i * 37);
    for (auto _ : AState) {
        benchmark::DoNotOptimize(ComputeChecksum(message, 52));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ComputeChecksum52);

constexpr uint16_t Identifier = 0x1234;

// A 72-byte echo reply (IHL 5) or a 56-byte unreachable message quoting sequence ASequence,
// both under Identifier.
TReplyBuffer Datagram(uint8_t AType, uint16_t ASequence, int& ACount) {
    TReplyBuffer buffer{};
    buffer[0] = 0x45;
    buffer[8] = 64;
    const uint8_t source[4] = {198, 18, 0, 2};
    std::memcpy(&buffer[12], source, 4);
    buffer[20] = AType;
    if (AType == IcmpEchoReply) {
        buffer[24] = static_cast<uint8_t>(Identifier);
        buffer[25] = static_cast<uint8_t>(Identifier >> 8);
        buffer[26] = static_cast<uint8_t>(ASequence);
        buffer[27] = static_cast<uint8_t>(ASequence >> 8);
        ACount = 72;
    } else {
        buffer[28] = 0x45;
        buffer[48] = IcmpEchoRequest;
        buffer[52] = static_cast<uint8_t>(Identifier);
        buffer[53] = static_cast<uint8_t>(Identifier >> 8);
        buffer[54] = static_cast<uint8_t>(ASequence);
        buffer[55] = static_cast<uint8_t>(ASequence >> 8);
        ACount = 56;
    }
    return buffer;
}

void BM_DecodeDatagram(benchmark::State& AState, uint8_t AType, uint16_t ASequence) {
    int count = 0;
    const TReplyBuffer buffer = Datagram(AType, ASequence, count);
    TReplyStatus status;
    for (auto _ : AState) {
        benchmark::DoNotOptimize(DecodeDatagram(buffer, count, 3489, Identifier, status));
        benchmark::ClobberMemory();
    }
    AState.SetItemsProcessed(AState.iterations());
}
BENCHMARK_CAPTURE(BM_DecodeDatagram, MatchedEchoReply, IcmpEchoReply, 3489);
BENCHMARK_CAPTURE(BM_DecodeDatagram, UnmatchedEchoReply, IcmpEchoReply, 1);
BENCHMARK_CAPTURE(BM_DecodeDatagram, MatchedUnreachable, IcmpDestinationUnreachable, 3489);

void BM_DecodeTimedOut(benchmark::State& AState) {
    const TReplyBuffer buffer{};
    TReplyStatus status;
    for (auto _ : AState) {
        benchmark::DoNotOptimize(DecodeDatagram(buffer, 0, 3489, Identifier, status));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DecodeTimedOut);

}  // namespace
