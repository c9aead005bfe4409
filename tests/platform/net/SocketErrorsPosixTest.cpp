#include <gtest/gtest.h>

#include <errno.h>
#include <netdb.h>

#include "platform/net/SocketOs_posix.h"

namespace pingarnya {
namespace {

struct TErrnoCase {
    int Errno;
    int Winsock;
};

void PrintTo(const TErrnoCase& ACase, std::ostream* AOut) { *AOut << "errno " << ACase.Errno; }

class WinsockErrorFromErrnoTest : public ::testing::TestWithParam<TErrnoCase> {};

TEST_P(WinsockErrorFromErrnoTest, MapsByMeaning) {
    EXPECT_EQ(posix::WinsockErrorFromErrno(GetParam().Errno), GetParam().Winsock)
        << "errno " << GetParam().Errno;
}

// The ones whose Linux numbers differ from errno + 10000 matter most.
INSTANTIATE_TEST_SUITE_P(
    Table, WinsockErrorFromErrnoTest,
    ::testing::Values(TErrnoCase{ECONNREFUSED, 10061}, TErrnoCase{ENETUNREACH, 10051},
                      TErrnoCase{EHOSTUNREACH, 10065}, TErrnoCase{EMSGSIZE, 10040},
                      TErrnoCase{EACCES, 10013}, TErrnoCase{EPERM, 10013},
                      TErrnoCase{EWOULDBLOCK, 10035}, TErrnoCase{EINTR, 10004},
                      TErrnoCase{EBADF, 10009}, TErrnoCase{EINVAL, 10022},
                      TErrnoCase{ENOTSOCK, 10038}, TErrnoCase{ENOBUFS, 10055},
                      TErrnoCase{EAFNOSUPPORT, 10047}, TErrnoCase{EPROTONOSUPPORT, 10043},
                      TErrnoCase{ENETDOWN, 10050}, TErrnoCase{EHOSTDOWN, 10064},
                      TErrnoCase{ETIMEDOUT, 10060}, TErrnoCase{ENOTEMPTY, 10066},
                      TErrnoCase{ELOOP, 10062}, TErrnoCase{ENAMETOOLONG, 10063},
                      // no counterpart: passed on, so the message carries no wrong text
                      TErrnoCase{EIO, EIO}, TErrnoCase{ENOSTR, ENOSTR}));

TEST(WinsockErrorFromHErrnoTest, LookupFailuresGet11001To11004) {
    EXPECT_EQ(posix::WinsockErrorFromHErrno(HOST_NOT_FOUND, 0), 11001);
    EXPECT_EQ(posix::WinsockErrorFromHErrno(TRY_AGAIN, 0), 11002);
    EXPECT_EQ(posix::WinsockErrorFromHErrno(NO_RECOVERY, 0), 11003);
    EXPECT_EQ(posix::WinsockErrorFromHErrno(NO_DATA, 0), 11004);
    EXPECT_EQ(posix::WinsockErrorFromHErrno(NETDB_INTERNAL, ENOBUFS), 10055);
    EXPECT_EQ(posix::WinsockErrorFromHErrno(NETDB_INTERNAL, 0), 11003);
}

}  // namespace
}  // namespace pingarnya
