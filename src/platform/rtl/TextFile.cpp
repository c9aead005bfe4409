#include "platform/rtl/TextFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/rtl/IoError.h"

namespace pingarnya {

namespace {

constexpr char kCtrlZ = 26;

// Owns a descriptor for the span of one call, so that a file opened in a call that fails
// later is closed on the way out. Close() reports the close's own failure.
class TFileHandle {
public:
    TFileHandle(const std::string& APath, int AFlags, mode_t AMode = 0) : FPath(APath) {
        do {
            FHandle = ::open(APath.c_str(), AFlags | O_CLOEXEC, AMode);
        } while (FHandle < 0 && errno == EINTR);
    }
    ~TFileHandle() {
        if (FHandle >= 0) ::close(FHandle);
    }
    TFileHandle(const TFileHandle&) = delete;
    TFileHandle& operator=(const TFileHandle&) = delete;

    bool IsOpen() const { return FHandle >= 0; }
    int Handle() const { return FHandle; }

    void WriteAll(std::string_view ABytes) {
        while (!ABytes.empty()) {
            const ssize_t n = ::write(FHandle, ABytes.data(), ABytes.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                RaiseFileError(errno, FPath);
            }
            // A short write to a regular file means the disk has no more room; the next
            // write reports why. A write of nothing would never end the loop: take it as
            // the disk having no room.
            if (n == 0) RaiseFileError(ENOSPC, FPath);
            ABytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    void Close() {
        const int handle = FHandle;
        FHandle = -1;
        // Linux closes the descriptor even when close fails, so it is never retried.
        if (::close(handle) != 0 && errno != EINTR) RaiseFileError(errno, FPath);
    }

private:
    std::string FPath;
    int FHandle = -1;
};

}  // namespace

TTextReader::TTextReader(const std::string& APath, std::size_t AChunkSize)
    : FBuffer(AChunkSize == 0 ? 1 : AChunkSize) {
    do {
        FHandle = ::open(APath.c_str(), O_RDONLY | O_CLOEXEC);
    } while (FHandle < 0 && errno == EINTR);
    if (FHandle < 0) RaiseFileError(errno, APath);
    struct stat st {};
    if (::fstat(FHandle, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(FHandle);
        FHandle = -1;
        RaiseInOutError(ioAccessDenied);  // what Windows says for a folder opened as a file
    }
}

TTextReader::~TTextReader() {
    if (FHandle >= 0) ::close(FHandle);
}

bool TTextReader::Fill() {
    if (FPos < FEnd) return true;
    if (FHandle < 0) return false;
    for (;;) {
        const ssize_t n = ::read(FHandle, FBuffer.data(), FBuffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            RaiseErrnoError(errno);
        }
        FPos = 0;
        FEnd = static_cast<std::size_t>(n);
        return n > 0;
    }
}

bool TTextReader::Eof() {
    return !Fill() || FBuffer[FPos] == kCtrlZ;
}

void TTextReader::ReadLine(std::string& ALine) {
    ALine.clear();
    bool pendingCr = false;  // a CR seen at the end of a chunk, its LF not yet known
    while (Fill()) {
        const char* begin = FBuffer.data() + FPos;
        const char* end = FBuffer.data() + FEnd;
        if (pendingCr) {
            pendingCr = false;
            if (*begin == '\n') {
                ++FPos;
                return;
            }
        }
        const char* p = begin;
        while (p != end && *p != '\n' && *p != '\r' && *p != kCtrlZ) ++p;
        ALine.append(begin, p);
        FPos += static_cast<std::size_t>(p - begin);
        if (p == end) continue;
        if (*p == kCtrlZ) return;  // left in place: Eof() sees it next
        ++FPos;
        if (*p == '\n') return;
        // A CR: the line end only when an LF follows directly, else dropped.
        if (FPos < FEnd) {
            if (FBuffer[FPos] == '\n') {
                ++FPos;
                return;
            }
        } else {
            pendingCr = true;
        }
    }
}

void TTextReader::Close() {
    const int handle = FHandle;
    FHandle = -1;
    if (handle >= 0 && ::close(handle) != 0 && errno != EINTR) RaiseErrnoError(errno);
}

bool FolderExists(const std::string& APath) {
    struct stat st {};
    return ::stat(APath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(const std::string& APath) {
    struct stat st {};
    return ::stat(APath.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool CreateFolder(const std::string& APath) {
    return ::mkdir(APath.c_str(), 0777) == 0;
}

bool CreateTextFileWith(const std::string& APath, std::string_view ABytes) {
    // O_EXCL rather than truncating: when a second copy of the program created the file
    // since we looked, its lines must not be wiped.
    TFileHandle file(APath, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (!file.IsOpen()) {
        if (errno == EEXIST && !FolderExists(APath)) return false;
        RaiseFileError(errno, APath);
    }
    file.WriteAll(ABytes);
    file.Close();
    return true;
}

void AppendToTextFile(const std::string& APath, std::string_view ABytes) {
    if (!AppendToExistingTextFile(APath, ABytes)) RaiseFileError(ENOENT, APath);
}

bool AppendToExistingTextFile(const std::string& APath, std::string_view ABytes) {
    // No O_CREAT: the file must exist, as for the run-time library's append.
    TFileHandle file(APath, O_WRONLY | O_APPEND);
    if (!file.IsOpen()) {
        if (errno == ENOENT) return false;
        RaiseFileError(errno, APath);
    }
    // One write() in O_APPEND mode is placed at the end atomically with respect to other
    // writers; a write() to a regular file is not split short except when the disk is full.
    file.WriteAll(ABytes);
    file.Close();
    return true;
}

}  // namespace pingarnya
