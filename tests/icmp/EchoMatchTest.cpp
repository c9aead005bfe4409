// The match rule of one echo exchange: the decision, the classic BPF program made from the
// same table (run here by a small interpreter written apart from the program's maker), and
// the decoder that applies the decision to what it receives. The kernel runs the same program
// in tests/netns (EchoFilterNetnsTest).

#include <gtest/gtest.h>

#include <algorithm>

#include "EchoFilterCases.h"
#include "icmp/EchoMatch.h"
#include "icmp/IcmpClient.h"
#include "platform/net/Ticks.h"

namespace pingarnya {
namespace {

using namespace filter_cases;

// Classic BPF as a kernel runs it on a packet: a load beyond the packet's end drops it.
uint32_t RunBpf(const TFilterProgram& AProgram, const TBytes& APacket) {
    uint32_t a = 0, x = 0;
    auto load = [&](uint32_t AAt, int ASize, bool& AOk) -> uint32_t {
        if (AAt + static_cast<uint32_t>(ASize) > APacket.size()) {
            AOk = false;
            return 0;
        }
        uint32_t value = 0;
        for (int i = 0; i < ASize; ++i)
            value = value << 8 | APacket[AAt + static_cast<uint32_t>(i)];
        return value;
    };
    for (size_t pc = 0; pc < AProgram.size(); ++pc) {
        const TFilterInstruction& in = AProgram[pc];
        const uint16_t cls = in.Code & 0x07;
        const int size = (in.Code & 0x18) == Bpf::B ? 1 : (in.Code & 0x18) == Bpf::H ? 2 : 4;
        const uint16_t mode = in.Code & 0xE0;
        bool ok = true;
        switch (cls) {
        case Bpf::Ld:
            if (mode == Bpf::Abs) a = load(in.K, size, ok);
            else if (mode == Bpf::Ind) a = load(x + in.K, size, ok);
            else ADD_FAILURE() << "load mode " << mode;
            break;
        case Bpf::Ldx:
            if (mode == Bpf::Msh) x = 4 * (load(in.K, 1, ok) & 0x0F);
            else ADD_FAILURE() << "ldx mode " << mode;
            break;
        case Bpf::Alu:
            if ((in.Code & 0xF0) == Bpf::Add) a += (in.Code & Bpf::X) ? x : in.K;
            else ADD_FAILURE() << "alu op " << (in.Code & 0xF0);
            break;
        case Bpf::Jmp:
            if ((in.Code & 0xF0) != Bpf::Jeq) ADD_FAILURE() << "jump op " << (in.Code & 0xF0);
            pc += (a == ((in.Code & Bpf::X) ? x : in.K)) ? in.JumpTrue : in.JumpFalse;
            break;
        case Bpf::Ret: return in.K;
        case Bpf::Misc:
            if ((in.Code & 0xF8) == Bpf::Txa) a = x;
            else x = a;
            break;
        default: ADD_FAILURE() << "class " << cls;
        }
        if (!ok) return 0;
    }
    ADD_FAILURE() << "ran off the end of the program";
    return 0;
}

// What the decoder makes of ADatagram, received alone at the start of a wait: whether it ends
// the wait, or "short" when it is too short to be decoded at all.
std::string DecoderEnds(const TBytes& ADatagram) {
    TReplyBuffer buffer{};
    std::copy_n(ADatagram.begin(), std::min(ADatagram.size(), buffer.size()), buffer.begin());
    TReplyStatus status;
    try {
        const int count = static_cast<int>(ADatagram.size());
        return DecodeDatagram(buffer, count, Sequence, Identifier, status) ? "ends" : "skips";
    } catch (const EIcmpException& e) {
        // An error message about our request with no outcome of its own ends the exchange as
        // a failure.
        return e.Message() == "Non-echo type response received" ? "ends" : "short";
    }
}

class EchoMatchTest : public ::testing::TestWithParam<TCase> {};

TEST_P(EchoMatchTest, DecisionProgramAndDecoderAgree) {
    const TCase& c = GetParam();
    const TBytes datagram = Datagram(c);
    EXPECT_EQ(
        EchoConcerns(datagram.data(), static_cast<int>(datagram.size()), Identifier, Sequence),
        c.Passes);
    const uint32_t kept = RunBpf(EchoFilterProgram(Identifier, Sequence), datagram);
    EXPECT_EQ(kept, c.Passes ? 0xFFFFFFFFu : 0u);
    // The decoder refuses what cannot hold an ICMP header; of the rest it ends its wait for
    // exactly what the filter keeps.
    const bool decodable = datagram.size() >= 4 * static_cast<size_t>(c.Ihl) + 8;
    EXPECT_EQ(DecoderEnds(datagram), !decodable ? "short" : c.Passes ? "ends" : "skips");
}

INSTANTIATE_TEST_SUITE_P(Table, EchoMatchTest, ::testing::ValuesIn(Cases()),
                         [](const auto& AInfo) { return AInfo.param.Name; });

// The program holds the exchange's numbers: another exchange's program drops our reply.
TEST(EchoFilterProgramTest, HoldsTheExchangesNumbers) {
    const TBytes ours = Datagram(Cases()[0]);
    EXPECT_EQ(RunBpf(EchoFilterProgram(Identifier, Sequence + 1), ours), 0u);
    EXPECT_EQ(RunBpf(EchoFilterProgram(Identifier + 1, Sequence), ours), 0u);
    EXPECT_EQ(RunBpf(EchoFilterProgram(Identifier, Sequence), ours), 0xFFFFFFFFu);
}

TEST(EchoFilterProgramTest, EmptyDatagramDoesNotPass) {
    EXPECT_FALSE(EchoConcerns(nullptr, 0, Identifier, Sequence));
    EXPECT_EQ(RunBpf(EchoFilterProgram(Identifier, Sequence), TBytes{}), 0u);
}

// Every request, decoding and filter of the run carries one identifier: the process's.
TEST(EchoIdentifierTest, IsTheLowBitsOfTheProcessIdForTheWholeRun) {
    EXPECT_EQ(EchoIdentifier(), static_cast<uint16_t>(GetCurrentProcessId() & 0xFFFF));
    EXPECT_EQ(EchoIdentifier(), EchoIdentifier());
}

}  // namespace
}  // namespace pingarnya
