/*
 * These tests check dotted-address parsing and formatting, the texts for socket error numbers,
 * host resolution, result checking, and the lifetime of the one socket stack all components share.
 * Tables of rows drive the parameterised tests, and most of the rest play out single scenarios. A
 * test that needs the stack first makes a component, because SocketStack() throws while none
 * exists. Where a fake operating system is used, it is declared before that component, so it is
 * destroyed after it. The fake records lookups and waits and can be told to fail its next call;
 * tests without it run on the platform's own sockets.
 */
#include <gtest/gtest.h>

#include <optional>
#include <type_traits>

#include "FakeSocketOs.h"
#include "platform/net/AntiFreeze.h"
#include "platform/net/NetComponent.h"
#include "platform/net/NetExceptions.h"
#include "platform/net/SocketStack.h"

namespace pingarnya {
namespace {

struct TDottedCase {
    const char* Text;
    bool Accepted;
};

// GoogleTest finds this overload through the namespace of TDottedCase, so it must stay beside the
// type; without it a failing row would be printed as raw bytes. The quotes make blanks at the ends
// visible.
void PrintTo(const TDottedCase& ACase, std::ostream* AOut) { *AOut << '"' << ACase.Text << '"'; }

class IsDottedAddressTest : public ::testing::TestWithParam<TDottedCase> {};

TEST_P(IsDottedAddressTest, AcceptsExactlyFourNumbersUpTo255) {
    EXPECT_EQ(IsDottedAddress(GetParam().Text), GetParam().Accepted)
        << '"' << GetParam().Text << '"';
}

// The rows fix the grammar. The first three dots split the text and the fourth part takes all the
// rest, so "10.0.0.1.5" fails on "1.5". Each part may have leading blanks (not a tab), one sign,
// and a hex prefix of $, x or 0x in either case, but nothing after its digits. The range is
// checked on the value: "-0" passes as 0, while "-1" and "$100", which is 256, do not.
INSTANTIATE_TEST_SUITE_P(
    Table, IsDottedAddressTest,
    ::testing::Values(
        TDottedCase{"10.0.0.1", true}, TDottedCase{" 10.0.0.1", true}, TDottedCase{"0.0.0.0", true},
        TDottedCase{"255.255.255.255", true}, TDottedCase{"192.168.1.10", true},
        TDottedCase{"010.000.000.001", true}, TDottedCase{"$0A.x0.X1.0xFF", true},
        TDottedCase{"0X7f.$ff.xA.1", true}, TDottedCase{"+10.-0.0.1", true},
        TDottedCase{"  1. 2.  3.   4", true}, TDottedCase{"10.0.0", false},  // fourth part empty
        TDottedCase{"10.0.0.1.5", false},                                    // fourth part "1.5"
        TDottedCase{"256.1.1.1", false}, TDottedCase{"1.1.1.256", false},
        TDottedCase{"10.0.0.1 ", false},  // trailing blank
        TDottedCase{"-1.0.0.1", false}, TDottedCase{"$100.0.0.1", false}, TDottedCase{"", false},
        TDottedCase{"...", false}, TDottedCase{"1..2.3", false}, TDottedCase{"$.0.0.1", false},
        TDottedCase{"0x.0.0.1", false}, TDottedCase{"x.0.0.1", false},
        TDottedCase{"+-1.0.0.1", false}, TDottedCase{"1 0.0.0.1", false},
        TDottedCase{"0xG.0.0.1", false}, TDottedCase{"99999999999999999999.0.0.1", false},
        TDottedCase{"4294967297.0.0.1", false},  // 2^32 + 1 must not wrap to 1
        TDottedCase{"localhost", false}, TDottedCase{"\t10.0.0.1", false}));

TEST(ParseDottedAddressTest, ReadsEachFormAsItsNumber) {
    // By parts: $C0 is 12*16 = 192, x0A8 is 10*16 + 8 = 168, +0 is 0 and 0x01 is 1. The
    // parentheses around the expected value are needed, since the preprocessor would otherwise
    // split the macro's arguments at the commas inside the braces.
    EXPECT_EQ(ParseDottedAddress(" $C0.x0A8.+0.0x01"), (TIpv4Address{192, 168, 0, 1}));
    EXPECT_EQ(ParseDottedAddress("127.0.0.1"), (TIpv4Address{127, 0, 0, 1}));
}

TEST(FormatDottedAddressTest, WritesBytesInOrderWithoutLeadingZeros) {
    // The bytes are written in array order, the first one leftmost, and a zero byte still gives
    // one digit.
    EXPECT_EQ(FormatDottedAddress(TIpv4Address{0xC0, 0xA8, 0x00, 0x01}), "192.168.0.1");
    EXPECT_EQ(FormatDottedAddress(TIpv4Address{0, 0, 0, 0}), "0.0.0.0");
    EXPECT_EQ(FormatDottedAddress(TIpv4Address{10, 100, 99, 205}), "10.100.99.205");
    EXPECT_EQ(FormatDottedAddress(TIpv4Address{255, 255, 255, 255}), "255.255.255.255");
}

struct TErrorTextCase {
    int Code;
    const char* Text;
};

// The code alone identifies a row, so the text is left out of the test's printed parameter.
void PrintTo(const TErrorTextCase& ACase, std::ostream* AOut) { *AOut << ACase.Code; }

class SocketErrorTextTest : public ::testing::TestWithParam<TErrorTextCase> {};

// The heading and its line break are expected for every code, so a code without a text gives
// "Socket Error # 0\r\n" and not an empty string.
TEST_P(SocketErrorTextTest, GivesTheTableTextAfterTheCode) {
    EXPECT_EQ(TSocketStack::SocketErrorText(GetParam().Code),
              "Socket Error # " + std::to_string(GetParam().Code) + "\r\n" + GetParam().Text);
}

// The texts are compared byte for byte: the blank at the end of 10035 and the missing full stop of
// 10066 belong to what is expected, so tidying them here makes those rows fail.
INSTANTIATE_TEST_SUITE_P(
    Table, SocketErrorTextTest,
    ::testing::Values(
        TErrorTextCase{10004, "Interrupted system call."},
        TErrorTextCase{10009, "Bad file number."}, TErrorTextCase{10013, "Access denied."},
        TErrorTextCase{10014, "Bad address."}, TErrorTextCase{10022, "Invalid argument."},
        TErrorTextCase{10024, "Too many open files."},
        TErrorTextCase{10035, "Operation would block. "},
        TErrorTextCase{10036, "Operation now in progress."},
        TErrorTextCase{10037, "Operation already in progress."},
        TErrorTextCase{10038, "Socket operation on non-socket."},
        TErrorTextCase{10039, "Destination address required."},
        TErrorTextCase{10040, "Message too long."},
        TErrorTextCase{10041, "Protocol wrong type for socket."},
        TErrorTextCase{10042, "Bad protocol option."},
        TErrorTextCase{10043, "Protocol not supported."},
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
        TErrorTextCase{10060, "Connection timed out."},
        TErrorTextCase{10061, "Connection refused."},
        TErrorTextCase{10062, "Too many levels of symbolic links."},
        TErrorTextCase{10063, "File name too long."}, TErrorTextCase{10064, "Host is down."},
        TErrorTextCase{10065, "No route to host."}, TErrorTextCase{10066, "Directory not empty"},
        TErrorTextCase{11001, "Host not found."},
        // Codes without a row end in the line break.
        TErrorTextCase{0, ""}, TErrorTextCase{10000, ""}, TErrorTextCase{11002, ""},
        TErrorTextCase{-1, ""}));

// A plain TEST may share the name of the parameterised suite because that one is registered with
// its prefix, as Table/SocketErrorTextTest. A test filter has to name both to run both.
TEST(SocketErrorTextTest, ConnectionRefusedReadsAsTwoLines) {
    EXPECT_EQ(TSocketStack::SocketErrorText(10061), "Socket Error # 10061\r\nConnection refused.");
}

// A component keeps the stack alive; the tests below need one.
class TStackUser : public TNetComponent {};

// One host text and its outcome. Lookups lists the names that must reach the operating system, in
// order and as they arrive there; an empty list means the answer was found without asking it.
struct TResolveCase {
    const char* Host;
    const char* Expected;  // nullptr: raises
    int ErrorCode;         // when it raises
    std::vector<std::string> Lookups;
};

void PrintTo(const TResolveCase& ACase, std::ostream* AOut) { *AOut << '"' << ACase.Host << '"'; }

class ResolveHostAddressTest : public ::testing::TestWithParam<TResolveCase> {};

// The fake is never handed to the stack: constructing it is enough to put it in the place of the
// platform's sockets.
TEST_P(ResolveHostAddressTest, LooksUpOnlyWhatIsNoDottedAddress) {
    fake::TFakeSocketOs os;
    os.AddHost("router", "198.18.0.7");
    os.AddHost("fakehost", "198.18.0.5");  // this machine's name in the fake
    TStackUser user;
    const TResolveCase& row = GetParam();
    if (row.Expected != nullptr) {
        EXPECT_EQ(SocketStack().ResolveHostAddress(row.Host), row.Expected);
    } else {
        // The exception is caught by hand rather than with EXPECT_THROW because its code and
        // message are checked too; ADD_FAILURE covers the case where nothing is thrown.
        try {
            SocketStack().ResolveHostAddress(row.Host);
            ADD_FAILURE() << "no exception";
        } catch (const ESocketError& e) {
            EXPECT_EQ(e.ErrorCode(), row.ErrorCode);
            EXPECT_EQ(e.Message(), TSocketStack::SocketErrorText(row.ErrorCode));
            // The stack must still report the code after the exception has been thrown and caught.
            EXPECT_EQ(SocketStack().LastError(), row.ErrorCode);
        }
    }
    // Checked for successes and failures alike, so a row also fails when the right answer came by
    // way of a needless lookup.
    EXPECT_EQ(os.Lookups(), row.Lookups);
    EXPECT_EQ(os.OpenCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ResolveHostAddressTest,
    ::testing::Values(
        TResolveCase{"LOCALHOST", "127.0.0.1", 0, {}},
        TResolveCase{"localhost", "127.0.0.1", 0, {}},
        TResolveCase{"LocalHost", "127.0.0.1", 0, {}},
        TResolveCase{"192.168.1.10", "192.168.1.10", 0, {}},
        TResolveCase{" 10.0.0.1", " 10.0.0.1", 0, {}},  // given back unchanged
        TResolveCase{"router", "198.18.0.7", 0, {"router"}},
        TResolveCase{"10.0.0", nullptr, 11001, {"10.0.0"}},
        TResolveCase{"10.0.0.1.5", nullptr, 11001, {"10.0.0.1.5"}},
        TResolveCase{"localhost.", nullptr, 11001, {"localhost."}},
        // An empty name is this machine: its own name looked up.
        TResolveCase{"", "198.18.0.5", 0, {"fakehost"}},
        // The lookup takes a name without the blanks around it, as the Windows resolver does.
        TResolveCase{"10.0.0.1 ", nullptr, 11001, {"10.0.0.1"}},
        TResolveCase{" 127.0.0.1 ", nullptr, 11001, {"127.0.0.1"}},
        TResolveCase{"  router  ", "198.18.0.7", 0, {"router"}},
        TResolveCase{"rou ter", nullptr, 11001, {"rou ter"}},  // blanks inside stay
        TResolveCase{"   ", "198.18.0.5", 0, {"fakehost"}}));  // nothing left: this machine

// The real resolver as the program meets it: a dotted address with blanks around it is found
// as that address (and so is pinged, and compared with the text as written).
TEST(ResolveHostAddressTest, BlanksAroundAnAddressAreNoPartOfItForTheResolver) {
    TStackUser user;
    // The trailing blank keeps both texts from counting as dotted addresses, so the answer is the
    // resolver's and comes back without blanks, unlike an accepted address, which is returned as
    // written.
    EXPECT_EQ(SocketStack().ResolveHostAddress(" 127.0.0.1 "), "127.0.0.1");
    EXPECT_EQ(SocketStack().ResolveHostAddress("127.0.0.1 "), "127.0.0.1");
}

// A lookup that takes 10 s (a name server that never answers, until the resolver gives up)
// is waited for in slices with the window's message step between them; its answer is the
// lookup's as before.
TEST(ResolveHostAddressTest, SlowLookupIsWaitedInSlicesWithMessagesBetween) {
    fake::TFakeSocketOs os;
    os.AddHost("slow.example", "198.18.0.9");
    os.DelayLookup("slow.example", 10000);
    TStackUser user;
    // The existence of this object is what makes the wait sliced; the next test leaves it out and
    // gets a single wait.
    TAntiFreeze antiFreeze;
    std::vector<uint64_t> steps;
    // Notes the fake's clock at each message step, so both the number of steps and their times can
    // be checked afterwards.
    TAntiFreeze::SetMessageHook([&](bool) { steps.push_back(os.Elapsed()); });
    EXPECT_EQ(SocketStack().ResolveHostAddress("slow.example"), "198.18.0.9");
    // The hook is static and its lambda refers to locals of this test, so it must be cleared
    // before they go out of scope.
    TAntiFreeze::SetMessageHook(nullptr);
    // 10000 ms in slices of 250 ms makes 40 waits. The parentheses matter: with braces this would
    // be a vector of the two numbers 40 and 250.
    EXPECT_EQ(os.LookupWaits(), std::vector<int>(40, 250));
    ASSERT_EQ(steps.size(), 39u);  // none after the slice in which the answer came
    // The first step comes at 250 ms and the 39th at 9750 ms; the 40th slice ends at 10000 ms with
    // the answer.
    for (size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(steps[i], 250 * (i + 1));
    EXPECT_EQ(os.Elapsed(), 10000u);

    os.DelayLookup("slow.example", 1000);
    // The name is still known to the fake, so the error can come only from this injected failure.
    // It must surface after the sliced wait just as it would from an immediate lookup.
    os.FailNext(fake::TOsCall::Lookup, WsaTryAgain);
    try {
        SocketStack().ResolveHostAddress("slow.example");
        ADD_FAILURE() << "no exception";
    } catch (const ESocketError& e) {
        EXPECT_EQ(e.ErrorCode(), WsaTryAgain);
        EXPECT_EQ(e.Message(), TSocketStack::SocketErrorText(WsaTryAgain));
    }
}

// Without the anti-freeze (another thread, or none made) the lookup is waited for in one go.
TEST(ResolveHostAddressTest, WithoutTheAntiFreezeTheLookupIsOneWait) {
    fake::TFakeSocketOs os;
    os.AddHost("slow.example", "198.18.0.9");
    os.DelayLookup("slow.example", 10000);
    TStackUser user;
    EXPECT_EQ(SocketStack().ResolveHostAddress("slow.example"), "198.18.0.9");
    EXPECT_EQ(os.LookupWaits(), std::vector<int>{WaitForever});
}

// The platform's own lookups run on threads of their own: one that has not ended is waited
// for by slices, and another lookup of the same name joins it rather than starting anew.
TEST(NativeLookupTest, RunsApartAndGivesTheResolversAnswer) {
    TStackUser user;  // Windows Sockets answers lookups only once started
    TSocketOs& os = NativeSocketOs();
    // Both lookups are started before either is waited for, so that the second can find the first
    // still running.
    const auto first = os.StartLookup("localhost");
    const auto second = os.StartLookup("localhost");
    ASSERT_TRUE(first->Wait(WaitForever));
    ASSERT_TRUE(second->Wait(5000));
    TIpv4Address address{};
    int error = -1;
    ASSERT_TRUE(first->Result(address, error));
    // Only the first byte is compared, as all of 127.x.x.x is loopback.
    EXPECT_EQ(address[0], 127);
    // From LongestLookupBuffer bytes on no name can be found.
    for (const size_t length : {LongestLookupBuffer, size_t{3} << 20}) {
        // The lengths tried are the limit itself and 3 * 2^20 = 3145728 bytes. Such a lookup still
        // has to end and report host not found through Result, like one for any unknown name.
        const auto missing = os.StartLookup(std::string(length, 'a'));
        ASSERT_TRUE(missing->Wait(WaitForever));
        EXPECT_FALSE(missing->Result(address, error)) << length;
        EXPECT_EQ(error, WsaHostNotFound) << length;
    }
}

// A name no lookup can find (a config.ini line of megabytes) fails as the lookup would, but
// without copying it to a lookup thread: blanks around it do not count.
TEST(ResolveHostAddressTest, NameTooLongForAnyLookupFailsWithoutOne) {
    fake::TFakeSocketOs os;
    TStackUser user;
    const std::string longest(LongestLookupBuffer, 'a');
    // The second form is two bytes longer but has the same length once trimmed, so both must be
    // refused at the limit.
    for (const std::string& host : {longest, " " + longest + " "}) {
        try {
            SocketStack().ResolveHostAddress(host);
            ADD_FAILURE() << "no exception";
        } catch (const ESocketError& e) {
            EXPECT_EQ(e.ErrorCode(), WsaHostNotFound);
            EXPECT_EQ(e.Message(), "Socket Error # 11001\r\nHost not found.");
        }
    }
    EXPECT_TRUE(os.Lookups().empty());
    // One byte shorter, with blanks around it, is for the lookup to decide.
    const std::string shorter = " " + longest.substr(1) + " ";
    // With its blanks this text is one byte over the limit, without them one byte under it. It
    // must therefore reach the lookup, which fails because the fake has no such host.
    EXPECT_THROW(SocketStack().ResolveHostAddress(shorter), ESocketError);
    ASSERT_EQ(os.Lookups().size(), 1u);
    EXPECT_EQ(os.Lookups()[0], longest.substr(1));
}

TEST(ResolveHostAddressTest, EmptyNameFallsBackToLoopbackWhenOwnNameIsUnknown) {
    fake::TFakeSocketOs os;
    os.SetHostName("unlisted");
    TStackUser user;
    // The fake has no address for "unlisted", so this machine's own name is looked up in vain and
    // loopback is the answer instead of an exception.
    EXPECT_EQ(SocketStack().ResolveHostAddress(""), "127.0.0.1");
    // Here even the name cannot be had, so there is nothing to look up: the list below still holds
    // only the lookup from the first call.
    os.FailNext(fake::TOsCall::GetHostName, 10014);
    EXPECT_EQ(SocketStack().ResolveHostAddress(""), "127.0.0.1");
    EXPECT_EQ(os.Lookups(), std::vector<std::string>{"unlisted"});
}

TEST(ResolveHostAddressTest, LookupFailuresCarryTheirWinsockCodes) {
    fake::TFakeSocketOs os;
    TStackUser user;
    for (int code : {WsaHostNotFound, WsaTryAgain, WsaNoRecovery, WsaNoData}) {
        // Set anew on each pass, since it applies to one call only. Without it the unknown
        // "router" would give 11001 every time.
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
    // Only exactly -1 means failure. Other negative values pass, even -10040, which looks like a
    // negated error number.
    for (int result : {0, 1, 1024, -2, -10040}) {
        EXPECT_NO_THROW(SocketStack().CheckSocketResult(result)) << result;
    }
    os.FailNext(fake::TOsCall::Receive, 10054);
    uint8_t byte = 0;
    // CheckSocketResult is given only the -1, so the code it raises must come from the last error
    // this failed call left behind.
    const int result = os.Receive(3, &byte, 1, nullptr);
    try {
        SocketStack().CheckSocketResult(result);
        ADD_FAILURE() << "no exception";
    } catch (const ESocketError& e) {
        EXPECT_EQ(e.ErrorCode(), 10054);
        EXPECT_STREQ(e.what(), "Socket Error # 10054\r\nConnection reset by peer.");
    }
}

TEST(SocketStackLifeTest, LivesFromFirstComponentToLast) {
    // An assertion, because a component left over from an earlier test would make every check
    // below meaningless.
    ASSERT_EQ(TNetComponent::InstanceCount(), 0);
    EXPECT_FALSE(SocketStackExists());
    EXPECT_THROW(SocketStack(), EStackError);
    // Held in an optional so that it can be destroyed in the middle of the test by reset(), while
    // later components are still to come.
    std::optional<TStackUser> first(std::in_place);
    EXPECT_TRUE(SocketStackExists());
    TSocketStack* stack = &SocketStack();
    {
        TStackUser second;
        EXPECT_EQ(TNetComponent::InstanceCount(), 2);
        // The second component must share the existing stack, and its end at the closing brace
        // must not take the stack away from the first.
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
// These are checked when the test is compiled: a handler for the base class catches the derived
// one only while these relations hold, so moving a class in the tree stops the build here.
static_assert(std::is_base_of_v<ENetException, ESocketError>);
static_assert(std::is_base_of_v<ENetException, EInvalidSocket>);
static_assert(std::is_base_of_v<ESocketHandleError, EPackageSizeTooBig>);
static_assert(std::is_base_of_v<ESocketHandleError, ENotAllBytesSent>);
static_assert(std::is_base_of_v<ESilentException, EConnClosedGracefully>);
static_assert(std::is_base_of_v<EStackError, EStackInitializationFailed>);
static_assert(std::is_base_of_v<ENetException, EWS2StubError>);

TEST(NetExceptionsTest, ClassNamesAndStubErrorMessage) {
    const EConnClosedGracefully closed("Connection Closed Gracefully.");
    // Read through the base class on purpose: the name must be that of the object thrown, not of
    // the type the handler caught it as.
    const Exception& asGeneral = closed;
    EXPECT_STREQ(asGeneral.ClassName(), "EConnClosedGracefully");
    EXPECT_STREQ(ESocketError(10061, "x").ClassName(), "ESocketError");
    EXPECT_STREQ(EStackInitializationFailed("Winsock Initialization Error.").ClassName(),
                 "EStackInitializationFailed");
    // The message is built as title, colon and system text, while Title() keeps the title alone.
    // With code 0 and an empty text, as in the last check, the message is just the title with no
    // colon after it.
    const EWS2StubError withCode(126, "The specified module could not be found.",
                                 "Error on loading Winsock2 library (WS2_32.DLL)");
    EXPECT_EQ(
        withCode.Message(),
        "Error on loading Winsock2 library (WS2_32.DLL): The specified module could not be found.");
    EXPECT_EQ(withCode.Title(), "Error on loading Winsock2 library (WS2_32.DLL)");
    EXPECT_EQ(EWS2StubError(0, "", "Error on loading Winsock2 library (WS2_32.DLL)").Message(),
              "Error on loading Winsock2 library (WS2_32.DLL)");
}

}  // namespace
}  // namespace pingarnya
