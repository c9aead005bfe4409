// The raw-socket right on Windows: Winsock checks the account when the socket is opened, and
// the process holds no separate right to give up.
#include "platform/net/RawRights.h"

namespace pingarnya {

bool KeepOnlyRawSocketRight() { return true; }

TRawSocketRight::TRawSocketRight() = default;

TRawSocketRight::~TRawSocketRight() = default;

}  // namespace pingarnya
