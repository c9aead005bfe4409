// The output files' two steps, directly: a temporary file written beside the output's name,
// and the move that puts it in the output's place.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "TempFolder.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/IoError.h"
#include "platform/rtl/OutputFile.h"

namespace pingarnya {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::TTempFolder;
using testing::WriteBytes;

std::set<std::string> Names(const fs::path& AFolder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(AFolder))
        names.insert(entry.path().filename().string());
    return names;
}

// The temporary file holds the bytes, stands beside the name (never at it), and each call
// takes a name of its own; the output's own name is left as it was.
TEST(OutputFileTemporary, HoldsTheBytesBesideTheNameUnderANameOfItsOwn) {
    TTempFolder folder("outputfile");
    const std::string path = (folder.Path() / "report.csv").string();
    WriteBytes(path, "old");
    const std::string first = outputfile::WriteTemporaryBeside(path, "new bytes\r\n");
    const std::string second = outputfile::WriteTemporaryBeside(path, "");
    EXPECT_NE(first, second);
    for (const std::string& temporary : {first, second}) {
        EXPECT_EQ(fs::path(temporary).parent_path(), folder.Path());
        // The name, ".tmp", then ten characters nobody can count on in advance.
        EXPECT_EQ(temporary.rfind(path + ".tmp", 0), 0u) << temporary;
        EXPECT_EQ(temporary.size(), path.size() + 4 + 10) << temporary;
    }
    EXPECT_EQ(ReadBytes(first), "new bytes\r\n");
    EXPECT_EQ(ReadBytes(second), "");
    EXPECT_EQ(ReadBytes(path), "old");
    EXPECT_EQ(Names(folder.Path()).size(), 3u);
}

// A folder that is not there: the I/O error table's "Invalid filename", and nothing is left.
TEST(OutputFileTemporary, AMissingFolderSaysSoAndLeavesNothing) {
    TTempFolder folder("outputfile");
    try {
        outputfile::WriteTemporaryBeside((folder.Path() / "nowhere" / "report.csv").string(),
                                         "bytes");
        FAIL() << "written into a folder that does not exist";
    } catch (const EInOutError& error) {
        EXPECT_EQ(error.ErrorCode(), ioPathNotFound);
        EXPECT_EQ(error.Message(), "Invalid filename");
    }
    EXPECT_TRUE(Names(folder.Path()).empty());
}

// What stands at the name MoveOver puts the temporary file at, and what is found there after.
TEST(OutputFileMove, ReplacesWhatStandsAtTheNameInOneStep) {
    enum class TAt { Nothing, File, Link, Folder };
    struct TCase {
        const char* Name;
        TAt At;
        bool Moves;  // false: it raises, and the temporary file stays for the caller to remove
    };
    const TCase cases[] = {
        {"a new name", TAt::Nothing, true},
        {"an older file", TAt::File, true},
        {"a link, itself replaced and its target untouched", TAt::Link, true},
        {"a folder", TAt::Folder, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempFolder folder("outputfile");
        const fs::path to = folder.Path() / "page.html";
        const fs::path target = folder.Path() / "target";
        WriteBytes(target, "target's own");
        switch (c.At) {
        case TAt::Nothing: break;
        case TAt::File: WriteBytes(to, "old page"); break;
        case TAt::Link: {
            std::error_code failed;
            fs::create_symlink(target, to, failed);
            if (failed) {
                std::printf("  [ skipped ] %s: no symbolic links here (%s)\n", c.Name,
                            failed.message().c_str());
                continue;
            }
            break;
        }
        case TAt::Folder: fs::create_directories(to / "inside"); break;
        }
        const std::string temporary = outputfile::WriteTemporaryBeside(to.string(), "new page");
        if (c.Moves) {
            outputfile::MoveOver(temporary, to.string());
            EXPECT_FALSE(fs::is_symlink(to));
            EXPECT_EQ(ReadBytes(to), "new page");
            EXPECT_FALSE(fs::exists(temporary));
            EXPECT_EQ(Names(folder.Path()), (std::set<std::string>{"page.html", "target"}));
        } else {
            EXPECT_THROW(outputfile::MoveOver(temporary, to.string()), EInOutError);
            EXPECT_EQ(ReadBytes(temporary), "new page");
            EXPECT_TRUE(fs::exists(to / "inside"));
            outputfile::RemoveQuietly(temporary);
            EXPECT_FALSE(fs::exists(temporary));
        }
        EXPECT_EQ(ReadBytes(target), "target's own");
    }
}

// A temporary file that is gone (removed by someone who may write the folder) is an error
// that names the output, not a success; what stood at the name stays.
TEST(OutputFileMove, AMissingTemporaryFileIsAnErrorAndTheOutputStays) {
    TTempFolder folder("outputfile");
    const std::string to = (folder.Path() / "report.csv").string();
    WriteBytes(to, "old");
    const std::string temporary = outputfile::WriteTemporaryBeside(to, "new");
    outputfile::RemoveQuietly(temporary);
    EXPECT_THROW(outputfile::MoveOver(temporary, to), EInOutError);
    EXPECT_EQ(ReadBytes(to), "old");
}

// What stands at a name decides how an output is written there.
TEST(OutputFileWay, NewNamesFilesAndFoldersAreReplacedDevicesWrittenInPlace) {
    TTempFolder folder("outputfile");
    WriteBytes(folder.Path() / "file", "x");
    EXPECT_EQ(outputfile::WhatStands((folder.Path() / "none").string()),
              outputfile::TStanding::Nothing);
    EXPECT_EQ(outputfile::WhatStands((folder.Path() / "file").string()),
              outputfile::TStanding::File);
    EXPECT_EQ(outputfile::WhatStands(folder.Path().string()), outputfile::TStanding::Folder);
    for (const char* name : {"none", "file"})
        EXPECT_EQ(outputfile::OutputWayFor((folder.Path() / name).string()),
                  outputfile::TOutputWay::Replace)
            << name;
}

}  // namespace
}  // namespace pingarnya
