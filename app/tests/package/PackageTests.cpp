// The Debian package that scripts/package makes from this build folder, unpacked into a scratch
// root with the build folder out of its reach (no path of it in the installed files' search
// paths): every file in place, the desktop entries valid, every library found, the dependencies
// read from the libraries, and the installed program and its demo run starting.

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include "platform/appframe/testing/ScratchFolder.h"
#include "testing/InstalledPrograms.h"
#include "testing/app/ConsoleLines.h"

namespace {

struct Outcome {
    int status = -1;
    QString out, err;
};

Outcome run(QString const& program, QStringList const& arguments, QProcessEnvironment const& env = QProcessEnvironment::systemEnvironment(),
        int milliseconds = 120000)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return {-1, {}, program + QStringLiteral(" did not start")};
    if (!process.waitForFinished(milliseconds)) {
        process.terminate();  // parlane-demo's trap stops what it started
        if (!process.waitForFinished(20000))
            process.kill();
        process.waitForFinished(5000);
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

TEST(Package, InstallsIntoAScratchRootWhereTheProgramAndItsDemoRunStart)
{
    // CPack's DEB generator types the files with file and reads the libraries' dependencies with
    // dpkg-shlibdeps; the installed entries are checked with their validators.
    ASSERT_TRUE(peer_test::installed({{"file", "file"},
                                      {"dpkg-shlibdeps", "dpkg-dev"},
                                      {"desktop-file-validate", "desktop-file-utils"},
                                      {"appstreamcli", "appstream"}}));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PARLANE_BUILD"), QStringLiteral(PARLANE_BUILD_DIR));
    env.insert(QStringLiteral("PARLANE_SKIP_BUILD"), QStringLiteral("1"));
    Outcome const made = run(QStringLiteral(PARLANE_SOURCE_ROOT "/scripts/package"), {}, env, 300000);
    ASSERT_EQ(made.status, 0) << made.err.toStdString();
    QString const package = made.out.trimmed().section(u'\n', -1);
    EXPECT_TRUE(package.startsWith(QStringLiteral(PARLANE_BUILD_DIR "/parlane_"))) << package.toStdString();
    EXPECT_TRUE(package.endsWith(u"_amd64.deb")) << package.toStdString();

    Outcome const control = run(QStringLiteral("dpkg-deb"), {QStringLiteral("--field"), package, QStringLiteral("Depends")});
    for (char const* linked : {"libqt6core6", "libqt6webenginecore6", "libqt6webenginecore6-bin", "libssl3", "libicu72", "libosip2-15"})
        EXPECT_TRUE(control.out.contains(QString::fromLatin1(linked) + u' ')) << linked << " not in " << control.out.toStdString();

    ScratchFolder scratch;
    QString const root = scratch.path(QStringLiteral("root"));
    ASSERT_EQ(run(QStringLiteral("dpkg-deb"), {QStringLiteral("--extract"), package, root}).status, 0);
    QDir const usr(root + QStringLiteral("/usr"));
    QStringList expected{"bin/parlane", "bin/parlane-demo", "bin/parlane-import", "lib/parlane/importers/ParlaneImporter.so",
                         "lib/parlane/kalo_demo_service", "lib/parlane/libKALO.so", "lib/parlane/libParlaneWeb.so",
                         "lib/parlane/libParlanePhoneNumbers.so",
                         "share/Parlane/Info.plist", "share/Parlane/Default.prlStyle/transcript.js",
                         "share/applications/net.parlane.Parlane.desktop", "share/mime/packages/net.parlane.Parlane.xml",
                         "share/metainfo/net.parlane.Parlane.metainfo.xml", "share/icons/hicolor/scalable/apps/net.parlane.Parlane.svg"};
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512})
        expected << QStringLiteral("share/icons/hicolor/%1x%1/apps/net.parlane.Parlane.png").arg(size);
    for (QString const& file : expected)
        EXPECT_TRUE(usr.exists(file)) << file.toStdString();

    Outcome const desktop = run(QStringLiteral("desktop-file-validate"), {usr.filePath(QStringLiteral("share/applications/net.parlane.Parlane.desktop"))});
    EXPECT_EQ(desktop.status, 0) << desktop.out.toStdString() << desktop.err.toStdString();
    Outcome const metainfo = run(QStringLiteral("appstreamcli"),
                             {QStringLiteral("validate"), QStringLiteral("--no-net"), usr.filePath(QStringLiteral("share/metainfo/net.parlane.Parlane.metainfo.xml"))});
    EXPECT_EQ(metainfo.status, 0) << metainfo.out.toStdString() << metainfo.err.toStdString();

    // Every program and library finds what it links, and nothing of the build folder.
    QStringList binaries{usr.filePath(QStringLiteral("bin/parlane")), usr.filePath(QStringLiteral("bin/parlane-import"))};
    for (QDirIterator files(usr.filePath(QStringLiteral("lib/parlane")), QDir::Files, QDirIterator::Subdirectories); files.hasNext();)
        binaries << files.next();
    for (QString const& binary : binaries) {
        Outcome const linked = run(QStringLiteral("ldd"), {binary});
        EXPECT_FALSE(linked.out.contains(u"not found")) << binary.toStdString() << ":\n" << linked.out.toStdString();
        EXPECT_FALSE(linked.out.contains(QStringLiteral(PARLANE_BUILD_DIR))) << binary.toStdString() << ":\n" << linked.out.toStdString();
    }

    Outcome const version = run(usr.filePath(QStringLiteral("bin/parlane")), {QStringLiteral("--version")});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, QStringLiteral("Parlane " PARLANE_VERSION "\n"));

    // The installed demo run, headless, with a fresh profile under the user's cache folder.
    QProcessEnvironment user = QProcessEnvironment::systemEnvironment();
    for (char const* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "PARLANE_RESOURCES", "QT_LOGGING_RULES", "PARLANE_DEMO_PROFILES"})
        user.remove(QString::fromLatin1(name));
    user.insert(QStringLiteral("HOME"), scratch.path(QStringLiteral("home")));
    user.insert(QStringLiteral("XDG_CACHE_HOME"), scratch.path(QStringLiteral("cache")));
    Outcome const demo = run(usr.filePath(QStringLiteral("bin/parlane-demo")), {}, user);
    EXPECT_EQ(demo.status, 0) << demo.out.toStdString() << demo.err.toStdString();
    // The steps' fields are the demo run's own test's to check.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\nparlane run: signed-in=demo friends-online=2/3 sent=1 received=1 [^\n]* dir=") +
                                   QRegularExpression::escape(scratch.path(QStringLiteral("cache/parlane/demo/"))))
                    .match(demo.out)
                    .hasMatch())
        << demo.out.toStdString();
    EXPECT_EQ(linesOutsideTheAllowedSet(demo.err), QStringList()) << "the console holds the run's own lines alone";
}

} // namespace
