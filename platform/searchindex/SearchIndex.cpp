/*
 * Keeps texts searchable in SQLite, tying each to its URL by a shared number: the id of a urls row
 * is the rowid of its text in the FTS5 table. Opening runs the schema, checks the name kept in
 * meta and then prepares the statements, which live as long as the index. The first write begins a
 * transaction that later writes join, until flush(), a query or the destructor ends it. A query
 * commits, then reads URLs in rank order through the filter. Calls share the prepared statements,
 * so each call resets those it has stepped.
 */
#include "platform/searchindex/SearchIndex.h"

#include <sqlite3.h>

namespace platform::searchindex {
namespace {

int const largestQueryWords = 32;

// Runs at each open; IF NOT EXISTS leaves the rows of an existing index alone. The tokenizer folds
// case and strips diacritics from texts and query words alike, so "koln" finds "Köln".
char const* const schema =
    "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS urls(id INTEGER PRIMARY KEY, url TEXT NOT NULL UNIQUE);"
    "CREATE VIRTUAL TABLE IF NOT EXISTS texts USING fts5(text, tokenize = 'unicode61 remove_diacritics 2');";

} // namespace

// A prepared statement, reset after each use.
class SearchIndex::Statement {
public:
    Statement(sqlite3* database, char const* sql)
    {
        // A statement that fails to prepare stays null, which ok() reports and sqlite3_finalize
        // accepts.
        if (sqlite3_prepare_v3(database, sql, -1, SQLITE_PREPARE_PERSISTENT, &m_statement, nullptr) != SQLITE_OK)
            m_statement = nullptr;
    }
    ~Statement() { sqlite3_finalize(m_statement); }

    bool ok() const { return m_statement; }
    Statement& bind(int index, QByteArray const& text)
    {
        // SQLite copies the bytes here, since a caller may pass a temporary: remove() binds
        // url.toUtf8(), which is gone by the time the statement is stepped.
        sqlite3_bind_text(m_statement, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& bind(int index, sqlite3_int64 value)
    {
        sqlite3_bind_int64(m_statement, index, value);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error.
    int step() { return sqlite3_step(m_statement); }
    sqlite3_int64 integer(int column) { return sqlite3_column_int64(m_statement, column); }
    QString text(int column)
    {
        // The text is fetched before its length, so that the length is that of the UTF-8 form.
        // SQLite's pointer lasts only until the next step or reset, hence the copy into a QString.
        auto const* bytes = reinterpret_cast<char const*>(sqlite3_column_text(m_statement, column));
        return QString::fromUtf8(bytes, sqlite3_column_bytes(m_statement, column));
    }
    // Runs to its end; whether it succeeded.
    bool run()
    {
        int const result = step();
        reset();
        return result == SQLITE_DONE || result == SQLITE_ROW;
    }
    void reset()
    {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }

private:
    sqlite3_stmt* m_statement = nullptr;
};

std::unique_ptr<SearchIndex> SearchIndex::open(QString const& path, QString const& name, QString* error)
{
    sqlite3* database = nullptr;
    QString reason;
    // SQLite puts off reading the file until a statement needs it, so a file that is no database
    // can pass this open and be refused at the schema below.
    if (sqlite3_open_v2(path.toUtf8().constData(), &database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK)
        reason = QStringLiteral("cannot be opened: %1").arg(QString::fromUtf8(sqlite3_errmsg(database)));
    else if (sqlite3_exec(database, schema, nullptr, nullptr, nullptr) != SQLITE_OK)
        reason = QStringLiteral("is not an index: %1").arg(QString::fromUtf8(sqlite3_errmsg(database)));
    else
        reason = checkName(database, name);
    if (reason.isEmpty())
        return std::unique_ptr<SearchIndex>(new SearchIndex(database));
    if (error)
        *error = QStringLiteral("the search index %1 %2").arg(path, reason);
    // SQLite hands out a handle even when opening fails, so it is closed on each failing path,
    // after the reason has been read from it.
    sqlite3_close_v2(database);
    return nullptr;
}

std::unique_ptr<SearchIndex> SearchIndex::openInMemory()
{
    return open(QStringLiteral(":memory:"), QStringLiteral("memory"));
}

// Names a new index; the reason why an existing one is not the named one.
QString SearchIndex::checkName(sqlite3* database, QString const& name)
{
    // The insert takes effect only where no name is stored, so the select reads either the new
    // name or the older one. A file named "A" and opened as "B" keeps "A", and the reason gives
    // both.
    Statement named(database, "INSERT INTO meta(key, value) VALUES('name', ?) ON CONFLICT(key) DO NOTHING");
    Statement stored(database, "SELECT value FROM meta WHERE key = 'name'");
    if (!named.ok() || !named.bind(1, name.toUtf8()).run() || !stored.ok() || stored.step() != SQLITE_ROW)
        return QStringLiteral("cannot be named: %1").arg(QString::fromUtf8(sqlite3_errmsg(database)));
    QString const found = stored.text(0);
    stored.reset();
    return found == name ? QString() : QStringLiteral("holds the index \"%1\", not \"%2\"").arg(found, name);
}

SearchIndex::SearchIndex(sqlite3* database) : m_database(database)
{
    m_findUrl = std::make_unique<Statement>(database, "SELECT id FROM urls WHERE url = ?");
    m_addUrl = std::make_unique<Statement>(database, "INSERT INTO urls(url) VALUES(?)");
    m_deleteText = std::make_unique<Statement>(database, "DELETE FROM texts WHERE rowid = ?");
    m_addText = std::make_unique<Statement>(database, "INSERT INTO texts(rowid, text) VALUES(?, ?)");
    m_deleteUrl = std::make_unique<Statement>(database, "DELETE FROM urls WHERE id = ?");
    // FTS5 gives a better match a lower rank, so ascending order puts the best first.
    m_query = std::make_unique<Statement>(
        database, "SELECT urls.url FROM texts JOIN urls ON urls.id = texts.rowid WHERE texts MATCH ? ORDER BY rank");
    m_setValue = std::make_unique<Statement>(database, "INSERT OR REPLACE INTO meta(key, value) VALUES(?, ?)");
    m_getValue = std::make_unique<Statement>(database, "SELECT value FROM meta WHERE key = ?");
}

SearchIndex::~SearchIndex()
{
    // Commits what is still pending; closing with the transaction open would roll it back.
    flush();
    // Every statement finalized before the database closes.
    for (auto* statement : {&m_findUrl, &m_addUrl, &m_deleteText, &m_addText, &m_deleteUrl, &m_query, &m_setValue, &m_getValue})
        statement->reset();
    sqlite3_close_v2(m_database);
}

bool SearchIndex::execute(char const* sql) { return sqlite3_exec(m_database, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

bool SearchIndex::beginWriting()
{
    // IMMEDIATE takes the write lock at once, so a lock held by another connection fails the call
    // here, before a row changes. m_writing then stays false and the next write tries again.
    if (!m_writing)
        m_writing = execute("BEGIN IMMEDIATE");
    return m_writing;
}

bool SearchIndex::add(QString const& url, QString const& text)
{
    if (url.isEmpty() || text.isEmpty() || !beginWriting())
        return false;
    QByteArray const key = url.toUtf8();
    sqlite3_int64 id = 0;
    m_findUrl->bind(1, key);
    bool const known = m_findUrl->step() == SQLITE_ROW;
    if (known)
        id = m_findUrl->integer(0);
    m_findUrl->reset();
    // A known URL keeps its id: its old text is deleted and the new one goes in under the same
    // rowid. A new URL takes the id SQLite gave the row just inserted.
    if (known) {
        if (!m_deleteText->bind(1, id).run())
            return false;
    } else {
        if (!m_addUrl->bind(1, key).run())
            return false;
        id = sqlite3_last_insert_rowid(m_database);
    }
    return m_addText->bind(1, id).bind(2, text.toUtf8()).run();
}

bool SearchIndex::remove(QString const& url)
{
    if (!beginWriting())
        return false;
    m_findUrl->bind(1, url.toUtf8());
    bool const known = m_findUrl->step() == SQLITE_ROW;
    sqlite3_int64 const id = known ? m_findUrl->integer(0) : 0;
    m_findUrl->reset();
    return !known || (m_deleteText->bind(1, id).run() && m_deleteUrl->bind(1, id).run());
}

bool SearchIndex::flush()
{
    if (!m_writing)
        return true;
    // Cleared whether or not COMMIT succeeds: on failure ROLLBACK drops the writes since the last
    // flush, and the next write begins a new transaction.
    m_writing = false;
    return execute("COMMIT") || (execute("ROLLBACK"), false);
}

bool SearchIndex::setValue(QString const& key, QString const& value)
{
    return key != u"name" && !value.isNull() && beginWriting() && m_setValue->bind(1, key.toUtf8()).bind(2, value.toUtf8()).run();
}

QString SearchIndex::value(QString const& key)
{
    // Reads on the connection that writes, so a value set since the last flush is found too.
    m_getValue->bind(1, key.toUtf8());
    QString const found = m_getValue->step() == SQLITE_ROW ? m_getValue->text(0) : QString();
    m_getValue->reset();
    return found;
}

QByteArray SearchIndex::matchExpression(QString const& text)
{
    QByteArray expression;
    int words = 0;
    qsizetype start = -1;
    // Goes one past the end, so that a word ending the text is closed like one before a space. The
    // text hello a wor gives "hello"* "wor"*: the single letter is dropped, and the star makes
    // each word a prefix. Words after the 32nd are ignored.
    for (qsizetype i = 0; i <= text.size() && words < largestQueryWords; ++i) {
        bool const inWord = i < text.size() && text[i].isLetterOrNumber();
        if (inWord && start < 0)
            start = i;
        if (inWord || start < 0)
            continue;
        // A word has letters and digits only: it cannot hold a quote, so it is a plain FTS5 string.
        if (i - start >= 2) {
            expression += (expression.isEmpty() ? "\"" : " \"") + text.mid(start, i - start).toUtf8() + "\"*";
            ++words;
        }
        start = -1;
    }
    return expression;
}

std::optional<QStringList> SearchIndex::query(QString const& text, Filter const& filter, int limit)
{
    QByteArray const expression = matchExpression(text);
    if (expression.isEmpty() || !flush())
        return std::nullopt;
    // A negative limit becomes 0, which steps nothing and gives an empty list, not nullopt.
    limit = std::clamp(limit, 0, largestResultCount);
    QStringList urls;
    m_query->bind(1, expression);
    int result = SQLITE_ROW;
    // The limit counts URLs that passed the filter, so rejected hits do not use it up. The filter
    // runs while m_query is between rows, so it must not query this index itself.
    while (urls.size() < limit && (result = m_query->step()) == SQLITE_ROW) {
        QString const url = m_query->text(0);
        if (!filter || filter(url))
            urls << url;
    }
    m_query->reset();
    // SQLITE_ROW here means that the loop stopped at the limit, SQLITE_DONE that the matches ran
    // out. After another code the URLs gathered so far are dropped.
    if (result != SQLITE_ROW && result != SQLITE_DONE)
        return std::nullopt;
    return urls;
}

} // namespace platform::searchindex
