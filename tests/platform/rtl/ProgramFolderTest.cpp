// The running program's own folder, as the system names it.
#include <gtest/gtest.h>
#include <filesystem>

#include "ScopedEnvironment.h"
#include "TempFolder.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/ProgramFolder.h"
#include "platform/rtl/TextFile.h"

namespace pingarnya {
namespace {

TEST(ProgramFolderOfSystem, FolderOfTheTestBinaryEndingInTheSystemsSeparator) {
    const std::string path = ProgramFilePath();
    ASSERT_FALSE(path.empty());
    const std::string folder = ProgramFolder();
    // "/" on POSIX, "\" on Windows, as an operator there writes paths.
    EXPECT_EQ(folder.back(), PathSeparators()[0]);
    EXPECT_EQ(folder + ProgramFileName(), path);
    EXPECT_TRUE(FolderExists(folder));
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
    EXPECT_EQ(std::filesystem::path(path).filename().string().rfind("rtl_tests", 0), 0u);
}

// A name in a folder as the operator wrote the folder: one separator between them, none added
// after one that is there (on Windows either kind), nothing before a name with no folder.
TEST(PathInFolder, OneSeparatorBetweenFolderAndName) {
    const std::string separator(1, PathSeparators()[0]);
    EXPECT_EQ(PathInFolder("", "a.log"), "a.log");
    EXPECT_EQ(PathInFolder("log", "a.log"), "log" + separator + "a.log");
    EXPECT_EQ(PathInFolder("log/", "a.log"), "log/a.log");
    EXPECT_EQ(PathInFolder("/", "a.log"), "/a.log");
#ifdef _WIN32
    EXPECT_EQ(PathInFolder("C:\\log\\", "a.log"), "C:\\log\\a.log");
#endif
}

// A relative path in the settings means the settings' folder; a rooted one stands as written.
TEST(PathFromFolder, RelativePathsAreInTheSettingsFolder) {
    const std::string here = std::string("/opt/pingarnya") + PathSeparators()[0];
    const struct {
        const char* Path;
        bool Relative;
    } cases[] = {
        {"prom", true},
        {"prom/textfile", true},
        {"./prom", true},
        {"../prom", true},
#ifdef _WIN32
        {"/var/lib/prometheus", true},
        {"\\\\server\\share", false},
        {"\\prom", true},
        {"C:\\prom", false},
        {"c:/prom", false},
        {"C:prom", true},
        {"1:prom", true},
#else
        {"/var/lib/prometheus", false},
        {"C:\\prom", true},
        {"~/prom", true},
#endif
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsRelativePath(c.Path), c.Relative) << c.Path;
        EXPECT_EQ(PathFromFolder(c.Path, here), c.Relative ? here + c.Path : c.Path) << c.Path;
    }
}

// Where a copy keeps its files, decided from the program's folder and the environment.
struct TFolderCase {
    const char* Name;
    TFolderFacts Facts;
    TFileFolders Expected;
};

TFolderFacts Posix(bool AListBeside, const char* AConfigHome, const char* AStateHome,
                   const char* AHome) {
    return {"/opt/p/", AListBeside, false, AConfigHome, AStateHome, AHome, ""};
}

TFolderFacts Windows(bool AListBeside, const char* AAppData) {
    return {"C:\\Program Files\\Pingarnya\\", AListBeside, true, "", "", "", AAppData};
}

const TFileFolders PosixPortable{false, "/opt/p/", "/opt/p/"};
const TFileFolders WindowsPortable{false, "C:\\Program Files\\Pingarnya\\",
                                   "C:\\Program Files\\Pingarnya\\"};

TEST(FileFolders, PortableBesideTheProgramInstalledInTheUsersFolders) {
    const TFolderCase cases[] = {
        // config.ini beside the program decides alone: the environment is not looked at.
        {"portable", Posix(true, "/x/config", "/x/state", "/home/u"), PosixPortable},
        {"installed, XDG unset",
         Posix(false, "", "", "/home/u"),
         {true, "/home/u/.config/pingarnya/", "/home/u/.local/state/pingarnya/"}},
        {"installed, XDG set",
         Posix(false, "/x/config", "/x/state/", "/home/u"),
         {true, "/x/config/pingarnya/", "/x/state/pingarnya/"}},
        {"installed, home with its separator",
         Posix(false, "", "", "/home/u/"),
         {true, "/home/u/.config/pingarnya/", "/home/u/.local/state/pingarnya/"}},
        // Relative values are ignored, each on its own.
        {"XDG relative",
         Posix(false, "config", "./state", "/home/u"),
         {true, "/home/u/.config/pingarnya/", "/home/u/.local/state/pingarnya/"}},
        {"one XDG relative",
         Posix(false, "/x/config", "~/state", "/home/u"),
         {true, "/x/config/pingarnya/", "/home/u/.local/state/pingarnya/"}},
        // No folder of the user's own for one of the two: the portable place, whose writes
        // fail as they always have.
        {"no home", Posix(false, "", "", ""), PosixPortable},
        {"relative home", Posix(false, "/x/config", "", "home/u"), PosixPortable},
        {"XDG set, no home",
         Posix(false, "/x/config", "/x/state", ""),
         {true, "/x/config/pingarnya/", "/x/state/pingarnya/"}},
        {"Windows portable", Windows(true, "C:\\Users\\u\\AppData\\Roaming"), WindowsPortable},
        {"Windows installed",
         Windows(false, "C:\\Users\\u\\AppData\\Roaming"),
         {true, "C:\\Users\\u\\AppData\\Roaming\\Pingarnya\\",
          "C:\\Users\\u\\AppData\\Roaming\\Pingarnya\\"}},
        {"Windows share",
         Windows(false, "\\\\srv\\home\\u\\"),
         {true, "\\\\srv\\home\\u\\Pingarnya\\", "\\\\srv\\home\\u\\Pingarnya\\"}},
        {"Windows relative", Windows(false, "AppData"), WindowsPortable},
        {"Windows drive-relative", Windows(false, "C:AppData"), WindowsPortable},
        {"Windows unset", Windows(false, ""), WindowsPortable},
    };
    for (const TFolderCase& c : cases) {
        const TFileFolders folders = ResolveFileFolders(c.Facts);
        EXPECT_EQ(folders.Installed, c.Expected.Installed) << c.Name;
        EXPECT_EQ(folders.Settings, c.Expected.Settings) << c.Name;
        EXPECT_EQ(folders.State, c.Expected.State) << c.Name;
    }
}

#ifndef _WIN32
using testing::TScopedEnvironment;

// The rule on this system: a config.ini of any kind beside the program (a link to nowhere, in
// a folder nobody may write) makes the copy portable; without it the copy reads XDG's
// variables.
TEST(FileFolders, ThisSystemsProgramFolderAndEnvironment) {
    testing::TTempFolder folder("folders");
    TScopedProgramFolder program(folder.Folder());
    TScopedEnvironment config("XDG_CONFIG_HOME", "/x/config");
    TScopedEnvironment state("XDG_STATE_HOME", "relative");
    TScopedEnvironment home("HOME", "/home/u");
    TFileFolders folders = FileFolders();
    EXPECT_TRUE(folders.Installed);
    EXPECT_EQ(folders.Settings, "/x/config/pingarnya/");
    EXPECT_EQ(folders.State, "/home/u/.local/state/pingarnya/");

    std::filesystem::create_symlink(folder.Path() / "nowhere", folder.Path() / "config.ini");
    std::filesystem::permissions(
        folder.Path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    folders = FileFolders();
    EXPECT_FALSE(folders.Installed);
    EXPECT_EQ(folders.Settings, folder.Folder());
    EXPECT_EQ(folders.State, folder.Folder());
}

TEST(FileFolders, UnsetHomeIsTheAccountsHome) {
    TScopedEnvironment home("HOME", nullptr);
    const TFolderFacts facts = ReadFolderFacts();
    EXPECT_FALSE(facts.Home.empty());
    EXPECT_EQ(facts.Home.front(), '/');
}
#endif

// An installed copy's first start: its folders made with those above them, the samples put
// where nothing is; later starts, and whatever the user put there, left alone.
class PrepareInstalledFolders_ : public ::testing::Test {
protected:
    testing::TTempFolder Home{"installed"};
    std::filesystem::path SettingsPath = Home.Path() / "config" / "deep" / "pingarnya";
    std::filesystem::path StatePath = Home.Path() / "state" / "pingarnya";
    TFileFolders Folders{true, SettingsPath.string() + PathSeparators()[0],
                         StatePath.string() + PathSeparators()[0]};

    TPreparedFolders Prepare(bool ARefuseLinks = false) {
        return PrepareInstalledFolders(Folders, "list\n", "; settings\n", ARefuseLinks);
    }
};

TEST_F(PrepareInstalledFolders_, FirstStartMakesTheFoldersAndBothSamplesLaterStartsKeepThem) {
    EXPECT_TRUE(Prepare().CreatedHostList);
    EXPECT_EQ(testing::ReadBytes(SettingsPath / "config.ini"), "list\n");
    EXPECT_EQ(testing::ReadBytes(SettingsPath / "pingarnya.ini"), "; settings\n");
    EXPECT_TRUE(std::filesystem::is_directory(StatePath));

    testing::WriteBytes(SettingsPath / "config.ini", "Mine;127.0.0.1\n");
    std::filesystem::remove(SettingsPath / "pingarnya.ini");
    EXPECT_FALSE(Prepare().CreatedHostList);
    EXPECT_EQ(testing::ReadBytes(SettingsPath / "config.ini"), "Mine;127.0.0.1\n");
    // A settings file the user removed comes back: it changes nothing, every key commented.
    EXPECT_EQ(testing::ReadBytes(SettingsPath / "pingarnya.ini"), "; settings\n");
}

TEST_F(PrepareInstalledFolders_, PortableCopyMakesNothing) {
    Folders.Installed = false;
    EXPECT_FALSE(Prepare().CreatedHostList);
    EXPECT_FALSE(std::filesystem::exists(SettingsPath));
    EXPECT_FALSE(std::filesystem::exists(StatePath));
}

TEST_F(PrepareInstalledFolders_, FileWhereTheFolderShouldBeIsInvalidFilename) {
    std::filesystem::create_directories(SettingsPath.parent_path());
    testing::WriteBytes(SettingsPath, "not a folder");
    try {
        Prepare();
        FAIL() << "no error";
    } catch (const EInOutError& e) {
        EXPECT_STREQ(e.what(), "Invalid filename");
    }
}

#ifndef _WIN32
// A list that is a link to a file on a disk not mounted now: kept, never replaced by the sample.
TEST_F(PrepareInstalledFolders_, DanglingListLinkIsNotReplaced) {
    std::filesystem::create_directories(SettingsPath);
    std::filesystem::create_symlink(Home.Path() / "unmounted" / "hosts",
                                    SettingsPath / "config.ini");
    EXPECT_FALSE(Prepare().CreatedHostList);
    EXPECT_TRUE(std::filesystem::is_symlink(SettingsPath / "config.ini"));
    EXPECT_FALSE(std::filesystem::exists(Home.Path() / "unmounted"));
}

// A link at the settings folder (a user's dotfiles) is followed for the user, and refused, with
// nothing made behind it, when the program has more rights than its user.
TEST_F(PrepareInstalledFolders_, LinkAtTheFolderFollowedRefusedUnderRaisedRights) {
    const std::filesystem::path target = Home.Path() / "dotfiles";
    std::filesystem::create_directories(target);
    std::filesystem::create_directories(SettingsPath.parent_path());
    std::filesystem::create_directory_symlink(target, SettingsPath);
    try {
        Prepare(true);
        FAIL() << "no error";
    } catch (const EInOutError& e) {
        EXPECT_STREQ(e.what(), "File access denied");
    }
    EXPECT_FALSE(std::filesystem::exists(target / "config.ini"));
    EXPECT_FALSE(std::filesystem::exists(StatePath));

    EXPECT_TRUE(Prepare(false).CreatedHostList);
    EXPECT_EQ(testing::ReadBytes(target / "config.ini"), "list\n");
}
#endif

}  // namespace
}  // namespace pingarnya
