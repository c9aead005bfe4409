// Appends one entry to FOLDER/entry.log, which must exist, and reads it back: the log's
// one-step open and the host list's read, the two calls the file layer chooses by kernel.
#include <cstdio>
#include <exception>
#include <string>

#include "platform/rtl/TextFile.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    try {
        const std::string folder = argv[1];
        pingarnya::TTextFolder log(folder);
        if (!log.AppendToExisting("entry.log", "line")) return 3;
        pingarnya::TTextReader reader(folder + "/entry.log");
        std::string line;
        while (!reader.Eof()) reader.ReadLine(line);
        reader.Close();
        return line == "line" ? 0 : 4;
    } catch (const std::exception& AError) {
        std::fprintf(stderr, "%s\n", AError.what());
        return 1;
    }
}
