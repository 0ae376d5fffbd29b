// Desktop files, URL scheme handlers, login items and the workspace in a scratch XDG home, with
// the real xdg-mime, xdg-open and desktop-file-validate, a stand-in file manager on the private
// session bus and an icon theme of the test's own.

#include <gtest/gtest.h>

#include <string>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QMutex>
#include <QProcess>

#include "platform/appframe/testing/AppTesting.h"
#include "platform/appframe/testing/PrivateBus.h"
#include "platform/appframe/testing/ScratchFolder.h"
#include "platform/desktop/Autostart.h"
#include "platform/desktop/DesktopEntry.h"
#include "platform/desktop/UrlSchemes.h"
#include "platform/desktop/Workspace.h"
#include "testing/InstalledPrograms.h"
#include "testing/SmallFileSystem.h"

using namespace platform::desktop;

namespace {

// Missing parent folders are made first, so a test can name a deep path such as
// data/applications/kde/chat.desktop straight away. An existing file is replaced. False means that
// the open failed or fewer bytes than asked were taken.
bool writeFile(QString const& path, QByteArray const& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// A missing or unreadable file gives the same empty array as an empty one, so a match with
// non-empty text also proves that the file is there.
QByteArray contentOf(QString const& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// desktop-file-validate's complaints about the file; empty when it passes.
std::string validationOf(QString const& path)
{
    // Without the tool its message is returned in place of a verdict, so a caller comparing with
    // "" gets the reason in its failure text.
    if (auto const validator = peer_test::installed({{"desktop-file-validate", "desktop-file-utils"}}); !validator)
        return validator.message();
    QProcess validate;
    // Complaints on stderr and stdout arrive in the one readAll() below.
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start(QStringLiteral("desktop-file-validate"), {path});
    validate.waitForFinished(10000);
    QString const output = QString::fromUtf8(validate.readAll());
    // Passing takes both exit status 0 and no "error" in the text. A file that draws warnings
    // alone with status 0 therefore passes, and the warnings are dropped.
    return validate.exitCode() == 0 && !output.contains(QLatin1String("error")) ? std::string() : output.toStdString();
}

// Fixture behind the UrlSchemes, LoginItems and WorkspaceTest aliases. GoogleTest builds a new
// object for each test, so each one starts with its own folder. The variables are process-wide and
// are inherited by the xdg tools that a test starts.
class ScratchHome : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("HOME", home.path().toUtf8());
        // "data" plays the user's own data folder and "system" the machine-wide one. Since
        // "system" replaces the whole search list, entries installed on the real machine cannot
        // turn up in the expected handler lists.
        qputenv("XDG_DATA_HOME", home.path("data").toUtf8());
        qputenv("XDG_CONFIG_HOME", home.path("config").toUtf8());
        qputenv("XDG_DATA_DIRS", home.path("system").toUtf8());
        // The xdg tools choose a desktop's own opener by the first variable and a browser by the
        // second. Leaving either set would let the developer's session decide the result.
        qunsetenv("XDG_CURRENT_DESKTOP");
        qunsetenv("BROWSER");
    }

    ScratchFolder home;
};

// Takes each argument through execQuoted(), the file's own escaping, the validator and back
// through execArguments(). Both layers must undo exactly what was done: a backslash is special in
// the quoting and again in the file's text, and in "/tmp/100%u" the percent sign must not come
// back as a field code.
TEST(DesktopEntry, ExecArgumentsSurviveQuotingAndTheFile)
{
    ScratchFolder scratch;
    QString const arguments[] = {
        QStringLiteral("/usr/bin/parlane"),
        QStringLiteral("/opt/My Programs/parlane"),
        QStringLiteral("/tmp/say \"hi\""),
        QStringLiteral("/tmp/back\\slash"),
        QStringLiteral("/tmp/$HOME`id`"),
        QStringLiteral("/tmp/100%u"),
        QStringLiteral("/tmp/a;b&c|d"),
    };
    for (QString const& argument : arguments) {
        SCOPED_TRACE(argument.toStdString());
        DesktopEntry entry;
        entry.values = {{QStringLiteral("Type"), QStringLiteral("Application")},
                        {QStringLiteral("Name"), QStringLiteral("Test")},
                        {QStringLiteral("Exec"), execQuoted(argument) + QStringLiteral(" --flag")}};
        // The same path serves every round, so write() also has to replace an earlier entry
        // completely.
        QString const path = scratch.path("test.desktop");
        ASSERT_TRUE(entry.write(path));
        EXPECT_EQ(validationOf(path), "");
        auto const read = DesktopEntry::read(path);
        ASSERT_TRUE(read);
        // The trailing flag shows where the quoted part ends: "/opt/My Programs/parlane" followed
        // by --flag must give two arguments, not three.
        EXPECT_EQ(read->execArguments(), (QStringList{argument, QStringLiteral("--flag")}));
    }
}

TEST(DesktopEntry, ReadsOnlyItsOwnGroup)
{
    ScratchFolder scratch;
    // The file holds the two characters \s, which stand for a space in a desktop file, so the name
    // reads "First Part". The second Name is a duplicate, and the first one counts.
    ASSERT_TRUE(writeFile(scratch.path("a.desktop"), "# comment\n[Desktop Entry]\nName=First\\sPart\nName=Second\n"
                                                     "MimeType=text/plain;x-scheme-handler/kalor;\n"
                                                     "[Desktop Action New]\nExec=other\n"));
    auto const entry = DesktopEntry::read(scratch.path("a.desktop"));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->values.value(QStringLiteral("Name")), QStringLiteral("First Part"));
    // Exec stands in the [Desktop Action New] group, so finding it here would mean that the groups
    // had run together.
    EXPECT_FALSE(entry->values.contains(QStringLiteral("Exec")));
    // The semicolon after the last type ends that item and does not begin an empty third one.
    EXPECT_EQ(entry->list(QStringLiteral("MimeType")),
              (QStringList{QStringLiteral("text/plain"), QStringLiteral("x-scheme-handler/kalor")}));
    // A file without a [Desktop Entry] group gives no entry at all, the same result as a missing
    // file, rather than an entry with no values.
    ASSERT_TRUE(writeFile(scratch.path("b.desktop"), "[Other]\nName=x\n"));
    EXPECT_FALSE(DesktopEntry::read(scratch.path("b.desktop")));
    EXPECT_FALSE(DesktopEntry::read(scratch.path("missing.desktop")));
}

using UrlSchemes = ScratchHome;

// Two entries claim the scheme and a third claims http. The default is moved from one claimant to
// the other and read back after each step.
TEST_F(UrlSchemes, TheProgramBecomesTheSchemesDefaultHandler)
{
    ASSERT_TRUE(peer_test::installed({{"xdg-mime", "xdg-utils"}}));
    // xdg-mime passes over handlers whose program is not there: the program is this test.
    QString const installed = installApplicationDesktopFile(QCoreApplication::applicationFilePath());
    // An empty path is how a failed installation shows. The checks below need the installed entry,
    // so the test stops here.
    ASSERT_FALSE(installed.isEmpty());
    EXPECT_EQ(validationOf(installed), "");
    // Its Exec names "true", a program found on the PATH, so xdg-mime does not pass over this
    // entry.
    ASSERT_TRUE(writeFile(home.path("system/applications/other-client.desktop"),
                          "[Desktop Entry]\nType=Application\nName=Other\nExec=true %u\n"
                          "MimeType=x-scheme-handler/kalor;\n"));
    // Handles http alone and must stay out of the list for the application's scheme.
    ASSERT_TRUE(writeFile(home.path("system/applications/browser.desktop"),
                          "[Desktop Entry]\nType=Application\nName=Browser\nExec=browser %u\n"
                          "MimeType=x-scheme-handler/http;\n"));

    // The order matters as well: the program's own entry comes before the one from the system
    // folder.
    EXPECT_EQ(schemeHandlers(applicationScheme),
              (QStringList{applicationDesktopFile, QStringLiteral("other-client.desktop")}));
    // The other client is chosen first, so that the second call has to replace an existing default
    // and not merely fill an empty place.
    ASSERT_TRUE(setDefaultSchemeHandler(applicationScheme, QStringLiteral("other-client.desktop")));
    EXPECT_EQ(defaultSchemeHandler(applicationScheme), QStringLiteral("other-client.desktop"));
    ASSERT_TRUE(setDefaultSchemeHandler(applicationScheme, applicationDesktopFile));
    EXPECT_EQ(defaultSchemeHandler(applicationScheme), applicationDesktopFile);

    // A scheme without a handler gives an empty name, not an error.
    EXPECT_EQ(defaultSchemeHandler(QStringLiteral("nothing-handles-this")), QString());
    // A scheme cannot contain a space or a semicolon, and a desktop file is named by its ID, not
    // by a path that climbs out of the folder. Both are refused by the return value.
    EXPECT_FALSE(setDefaultSchemeHandler(QStringLiteral("bad scheme;rm"), applicationDesktopFile));
    EXPECT_FALSE(setDefaultSchemeHandler(applicationScheme, QStringLiteral("../elsewhere.desktop")));
}

// Covers the calls that work with paths instead of IDs, and the mapping between the two.
TEST_F(UrlSchemes, HandlersByFileIncludeSubFoldersAndAFileFromElsewhereIsCopiedIn)
{
    ASSERT_TRUE(peer_test::installed({{"xdg-mime", "xdg-utils"}}));
    QByteArray const handler = "[Desktop Entry]\nType=Application\nName=Chat\nExec=true %u\nMimeType=x-scheme-handler/kalor;\n";
    ASSERT_TRUE(writeFile(home.path("data/applications/kde/chat.desktop"), handler));
    ASSERT_TRUE(writeFile(home.path("system/applications/kde/chat.desktop"), handler));  // the same ID: the user's counts
    ASSERT_TRUE(writeFile(home.path("system/applications/other.desktop"), handler));
    // Three files claim the scheme but two are listed: both kde/chat.desktop files share one ID,
    // and the first folder searched supplies it.
    EXPECT_EQ(schemeHandlerFiles(applicationScheme),
              (QStringList{home.path("data/applications/kde/chat.desktop"), home.path("system/applications/other.desktop")}));
    // The ID is the path below the applications folder with each slash turned into a dash, so
    // kde/chat.desktop becomes kde-chat.desktop. A file outside such a folder has no ID and gives
    // an empty text.
    EXPECT_EQ(desktopFileID(home.path("data/applications/kde/chat.desktop")), "kde-chat.desktop");
    EXPECT_EQ(desktopFileID(home.path("elsewhere/chat.desktop")), QString());
    // The way back from ID to path has to find the sub-folder again, and it also prefers the
    // user's file to the system's.
    EXPECT_EQ(desktopFilePath("kde-chat.desktop"), home.path("data/applications/kde/chat.desktop"));
    EXPECT_EQ(desktopFilePath("missing.desktop"), QString());

    // This file already lies in an applications folder and becomes the default under its own ID.
    ASSERT_TRUE(setDefaultSchemeHandlerFile(applicationScheme, home.path("system/applications/other.desktop")));
    EXPECT_EQ(defaultSchemeHandler(applicationScheme), "other.desktop");
    ASSERT_TRUE(writeFile(home.path("elsewhere/picked.desktop"), handler));
    // A file from outside has no ID that xdg-mime could store, so it is first copied into the
    // user's applications folder. The default then names the copy.
    ASSERT_TRUE(setDefaultSchemeHandlerFile(applicationScheme, home.path("elsewhere/picked.desktop")));
    EXPECT_EQ(defaultSchemeHandler(applicationScheme), "picked.desktop");
    EXPECT_TRUE(QFileInfo::exists(home.path("data/applications/picked.desktop")));
    // No desktop file, or none at all, is refused.
    ASSERT_TRUE(writeFile(home.path("elsewhere/notes.txt"), "text"));
    EXPECT_FALSE(setDefaultSchemeHandlerFile(applicationScheme, home.path("elsewhere/notes.txt")));
    EXPECT_FALSE(setDefaultSchemeHandlerFile(applicationScheme, home.path("elsewhere/gone.desktop")));
}

// A file from elsewhere chosen again on a full disk: the choice is refused, and the copy made
// before stays, so the links open what they opened; once there is room the newer copy goes in.
TEST_F(UrlSchemes, AHandlerChosenOnAFullDiskKeepsTheCopyBefore)
{
    ASSERT_TRUE(peer_test::installed({{"xdg-mime", "xdg-utils"}}));
    parlane_test::SmallFileSystem disk;
    // The system may refuse the mount. The test is then skipped with the reason, since without a
    // small disk there is nothing to fill.
    if (!disk.mounted())
        GTEST_SKIP() << disk.refusal();
    QString const data = QString::fromStdString(disk.root()) + "/data";
    // Just the data folder moves to the small disk. The picked file and the config folder stay in
    // the scratch home, so filling the disk hits the copy and not them.
    qputenv("XDG_DATA_HOME", data.toUtf8());
    QByteArray const handler = "[Desktop Entry]\nType=Application\nName=Chat\nExec=true %u\nMimeType=x-scheme-handler/kalor;\n";
    // The extra line makes the two versions differ, so the content of the copy tells which one is
    // in place.
    QByteArray const newer = handler + "Comment=newer\n";
    QString const picked = home.path("elsewhere/picked.desktop");
    QString const copy = data + "/applications/picked.desktop";
    ASSERT_TRUE(writeFile(picked, handler));
    ASSERT_TRUE(setDefaultSchemeHandlerFile(applicationScheme, picked));
    ASSERT_EQ(contentOf(copy), handler);

    ASSERT_TRUE(writeFile(picked, newer));
    ASSERT_TRUE(disk.fill());
    EXPECT_FALSE(setDefaultSchemeHandlerFile(applicationScheme, picked));
    // Writing straight over the old copy would leave it cut short or empty on a full disk, and
    // this comparison would catch that.
    EXPECT_EQ(contentOf(copy), handler) << "the copy made before stays";
    EXPECT_EQ(defaultSchemeHandler(applicationScheme), "picked.desktop");

    ASSERT_TRUE(disk.empty());
    // The same call now succeeds, so the refusal left nothing behind that blocks a later try.
    EXPECT_TRUE(setDefaultSchemeHandlerFile(applicationScheme, picked));
    EXPECT_EQ(contentOf(copy), newer);
}

using LoginItems = ScratchHome;

// Runs add, repeat, look-up and removal beside an entry of another program and one without an Exec
// line, and checks that the neighbours neither vanish nor change.
TEST_F(LoginItems, FollowTheAutostartEntries)
{
    QString const other = home.path("config/autostart/other.desktop");
    QByteArray const otherText = "[Desktop Entry]\nType=Application\nName=Other\nExec=/usr/bin/other --tray\n";
    ASSERT_TRUE(writeFile(other, otherText));
    ASSERT_TRUE(writeFile(home.path("config/autostart/broken.desktop"), "[Desktop Entry]\nName=No program\n"));
    QString const program = QStringLiteral("/opt/Parlane Test/parlane");

    // Removing a program that is not listed returns false, so callers can tell it from a real
    // removal.
    EXPECT_FALSE(isInLoginItems(program));
    EXPECT_FALSE(removeFromLoginItems(program));
    ASSERT_TRUE(addToLoginItems(program, true));
    // A repeated add reports success but must not write the new flag; the hide check below relies
    // on that.
    ASSERT_TRUE(addToLoginItems(program, false)) << "already listed: nothing changes";
    ASSERT_TRUE(addToLoginItems(QStringLiteral("/opt/parlane test/parlane"), false)) << "paths differ in case";

    QList<LoginItem> items = loginItems();
    // Three items remain: other.desktop, the program, and the path in lower case. The repeated add
    // brings no item, and broken.desktop is left out because it names no program.
    ASSERT_EQ(items.size(), 3);
    // The path is the first argument of Exec alone, so "/usr/bin/other --tray" gives
    // "/usr/bin/other".
    EXPECT_EQ(items[0].path, QStringLiteral("/usr/bin/other"));
    // Searched by path, so the test does not depend on the order of its own two entries.
    auto const ours = std::find_if(items.begin(), items.end(), [&](LoginItem const& item) { return item.path == program; });
    ASSERT_NE(ours, items.end());
    EXPECT_TRUE(ours->hide) << "the first add's flag stays";
    EXPECT_EQ(validationOf(ours->entryFile), "");

    EXPECT_TRUE(removeFromLoginItems(program));
    EXPECT_FALSE(isInLoginItems(program));
    // Removal compares with case, so the entry that differs in case alone survives.
    EXPECT_TRUE(isInLoginItems(QStringLiteral("/opt/parlane test/parlane")));
    EXPECT_EQ(contentOf(other), otherText) << "other programs' entries stay untouched";
}

using WorkspaceTest = ScratchHome;

// Follows a URL through xdg-open and the default handler to a script that records what it
// received.
TEST_F(WorkspaceTest, OpensUrlsWithTheSchemesHandler)
{
    ASSERT_TRUE(peer_test::installed({{"xdg-open", "xdg-utils"}}));
    // A handler that writes the URL it was given into a file.
    QString const script = home.path("handler.sh");
    // The text goes to a temporary name and is then renamed. The test waits for the final name to
    // exist, so it cannot read a half-written file. printf '%s' adds no newline, which keeps the
    // comparison exact.
    ASSERT_TRUE(writeFile(script, "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.out.tmp\" && mv \"$0.out.tmp\" \"$0.out\"\n"));
    // The entry's Exec runs the script directly, so it needs the execute permission that
    // writeFile() does not give.
    QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ASSERT_TRUE(writeFile(home.path("data/applications/recorder.desktop"),
                          ("[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + execQuoted(script) +
                           " %u\nMimeType=x-scheme-handler/kalor;\n")
                              .toUtf8()));
    ASSERT_TRUE(setDefaultSchemeHandler(applicationScheme, QStringLiteral("recorder.desktop")));
    qputenv("DISPLAY", ":4711");  // xdg-open asks for a display before it looks at scheme handlers

    // The ampersand and the %20 would show an unquoted pass through a shell or a decoding on the
    // way: the handler must get the encoded form unchanged.
    QUrl const url(QStringLiteral("kalor://chat?user=anna&text=a%20b"));
    ASSERT_TRUE(Workspace::shared().openUrl(url));
    // openUrl() answers before the handler has finished, so the result has to be awaited with the
    // event loop running.
    ASSERT_TRUE(appframe::test::pumpUntil([&] { return QFile::exists(script + QStringLiteral(".out")); }));
    EXPECT_EQ(contentOf(script + QStringLiteral(".out")), url.toEncoded());
    // A URL without a scheme and a missing file are turned down in the call itself, by the return
    // value.
    EXPECT_FALSE(Workspace::shared().openUrl(QUrl(QStringLiteral("no scheme"))));
    EXPECT_FALSE(Workspace::shared().openFile(home.path("missing.txt")));
}

// Separates the two ways to fail. An opener that cannot start makes openUrl() false, while one
// that starts and exits with status 3 has already returned true and can be noticed only through
// the handler.
TEST_F(WorkspaceTest, AnAddressThatNoProgramOpensIsReportedOnceAndTheOpenersLinesGoNowhere)
{
    QList<QUrl> unopened;
    Workspace::setUnopenedHandler([&](QUrl const& url) { unopened << url; });
    QUrl const url(QStringLiteral("https://example.org/page?x=1"));
    struct Case {
        QByteArray opener;  // the script's body; empty: no such program
        bool started, reported;
    } const cases[] = {{"", false, true},
                       {"echo 'xdg-open: no method available for opening' >&2; exit 3", true, true},
                       {"printf '%s' \"$1\" > \"$0.out\"", true, false}};
    int number = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.opener.toStdString());
        // A new name in each round means that no script or .out file of an earlier case can be
        // mistaken for this one's.
        QString const opener = home.path(QStringLiteral("opener%1.sh").arg(++number));
        // For the empty body no file is written, so starting the opener itself fails.
        if (!c.opener.isEmpty()) {
            ASSERT_TRUE(writeFile(opener, "#!/bin/sh\n" + c.opener + "\n"));
            QFile::setPermissions(opener, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        unopened.clear();
        std::unique_ptr<Workspace> const desktop = Workspace::desktop(opener);
        EXPECT_EQ(desktop->openUrl(url), c.started);
        if (c.reported) {
            // The exit status is known only after the opener has ended, so the report can come
            // after openUrl() returned.
            ASSERT_TRUE(appframe::test::pumpUntil([&] { return !unopened.isEmpty(); }));
            // Comparing the whole list also catches a second report of the same URL.
            EXPECT_EQ(unopened, QList<QUrl>{url});
        } else {
            ASSERT_TRUE(appframe::test::pumpUntil([&] { return QFile::exists(opener + QStringLiteral(".out")); }));
            EXPECT_EQ(contentOf(opener + QStringLiteral(".out")), url.toEncoded());
        }
    }
    // The opener's end is seen before the last case's file: a success reports nothing.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(unopened.isEmpty());
    // The handler refers to the local list, so it must be gone before the list is.
    Workspace::setUnopenedHandler({});
}

// The trash follows the layout under XDG_DATA_HOME: the file itself in Trash/files and a
// .trashinfo record of the same name in Trash/info. The space in the name must survive in both.
TEST_F(WorkspaceTest, MovesFilesToTheTrash)
{
    QString const file = home.path("data/old notes.txt");
    ASSERT_TRUE(writeFile(file, "notes"));
    QString error;
    ASSERT_TRUE(Workspace::shared().moveToTrash(file, &error)) << error.toStdString();
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(contentOf(home.path("data/Trash/files/old notes.txt")), "notes");
    EXPECT_TRUE(QFile::exists(home.path("data/Trash/info/old notes.txt.trashinfo")));

    // The file has just been moved, so the same call now meets a missing path. It must fail with a
    // message that names the file.
    EXPECT_FALSE(Workspace::shared().moveToTrash(file, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("old notes.txt")));
}

TEST_F(WorkspaceTest, ShowsAFileInTheFileManagerElseOpensItsFolder)
{
    // xdg-open finds the folder's handler by the type that file gives xdg-mime.
    ASSERT_TRUE(peer_test::installed({{"xdg-open", "xdg-utils"}, {"file", "file"}, {"dbus-daemon", "dbus-daemon"}}));
    ASSERT_FALSE(appframe::test::privateBus().isEmpty()) << "the private session bus did not start";
    QString const file = home.path("data/report one.pdf");
    ASSERT_TRUE(writeFile(file, "%PDF"));
    QMutex lock;
    QVariantList shown;
    {
        appframe::test::BusStandIn manager(
            appframe::test::BusKind::Session, QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            [&](QDBusMessage const& call, QDBusConnection& connection) {
                QMutexLocker const locked(&lock);
                if (call.member() == QLatin1String("ShowItems"))
                    shown = call.arguments();
                connection.send(call.createReply());
            },
            appframe::test::BusStandIn::Serving::OnOwnThread);
        ASSERT_TRUE(manager.isServing());
        EXPECT_TRUE(Workspace::shared().showInFileManager(file));
        QMutexLocker const locked(&lock);
        // ShowItems takes a list of URIs and a startup ID, hence two arguments.
        ASSERT_EQ(shown.size(), 2);
        EXPECT_EQ(shown[0].toStringList(), QStringList{QUrl::fromLocalFile(file).toString()});
    }
    EXPECT_FALSE(Workspace::shared().showInFileManager(home.path("missing.pdf")));

    // No file manager on the bus: the folder goes to the handler of folders.
    QString const script = home.path("folders.sh");
    ASSERT_TRUE(writeFile(script, "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.out.tmp\" && mv \"$0.out.tmp\" \"$0.out\"\n"));
    QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ASSERT_TRUE(writeFile(home.path("data/applications/folders.desktop"),
                          ("[Desktop Entry]\nType=Application\nName=Folders\nExec=" + execQuoted(script) + " %u\nMimeType=inode/directory;\n").toUtf8()));
    // The default for folders is written by hand, because the functions tested above set defaults
    // for URL schemes and not for file types.
    ASSERT_TRUE(writeFile(home.path("config/mimeapps.list"), "[Default Applications]\ninode/directory=folders.desktop\n"));
    qputenv("DISPLAY", ":4711");
    EXPECT_TRUE(Workspace::shared().showInFileManager(file));
    ASSERT_TRUE(appframe::test::pumpUntil([&] { return QFile::exists(script + QStringLiteral(".out")); }));
    QString const opened = QString::fromUtf8(contentOf(script + QStringLiteral(".out")));
    // The handler may be given a file: URL or a plain path, so a URL is turned into a path first.
    // What is expected is the folder, not the file in it.
    EXPECT_EQ(opened.startsWith(QLatin1String("file:")) ? QUrl(opened).toLocalFile() : opened, home.path("data")) << opened.toStdString();
}

// Builds a theme with two icons, so each answer is either the exact type's icon or the generic one
// that stands in for everything else.
TEST(WorkspaceIcons, ComeFromTheMimeTypeInTheIconTheme)
{
    ScratchFolder themes;
    // Qt looks in the folders that index.theme lists, so the single folder of icons has to be
    // named here.
    QByteArray const index = "[Icon Theme]\nName=Test\nDirectories=16x16/mimetypes\n\n[16x16/mimetypes]\nSize=16\nType=Fixed\n";
    ASSERT_TRUE(writeFile(themes.path("test/index.theme"), index));
    ASSERT_TRUE(QDir().mkpath(themes.path("test/16x16/mimetypes")));
    QImage dot(16, 16, QImage::Format_ARGB32);
    for (auto const& [name, colour] : {std::pair{"image-png", Qt::red}, std::pair{"text-x-generic", Qt::blue}}) {
        dot.fill(colour);
        ASSERT_TRUE(dot.save(themes.path(QStringLiteral("test/16x16/mimetypes/%1.png").arg(QLatin1String(name)))));
    }
    // Theme name and search paths belong to the whole process. They are kept here and put back at
    // the end for the tests that follow.
    QStringList const searchPaths = QIcon::themeSearchPaths();
    QString const theme = QIcon::themeName();
    QIcon::setThemeSearchPaths({themes.path()});
    QIcon::setThemeName(QStringLiteral("test"));
    // A real PNG image, so that its content and its suffix agree on the type.
    QString const picture = themes.path("holiday.png");
    ASSERT_TRUE(dot.save(picture));
    struct Case {
        char const* what;
        QIcon icon;
        char const* name;
    };
    Workspace& workspace = Workspace::shared();
    // The icons are looked up while this list is built, with the test theme already set. "PNG"
    // shows that case does not matter. "pdf" has no icon in the theme and falls back to
    // text-x-generic, as do an empty type and a missing file.
    for (Case const& c : {Case{"a picture", workspace.iconForFile(picture), "image-png"},
                          Case{"the picture type", workspace.iconForFileType(QStringLiteral("PNG")), "image-png"},
                          Case{"a type without an icon", workspace.iconForFileType(QStringLiteral("pdf")), "text-x-generic"},
                          Case{"no type", workspace.iconForFileType(QString()), "text-x-generic"},
                          Case{"a missing file", workspace.iconForFile(themes.path("gone.txt")), "text-x-generic"}})
        EXPECT_EQ(c.icon.name(), c.name) << c.what;
    QIcon::setThemeName(theme);
    QIcon::setThemeSearchPaths(searchPaths);
}

// Once the recorder is shared, calls through Workspace::shared() end up in its list and nothing is
// opened or moved.
TEST(RecordingWorkspace, StandsInForTheDesktop)
{
    RecordingWorkspace recorder;
    Workspace::setShared(&recorder);
    EXPECT_TRUE(Workspace::shared().openUrl(QUrl(QStringLiteral("https://example.org/"))));
    // A request made to fail is still recorded, which is why moveToTrash appears in the list
    // below.
    recorder.succeeds = false;
    EXPECT_FALSE(Workspace::shared().moveToTrash(QStringLiteral("/tmp/x")));
    // The recorder is a local object, so it has to be withdrawn before it goes out of scope.
    Workspace::setShared(nullptr);
    EXPECT_EQ(recorder.requests, (QList<RecordingWorkspace::Request>{
                                     {QStringLiteral("openUrl"), QStringLiteral("https://example.org/")},
                                     {QStringLiteral("moveToTrash"), QStringLiteral("/tmp/x")}}));
}

} // namespace
