#pragma once
// The full-text index of the account's archive ("Search.index" in the account folder): one
// document per archive entry, named by the entry's archive URL, holding its plain text. Searches
// find entries by the words they begin, best first, at most 1000, in the whole archive or among
// the discussions with one contact. The user's text is only ever words to look for: no text
// changes the query's syntax.
//
// The file is complete once a rebuild from the archive files has ended (its mark is written with
// the last of its texts); one that is not (new, or a rebuild cut short) is to be rebuilt. A commit
// may also say until when the index holds every archive file: the files changed since (by a
// session that crashed before its next commit) are to be indexed again. The
// session's discussions that are not archived are searched too, from an index in memory: what
// the user chose not to archive never reaches the file.
//
// Used by one thread at a time (the archive's loader while it loads, the main thread after).

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

#include "app/Conversations/Model/PrlDiscussionArchive.h"
#include "platform/searchindex/SearchIndex.h"

class PrlDiscussionIndex {
public:
    static QString const kPrlDiscussionIndexName;
    static constexpr int largestResultCount = platform::searchindex::SearchIndex::largestResultCount;

    PrlDiscussionIndex() = default;
    explicit PrlDiscussionIndex(QString const& path) { setIndexFile(path); }

    // Flushes the open index; opens or creates the one at the path (none when it cannot be
    // opened or is no index of this name), or closes it for an empty path.
    void setIndexFile(QString const& path);
    QString indexFile() const { return m_indexFile; }
    bool isOpen() const { return m_index != nullptr; }
    // Flushes and closes; the file stays.
    void clearIndex() { setIndexFile({}); }
    // Whether the open index holds every archive file (a rebuild ended); markComplete says so
    // with the texts added since the last flush.
    bool isComplete() const;
    bool markComplete();

    // The entry's plain text under its archive URL, replacing an earlier one; false without an
    // open index, a text or a URL.
    bool addDiscussion(PrlDiscussionArchive& entry);
    bool addText(QUrl const& url, QString const& text);
    void removeDiscussion(PrlDiscussionArchive const& entry);
    // Commits what changed; with a time, and when anything changed since the last commit, says
    // that the index holds every archive file written before it.
    bool writeIndex(std::optional<QDateTime> const& indexedUntil = std::nullopt);
    // The time the last commit gave; invalid when none did.
    QDateTime indexedUntil() const;
    // The session's entries without a file: their texts, searched with the file's and never
    // written. Those no longer given are dropped; a text is rendered again when its transcript grew.
    void setUnarchivedDiscussions(QList<PrlDiscussionArchivePtr> const& entries);

    // The entry of a document's URL, null when it resolves to none.
    using Resolver = std::function<PrlDiscussionArchivePtr(QUrl const&)>;
    // Flushes, then the entries whose text has the words, best first (the archive's, then the
    // unarchived ones); only those with the contact among their participants when one is given.
    // None without an open index.
    std::optional<QList<PrlDiscussionArchivePtr>> searchQuery(QString const& query, PrlUserPtr const& contact,
                                                              Resolver const& resolve);

private:
    QString m_indexFile;
    std::unique_ptr<platform::searchindex::SearchIndex> m_index;
    std::unique_ptr<platform::searchindex::SearchIndex> m_unarchived;
    QHash<QString, qsizetype> m_unarchivedLengths;  // the transcript's length each text was rendered at
    bool m_changed = false;                          // since the last commit
};
