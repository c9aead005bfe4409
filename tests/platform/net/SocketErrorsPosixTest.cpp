/*
 * Checks how POSIX error numbers, and the h_errno values of failed host lookups, are turned into
 * Winsock numbers. Two tables feed parameterized tests that call the translation functions
 * directly, so no socket is opened for them. A last test takes the whole path instead: the native
 * LookupHost fails on an impossible name, and the translated code is read back through LastError.
 */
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

// googletest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of the
// case type. Without it a failed row would be shown as raw bytes.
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

// Errno is the second input of the translation and decides the result when HErrno is
// NETDB_INTERNAL: ENOBUFS gives 10055, ERANGE gives 11001, and 0 gives 11003.
struct THErrnoCase {
    const char* Name;
    int HErrno;
    int Errno;
    int Expected;
};

void PrintTo(const THErrnoCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class WinsockErrorFromHErrnoTest : public ::testing::TestWithParam<THErrnoCase> {};

TEST_P(WinsockErrorFromHErrnoTest, LookupFailuresGetTheLookupsCodes) {
    EXPECT_EQ(posix::WinsockErrorFromHErrno(GetParam().HErrno, GetParam().Errno),
              GetParam().Expected);
}

// The names given by the lambda at the end become part of the test names, so they must be unique
// and hold nothing but letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Table, WinsockErrorFromHErrnoTest,
    ::testing::Values(THErrnoCase{"HostNotFound", HOST_NOT_FOUND, 0, 11001},
                      THErrnoCase{"TryAgain", TRY_AGAIN, 0, 11002},
                      THErrnoCase{"NoRecovery", NO_RECOVERY, 0, 11003},
                      THErrnoCase{"NoData", NO_DATA, 0, 11004},
                      // errno with a meaning of its own in the error table keeps it
                      THErrnoCase{"InternalOutOfBuffers", NETDB_INTERNAL, ENOBUFS, 10055},
                      THErrnoCase{"InternalTooManyFiles", NETDB_INTERNAL, EMFILE, 10024},
                      THErrnoCase{"InternalWithoutErrno", NETDB_INTERNAL, 0, 11003},
                      // errno without one: the lookup's own codes, never a bare errno
                      THErrnoCase{"NameTooLongForAnAnswer", NETDB_INTERNAL, ERANGE, 11001},
                      THErrnoCase{"NoSuchFile", NETDB_INTERNAL, ENOENT, 11003},
                      THErrnoCase{"UnknownHErrnoWithERange", 99, ERANGE, 11001}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// The real resolver, given a name far longer than any answer can hold.
TEST(LookupHostPosixTest, OverLongNameIsHostNotFound) {
    // 3u << 20 is 3,145,728 bytes.
    const std::string name(3u << 20, 'a');
    TIpv4Address address{};
    TSocketOs& os = NativeSocketOs();
    ASSERT_FALSE(os.LookupHost(name, address));
    // Read straight after the failed lookup, before another call on the same object can replace
    // the code.
    const int code = os.LastError();
    // The range covers the four lookup codes, 11001 to 11004. An untranslated errno such as ERANGE
    // is far below it and would fail here.
    EXPECT_GE(code, 11001);
    EXPECT_LE(code, 11004);
}

}  // namespace
}  // namespace pingarnya
