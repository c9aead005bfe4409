#include "platform/rtl/ProgramFolder.h"

#include <string_view>
#include <utility>

#include "platform/rtl/IoError.h"
#include "platform/rtl/TextFile.h"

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
    // A path without a separator, the empty one included, gives the current folder, "./" on Linux.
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

namespace {

bool IsAbsolute(const std::string& APath, bool AWindows) {
    if (!AWindows) return !APath.empty() && APath.front() == '/';
    const auto separator = [](char c) { return c == '\\' || c == '/'; };
    // "C:\..." or a share's "\\server\...": "C:name" and "\\name" lean on a current
    // drive or folder.
    if (APath.size() >= 3 && APath[1] == ':' && separator(APath[2])) return true;
    return APath.size() >= 2 && separator(APath[0]) && separator(APath[1]);
}

std::string AsFolder(std::string APath, char ASeparator) {
    if (APath.empty() || (APath.back() != '/' && APath.back() != ASeparator)) APath += ASeparator;
    return APath;
}

// The folder named AName in the base-directory variable's value AValue, or in the default
// ADefault under the home when the value is unset or relative; empty when neither is
// absolute.
std::string XdgFolder(const std::string& AValue, const std::string& AHome, const char* ADefault) {
    if (IsAbsolute(AValue, false)) return AsFolder(AValue, '/') + "pingarnya/";
    if (IsAbsolute(AHome, false)) return AsFolder(AHome, '/') + ADefault + "pingarnya/";
    return {};
}

// Makes APath and the folders above it that are missing; raises "Invalid filename" when it
// is not a folder afterwards.
void MakeFolders(const std::string& APath) {
    if (FolderExists(APath)) return;
    const std::string_view separators = PathSeparators();
    for (std::size_t at = APath.find_first_of(separators, 1); at != std::string::npos;
         at = APath.find_first_of(separators, at + 1)) {
        const std::string above = APath.substr(0, at);
        // A drive ("C:") or a run of separators names no folder to make.
        if (above.back() == ':' || separators.find(above.back()) != std::string_view::npos)
            continue;
        if (!FolderExists(above)) CreateFolder(above);
    }
    if (!FolderExists(APath)) CreateFolder(APath);
    if (!FolderExists(APath)) RaiseInOutError(ioPathNotFound);
}

void PrepareFolder(const std::string& APath, bool ARefuseLinks) {
    // Without its last separator: the link is the folder's own name.
    const std::string name = APath.substr(0, APath.size() - 1);
    if (ARefuseLinks && PathIsLink(name)) RaiseInOutError(ioAccessDenied);
    MakeFolders(name);
}

}  // namespace

bool IsRelativePath(const std::string& APath) {
    return !IsAbsolute(APath, PathSeparators()[0] == '\\');
}

std::string PathFromFolder(const std::string& APath, const std::string& AFolder) {
    return IsRelativePath(APath) ? PathInFolder(AFolder, APath) : APath;
}

TFileFolders ResolveFileFolders(const TFolderFacts& AFacts) {
    TFileFolders portable{false, AFacts.ProgramFolder, AFacts.ProgramFolder};
    if (AFacts.HostListBeside) return portable;
    if (AFacts.Windows) {
        if (!IsAbsolute(AFacts.AppData, true)) return portable;
        const std::string folder = AsFolder(AFacts.AppData, '\\') + "Pingarnya\\";
        return {true, folder, folder};
    }
    TFileFolders installed{true, XdgFolder(AFacts.ConfigHome, AFacts.Home, ".config/"),
                           XdgFolder(AFacts.StateHome, AFacts.Home, ".local/state/")};
    if (installed.Settings.empty() || installed.State.empty()) return portable;
    return installed;
}

TFileFolders FileFolders() { return ResolveFileFolders(ReadFolderFacts()); }

TPreparedFolders PrepareInstalledFolders(const TFileFolders& AFolders,
                                         const std::string& ASampleList,
                                         const std::string& ASampleSettings, bool ARefuseLinks) {
    TPreparedFolders prepared;
    if (!AFolders.Installed) return prepared;
    PrepareFolder(AFolders.Settings, ARefuseLinks);
    if (AFolders.State != AFolders.Settings) PrepareFolder(AFolders.State, ARefuseLinks);
    // Created only where nothing of the name is there, never over a file or a link. The
    // folder is opened as its own "." where a link to it is followed (a user's dotfiles often
    // are links): the open refuses a link at its last name.
    std::string folder = AFolders.Settings.substr(0, AFolders.Settings.size() - 1);
    if (!ARefuseLinks) folder = AFolders.Settings + ".";
    TTextFolder settings(std::move(folder));
    prepared.CreatedHostList = settings.CreateFileWith("config.ini", ASampleList);
    settings.CreateFileWith("pingarnya.ini", ASampleSettings);
    return prepared;
}

// The folder in force moves into FPrevious, so nested scopes must end in reverse order.
TScopedProgramFolder::TScopedProgramFolder(std::string AFolder)
    : FPrevious(std::exchange(OverrideSlot(), std::move(AFolder))) {}

TScopedProgramFolder::~TScopedProgramFolder() { OverrideSlot() = std::move(FPrevious); }

}  // namespace pingarnya
