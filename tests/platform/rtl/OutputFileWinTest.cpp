// The names Windows keeps for its devices: an output there is written in place, never beside
// and renamed over (which would make "NUL.tmp…" the null device too and fail the rename).
#include <gtest/gtest.h>

#include <filesystem>

#include "TempFolder.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/IoError.h"
#include "platform/rtl/OutputFile.h"

namespace pingarnya {
namespace {

namespace fs = std::filesystem;
using testing::TTempFolder;

TEST(OutputFileWinDevices, DeviceNamesAreWrittenInPlaceAndCreateNoFile) {
    struct TCase {
        const char* Name;
        bool Writable;  // CON needs a console, which a test run may lack
    };
    const TCase cases[] = {{"NUL", true},      {"nul", true},  {"NUL.csv", true},
                           {"sub\\NUL", true}, {"CON", false}, {"con.html", false}};
    TTempFolder folder("outputfile-win");
    fs::create_directories(folder.Path() / "sub");
    const fs::path before = fs::current_path();
    fs::current_path(folder.Path());
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(outputfile::WhatStands(c.Name), outputfile::TStanding::Special);
        EXPECT_EQ(outputfile::OutputWayFor(c.Name), outputfile::TOutputWay::InPlace);
        if (c.Writable) {
            EXPECT_NO_THROW(outputfile::WriteInPlace(c.Name, "address,name\r\n",
                                                     outputfile::TOutputWay::InPlace));
        } else {
            try {
                outputfile::WriteInPlace(c.Name, "address,name\r\n",
                                         outputfile::TOutputWay::InPlace);
            } catch (const EInOutError&) {
                // No console to write to: said, and nothing made in its place.
            }
        }
    }
    fs::current_path(before);
    for (const auto& entry : fs::recursive_directory_iterator(folder.Path()))
        EXPECT_TRUE(entry.is_directory()) << entry.path();
    // Names that only begin like a device are files as any other.
    for (const char* name : {"NULL", "console.csv", "COM0", "LPT10"})
        EXPECT_EQ(outputfile::OutputWayFor((folder.Path() / name).string()),
                  outputfile::TOutputWay::Replace)
            << name;
}

}  // namespace
}  // namespace pingarnya
