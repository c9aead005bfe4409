/*
 * Checks how a wait on a socket is cut into slices so that messages can be handled in between.
 * Each test sets a time-out, and sometimes a delivery or a failure, on a fake with its own clock,
 * then compares the time-outs that reached the platform's wait with the number of hook calls. With
 * an active anti-freeze the wait runs in 250 ms slices; without one, with it inactive or on
 * another thread, it is a single wait.
 */
#include <gtest/gtest.h>

#include <thread>

#include "FakeSocketOs.h"
#include "platform/net/AntiFreeze.h"
#include "platform/net/NetComponent.h"
#include "platform/net/NetExceptions.h"
#include "platform/net/SocketHandle.h"

namespace pingarnya {
namespace {

class TStackUser : public TNetComponent {};

// An open socket under the fake, an anti-freeze, and a hook that leaves a mark in the trace.
class WaitReadableTest : public ::testing::Test {
protected:
    WaitReadableTest() {
        Handle.OpenRawSocket(SockRaw, 1);
        TAntiFreeze::SetMessageHook([this](bool AAllPending) {
            ++HookCalls;
            LastAllPending = AAllPending;
            Os.Note("hook");
            Os.Advance(HookMs);
        });
    }
    // The hook is static and captures this fixture, so it must be gone before the members it
    // touches are.
    ~WaitReadableTest() override { TAntiFreeze::SetMessageHook(nullptr); }

    std::vector<int> Repeat(int ATimes, int AValue) { return std::vector<int>(ATimes, AValue); }
    std::vector<int> Concat(std::vector<int> A, const std::vector<int>& B) {
        A.insert(A.end(), B.begin(), B.end());
        return A;
    }
    // The trace from the first select on, without the open.
    std::vector<std::string> WaitTrace() const {
        std::vector<std::string> out;
        for (const auto& line : Os.Trace()) {
            if (line.rfind("select", 0) == 0 || line == "hook") out.push_back(line);
        }
        return out;
    }

    // Declared first, so the fake is built before Handle opens its socket and is destroyed after
    // Handle.
    fake::TFakeSocketOs Os;
    TStackUser User;
    // Only one may exist at a time, so each test's instance must give up its place before the next
    // fixture is built.
    TAntiFreeze AntiFreeze;
    TSocketHandle Handle;
    int HookCalls = 0;
    bool LastAllPending = false;
    uint32_t HookMs = 0;  // ms each message step takes
};

TEST_F(WaitReadableTest, FiveSecondsAreTwentySlicesWithMessagesAfterEach) {
    const uint64_t start = Os.Elapsed();
    EXPECT_FALSE(Handle.WaitReadable(5000));
    EXPECT_EQ(Os.WaitTimeouts(), Repeat(20, 250));
    EXPECT_EQ(HookCalls, 20);
    // With the default settings the hook is asked to handle all pending messages.
    EXPECT_TRUE(LastAllPending);
    EXPECT_EQ(Os.Elapsed() - start, 5000u);
    const std::string select = "select(" + std::to_string(Handle.Handle()) + ",250)=0";
    std::vector<std::string> expected;
    for (int i = 0; i < 20; ++i) {
        expected.push_back(select);
        expected.push_back("hook");
    }
    EXPECT_EQ(WaitTrace(), expected);
}

TEST_F(WaitReadableTest, UnevenWaitStartsWithTheRemainder) {
    EXPECT_FALSE(Handle.WaitReadable(5100));
    EXPECT_EQ(Os.WaitTimeouts(), Concat({100}, Repeat(20, 250)));
    EXPECT_FALSE(Handle.WaitReadable(251));
    // The fake's list grows across calls: 251 adds a slice of 1 and one of 250 behind the first
    // wait's 21.
    EXPECT_EQ(Os.WaitTimeouts(), Concat(Concat({100}, Repeat(20, 250)), {1, 250}));
}

TEST_F(WaitReadableTest, DataInTheThirdSliceEndsTheWaitWithoutMessages) {
    Os.Deliver(600, fake::TFakeSocketOs::EchoReplyDatagram("198.18.0.2", 1));
    const uint64_t start = Os.Elapsed();
    EXPECT_TRUE(Handle.WaitReadable(5000));
    EXPECT_EQ(Os.WaitTimeouts(), Repeat(3, 250));
    // Two slices time out at 250 and 500 ms, each followed by the hook; the third ends at 600 with
    // data and skips it.
    EXPECT_EQ(HookCalls, 2);
    EXPECT_EQ(WaitTrace().back(), "select(" + std::to_string(Handle.Handle()) + ",250)=1");
    EXPECT_EQ(Os.Elapsed() - start, 600u);
}

TEST_F(WaitReadableTest, MessageTimeDoesNotCountAgainstTheWait) {
    HookMs = 40;
    const uint64_t start = Os.Elapsed();
    EXPECT_FALSE(Handle.WaitReadable(5000));
    EXPECT_EQ(Os.WaitTimeouts(), Repeat(20, 250));
    // The wait counts its slices, not the clock: 20 steps of 40 ms stretch 5000 to 5800 ms.
    EXPECT_EQ(Os.Elapsed() - start, 5000u + 20 * 40);
}

// A negative time-out other than WaitForever is a poll too: handed on as it is, the platform's
// poll would read it as "no limit" and the window would freeze.
TEST_F(WaitReadableTest, ZeroOrNegativeTimeOutIsOnePollAndOneMessageStep) {
    EXPECT_FALSE(Handle.WaitReadable(0));
    EXPECT_FALSE(Handle.WaitReadable(-5));
    EXPECT_EQ(Os.WaitTimeouts(), (std::vector<int>{0, 0}));
    EXPECT_EQ(HookCalls, 2);
}

TEST_F(WaitReadableTest, ShortWaitIsASingleSlice) {
    EXPECT_FALSE(Handle.WaitReadable(250));
    EXPECT_FALSE(Handle.WaitReadable(30));
    // An exact multiple gets no empty slice in front, and a wait below one slice is passed on
    // whole.
    EXPECT_EQ(Os.WaitTimeouts(), (std::vector<int>{250, 30}));
}

TEST_F(WaitReadableTest, WithoutLimitSlicesUntilData) {
    Os.Deliver(1000, fake::TFakeSocketOs::EchoReplyDatagram("198.18.0.2", 1));
    EXPECT_TRUE(Handle.WaitReadable(WaitForever));
    // The fourth slice runs from 750 to 1000 ms, and data arriving just as it ends still counts.
    EXPECT_EQ(Os.WaitTimeouts(), Repeat(4, 250));
    EXPECT_EQ(HookCalls, 3);
}

TEST_F(WaitReadableTest, FailingSelectCountsAsNotReadable) {
    Os.FailNext(fake::TOsCall::Wait, 10022);
    EXPECT_FALSE(Handle.WaitReadable(100));
    // The failure is not raised; the message step follows as after a time-out.
    EXPECT_EQ(HookCalls, 1);
}

TEST_F(WaitReadableTest, SettingsChangeTheMessageStep) {
    AntiFreeze.SetApplicationHasPriority(false);
    AntiFreeze.SetOnlyWhenIdle(false);
    Os.Deliver(10, fake::TFakeSocketOs::EchoReplyDatagram("198.18.0.2", 1));
    EXPECT_TRUE(Handle.WaitReadable(5000));
    EXPECT_EQ(HookCalls, 1);  // after the slice that found data too
    EXPECT_FALSE(LastAllPending);
}

TEST_F(WaitReadableTest, InactiveAntiFreezeWaitsInOneGo) {
    AntiFreeze.SetActive(false);
    EXPECT_FALSE(Handle.WaitReadable(5000));
    EXPECT_EQ(Os.WaitTimeouts(), std::vector<int>{5000});
    EXPECT_EQ(HookCalls, 0);
}

TEST_F(WaitReadableTest, OtherThreadsWaitInOneGo) {
    std::thread other([this] { EXPECT_FALSE(Handle.WaitReadable(5000)); });
    // Joining first makes the fake's list and the counter safe to read here.
    other.join();
    EXPECT_EQ(Os.WaitTimeouts(), std::vector<int>{5000});
    EXPECT_EQ(HookCalls, 0);
}

TEST_F(WaitReadableTest, NoSocketRaisesConnClosedGracefully) {
    Handle.CloseRawSocket();
    try {
        Handle.WaitReadable(10);
        // Reached only if the wait returns; a closed handle must raise, not report "not readable".
        ADD_FAILURE() << "no exception";
    } catch (const EConnClosedGracefully& e) {
        EXPECT_EQ(e.Message(), "Connection Closed Gracefully.");
    }
}

TEST(AntiFreezeTest, NoAntiFreezeMeansOneWaitAndNoHook) {
    fake::TFakeSocketOs os;
    TStackUser user;
    TSocketHandle handle;
    handle.OpenRawSocket(SockRaw, 1);
    int calls = 0;
    TAntiFreeze::SetMessageHook([&](bool) { ++calls; });
    EXPECT_FALSE(TAntiFreeze::InForce());
    EXPECT_FALSE(handle.WaitReadable(5100));
    // Cleared before calls, which the hook holds by reference, goes out of scope.
    TAntiFreeze::SetMessageHook(nullptr);
    EXPECT_EQ(os.WaitTimeouts(), std::vector<int>{5100});
    EXPECT_EQ(calls, 0);
}

TEST(AntiFreezeTest, OnePerProcessWithDefaults) {
    TAntiFreeze antiFreeze;
    EXPECT_EQ(TAntiFreeze::Instance(), &antiFreeze);
    EXPECT_TRUE(antiFreeze.Active());
    EXPECT_TRUE(antiFreeze.ApplicationHasPriority());
    EXPECT_EQ(antiFreeze.IdleTimeOut(), 250);
    EXPECT_TRUE(antiFreeze.OnlyWhenIdle());
    EXPECT_THROW(TAntiFreeze second, EAntiFreezeError);
    // The failed second construction must not displace the first instance.
    EXPECT_EQ(TAntiFreeze::Instance(), &antiFreeze);
    EXPECT_NO_THROW(TAntiFreeze::DoProcess(true));  // no hook set: nothing happens
}

}  // namespace
}  // namespace pingarnya
