/*
 * Gives tests a scratch folder on disk that lives as long as its object, and whole-file byte reads
 * and writes to fill and inspect it.
 */
#pragma once

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace pingarnya::testing {

// A folder unique to this process and test, removed with everything in it on destruction.
class TTempFolder {
public:
    explicit TTempFolder(const std::string& ATag = "t") {
        static int serial = 0;
        // The counter is shared by all tags: "t" then "mixed" in process 4242 give
        // pingarnya-t-4242-1 and pingarnya-mixed-4242-2.
        FPath = std::filesystem::temp_directory_path() /
                ("pingarnya-" + ATag + "-" + std::to_string(::getpid()) + "-" +
                 std::to_string(++serial));
        // Process ids are reused, so a killed run may have left this same name behind.
        std::filesystem::remove_all(FPath);
        std::filesystem::create_directories(FPath);
    }
    ~TTempFolder() {
        std::error_code ignored;
        // Removing entries needs owner rights on the folder, which a test may have taken away;
        // error codes keep the destructor from throwing.
        std::filesystem::permissions(FPath, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(FPath, ignored);
    }
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    const std::filesystem::path& Path() const { return FPath; }
    // The folder as ProgramFolder gives it: ending in "/".
    std::string Folder() const { return FPath.string() + "/"; }

private:
    std::filesystem::path FPath;
};

inline std::string ReadBytes(const std::filesystem::path& APath) {
    // A file that can't be opened reads as an empty string.
    std::ifstream file(APath, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::filesystem::path& APath, const std::string& ABytes) {
    std::ofstream file(APath, std::ios::binary | std::ios::trunc);
    file.write(ABytes.data(), static_cast<std::streamsize>(ABytes.size()));
}

}  // namespace pingarnya::testing
