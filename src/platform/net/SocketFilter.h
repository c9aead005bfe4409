#pragma once

#include <cstdint>
#include <vector>

// A receive filter as a kernel runs it on each datagram before queueing it on a socket: a
// classic BPF program, in the encoding shared by the BSDs, Linux and libpcap. The socket layer
// only carries such a program to the kernel; what it keeps is decided by whoever wrote it.
namespace pingarnya {

// One classic BPF instruction.
struct TFilterInstruction {
    uint16_t Code;
    uint8_t JumpTrue;
    uint8_t JumpFalse;
    uint32_t K;
};

// A whole program: its return value is how many bytes of the datagram to keep (0 drops it).
using TFilterProgram = std::vector<TFilterInstruction>;

// The classic BPF codes, to be or-ed together as the kernel's filter.h spells them.
namespace Bpf {
constexpr uint16_t Ld = 0x00, Ldx = 0x01, Alu = 0x04, Jmp = 0x05, Ret = 0x06, Misc = 0x07;
constexpr uint16_t W = 0x00, H = 0x08, B = 0x10;
constexpr uint16_t Abs = 0x20, Ind = 0x40, Msh = 0xA0;
constexpr uint16_t Add = 0x00, Jeq = 0x10;
constexpr uint16_t K = 0x00, X = 0x08;
constexpr uint16_t Tax = 0x00, Txa = 0x80;
}  // namespace Bpf

}  // namespace pingarnya
