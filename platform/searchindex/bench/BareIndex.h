/*
 * Fills and queries an FTS5 database through plain SQLite calls, as the measure to hold
 * SearchIndex against. Construction creates the tables and prepares the statements, which the
 * destructor finalizes before it closes the connection. addAll() writes a batch of documents, and
 * query() counts the matches of an expression already in FTS5 form. The schema and SQL must stay
 * equal to those in SearchIndex.cpp, or the two sides no longer do the same work.
 */
#pragma once
// The search index's own statements on a connection of a benchmark's: the peer side of the
// benchmarks of the index and of what is built on it.

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <QString>

#include "platform/searchindex/SearchIndex.h"

// The index's own statements on a connection of the benchmark's.
class BareIndex {
public:
    explicit BareIndex(QString const& path)
    {
        sqlite3_open_v2(path.toUtf8().constData(), &m_database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        sqlite3_exec(m_database,
                     "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                     "CREATE TABLE IF NOT EXISTS urls(id INTEGER PRIMARY KEY, url TEXT NOT NULL UNIQUE);"
                     "CREATE VIRTUAL TABLE IF NOT EXISTS texts USING fts5(text, tokenize = 'unicode61 remove_diacritics 2');",
                     nullptr, nullptr, nullptr);
        // Preparing looks the tables up, so it has to follow the schema.
        prepare(&m_find, "SELECT id FROM urls WHERE url = ?");
        prepare(&m_addUrl, "INSERT INTO urls(url) VALUES(?)");
        prepare(&m_addText, "INSERT INTO texts(rowid, text) VALUES(?, ?)");
        prepare(&m_query, "SELECT urls.url FROM texts JOIN urls ON urls.id = texts.rowid WHERE texts MATCH ? ORDER BY rank");
    }
    ~BareIndex()
    {
        for (sqlite3_stmt* statement : {m_find, m_addUrl, m_addText, m_query})
            sqlite3_finalize(statement);
        sqlite3_close_v2(m_database);
    }

    // Each URL with its text, in one transaction.
    template <class Texts>
    void addAll(Texts const& urls, Texts const& texts)
    {
        // Without a transaction around the batch SQLite would commit each insert on its own, which
        // SearchIndex does not do either.
        sqlite3_exec(m_database, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (std::size_t d = 0; d < std::size_t(urls.size()); ++d) {
            QByteArray const url = urls[d].toUtf8();
            QByteArray const text = texts[d].toUtf8();
            sqlite3_bind_text(m_find, 1, url.constData(), int(url.size()), SQLITE_TRANSIENT);
            // The result is not looked at: the step matches the lookup in SearchIndex::add. The
            // URLs must be distinct and new to the file, since urls.url is UNIQUE and the text's
            // rowid comes from the insert below.
            sqlite3_step(m_find);
            sqlite3_reset(m_find);
            sqlite3_bind_text(m_addUrl, 1, url.constData(), int(url.size()), SQLITE_TRANSIENT);
            sqlite3_step(m_addUrl);
            sqlite3_reset(m_addUrl);
            sqlite3_bind_int64(m_addText, 1, sqlite3_last_insert_rowid(m_database));
            sqlite3_bind_text(m_addText, 2, text.constData(), int(text.size()), SQLITE_TRANSIENT);
            sqlite3_step(m_addText);
            sqlite3_reset(m_addText);
        }
        sqlite3_exec(m_database, "COMMIT", nullptr, nullptr, nullptr);
    }

    int query(QByteArray const& expression)
    {
        int hits = 0;
        sqlite3_bind_text(m_query, 1, expression.constData(), int(expression.size()), SQLITE_TRANSIENT);
        // Stops at the cap that SearchIndex::query has by default, so that the hit counts of both
        // sides can be compared.
        while (hits < platform::searchindex::SearchIndex::largestResultCount && sqlite3_step(m_query) == SQLITE_ROW) {
            // Builds the string that SearchIndex would return and keeps the compiler from dropping
            // it as unused.
            benchmark::DoNotOptimize(QString::fromUtf8(
                reinterpret_cast<char const*>(sqlite3_column_text(m_query, 0)), sqlite3_column_bytes(m_query, 0)));
            ++hits;
        }
        sqlite3_reset(m_query);
        return hits;
    }

private:
    void prepare(sqlite3_stmt** statement, char const* sql)
    {
        sqlite3_prepare_v3(m_database, sql, -1, SQLITE_PREPARE_PERSISTENT, statement, nullptr);
    }

    sqlite3* m_database = nullptr;
    sqlite3_stmt* m_find = nullptr;
    sqlite3_stmt* m_addUrl = nullptr;
    sqlite3_stmt* m_addText = nullptr;
    sqlite3_stmt* m_query = nullptr;
};

