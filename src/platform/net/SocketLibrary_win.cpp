// Windows Sockets 2 start-up and clean-up. The library is bound at load time, so loading it by
// name here only takes one more reference; it can still fail where WS2_32.DLL has been
// damaged or removed, and that failure has its own message.

// Winsock 2 before windows.h, which would otherwise bring in the old winsock.h.
// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on

#include <mutex>
#include <string>

#include "platform/net/NetExceptions.h"
#include "platform/net/SocketLibrary.h"

namespace pingarnya {

namespace {

constexpr const char* LibraryName = "WS2_32.DLL";

std::mutex GLock;
HMODULE GLibrary = nullptr;
int GStarts = 0;

// The system's text for a Win32 error code in the ANSI code page, without its line break.
std::string SystemErrorText(DWORD ACode) {
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, ACode, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string result = length > 0 && text ? std::string(text, length) : std::string();
    if (text) LocalFree(text);
    while (!result.empty() &&
           (result.back() == '\n' || result.back() == '\r' || result.back() == ' '))
        result.pop_back();
    return result;
}

}  // namespace

void StartSocketLibrary() {
    std::lock_guard<std::mutex> lock(GLock);
    if (GStarts > 0) {
        ++GStarts;
        return;
    }
    HMODULE library = LoadLibraryA(LibraryName);
    if (library == nullptr) {
        const DWORD code = GetLastError();
        throw EWS2StubError(static_cast<int>(code), SystemErrorText(code),
                            std::string("Error on loading Winsock2 library (") + LibraryName + ")");
    }
    WSADATA data{};
    const int result = WSAStartup(MAKEWORD(2, 2), &data);
    // A library that offers less than 2.2 answers with its own version and 0; that is no
    // start either.
    if (result != 0 || data.wVersion != MAKEWORD(2, 2)) {
        if (result == 0) WSACleanup();
        FreeLibrary(library);
        throw EStackInitializationFailed("Winsock Initialization Error.");
    }
    GLibrary = library;
    GStarts = 1;
}

void StopSocketLibrary() {
    std::lock_guard<std::mutex> lock(GLock);
    if (GStarts == 0 || --GStarts > 0) return;
    WSACleanup();
    FreeLibrary(GLibrary);
    GLibrary = nullptr;
}

}  // namespace pingarnya
