#include "platform/rtl/TextFile.h"

#include "platform/rtl/FileOs.h"
#include "platform/rtl/IoError.h"
#include "platform/rtl/TextLines.h"

namespace pingarnya {

namespace {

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

bool TTextReader::Eof() { return !Fill() || FBuffer[FPos] == TextEndMark; }

void TTextReader::ReadLine(std::string& ALine) {
    ALine.clear();
    while (Fill()) {
        const std::string_view chunk(FBuffer.data() + FPos, FEnd - FPos);
        const TLineCut cut = CutTextLine(chunk);
        AppendLineBytes(ALine, chunk.substr(0, cut.Length));
        FPos += cut.Length;
        if (cut.Stop == TLineStop::EndMark) return;  // left in place: Eof() sees it next
        if (cut.Stop == TLineStop::LineFeed) {
            ++FPos;
            return;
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
