/*
 * Checks the text for an I/O error code, then that code and text on a raised EInOutError, and last
 * the codes that real failed opens through TTextReader give.
 */
#include <gtest/gtest.h>

#include "TempFolder.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/IoError.h"
#include "platform/rtl/TextFile.h"

namespace pingarnya {
namespace {

TEST(IoErrorTexts, TableGivesEachCodesMessage) {
    const struct {
        int Code;
        const char* Message;
    } cases[] = {
        {2, "File not found"},
        {3, "Invalid filename"},
        {4, "Too many open files"},
        {5, "File access denied"},
        {100, "Read beyond end of file"},
        {101, "Disk full"},
        {106, "Invalid numeric input"},
        {32, "I/O error 32"},
        {0, "I/O error 0"},
        {1234, "I/O error 1234"},
    };
    // A code with no entry, 0 included, falls back to its number: 32 gives "I/O error 32".
    for (const auto& c : cases) EXPECT_EQ(IoErrorMessage(c.Code), c.Message) << c.Code;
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
        // 0 means that nothing was thrown, so a path that opens fails each comparison below.
        return 0;
    };
    // Here only the name is absent, so 2; below, its folder is absent too, so 3.
    EXPECT_EQ(codeOf(folder.Folder() + "absent.ini"), 2);
    EXPECT_EQ(codeOf(folder.Folder() + "no-such-folder/absent.ini"), 3);
    EXPECT_EQ(codeOf(folder.Folder()), 5);  // a folder opened as a file
}

}  // namespace
}  // namespace pingarnya
