// The program as a process on the offscreen platform, on a profile of its own (HOME and the XDG
// folders in a scratch folder): it starts, writes its first-launch settings and its network
// log, quits cleanly on SIGTERM and hands a second start's arguments to the running instance.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <csignal>

#include "platform/appframe/PropertyList.h"
#include "platform/appframe/testing/AppTesting.h"
#include "platform/appframe/testing/ScratchFolder.h"

namespace {

class ProgramTest : public ::testing::Test {
protected:
    ScratchFolder profile;

    QString preferencesFile() const { return profile.path(QStringLiteral("config/Parlane/Preferences/net.parlane.Parlane.plist")); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), profile.path(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), profile.path(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_STATE_HOME"), profile.path(QStringLiteral("state")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), profile.path(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), profile.path(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), profile.path(QStringLiteral("run")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("PARLANE_RESOURCES"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        return env;
    }

    void start(QProcess& program, QStringList const& arguments = {})
    {
        QFile::setPermissions(profile.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        for (char const* folder : {"home", "config", "state", "data", "cache", "run"})
            QDir(profile.path()).mkpath(QString::fromLatin1(folder));
        QFile::setPermissions(profile.path(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        program.setProcessEnvironment(environment());
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QStringLiteral(PARLANE_PROGRAM), arguments);
        ASSERT_TRUE(program.waitForStarted(10000));
    }

    // Launched: the first launch has stored "HasLaunched".
    bool launched(QProcess& program)
    {
        return appframe::test::pumpUntil([&] {
            return program.state() != QProcess::Running ||
                   appframe::readPlistFile(preferencesFile()).toMap().value(QStringLiteral("HasLaunched")).toBool();
        }) && program.state() == QProcess::Running;
    }

    static void quit(QProcess& program)
    {
        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        ASSERT_TRUE(program.waitForFinished(15000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
    }
};

TEST_F(ProgramTest, StartsOnAnEmptyProfileWritesItsLogAndQuitsCleanly)
{
    QProcess program;
    start(program, {QStringLiteral("--no-auto-login")});
    ASSERT_TRUE(launched(program));
    EXPECT_TRUE(QFile::exists(profile.path(QStringLiteral("state/Parlane/Logs/prl_network.log"))));
    quit(program);
}

TEST_F(ProgramTest, ASecondStartHandsItsArgumentsToTheRunningProgramAndEnds)
{
    QProcess first;
    start(first);
    ASSERT_TRUE(launched(first));
    QProcess second;
    start(second, {QStringLiteral("kalor:sendim?id=bob")});
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);
    quit(first);
}

} // namespace
