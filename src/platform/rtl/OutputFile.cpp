#include "platform/rtl/OutputFile.h"

#include <random>

#include "platform/rtl/Exception.h"
#include "platform/rtl/IoError.h"

namespace pingarnya::outputfile {

namespace {

// A name nobody can count on in advance, so that a folder full of planted names does not stop
// the write: the exclusive create is what keeps it safe, the random part only keeps it going.
std::string RandomPart() {
    static std::random_device device;
    static std::mt19937_64 generator((static_cast<std::uint64_t>(device()) << 32) ^
                                     static_cast<std::uint64_t>(device()));
    const char* const digits = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string part(10, '0');
    for (char& c : part) c = digits[generator() % 36];
    return part;
}

}  // namespace

std::string WriteTemporaryBeside(const std::string& APath, std::string_view ABytes) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temporary = APath + ".tmp" + RandomPart();
        const fileos::TFile file = os::CreateExclusive(temporary);
        if (file == fileos::NoFile) continue;
        try {
            os::WriteAll(file, ABytes);
        } catch (...) {
            fileos::CloseQuietly(file);
            RemoveQuietly(temporary);
            throw;
        }
        try {
            fileos::Close(file);  // a full disk may show only here
        } catch (...) {
            RemoveQuietly(temporary);
            throw;
        }
        return temporary;
    }
    // Every name tried was taken: someone is filling the folder.
    RaiseInOutError(ioAccessDenied);
}

TOutputWay OutputWayFor(const std::string& APath) {
    switch (WhatStands(APath)) {
    case TStanding::Special: return TOutputWay::InPlace;
    case TStanding::SystemLink: return TOutputWay::ThroughLink;
    // The user's own link to a device or a FIFO is the user's choice of where to write;
    // one to a file is replaced as it always was.
    case TStanding::OwnLink:
        return WhatItLeadsTo(APath) == TStanding::Special ? TOutputWay::ThroughLinkToDevice
                                                          : TOutputWay::Replace;
    // A link anyone else owns may have been planted to aim root's write at a device or a
    // file of root's: it is replaced, never followed.
    default: return TOutputWay::Replace;
    }
}

void WriteInPlace(const std::string& APath, std::string_view ABytes, TOutputWay AWay) {
    const fileos::TFile file =
        os::OpenInPlace(APath, AWay != TOutputWay::InPlace, AWay == TOutputWay::ThroughLink);
    try {
        os::WriteAll(file, ABytes);
    } catch (...) {
        fileos::CloseQuietly(file);
        throw;
    }
    fileos::Close(file);
}

}  // namespace pingarnya::outputfile
