#include "platform/net/SocketOs.h"

namespace pingarnya {

namespace {
TSocketOs* GSocketOs = nullptr;
}  // namespace

TSocketOs::~TSocketOs() = default;

bool TSocketOs::SetEchoFilter(TSocket, uint16_t, uint16_t) { return false; }

TSocketOs& SocketOs() { return GSocketOs ? *GSocketOs : NativeSocketOs(); }

TScopedSocketOs::TScopedSocketOs(TSocketOs& AReplacement) : FPrevious(GSocketOs) {
    GSocketOs = &AReplacement;
}

TScopedSocketOs::~TScopedSocketOs() { GSocketOs = FPrevious; }

}  // namespace pingarnya
