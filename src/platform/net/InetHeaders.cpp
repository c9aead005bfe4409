#include "platform/net/InetHeaders.h"

namespace pingarnya {

uint16_t ComputeChecksum(const uint8_t* AData, int ALength) {
    uint32_t sum = 0;
    int i = 0;
    for (; i + 1 < ALength; i += 2) sum += static_cast<uint32_t>(AData[i] | (AData[i + 1] << 8));
    if (i < ALength) sum += AData[i];
    // Two folds suffice for any message shorter than 128 KiB: the first leaves at most
    // 0x1FFFE, the second at most 0xFFFF plus one carry that it adds back in.
    sum = (sum >> 16) + (sum & 0xFFFF);
    sum += sum >> 16;
    return static_cast<uint16_t>(~sum & 0xFFFF);
}

}  // namespace pingarnya
