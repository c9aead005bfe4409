// Raised rights on Windows: an elevated token (run as administrator). The raw-socket right:
// Winsock checks the account when the socket is opened, and the process holds no separate
// right to give up.
#include <windows.h>

#include "platform/rtl/Privilege.h"

namespace pingarnya {

bool RunsWithRaisedRights() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return true;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    const BOOL read =
        GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
    CloseHandle(token);
    return !read || elevation.TokenIsElevated != 0;
}

bool KeepOnlyRawSocketRight() { return true; }

TRawSocketRight::TRawSocketRight() = default;

TRawSocketRight::~TRawSocketRight() = default;

}  // namespace pingarnya
