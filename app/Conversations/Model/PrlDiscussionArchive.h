#pragma once
// One entry of the message archive: a small index ("participants", "lastMessageDate" (when the
// discussion began), "history" (a one-line preview) and "archiveFileName") with the discussion
// loaded from its file on demand. Entries listed from file names alone open no file.
//
// Entries, their discussions, their file paths, file URLs, "prlarchive" URLs and dates find one
// another through isEqual, which every list of the archive uses for membership. An entry renders
// its discussion as plain text (for the search index and the text export) and exports itself as
// an XHTML page, a text file or a copy of its archive file.
//
// An entry is used by one thread at a time: the archive's loader makes entries and renders their
// text, the main thread takes them over.

#include <QDateTime>
#include <QObject>
#include <QUrl>
#include <QVariantMap>

#include <memory>

#include "app/Conversations/Model/PrlDiscussion.h"

class PrlDiscussionArchive;
using PrlDiscussionArchivePtr = std::shared_ptr<PrlDiscussionArchive>;

class PrlDiscussionArchive : public QObject {
    Q_OBJECT

public:
    // The scheme of the URLs of entries without a file: "prlarchive://" and the seconds since 1970.
    static QString const kPrlArchiveURLScheme;

    PrlDiscussionArchive() = default;
    // The discussion of the file (an entry with no participants when the file cannot be read).
    static PrlDiscussionArchivePtr initWithContentsOfFile(QString const& path);
    static PrlDiscussionArchivePtr initWithDiscussion(PrlDiscussionPtr const& discussion);
    // An index in either form: participants as users, identities or identity texts.
    static PrlDiscussionArchivePtr initWithFileIndex(QVariantMap const& index);
    // A "file" URL loads its file; a "prlarchive" URL finds the entry of its date among `entries`
    // (those of "All Users"); null for anything else or no match.
    static PrlDiscussionArchivePtr initWithURL(QUrl const& url, QList<PrlDiscussionArchivePtr> const& entries);

    PrlDiscussionPtr discussion() const { return m_discussion; }
    void setDiscussion(PrlDiscussionPtr const& discussion) { m_discussion = discussion; }
    QVariantMap index() const { return m_index; }
    // Copies the index, its participants made users (in their order; other values dropped).
    void setIndex(QVariantMap const& index);
    // The index with the participants as identity texts ("%@:%d").
    QVariantMap fileIndex() const;

    // The index's keys until the discussion is loaded; then "lastMessageDate", "participants",
    // "messages", "history" and "archiveFileName" are the discussion's (other keys none), and
    // only "participants" (a list) and "archiveFileName" (a text) are written to it.
    QVariant value(QString const& key) const;
    void setValue(QString const& key, QVariant const& value);
    QString archiveFileName() const { return value(QStringLiteral("archiveFileName")).toString(); }
    QDateTime lastMessageDate() const { return value(QStringLiteral("lastMessageDate")).toDateTime(); }
    QList<PrlUserPtr> participants() const;
    bool isGroupDiscussion() const;

    // Reads the discussion from "archiveFileName" when none is held; the one held afterwards.
    PrlDiscussionPtr loadDiscussion();
    // "name: text" per message ("System" for the system's), "* title: message" per notifier; empty
    // without a discussion. Cut at maximumPlainTextLength characters: the texts of an archive
    // file stay well below it, though the names it shares between messages could repeat without end.
    static constexpr qsizetype maximumPlainTextLength = 16 * 1024 * 1024;
    QString plainText();
    // The file URL of the archive file, else the "prlarchive" URL of the date, else empty.
    QUrl archiveURL() const;

    bool isEqual(PrlDiscussion const& discussion) const;
    bool isEqual(QString const& path) const;
    bool isEqual(QDateTime const& date) const;
    // "file" URLs by path, "prlarchive" URLs by date, others never.
    bool isEqual(QUrl const& url) const;
    // By file name when both have one, else by date.
    bool isEqual(PrlDiscussionArchive const& other) const;
    // A discussion or an entry; anything else never.
    bool isEqual(QObject const* other) const;

    // Exports by the extension, compared in lower case: "html" the XHTML page, "txt" the plain
    // text, "orvchat" the discussion as an archive file; false for any other extension and when
    // the writing fails, with the reason in `error` when given. Written atomically, in UTF-8.
    bool writeToFile(QString const& path, QString* error = nullptr);
    // The XHTML page; empty without a discussion.
    QString html();

    QString description() const;

private:
    bool writeHTMLToFile(QString const& path, QString* error);
    bool writeTextToFile(QString const& path, QString* error);
    bool writeOrvChatToFile(QString const& path, QString* error);

    QVariantMap m_index;
    PrlDiscussionPtr m_discussion;
};
