#pragma once
// The users that the archive window lists on its left, each with the archive entries it shows:
// "All Users" (every archive file of the account, listed from the file names alone, no file
// opened), "Group Chats" (the files of the group-chat folder) and one per contact (the files of
// the contact's folder). Contacts and group chats load their files in full when listed, and add
// the entries of their own list that have no file yet; while a search of the selected user has
// results, that user shows them instead.
//
// The store below the archive root: the account folder (the primary user's ID), in it one folder
// per contact (the identity's file form, "%@.%d") and "Group Chats", in those the archive files
// "<first message's minute> #n.orvchat". Only files directly in a contact folder or the group-chat
// folder, with the extension exactly "orvchat", count; symbolic links are not followed.
//
// Main thread only.

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QStringList>

#include <optional>

#include "app/Conversations/Model/PrlDiscussionArchive.h"

class PrlArchiveUser : public QObject {
    Q_OBJECT

public:
    // The minute of an archive file's name ("2007-08-15 14.32 #2"), local time; invalid when the
    // name does not read as one.
    static QDateTime dateOfArchiveFileName(QString const& baseName);
    // The archive files directly in the folder, by name; none when it is missing or a link.
    static QStringList archiveFilesInFolder(QString const& folder);

    virtual QString displayName() const = 0;
    // The contact it stands for; null for "All Users" and "Group Chats".
    virtual PrlUserPtr contact() const { return nullptr; }
    // Its own list.
    QList<PrlDiscussionArchivePtr> discussions() const { return m_discussions; }
    // What the window shows (see the class comment).
    QList<PrlDiscussionArchivePtr> archiveDiscussions() const;
    // Announces "archiveDiscussions" so that the window reads the list again.
    void setArchiveDiscussions() { emit archiveDiscussionsChanged(); }
    // Unless an equal entry is listed; announced.
    void addDiscussion(PrlDiscussionArchivePtr const& entry);
    // Every equal entry (an entry, its discussion); announced.
    void removeDiscussion(QObject const* entry);
    virtual void clear();
    // The listed entry equal to a "file" or "prlarchive" URL; null when none is.
    PrlDiscussionArchivePtr listedDiscussion(QUrl const& url) const;

    // Archive users by display name before the contacts, the contacts by their names.
    int compareArchiveSort(PrlArchiveUser const& other) const;
    // The same contact, or the same kind of archive user.
    bool isEqual(PrlArchiveUser const& other) const;

signals:
    void archiveDiscussionsChanged();

protected:
    virtual QList<PrlDiscussionArchivePtr> listedDiscussions() const { return m_discussions; }
    void append(PrlDiscussionArchivePtr const& entry);

    QList<PrlDiscussionArchivePtr> m_discussions;
    // The entries by the file name they were listed with, for the search's hits.
    QHash<QString, PrlDiscussionArchivePtr> m_byFileName;
};

// Every archive file of the account.
class PrlAllUsers : public PrlArchiveUser {
    Q_OBJECT

public:
    QString displayName() const override;
    bool isLoaded() const { return m_isLoaded; }
    // Once until cleared: an entry per archive file of the account folder, from its names (the
    // folder's identity, the minute); a name that is no minute gives an entry of its path alone.
    void loadArchives(QString const& accountFolder);
    void clear() override;

private:
    bool m_isLoaded = false;
};

// The archive files of one folder of the account: the group chats' or a contact's.
class PrlArchiveFolderUser : public PrlArchiveUser {
    Q_OBJECT

public:
    // The folder's name in the account folder.
    virtual QString folderName() const = 0;
    // Full paths of the archive files in the folder; none without an account folder.
    QStringList archiveFileNames() const;
    // Each file loaded.
    QList<PrlDiscussionArchivePtr> discussionsOnDisk() const;

protected:
    // The files on disk, then the entries of the own list that have no file.
    QList<PrlDiscussionArchivePtr> listedDiscussions() const override;
    virtual QList<PrlDiscussionArchivePtr> unwrittenDiscussions() const;
};

class PrlGroupChat : public PrlArchiveFolderUser {
    Q_OBJECT

public:
    QString displayName() const override;
    QString folderName() const override { return PrlDiscussion::kPrlDiscussionArchiveGroupChats; }
};

// A contact: its folder is its identity in file form; its own list is the contact's list of
// discussions.
class PrlArchiveContact : public PrlArchiveFolderUser {
    Q_OBJECT

public:
    explicit PrlArchiveContact(PrlUserPtr user);
    QString displayName() const override { return m_user->displayName(); }
    PrlUserPtr contact() const override { return m_user; }
    QString folderName() const override;

protected:
    QList<PrlDiscussionArchivePtr> unwrittenDiscussions() const override;

private:
    PrlUserPtr const m_user;
};
