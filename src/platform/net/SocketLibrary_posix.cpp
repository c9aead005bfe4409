#include "platform/net/SocketLibrary.h"

namespace pingarnya {

// POSIX sockets are part of the C library and need no start-up.
void StartSocketLibrary() {}
void StopSocketLibrary() {}

}  // namespace pingarnya
