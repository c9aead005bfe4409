// errno onto the I/O error table: POSIX's numbers, so only POSIX builds have these cases.
#include <gtest/gtest.h>
#include <cerrno>

#include "platform/rtl/Exception.h"
#include "platform/rtl/FileOs_posix.h"

namespace pingarnya {
namespace {

// Linux numbers EIO 5, EINTR 4 and ESRCH 3, the table's codes for access denied, too many
// open files and path not found; a failing disk must not read as "File access denied", so
// an errno without an entry keeps its own number and gets the plain message.
TEST(IoErrorPosix, ErrnoGivesTheTablesCodeOrItsOwnNumber) {
    const struct {
        int Errno;
        bool PathMissing;
        int Code;
        const char* Message;
    } cases[] = {
        {ENOENT, false, 2, "File not found"},
        {ENOENT, true, 3, "Invalid filename"},
        {ENOTDIR, false, 3, "Invalid filename"},
        {EMFILE, false, 4, "Too many open files"},
        {ENFILE, false, 4, "Too many open files"},
        {EACCES, false, 5, "File access denied"},
        {EPERM, false, 5, "File access denied"},
        {EROFS, false, 5, "File access denied"},
        // A full disk, a full quota, a file at its largest size: the system's own numbers.
        {ENOSPC, false, ENOSPC, "I/O error 28"},
        {EDQUOT, false, EDQUOT, "I/O error 122"},
        {EFBIG, false, EFBIG, "I/O error 27"},
        {EIO, false, EIO, "I/O error 5"},
        {EINTR, false, EINTR, "I/O error 4"},
        {ESRCH, false, ESRCH, "I/O error 3"},
        {EBUSY, false, EBUSY, "I/O error 16"},
    };
    for (const auto& c : cases) {
        try {
            posix::RaiseErrnoError(c.Errno, c.PathMissing);
            ADD_FAILURE() << c.Errno;
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.ErrorCode(), c.Code) << c.Errno;
            EXPECT_EQ(e.Message(), c.Message) << c.Errno;
        }
    }
}

}  // namespace
}  // namespace pingarnya
