/*
 * Tests defaults searched in layers: arguments first, then the application's domain, the global
 * domain and the registered values, with the first match winning. Stored values live in
 * property-list files in a scratch folder, so a second object on the same folder and domain can
 * play another process. Several tests cut short, edit, replace or remove the file directly and
 * check what the next read or write makes of it. Others cover typed reads, change notices and
 * writers on several threads.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QTimeZone>

#include <thread>
#include <vector>

#include "platform/appframe/NotificationCenter.h"
#include "platform/appframe/UserDefaults.h"
#include "platform/appframe/testing/ScratchFolder.h"

using namespace appframe;

// Gives each test its own folder. The scratch folder is declared before the defaults because their
// store takes its path from it, and it is removed only after they are destroyed.
class UserDefaultsTest : public ::testing::Test {
protected:
    ScratchFolder scratch;
    UserDefaults defaults{QStringLiteral("net.parlane.Test"),
                          platform::preferences::PreferenceStore(scratch.path().toStdString())};
    // The file a domain is stored in, for tests that touch it without going through the defaults.
    QString file(QString const& domain) const { return scratch.path(domain + QStringLiteral(".plist")); }
};

TEST_F(UserDefaultsTest, SearchesArgumentsThenApplicationThenGlobalThenRegistration)
{
    // A is then set in every layer above and B only in the global one, while C stays registered
    // only, so each read below shows a different layer answering.
    defaults.registerDefaults({{"A", "registered"}, {"B", "registered"}, {"C", "registered"}, {"D", "registered"}});
    ASSERT_TRUE(defaults.setObjectInDomain("A", "global", UserDefaults::globalDomain));
    ASSERT_TRUE(defaults.setObjectInDomain("B", "global", UserDefaults::globalDomain));
    ASSERT_TRUE(defaults.setObject("A", "application"));
    // A name with one dash takes the argument after it as its value, and one with two dashes is
    // not taken. A value that is an XML property list is parsed, so Flag is a boolean and not a
    // text.
    defaults.setArguments({"-A", "argument", "--ignored", "x", "-Flag", "<?xml version=\"1.0\"?><plist><true/></plist>"});

    EXPECT_EQ(defaults.object("A"), "argument");
    EXPECT_EQ(defaults.object("B"), "global");
    EXPECT_EQ(defaults.object("C"), "registered");
    EXPECT_FALSE(defaults.object("E").isValid());
    EXPECT_EQ(defaults.object("Flag"), true);
    // The name that would be left if "--ignored" merely lost its first dash.
    EXPECT_FALSE(defaults.object("-ignored").isValid());

    // Succeeds although the application's domain holds no B.
    ASSERT_TRUE(defaults.remove("B"));  // from the application's domain: the global value stays
    EXPECT_EQ(defaults.object("B"), "global");
}

TEST_F(UserDefaultsTest, KeepsEveryPropertyListKindAcrossInstances)
{
    QVariantMap const proxy{{"Enabled", 1}, {"Host", "proxy.example"}, {"Port", 8080}};
    // Whole seconds in UTC, since a property list in XML stores dates no finer than that.
    QDateTime const when = QDateTime::fromSecsSinceEpoch(1'700'000'000, QTimeZone::utc());
    ASSERT_TRUE(defaults.setObject("HTTPProxy", proxy));
    ASSERT_TRUE(defaults.setObject("LoginUsers", QStringList{"alice", "bob"}));
    // The length is given because the data begins with a NUL, where a plain literal would end.
    ASSERT_TRUE(defaults.setObject("Blob", QByteArray("\0\1\2", 3)));
    ASSERT_TRUE(defaults.setObject("When", when));
    ASSERT_TRUE(defaults.setObject("Negative", -3));

    // Reads what the first object wrote without a synchronize() in between, so each set has
    // already been stored.
    UserDefaults const again(QStringLiteral("net.parlane.Test"),
                             platform::preferences::PreferenceStore(scratch.path().toStdString()));
    EXPECT_EQ(again.dictionary("HTTPProxy"), (QVariantMap{{"Enabled", 1}, {"Host", "proxy.example"}, {"Port", 8080}}));
    // The string list comes back as a list of variants, the general array form.
    EXPECT_EQ(again.array("LoginUsers"), (QVariantList{"alice", "bob"}));
    EXPECT_EQ(again.data("Blob"), QByteArray("\0\1\2", 3));
    EXPECT_EQ(again.object("When").toDateTime(), when);
    EXPECT_EQ(again.integer("Negative"), -3);
}

TEST_F(UserDefaultsTest, TypedReadsGiveTheEmptyValueOfTheirKind)
{
    // A stored value and what each typed read makes of it. 2.9 is cut to 2, "42abc" gives its
    // leading 42, and "YES" is true as a flag but 0 as an integer. Numbers give no text, and data,
    // lists and dates give the empty value for all three reads.
    struct Case {
        QVariant stored;
        bool flag;
        qint64 integer;
        QString text;
    } const cases[] = {
        {true, true, 1, {}},
        {0, false, 0, {}},
        {2.9, true, 2, {}},
        {"1", true, 1, "1"},
        {"YES", true, 0, "YES"},
        {"42abc", true, 42, "42abc"},
        {"abc", false, 0, "abc"},
        {QByteArray("1"), false, 0, {}},
        {QVariantList{1}, false, 0, {}},
        {QDateTime::currentDateTimeUtc(), false, 0, {}},
    };
    for (auto const& c : cases) {
        // The same key is overwritten each time, so a value kept from the case before would show.
        ASSERT_TRUE(defaults.setObject("K", c.stored));
        EXPECT_EQ(defaults.boolean("K"), c.flag) << c.stored.toString().toStdString();
        EXPECT_EQ(defaults.integer("K"), c.integer) << c.stored.toString().toStdString();
        EXPECT_EQ(defaults.string("K"), c.text);
        // An array is read only from a list; for the other kinds it must be empty.
        EXPECT_TRUE(defaults.array("K").isEmpty() || c.stored.typeId() == QMetaType::QVariantList);
    }
}

TEST_F(UserDefaultsTest, AnnouncesEachChangeWithItsKey)
{
    QStringList keys;
    auto const id = NotificationCenter::defaultCenter().addObserver(
        this, UserDefaults::didChangeNotification, {}, [&](Notification const& n) { keys << n.object.toString(); });
    defaults.setObject("One", 1);
    defaults.remove("One");
    // Neither stored nor announced, so the two entries in keys are the setting and the removal of
    // One.
    defaults.setObject("Bad", QVariant::fromValue(std::make_shared<int>(1)));  // no property-list form
    // The observer refers to the local list, so it is removed before the test returns.
    NotificationCenter::defaultCenter().removeObserver(id);
    EXPECT_EQ(keys, (QStringList{"One", "One"}));
    EXPECT_FALSE(defaults.object("Bad").isValid());
}

TEST_F(UserDefaultsTest, RefusesToWriteOverAnUnreadableFileAndLeavesItAsItIs)
{
    ASSERT_TRUE(defaults.setObject("Keep", "me"));
    ASSERT_TRUE(defaults.synchronize());
    QByteArray const truncated = [&] {
        QFile in(file("net.parlane.Test"));
        in.open(QIODevice::ReadOnly);
        // Cuts off the end of the file, so it no longer parses as a property list.
        return in.readAll().chopped(20);
    }();
    {
        QFile out(file("net.parlane.Test"));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(truncated);
    }
    // The change waits in memory for the file to be readable again.
    EXPECT_TRUE(defaults.setObject("New", 1));
    EXPECT_EQ(defaults.object("New"), QVariant(1));
    // New is answered from memory, but Keep was only in the damaged file and cannot be read.
    EXPECT_FALSE(defaults.object("Keep").isValid());
    // Fails without writing, since saving would replace the damaged file with one that holds New
    // alone. The bytes are compared below.
    EXPECT_FALSE(defaults.synchronize());
    QFile in(file("net.parlane.Test"));
    in.open(QIODevice::ReadOnly);
    EXPECT_EQ(in.readAll(), truncated);
}

// Reads are kept as converted values; every change by another writer, a file edited or replaced
// beside the store or another process's defaults, still shows at the next read, and so do the
// in-memory domains' changes.
TEST_F(UserDefaultsTest, ChangesByAnotherWriterShowAtTheNextRead)
{
    auto const writeFile = [&](QString const& path, QString const& value) {
        QFile out(path);
        // ASSERT_TRUE returns from the function it stands in, here the lambda, so a failure does
        // not end the test itself.
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write("<plist><dict><key>A</key><string>" + value.toUtf8() + "</string></dict></plist>");
    };
    ASSERT_TRUE(defaults.setObject("A", "mine"));
    // This read puts the value in the cache, so the reads that follow would show it if it were not
    // renewed.
    EXPECT_EQ(defaults.object("A"), "mine");

    UserDefaults other{QStringLiteral("net.parlane.Test"), platform::preferences::PreferenceStore(scratch.path().toStdString())};
    ASSERT_TRUE(other.setObject("A", "other's"));
    EXPECT_EQ(defaults.object("A"), "other's");
    ASSERT_TRUE(defaults.synchronize());

    writeFile(file("net.parlane.Test"), "edited in place");
    EXPECT_EQ(defaults.object("A"), "edited in place");

    writeFile(scratch.path("new.tmp"), "replaced");
    // QFile::rename() does not overwrite, so the old file goes first. The read in between finds no
    // file and must give nothing.
    ASSERT_TRUE(QFile::remove(file("net.parlane.Test")));
    EXPECT_EQ(defaults.object("A").isValid(), false) << "removed";
    ASSERT_TRUE(QFile::rename(scratch.path("new.tmp"), file("net.parlane.Test")));
    EXPECT_EQ(defaults.object("A"), "replaced");

    ASSERT_TRUE(QFile::remove(file("net.parlane.Test")));
    EXPECT_FALSE(defaults.object("A").isValid());
    // The generation changes with the registered values too, although no file is touched, so
    // values kept under the old one count as out of date.
    UserDefaults::Generation const before = defaults.generation();
    defaults.registerDefaults({{"A", "registered"}});
    EXPECT_NE(defaults.generation(), before);
    EXPECT_EQ(defaults.object("A"), "registered");
    defaults.setArguments({"-A", "argument"});
    EXPECT_EQ(defaults.object("A"), "argument");
}

TEST_F(UserDefaultsTest, WritersOnSeveralThreadsLoseNothing)
{
    std::vector<std::thread> writers;
    // Four threads set 25 keys each, 100 different ones in a single domain. A writer that saved an
    // older state over a newer one would lose keys of the others. The thread's number is captured
    // by value, as the loop variable changes while the threads run.
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i)
                defaults.setObject(QStringLiteral("T%1.%2").arg(t).arg(i), i);
        });
    // Waits until all writes are done before reading, and a std::thread destroyed while still
    // joinable would end the program.
    for (auto& writer : writers)
        writer.join();
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 25; ++i)
            EXPECT_EQ(defaults.integer(QStringLiteral("T%1.%2").arg(t).arg(i)), i);
}

TEST_F(UserDefaultsTest, ReadsATextWithANulByteWithinItsBytes)
{
    // libplist keeps such a text up to the NUL but reports the length of the whole.
    QByteArray xml = "<plist><dict><key>Key</key><string>";
    // The NUL is added as a byte array of length one. The text has 40 + 1 + 400 = 441 bytes, of
    // which only the first 40 are kept, so a reader going by the reported length would run past
    // them.
    xml += QByteArray(40, 'x') + QByteArray(1, '\0') + QByteArray(400, 'y') + "</string></dict></plist>";
    QFile out(file("net.parlane.Test"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(xml);
    // Puts the buffered bytes into the file before the defaults read it.
    out.close();
    EXPECT_EQ(defaults.string("Key"), QString(40, u'x'));
}
