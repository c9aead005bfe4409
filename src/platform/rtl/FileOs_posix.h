#pragma once

#include <cstddef>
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

// Leaves the file AFile whole after an append in O_APPEND mode that put only its first
// AWritten bytes (at least one) at the end. With AMayCut (the caller holds the lock that
// every appending copy of the program takes) they are cut off again when the file still ends
// with them; else, or when another writer appended since, or when the cut fails, their last
// two bytes are overwritten with CR LF, the last one with LF when only one got through.
// Needs no room on the disk and never touches a byte that another writer put there.
void EndCutShortAppend(int AFile, std::size_t AWritten, bool AMayCut) noexcept;

}  // namespace pingarnya::posix
