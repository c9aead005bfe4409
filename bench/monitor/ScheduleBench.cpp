// What the parallel sweep's bookkeeping costs per exchange, and that the cost stays flat from
// 10 to 10,000 hosts: the schedule's turn, the book's sequence number, the reply credited to
// its host through the decoder, the exchange ended. The baseline, measured in the same run, is
// the decoder alone on the same reply, which every exchange costs in either sweep.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>

#include "BenchRatios.h"
#include "icmp/EchoBook.h"
#include "monitor/SweepSchedule.h"

namespace pingarnya {
namespace {

constexpr uint16_t Identifier = 0x1234;

// A 72-byte echo reply from 198.18.0.2 under Identifier; the sequence number is patched in.
TReplyBuffer Reply() {
    TReplyBuffer buffer{};
    buffer[0] = 0x45;
    buffer[8] = 64;
    const uint8_t source[4] = {198, 18, 0, 2};
    std::memcpy(&buffer[12], source, 4);
    buffer[20] = IcmpEchoReply;
    buffer[24] = static_cast<uint8_t>(Identifier);
    buffer[25] = static_cast<uint8_t>(Identifier >> 8);
    return buffer;
}
constexpr int ReplyLength = 72;

void SetSequence(TReplyBuffer& ABuffer, uint16_t ASequence) {
    ABuffer[26] = static_cast<uint8_t>(ASequence);
    ABuffer[27] = static_cast<uint8_t>(ASequence >> 8);
}

void BM_DecodeAlone(benchmark::State& AState) {
    TReplyBuffer buffer = Reply();
    TReplyStatus status;
    uint16_t sequence = 0;
    for (auto _ : AState) {
        SetSequence(buffer, ++sequence);
        benchmark::DoNotOptimize(DecodeDatagram(buffer, ReplyLength, sequence, Identifier, status));
        benchmark::ClobberMemory();
    }
    AState.SetItemsProcessed(AState.iterations());
}
BENCHMARK(BM_DecodeAlone);

// One iteration is one exchange: the clock goes to the next turn (one host's, the turns being
// spread at least 1 ms apart), the request is booked, its reply matched and the exchange ended.
void BM_ParallelExchange(benchmark::State& AState) {
    const int hosts = static_cast<int>(AState.range(0));
    TSweepSchedule schedule({std::max<int64_t>(10000, hosts), 2000, true});
    std::vector<int> keys(static_cast<std::size_t>(hosts));
    for (int i = 0; i < hosts; ++i) keys[static_cast<std::size_t>(i)] = i;
    schedule.AddHosts(keys, 0);
    TEchoBook book(Identifier);
    TReplyBuffer buffer = Reply();
    int64_t now = 0;
    int64_t matched = 0;
    for (auto _ : AState) {
        now = schedule.NextDue();
        schedule.Due(now, [&](const TScheduleAction& AAction) {
            if (AAction.Kind != TScheduleAction::TKind::Send) return;
            SetSequence(buffer, book.Open(AAction.Key));
            const std::optional<TEchoMatch> match = book.Match(buffer, ReplyLength);
            if (match) {
                ++matched;
                schedule.Ended(match->Key, now);
            }
        });
    }
    if (matched < static_cast<int64_t>(AState.iterations()))
        AState.SkipWithError("a reply was not credited to its host");
    AState.SetItemsProcessed(AState.iterations());
}
BENCHMARK(BM_ParallelExchange)->Arg(10)->Arg(1000)->Arg(10000);

}  // namespace
}  // namespace pingarnya

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    pingarnya::bench::TRecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    using pingarnya::bench::PrintRatio;
    // Flat: queues in time order and hash maps, no heap and no walk over the hosts per
    // exchange.
    bool ok = PrintRatio(reporter, "BM_ParallelExchange/10000", "BM_ParallelExchange/10", 1.3);
    // The bookkeeping beside the decoding it wraps: a few queue and map operations, no
    // allocation that grows with the list.
    ok = PrintRatio(reporter, "BM_ParallelExchange/10000", "BM_DecodeAlone", 10.0) && ok;
    return ok ? 0 : 1;
}
