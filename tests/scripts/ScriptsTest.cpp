// The scripts of scripts/ as a newcomer meets them on a fresh Debian 12: the Windows build's
// source-list step against the apt folders machines have, every script naming why it stopped,
// and scripts/run building only the program. The scripts run as copies in a temporary folder,
// with stand-ins for cmake, apt and dpkg first on PATH, so nothing is built or installed.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "TempFolder.h"

namespace pingarnya::testing {
namespace {

namespace fs = std::filesystem;

fs::path SourceFolder() {
    const char* folder = std::getenv("PINGARNYA_SOURCE_DIR");
    return folder ? fs::path(folder) : fs::path();
}

std::string Quoted(const std::string& AText) {
    std::string quoted = "'";
    for (char c : AText) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

struct TScriptRun {
    int Status = -1;
    std::string Out, Err;
};

// A copy of scripts/ and examples/ in a folder of its own (the scripts work from the folder
// above their own), and a folder of stand-ins put first on PATH.
class TScriptTree {
public:
    TScriptTree() {
        fs::create_directories(Tree());
        fs::copy(SourceFolder() / "scripts", Tree() / "scripts", fs::copy_options::recursive);
        fs::copy(SourceFolder() / "examples", Tree() / "examples", fs::copy_options::recursive);
        fs::create_directories(Stubs());
    }
    fs::path Tree() const { return FFolder.Path() / "tree"; }
    fs::path Stubs() const { return FFolder.Path() / "stubs"; }
    fs::path Folder() const { return FFolder.Path(); }

    // A stand-in for the command AName: a bash script of ABody.
    void Stub(const std::string& AName, const std::string& ABody) const {
        const fs::path file = Stubs() / AName;
        WriteBytes(file, "#!/usr/bin/env bash\n" + ABody + "\n");
        fs::permissions(file, fs::perms::owner_all);
    }

    // Runs ACommand in the tree without a display, for at most a minute, each of its
    // outputs cut at 1 MB by the file-size limit. The build is told where cpp-httplib's
    // header and SQLite's source are, so that it fetches nothing from Debian's mirror.
    TScriptRun Run(const std::string& ACommand) const {
        const fs::path out = Folder() / "out", err = Folder() / "err";
        const std::string line = "cd " + Quoted(Tree().string()) +
                                 " && (ulimit -f 1024; env -u DISPLAY -u WAYLAND_DISPLAY PATH=" +
                                 Quoted(Stubs().string()) + ":\"$PATH\" " +
                                 "PINGARNYA_HTTPLIB_INCLUDE_DIR=" + Quoted(Folder().string()) +
                                 " PINGARNYA_SQLITE_SOURCE=" + Quoted(Folder().string()) +
                                 " timeout 60 " + ACommand + ") >" + Quoted(out.string()) + " 2>" +
                                 Quoted(err.string());
        const int status = std::system(line.c_str());
        TScriptRun run;
        run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.Out = ReadBytes(out);
        run.Err = ReadBytes(err);
        return run;
    }

private:
    TTempFolder FFolder{"scripts"};
};

// The apt folders Debian 12 machines have: the installer's one-line sources.list alone,
// a cloud image's deb822 .sources alone, both, and neither. Each gives deb-src entries of
// its Debian mirrors, and the first mirror that is not a security one.
struct TSourceListCase {
    const char* Fixture;  // folder under tests/scripts/apt, or "" for an empty apt folder
    int Status;
    const char* Mirror;                     // what it prints
    std::vector<std::string> ListLines;     // private sources.list, in order
    std::vector<std::string> SourcesFiles;  // private sources.list.d
};

TEST(DebSrcList, WritesSourceEntriesForEveryAptFolderDebian12Has) {
    const std::vector<TSourceListCase> cases = {
        {"installer-one-line",
         0,
         "http://deb.debian.org/debian/\n",
         {"deb-src http://deb.debian.org/debian/ bookworm main non-free-firmware",
          "deb-src http://security.debian.org/debian-security bookworm-security main "
          "non-free-firmware",
          "deb-src [arch=amd64 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] "
          "http://deb.debian.org/debian/ bookworm-updates main"},
         {}},
        {"deb822-only", 0, "http://ftp.de.debian.org/debian\n", {}, {"debian.sources"}},
        // A vendor's stanza that is no Debian mirror is left out.
        {"both-formats",
         0,
         "http://ftp.fr.debian.org/debian\n",
         {"deb-src http://ftp.fr.debian.org/debian bookworm main"},
         {"debian.sources"}},
        {"", 1, "", {}, {}},
    };
    for (const TSourceListCase& c : cases) {
        SCOPED_TRACE(*c.Fixture ? c.Fixture : "no sources at all");
        TScriptTree tree;
        fs::path apt = tree.Folder() / "etc-apt";
        if (*c.Fixture) {
            fs::copy(SourceFolder() / "tests" / "scripts" / "apt" / c.Fixture, apt,
                     fs::copy_options::recursive);
        } else {
            fs::create_directories(apt / "sources.list.d");
        }
        const fs::path priv = tree.Folder() / "private";
        const TScriptRun run =
            tree.Run("scripts/deb-src-list " + Quoted(apt.string()) + " " + Quoted(priv.string()));
        EXPECT_EQ(run.Status, c.Status) << run.Err;
        EXPECT_EQ(run.Out, c.Mirror);
        if (c.Status != 0) {
            EXPECT_NE(run.Err.find("deb-src-list: no Debian mirror in"), std::string::npos)
                << run.Err;
            continue;
        }
        std::string lines;
        for (const std::string& line : c.ListLines) lines += line + "\n";
        EXPECT_EQ(ReadBytes(priv / "sources.list"), lines);
        std::vector<std::string> files;
        for (const auto& entry : fs::directory_iterator(priv / "sources.list.d"))
            files.push_back(entry.path().filename().string());
        EXPECT_EQ(files, c.SourcesFiles);
        for (const std::string& file : files) {
            const std::string text = ReadBytes(priv / "sources.list.d" / file);
            EXPECT_EQ(text.find("Types: deb\n"), std::string::npos) << text;
            EXPECT_NE(text.find("Types: deb-src\n"), std::string::npos) << text;
        }
    }
}

// Each script stopped by a tool that fails without a word: the script says on standard error
// that it stopped, and at which command.
struct TStopCase {
    const char* Command;
    std::vector<std::pair<std::string, std::string>> Stubs;  // command, body
    std::vector<std::string> Said;                           // on standard error
};

TEST(Scripts, SayWhyTheyStopped) {
    const std::string installed = "echo 'install ok installed'";
    const std::vector<TStopCase> cases = {
        {"scripts/build", {{"cmake", "exit 3"}}, {"build: stopped: \"cmake ", "status 3"}},
        {"scripts/build-windows",
         {{"dpkg-query", "exit 1"}},
         {"build-windows: stopped: \"dpkg-query ", "status 1"}},
        {"scripts/setup",
         {{"dpkg-query", "exit 1"}, {"apt-get", "exit 100"}, {"sudo", "exec \"$@\""}},
         {"setup: stopped: \"", "apt-get", "status 100"}},
        {"scripts/test",
         {{"dpkg-query", installed}, {"cmake", "exit 3"}},
         {"build: stopped: \"cmake ", "test: stopped: \"scripts/build "}},
        {"scripts/run",
         {{"dpkg-query", installed}, {"cmake", "exit 3"}},
         {"build: stopped: \"cmake ", "run: stopped: \""}},
        // In a work tree with nothing tracked, clang-format (run once by xargs) fails silently.
        {"scripts/format --check",
         {{"git", "exit 0"}, {"clang-format", "exit 1"}},
         {"format: stopped: \"", "status 123"}},
    };
    for (const TStopCase& c : cases) {
        SCOPED_TRACE(c.Command);
        TScriptTree tree;
        for (const auto& [name, body] : c.Stubs) tree.Stub(name, body);
        const TScriptRun run = tree.Run(c.Command);
        EXPECT_NE(run.Status, 0);
        for (const std::string& said : c.Said)
            EXPECT_NE(run.Err.find(said), std::string::npos) << said << " in\n" << run.Err;
    }
}

TEST(Scripts, RunBuildsOnlyTheProgram) {
    TScriptTree tree;
    tree.Stub("dpkg-query", "echo 'install ok installed'");
    // cmake as a build would leave it: the program in build/bin.
    const std::string calls = (tree.Folder() / "cmake-calls").string();
    tree.Stub(
        "cmake",
        "echo \"$*\" >>" + Quoted(calls) +
            "\nif [ \"$1\" = --build ]; then mkdir -p build/bin && : >build/bin/pingarnya; fi");
    const TScriptRun run = tree.Run("scripts/run");
    // No display here: it stops after the build, saying how to start the program.
    EXPECT_EQ(run.Status, 1) << run.Err;
    EXPECT_NE(run.Err.find("run: no display"), std::string::npos) << run.Err;
    const std::string made = ReadBytes(calls);
    EXPECT_NE(made.find("--build build "), std::string::npos) << made;
    EXPECT_NE(made.find(" --target pingarnya\n"), std::string::npos) << made;
    EXPECT_EQ(made.find("--target pingarnya "), std::string::npos) << made;
    EXPECT_TRUE(fs::exists(tree.Tree() / "build" / "bin" / "config.ini"));
}

}  // namespace
}  // namespace pingarnya::testing
