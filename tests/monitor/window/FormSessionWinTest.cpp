// The session end and the regional settings' change as Windows announces them: window
// messages to the program's windows.
#include <QTimer>

#include "FormStartUp.h"
#include "ModalBoxWatcher.h"
#include "WinNative.h"
#include "logformat/FixedTexts.h"
#include "monitor/window/Unit1.h"
#include "platform/gui/RegionalQt.h"

namespace pingarnya {
namespace {

using testing::FilterWindowMessage;
using testing::FormStartUp;

// Feeds Windows' session messages and its regional change to the real window and checks how the
// program reacts. A session end comes as a question followed by a verdict, and only a verdict of
// TRUE may stop the program, without a close line in the log. The fixture's fixed clock makes the
// regional result an exact text.
TEST_F(FormStartUp, SessionEndStopsTheProgramWithoutACloseLine) {
    testing::WriteBytes(Folder.Path() / "config.ini", "a;127.0.0.1\n");
    testing::TModalBoxWatcher watcher;
    TForm1 form;
    form.show();
    // Queued, so that the messages arrive once RunLoop has the main loop running and the quit
    // request can end it.
    QTimer::singleShot(0, &form, [] {
        FilterWindowMessage(WM_QUERYENDSESSION, 0, 0);
        FilterWindowMessage(WM_ENDSESSION, TRUE, 0);
    });
    EXPECT_TRUE(RunLoop());
    EXPECT_TRUE(form.SessionEnding());
    EXPECT_EQ(Log().find(CloseLineText()), std::string::npos);
}

TEST_F(FormStartUp, RefusedSessionEndKeepsTheProgramRunning) {
    testing::WriteBytes(Folder.Path() / "config.ini", "a;127.0.0.1\n");
    testing::TModalBoxWatcher watcher;
    TForm1 form;
    FilterWindowMessage(WM_QUERYENDSESSION, 0, 0);
    // FALSE says that the session goes on after all, so the question before it must have left
    // nothing ended.
    FilterWindowMessage(WM_ENDSESSION, FALSE, 0);
    EXPECT_FALSE(form.SessionEnding());
}

TEST_F(FormStartUp, IntlSettingChangeRereadsTheRegionalSettings) {
    testing::WriteBytes(Folder.Path() / "config.ini", "");
    testing::TModalBoxWatcher watcher;
    TForm1 form;
    LoadRegionalSettings();  // as the program's start does
    {
        testing::TUserLocaleChange change({{LOCALE_SDATE, L"."},
                                           {LOCALE_SSHORTDATE, L"dd.MM.yyyy"},
                                           {LOCALE_STIME, L":"},
                                           {LOCALE_STIMEFORMAT, L"H:mm:ss"}});
        ASSERT_TRUE(change.SetAll());
        testing::AnnounceRegionalChange();
        // The fixed 1 February tells day from month: the default settings would give 2/1/24.
        EXPECT_EQ(NowText(), "01.02.2024 12:00:00");
    }
    // The format settings outlive the form, so the defaults are put back for whatever runs next.
    SetFormatSettings(DefaultFormatSettings());
}

}  // namespace
}  // namespace pingarnya
