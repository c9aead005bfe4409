// A host list the file's mode forbids reading: POSIX's modes.
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

#include "TempFolder.h"
#include "monitor/GridCells.h"
#include "monitor/HostList.h"
#include "platform/rtl/Exception.h"

namespace pingarnya {
namespace {

TEST(HostListFailures, UnreadableFileIsAccessDenied) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads files whatever their mode";
    testing::TTempFolder folder("hosts");
    const std::string path = folder.Folder() + "config.ini";
    testing::WriteBytes(path, "a;1\n");
    std::filesystem::permissions(path, std::filesystem::perms::none);
    TGridCells cells(5);
    int currentRow = 0;
    EXPECT_THROW(
        try { LoadHostListFile(path, cells, currentRow); } catch (const EInOutError& e) {
            EXPECT_EQ(e.Message(), "File access denied");
            throw;
        },
        EInOutError);
}

}  // namespace
}  // namespace pingarnya
