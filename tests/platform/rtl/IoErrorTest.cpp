#include <cerrno>
#include <gtest/gtest.h>

#include "platform/rtl/Exception.h"
#include "platform/rtl/IoError.h"
#include "platform/rtl/TextFile.h"
#include "TempFolder.h"

namespace pingarnya {
namespace {

TEST(IoErrorTexts, TableGivesEachCodesMessage) {
    const struct {
        int Code;
        const char* Message;
    } cases[] = {
        {2, "File not found"},          {3, "Invalid filename"},      {4, "Too many open files"},
        {5, "File access denied"},      {100, "Read beyond end of file"}, {101, "Disk full"},
        {106, "Invalid numeric input"}, {32, "I/O error 32"},          {0, "I/O error 0"},
        {1234, "I/O error 1234"},
    };
    for (const auto& c : cases) EXPECT_EQ(IoErrorMessage(c.Code), c.Message) << c.Code;
}

TEST(IoErrorTexts, ErrnoMapsToTheTablesCodes) {
    const struct {
        int Errno;
        bool PathMissing;
        int Code;
    } cases[] = {
        {ENOENT, false, 2}, {ENOENT, true, 3}, {ENOTDIR, false, 3}, {EMFILE, false, 4}, {ENFILE, false, 4},
        {EACCES, false, 5}, {EPERM, false, 5}, {EROFS, false, 5},   {ENOSPC, false, 101}, {EDQUOT, false, 101},
        {EIO, false, EIO},  {EBUSY, false, EBUSY},
    };
    for (const auto& c : cases) EXPECT_EQ(IoErrorCodeFromErrno(c.Errno, c.PathMissing), c.Code) << c.Errno;
}

// Linux numbers EIO 5, EINTR 4 and ESRCH 3, the table's codes for access denied, too many
// open files and path not found; a failing disk must not read as "File access denied".
TEST(IoErrorTexts, ErrnoWithoutAnEntryIsShownByItsOwnNumber) {
    const struct {
        int Errno;
        const char* Message;
    } cases[] = {
        {EIO, "I/O error 5"},     {EINTR, "I/O error 4"},      {ESRCH, "I/O error 3"},
        {EBUSY, "I/O error 16"},  {ENOENT, "File not found"},  {EACCES, "File access denied"},
        {ENOSPC, "Disk full"},    {EMFILE, "Too many open files"},
    };
    for (const auto& c : cases) {
        try {
            RaiseErrnoError(c.Errno);
            ADD_FAILURE() << c.Errno;
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.Message(), c.Message) << c.Errno;
        }
    }
}

TEST(IoErrorTexts, RaisedErrorCarriesCodeMessageAndClassName) {
    try {
        RaiseInOutError(101);
        FAIL();
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.ErrorCode(), 101);
        EXPECT_EQ(e.Message(), "Disk full");
        EXPECT_STREQ(e.ClassName(), "EInOutError");
    }
}

TEST(IoErrorTexts, MissingFileAndMissingFolderAreTold) {
    testing::TTempFolder folder("ioerr");
    const auto codeOf = [](const std::string& APath) {
        try {
            TTextReader reader(APath);
        } catch (const EInOutError& e) {
            return e.ErrorCode();
        }
        return 0;
    };
    EXPECT_EQ(codeOf(folder.Folder() + "absent.ini"), 2);
    EXPECT_EQ(codeOf(folder.Folder() + "no-such-folder/absent.ini"), 3);
    EXPECT_EQ(codeOf(folder.Folder()), 5);  // a folder opened as a file
}

}  // namespace
}  // namespace pingarnya
