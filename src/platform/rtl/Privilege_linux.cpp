// Raised rights on Linux: the kernel's secure-execution flag, root's uid, or any effective
// capability. The raw-socket right: CAP_NET_RAW. Both through libcap.
#include <sys/auxv.h>
#include <sys/capability.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/rtl/Privilege.h"
#include "platform/rtl/ProgramFolder.h"

namespace pingarnya {

namespace {

// Whether the calling thread holds any capability in its effective set. When the sets cannot
// be read, the answer is yes: the callers then take the careful path.
bool HoldsEffectiveCapability() {
    cap_t current = cap_get_proc();
    if (current == nullptr) return true;
    cap_t none = cap_init();
    if (none == nullptr) {
        cap_free(current);
        return true;
    }
    const int differs = cap_compare(current, none);
    cap_free(none);
    cap_free(current);
    return differs < 0 || CAP_DIFFERS(differs, CAP_EFFECTIVE);
}

cap_value_t GRawRight[] = {CAP_NET_RAW};

bool HasFlag(cap_t ASets, cap_flag_t AFlag) {
    cap_flag_value_t value = CAP_CLEAR;
    return cap_get_flag(ASets, CAP_NET_RAW, AFlag, &value) == 0 && value == CAP_SET;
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

// The sets to put in force to raise the raw-socket right and to lower it again, made from
// one reading of the process's sets; null when there is nothing to raise (root, or no right
// permitted). Rights change only through KeepOnlyRawSocketRight, which has them read afresh,
// and TRawSocketRight, which puts them back; so an open makes only the two calls that change
// them. Made once, never freed.
struct TRaiseSets {
    cap_t Raise = nullptr;
    cap_t Lower = nullptr;
};

std::mutex GRaiseLock;
bool GRaiseRead = false;
TRaiseSets GRaiseSets;

TRaiseSets RaiseSets() {
    std::lock_guard<std::mutex> lock(GRaiseLock);
    if (!GRaiseRead) {
        GRaiseRead = true;
        GRaiseSets = {};
        cap_t sets = cap_get_proc();
        if (sets != nullptr && HasFlag(sets, CAP_PERMITTED) && !HasFlag(sets, CAP_EFFECTIVE)) {
            cap_t raise = cap_dup(sets);
            if (raise != nullptr &&
                cap_set_flag(raise, CAP_EFFECTIVE, 1, GRawRight, CAP_SET) == 0) {
                GRaiseSets = {raise, sets};
                return GRaiseSets;
            }
            if (raise != nullptr) cap_free(raise);
        }
        if (sets != nullptr) cap_free(sets);
    }
    return GRaiseSets;
}

// The next TRawSocketRight reads the sets again.
void ForgetRaiseSets() {
    std::lock_guard<std::mutex> lock(GRaiseLock);
    GRaiseRead = false;  // the sets made before stay allocated: a right may still hold them
}

}  // namespace

bool RunsWithRaisedRights() {
    // AT_SECURE is set at exec whenever the file gave rights (set-user-id, set-group-id, file
    // capabilities), and stays set after the process drops them.
    return getauxval(AT_SECURE) != 0 || geteuid() == 0 || HoldsEffectiveCapability();
}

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
    ForgetRaiseSets();
    // The kernel empties the ambient set already, since nothing is inheritable any more; this
    // says so once more where the kernel knows ambient rights at all.
    if (done && CAP_AMBIENT_SUPPORTED()) done = cap_reset_ambient() == 0;
    return done;
}

TRawSocketRight::TRawSocketRight() {
    const int savedErrno = errno;
    // Root, or a process that never had the right: nothing to raise.
    const TRaiseSets sets = RaiseSets();
    if (sets.Raise != nullptr && cap_set_proc(sets.Raise) == 0) FLower = sets.Lower;
    errno = savedErrno;
}

TRawSocketRight::~TRawSocketRight() {
    if (FLower == nullptr) return;
    const int savedErrno = errno;
    // Lowering a right never needs one, so this cannot fail short of a broken kernel; going
    // on with the right effective would be worse than stopping.
    if (cap_set_proc(static_cast<cap_t>(FLower)) != 0) std::abort();
    errno = savedErrno;
}

}  // namespace pingarnya
