#pragma once

// A tiny tmpfs of a test's own (a full disk, a read-only folder), unmounted in every case.
// Linux only; root only: a test that finds it not mounted skips.

#include <sys/mount.h>

#include <filesystem>

namespace pingarnya::testing {

class TTinyMount {
public:
    TTinyMount(const std::filesystem::path& APath, const char* AOptions, unsigned long AFlags = 0)
        : FPath(APath) {
        std::filesystem::create_directories(APath);
        FMounted = ::mount("tmpfs", APath.c_str(), "tmpfs", AFlags, AOptions) == 0;
    }
    ~TTinyMount() {
        if (FMounted) ::umount2(FPath.c_str(), MNT_DETACH);
    }
    TTinyMount(const TTinyMount&) = delete;
    TTinyMount& operator=(const TTinyMount&) = delete;
    bool Mounted() const { return FMounted; }

private:
    std::filesystem::path FPath;
    bool FMounted = false;
};

}  // namespace pingarnya::testing
