/*
 * Strings tables are parsed straight from bytes, and a Bundle is pointed at scratch folders filled
 * by each test, to check parsing, resource lookup, the overlay and the library folders. The Bundle
 * test first checks the plain resources, then sets an overlay, then removes it again, and the same
 * keys give different answers at each stage. The library folder test works through environment
 * variables, which the whole process shares.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "platform/appframe/Bundle.h"
#include "platform/appframe/PropertyList.h"
#include "platform/appframe/testing/ScratchFolder.h"

using namespace appframe;

namespace {

// The assertion needs a function that returns void. When it fails it leaves only this helper, and
// the calling test goes on without the file.
void writeFile(QString const& path, QByteArray const& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

TEST(StringsTable, ReadsEntriesCommentsAndEscapes)
{
    // The doubled backslashes leave single ones for the parser, so it sees \U00e9 as six
    // characters and has to turn them into one. The addresses hold // inside quotes, where it must
    // not start a comment.
    QByteArray const text = "/* A comment */\n"
                            "\"Available\" = \"Disponible\";\n"
                            "// another\n"
                            "\"Quote \\\"%@\\\"\" = \"Line\\nTab\\t\\U00e9\";\n"
                            "\"http://example.invalid/help\"=\"http://example.invalid/aide\";";
    QString error;
    QHash<QString, QString> const table = parseStringsTable(text, &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(table.value("Available"), "Disponible");
    EXPECT_EQ(table.value("Quote \"%@\""), QStringLiteral("Line\nTab\t\u00e9"));
    EXPECT_EQ(table.value("http://example.invalid/help"), "http://example.invalid/aide");

    // FF FE is the byte order mark of little-endian UTF-16. Each character follows with its low
    // byte first, so k becomes 6B 00.
    QByteArray utf16("\xff\xfe", 2);
    for (QChar c : QStringLiteral("\"k\" = \"v\";"))
        utf16.append(char(c.unicode() & 0xff)).append(char(c.unicode() >> 8));
    EXPECT_EQ(parseStringsTable(utf16).value("k"), "v");
}

TEST(StringsTable, KeepsTheEntriesBeforeASyntaxError)
{
    // The four inputs break the second entry in different ways: no closing semicolon, no equals
    // sign, a \U escape with two digits, and a string that never ends. Each time the finished
    // entry "a" must survive, "b" must be left out and an error must be reported.
    for (QByteArray const& broken : {QByteArray("\"a\" = \"1\"; \"b\" = \"2\""), QByteArray("\"a\" = \"1\"; \"b\" \"2\";"),
                                    QByteArray("\"a\" = \"1\"; \"b\" = \"\\U12\";"), QByteArray("\"a\" = \"1\"; \"b")}) {
        QString error;
        QHash<QString, QString> const table = parseStringsTable(broken, &error);
        EXPECT_EQ(table.value("a"), "1") << broken.constData();
        EXPECT_FALSE(table.contains("b")) << broken.constData();
        EXPECT_FALSE(error.isEmpty()) << broken.constData();
    }
}

TEST(Bundle, FindsResourcesAndStringsWithTheOverlayFirst)
{
    ScratchFolder resources, overlay;
    writePlistFile(resources.path("Info.plist"),
                   QVariantMap{{"CFBundleIdentifier", "net.parlane.Parlane"}, {"CFBundleShortVersionString", "3.0"}});
    writeFile(resources.path("en.lproj/Localizable.strings"), "\"Busy\" = \"Busy (en)\"; \"Idle\" = \"Idle (en)\";");
    writeFile(resources.path("URLs.strings"), "\"http://a.invalid/\" = \"http://b.invalid/\";");
    writeFile(resources.path("Sounds/Default.prlSoundset"), "x");
    // The overlay has only "Busy", so that "Idle" can show what happens to a key its table lacks.
    writeFile(overlay.path("en.lproj/Localizable.strings"), "\"Busy\" = \"Busy (test)\";");

    Bundle bundle(resources.path());
    EXPECT_EQ(bundle.identifier(), "net.parlane.Parlane");
    EXPECT_EQ(bundle.objectForInfoKey("CFBundleShortVersionString"), "3.0");
    EXPECT_EQ(bundle.pathForResource("Default", "prlSoundset", "Sounds"), resources.path("Sounds/Default.prlSoundset"));
    EXPECT_TRUE(bundle.pathForResource("Missing", "plist").isEmpty());
    EXPECT_TRUE(bundle.pathForResource("../Info", "plist").isEmpty());
    EXPECT_EQ(bundle.localizedString("http://a.invalid/", {}, "URLs"), "http://b.invalid/");
    EXPECT_EQ(bundle.localizedString("Not there", ""), "Not there");
    EXPECT_EQ(bundle.localizedString("Not there", "fallback"), "fallback");

    bundle.setOverlayFolder(overlay.path());
    EXPECT_EQ(bundle.localizedString("Busy"), "Busy (test)");
    EXPECT_EQ(bundle.localizedString("Idle"), "Idle");  // the overlay's table hides the whole table
    // Taking the overlay away must bring the bundle's own table back, so nothing read while it was
    // set may linger.
    bundle.setOverlayFolder({});
    EXPECT_EQ(bundle.localizedString("Idle"), "Idle (en)");
}

TEST(Bundle, MapsLibraryFoldersToTheXdgFolders)
{
    ScratchFolder home;
    qputenv("XDG_STATE_HOME", home.path("state").toUtf8());
    qputenv("XDG_CACHE_HOME", "relative/is/ignored");
    EXPECT_EQ(libraryFolder("Logs"), home.path("state/Parlane/Logs"));
    EXPECT_EQ(libraryFolder("Caches"), QDir::homePath() + "/.cache/Parlane");
    // Left in place, the variables would redirect the folders of tests that run later in this
    // process, and the scratch folder they name is gone by then.
    qunsetenv("XDG_STATE_HOME");
    qunsetenv("XDG_CACHE_HOME");
}
