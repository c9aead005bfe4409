// The manual as a reader meets it: every relative link of the tree's Markdown pages (README.md
// and the others at the top, docs/*.md) leads to a file and, with "#", to a heading there;
// every picture they show is one a test takes, at the size the test takes it; the Windows
// zip's README.txt is made from the manual's marked sections.

#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "NetnsLab.h"
#include "TempFolder.h"

namespace pingarnya::testing {
namespace {

namespace fs = std::filesystem;

// Empty when the variable is unset; the link test asserts on that before it walks the pages.
fs::path SourceFolder() {
    const char* folder = std::getenv("PINGARNYA_SOURCE_DIR");
    return folder ? fs::path(folder) : fs::path();
}

// The parent of the folder named by the variable, which must come without a trailing slash:
// parent_path would then strip only the slash. The paths in TakenPictures are relative to this
// folder.
fs::path BuildFolder() {
    const char* bin = std::getenv("PINGARNYA_BIN_DIR");
    return bin ? fs::path(bin).parent_path() : fs::path();
}

// README.md first, then the tree's other Markdown pages (CONTRIBUTING.md, CHANGELOG.md, ...)
// and the manual's, in a fixed order.
std::vector<fs::path> Pages() {
    std::vector<fs::path> pages;
    for (const fs::path& folder : {SourceFolder(), SourceFolder() / "docs"}) {
        for (const auto& entry : fs::directory_iterator(folder)) {
            // README.md is left out in both folders here, because the two are put in front by hand
            // after the sort.
            if (entry.path().extension() == ".md" && entry.path().filename() != "README.md")
                pages.push_back(entry.path());
        }
    }
    // A directory is listed in no particular order; sorting keeps the fault lists the same from
    // run to run.
    std::sort(pages.begin(), pages.end());
    // Each insert goes to the front, so the top README.md, inserted last, ends up first and
    // docs/README.md second.
    pages.insert(pages.begin(), SourceFolder() / "docs" / "README.md");
    pages.insert(pages.begin(), SourceFolder() / "README.md");
    return pages;
}

// The text a reader sees as prose: fenced blocks, indented blocks and code spans blanked out
// (their characters become blanks, so that positions and line numbers stay).
std::string ProseOf(const std::string& AMarkdown) {
    std::istringstream in(AMarkdown);
    std::string line, prose;
    bool fenced = false, previousBlank = true, previousCode = false;
    while (std::getline(in, line)) {
        const bool fence = line.rfind("```", 0) == 0;
        // Four blanks make code only after a blank line or other code. Otherwise the line
        // continues a paragraph or a list item, and its links count.
        const bool indented = line.rfind("    ", 0) == 0 && (previousBlank || previousCode);
        const bool code = fenced || fence || indented;
        // Switched only after code was decided from the old state, so that the closing fence is
        // blanked like the opening one.
        if (fence) fenced = !fenced;
        if (code) {
            // One blank per byte: an offset in the prose is the same offset in the Markdown.
            prose += std::string(line.size(), ' ');
        } else {
            std::string kept = line;
            bool inSpan = false;
            for (char& c : kept) {
                if (c == '`') inSpan = !inSpan;
                // The closing backtick has already switched inSpan off, so it needs the second
                // test to be blanked too.
                if (inSpan || c == '`') c = ' ';
            }
            prose += kept;
        }
        prose += '\n';
        previousCode = code;
        // Judged on the line as it was read, not on its blanked copy, or each line of a code block
        // would count as blank.
        previousBlank = line.find_first_not_of(' ') == std::string::npos;
    }
    return prose;
}

// Target is as written, with any "#" part and not yet resolved; Line counts from 1.
struct TLink {
    std::string Target;
    bool Image = false;
    int Line = 0;
};

// Inline links and pictures, "[text](target)" and "![text](target)", the text possibly
// running over a line break.
std::vector<TLink> LinksOf(const std::string& AMarkdown) {
    const std::string prose = ProseOf(AMarkdown);
    // Group 1 is the "!" of a picture, group 3 the target, which ends at a blank or a parenthesis;
    // a quoted title after it is matched but not kept. The text may hold a line break because
    // [^\]] matches one.
    static const std::regex link(R"((!?)\[([^\]]*)\]\(([^()\s]+)(\s+"[^"]*")?\))");
    std::vector<TLink> links;
    for (auto it = std::sregex_iterator(prose.begin(), prose.end(), link);
         it != std::sregex_iterator(); ++it) {
        const auto& match = *it;
        // The line where the link starts, not where its target stands: for "see
        // [the\nmanual](docs/README.md)" it is 1. The count is right only because ProseOf keeps
        // each line break.
        const int line = 1 + static_cast<int>(std::count(prose.begin(),
                                                         prose.begin() + match.position(0), '\n'));
        links.push_back({match[3].str(), match[1].length() == 1, line});
    }
    return links;
}

// The anchor GitHub gives a heading: lower case, letters, digits, marks, "_" and "-" kept,
// each blank a "-", everything else dropped.
std::string AnchorOf(const std::string& AHeading) {
    // Lowered through QString, since headings may be in Cyrillic, whose letters take several bytes
    // each in UTF-8.
    const QString lower = QString::fromStdString(AHeading).toLower();
    QString anchor;
    for (const QChar c : lower) {
        // Runs are not merged: in "Speed -- and memory" the two hyphens and the blanks on both
        // sides give four hyphens.
        if (c.isLetterOrNumber() || c.isMark() || c == u'_' || c == u'-') anchor += c;
        else if (c == u' ') anchor += u'-';
    }
    return anchor.toStdString();
}

// The anchors of a page's headings; a heading met again gets "-1", "-2", ... as on GitHub.
std::set<std::string> AnchorsOf(const std::string& AMarkdown) {
    std::istringstream in(ProseOf(AMarkdown));
    // Read in step with the prose; the two stay on the same line because ProseOf neither adds nor
    // drops one.
    std::istringstream original(AMarkdown);
    // One to six "#" and a blank; a closing run of "#" stays out of group 1, so "## Title ##"
    // gives "Title".
    static const std::regex heading(R"(^#{1,6}\s+(.*?)\s*#*\s*$)");
    std::set<std::string> anchors;
    std::map<std::string, int> seen;
    std::string line, originalLine;
    while (std::getline(in, line) && std::getline(original, originalLine)) {
        std::smatch match;
        // Code spans are blanked in the prose; the heading's own text keeps them.
        if (!std::regex_match(line, heading)) continue;
        // The prose decided that this is a heading, which keeps out "# nor this" inside a fence;
        // the words come from the original line, where `Code` is still readable.
        std::regex_match(originalLine, match, heading);
        const std::string anchor = AnchorOf(match[1].str());
        // A new key starts at 0, so the first "Tests" gives "tests", and the second and third
        // "tests-1" and "tests-2".
        const int count = seen[anchor]++;
        anchors.insert(count == 0 ? anchor : anchor + "-" + std::to_string(count));
    }
    return anchors;
}

// These targets are skipped by the tests, so that no test depends on the network.
bool IsExternal(const std::string& ATarget) {
    return ATarget.find("://") != std::string::npos || ATarget.rfind("mailto:", 0) == 0;
}

// What is wrong with a relative link of APage, or nothing.
std::optional<std::string> LinkFault(const fs::path& APage, const std::string& ATarget) {
    const auto hash = ATarget.find('#');
    // Without a "#", hash is npos and substr takes the whole target.
    const std::string file = ATarget.substr(0, hash);
    const std::string anchor = hash == std::string::npos ? "" : ATarget.substr(hash + 1);
    // A bare "#anchor" points into the page itself; any other target is resolved from the page's
    // folder, so "../README.md" in a docs page is the top one.
    const fs::path resolved = file.empty() ? APage
                                           : (APage.parent_path() / file).lexically_normal();
    const std::string relative = resolved.lexically_relative(SourceFolder()).generic_string();
    // Tested before existence, so that a link to a file that happens to lie beside the tree on
    // this machine still fails. An empty result means that no relative path could be formed.
    if (relative.empty() || relative.rfind("..", 0) == 0) return "leads out of the tree";
    if (!fs::exists(resolved)) return relative + " does not exist";
    // Nothing after the "#", or no "#" at all: the file's existence is enough.
    if (anchor.empty()) return std::nullopt;
    if (resolved.extension() != ".md") return "an anchor into " + relative + ", which is no page";
    // The anchor must match exactly, case included, as AnchorsOf gives it in lower case.
    if (AnchorsOf(ReadBytes(resolved)).count(anchor) == 0)
        return relative + " has no heading #" + anchor;
    return std::nullopt;
}

TEST(ManualLinks, EveryRelativeLinkAndAnchorResolves) {
    // An ASSERT, because listing the pages of an empty path would throw.
    ASSERT_FALSE(SourceFolder().empty()) << "PINGARNYA_SOURCE_DIR is not set";
    std::vector<std::string> faults;
    int checked = 0;
    for (const fs::path& page : Pages()) {
        for (const TLink& link : LinksOf(ReadBytes(page))) {
            if (IsExternal(link.Target)) continue;
            ++checked;
            // Faults are gathered rather than asserted one by one, so that one run names every
            // broken link, as page:line.
            if (const auto fault = LinkFault(page, link.Target)) {
                faults.push_back(page.lexically_relative(SourceFolder()).generic_string() + ":" +
                                 std::to_string(link.Line) + ": (" + link.Target + ") " + *fault);
            }
        }
    }
    // Without this the test would pass on an empty list if the pattern or ProseOf stopped finding
    // links.
    EXPECT_GT(checked, 0) << "no links found: the checker reads nothing";
    std::string all;
    for (const std::string& fault : faults) all += fault + "\n";
    EXPECT_TRUE(faults.empty()) << all;
}

TEST(ManualLinks, AnchorsAreMadeAsGitHubMakesThem) {
    const std::pair<const char*, const char*> cases[] = {
        {"Closing, signals and the session's end", "closing-signals-and-the-sessions-end"},
        {"On Windows: administrators and everyone else",
         "on-windows-administrators-and-everyone-else"},
        {"The Windows README.txt", "the-windows-readmetxt"},
        {"Пингарня: the manual", "пингарня-the-manual"},
        {"The `docs_tests` suite", "the-docs_tests-suite"},
        {"Speed -- and memory", "speed----and-memory"},
    };
    for (const auto& [heading, anchor] : cases) EXPECT_EQ(AnchorOf(heading), anchor) << heading;
    EXPECT_EQ(AnchorsOf("# Tests\n\n## Tests\n\n## Tests\n"),
              (std::set<std::string>{"tests", "tests-1", "tests-2"}));
    // The indented line counts as code because it opens the text: ProseOf starts as if a blank
    // line came before.
    EXPECT_EQ(AnchorsOf("    # not a heading\n\n```\n# nor this\n```\n## `Code` here\n"),
              (std::set<std::string>{"code-here"}));
}

TEST(ManualLinks, FindsLinksOverLineBreaksButNotInCode) {
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"see [the\nmanual](docs/README.md).", {"docs/README.md"}},
        {"![a picture](docs/window.png \"title\")", {"docs/window.png"}},
        {"in code: `[a](x.md)` and [b](y.md)", {"y.md"}},
        {"text\n\n    [indented](code.md)\n", {}},
        {"```\n[fenced](code.md)\n```\n[after](after.md)", {"after.md"}},
        {"- item\n  [continued](list.md)", {"list.md"}},
    };
    // The order of the targets counts too. The cases with a second link show that reading goes on
    // after a code span or fence closes.
    for (const auto& [markdown, targets] : cases) {
        std::vector<std::string> found;
        for (const TLink& link : LinksOf(markdown)) found.push_back(link.Target);
        EXPECT_EQ(found, targets) << markdown;
    }
}

// Width and height from a PNG's header, or nothing when the file is no PNG.
std::optional<std::pair<unsigned, unsigned>> PngSize(const fs::path& APath) {
    const std::string bytes = ReadBytes(APath);
    // 24 bytes reach to the end of the height: 8 of signature, 4 of chunk length, 4 of "IHDR",
    // then 4 each for width and height.
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
        bytes.compare(12, 4, "IHDR") != 0)
        return std::nullopt;
    // PNG numbers are big-endian: bytes 00 00 03 20 give 800. The cast to unsigned char keeps a
    // byte from 0x80 on from being sign-extended and setting the higher bits.
    auto word = [&bytes](std::size_t AAt) {
        unsigned value = 0;
        for (std::size_t i = AAt; i < AAt + 4; ++i)
            value = value << 8 | static_cast<unsigned char>(bytes[i]);
        return value;
    };
    return std::make_pair(word(16), word(20));
}

std::string SizeText(const std::optional<std::pair<unsigned, unsigned>>& ASize) {
    if (!ASize) return "no PNG";
    return std::to_string(ASize->first) + "x" + std::to_string(ASize->second);
}

// The committed pictures, each with the file its test leaves in the build folder.
const std::map<std::string, std::string> TakenPictures = {
    {"docs/window.png", "window-screenshot.png"},
    {"docs/report-page.png", "report-screenshot.png"},
    {"docs/report-latency.png", "report-history-screenshot.png"},
    {"docs/alerts.png", "alerts-red.png"},
    // The window's form tests keep theirs in their own build folder.
    {"docs/history-tooltip.png", "tests/monitor/window/history-tooltip.png"},
    {"docs/history-window.png", "tests/monitor/window/history-window.png"},
};

TEST(ManualPictures, EachPictureShownIsOneTheTestsTakeAtItsSize) {
    std::vector<std::string> faults, notTaken;
    std::set<std::string> shown;
    for (const fs::path& page : Pages()) {
        for (const TLink& link : LinksOf(ReadBytes(page))) {
            if (!link.Image || IsExternal(link.Target)) continue;
            // Resolved from the page's folder and then named from the top of the tree, the form of
            // the keys in TakenPictures: "window.png" in a docs page becomes "docs/window.png".
            const fs::path picture = (page.parent_path() / link.Target).lexically_normal();
            const std::string name = picture.lexically_relative(SourceFolder()).generic_string();
            if (TakenPictures.count(name) == 0) {
                faults.push_back(name + " is taken by no test");
                continue;
            }
            // A set, so that a picture shown on several pages is compared once.
            shown.insert(name);
        }
    }
    for (const std::string& name : shown) {
        const fs::path taken = BuildFolder() / TakenPictures.at(name);
        // A picture not taken in this build is no fault; it leads to a skip at the end, after the
        // others have been compared.
        if (!fs::exists(taken)) {
            notTaken.push_back(taken.string());
            continue;
        }
        const auto committed = PngSize(SourceFolder() / name);
        const auto fresh = PngSize(taken);
        // Two files that are both no PNG would compare equal, hence the separate test of the
        // committed one. Only the sizes are compared, not the pixels.
        if (!committed || committed != fresh) {
            faults.push_back(name + " is " + SizeText(committed) + ", the tests took " +
                             SizeText(fresh) + " (" + taken.string() +
                             "): replace it as docs/development.md says");
        }
    }
    std::string all;
    for (const std::string& fault : faults) all += fault + "\n";
    EXPECT_TRUE(faults.empty()) << all;
    // Comes after the EXPECT, so that real faults are reported first; a test that has already
    // failed stays failed despite the skip.
    if (!notTaken.empty()) {
        std::string missing;
        for (const std::string& path : notTaken) missing += " " + path;
        GTEST_SKIP() << "not taken in this build (its suite did not run, or needs root):"
                     << missing;
    }
}

TEST(ManualPictures, TheReadmeShowsTheWindow) {
    // The target is compared as written, so the README must spell it exactly "docs/window.png".
    bool shown = false;
    for (const TLink& link : LinksOf(ReadBytes(SourceFolder() / "README.md")))
        shown = shown || (link.Image && link.Target == "docs/window.png");
    EXPECT_TRUE(shown) << "README.md does not show docs/window.png";
}

// The marked sections of a page: title (empty for none) and text.
std::vector<std::pair<std::string, std::string>> MarkedSections(const std::string& AMarkdown) {
    // Group 2 is the title, empty when the opening mark has none, and group 3 the text. The text
    // is matched lazily, so each section ends at the nearest closing mark; a greedy match would
    // swallow everything up to the last one. [\s\S] is there because "." does not match a line
    // break.
    static const std::regex section(
        R"(<!-- windows-readme(: ([^\n]*?))? -->\n([\s\S]*?)<!-- /windows-readme -->)");
    std::vector<std::pair<std::string, std::string>> sections;
    for (auto it = std::sregex_iterator(AMarkdown.begin(), AMarkdown.end(), section);
         it != std::sregex_iterator(); ++it)
        sections.emplace_back((*it)[2].str(), (*it)[3].str());
    return sections;
}

TEST(WindowsReadme, IsMadeFromTheMarkedSectionsOfTheManual) {
    TTempFolder folder("readme");
    const fs::path readme = folder.Path() / "README.txt";
    // CMake takes -D definitions for a script only before -P, so the order of these arguments
    // matters.
    const TCommandResult made =
        RunCommand({PINGARNYA_CMAKE_COMMAND, "-DOUTPUT=" + readme.string(), "-P",
                    (SourceFolder() / "cmake" / "WindowsReadme.cmake").string()},
                   30000);
    // An ASSERT: if the script failed there may be no README.txt to read.
    ASSERT_EQ(made.ExitCode, 0) << made.Output;
    const std::string text = ReadBytes(readme);

    ASSERT_EQ(text.compare(0, 3, "\xef\xbb\xbf"), 0) << "no byte-order mark: Notepad reads ANSI";
    // Each line feed must follow a carriage return; the test of at > 0 keeps a leading one from
    // reading before the text. ASSERT stops at the first bad line instead of reporting each.
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
        ASSERT_TRUE(at > 0 && text[at - 1] == '\r') << "a line without CR LF at byte " << at;
    for (const char* markdown : {"`", "](", "<!--", "-->"})
        EXPECT_EQ(text.find(markdown), std::string::npos) << "Markdown left: " << markdown;

    int sections = 0;
    std::set<std::string> titles;
    // Only sections on these pages are looked for; a marked section on another page has to be
    // added here to be checked.
    for (const char* page : {"docs/operating.md", "docs/windows.md", "docs/host-list.md",
                             "docs/alerts.md", "docs/metrics.md", "docs/service.md"}) {
        for (const auto& [title, body] : MarkedSections(ReadBytes(SourceFolder() / page))) {
            ++sections;
            // insert's second is false for a title already met, on this page or an earlier one.
            // Untitled sections may repeat.
            EXPECT_TRUE(title.empty() || titles.insert(title).second)
                << page << ": the section " << title << " is in README.txt twice";
            if (!title.empty()) {
                // The underline has one hyphen per byte of the title, so a title of 7 ASCII
                // letters takes 7 hyphens.
                const std::string heading =
                    title + "\r\n" + std::string(title.size(), '-') + "\r\n";
                EXPECT_NE(text.find(heading), std::string::npos) << "no heading " << title;
            }
            // The first line of the section, with what the plain text drops dropped.
            std::string first = body.substr(0, body.find('\n'));
            first.erase(std::remove(first.begin(), first.end(), '`'), first.end());
            // Only the first line is looked up, and it must end where the Markdown line ends.
            // Backticks are the only markup removed, so a section must not start with a line that
            // holds a link: its "](" may not appear in README.txt.
            EXPECT_NE(text.find(first + "\r\n"), std::string::npos)
                << page << ": the section " << title << " starting\n  " << first
                << "\nis not in README.txt";
        }
    }
    // Guards the loop above, which checks nothing when the marks are no longer found.
    EXPECT_GE(sections, 3) << "README.txt is made from fewer sections than the zip needs";
}

}  // namespace
}  // namespace pingarnya::testing
