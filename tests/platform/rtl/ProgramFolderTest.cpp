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

}  // namespace
}  // namespace pingarnya
