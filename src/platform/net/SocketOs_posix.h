#pragma once

#include <sys/types.h>

#include <cstdint>

#include "platform/net/SocketOs.h"

// The POSIX socket seam's error translation, visible for tests, and what the seam shares with
// its echo-socket stand-in (EchoStandIn_linux.cpp).
namespace pingarnya::posix {

// errno onto the Windows Sockets number of the same meaning; an errno without one as it is.
int WinsockErrorFromErrno(int AErrno);
// A failed lookup's h_errno onto 11001..11004; NETDB_INTERNAL through AErrno when the error
// table has a meaning for it, else onto 11001 (ERANGE: the name is too long) or 11003.
int WinsockErrorFromHErrno(int AHErrno, int AErrno);

// sendto with flags 0 to AAddress:APort (APort in host order): its result, errno as it left it.
ssize_t SendToIpv4(int AFd, const uint8_t* ABuffer, int ALength, const TIpv4Address& AAddress,
                   uint16_t APort);

}  // namespace pingarnya::posix
