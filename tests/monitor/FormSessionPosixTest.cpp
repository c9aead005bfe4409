// The session end and the regional settings' change as POSIX announces them: signals, and
// the locale named by the environment.
#include <QEvent>
#include <csignal>
#include <cstdlib>

#include "FormStartUp.h"
#include "ModalBoxWatcher.h"
#include "monitor/FixedTexts.h"
#include "monitor/Unit1.h"

namespace pingarnya {
namespace {

using testing::FormStartUp;

TEST_F(FormStartUp, SessionEndStopsTheProgramWithoutACloseLine) {
    for (const int signal : {SIGTERM, SIGHUP}) {
        testing::WriteBytes(Folder.Path() / "config.ini", "a;127.0.0.1\n");
        testing::TModalBoxWatcher watcher;
        TForm1 form;
        form.show();
        // The zero timer fires only once the event loop runs, so the signal arrives while RunLoop
        // is waiting, not before it starts.
        QTimer::singleShot(0, &form, [signal] { ::raise(signal); });
        EXPECT_TRUE(RunLoop()) << signal;
        EXPECT_TRUE(form.SessionEnding());
        EXPECT_EQ(Log().find(CloseLineText()), std::string::npos) << signal;
    }
}

TEST_F(FormStartUp, LocaleChangeRereadsTheRegionalSettings) {
    testing::WriteBytes(Folder.Path() / "config.ini", "");
    testing::TModalBoxWatcher watcher;
    TForm1 form;
    const char* saved = std::getenv("LC_ALL");
    // Copied because setenv may invalidate the pointer from getenv; afterwards saved only tells
    // whether the variable existed.
    const std::string keep = saved ? saved : "";
    ::setenv("LC_ALL", "ru_RU.UTF-8", 1);
    QEvent change(QEvent::LocaleChange);
    QApplication::sendEvent(&form, &change);
    // Day first with zeros, where the default settings give "2/1/24 12:00:00". EXPECT rather than
    // ASSERT lets a mismatch still reach the restoring lines below.
    EXPECT_EQ(NowText(), "01.02.2024 12:00:00");
    if (saved) ::setenv("LC_ALL", keep.c_str(), 1);
    else ::unsetenv("LC_ALL");
    // Restoring the variable does not undo the settings already reread, so they are reset
    // separately.
    SetFormatSettings(DefaultFormatSettings());
}

}  // namespace
}  // namespace pingarnya
