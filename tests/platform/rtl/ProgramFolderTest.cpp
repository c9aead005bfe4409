// The running program's own folder, as the system names it.
#include <gtest/gtest.h>
#include <filesystem>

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
        {"/var/lib/prometheus", false},
#ifdef _WIN32
        {"\\\\server\\share", false},
        {"\\prom", false},
        {"C:\\prom", false},
        {"c:/prom", false},
        {"C:prom", false},
        {"1:prom", true},
#else
        {"C:\\prom", true},
        {"~/prom", true},
#endif
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsRelativePath(c.Path), c.Relative) << c.Path;
        EXPECT_EQ(PathFromFolder(c.Path, here), c.Relative ? here + c.Path : c.Path) << c.Path;
    }
}

}  // namespace
}  // namespace pingarnya
