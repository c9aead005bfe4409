#pragma once

#include <cstdint>
#include <vector>

// Which received datagrams can concern one echo exchange, as a decision and as a classic BPF
// program that a kernel can run on each datagram before it is queued on the raw socket. Under
// a flood of foreign ICMP the socket then wakes only for what the client would look at. Both
// are made from the same offsets (InetHeaders.h); no system calls here.
//
// A datagram (a whole IPv4 datagram, header of H = 4 x IHL bytes first) passes when it is
//   - an echo reply or echo request (our own, looped back) whose identifier and sequence
//     number, at H + 4 .. H + 7, are the exchange's; or
//   - an ICMP error message (destination unreachable, source quench, redirect, time exceeded,
//     parameter problem) whose quoted echo message, taken to start at 2H + 8 as the client
//     takes it, carries them at 2H + 12 .. 2H + 15.
// The four bytes are compared as they stand on the wire: identifier and sequence number least
// significant byte first. A datagram too short to hold them does not pass.
namespace pingarnya {

bool EchoFilterPasses(const uint8_t* ADatagram, int ALength, uint16_t AIdentifier,
                      uint16_t ASequence);

// One classic BPF instruction, in the encoding shared by the BSDs, Linux and libpcap.
struct TFilterInstruction {
    uint16_t Code;
    uint8_t JumpTrue;
    uint8_t JumpFalse;
    uint32_t K;
};

// The program for the exchange: it gives 0xFFFFFFFF (keep the whole datagram) for what
// EchoFilterPasses passes, 0 (drop) for the rest.
std::vector<TFilterInstruction> EchoFilterProgram(uint16_t AIdentifier, uint16_t ASequence);

// The classic BPF codes the program uses.
namespace Bpf {
constexpr uint16_t Ld = 0x00, Ldx = 0x01, Alu = 0x04, Jmp = 0x05, Ret = 0x06, Misc = 0x07;
constexpr uint16_t W = 0x00, H = 0x08, B = 0x10;
constexpr uint16_t Abs = 0x20, Ind = 0x40, Msh = 0xA0;
constexpr uint16_t Add = 0x00, Jeq = 0x10;
constexpr uint16_t K = 0x00, X = 0x08;
constexpr uint16_t Tax = 0x00, Txa = 0x80;
}  // namespace Bpf

}  // namespace pingarnya
