// Cost of the echo client's byte work per datagram, in ns: composing a request with its
// checksum, and decoding received datagrams of the kinds a wait meets. The baseline is the
// least any code can do with the same bytes: copy the datagram with memcpy. Prints each
// ratio to that copy and exits non-zero when one is over its limit.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>

#include "BenchRatios.h"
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

// The baselines: the same bytes copied with memcpy, the request's 52 and each datagram's
// count. The count is hidden from the optimiser, as DecodeDatagram's is.
void BM_CopyRequest(benchmark::State& AState) {
    TRequestBuffer source{};
    TRequestBuffer copy{};
    auto count = static_cast<std::size_t>(ComposeRequest(source, "", 0x1234, 3489, 7));
    benchmark::DoNotOptimize(count);
    for (auto _ : AState) {
        benchmark::DoNotOptimize(source.data());
        std::memcpy(copy.data(), source.data(), count);
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CopyRequest);

void BM_CopyDatagram(benchmark::State& AState, uint8_t AType) {
    int count = 0;
    const TReplyBuffer buffer = Datagram(AType, 3489, count);
    TReplyBuffer copy{};
    benchmark::DoNotOptimize(count);
    for (auto _ : AState) {
        benchmark::DoNotOptimize(buffer.data());
        std::memcpy(copy.data(), buffer.data(), static_cast<std::size_t>(count));
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK_CAPTURE(BM_CopyDatagram, EchoReply, IcmpEchoReply);
BENCHMARK_CAPTURE(BM_CopyDatagram, Unreachable, IcmpDestinationUnreachable);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    pingarnya::bench::TRecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // The work beyond the copy is a checksum over 52 bytes, or a handful of length checks and
    // field reads; an allocation or a second pass over the bytes would break these limits.
    using pingarnya::bench::PrintRatio;
    bool ok = PrintRatio(reporter, "BM_ComposeRequestWithChecksum", "BM_CopyRequest", 20.0);
    ok = PrintRatio(reporter, "BM_DecodeDatagram/MatchedEchoReply", "BM_CopyDatagram/EchoReply",
                    15.0) &&
         ok;
    ok = PrintRatio(reporter, "BM_DecodeDatagram/MatchedUnreachable", "BM_CopyDatagram/Unreachable",
                    15.0) &&
         ok;
    return ok ? 0 : 1;
}
