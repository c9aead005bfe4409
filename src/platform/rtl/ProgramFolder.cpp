#include "platform/rtl/ProgramFolder.h"

#include <string_view>
#include <utility>

namespace pingarnya {

namespace {

std::string& OverrideSlot() {
    static std::string folder;
    return folder;
}

}  // namespace

std::string ProgramFolder() {
    if (!OverrideSlot().empty()) return OverrideSlot();
    const std::string path = ProgramFilePath();
    const auto slash = path.find_last_of(PathSeparators());
    return slash == std::string::npos ? std::string(".") + PathSeparators()[0]
                                      : path.substr(0, slash + 1);
}

std::string ProgramFileName() {
    const std::string path = ProgramFilePath();
    const auto slash = path.find_last_of(PathSeparators());
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string PathInFolder(const std::string& AFolder, const std::string& AName) {
    if (AFolder.empty()) return AName;
    if (std::string_view(PathSeparators()).find(AFolder.back()) != std::string_view::npos)
        return AFolder + AName;
    return AFolder + PathSeparators()[0] + AName;
}

std::string PathFromFolder(const std::string& APath, const std::string& AFolder) {
    return IsRelativePath(APath) ? PathInFolder(AFolder, APath) : APath;
}

TScopedProgramFolder::TScopedProgramFolder(std::string AFolder)
    : FPrevious(std::exchange(OverrideSlot(), std::move(AFolder))) {}

TScopedProgramFolder::~TScopedProgramFolder() { OverrideSlot() = std::move(FPrevious); }

}  // namespace pingarnya
