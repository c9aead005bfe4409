#pragma once

#include <string>
#include <vector>

#include "platform/rtl/TextFile.h"

namespace pingarnya::testing {

// Every line of APath as the text reader gives them, through a buffer of AChunkSize bytes.
inline std::vector<std::string> ReadLines(const std::string& APath,
                                          std::size_t AChunkSize = 64 * 1024) {
    TTextReader reader(APath, AChunkSize);
    std::vector<std::string> lines;
    std::string line;
    while (!reader.Eof()) {
        reader.ReadLine(line);
        lines.push_back(line);
    }
    reader.Close();
    return lines;
}

}  // namespace pingarnya::testing
