#pragma once
// The message archive: the archive root folder, the archive preferences, naming and writing the
// files of archivable discussions, and the archive users, entries and search index that the
// archive window shows.
//
// Files are written in batches: a discussion's first write names its file and claims it at once;
// later entries mark it, and the marked discussions are written writeInterval after the first
// mark, or at once by flush (a discussion's window closing, the program quitting). The main
// thread only freezes what came since the last batch; a writer thread of the controller's own
// encodes and writes the files, one after the other. A crash loses at most the entries of the
// last writeInterval and of a write under way. A write that fails is logged by the writer, which
// keeps its snapshot, whether the discussion's window is still open or not, until a later write
// of the same file holds it: it is tried again on a timer (from retryInterval, doubling up to
// longestRetryInterval) and at each flush. The search index commits what each batch added, so a
// crash loses none of it.
//
// After each sign-in a loader thread of the controller's own points the search index at the
// account's "Search.index", lists the contact folders and reads and renders the files queued
// meanwhile (and, when the index is not complete, every archive file of the account, marking it
// complete at the end; when it is, the archive files changed since the index's last commit, which
// a crash left out of it); the main thread then fills the archive users with them and announces
// the change (the window observes the users); quitting stops it before its next file. While it
// loads the index is the loader's alone and the main thread never waits for it: entries and discussions archived and deleted meanwhile change
// the index when the load ends, and a search then says that it waits for the index and runs again.
// Main thread only, but for the loader.

#include <QHash>
#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "app/Alerts/PrlNotifier.h"
#include "app/Conversations/Model/PrlArchiveUser.h"
#include "app/Conversations/Model/PrlDiscussion.h"
#include "app/Conversations/Model/PrlDiscussionIndex.h"
#include "platform/serialworker/SerialWorker.h"

class PrlAppUser;
class PrlPreferences;
namespace appframe {
class Timer;
}

class PrlMessageArchiveController : public QObject {
    Q_OBJECT

public:
    // The desktop's data folder ($XDG_DATA_HOME, else ~/.local/share) + "Parlane/Logs".
    static QString defaultArchiveRoot();
    // The installed controller, else one over the shared preferences and account and the default root.
    static PrlMessageArchiveController& sharedController();
    static void setShared(PrlMessageArchiveController* controller);
    // The shared controller when there is one already (to flush it), else null.
    static PrlMessageArchiveController* existingController();

    // The root folder is made with its parents when missing; registers the transformers of the
    // archive window ("PrlUserArrayTransformer", "PrlMessagesTransformer"); each sign-in starts
    // a load.
    PrlMessageArchiveController(PrlPreferences& preferences, PrlAppUser& account, QString archiveRoot);
    // Writes what is marked; stops a load under way (stopLoading).
    ~PrlMessageArchiveController() override;
    PrlMessageArchiveController(PrlMessageArchiveController const&) = delete;
    PrlMessageArchiveController& operator=(PrlMessageArchiveController const&) = delete;

    static constexpr std::chrono::seconds writeInterval{2};
    static constexpr std::chrono::seconds retryInterval{5};
    static constexpr std::chrono::seconds longestRetryInterval{5 * 60};

    QString archiveRoot() const { return m_archiveRoot; }
    // The account whose primary user names the archive's folder; none signed in, nothing is written.
    PrlAppUser& account() const { return m_account; }
    // The folder of the signed-in account's primary user; none while signed out or when the
    // user ID names no folder ("", ".", "..", or with a "/").
    QString accountFolder() const;
    // The discussion's archive entry, made when needed.
    PrlDiscussionArchivePtr archiveForDiscussion(PrlDiscussionPtr const& discussion);
    // When the archive preferences allow it (messages, and for chats chat rooms): names the file
    // and writes it when it has none, else marks the discussion for the next batch; whether the
    // discussion is archived.
    bool addDiscussionToArchive(PrlDiscussion& discussion);
    // Writes the marked discussions and tries the failed writes again now, or writes the one given
    // when it is marked (and indexes what it wrote), and waits until the writer is done; the
    // archive's entry of the one given lets go of it.
    void flush();
    void flush(PrlDiscussion& discussion);
    // The times a discussion was written so far.
    int writes() const { return m_writes; }

    // ---- the archive users and entries
    PrlAllUsers& allUsers() { return m_allUsers; }
    PrlGroupChat& groupChats() { return m_groupChats; }
    // "All Users", "Group Chats" and the contacts with a folder, in the list's order.
    QList<PrlArchiveUser*> users() const;
    PrlArchiveUser* selectedUser() const { return m_selectedUser; }
    void setSelectedUser(PrlArchiveUser* user);
    // An entry (or a discussion, whose entry it takes) goes to "All Users", to "Group Chats" when
    // it is a group's, and to each participant; the index gets its text. Waits while loading.
    void addDiscussionForAll(std::shared_ptr<QObject> const& entry);
    void removeDiscussionForAll(PrlDiscussionArchive const& entry);
    // An archive file opened from outside: its entry, listed (queued while loading).
    PrlDiscussionArchivePtr openFile(QString const& path);
    // The entry of a "file" or "prlarchive" URL (the one of "All Users" when listed); null when none.
    PrlDiscussionArchivePtr archiveForURL(QUrl const& url);
    // Moves the entries' files to the trash and takes them out of the lists and the index (out of
    // the index when the load ends, while loading).
    void deleteDiscussions(QList<PrlDiscussionArchivePtr> const& entries);

    // ---- search
    PrlDiscussionIndex& index() { return m_index; }
    // The results of the current search, none while there is none.
    std::optional<QList<PrlDiscussionArchivePtr>> searchResults() const { return m_searchResults; }
    // Searches the selected user's discussions (all of them for "All Users" and "Group Chats"),
    // the archived ones and this session's that are not; an empty text ends the search. While
    // loading, the search finds nothing and waits: it runs again when the load ends. Announces
    // the selected user's list.
    void searchChanged(QString const& text);
    bool searchWaitsForIndex() const { return m_searchWaits; }

    // ---- loading
    // Starts a load of the signed-in account's archive (each sign-in does).
    void startLoading();
    bool isLoading() const { return m_loading; }
    // Waits for the loader (tests).
    void waitForLoading();
    // Quitting: ends a load under way before its next archive file and waits for it. A rebuild of
    // the index cut short leaves it incomplete, and the next load rebuilds it.
    void stopLoading();
    // Whether the archive window shows: a finished load then lists "All Users".
    void setWindowVisible(bool visible) { m_windowVisible = visible; }
    // For tests: runs on the loader before it reads each archive file to index it.
    void setRebuildProbe(std::function<void(QString const& path)> probe) { m_rebuildProbe = std::move(probe); }

signals:
    // The list of users changed (a load, a new contact).
    void usersChanged();
    void loadingFinished();

private:
    struct Loaded;
    void finishLoading(std::shared_ptr<Loaded> const& loaded);
    void onMainThread(std::function<void()> work);
    void addToLists(PrlDiscussionArchivePtr const& entry);
    void addContact(PrlUserPtr const& user, bool announce = true);
    bool allowsArchiving(PrlDiscussion const& discussion) const;
    bool claimFile(PrlDiscussion& discussion);
    // A discussion's transcript as frozen for the writer, and the file it goes to.
    struct ArchiveWrite {
        PrlArchiveSnapshot snapshot;
        std::shared_ptr<PrlArchiveFile> file;
        std::weak_ptr<PrlDiscussion> discussion;
    };
    void mark(PrlDiscussion& discussion);
    void writeMarked();
    void write(PrlDiscussion& discussion);
    void writeOnWriter(ArchiveWrite write);
    void retryFailedWrites();
    void scheduleRetry();
    void reindex(PrlDiscussion& discussion);
    void commitIndex();
    void writeIndex();
    void removeFromIndex(PrlDiscussionArchivePtr const& entry);
    void applyQueuedIndexChanges();
    void release(PrlDiscussion& discussion);

    PrlPreferences& m_preferences;
    PrlAppUser& m_account;
    QString const m_archiveRoot;
    QList<PrlDiscussionPtr> m_marked;  // kept until written, so that no entry is lost with its window
    std::shared_ptr<appframe::Timer> m_batch;
    std::atomic<int> m_writes = 0;
    QObject m_context;  // of the writer's reports, which end with the controller
    platform::SerialWorker m_writer;  // in the order they were asked
    // The writer's alone: the last failed write of each file, until a write of that file succeeds.
    std::map<PrlArchiveFile const*, ArchiveWrite> m_failedWrites;
    std::shared_ptr<appframe::Timer> m_retry;
    std::chrono::seconds m_retryInterval = retryInterval;

    PrlAllUsers m_allUsers;
    PrlGroupChat m_groupChats;
    QList<std::shared_ptr<PrlArchiveContact>> m_contacts;
    PrlArchiveUser* m_selectedUser = nullptr;
    QHash<PrlDiscussion const*, std::weak_ptr<PrlDiscussionArchive>> m_entries;
    std::optional<QList<PrlDiscussionArchivePtr>> m_searchResults;
    QString m_searchText;
    bool m_searchWaits = false;  // for the load to end
    // The loader's alone while loading (from startLoading until the latest load's end), then the
    // main thread's.
    PrlDiscussionIndex m_index;
    platform::SerialWorker m_loader;
    std::atomic<bool> m_stopLoading = false;
    int m_load = 0;  // the number of the latest load
    bool m_loading = false;
    bool m_indexCurrent = false;  // the latest load left no archive file out of the index
    bool m_windowVisible = false;
    QList<std::shared_ptr<QObject>> m_queuedEntries;
    QStringList m_queuedPaths;
    QList<PrlDiscussionArchivePtr> m_queuedTexts;     // archived while loading, indexed after
    QList<PrlDiscussionArchivePtr> m_queuedRemovals;  // deleted while loading, taken out after
    std::function<void(QString const&)> m_rebuildProbe;
};
