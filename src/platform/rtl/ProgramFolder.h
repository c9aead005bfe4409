#pragma once

#include <string>

namespace pingarnya {

// The folder that holds the running program's file (not the working directory), ending in
// the system's path separator ("/"; "\\" on Windows). Tests point it at a folder of their own
// with a TScopedProgramFolder.
std::string ProgramFolder();
// The program file's name without its folder.
std::string ProgramFileName();
// The full path of the running program's file, in the 8-bit strings of the program; empty
// when the system does not tell. The one operating-system call here, one implementation per
// platform (ProgramFolder_linux.cpp, ProgramFolder_win.cpp).
std::string ProgramFilePath();
// The characters that end a folder's name in such a path: "/" on POSIX, "\\" and "/" on
// Windows. Defined beside ProgramFilePath.
const char* PathSeparators();
// Whether APath is relative: it means something only beside a folder. Absolute are "/x" on
// POSIX, "C:\\x" and a share's "\\\\server\\x" on Windows ("C:x" and "\\x" lean on a
// current drive or folder, and count as relative).
bool IsRelativePath(const std::string& APath);
// APath, or when it is relative, APath in AFolder: a relative path in the settings means the
// settings' own folder (the program's, or a service's configuration folder), as config.ini's
// place does, never the working folder.
std::string PathFromFolder(const std::string& APath, const std::string& AFolder);
// Whether APath is a symbolic link (on Windows also a junction), not followed. Defined beside
// ProgramFilePath.
bool PathIsLink(const std::string& APath);
// AName in the folder AFolder: joined with the system's separator unless AFolder ends in one
// already; AName alone when AFolder is empty.
std::string PathInFolder(const std::string& AFolder, const std::string& AName);
// Where a copy keeps its files. A portable copy (config.ini beside the program: the zip, the
// build tree, a copy in a folder of the operator's own) keeps everything beside the program.
// Any other copy is installed (a package's, a setup program's): it reads config.ini and
// pingarnya.ini in a folder of the user's own and writes log/ in another, as the system's
// rules for a user's files say (XDG's base directories; Windows' roaming application data).
struct TFileFolders {
    bool Installed = false;
    std::string Settings;  // holds config.ini and pingarnya.ini; ends in a path separator
    std::string State;     // holds log/; ends in a path separator
};

// What the rule is decided from, read from the system by ReadFolderFacts.
struct TFolderFacts {
    std::string ProgramFolder;    // as ProgramFolder() gives it
    bool HostListBeside = false;  // a config.ini (of any kind) in ProgramFolder
    bool Windows = false;         // which system's rule applies
    // The environment's values, empty where unset: XDG_CONFIG_HOME, XDG_STATE_HOME and the
    // user's home (HOME, or the account's home where HOME is unset) on POSIX; on Windows
    // APPDATA, or the system's roaming application-data folder where APPDATA is unset.
    std::string ConfigHome;
    std::string StateHome;
    std::string Home;
    std::string AppData;
};

// The rule, in one place. A relative XDG_CONFIG_HOME or XDG_STATE_HOME is ignored, as the
// base-directory rules say, and the default under the home taken instead (~/.config,
// ~/.local/state); a relative or empty home or application-data folder leaves no folder of
// the user's own, and the copy then keeps its files beside the program as a portable one
// does (where writing them fails as it always has).
TFileFolders ResolveFileFolders(const TFolderFacts& AFacts);
// The facts of this process: the program's folder and the environment. The one place that
// reads the environment for it, one implementation per platform.
TFolderFacts ReadFolderFacts();
// ResolveFileFolders(ReadFolderFacts()): read afresh at every call, so the caller decides once.
TFileFolders FileFolders();

// What PrepareInstalledFolders did.
struct TPreparedFolders {
    bool CreatedHostList = false;  // the sample list was put in place
};
// Makes an installed copy's folders (with the folders above them, as needed) and, where
// the settings folder holds no config.ini, the sample host list ASampleList and, where it
// holds no pingarnya.ini, the commented settings ASampleSettings; nothing that is there
// (a file, a link) is ever replaced. With ARefuseLinks (the program runs with more rights
// than its user) a symbolic link at either folder is refused as "File access denied", as
// links at the log folder and the list are. A folder that cannot be made raises the I/O
// error of the step that failed. Does nothing for a portable copy.
TPreparedFolders PrepareInstalledFolders(const TFileFolders& AFolders,
                                         const std::string& ASampleList,
                                         const std::string& ASampleSettings, bool ARefuseLinks);

// Puts AFolder (which must end in a path separator) in place of the program's folder for its
// lifetime. Scopes nest; each restores the folder that was in force when it was made. Main
// thread only.
class TScopedProgramFolder {
public:
    explicit TScopedProgramFolder(std::string AFolder);
    ~TScopedProgramFolder();
    TScopedProgramFolder(const TScopedProgramFolder&) = delete;
    TScopedProgramFolder& operator=(const TScopedProgramFolder&) = delete;

private:
    std::string FPrevious;
};

}  // namespace pingarnya
