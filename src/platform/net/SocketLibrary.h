#pragma once

namespace pingarnya {

// The operating system's socket library, for the socket stack's life: started when the stack
// is made, stopped when it goes. Start and stop pair up; a start that raised needs no stop.
//
// StartSocketLibrary raises EWS2StubError when the library cannot be loaded and
// EStackInitializationFailed when it will not start. Where sockets need no start-up (POSIX)
// both do nothing.
void StartSocketLibrary();
void StopSocketLibrary();

}  // namespace pingarnya
