// The crash log a fatal signal leaves, and the crash reporter at the next start: which log it
// offers, and what Send and Don't Send do with it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "app/WebWindows/PrlCrashLog.h"
#include "app/WebWindows/PrlCrashReporterController.h"
#include "app/tests/ModelFixture.h"
#include "platform/appframe/testing/AppTesting.h"
#include "testing/ContentFeedServer.h"

using appframe::test::pumpUntil;

namespace {

// The crash log carries this text and the reporter looks for it, so both sides of the tests must
// use the same string.
QString const version = "2.1 (4507)";

class CrashReporter : public ::testing::Test {
protected:
    QString folder() const { return model.scratch.path("Logs/CrashReporter"); }
    void write(QString const& name, QByteArray const& text) const
    {
        QDir().mkpath(folder());
        QFile file(folder() + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    QStringList logs() const { return QDir(folder()).entryList(QDir::Files, QDir::Name); }
    // Returns a controller that ends itself once run has shown it; a test that only constructs one
    // has to delete it. The default upload goes to a local port on which these tests start no
    // server, so an upload there fails.
    PrlCrashReporterController* reporter(QString const& upload = "http://127.0.0.1:1")
    {
        return new PrlCrashReporterController(model.prefs, {folder(), "Parlane", version, "2.1.0.4507", upload});
    }
    // Runs the reporter; the button is pressed once the window is up (none: it must not show).
    bool run(PrlCrashReporterController* shown, char const* button, QString const& comments = {})
    {
        // Becomes null when the controller is destroyed, which is how the wait below learns that
        // it has ended. The caller's pointer is dangling once run returns.
        QPointer<PrlCrashReporterController> const alive(shown);
        bool appeared = false;
        // Queued before the reporter is shown, because its modal window keeps control until a
        // button is pressed: the timer fires inside that window's event loop. Without a button
        // nothing is queued and the result is false.
        if (button)
            QTimer::singleShot(0, [&] {
                appeared = QApplication::activeModalWidget() == shown->window();
                shown->comments()->setPlainText(comments);
                (QString(button) == "Send" ? shown->sendButton() : shown->dontSendButton())->click();
            });
        shown->showReporterIfCrashed();
        EXPECT_TRUE(pumpUntil([&] {
            // Deferred deletions may stay queued while events are merely pumped, so they are
            // delivered explicitly here; otherwise the wait could run out with the controller
            // still there.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // it ends itself
            return !alive;
        }));
        return appeared;
    }

    ModelFixture model;
};

TEST_F(CrashReporter, AFatalSignalLeavesALogWithTheRunningVersion)
{
    // The crash happens in a child process, which alone installs the handler, so the test program
    // survives to read the log.
    pid_t const child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        PrlCrashLog::install(folder(), "Parlane", version);
        raise(SIGSEGV);
        // Reached only if the signal didn't end the child. It then exits normally, which fails the
        // WIFSIGNALED check, and _exit keeps the copied test program from running its exit
        // handlers.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the signal still ends the process";
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    ASSERT_EQ(logs().size(), 1);
    EXPECT_TRUE(logs()[0].startsWith("Parlane_") && logs()[0].endsWith(".crash")) << logs()[0].toStdString();
    QFile log(folder() + "/" + logs()[0]);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    QByteArray const text = log.readAll();
    EXPECT_TRUE(text.contains("Version: 2.1 (4507)\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("Signal: 11\n"));
    // The frames that led to the signal, one a line as "<binary>(<symbol>+<offset>)[<address>]".
    qsizetype const frames = text.indexOf("\nBacktrace:\n");
    ASSERT_GE(frames, 0) << text.toStdString();
    // The search starts at the heading, so a match means that at least one frame follows it; a
    // miss gives -1, which is never above frames.
    EXPECT_TRUE(text.indexOf(")[0x", frames) > frames) << text.toStdString();

    PrlCrashReporterController* const next = reporter();
    EXPECT_EQ(next->logPath(), folder() + "/" + logs()[0]) << "the next start offers it";
    delete next;
}

TEST_F(CrashReporter, OnlyTheNewestLogOfThisVersionIsOffered)
{
    struct Case {
        QByteArray older, newer;
        // Tells whether the newer log is offered. The older one names the running version in each
        // row, yet it is never offered in place of a newer log that doesn't. The last row shows
        // that the number without its parentheses is no match.
        bool offered;
    } const cases[] = {
        {"crash of 2.1 (4507)", "\n  crash of 2.1 (4507) again \n", true},
        {"crash of 2.1 (4507)", "crash of 2.0 (4400)", false},
        {"crash of 2.1 (4507)", "", false},
        {"crash of 2.1 (4507)", "2.1 4507", false},
    };
    for (Case const& c : cases) {
        QDir(folder()).removeRecursively();
        write("Parlane_2008-01-02-101010_host.crash", c.older);
        write("Parlane_2008-03-04-090909_host.crash", c.newer);
        // Has the latest date and the right version but another program's name, so it must be
        // neither offered nor deleted.
        write("Other_2009-01-01-000000_host.crash", "crash of 2.1 (4507)");
        PrlCrashReporterController* const found = reporter();
        // Constructing the reporter already tidies the folder, before any window: the older log
        // goes in each case, and the newest one too when it isn't offered.
        EXPECT_EQ(logs(), (c.offered ? QStringList{"Other_2009-01-01-000000_host.crash", "Parlane_2008-03-04-090909_host.crash"}
                                     : QStringList{"Other_2009-01-01-000000_host.crash"}))
            << c.newer.toStdString();
        EXPECT_EQ(found->logContent(), c.offered ? QString("crash of 2.1 (4507) again") : QString());
        EXPECT_FALSE(run(found, c.offered ? "Don't Send" : nullptr) && !c.offered);
        EXPECT_EQ(logs(), QStringList{"Other_2009-01-01-000000_host.crash"}) << "Don't Send deletes it";
    }
}

TEST_F(CrashReporter, SendUploadsTheLogWithTheCommentsAndDeletesItOnceDone)
{
    peer_test::ContentFeedServer server;
    ASSERT_TRUE(server.start()) << "python3 missing";
    server.setRoutes({{"/upload", 200, "thanks"}});
    write("Parlane_2008-03-04-090909_host.crash", "crash of 2.1 (4507) \xc3\xa9");
    model.prefs.setObject("de", kPrlPrefKey_HomeCountry, model.prefs.appDomain());
    // The comments lose their outer blanks and are form-encoded, so the query holds
    // "it+froze+%26+quit"; a bare ampersand would start another parameter.
    EXPECT_TRUE(run(reporter("http://" + QString::fromStdString(server.host())), "Send", "  it froze & quit\n"));
    ASSERT_EQ(server.posts().size(), 1u);
    std::string const post = server.posts()[0];
    EXPECT_NE(post.find("\"path\": \"/upload?intl=de&f=Parlane.log&bn=2.1.0.4507&r=it+froze+%26+quit&vid=100\""), std::string::npos) << post;
    // The server's record escapes the letter as one code point, which shows that its two bytes
    // arrived as UTF-8.
    EXPECT_NE(post.find("\"body\": \"crash of 2.1 (4507) \\u00e9\""), std::string::npos) << post;
    EXPECT_TRUE(logs().isEmpty());

    // A failed upload keeps the log for the next start.
    write("Parlane_2008-03-04-090909_host.crash", "crash of 2.1 (4507)");
    EXPECT_TRUE(run(reporter("http://127.0.0.1:1"), "Send"));
    EXPECT_EQ(logs().size(), 1);
}

} // namespace
