// The demo run: scripts/run headless against the demo service (the summary line, the status, the
// snapshots, the service gone afterwards, no secret in any output or log, nothing on the
// console but its own lines) and the program's options ending runs that cannot succeed within
// their time limit.

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>

#include <cerrno>
#include <csignal>

#include "app/Application/PrlDemoRun.h"
#include "app/Services/PrlSecretKeyChain.h"
#include "platform/appframe/testing/AppTesting.h"
#include "platform/appframe/testing/ScratchFolder.h"
#include "platform/secrets/SecretStore.h"
#include "testing/app/ConsoleLines.h"
#include "testing/Processes.h"
#include "testing/Slowdown.h"
#include "testing/kalo/KaloDemoService.h"

namespace {

using namespace std::chrono_literals;

// A headless environment: no display, no session bus.
QProcessEnvironment headless()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (char const* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "PARLANE_RESOURCES"})
        env.remove(QString::fromLatin1(name));
    return env;
}

// Every file's text under the folder, and the outputs given.
QByteArray everything(QString const& folder, QList<QByteArray> const& outputs)
{
    QByteArray all;
    for (QByteArray const& output : outputs)
        all += output;
    QDirIterator files(folder, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QString const path = files.next();
        if (path.contains(u"/Secrets/"))  // the secret store itself holds the token, enciphered
            continue;
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            all += file.readAll();
    }
    return all;
}

// The number of colours in a picture (a blank or uniform one has one or two).
int distinctColours(QImage const& picture)
{
    QSet<QRgb> colours;
    for (int y = 0; y < picture.height(); y += 4)
        for (int x = 0; x < picture.width(); x += 4)
            colours.insert(picture.pixel(x, y));
    return static_cast<int>(colours.size());
}

TEST(DemoRun, TheRunCommandWalksTheRoadWritesEachStepsSnapshotAndStopsTheService)
{
    QString const build = QFileInfo(QStringLiteral(PARLANE_PROGRAM)).dir().absoluteFilePath(QStringLiteral(".."));
    QProcess run;
    QProcessEnvironment env = headless();
    env.insert(QStringLiteral("PARLANE_BUILD"), build);
    env.insert(QStringLiteral("PARLANE_SKIP_BUILD"), QStringLiteral("1"));
    // The caller's place for the profiles is taken.
    ScratchFolder profiles;
    env.insert(QStringLiteral("PARLANE_DEMO_PROFILES"), profiles.path());
    run.setProcessEnvironment(env);
    run.start(QStringLiteral(PARLANE_SOURCE_ROOT "/scripts/run"), {});
    ASSERT_TRUE(run.waitForStarted(10000));
    bool const ended = run.waitForFinished(100000);
    if (!ended) {  // the run command's trap stops what it started
        run.terminate();
        run.waitForFinished(20000);
    }
    QByteArray const out = run.readAllStandardOutput();
    QByteArray const err = run.readAllStandardError();
    ASSERT_TRUE(ended) << out.toStdString() << err.toStdString();

    QRegularExpressionMatch const profile = QRegularExpression(QStringLiteral("^profile: (.+)$"), QRegularExpression::MultilineOption)
                                                .match(QString::fromUtf8(out));
    ASSERT_TRUE(profile.hasMatch()) << out.toStdString();
    QString const folder = profile.captured(1);
    EXPECT_EQ(QFileInfo(folder).dir().canonicalPath(), QDir(profiles.path()).canonicalPath()) << "not in the caller's profiles folder";
    QString const snapshots = folder + QStringLiteral("/snapshots");
    // The file comes back from echo; the wanderer's webcam draws its frames, and the own camera (the
    // profile's virtual one where the machine has none) is sent to echo; the call is answered and
    // echoed, through the profile's virtual sound devices where the machine has none.
    QRegularExpression const summary(QStringLiteral("^parlane run: signed-in=demo friends-online=2/3 sent=1 received=1 file=sent,received "
                                                    "webcam=frames:(\\d+),sent:(\\d+)(,virtual-camera)? "
                                                    "call=answered,echoed(,virtual-sound)? conference=joined "
                                                    "screenshots=6 dir=") + QRegularExpression::escape(snapshots) + u'$',
                                     QRegularExpression::MultilineOption);
    QRegularExpressionMatch const line = summary.match(QString::fromUtf8(out));
    EXPECT_TRUE(line.hasMatch()) << out.toStdString() << err.toStdString();
    EXPECT_GE(line.captured(1).toInt(), 3) << "frames drawn";
    EXPECT_GE(line.captured(2).toInt(), 3) << "frames sent";
    // The run's profile keeps any sound server out of reach: without a sound card the call can only
    // have gone through the virtual devices, and the summary says so.
    if (!QFileInfo::exists(QStringLiteral("/dev/snd")) && qEnvironmentVariableIsEmpty("PULSE_SERVER")) {
        EXPECT_EQ(line.captured(4), ",virtual-sound");
    }
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.exitCode(), 0) << err.toStdString();
    // The console holds the run's own lines (on standard output) and nothing else: every
    // diagnostic is in the program's log, the page's policy refused nothing of the exchange.
    EXPECT_EQ(linesOutsideTheAllowedSet(QString::fromUtf8(err)), QStringList()) << "lines outside the run's own on the console";
    QFile log(folder + QStringLiteral("/state/Parlane/Logs/Parlane.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    QByteArray const logged = log.readAll();
    EXPECT_TRUE(logged.contains(" parlane.secrets ")) << "the libraries' diagnostics are logged";
    EXPECT_FALSE(logged.contains("Content Security Policy")) << logged.toStdString();
    EXPECT_FALSE(logged.contains("WebEnginePage still not deleted")) << "every web page goes before the web views' profile";
    for (char const* name : {"friend-list.png", "conversation.png", "file-transfers.png", "call.png", "conference.png"})
        EXPECT_FALSE(QImage(snapshots + u'/' + QString::fromLatin1(name)).isNull()) << name;
    // The file came back from echo into the download folder, accepted as a user accepts an offer.
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/home/Downloads/Parlane demo file.txt")));
    EXPECT_GE(distinctColours(QImage(snapshots + QStringLiteral("/webcam.png"))), 100) << "the webcam's picture is not the test picture";
    QFile directory(folder + QStringLiteral("/cache/Parlane/chatcat.xml"));
    EXPECT_TRUE(directory.open(QIODevice::ReadOnly) && directory.readAll().contains("<category name=\"Demo\""))
        << "the chat room directory from the demo's content feeds";

    bool number = false;
    QFile pidFile(folder + QStringLiteral("/demo-service.pid"));
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    pid_t const service = static_cast<pid_t>(pidFile.readAll().trimmed().toInt(&number));
    ASSERT_TRUE(number);
    EXPECT_TRUE(::kill(service, 0) != 0 && errno == ESRCH) << "the demo service outlived the run";
    // The voice proxy leads a process group of its own, its workers in it: none of them outlives
    // the run (what would, the test program's own check of what it leaves running also sees).
    QFile groupFile(folder + QStringLiteral("/demo/voice.group"));
    if (groupFile.open(QIODevice::ReadOnly)) {
        pid_t const group = static_cast<pid_t>(groupFile.readAll().trimmed().toInt(&number));
        ASSERT_TRUE(number && group > 0);
        EXPECT_TRUE(peer_test::runningInGroup(group).empty()) << "the voice proxy's processes outlived the run";
    }

    std::unique_ptr<platform::secrets::SecretStore> const secrets =
        platform::secrets::SecretStore::file(folder + QStringLiteral("/data/Parlane/Secrets"));
    QString const token = PrlSecretKeyChain(*secrets).tokenForUserName(QStringLiteral("demo"));
    ASSERT_FALSE(token.isEmpty());
    QByteArray const seen = everything(folder, {out, err});
    for (std::string const& secret : kalo_test::KaloDemoService::issuedSecrets(token.toStdString()))
        EXPECT_FALSE(seen.contains(QByteArray::fromStdString(secret))) << "a secret in the run's output or logs";
    QFile serviceLog(folder + QStringLiteral("/demo-service.log"));
    ASSERT_TRUE(serviceLog.open(QIODevice::ReadOnly));
    QRegularExpressionMatch const watched = QRegularExpression(QStringLiteral("echo watched (\\d+) frames")).match(QString::fromUtf8(serviceLog.readAll()));
    ASSERT_TRUE(watched.hasMatch());
    EXPECT_GE(watched.captured(1).toInt(), 1) << "echo got none of the frames sent";
    QDir(folder).removeRecursively();
}

// The program on a profile of the demo service, which stays up only while `serviceRuns`.
class DemoRunLimits : public ::testing::Test {
protected:
    ScratchFolder profile;
    QProcess service;

    void startService()
    {
        service.start(QStringLiteral(PARLANE_DEMO_SERVICE), {QStringLiteral("--profile"), profile.path()});
        ASSERT_TRUE(service.waitForStarted(10000));
        ASSERT_TRUE(appframe::test::pumpUntil([&] { return service.canReadLine() || service.state() != QProcess::Running; }, 30s));
        ASSERT_TRUE(service.readLine().startsWith("demo service: "));
    }
    void stopService()
    {
        service.terminate();  // SIGTERM, and only while it runs (a kill of pid 0 would end our own process group)
        service.waitForFinished(10000);
    }
    ~DemoRunLimits() override
    {
        if (service.state() != QProcess::NotRunning)
            stopService();
    }

    // The program's summary line and status (-1 when it ended on a signal: a crash, or a
    // sanitizer's report at its end).
    std::pair<QString, int> runProgram(QStringList const& arguments)
    {
        QProcessEnvironment env = headless();
        for (auto const& [variable, sub] : {std::pair{"HOME", "home"}, {"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"},
                                            {"XDG_CACHE_HOME", "cache"}, {"XDG_STATE_HOME", "state"}, {"XDG_RUNTIME_DIR", "run"}})
            env.insert(QString::fromLatin1(variable), profile.path(QString::fromLatin1(sub)));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        QProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QStringLiteral(PARLANE_PROGRAM), arguments);
        if (!program.waitForStarted(10000) || !program.waitForFinished(60000)) {
            program.kill();
            program.waitForFinished(10000);
            return {QStringLiteral("did not end"), -1};
        }
        return {QString::fromUtf8(program.readAllStandardOutput()).trimmed(),
                program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1};
    }
};

TEST_F(DemoRunLimits, ARunThatCannotSignInEndsAtItsTimeLimitAsNotSignedIn)
{
    startService();
    stopService();  // the profile now names ports where nothing listens
    auto const [line, status] = runProgram({QStringLiteral("--quit-after"), QStringLiteral("5")});
    EXPECT_TRUE(line.startsWith(QStringLiteral("parlane run: signed-in=none friends-online=0/"))) << line.toStdString();
    EXPECT_TRUE(line.endsWith(QStringLiteral("screenshots=0 dir=none"))) << line.toStdString();
    EXPECT_EQ(status, 1);
}

TEST_F(DemoRunLimits, AMessageThatIsNeverAnsweredEndsTheRunAtItsTimeLimit)
{
    startService();
    // The road must reach its conference before the limit: its message step alone waits 4 s, and
    // a sanitizer build walks the rest of it slower.
    QString const limit = QString::number(parlane_test::plain_or_sanitized(10, 20));
    auto const [line, status] = runProgram({QStringLiteral("--quit-after"), limit, QStringLiteral("--snapshot-dir"),
                                            profile.path(QStringLiteral("shots")), QStringLiteral("--demo-message"),
                                            QStringLiteral("sleeper:are you there?")});
    // The message's step ends unanswered with its picture; no file is offered to a friend offline;
    // the wanderer's webcam is viewed all the same, but the sleeper is not there to be invited to
    // the own; the voice service has no one of that name and answers the call "not found"; the
    // conference waits for the sleeper until the end, or until its own limit, when it takes its
    // picture (which a slower build may reach first).
    QString const expected = QStringLiteral("parlane run: signed-in=demo friends-online=2/3 sent=1 received=0 file=offline "
                                            "webcam=frames:3,friend-offline call=not-answered conference=invited "
                                            "screenshots=%1 dir=%2");
    QString const shots = profile.path(QStringLiteral("shots"));
    EXPECT_TRUE(line == expected.arg(3).arg(shots) || line == expected.arg(4).arg(shots)) << line.toStdString();
    EXPECT_EQ(status, 1);
}

} // namespace
