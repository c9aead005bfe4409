// Which processes count as running with raised rights. Each case is a forked child that takes
// on an identity and a set of capabilities and answers through its exit status. A process
// whose file gave it rights (AT_SECURE) is shown by the rights probe in the namespace tests.

#include <gtest/gtest.h>

#include <sys/capability.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <grp.h>

#include "platform/rtl/Privilege.h"

namespace pingarnya {
namespace {

enum class TRights { Root, NobodyWithout, NobodyEffective, NobodyPermittedOnly };

// 1 when the child found raised rights, 0 when not, other values when it could not set up.
int AskInChild(TRights ARights) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (ARights != TRights::Root) {
            // Keep the permitted set across the change of uid, then set the wanted sets.
            const gid_t groups[1] = {65534};
            if (prctl(PR_SET_KEEPCAPS, 1) != 0 || setgroups(1, groups) != 0 || setgid(65534) != 0 ||
                setuid(65534) != 0)
                _exit(10);
            cap_t sets = cap_init();
            cap_value_t raw[] = {CAP_NET_RAW};
            if (ARights != TRights::NobodyWithout)
                cap_set_flag(sets, CAP_PERMITTED, 1, raw, CAP_SET);
            if (ARights == TRights::NobodyEffective)
                cap_set_flag(sets, CAP_EFFECTIVE, 1, raw, CAP_SET);
            if (cap_set_proc(sets) != 0) _exit(11);
            cap_free(sets);
        }
        _exit(RunsWithRaisedRights() ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Privilege, RaisedForRootAndForAnyEffectiveRight) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to take on other ids and capabilities";
    struct TCase {
        const char* Name;
        TRights Rights;
        int Raised;
    };
    const TCase cases[] = {
        {"root", TRights::Root, 1},
        {"nobody without rights", TRights::NobodyWithout, 0},
        {"nobody with an effective right", TRights::NobodyEffective, 1},
        {"nobody with a right permitted only", TRights::NobodyPermittedOnly, 0},
    };
    for (const TCase& c : cases) EXPECT_EQ(AskInChild(c.Rights), c.Raised) << c.Name;
}

}  // namespace
}  // namespace pingarnya
