#pragma once
// A full-text index in one SQLite file (FTS5): documents named by URL with their text, added or
// replaced, removed and flushed; ranked queries of the user's words. Writes gather in one
// transaction until flush(), which a query does first, so that every added text is found.
//
// Query texts are the user's words, never query syntax: each word (a run of letters and digits,
// at least 2 long) is bound as an FTS5 string matching the words it begins, and all of them must
// match. No input changes the SQL or adds an operator. A text with no such word is refused.

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

struct sqlite3;

namespace platform::searchindex {

class SearchIndex {
public:
    static constexpr int largestResultCount = 1000;

    // Opens the index in the file or creates it; null with the reason when the file cannot be
    // opened, is not an index, or holds an index of another name.
    static std::unique_ptr<SearchIndex> open(QString const& path, QString const& name, QString* error = nullptr);
    // An index that lives in memory alone, for texts that must never reach a file.
    static std::unique_ptr<SearchIndex> openInMemory();
    ~SearchIndex();
    SearchIndex(SearchIndex const&) = delete;
    SearchIndex& operator=(SearchIndex const&) = delete;

    // Replaces an earlier text of the URL. False for an empty URL or text, or when SQLite fails.
    bool add(QString const& url, QString const& text);
    // True when the URL is not in the index afterwards.
    bool remove(QString const& url);
    bool flush();

    // A value of the index's own beside its documents, written with them at the next flush (so a
    // value set after a batch of documents is on disk only with all of them); null when none.
    // The key "name" holds the index's name and is not set here.
    bool setValue(QString const& key, QString const& value);
    QString value(QString const& key);

    using Filter = std::function<bool(QString const& url)>;
    // The URLs of the matching documents that pass the filter, best first, at most `limit` (and
    // never more than largestResultCount); nullopt when the text is refused or SQLite fails.
    std::optional<QStringList> query(QString const& text, Filter const& filter = {}, int limit = largestResultCount);

    // The FTS5 match expression for the user's text; empty when it is refused. Public for the
    // benchmark, which runs the same statements on a bare connection.
    static QByteArray matchExpression(QString const& text);

private:
    explicit SearchIndex(sqlite3* database);
    static QString checkName(sqlite3* database, QString const& name);
    bool execute(char const* sql);
    bool beginWriting();

    class Statement;
    sqlite3* m_database;
    bool m_writing = false;
    std::unique_ptr<Statement> m_findUrl, m_addUrl, m_deleteText, m_addText, m_deleteUrl, m_query, m_setValue, m_getValue;
};

} // namespace platform::searchindex
