#include "platform/rtl/TextFile.h"

#include "platform/rtl/FileOs.h"
#include "platform/rtl/IoError.h"

namespace pingarnya {

namespace {

constexpr char kCtrlZ = 26;

// Owns an open file for the span of one call, so that a file opened in a call that fails
// later is closed on the way out. Close() reports the close's own failure.
class TFileHandle {
public:
    explicit TFileHandle(fileos::TFile AFile) : FFile(AFile) {}
    ~TFileHandle() {
        if (FFile != fileos::NoFile) fileos::CloseQuietly(FFile);
    }
    TFileHandle(const TFileHandle&) = delete;
    TFileHandle& operator=(const TFileHandle&) = delete;

    bool IsOpen() const { return FFile != fileos::NoFile; }
    void AppendEntry(std::string_view ABytes) { fileos::AppendEntry(FFile, ABytes); }
    void Close() {
        const fileos::TFile file = FFile;
        FFile = fileos::NoFile;
        fileos::Close(file);
    }

private:
    fileos::TFile FFile = fileos::NoFile;
};

}  // namespace

TTextReader::TTextReader(const std::string& APath, std::size_t AChunkSize, fileos::TLinks ALinks)
    : FBuffer(AChunkSize == 0 ? 1 : AChunkSize), FHandle(fileos::OpenForReading(APath, ALinks)) {}

TTextReader::~TTextReader() {
    if (FHandle != fileos::NoFile) fileos::CloseQuietly(FHandle);
}

bool TTextReader::Fill() {
    if (FPos < FEnd) return true;
    if (FHandle == fileos::NoFile) return false;
    const std::size_t count = fileos::Read(FHandle, FBuffer.data(), FBuffer.size());
    FPos = 0;
    FEnd = count;
    return count > 0;
}

bool TTextReader::Eof() { return !Fill() || FBuffer[FPos] == kCtrlZ; }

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
    const fileos::TFile handle = FHandle;
    FHandle = fileos::NoFile;
    if (handle != fileos::NoFile) fileos::Close(handle);
}

TTextFolder::TTextFolder(const std::string& APath)
    : FPath(APath), FFolder(fileos::OpenFolder(APath)) {
    if (FFolder != fileos::NoFolder) return;
    CreateFolder(APath);
    FFolder = fileos::OpenFolder(APath);
    if (FFolder == fileos::NoFolder) RaiseInOutError(ioPathNotFound);
}

TTextFolder::~TTextFolder() { fileos::CloseFolder(FFolder); }

bool TTextFolder::CreateFileWith(const std::string& AName, std::string_view ABytes) {
    TFileHandle file(fileos::CreateNewIn(FFolder, AName));
    if (!file.IsOpen()) return false;
    file.AppendEntry(ABytes);
    file.Close();
    return true;
}

bool TTextFolder::AppendToExisting(const std::string& AName, std::string_view ABytes) {
    // The file must exist, as for the run-time library's append.
    TFileHandle file(fileos::OpenForAppendingIn(FFolder, AName));
    if (!file.IsOpen()) return false;
    file.AppendEntry(ABytes);
    file.Close();
    return true;
}

void TTextFolder::Append(const std::string& AName, std::string_view ABytes) {
    if (!AppendToExisting(AName, ABytes))
        RaiseInOutError(FolderExists(FPath) ? ioFileNotFound : ioPathNotFound);
}

}  // namespace pingarnya
