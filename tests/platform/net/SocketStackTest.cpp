#include <gtest/gtest.h>

#include <optional>
#include <type_traits>

#include "FakeSocketOs.h"
#include "platform/net/NetComponent.h"
#include "platform/net/NetExceptions.h"
#include "platform/net/SocketStack.h"

namespace pingarnya {
namespace {

struct TDottedCase {
    const char* Text;
    bool Accepted;
};

void PrintTo(const TDottedCase& ACase, std::ostream* AOut) {
    *AOut << '"' << ACase.Text << '"';
}

class IsDottedAddressTest : public ::testing::TestWithParam<TDottedCase> {};

TEST_P(IsDottedAddressTest, AcceptsExactlyFourNumbersUpTo255) {
    EXPECT_EQ(TSocketStack::IsDottedAddress(GetParam().Text), GetParam().Accepted)
        << '"' << GetParam().Text << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Table, IsDottedAddressTest,
    ::testing::Values(
        TDottedCase{"10.0.0.1", true}, TDottedCase{" 10.0.0.1", true},
        TDottedCase{"0.0.0.0", true}, TDottedCase{"255.255.255.255", true},
        TDottedCase{"192.168.1.10", true}, TDottedCase{"010.000.000.001", true},
        TDottedCase{"$0A.x0.X1.0xFF", true}, TDottedCase{"0X7f.$ff.xA.1", true},
        TDottedCase{"+10.-0.0.1", true}, TDottedCase{"  1. 2.  3.   4", true},
        TDottedCase{"10.0.0", false},          // fourth part empty
        TDottedCase{"10.0.0.1.5", false},      // fourth part "1.5"
        TDottedCase{"256.1.1.1", false}, TDottedCase{"1.1.1.256", false},
        TDottedCase{"10.0.0.1 ", false},       // trailing blank
        TDottedCase{"-1.0.0.1", false}, TDottedCase{"$100.0.0.1", false},
        TDottedCase{"", false}, TDottedCase{"...", false}, TDottedCase{"1..2.3", false},
        TDottedCase{"$.0.0.1", false}, TDottedCase{"0x.0.0.1", false},
        TDottedCase{"x.0.0.1", false}, TDottedCase{"+-1.0.0.1", false},
        TDottedCase{"1 0.0.0.1", false}, TDottedCase{"0xG.0.0.1", false},
        TDottedCase{"99999999999999999999.0.0.1", false},
        TDottedCase{"4294967297.0.0.1", false},  // 2^32 + 1 must not wrap to 1
        TDottedCase{"localhost", false}, TDottedCase{"\t10.0.0.1", false}));

TEST(ParseDottedAddressTest, ReadsEachFormAsItsNumber) {
    EXPECT_EQ(TSocketStack::ParseDottedAddress(" $C0.x0A8.+0.0x01"),
              (TIpv4Address{192, 168, 0, 1}));
    EXPECT_EQ(TSocketStack::ParseDottedAddress("127.0.0.1"), (TIpv4Address{127, 0, 0, 1}));
}

TEST(FormatDottedAddressTest, WritesBytesInOrderWithoutLeadingZeros) {
    EXPECT_EQ(TSocketStack::FormatDottedAddress(TIpv4Address{0xC0, 0xA8, 0x00, 0x01}),
              "192.168.0.1");
    EXPECT_EQ(TSocketStack::FormatDottedAddress(TIpv4Address{0, 0, 0, 0}), "0.0.0.0");
    EXPECT_EQ(TSocketStack::FormatDottedAddress(TIpv4Address{10, 100, 99, 205}), "10.100.99.205");
    EXPECT_EQ(TSocketStack::FormatDottedAddress(TIpv4Address{255, 255, 255, 255}),
              "255.255.255.255");
}

struct TErrorTextCase {
    int Code;
    const char* Text;
};

void PrintTo(const TErrorTextCase& ACase, std::ostream* AOut) { *AOut << ACase.Code; }

class SocketErrorTextTest : public ::testing::TestWithParam<TErrorTextCase> {};

TEST_P(SocketErrorTextTest, GivesTheTableTextAfterTheCode) {
    EXPECT_EQ(TSocketStack::SocketErrorText(GetParam().Code),
              "Socket Error # " + std::to_string(GetParam().Code) + "\r\n" + GetParam().Text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SocketErrorTextTest,
    ::testing::Values(
        TErrorTextCase{10004, "Interrupted system call."}, TErrorTextCase{10009, "Bad file number."},
        TErrorTextCase{10013, "Access denied."}, TErrorTextCase{10014, "Bad address."},
        TErrorTextCase{10022, "Invalid argument."}, TErrorTextCase{10024, "Too many open files."},
        TErrorTextCase{10035, "Operation would block. "},
        TErrorTextCase{10036, "Operation now in progress."},
        TErrorTextCase{10037, "Operation already in progress."},
        TErrorTextCase{10038, "Socket operation on non-socket."},
        TErrorTextCase{10039, "Destination address required."},
        TErrorTextCase{10040, "Message too long."},
        TErrorTextCase{10041, "Protocol wrong type for socket."},
        TErrorTextCase{10042, "Bad protocol option."}, TErrorTextCase{10043, "Protocol not supported."},
        TErrorTextCase{10044, "Socket type not supported."},
        TErrorTextCase{10045, "Operation not supported on socket."},
        TErrorTextCase{10046, "Protocol family not supported."},
        TErrorTextCase{10047, "Address family not supported by protocol family."},
        TErrorTextCase{10048, "Address already in use."},
        TErrorTextCase{10049, "Cannot assign requested address."},
        TErrorTextCase{10050, "Network is down."}, TErrorTextCase{10051, "Network is unreachable."},
        TErrorTextCase{10052, "Net dropped connection or reset."},
        TErrorTextCase{10053, "Software caused connection abort."},
        TErrorTextCase{10054, "Connection reset by peer."},
        TErrorTextCase{10055, "No buffer space available."},
        TErrorTextCase{10056, "Socket is already connected."},
        TErrorTextCase{10057, "Socket is not connected."},
        TErrorTextCase{10058, "Cannot send or receive after socket is closed."},
        TErrorTextCase{10059, "Too many references, cannot splice."},
        TErrorTextCase{10060, "Connection timed out."}, TErrorTextCase{10061, "Connection refused."},
        TErrorTextCase{10062, "Too many levels of symbolic links."},
        TErrorTextCase{10063, "File name too long."}, TErrorTextCase{10064, "Host is down."},
        TErrorTextCase{10065, "No route to host."}, TErrorTextCase{10066, "Directory not empty"},
        TErrorTextCase{11001, "Host not found."},
        // Codes without a row end in the line break.
        TErrorTextCase{0, ""}, TErrorTextCase{10000, ""}, TErrorTextCase{11002, ""},
        TErrorTextCase{-1, ""}));

TEST(SocketErrorTextTest, ConnectionRefusedReadsAsTwoLines) {
    EXPECT_EQ(TSocketStack::SocketErrorText(10061), "Socket Error # 10061\r\nConnection refused.");
}

// A component keeps the stack alive; the tests below need one.
class TStackUser : public TNetComponent {};

struct TResolveCase {
    const char* Host;
    const char* Expected;       // nullptr: raises
    int ErrorCode;              // when it raises
    std::vector<std::string> Lookups;
};

void PrintTo(const TResolveCase& ACase, std::ostream* AOut) { *AOut << '"' << ACase.Host << '"'; }

class ResolveHostAddressTest : public ::testing::TestWithParam<TResolveCase> {};

TEST_P(ResolveHostAddressTest, LooksUpOnlyWhatIsNoDottedAddress) {
    fake::TFakeSocketOs os;
    os.AddHost("router", "198.18.0.7");
    os.AddHost("fakehost", "198.18.0.5");  // this machine's name in the fake
    TStackUser user;
    const TResolveCase& row = GetParam();
    if (row.Expected != nullptr) {
        EXPECT_EQ(SocketStack().ResolveHostAddress(row.Host), row.Expected);
    } else {
        try {
            SocketStack().ResolveHostAddress(row.Host);
            ADD_FAILURE() << "no exception";
        } catch (const ESocketError& e) {
            EXPECT_EQ(e.ErrorCode(), row.ErrorCode);
            EXPECT_EQ(e.Message(), TSocketStack::SocketErrorText(row.ErrorCode));
            EXPECT_EQ(SocketStack().LastError(), row.ErrorCode);
        }
    }
    EXPECT_EQ(os.Lookups(), row.Lookups);
    EXPECT_EQ(os.OpenCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ResolveHostAddressTest,
    ::testing::Values(
        TResolveCase{"LOCALHOST", "127.0.0.1", 0, {}}, TResolveCase{"localhost", "127.0.0.1", 0, {}},
        TResolveCase{"LocalHost", "127.0.0.1", 0, {}},
        TResolveCase{"192.168.1.10", "192.168.1.10", 0, {}},
        TResolveCase{" 10.0.0.1", " 10.0.0.1", 0, {}},  // given back unchanged
        TResolveCase{"router", "198.18.0.7", 0, {"router"}},
        TResolveCase{"10.0.0", nullptr, 11001, {"10.0.0"}},
        TResolveCase{"10.0.0.1.5", nullptr, 11001, {"10.0.0.1.5"}},
        TResolveCase{"localhost.", nullptr, 11001, {"localhost."}},
        // An empty name is this machine: its own name looked up.
        TResolveCase{"", "198.18.0.5", 0, {"fakehost"}}));

TEST(ResolveHostAddressTest, EmptyNameFallsBackToLoopbackWhenOwnNameIsUnknown) {
    fake::TFakeSocketOs os;
    os.SetHostName("unlisted");
    TStackUser user;
    EXPECT_EQ(SocketStack().ResolveHostAddress(""), "127.0.0.1");
    os.FailNext(fake::TOsCall::GetHostName, 10014);
    EXPECT_EQ(SocketStack().ResolveHostAddress(""), "127.0.0.1");
    EXPECT_EQ(os.Lookups(), std::vector<std::string>{"unlisted"});
}

TEST(ResolveHostAddressTest, LookupFailuresCarryTheirWinsockCodes) {
    fake::TFakeSocketOs os;
    TStackUser user;
    for (int code : {WsaHostNotFound, WsaTryAgain, WsaNoRecovery, WsaNoData}) {
        os.FailNext(fake::TOsCall::Lookup, code);
        try {
            SocketStack().ResolveHostAddress("router");
            ADD_FAILURE() << code;
        } catch (const ESocketError& e) {
            EXPECT_EQ(e.ErrorCode(), code);
        }
    }
}

TEST(CheckSocketResultTest, OnlyMinusOneRaises) {
    fake::TFakeSocketOs os;
    TStackUser user;
    for (int result : {0, 1, 1024, -2, -10040}) {
        EXPECT_NO_THROW(SocketStack().CheckSocketResult(result)) << result;
    }
    os.FailNext(fake::TOsCall::Receive, 10054);
    uint8_t byte = 0;
    const int result = os.Receive(3, &byte, 1);
    try {
        SocketStack().CheckSocketResult(result);
        ADD_FAILURE() << "no exception";
    } catch (const ESocketError& e) {
        EXPECT_EQ(e.ErrorCode(), 10054);
        EXPECT_STREQ(e.what(), "Socket Error # 10054\r\nConnection reset by peer.");
    }
}

TEST(SocketStackLifeTest, LivesFromFirstComponentToLast) {
    ASSERT_EQ(TNetComponent::InstanceCount(), 0);
    EXPECT_FALSE(SocketStackExists());
    EXPECT_THROW(SocketStack(), EStackError);
    std::optional<TStackUser> first(std::in_place);
    EXPECT_TRUE(SocketStackExists());
    TSocketStack* stack = &SocketStack();
    {
        TStackUser second;
        EXPECT_EQ(TNetComponent::InstanceCount(), 2);
        EXPECT_EQ(&SocketStack(), stack);  // one per process
    }
    EXPECT_TRUE(SocketStackExists());
    first.reset();
    EXPECT_EQ(TNetComponent::InstanceCount(), 0);
    EXPECT_FALSE(SocketStackExists());
    TStackUser again;  // a new stack after the last one went
    EXPECT_TRUE(SocketStackExists());
}

// The tree the guards and the error box rely on.
static_assert(std::is_base_of_v<Exception, ENetException>);
static_assert(std::is_base_of_v<ENetException, ESocketError>);
static_assert(std::is_base_of_v<ENetException, EInvalidSocket>);
static_assert(std::is_base_of_v<ESocketHandleError, EPackageSizeTooBig>);
static_assert(std::is_base_of_v<ESocketHandleError, ENotAllBytesSent>);
static_assert(std::is_base_of_v<ESilentException, EConnClosedGracefully>);
static_assert(std::is_base_of_v<EStackError, EStackInitializationFailed>);
static_assert(std::is_base_of_v<ENetException, EWS2StubError>);

TEST(NetExceptionsTest, ClassNamesAndStubErrorMessage) {
    const EConnClosedGracefully closed("Connection Closed Gracefully.");
    const Exception& asGeneral = closed;
    EXPECT_STREQ(asGeneral.ClassName(), "EConnClosedGracefully");
    EXPECT_STREQ(ESocketError(10061, "x").ClassName(), "ESocketError");
    EXPECT_STREQ(EStackInitializationFailed("Winsock Initialization Error.").ClassName(),
                 "EStackInitializationFailed");
    const EWS2StubError withCode(126, "The specified module could not be found.",
                                 "Error on loading Winsock2 library (WS2_32.DLL)");
    EXPECT_EQ(withCode.Message(),
              "Error on loading Winsock2 library (WS2_32.DLL): The specified module could not be found.");
    EXPECT_EQ(withCode.Title(), "Error on loading Winsock2 library (WS2_32.DLL)");
    EXPECT_EQ(EWS2StubError(0, "", "Error on loading Winsock2 library (WS2_32.DLL)").Message(),
              "Error on loading Winsock2 library (WS2_32.DLL)");
}

}  // namespace
}  // namespace pingarnya
