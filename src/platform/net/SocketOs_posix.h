#pragma once

#include <sys/socket.h>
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

// sendto with flags 0 to AAddress:APort (APort in host order), restarted when a signal cut
// it short: its result, errno as it left it.
ssize_t SendToAddress(int AFd, const uint8_t* ABuffer, int ALength, const TIpAddress& AAddress,
                      uint16_t APort);

// One recvmsg of at most ALength bytes into ABuffer, restarted when a signal cut it short,
// with the sender and AControlLength bytes of control messages: its result, errno as it left
// it. AFrom gets the sender, of either family.
ssize_t ReceiveMessage(int AFd, uint8_t* ABuffer, size_t ALength, int AFlags, TIpAddress& AFrom,
                       void* AControl, size_t AControlLength, msghdr& AHeader);

// The hop limit (IPV6_HOPLIMIT) or TTL (IP_TTL) a message's control messages tell, 0 when
// they tell none.
uint8_t HopLimitOf(msghdr& AHeader);

}  // namespace pingarnya::posix
