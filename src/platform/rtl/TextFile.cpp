/*
 * Reads text files through a buffer and writes them by name within one folder. In the reader, the
 * bytes from FPos to FEnd are those not yet consumed, and both Eof and ReadLine refill through
 * Fill when none are left. The folder is opened on demand, and its handle is kept until the
 * destructor.
 */
#include "platform/rtl/TextFile.h"

#include <utility>

#include "platform/rtl/FileOs.h"
#include "platform/rtl/IoError.h"
#include "platform/rtl/TextLines.h"

namespace pingarnya {

// A size of 0 becomes 1, since a read into an empty buffer would give 0 bytes and look like the
// end of the file.
TTextReader::TTextReader(const std::string& APath, std::size_t AChunkSize, fileos::TLinks ALinks)
    : FBuffer(AChunkSize == 0 ? 1 : AChunkSize),
      FFile(TFileHandle::OpenForReading(APath, ALinks)) {}

TTextReader::~TTextReader() = default;

// Reads only when the buffer is used up, so unread bytes are never overwritten. Bytes already
// buffered can still be taken after Close.
bool TTextReader::Fill() {
    if (FPos < FEnd) return true;
    if (!FFile.IsOpen()) return false;
    const std::size_t count = FFile.Read(FBuffer.data(), FBuffer.size());
    FPos = 0;
    FEnd = count;
    return count > 0;
}

bool TTextReader::Eof() { return !Fill() || FBuffer[FPos] == TextEndMark; }

// At the end of the file ALine is left empty, just as for a blank line, so callers ask Eof first.
void TTextReader::ReadLine(std::string& ALine) {
    ALine.clear();
    while (Fill()) {
        const std::string_view chunk(FBuffer.data() + FPos, FEnd - FPos);
        const TLineCut cut = CutTextLine(chunk);
        AppendLineBytes(ALine, chunk.substr(0, cut.Length));
        // When the chunk held no stop, this uses it up and the loop reads on, so a line may span
        // several chunks.
        FPos += cut.Length;
        if (cut.Stop == TLineStop::EndMark) return;  // left in place: Eof() sees it next
        if (cut.Stop == TLineStop::LineFeed) {
            ++FPos;
            return;
        }
    }
}

void TTextReader::Close() { FFile.Close(); }

TTextFolder::TTextFolder(std::string APath) : FPath(std::move(APath)) {}

TTextFolder::~TTextFolder() {
    if (FFolder != fileos::NoFolder) fileos::CloseFolder(FFolder);
}

fileos::TFolder TTextFolder::Folder() {
    if (FFolder != fileos::NoFolder) return FFolder;
    FFolder = fileos::OpenFolder(FPath);
    if (FFolder != fileos::NoFolder) return FFolder;
    CreateFolder(FPath);
    // Also succeeds when CreateFolder failed because another process had just made the folder.
    FFolder = fileos::OpenFolder(FPath);
    if (FFolder == fileos::NoFolder) RaiseInOutError(ioPathNotFound);
    return FFolder;
}

bool TTextFolder::CreateFileWith(const std::string& AName, std::string_view ABytes) {
    TFileHandle file(fileos::CreateNewIn(Folder(), AName));
    if (!file.IsOpen()) return false;
    file.AppendEntryAndClose(ABytes);
    return true;
}

bool TTextFolder::AppendToExisting(const std::string& AName, std::string_view ABytes) {
    // The file must exist, as for the run-time library's append. Nearly every entry goes to a
    // file that is there, which one open reaches where the system allows it.
    TFileHandle file;
    // Once the folder is held, the path is not used again, so later appends stay in the folder
    // that was opened.
    if (FFolder == fileos::NoFolder)
        file = TFileHandle(fileos::OpenExistingForAppending(FPath, AName));
    if (!file.IsOpen()) file = TFileHandle(fileos::OpenForAppendingIn(Folder(), AName));
    if (!file.IsOpen()) return false;
    file.AppendEntryAndClose(ABytes);
    return true;
}

void TTextFolder::Append(const std::string& AName, std::string_view ABytes) {
    // AppendToExisting may already have created a missing folder, which then stays, even though
    // the missing file raises here.
    if (!AppendToExisting(AName, ABytes))
        RaiseInOutError(FolderExists(FPath) ? ioFileNotFound : ioPathNotFound);
}

}  // namespace pingarnya
