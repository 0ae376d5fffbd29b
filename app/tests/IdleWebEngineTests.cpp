// The program signed in to the demo service, whose content feed server has no bulletin page: the
// bulletin is asked for with the program's HTTP client and refused without a web view, so that
// the idle program has no web engine (neither the web module nor the engine's library mapped, no
// thread of the engine running), and no phone number was read, so that libphonenumber is not
// mapped either.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>

#include "platform/appframe/testing/AppTesting.h"
#include "testing/app/EndsCleanly.h"
#include "testing/app/ProgramProfile.h"

namespace {

using namespace std::chrono_literals;

QByteArray fileText(QString const& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The names of the process's threads.
QStringList threadNames(qint64 pid)
{
    QStringList names;
    QDir const tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (QString const& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        names << QString::fromUtf8(fileText(tasks.filePath(task + QStringLiteral("/comm")))).trimmed();
    return names;
}

TEST(IdleWebEngine, SigningInWithoutABulletinPageStartsNoWebEngine)
{
    ProgramProfile profile{QStringLiteral(PARLANE_PROGRAM)};
    profile.logRules = QStringLiteral("parlane.bulletin.info=true");
    QProcess service;
    QProcess program;
    auto const stopBoth = qScopeGuard([&] {
        expectEndsCleanly(program, "the program");
        expectEndsCleanly(service, "the demo service");
    });
    service.setProcessChannelMode(QProcess::MergedChannels);  // its sign-in line is on its error output
    service.start(QStringLiteral(PARLANE_DEMO_SERVICE), {QStringLiteral("--profile"), profile.path()});
    ASSERT_TRUE(service.waitForStarted(10000));
    auto const serviceSays = [&service](char const* text) {
        return appframe::test::pumpUntil(
            [&] {
                while (service.canReadLine())
                    if (service.readLine().startsWith(text))
                        return true;
                return service.state() != QProcess::Running;
            },
            60s) &&
               service.state() == QProcess::Running;
    };
    ASSERT_TRUE(serviceSays("demo service: kalo"));

    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ASSERT_TRUE(profile.start(program));
    ASSERT_TRUE(serviceSays("demo service: demo signed in"));
    // The bulletin is asked for after the sign-in; its answer is logged.
    ASSERT_TRUE(appframe::test::pumpUntil([&] { return fileText(profile.programLog()).contains("No bulletin to show"); }, 60s))
        << fileText(profile.programLog()).toStdString();
    ASSERT_EQ(program.state(), QProcess::Running);

    QByteArray const maps = fileText(QStringLiteral("/proc/%1/maps").arg(program.processId()));
    ASSERT_FALSE(maps.isEmpty());
    EXPECT_FALSE(maps.contains("libParlaneWeb")) << "the web module is loaded";
    EXPECT_FALSE(maps.contains("libQt6WebEngine")) << "the web engine is loaded";
    EXPECT_FALSE(maps.contains("libParlanePhoneNumbers")) << "the phone numbers' module is loaded";
    EXPECT_FALSE(maps.contains("libphonenumber")) << "libphonenumber is loaded";
    QStringList const threads = threadNames(program.processId());
    for (char const* engineThread : {"Chrome_IOThread", "NetworkService", "VizCompositorTh", "Chrome_InProcGp", "ThreadPoolForeg"})
        EXPECT_FALSE(threads.contains(QString::fromLatin1(engineThread))) << engineThread;
}

} // namespace
