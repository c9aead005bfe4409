#pragma once

#include <cstdint>

#include "platform/net/SocketOs.h"

// The POSIX socket seam's error translation, visible for tests.
namespace pingarnya::posix {

// errno onto the Windows Sockets number of the same meaning; an errno without one as it is.
int WinsockErrorFromErrno(int AErrno);
// A failed lookup's h_errno onto 11001..11004; NETDB_INTERNAL through AErrno when the error
// table has a meaning for it, else onto 11001 (ERANGE: the name is too long) or 11003.
int WinsockErrorFromHErrno(int AHErrno, int AErrno);

}  // namespace pingarnya::posix
