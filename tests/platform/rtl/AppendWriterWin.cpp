// append_writer PATH TAG COUNT: appends COUNT log entries "TAGn " + 4000 times TAG to PATH,
// the way the event log appends, for the test of two writers at once. Exit code 0 when every
// append succeeded.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/rtl/Exception.h"
#include "platform/rtl/TextFile.h"

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const std::string path = argv[1];
    const char tag = argv[2][0];
    const int count = std::atoi(argv[3]);
    try {
        for (int i = 0; i < count; ++i) {
            pingarnya::AppendToTextFile(path, tag + std::to_string(i) + " " + std::string(4000, tag) + "\r\n");
        }
    } catch (const pingarnya::Exception& e) {
        std::fprintf(stderr, "append_writer: %s\n", e.Message().c_str());
        return 1;
    }
    return 0;
}
