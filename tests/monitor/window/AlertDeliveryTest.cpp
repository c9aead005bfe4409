// A failure while an alert is delivered is one line in the pane, naming the step, and the
// steps after it still run.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "QtTestApp.h"
#include "monitor/window/AlertOutlet.h"
#include "monitor/window/Parts.h"
#include "platform/gui/AlertCommand.h"
#include "platform/rtl/Exception.h"

namespace pingarnya {
namespace {

TEST(AlertDelivery, AFailingStepIsOnePaneLineNamingIt) {
    const struct {
        const char* What;
        std::function<void()> Step;
        std::vector<std::string> Lines;
    } cases[] = {
        {"delivered", [] {}, {}},
        {"no memory",
         [] { throw std::bad_alloc(); },
         {"Alert delivery failed: the desktop notification: std::bad_alloc"}},
        {"not an exception class",
         [] { throw 42; },
         {"Alert delivery failed: the desktop notification: Unknown exception"}},
        {"the program's own",
         [] { throw EInOutError(5, "File access denied"); },
         {"Alert delivery failed: the desktop notification: File access denied"}},
        {"a standard error",
         [] { throw std::runtime_error("bus gone"); },
         {"Alert delivery failed: the desktop notification: bus gone"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> lines;
        bool nextRan = false;
        DeliveryStep("the desktop notification", c.Step,
                     [&](const std::string& ALine) { lines.push_back(ALine); });
        DeliveryStep(
            "the tray icon", [&] { nextRan = true; },
            [&](const std::string& ALine) { lines.push_back(ALine); });
        EXPECT_EQ(lines, c.Lines) << c.What;
        EXPECT_TRUE(nextRan) << c.What;
    }
}

// A failed run's line holds up to twice 4 KiB of its output, more than the pane shows of an
// ordinary line: its last lines, where a program says what went wrong, are shown too.
TEST(AlertDelivery, AFailedRunsLineIsShownToItsEnd) {
    testing::TestApplication();
    TMemo pane;
    const std::string line =
        "1/5/27 0:00:00 Alert command /usr/local/bin/page failed (exit code 1): " +
        std::string(TAlertCommand::KeptOutput, 'x') + " … (9 bytes left out) … " +
        std::string(TAlertCommand::KeptOutput - 4, 'y') + "TAIL";
    ASSERT_GT(line.size(), MaxShownChars);
    pane.AppendLine(line, TAlertCommand::MaxReportChars + 64);
    EXPECT_TRUE(pane.toPlainText().endsWith(QStringLiteral("yyyyTAIL")));
    // An ordinary line is cut as before.
    TMemo other;
    other.AppendLine(line);
    EXPECT_FALSE(other.toPlainText().endsWith(QStringLiteral("TAIL")));
}

}  // namespace
}  // namespace pingarnya
