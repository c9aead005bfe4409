// The standard streams on Windows. A console shows what WriteConsoleW hands it whatever its
// code page (866, 1251, 65001); bytes written to it are read in that code page, so UTF-8 shows
// as mojibake in all but 65001. A pipe or a file gets the UTF-8 bytes, as on POSIX.
#include <windows.h>

#include <string>

#include "platform/rtl/Console.h"

namespace pingarnya::console {

namespace {

bool WriteBytes(HANDLE AHandle, std::string_view ABytes) {
    while (!ABytes.empty()) {
        const DWORD chunk = ABytes.size() > 0x10000000 ? 0x10000000
                                                       : static_cast<DWORD>(ABytes.size());
        DWORD written = 0;
        if (!WriteFile(AHandle, ABytes.data(), chunk, &written, nullptr) || written == 0)
            return false;
        ABytes.remove_prefix(written);
    }
    return true;
}

bool WriteWide(HANDLE AHandle, std::string_view AUtf8) {
    // In pieces that end on a line end, so that no UTF-8 sequence is split between two
    // conversions (the text is ours, valid UTF-8) and the console is never handed megabytes
    // at once.
    while (!AUtf8.empty()) {
        std::size_t length = AUtf8.size();
        if (length > 16384) {
            const std::size_t lineEnd = AUtf8.rfind('\n', 16384);
            length = lineEnd != std::string_view::npos ? lineEnd + 1 : 16384;
            // Not inside a UTF-8 sequence.
            while (length < AUtf8.size() &&
                   (static_cast<unsigned char>(AUtf8[length]) & 0xC0) == 0x80)
                ++length;
        }
        const int count =
            MultiByteToWideChar(CP_UTF8, 0, AUtf8.data(), static_cast<int>(length), nullptr, 0);
        std::wstring wide(static_cast<std::size_t>(count), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, AUtf8.data(), static_cast<int>(length), wide.data(), count);
        for (std::size_t done = 0; done < wide.size();) {
            DWORD written = 0;
            if (!WriteConsoleW(AHandle, wide.data() + done, static_cast<DWORD>(wide.size() - done),
                               &written, nullptr) ||
                written == 0)
                return false;
            done += written;
        }
        AUtf8.remove_prefix(length);
    }
    return true;
}

}  // namespace

bool Write(TStream AStream, std::string_view AUtf8) {
    const HANDLE handle =
        GetStdHandle(AStream == TStream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return false;
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode)) return WriteWide(handle, AUtf8);
    return WriteBytes(handle, AUtf8);
}

}  // namespace pingarnya::console
