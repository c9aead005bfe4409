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

}  // namespace
}  // namespace pingarnya
