// pingarnya_command_child MODE FOLDER ...: an alert command for the Windows tests of the
// command runner, run as the runner runs a command (MODE in place of the host's name, FOLDER
// in place of its address; the status and the time follow and are not read).
//   background  starts "sleep" as a child of its own, writes the child's process id to
//               FOLDER\bg-PID.txt (PID its own) and ends at once, with exit code 0
//   sleep       sleeps for 300 s
//   flood       writes "HEAD", 200,000 "x" and "TAIL" to its standard output; exit code 1
//   handle      writes "open" or "closed" to FOLDER\handle.txt: whether the handle whose value
//               is in PROBE_HANDLE (a set event the test made inheritable) reached it
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void WriteText(const std::string& APath, const std::string& AText) {
    if (FILE* file = std::fopen(APath.c_str(), "wb")) {
        std::fwrite(AText.data(), 1, AText.size(), file);
        std::fclose(file);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string mode = argv[1], folder = argv[2];
    if (mode == "sleep") {
        Sleep(300000);
        return 0;
    }
    if (mode == "background") {
        wchar_t self[MAX_PATH];
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring command = L"\"" + std::wstring(self) + L"\" sleep x";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &process))
            return 3;
        WriteText(folder + "\\bg-" + std::to_string(GetCurrentProcessId()) + ".txt",
                  std::to_string(process.dwProcessId));
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return 0;
    }
    if (mode == "flood") {
        std::string bytes = "HEAD" + std::string(200000, 'x') + "TAIL";
        std::fwrite(bytes.data(), 1, bytes.size(), stdout);
        std::fflush(stdout);
        return 1;
    }
    if (mode == "handle") {
        const char* value = std::getenv("PROBE_HANDLE");
        const auto handle = reinterpret_cast<HANDLE>(
            static_cast<std::uintptr_t>(std::strtoull(value ? value : "0", nullptr, 10)));
        DWORD flags = 0;
        const bool open = handle != nullptr && GetHandleInformation(handle, &flags) &&
                          WaitForSingleObject(handle, 0) == WAIT_OBJECT_0;
        WriteText(folder + "\\handle.txt", open ? "open" : "closed");
        return 0;
    }
    return 2;
}
