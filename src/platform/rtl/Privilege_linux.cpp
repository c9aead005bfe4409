// Raised rights on Linux: the kernel's secure-execution flag, root's uid, or any effective
// capability.
#include <sys/auxv.h>
#include <sys/capability.h>
#include <unistd.h>

#include "platform/rtl/Privilege.h"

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

}  // namespace

bool RunsWithRaisedRights() {
    // AT_SECURE is set at exec whenever the file gave rights (set-user-id, set-group-id, file
    // capabilities), and stays set after the process drops them.
    return getauxval(AT_SECURE) != 0 || geteuid() == 0 || HoldsEffectiveCapability();
}

}  // namespace pingarnya
