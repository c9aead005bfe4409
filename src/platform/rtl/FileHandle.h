#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/FileOs.h"

namespace pingarnya {

// An open file of the file layer (FileOs.h), owned by one object at a time: moved, never
// copied, and closed quietly by the destructor, so that a file opened in a call that fails
// later is closed on the way out without a catch. Close() tells the close's own failure.
class TFileHandle {
public:
    TFileHandle() noexcept = default;
    // Takes AFile over; NoFile gives a handle that holds nothing.
    explicit TFileHandle(fileos::TFile AFile) noexcept : FFile(AFile) {}
    ~TFileHandle();
    TFileHandle(TFileHandle&& AOther) noexcept;
    TFileHandle& operator=(TFileHandle&& AOther) noexcept;
    TFileHandle(const TFileHandle&) = delete;
    TFileHandle& operator=(const TFileHandle&) = delete;

    // Opens APath for reading (fileos::OpenForReading): anything but a regular file is
    // refused at once as "File access denied", and with TLinks::Refuse a link at APath too.
    static TFileHandle OpenForReading(const std::string& APath, fileos::TLinks ALinks);

    bool IsOpen() const noexcept { return FFile != fileos::NoFile; }
    fileos::TFile Get() const noexcept { return FFile; }

    // Up to ACount bytes into ABuffer; the count read, 0 at the end of the file.
    std::size_t Read(char* ABuffer, std::size_t ACount);
    // Reads the rest of the file onto the end of ABytes.
    void ReadAll(std::string& ABytes);

    // Appends ABytes, which end in CR LF, as one entry: it lands at the end of the file in one
    // piece with respect to every other writer, under the lock that every appending copy of
    // the program holds for its write (waited for at most about 50 ms: the window waits with
    // it; without it only the removal below is lost). When the disk cuts the write short, the
    // error is raised only after the file has been left with every line ended
    // (EndCutShortAppend), so that nothing is glued onto the part that got through.
    void AppendEntry(std::string_view ABytes);
    // The same, then closes the file (as Close does), which releases the lock with it: an
    // entry's open, append and close as one call.
    void AppendEntryAndClose(std::string_view ABytes);

    // Closes the file, which is closed afterwards even when this raises.
    void Close();

private:
    // Appends under the lock if ALocked is held; the mend of a cut-short write, then its error.
    void AppendUnder(std::string_view ABytes, bool ALocked);

    fileos::TFile FFile = fileos::NoFile;
};

// Leaves the file AFile whole after an append that put only the AWritten bytes (at least one)
// that end at offset AEnd. With AMayCut (the caller holds the appenders' lock) they are cut
// off again when the file still ends there; else, or when another writer appended since, or
// when the cut fails, their last two bytes are overwritten with CR LF, the last one with LF
// when only one got through. Needs no room on the disk and never touches a byte that another
// writer put there.
void EndCutShortAppend(fileos::TFile AFile, std::int64_t AEnd, std::size_t AWritten,
                       bool AMayCut) noexcept;

}  // namespace pingarnya
