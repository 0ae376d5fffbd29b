/*
 * Checks the search index on a file in a temporary folder, made anew with five short texts before
 * each test. The tests cover ranking and replacement, limits and filters, query texts full of
 * operators, and what remains after closing and opening again. Some leave writes pending on
 * purpose, because a query or the destructor has to commit them. The expected URLs follow from the
 * words of the five texts, so changing one text can alter the results of several tests.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "platform/searchindex/SearchIndex.h"

using namespace platform::searchindex;

namespace {

QString const indexName = QStringLiteral("Parlane Discussion Index");

class SearchIndexTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        index = SearchIndex::open(path(), indexName, &error);
        ASSERT_TRUE(index) << error.toStdString();
        // The words overlap: "hello" is in the first two texts and "world" in the first and third,
        // so a pair of words can single out one document.
        for (auto const& [url, text] : std::initializer_list<std::pair<char const*, char const*>>{
                 {"archive:1", "hello world, hello again and hello once more"},
                 {"archive:2", "hello there"},
                 {"archive:3", "goodbye world"},
                 {"archive:4", "Grüße aus Köln"},
                 {"archive:5", "meet at the station at noon"},
             })
            ASSERT_TRUE(index->add(QString::fromLatin1(url), QString::fromUtf8(text)));
    }

    QString path() const { return folder.filePath(QStringLiteral("Search.index")); }
    QStringList found(QString const& text)
    {
        auto const urls = index->query(text);
        // Records a refusal without ending the test, and the caller then compares against an empty
        // list.
        EXPECT_TRUE(urls) << "refused: " << text.toStdString();
        return urls.value_or(QStringList());
    }

    // Declared before the index, so destroyed after it: the database is closed by the time its
    // folder is deleted.
    QTemporaryDir folder;
    std::unique_ptr<SearchIndex> index;
};

TEST_F(SearchIndexTest, RanksMatchesAndFollowsChanges)
{
    struct Case {
        char const* query;
        QStringList urls;  // in rank order
    };
    // For "hello" the first text ranks ahead, with three uses in eight words against one in two.
    // Two words must both match, so "hello world" leaves only archive:1. "nothing" is a valid
    // query without hits, which is not a refusal.
    Case const cases[] = {
        {"hello", {"archive:1", "archive:2"}},
        {"HELLO", {"archive:1", "archive:2"}},
        {"hel", {"archive:1", "archive:2"}},
        {"hello world", {"archive:1"}},
        {"world goodbye", {"archive:3"}},
        {"köln", {"archive:4"}},
        {"koln", {"archive:4"}},
        {"station noon", {"archive:5"}},
        {"nothing", {}},
    };
    for (auto const& c : cases)
        EXPECT_EQ(found(QString::fromUtf8(c.query)), c.urls) << c.query;

    // The URL exists already, so its old text has to go: "hello" must no longer find archive:2
    // below.
    ASSERT_TRUE(index->add(QStringLiteral("archive:2"), QStringLiteral("a newer text")));
    ASSERT_TRUE(index->remove(QStringLiteral("archive:3")));
    // Removing an unknown URL succeeds, since it is absent afterwards.
    ASSERT_TRUE(index->remove(QStringLiteral("archive:never-added")));
    Case const after[] = {
        {"hello", {"archive:1"}},
        {"newer", {"archive:2"}},
        {"goodbye", {}},
        {"world", {"archive:1"}},
    };
    for (auto const& c : after)
        EXPECT_EQ(found(QString::fromUtf8(c.query)), c.urls) << c.query;
    EXPECT_FALSE(index->add(QString(), QStringLiteral("text")));
    EXPECT_FALSE(index->add(QStringLiteral("archive:9"), QString()));
}

TEST_F(SearchIndexTest, FiltersAndLimitsTheHits)
{
    // More documents than the largest result count, so that the cap of 1,000 shows both by default
    // and for a limit of 5,000.
    for (int i = 0; i < 1200; ++i)
        ASSERT_TRUE(index->add(QStringLiteral("bulk:%1").arg(i), QStringLiteral("common words number %1").arg(i)));
    EXPECT_EQ(found(QStringLiteral("common")).size(), SearchIndex::largestResultCount);
    EXPECT_EQ(index->query(QStringLiteral("common"), {}, 5000)->size(), SearchIndex::largestResultCount);
    EXPECT_EQ(index->query(QStringLiteral("common"), {}, 10)->size(), 10);

    auto const even = index->query(QStringLiteral("common"), [](QString const& url) {
        // Skips the five characters of "bulk:" to get at the number.
        return url.mid(5).toInt() % 2 == 0;
    });
    ASSERT_TRUE(even);
    // Half of the 1,200 pass. Were the cap applied before the filter, hits past the first 1,000
    // would never be tried and some even ones would be missing.
    EXPECT_EQ(even->size(), 600);
    for (QString const& url : *even)
        EXPECT_EQ(url.mid(5).toInt() % 2, 0);
}

TEST_F(SearchIndexTest, UserTextIsNeverQuerySyntax)
{
    struct Case {
        QString query;
        std::optional<QStringList> urls;  // nullopt: refused
    };
    QStringList const hello{QStringLiteral("archive:1"), QStringLiteral("archive:2")};
    // Operators count as plain words, so "hello OR goodbye" also needs a word beginning with "or"
    // and finds nothing; as an operator it would have found three documents. Signs only separate
    // words: "hello -world" asks for both and finds archive:1. Two letters are the least accepted,
    // so "at" is searched and "é" is refused.
    Case const cases[] = {
        {QStringLiteral("\""), std::nullopt},
        {QStringLiteral("hello\""), hello},
        {QStringLiteral("\"hello"), hello},
        {QStringLiteral("hello*"), hello},
        {QStringLiteral("hello OR goodbye"), QStringList()},
        {QStringLiteral("NOT goodbye"), QStringList()},
        {QStringLiteral("NEAR(hello world)"), QStringList()},
        {QStringLiteral("text:hello"), QStringList()},
        {QStringLiteral("^hello +there"), QStringList{QStringLiteral("archive:2")}},
        {QStringLiteral("hello -world"), QStringList{QStringLiteral("archive:1")}},
        {QStringLiteral("hello") + QChar(0) + QStringLiteral("world"), QStringList{QStringLiteral("archive:1")}},
        {QStringLiteral("'; DROP TABLE urls; --"), QStringList()},
        {QStringLiteral("{hello} (world)"), QStringList{QStringLiteral("archive:1")}},
        {QStringLiteral(""), std::nullopt},
        {QStringLiteral("a"), std::nullopt},
        {QStringLiteral("a b c !! ?"), std::nullopt},
        {QStringLiteral("é"), std::nullopt},
        {QStringLiteral("at"), QStringList{QStringLiteral("archive:5")}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        // Compares the optionals themselves, which keeps a refusal apart from a search without
        // hits.
        EXPECT_EQ(index->query(c.query), c.urls);
    }
    EXPECT_EQ(found(QStringLiteral("hello")), hello) << "the index is intact afterwards";
}

TEST_F(SearchIndexTest, TheFileKeepsItsDocumentsAndItsName)
{
    // Another process sees committed rows only, so the flush has to come before the command-line
    // tool reads the file.
    ASSERT_TRUE(index->flush());
    if (!QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty()) {
        QProcess sqlite;
        sqlite.start(QStringLiteral("sqlite3"),
                     {path(), QStringLiteral("SELECT value FROM meta; SELECT count(*) FROM urls; "
                                             "SELECT url FROM urls JOIN texts ON texts.rowid = urls.id "
                                             "WHERE texts MATCH 'goodbye';")});
        ASSERT_TRUE(sqlite.waitForFinished(10000));
        // The tool prints one value per line: the name, the count of five URLs and the one match
        // for "goodbye".
        EXPECT_EQ(QString::fromUtf8(sqlite.readAllStandardOutput()),
                  indexName + QStringLiteral("\n5\narchive:3\n"));
    }

    ASSERT_TRUE(index->add(QStringLiteral("archive:6"), QStringLiteral("written before closing")));
    // Nothing has flushed the last add, so the destructor has to commit it. The old index is also
    // closed before the next open, because its pending transaction holds the write lock that
    // naming the index needs.
    index.reset();
    index = SearchIndex::open(path(), indexName);
    ASSERT_TRUE(index);
    EXPECT_EQ(found(QStringLiteral("closing")), QStringList{QStringLiteral("archive:6")});

    QString error;
    // The stored name wins over the one asked for, and the error must mention the latter.
    EXPECT_FALSE(SearchIndex::open(path(), QStringLiteral("Another Index"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("Another Index"))) << error.toStdString();
    QFile other(folder.filePath(QStringLiteral("other.index")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    // These bytes are no SQLite header, so the file is refused when the schema runs.
    other.write(QByteArray(4096, 'x'));
    other.close();
    EXPECT_FALSE(SearchIndex::open(other.fileName(), indexName, &error));
    EXPECT_FALSE(error.isEmpty());
}

// The index's own values are kept in its file, written with its documents; an index in memory
// searches the same way and leaves no file.
TEST_F(SearchIndexTest, KeepsItsValuesAndAnIndexInMemoryWritesNoFile)
{
    EXPECT_TRUE(index->value(QStringLiteral("complete")).isNull());
    ASSERT_TRUE(index->setValue(QStringLiteral("complete"), QStringLiteral("1")));
    // Were this allowed, the next open under indexName would be refused.
    EXPECT_FALSE(index->setValue(QStringLiteral("name"), QStringLiteral("Another Index")));
    // Read back while the write is still pending, then once more below after closing and opening.
    EXPECT_EQ(index->value(QStringLiteral("complete")), QStringLiteral("1"));
    index.reset();
    index = SearchIndex::open(path(), indexName);
    ASSERT_TRUE(index);
    EXPECT_EQ(index->value(QStringLiteral("complete")), QStringLiteral("1"));
    EXPECT_EQ(index->value(QStringLiteral("name")), indexName);

    auto const memory = SearchIndex::openInMemory();
    ASSERT_TRUE(memory);
    ASSERT_TRUE(memory->add(QStringLiteral("archive:7"), QStringLiteral("only in memory")));
    EXPECT_EQ(memory->query(QStringLiteral("memory")), QStringList{QStringLiteral("archive:7")});
    // The text added in memory must not turn up in the index on disk.
    EXPECT_EQ(found(QStringLiteral("memory")), QStringList());
    // Lists the folder while both indexes are open, so a file made for the one in memory would
    // show here.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("Search.index")});
}

} // namespace
