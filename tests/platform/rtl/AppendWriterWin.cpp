// append_writer FOLDER NAME TAG COUNT: appends COUNT log entries "TAGn " + 4000 times TAG to
// the file NAME in FOLDER, the way the event log appends (the folder opened for each entry), for
// the test of two writers at once. An entry that finds the other writer in the middle of its
// own is refused with the sharing violation, 32, as the log's entry is: it is tried again, a
// bounded number of times. Exit code 0 when every append succeeded.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/rtl/Exception.h"
#include "platform/rtl/TextFile.h"

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    const std::string folder = argv[1];
    const std::string name = argv[2];
    const char tag = argv[3][0];
    const int count = std::atoi(argv[4]);
    try {
        for (int i = 0; i < count; ++i) {
            const std::string entry =
                tag + std::to_string(i) + " " + std::string(4000, tag) + "\r\n";
            for (int attempt = 0;; ++attempt) {
                try {
                    pingarnya::TTextFolder logFolder(folder);
                    logFolder.Append(name, entry);
                    break;
                } catch (const pingarnya::EInOutError& e) {
                    if (e.ErrorCode() != 32 || attempt >= 10000) throw;
                    Sleep(1);
                }
            }
        }
    } catch (const pingarnya::Exception& e) {
        std::fprintf(stderr, "append_writer: %s\n", e.Message().c_str());
        return 1;
    }
    return 0;
}
