// Message styles against scratch bundle and data folders: what a style folder is, the registry's
// lists and look-ups, installation, the resources a style serves and the array ordering.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <filesystem>

#include "app/Conversations/Styles/PrlStyle.h"
#include "app/Conversations/WebView/PrlStyleScheme.h"
#include "platform/appframe/Bundle.h"
#include "platform/appframe/NotificationCenter.h"
#include "platform/appframe/Observation.h"
#include "platform/appframe/testing/ScratchFolder.h"
#include "testing/SmallFileSystem.h"

namespace {

// Builds style folders on disk and checks what PrlStyle, PrlStyleController and PrlStyleScheme
// make of them. Most tests start with a StyleFolders, which lays its scratch bundle over the
// process-wide main bundle, so it has to exist before a style or controller is made. Its places()
// then tells a controller where to look and where to install. Tests add files through writeFile,
// call the code, and compare names, paths or served data with what lies on disk.
void writeFile(QString const& path, QByteArray const& data = "x")
{
    // Parents are made first, so a test can name a deep path such as images/a.png without
    // preparing its folders.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A fatal assertion needs a function returning void, and on failure it leaves only this
    // helper, not the calling test.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// A bundle with the default style and built-in styles, a user folder and a machine folder.
struct StyleFolders {
    StyleFolders()
    {
        writeFile(bundle.path("Default.prlStyle/main.css"));
        // The script keeps the default style from counting as simple, which the archive style and
        // the description checks rely on.
        writeFile(bundle.path("Default.prlStyle/main.js"));
        writeFile(bundle.path("Default.prlStyle/chatscape.html"), "<html>default</html>");
        writeFile(bundle.path("Default.prlStyle/images/shared.png"));
        writeFile(bundle.path("Styles/Simple.prlStyle/main.css"));
        // This folder and NoSheet carry the style suffix but hold no main.css, so the lists of
        // built-in styles must pass over them.
        QDir().mkpath(bundle.path("Styles/Empty.prlStyle"));
        writeFile(bundle.path("Styles/NoSheet.prlStyle/main.js"));
        appframe::Bundle::main().setOverlayFolder(bundle.path());
    }
    // The overlay is global state. It is reset here, before the folder members are destroyed, so
    // that the next test does not inherit it.
    ~StyleFolders() { appframe::Bundle::main().setOverlayFolder({}); }

    PrlStylePlaces places() const
    {
        // In order: the built-in styles, the folder new styles are copied to, and the folders
        // searched for installed ones. The user and machine Styles folders are not created here; a
        // test makes them by writing into them.
        return {bundle.path("Styles"), user.path("Styles"), {user.path("Styles"), machine.path("Styles")}};
    }
    QString style(QString const& name) const { return bundle.path("Styles/" + name + ".prlStyle"); }

    ScratchFolder bundle;
    ScratchFolder user;
    ScratchFolder machine;
};

QStringList names(QList<PrlStylePtr> const& styles)
{
    QStringList list;
    for (PrlStylePtr const& style : styles)
        list << style->name();
    return list;
}

} // namespace

TEST(MessageStyles, AFolderIsAStyleWhenItHoldsMainCss)
{
    StyleFolders folders;
    struct Case {
        QStringList files;
        bool valid;
        // Depends only on main.js being absent; a page of its own does not change it, as the third
        // case shows. It is checked only for valid folders.
        bool simple;
        bool ownPage;
    };
    Case const cases[] = {
        {{"main.css"}, true, true, false},
        {{"main.css", "main.js"}, true, false, false},
        {{"main.css", "chatscape.html"}, true, true, true},
        {{"main.js", "chatscape.html"}, false, false, false},
        {{}, false, false, false},
    };
    int n = 0;
    for (Case const& c : cases) {
        // Each case gets its own folder, Case1 to Case5, so files of one cannot make another
        // valid. The style's name is the folder name without its suffix.
        QString const folder = folders.user.path(QStringLiteral("Case%1.prlStyle").arg(++n));
        QDir().mkpath(folder);
        for (QString const& file : c.files)
            writeFile(folder + "/" + file);
        PrlStylePtr const style = PrlStyle::initWithURL(folder);
        // Fatal on a mismatch, because the checks below dereference the style.
        ASSERT_EQ(bool(style), c.valid) << c.files.join(',').toStdString();
        if (!style)
            continue;
        EXPECT_EQ(style->name(), QStringLiteral("Case%1").arg(n));
        EXPECT_EQ(style->isSimpleStyle(), c.simple);
        // A style without chatscape.html borrows the page of the default style in the bundle.
        EXPECT_EQ(style->mainFileURL(), c.ownPage ? folder + "/chatscape.html" : folders.bundle.path("Default.prlStyle/chatscape.html"));
    }
    EXPECT_FALSE(PrlStyle::initWithURL(folders.user.path("missing.prlStyle")));
    // A plain file with the right suffix is refused just like a missing folder.
    writeFile(folders.user.path("file.prlStyle"));
    EXPECT_FALSE(PrlStyle::initWithURL(folders.user.path("file.prlStyle")));

    PrlStylePtr const fallback = PrlStyle::defaultStyle();
    ASSERT_TRUE(fallback);
    // Asking twice gives the same object, so callers may compare styles by pointer.
    EXPECT_EQ(fallback, PrlStyle::defaultStyle());
    EXPECT_TRUE(fallback->description().contains(QStringLiteral("\n\tDefault, \n\tfile://")));
    EXPECT_TRUE(fallback->description().endsWith(QStringLiteral("\n\tSimple:NO]")));
}

TEST(MessageStyles, RegistryListsLooksUpAndFollowsThePreferences)
{
    StyleFolders folders;
    writeFile(folders.user.path("Styles/Simple.prlStyle/main.css"));
    // An installed style called Default is listed, but a look-up by that name still answers with
    // the bundle's own.
    writeFile(folders.user.path("Styles/Default.prlStyle/main.css"));
    writeFile(folders.machine.path("Styles/Blue.prlStyle/main.css"));
    // No style is called Gone, so the current style falls back to Default, while the conference
    // style keeps the Blue it was given.
    PrlStyleController controller(folders.places(), QStringLiteral("Gone"), QStringLiteral("Blue"));

    EXPECT_EQ(names(controller.builtInStyles()).first(), "Default");
    QStringList builtIn = names(controller.builtInStyles());
    // Default must come first and is left in place; the others have no promised order, so they are
    // sorted before comparing.
    std::sort(builtIn.begin() + 1, builtIn.end());
    EXPECT_EQ(builtIn, (QStringList{"Default", "Simple"}));
    QStringList installed = names(controller.userInstalledStyles());
    std::sort(installed.begin(), installed.end());
    EXPECT_EQ(installed, (QStringList{"Blue", "Default", "Simple"}));

    EXPECT_EQ(controller.currentStyleName(), "Default");
    EXPECT_EQ(controller.conferenceStyleName(), "Blue");
    struct Case {
        char const* name;
        QString folder;
    };
    Case const cases[] = {
        {"Default", folders.bundle.path("Default.prlStyle")},   // the default style answers first
        {"Simple", folders.user.path("Styles/Simple.prlStyle")},  // a user's beats a built-in one
        {"Blue", folders.machine.path("Styles/Blue.prlStyle")},
        {"simple", folders.bundle.path("Default.prlStyle")},      // names are case-sensitive
        {"", folders.bundle.path("Default.prlStyle")},
    };
    // Both sides are made canonical, so a scratch folder reached through a link does not fail the
    // comparison. An unknown name yields the default style rather than null, which makes the
    // dereference possible.
    for (Case const& c : cases)
        EXPECT_EQ(QFileInfo(controller.styleWithName(c.name)->baseURL()).canonicalFilePath(), QFileInfo(c.folder).canonicalFilePath())
            << c.name;
    // The archive takes the built-in Simple, although styleWithName finds the user's copy of the
    // same name.
    EXPECT_EQ(controller.archiveStyle()->baseURL(), QDir::cleanPath(folders.style("Simple")));

    QStringList seen;
    // Declared after the controller, so the observation ends before the observed object is
    // destroyed.
    std::unique_ptr<QObject> observation(appframe::observe(&controller, "currentStyleName", [&](QVariant const&) {
        seen << controller.currentStyleName();
    }));
    ASSERT_TRUE(observation);
    controller.setCurrentStyleName("Blue");
    controller.setCurrentStyle(controller.styleWithName("Simple"));
    controller.setCurrentStyleName("Nothing");
    // One entry for each setter call and none for starting to observe. The unknown name Nothing is
    // announced as Default, the style really in use.
    EXPECT_EQ(seen, (QStringList{"Blue", "Simple", "Default"}));
}

TEST(MessageStyles, WithoutASimpleStyleTheArchiveShowsTheCurrentOne)
{
    StyleFolders folders;
    // Simple is the only built-in style without a script, so removing it before the controller is
    // made leaves the archive no built-in choice.
    std::filesystem::remove_all(folders.style("Simple").toStdString());
    writeFile(folders.machine.path("Styles/Blue.prlStyle/main.css"));
    PrlStyleController controller(folders.places(), QStringLiteral("Blue"), {});
    EXPECT_EQ(controller.archiveStyle(), controller.currentStyle());
    EXPECT_EQ(controller.archiveStyle()->name(), "Blue");
}

TEST(MessageStyles, UserInstalledListIsReadAgainWhileEmpty)
{
    StyleFolders folders;
    PrlStyleController controller(folders.places(), {}, {});
    EXPECT_TRUE(controller.userInstalledStyles().isEmpty());
    writeFile(folders.machine.path("Styles/Late.prlStyle/main.css"));
    // The empty result of the first call was not kept, so the same controller finds a style
    // written since.
    EXPECT_EQ(names(controller.userInstalledStyles()), QStringList{"Late"});
    writeFile(folders.machine.path("Styles/Later.prlStyle/main.css"));
    EXPECT_EQ(names(controller.userInstalledStyles()), QStringList{"Late"});  // kept while not empty
}

TEST(MessageStyles, InstallingCopiesTheBundleAndAnnouncesAStyle)
{
    StyleFolders folders;
    ScratchFolder downloads;
    writeFile(downloads.path("Green.prlStyle/main.css"));
    writeFile(downloads.path("Green.prlStyle/images/a.png"));
    writeFile(downloads.path("secret.txt"), "secret");
    // A link inside the bundle that leads to a file beside it, to see both how it is copied and
    // whether it is served.
    std::filesystem::create_symlink(downloads.path("secret.txt").toStdString(), downloads.path("Green.prlStyle/leak.txt").toStdString());
    writeFile(downloads.path("NotAStyle.prlStyle/readme.txt"));
    writeFile(downloads.path("plain.prlStyle"));

    PrlStyleController controller(folders.places(), {}, {});
    QStringList posted;
    // The center outlives the test and the handler refers to locals, so the observer is removed
    // once the cases have run.
    appframe::NotificationCenter::defaultCenter().addObserver(&posted, kPrlStyleInstalled, {}, [&](appframe::Notification const& n) {
        posted << n.object.value<PrlStylePtr>()->name();
    });
    int preferencesOpened = 0;
    controller.setMessagingPreferencesOpener([&] { ++preferencesOpened; });
    QStringList told;
    controller.setFailureNotice([&](QString const& message, QString const&) { told << message; });

    // A true result means the folder was copied, not that it is a style: NotAStyle is copied and
    // gives true, yet it is not listed, announced or followed by the preferences. The rows depend
    // on their order, since the second Green fails only because the first was installed.
    struct Case {
        char const* bundle;
        bool result;
        bool listed;
    };
    Case const cases[] = {
        {"Green.prlStyle", true, true},
        {"Green.prlStyle", false, false},  // already installed: nothing is overwritten
        {"NotAStyle.prlStyle", true, false},
        {"plain.prlStyle", false, false},
        {"Missing.prlStyle", false, false},
    };
    for (Case const& c : cases) {
        // Counting afresh for each row checks the growth alone: the first Green takes the list
        // from 0 to 1, and every later row must leave it at 1.
        int const before = controller.userInstalledStyles().size();
        EXPECT_EQ(controller.openStyle(downloads.path(c.bundle)), c.result) << c.bundle;
        EXPECT_EQ(controller.userInstalledStyles().size(), before + (c.listed ? 1 : 0)) << c.bundle;
    }
    appframe::NotificationCenter::defaultCenter().removeObserver(&posted);
    EXPECT_EQ(posted, QStringList{"Green"});
    EXPECT_EQ(preferencesOpened, 1);
    // Each false result gives exactly one notice, which names the bundle without its suffix;
    // NotAStyle gives none.
    EXPECT_EQ(told, (QStringList{"The style \u201cGreen\u201d could not be installed.", "The style \u201cplain\u201d could not be installed.",
                                 "The style \u201cMissing\u201d could not be installed."}));
    EXPECT_TRUE(QFileInfo::exists(folders.user.path("Styles/NotAStyle.prlStyle/readme.txt")));
    EXPECT_TRUE(QFileInfo::exists(folders.user.path("Styles/Green.prlStyle/images/a.png")));
    EXPECT_FALSE(QFileInfo::exists(folders.user.path("Styles/plain.prlStyle")));

    // The link is copied as a link, and the style does not serve what it leads to.
    QString const link = folders.user.path("Styles/Green.prlStyle/leak.txt");
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(controller.styleWithName("Green")->resourceFile("leak.txt"), QString());
}

// A style that does not fit on the disk is refused and leaves nothing behind, and installs once
// there is room.
TEST(MessageStyles, AStyleCutShortByAFullDiskIsRefusedAndInstallsOnceThereIsRoom)
{
    parlane_test::SmallFileSystem fs(512 * 1024);
    // Skipped, not failed, where the small file system cannot be mounted.
    if (!fs.mounted())
        GTEST_SKIP() << fs.refusal();
    StyleFolders folders;
    ScratchFolder downloads;
    writeFile(downloads.path("Green.prlStyle/main.css"), QByteArray(1000, 'c'));
    // With the style sheet this makes 201,000 bytes, well below the 524,288 of the file system, so
    // it is the filling and not the size of the style that makes the first attempt fail.
    writeFile(downloads.path("Green.prlStyle/images/background.png"), QByteArray(200'000, 'p'));
    QString const styles = QString::fromStdString(fs.root()) + "/Styles";
    PrlStyleController controller({folders.bundle.path("Styles"), styles, {styles}}, {}, {});
    QStringList reasons;
    controller.setFailureNotice([&](QString const&, QString const& reason) { reasons << reason; });

    // The target folder is made before the disk is filled, so what fails is the copying and not
    // the creation of Styles.
    ASSERT_TRUE(QDir().mkpath(styles) && fs.fill());
    EXPECT_FALSE(controller.openStyle(downloads.path("Green.prlStyle")));
    ASSERT_EQ(reasons.size(), 1);
    EXPECT_TRUE(reasons[0].contains("could not be copied")) << reasons[0].toStdString();
    // Hidden entries are included, so a partial copy under a hidden temporary name would be
    // noticed too.
    EXPECT_EQ(QDir(styles).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList()) << "nothing half-copied";
    EXPECT_TRUE(controller.userInstalledStyles().isEmpty());

    ASSERT_TRUE(fs.empty());
    // The same controller and download now succeed, so a refused attempt must leave no state that
    // blocks a retry.
    EXPECT_TRUE(controller.openStyle(downloads.path("Green.prlStyle")));
    EXPECT_EQ(reasons.size(), 1);
    EXPECT_EQ(names(controller.userInstalledStyles()), QStringList{"Green"});
    // The full size shows that the image was copied whole and not cut short.
    EXPECT_EQ(QFileInfo(styles + "/Green.prlStyle/images/background.png").size(), 200'000);
    EXPECT_EQ(QDir(styles).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"Green.prlStyle"});
}

TEST(MessageStyles, ResourcesComeOnlyFromTheStyleOrTheDefaultStyle)
{
    StyleFolders folders;
    writeFile(folders.style("Simple") + "/own.png");
    // Lies right beside Default.prlStyle, so "/../outside.txt" taken from the default style's
    // folder would reach a real file. The refusals below are therefore not just missing files.
    writeFile(folders.bundle.path("outside.txt"));
    std::filesystem::create_symlink(folders.bundle.path("outside.txt").toStdString(), (folders.style("Simple") + "/out.txt").toStdString());
    // A relative target is resolved from the link's own folder, so this link stays within the
    // style and is served.
    std::filesystem::create_symlink("own.png", (folders.style("Simple") + "/inside.png").toStdString());
    PrlStylePtr const simple = PrlStyle::initWithURL(folders.style("Simple"));
    ASSERT_TRUE(simple);
    QString const own = QDir::cleanPath(folders.style("Simple")) + "/own.png";
    QString const shared = QFileInfo(folders.bundle.path("Default.prlStyle/images/shared.png")).canonicalFilePath();
    struct Case {
        char const* path;
        // The canonical path of the file that is served: for "/inside.png" that is own.png, the
        // link's target, not the link.
        QString file;
    };
    Case const cases[] = {
        {"/own.png", QFileInfo(own).canonicalFilePath()},
        {"/inside.png", QFileInfo(own).canonicalFilePath()},
        {"/images/shared.png", shared},                         // the default style's, same relative path
        {"/chatscape.html", QFileInfo(folders.bundle.path("Default.prlStyle/chatscape.html")).canonicalFilePath()},
        {"/main.js", {}},                                       // a simple style takes no script
        {"/../outside.txt", {}},
        {"/%2e%2e/outside.txt", {}},
        {"/images/%2E%2E/%2E%2E/outside.txt", {}},
        {"/..%2foutside.txt", {}},
        {"//etc/passwd", {}},
        {"/out.txt", {}},                                       // a link out of the folder
        {"/missing.png", {}},
        {"/", {}},
    };
    for (Case const& c : cases)
        EXPECT_EQ(simple->resourceFile(c.path), c.file) << c.path;
}

TEST(MessageStyles, ListsCompareByTheirSortedElements)
{
    struct Case {
        QVariantList list;
        QVariant other;
        // Both sides are sorted, then compared pair by pair up to the shorter length. {"a","b"}
        // against {"c","a"} becomes a,b against a,c, and b before c gives -1. A list that is the
        // start of the other gives 0, so 0 does not mean the lists are equal.
        int order;
    };
    Case const cases[] = {
        {{"b", "a"}, QVariantList{"a", "b"}, 0},
        {{"a"}, QVariantList{"a", "b"}, 0},
        {{"a", "c"}, QVariantList{"a", "b"}, 1},
        {{"a", "b"}, QVariantList{"c", "a"}, -1},
        {{"a"}, QVariant("a"), 0},
        {{}, QVariantList{"a"}, 0},
    };
    for (Case const& c : cases)
        EXPECT_EQ(compareAllObjects(c.list, c.other), c.order);
}

// The style scheme serves a style's files with the transcript's policy in front of its pages,
// and nothing of an unknown style, outside the folders, or too big.
TEST(MessageStyles, StyleSchemeServesPagesUnderThePolicy)
{
    StyleFolders folders;
    writeFile(folders.style("Simple") + "/chatscape.html", "<!DOCTYPE html><html><body>simple</body></html>");
    // One byte above the limit, the smallest size that must be refused.
    writeFile(folders.style("Simple") + "/huge.html", QByteArray(PrlStyleScheme::maximumFileSize + 1, ' '));
    PrlStylePtr const simple = PrlStyle::initWithURL(folders.style("Simple"));
    QUrl const page = PrlStyleScheme::pageURL(simple);
    // The address of a style stays the same from call to call.
    EXPECT_EQ(PrlStyleScheme::pageURL(simple), page);

    appframe::SchemeAnswer const served = PrlStyleScheme::answer(page);
    ASSERT_FALSE(served.failed);
    EXPECT_EQ(served.mimeType, "text/html");
    // The policy goes after the doctype, not before it: a page whose doctype does not come first
    // is laid out in quirks mode.
    EXPECT_TRUE(served.data.startsWith("<!DOCTYPE html><meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "));
    EXPECT_TRUE(served.data.endsWith("<html><body>simple</body></html>"));
    // Resolving against the page's address replaces only its last part, just as a relative link in
    // the page would.
    EXPECT_EQ(PrlStyleScheme::answer(page.resolved(QUrl("main.css"))).mimeType, "text/css");
    // The x is what writeFile puts into a file when no data is given.
    EXPECT_EQ(PrlStyleScheme::answer(page.resolved(QUrl("images/shared.png"))).data, "x");  // the default style's

    QString const base = page.toString().section(u'/', 0, 2);
    for (QString const& refused : {base + "/huge.html", base + "/%2e%2e/Empty.prlStyle/x", base + "/missing.css",
                                   QStringLiteral("x-prlstyle://s999999/main.css"), QStringLiteral("x-prlstyle://style/main.css")})
        EXPECT_TRUE(PrlStyleScheme::answer(QUrl(refused)).failed) << refused.toStdString();
}
