#pragma once

#include <string>

// The POSIX file layer's error translation, visible for tests.
namespace pingarnya::posix {

// Raises the EInOutError of a failed call's errno: the table's code and message where errno
// has an entry, else "I/O error %d" with the errno value. APathMissing tells an ENOENT that
// came from a missing folder on the path (code 3) from one that came from a missing file (2).
[[noreturn]] void RaiseErrnoError(int AErrno, bool APathMissing = false);

// Raises the EInOutError of a failed file operation on APath, telling a missing file from
// a missing folder on its path.
[[noreturn]] void RaiseFileError(int AErrno, const std::string& APath);

}  // namespace pingarnya::posix
