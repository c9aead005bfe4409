// The raw-socket right on Linux: CAP_NET_RAW, through libcap.
#include <sys/capability.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/net/RawRights.h"
#include "platform/rtl/ProgramFolder.h"

namespace pingarnya {

namespace {

cap_value_t GRawRight[] = {CAP_NET_RAW};

bool HasFlag(cap_t ASets, cap_flag_t AFlag) {
    cap_flag_value_t value = CAP_CLEAR;
    return cap_get_flag(ASets, CAP_NET_RAW, AFlag, &value) == 0 && value == CAP_SET;
}

// Sets the raw-socket right in the effective set of the calling thread on or off.
bool SetEffective(cap_flag_value_t AValue) {
    cap_t sets = cap_get_proc();
    if (sets == nullptr) return false;
    const bool done = cap_set_flag(sets, CAP_EFFECTIVE, 1, GRawRight, AValue) == 0 &&
                      cap_set_proc(sets) == 0;
    cap_free(sets);
    return done;
}

// Whether only root can change APath: owned by root, writable by neither group nor others.
bool OnlyRootCanChange(const std::string& APath) {
    struct stat info {};
    return stat(APath.c_str(), &info) == 0 && info.st_uid == 0 &&
           (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Qt loads plugins from the folder that holds the program file, whatever the environment
// says, and nothing turns that off. A right given by the file is therefore only kept when
// nobody but root can put anything there, nor change the file (or link it elsewhere).
bool ProgramPlaceIsRootOnly() {
    const std::string path = ProgramFilePath();
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return false;
    return OnlyRootCanChange(path) && OnlyRootCanChange(slash == 0 ? "/" : path.substr(0, slash));
}

}  // namespace

bool KeepOnlyRawSocketRight() {
    // Root's log may sit in a folder that only root's override can write; root keeps it all.
    if (geteuid() == 0) return true;
    cap_t current = cap_get_proc();
    if (current == nullptr) return false;
    const bool rawPermitted = HasFlag(current, CAP_PERMITTED) && ProgramPlaceIsRootOnly();
    cap_free(current);

    cap_t kept = cap_init();  // every set empty
    if (kept == nullptr) return false;
    bool done = !rawPermitted || cap_set_flag(kept, CAP_PERMITTED, 1, GRawRight, CAP_SET) == 0;
    done = done && cap_set_proc(kept) == 0;
    cap_free(kept);
    // The kernel empties the ambient set already, since nothing is inheritable any more; this
    // says so once more where the kernel knows ambient rights at all.
    if (done && CAP_AMBIENT_SUPPORTED()) done = cap_reset_ambient() == 0;
    return done;
}

TRawSocketRight::TRawSocketRight() {
    const int savedErrno = errno;
    cap_t sets = cap_get_proc();
    if (sets != nullptr) {
        // Root, or a process that never had the right: nothing to raise.
        const bool raise = HasFlag(sets, CAP_PERMITTED) && !HasFlag(sets, CAP_EFFECTIVE);
        cap_free(sets);
        FRaised = raise && SetEffective(CAP_SET);
    }
    errno = savedErrno;
}

TRawSocketRight::~TRawSocketRight() {
    if (!FRaised) return;
    const int savedErrno = errno;
    // Lowering a right never needs one, so this cannot fail short of a broken kernel; going
    // on with the right effective would be worse than stopping.
    if (!SetEffective(CAP_CLEAR)) std::abort();
    errno = savedErrno;
}

}  // namespace pingarnya
