// The program as a process on the offscreen platform, on a profile of its own (HOME and the XDG
// folders in a scratch folder): it starts, writes its first-launch settings and its network
// log, quits cleanly on SIGTERM and hands a second start's arguments to the running instance;
// with an account set for automatic sign-in and a saved token, it signs in against the loopback
// service and login service (whose authority it trusts through "TrustedCertificatesFile"), shows
// the friends with their presence as other clients change it, and signs off when it quits.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include <QImage>
#include <QSet>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <list>

#include "app/tests/ServiceBridgeFixture.h"
#include "platform/appframe/PropertyList.h"
#include "platform/appframe/testing/AppTesting.h"
#include "testing/app/EndsCleanly.h"
#include "testing/app/ProgramProfile.h"

namespace {

class ProgramTest : public ::testing::Test {
protected:
    ProgramProfile profile{QStringLiteral(PARLANE_PROGRAM)};
    std::list<QProcess> programs;

    ~ProgramTest() override
    {
        for (QProcess& program : programs)  // a test that failed early leaves no program behind
            if (program.state() != QProcess::NotRunning) {
                program.kill();
                program.waitForFinished(5000);
            }
    }

    // Starts the program on the profile; the fixture keeps it.
    QProcess& launch(QStringList const& arguments = {})
    {
        QProcess& program = programs.emplace_back();
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        EXPECT_TRUE(profile.start(program, arguments));
        return program;
    }

    // Waits until the window shows the rows (each one a name with its presence).
    bool showsFriends(QProcess& program, QString const& rows)
    {
        QString shown;
        bool const found = appframe::test::pumpUntil([&] {
            program.waitForReadyRead(10);
            QString const last = profile.shownFriendList([](QString const& line) {
                std::fprintf(stderr, "%s\n", qPrintable(line));
            });
            if (!last.isEmpty())
                shown = last;
            return shown == rows || program.state() != QProcess::Running;
        }, std::chrono::seconds(30)) && shown == rows;
        if (!found)
            ADD_FAILURE() << "the friend list shows " << shown.toStdString() << ", not " << rows.toStdString();
        return found;
    }

    // Launched: the first launch has stored "HasLaunched".
    bool launched(QProcess& program)
    {
        return appframe::test::pumpUntil([&] {
            return program.state() != QProcess::Running ||
                   appframe::readPlistFile(profile.preferencesFile()).toMap().value(QStringLiteral("HasLaunched")).toBool();
        }) && program.state() == QProcess::Running;
    }

    // The loopback service with its relay, and the login service that answers alice's token;
    // false when the service did not start.
    kalo_test::KaloLoopbackServer server;
    std::shared_ptr<kalo_test::KaloRelay> const relay = std::make_shared<kalo_test::KaloRelay>();
    bool startSignInServices()
    {
        LoginServices::shared().valid.answer("/config/pwtoken_login", {loginReply("0\r\nO=o-cookie\r\nT=t-cookie\r\ncrumb=crumb\r\n")});
        server.setService(relay);
        return server.start();
    }

    void makeSignInProfile()
    {
        peer_test::TrustedLoginService const& login = LoginServices::shared();
        ASSERT_TRUE(profile.makeSignInProfile(server.port(), QString::fromStdString(login.valid.host()),
                                              QString::fromStdString(login.certificates.authority)));
    }

    static void quit(QProcess& program) { expectEndsCleanly(program, "the program"); }
};

TEST_F(ProgramTest, StartsOnAnEmptyProfileWritesItsLogsAndQuitsCleanly)
{
    QProcess& program = launch({QStringLiteral("--no-auto-login")});
    ASSERT_TRUE(launched(program));
    EXPECT_TRUE(QFile::exists(profile.networkLog()));
    quit(program);
    QFile log(profile.programLog());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains(" info parlane.scripting ")) << "the libraries' diagnostics go to the program's log";
}

// A second quit signal while the first is being handled ends the program at once, by that
// signal: the two arrive together once the stopped program goes on.
TEST_F(ProgramTest, ASecondQuitSignalEndsTheProgramAtOnce)
{
    QProcess& program = launch({QStringLiteral("--no-auto-login")});
    ASSERT_TRUE(launched(program));
    auto const pid = pid_t(program.processId());
    ::kill(pid, SIGSTOP);
    ::kill(pid, SIGTERM);
    ::kill(pid, SIGINT);
    ::kill(pid, SIGCONT);
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitStatus(), QProcess::CrashExit) << "it went through the first quit";
}

// Answered without starting anything: nothing is written to the profile.
TEST_F(ProgramTest, HelpVersionAndAWrongCommandLineAreAnsweredWithoutStarting)
{
    struct Case {
        QStringList arguments;
        int status;
        QStringList out, err;  // lines or words that the output and the errors hold
    } const cases[] = {
        {{"--help"}, 0, {"Usage: parlane ", "--no-auto-login", "--snapshot-dir <folder>", "--quit-after <seconds>",
                         "--demo-message <friend:text>", "-Key value", "kalor:"}, {}},
        {{"--version"}, 0, {QStringLiteral("Parlane " PARLANE_VERSION "\n")}, {}},
        {{"--frob"}, 2, {}, {"parlane: Unknown option 'frob'.\nUsage: parlane "}},
        {{"--no-auto-login", "--quit-after"}, 2, {}, {"parlane: Missing value after '--quit-after'.\nUsage: parlane "}},
    };
    for (Case const& c : cases) {
        QProcess& program = programs.emplace_back();
        ASSERT_TRUE(profile.start(program, c.arguments));
        ASSERT_TRUE(program.waitForFinished(10000));
        QString const out = QString::fromUtf8(program.readAllStandardOutput());
        QString const err = QString::fromUtf8(program.readAllStandardError());
        std::string const line = c.arguments.join(u' ').toStdString();
        EXPECT_EQ(program.exitCode(), c.status) << line;
        EXPECT_EQ(out.isEmpty(), c.out.isEmpty()) << line << out.toStdString();
        EXPECT_EQ(err.isEmpty(), c.err.isEmpty()) << line << err.toStdString();
        for (QString const& part : c.out)
            EXPECT_TRUE(out.contains(part)) << line << ": " << part.toStdString() << " not in\n" << out.toStdString();
        for (QString const& part : c.err)
            EXPECT_TRUE(err.startsWith(part)) << line << ": " << err.toStdString();
    }
    EXPECT_TRUE(QDir(profile.path(QStringLiteral("state"))).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));
    EXPECT_TRUE(QDir(profile.path(QStringLiteral("config"))).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));
}

TEST_F(ProgramTest, ASecondStartHandsItsArgumentsToTheRunningProgramAndEnds)
{
    QProcess& first = launch();
    ASSERT_TRUE(launched(first));
    QProcess& second = programs.emplace_back();
    second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    second.setProcessEnvironment(profile.environment());
    second.start(QStringLiteral(PARLANE_PROGRAM), {QStringLiteral("kalor:sendim?id=bob")});
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_FALSE(QFile::exists(profile.path(QStringLiteral("state/Parlane/Logs/Parlane.1.log"))))
        << "the running program's log is left as it is";
    quit(first);
}

} // namespace

TEST_F(ProgramTest, SignsInAutomaticallyWithTheSavedTokenAndSignsOffWhenItQuits)
{
    NyxSSLLib::nyxInit();  // the login service's authority is trusted by this process too
    if (std::string const reason = LoginServices::shared().skipReason; !reason.empty())
        GTEST_SKIP() << reason;
    ASSERT_TRUE(startSignInServices());
    makeSignInProfile();

    QProcess& program = launch();
    bool const signedIn = appframe::test::pumpUntil([&] { return relay->connectionOf("alice") >= 0; }, std::chrono::seconds(30));
    if (!signedIn) {
        QFile log(profile.networkLog());
        log.open(QIODevice::ReadOnly);
        ADD_FAILURE() << "not signed in; the network log ends:\n" << log.readAll().right(3000).toStdString();
    }
    quit(program);
    EXPECT_LT(relay->connectionOf("alice"), 0) << "signed off before it ended";
    server.stop();
}

// A service that stops reading at quit still takes the sign-off into its connection, and a
// sign-off is done once written: the program ends at once, inside its four seconds (which the
// service bridge's test holds it to), with the sign-off sent rather than held back.
TEST_F(ProgramTest, ASignOffToAServiceThatStopsReadingIsWrittenAndTheProgramEndsAtOnce)
{
    NyxSSLLib::nyxInit();
    if (std::string const reason = LoginServices::shared().skipReason; !reason.empty())
        GTEST_SKIP() << reason;
    ASSERT_TRUE(startSignInServices());
    relay->addBuddy("alice", "Friends", "bob");
    makeSignInProfile();

    QProcess& program = launch();
    ASSERT_TRUE(showsFriends(program, QStringLiteral("Friends, bob (Offline)")));  // signed in
    server.setReading(relay->connectionOf("alice"), false);
    auto const asked = std::chrono::steady_clock::now();
    program.terminate();  // SIGTERM, and only while it runs (a kill of pid 0 would end our own process group)
    ASSERT_TRUE(program.waitForFinished(15000)) << "still waiting for the sign-off";
    auto const waited = std::chrono::steady_clock::now() - asked;
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_LT(waited, std::chrono::milliseconds(3900)) << "the sign-off was held back until the program gave it up";
    QFile log(profile.networkLog());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("Sent: type = 2,")) << "no sign-off was sent";
    server.stop();
}

// Milestone M1: signed in with the saved token, the window shows the friends in their group with
// their presence, and a friend who signs in from another client shows as available.
TEST_F(ProgramTest, SignedInTheFriendListShowsTheFriendsAndFollowsTheirPresence)
{
    NyxSSLLib::nyxInit();  // the login service's authority is trusted by this process too
    if (std::string const reason = LoginServices::shared().skipReason; !reason.empty())
        GTEST_SKIP() << reason;
    ASSERT_TRUE(startSignInServices());
    relay->addBuddy("alice", "Friends", "bob");
    relay->addBuddy("alice", "Friends", "carol");
    attachProtocolLibrary();  // bob and carol are clients of this process
    kalo_test::KaloTestClient carol("carol", server.port());
    carol.signIn();
    ASSERT_TRUE(appframe::test::pumpUntil([&] { return carol.signedIn(); }));
    makeSignInProfile();

    QProcess& program = launch();
    // The rows come from the program's log, where QT_LOGGING_RULES turned their category on.
    EXPECT_TRUE(showsFriends(program, QStringLiteral("Friends, bob (Offline), carol (Available)")));
    kalo_test::KaloTestClient bob("bob", server.port());
    bob.signIn();
    EXPECT_TRUE(showsFriends(program, QStringLiteral("Friends, bob (Available), carol (Available)")));
    // With no conversation open and no call, none of the web engine nor of the video codecs is loaded.
    QFile maps(QStringLiteral("/proc/%1/maps").arg(program.processId()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    QByteArray const mapped = maps.readAll();
    EXPECT_FALSE(mapped.contains("libQt6WebEngineCore")) << "the web engine is loaded";
    EXPECT_FALSE(mapped.contains("libParlaneWeb")) << "the web module is loaded";
    for (char const* codec : {"libavcodec", "libopenh264"})
        EXPECT_FALSE(mapped.contains(codec)) << codec << ": the video codecs are loaded";
    quit(program);

    // Started again to take the window's snapshot once signed in, then to quit by itself.
    QString const snapshots = profile.path(QStringLiteral("snapshots"));
    QProcess& again = launch({QStringLiteral("--snapshot-dir"), snapshots, QStringLiteral("--quit-after"), QStringLiteral("60")});
    EXPECT_TRUE(showsFriends(again, QStringLiteral("Friends, bob (Available), carol (Available)")));
    ASSERT_TRUE(again.waitForFinished(60000));
    EXPECT_EQ(again.exitCode(), 0);
    EXPECT_TRUE(again.readAllStandardOutput().contains("parlane run: signed-in=alice friends-online=2/2"));
    QImage const snapshot(snapshots + QStringLiteral("/friend-list.png"));
    ASSERT_FALSE(snapshot.isNull());
    QSet<QRgb> colors;
    for (int y = 0; y < snapshot.height(); y += 2)
        for (int x = 0; x < snapshot.width(); x += 2)
            colors.insert(snapshot.pixel(x, y));
    EXPECT_GT(colors.size(), 8) << "the window is drawn, its rows' text with it";
    server.stop();
}
