// The session end and the regional settings' change as POSIX announces them: signals, the
// session manager, and the locale named by the environment; a linked host list under raised
// rights.
#include <unistd.h>
#include <QEvent>
#include <QSessionManager>
#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "FormStartUp.h"
#include "ModalBoxWatcher.h"
#include "logformat/FixedTexts.h"
#include "monitor/window/Unit1.h"

namespace pingarnya {
namespace {

namespace fs = std::filesystem;
using testing::FormStartUp;

// Root runs with more rights than any user who could have planted the link; an ordinary
// user's program follows it, as it follows any path the user chose.
TEST_F(FormStartUp, HostListLinkIsRefusedUnderRaisedRightsAndFollowedOtherwise) {
    testing::WriteBytes(Folder.Path() / "elsewhere.txt", "secret;127.0.0.9\n");
    fs::create_symlink(Folder.Path() / "elsewhere.txt", Folder.Path() / "config.ini");
    testing::TModalBoxWatcher watcher;
    TForm1 form;
    if (geteuid() == 0) {
        ASSERT_EQ(watcher.Seen().size(), 2u);
        EXPECT_EQ(watcher.Seen()[1].Text, "File access denied.");
        EXPECT_NE(form.StringGrid1->Cells(0, 1), "secret");
    } else {
        EXPECT_EQ(watcher.Seen().size(), 1u);
        EXPECT_EQ(form.StringGrid1->Cells(0, 1), "secret");
    }
    EXPECT_EQ(testing::ReadBytes(Folder.Path() / "elsewhere.txt"), "secret;127.0.0.9\n");
}

TEST_F(FormStartUp, SessionEndStopsTheProgramWithoutACloseLine) {
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        testing::WriteBytes(Folder.Path() / "config.ini", "a;127.0.0.1\n");
        testing::TModalBoxWatcher watcher;
        TForm1 form;
        form.show();
        QTimer::singleShot(0, &form, [signal] { ::raise(signal); });
        EXPECT_TRUE(RunLoop()) << signal;
        EXPECT_TRUE(form.SessionEnding());
        EXPECT_EQ(Log().find(CloseLineText()), std::string::npos) << signal;
    }
}

// The desktop's session manager first asks the program to save its data, and the log-out may
// still be cancelled then: nothing ends. When the session really ends, Qt gets its Quit
// request (from the session manager's "die" on X11), and the program ends without a close
// line, as on a signal.
TEST_F(FormStartUp, OnlyTheSessionsRealEndStopsTheProgram) {
    testing::WriteBytes(Folder.Path() / "config.ini", "a;127.0.0.1\n");
    testing::TModalBoxWatcher watcher;
    TForm1 form;
    form.show();
    // The manager is never looked at; a session manager object cannot be made outside Qt.
    alignas(QSessionManager) unsigned char manager[sizeof(QSessionManager)] = {};
    bool stillRunning = false;
    QTimer::singleShot(0, &form, [&] {
        emit qApp->commitDataRequest(*reinterpret_cast<QSessionManager*>(manager));
        emit qApp->saveStateRequest(*reinterpret_cast<QSessionManager*>(manager));
    });
    QTimer::singleShot(300, &form, [&] {
        stillRunning = !form.SessionEnding();
        QEvent quit(QEvent::Quit);
        QCoreApplication::sendEvent(qApp, &quit);
    });
    EXPECT_TRUE(RunLoop());
    EXPECT_TRUE(stillRunning) << "the request to save ended the program";
    EXPECT_TRUE(form.SessionEnding());
    EXPECT_EQ(Log().find(CloseLineText()), std::string::npos);
}

TEST_F(FormStartUp, LocaleChangeRereadsTheRegionalSettings) {
    testing::WriteBytes(Folder.Path() / "config.ini", "");
    testing::TModalBoxWatcher watcher;
    TForm1 form;
    const char* saved = std::getenv("LC_ALL");
    const std::string keep = saved ? saved : "";
    ::setenv("LC_ALL", "ru_RU.UTF-8", 1);
    QEvent change(QEvent::LocaleChange);
    QApplication::sendEvent(&form, &change);
    EXPECT_EQ(NowText(), "01.02.2024 12:00:00");
    if (saved) ::setenv("LC_ALL", keep.c_str(), 1);
    else ::unsetenv("LC_ALL");
    SetFormatSettings(DefaultFormatSettings());
}

}  // namespace
}  // namespace pingarnya
