#include "app/Conversations/Controllers/PrlMessageArchiveController.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <QCoreApplication>
#include <QThread>

#include <algorithm>

#include "app/Conversations/Controllers/PrlUserArrayTransformer.h"
#include "app/Conversations/Model/PrlMessagesTransformer.h"
#include "app/Network/PrlNetworkStatusHelper.h"
#include "app/Preferences/PrlPreferences.h"
#include "app/UI/PrlFileAdditions.h"
#include "app/Users/PrlAppUser.h"
#include "platform/appframe/MainThread.h"
#include "platform/appframe/NotificationCenter.h"
#include "platform/appframe/RunLoop.h"

namespace {

PrlMessageArchiveController*& installedController()
{
    static PrlMessageArchiveController* installed = nullptr;
    return installed;
}

PrlMessageArchiveController*& defaultController()
{
    static PrlMessageArchiveController* made = nullptr;
    return made;
}

} // namespace

// The state folder's "Logs" (appframe::libraryFolder) is the network log's: archives are data.
QString PrlMessageArchiveController::defaultArchiveRoot()
{
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty() || QDir::isRelativePath(data))
        data = QDir::home().filePath(QStringLiteral(".local/share"));
    return QDir(data).filePath(QStringLiteral("Parlane/Logs"));
}

PrlMessageArchiveController& PrlMessageArchiveController::sharedController()
{
    if (PrlMessageArchiveController* const installed = installedController())
        return *installed;
    if (!defaultController()) {
        defaultController() = new PrlMessageArchiveController(PrlPreferences::sharedPreferences(), PrlAppUser::currentAppUser(),
                                                              defaultArchiveRoot());
        // Made on first use, which may come after the sign-in that starts a load.
        if (defaultController()->m_account.primaryUser())
            defaultController()->startLoading();
    }
    return *defaultController();
}

PrlMessageArchiveController* PrlMessageArchiveController::existingController()
{
    return installedController() ? installedController() : defaultController();
}

void PrlMessageArchiveController::setShared(PrlMessageArchiveController* controller)
{
    installedController() = controller;
}

PrlMessageArchiveController::PrlMessageArchiveController(PrlPreferences& preferences, PrlAppUser& account, QString archiveRoot)
    : m_preferences(preferences), m_account(account), m_archiveRoot(std::move(archiveRoot))
{
    QDir().mkpath(m_archiveRoot);
    // For the archive window's bindings.
    PrlUserArrayTransformer::registerTransformer();
    PrlMessagesTransformer::registerTransformer();
    appframe::NotificationCenter::defaultCenter().addObserver(this, kPrlNetworkLoginSucceeded, {},
                                                              [this](auto const&) { startLoading(); });
}

bool PrlMessageArchiveController::allowsArchiving(PrlDiscussion const& discussion) const
{
    return m_preferences.archiveMessages() && (!discussion.isChat() || m_preferences.archiveChatRooms());
}

// The loader's and the writer's reports: run on the main thread while the controller lives,
// handed over in a way ThreadSanitizer sees (Qt's own queue lock it cannot).
void PrlMessageArchiveController::onMainThread(std::function<void()> work)
{
    appframe::performOnMainThread([context = QPointer<QObject>(&m_context), work = std::move(work)] {
        if (context)
            work();
    });
}

PrlMessageArchiveController::~PrlMessageArchiveController()
{
    appframe::NotificationCenter::defaultCenter().removeObserver(this);
    flush();
    if (m_retry)
        m_retry->invalidate();
    stopLoading();
    if (m_loading)
        applyQueuedIndexChanges();  // the load's report comes no more
    if (existingController() == this)
        setShared(nullptr);
}

QString PrlMessageArchiveController::accountFolder() const
{
    PrlUserPtr const primary = m_account.primaryUser();
    QString const folder = primary ? PrlDiscussion::folderNameForUserID(primary->userID()) : QString();
    return folder.isEmpty() ? QString() : QDir(m_archiveRoot).filePath(folder);
}

bool PrlMessageArchiveController::addDiscussionToArchive(PrlDiscussion& discussion)
{
    if (!allowsArchiving(discussion) || !m_account.primaryUser())
        return false;
    if (discussion.archiveFileName().isEmpty()) {
        if (!claimFile(discussion))
            return false;
        if (QString reason; !discussion.writeToArchive(&reason)) {
            // The file keeps what it held; the whole transcript goes with the next batch.
            qWarning("The archive file %s could not be written (%s); the conversation is written again with the next batch",
                     qPrintable(QFileInfo(discussion.archiveFileName()).fileName()), qPrintable(reason));
            discussion.archiveFileFailed();
            mark(discussion);
            return false;
        }
        ++m_writes;
        reindex(discussion);
        commitIndex();
        return true;
    }
    mark(discussion);
    return true;
}

// For the next batch, which starts writeInterval after the first mark.
void PrlMessageArchiveController::mark(PrlDiscussion& discussion)
{
    if (PrlDiscussionPtr const marked = discussion.shared_from_this(); !m_marked.contains(marked))
        m_marked.append(marked);
    if (!m_batch || !m_batch->isValid())
        m_batch = appframe::Timer::scheduled(writeInterval, false, [this](appframe::Timer&) { writeMarked(); });
}

// The name is claimed by creating the file, so that no other writer takes it meanwhile.
bool PrlMessageArchiveController::claimFile(PrlDiscussion& discussion)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        QFile file(discussion.generateArchiveFileName());
        if (file.fileName().isEmpty())
            return false;
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            discussion.setArchiveFileName(file.fileName());
            return true;
        }
    }
    return false;
}

void PrlMessageArchiveController::writeMarked()
{
    if (m_batch)
        m_batch->invalidate();
    for (PrlDiscussionPtr const& discussion : std::exchange(m_marked, {})) {
        write(*discussion);
        reindex(*discussion);
    }
    commitIndex();
}

// The index follows the discussion's text under its file's URL (the file named, the text grown);
// while loading, the loader has the index and the text waits for the load to end.
void PrlMessageArchiveController::reindex(PrlDiscussion& discussion)
{
    PrlDiscussionArchivePtr const entry = archiveForDiscussion(discussion.shared_from_this());
    if (m_loading) {
        m_queuedRemovals.removeIf([&](auto const& removed) { return removed->isEqual(*entry); });  // written again
        if (!m_queuedTexts.contains(entry))
            m_queuedTexts.append(entry);
        return;
    }
    m_index.addDiscussion(*entry);
}

// What the writes asked so far added to the index reaches its file, so that a crash loses none of
// it; while loading, the load's end commits it.
void PrlMessageArchiveController::commitIndex()
{
    if (!m_loading)
        writeIndex();
}

// Every file whose write was asked so far has its text in the index (each write follows its
// text's addition), so a commit says so, unless the load left files out.
void PrlMessageArchiveController::writeIndex()
{
    m_index.writeIndex(m_indexCurrent ? std::optional(QDateTime::currentDateTimeUtc()) : std::nullopt);
}

void PrlMessageArchiveController::removeFromIndex(PrlDiscussionArchivePtr const& entry)
{
    if (!m_loading)
        return m_index.removeDiscussion(*entry);
    m_queuedTexts.removeIf([&](auto const& queued) { return queued->isEqual(*entry); });
    m_queuedEntries.removeIf([&](auto const& queued) { return entry->isEqual(queued.get()); });
    m_queuedRemovals.append(entry);
}

// What was archived and deleted while loading (no entry in both); the index is the main thread's again.
void PrlMessageArchiveController::applyQueuedIndexChanges()
{
    for (PrlDiscussionArchivePtr const& entry : std::exchange(m_queuedTexts, {}))
        m_index.addDiscussion(*entry);
    for (PrlDiscussionArchivePtr const& entry : std::exchange(m_queuedRemovals, {}))
        m_index.removeDiscussion(*entry);
    writeIndex();
}

void PrlMessageArchiveController::flush()
{
    writeMarked();
    retryFailedWrites();
    m_writer.waitForIdle();
}

void PrlMessageArchiveController::flush(PrlDiscussion& discussion)
{
    if (m_marked.removeOne(discussion.shared_from_this())) {
        write(discussion);
        reindex(discussion);  // before the entry lets go of the discussion, or a room move clears it
        commitIndex();
    }
    m_writer.waitForIdle();
    release(discussion);
}

// The discussion's window closed: its entry keeps the index and lets go of the discussion, which
// loads from its file when it is shown again (the lists hold entries for the whole session).
void PrlMessageArchiveController::release(PrlDiscussion& discussion)
{
    auto const known = m_entries.find(&discussion);
    if (known == m_entries.end())
        return;
    if (PrlDiscussionArchivePtr const entry = known->lock(); entry && !discussion.archiveFileName().isEmpty()) {
        entry->setIndex(discussion.index());
        entry->setDiscussion(nullptr);
    }
    m_entries.erase(known);
}

// The writer encodes and writes the frozen transcript (the whole of it: a failed write of the same
// file that waits is held in it).
void PrlMessageArchiveController::write(PrlDiscussion& discussion)
{
    if (!discussion.hasUnarchivedEntries())
        return;
    m_writer.post([this, frozen = ArchiveWrite{discussion.archiveSnapshot(), discussion.archiveFile(),
                                               std::weak_ptr<PrlDiscussion>(discussion.shared_from_this())}]() mutable {
        writeOnWriter(std::move(frozen));
    });
}

// On the writer: the discussion, while it lives, learns the name of the part written, and the
// snapshots go back to the main thread to be let go there (their notifiers and users belong to
// it). A failed write is logged here, as the discussion's window may be closed already, and kept.
void PrlMessageArchiveController::writeOnWriter(ArchiveWrite write)
{
    QString reason;
    bool const ok = write.file->write(write.snapshot, &reason);
    std::optional<ArchiveWrite> superseded;
    if (auto const earlier = m_failedWrites.find(write.file.get()); earlier != m_failedWrites.end()) {
        superseded = std::move(earlier->second);
        m_failedWrites.erase(earlier);
    }
    QString const path = write.file->path;
    std::optional<ArchiveWrite> written;
    if (ok) {
        ++m_writes;
        written = std::move(write);
    } else {
        qWarning("The archive file %s could not be written (%s); the conversation is written again as soon as the disk allows",
                 qPrintable(QFileInfo(path).fileName()), qPrintable(reason));
        m_failedWrites.insert_or_assign(write.file.get(), std::move(write));
    }
    onMainThread([this, path, written = std::move(written), released = std::move(superseded), settled = m_failedWrites.empty()] {
        if (settled)
            m_retryInterval = retryInterval;
        if (!written)
            return scheduleRetry();
        if (PrlDiscussionPtr const discussion = written->discussion.lock())
            discussion->archiveFileWritten(written->file, path);
    });
}

// The failed writes are taken when the writer comes to this task, so that none goes after a later
// write of its file.
void PrlMessageArchiveController::retryFailedWrites()
{
    if (m_retry)
        m_retry->invalidate();
    m_writer.post([this] {
        for (auto& [file, failed] : std::exchange(m_failedWrites, {}))
            writeOnWriter(std::move(failed));
    });
}

void PrlMessageArchiveController::scheduleRetry()
{
    if (m_retry && m_retry->isValid())
        return;
    m_retry = appframe::Timer::scheduled(m_retryInterval, false, [this](appframe::Timer&) { retryFailedWrites(); });
    m_retryInterval = std::min(m_retryInterval * 2, longestRetryInterval);
}

PrlDiscussionArchivePtr PrlMessageArchiveController::archiveForDiscussion(PrlDiscussionPtr const& discussion)
{
    if (!discussion)
        return nullptr;
    m_entries.removeIf([](auto const& item) { return item.value().expired(); });
    std::weak_ptr<PrlDiscussionArchive>& known = m_entries[discussion.get()];
    PrlDiscussionArchivePtr entry = known.lock();
    if (!entry)
        known = entry = PrlDiscussionArchive::initWithDiscussion(discussion);
    return entry;
}

QList<PrlArchiveUser*> PrlMessageArchiveController::users() const
{
    QList<PrlArchiveUser*> users{const_cast<PrlAllUsers*>(&m_allUsers), const_cast<PrlGroupChat*>(&m_groupChats)};
    for (auto const& contact : m_contacts)
        users << contact.get();
    std::ranges::stable_sort(users, [](PrlArchiveUser* a, PrlArchiveUser* b) { return a->compareArchiveSort(*b) < 0; });
    return users;
}

void PrlMessageArchiveController::setSelectedUser(PrlArchiveUser* user)
{
    if (user == m_selectedUser)
        return;
    m_selectedUser = user;
    m_searchResults.reset();
}

void PrlMessageArchiveController::addDiscussionForAll(std::shared_ptr<QObject> const& object)
{
    PrlDiscussionArchivePtr entry = std::dynamic_pointer_cast<PrlDiscussionArchive>(object);
    if (!entry)
        entry = archiveForDiscussion(std::dynamic_pointer_cast<PrlDiscussion>(object));
    if (!entry || m_allUsers.discussions().contains(entry))
        return;  // listed already (a participant's list hands it back while it is added)
    if (m_loading) {
        m_queuedEntries.append(entry);
        return;
    }
    addToLists(entry);
    if (!entry->archiveFileName().isEmpty())
        m_index.addDiscussion(*entry);
}

void PrlMessageArchiveController::addToLists(PrlDiscussionArchivePtr const& entry)
{
    m_allUsers.addDiscussion(entry);
    bool const group = entry->isGroupDiscussion();
    if (group)
        m_groupChats.addDiscussion(entry);
    for (PrlUserPtr const& participant : entry->participants()) {
        if (!participant)
            continue;
        participant->addDiscussion(entry);
        if (!group)
            addContact(participant);
    }
}

void PrlMessageArchiveController::addContact(PrlUserPtr const& user, bool announce)
{
    auto const contact = std::make_shared<PrlArchiveContact>(user);
    if (contact->folderName().isEmpty() || std::ranges::any_of(m_contacts, [&](auto const& listed) { return listed->isEqual(*contact); }))
        return;
    m_contacts << contact;
    if (announce)
        emit usersChanged();
}

void PrlMessageArchiveController::removeDiscussionForAll(PrlDiscussionArchive const& entry)
{
    m_allUsers.removeDiscussion(&entry);
    m_groupChats.removeDiscussion(&entry);
    for (PrlUserPtr const& participant : entry.participants())
        if (participant)
            participant->removeDiscussion(&entry);
    if (m_searchResults)
        m_searchResults->removeIf([&](auto const& found) { return found->isEqual(entry); });
}

PrlDiscussionArchivePtr PrlMessageArchiveController::openFile(QString const& path)
{
    if (m_loading) {
        m_queuedPaths << path;
        return nullptr;
    }
    PrlDiscussionArchivePtr const entry = PrlDiscussionArchive::initWithContentsOfFile(path);
    if (!entry->discussion())
        return nullptr;
    addDiscussionForAll(entry);
    return entry;
}

// A listed entry first, which need not load its file.
PrlDiscussionArchivePtr PrlMessageArchiveController::archiveForURL(QUrl const& url)
{
    if (PrlDiscussionArchivePtr const listed = m_allUsers.listedDiscussion(url))
        return listed;
    PrlDiscussionArchivePtr const entry = PrlDiscussionArchive::initWithURL(url, {});
    return entry && (entry->discussion() || !entry->archiveFileName().isEmpty() || entry->lastMessageDate().isValid()) ? entry : nullptr;
}

void PrlMessageArchiveController::deleteDiscussions(QList<PrlDiscussionArchivePtr> const& entries)
{
    for (PrlDiscussionArchivePtr const& entry : entries) {
        if (!entry)
            continue;
        if (QString const path = entry->archiveFileName(); !path.isEmpty() && !PrlAdditions::moveFileToTrash(path))
            qWarning("The archive file %s could not be moved to the trash", qPrintable(QFileInfo(path).fileName()));
        removeFromIndex(entry);
        removeDiscussionForAll(*entry);
    }
    if (!m_loading)
        writeIndex();
    if (m_selectedUser)
        m_selectedUser->setArchiveDiscussions();
}

void PrlMessageArchiveController::searchChanged(QString const& text)
{
    m_searchText = text;
    m_searchWaits = !text.isEmpty() && m_loading;
    if (text.isEmpty()) {
        m_searchResults.reset();
    } else if (m_searchWaits) {
        m_searchResults.emplace();  // nothing found until the loader is done with the index
    } else {
        m_index.setUnarchivedDiscussions(m_allUsers.discussions());  // those without a file
        PrlUserPtr const contact = m_selectedUser ? m_selectedUser->contact() : nullptr;
        m_searchResults = m_index.searchQuery(text, contact, [this](QUrl const& url) { return archiveForURL(url); });
    }
    if (m_selectedUser)
        m_selectedUser->setArchiveDiscussions();
}

// What the loader found, for the main thread.
struct PrlMessageArchiveController::Loaded {
    int load = 0;
    QString accountFolder;
    QList<PrlIdentityPtr> contacts;
    QList<PrlDiscussionArchivePtr> files;  // the queued paths, read and indexed
    bool indexCurrent = false;              // the index holds every archive file
};

namespace {

void moveToMain(QObject* object, QThread* main)
{
    if (object && object->thread() == QThread::currentThread())
        object->moveToThread(main);
}

// The users and identities that the loader may have made for the registry go to the main thread;
// the entry with its discussion and notifiers stays the loader's unless handed over too.
void handOverUsers(PrlDiscussionArchive const& entry, QThread* main)
{
    PrlDiscussionPtr const discussion = entry.discussion();
    if (!discussion)
        return;
    moveToMain(discussion->identity().get(), main);
    for (PrlUserPtr const& user : discussion->participants())
        moveToMain(user.get(), main);
    for (PrlHistoryEntry const& item : discussion->history())
        if (auto const message = std::dynamic_pointer_cast<PrlDiscussionMessage>(item)) {
            moveToMain(message->sender().get(), main);
            moveToMain(message->recipient().get(), main);
        }
}

// Objects of the loader's making go to the main thread with the entry that holds them.
void handOver(PrlDiscussionArchive& entry, QThread* main)
{
    handOverUsers(entry, main);
    moveToMain(&entry, main);
    PrlDiscussionPtr const discussion = entry.discussion();
    if (!discussion)
        return;
    moveToMain(discussion.get(), main);
    for (PrlHistoryEntry const& item : discussion->history())
        if (!std::dynamic_pointer_cast<PrlDiscussionMessage>(item))
            moveToMain(dynamic_cast<QObject*>(item.get()), main);
}

// How much older than the index's last commit a file may look and still be indexed again: the
// file system's clock may lag behind the one the commit read, or count in whole seconds.
constexpr qint64 clockSlackSeconds = 2;

// Gives the index the text of the account's archive files changed since the time (every file when
// it is invalid): each file is read, indexed and let go on the loader. False when `stop` cuts it
// short.
bool indexArchiveFiles(PrlDiscussionIndex& index, QDir const& account, QDateTime const& since, QThread* main,
                       std::function<void(QString const&)> const& probe, std::atomic<bool> const& stop)
{
    QDateTime const oldest = since.isValid() ? since.addSecs(-clockSlackSeconds) : QDateTime();
    QStringList folders = account.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    for (QString const& folder : folders)
        for (QString const& path : PrlArchiveUser::archiveFilesInFolder(account.filePath(folder))) {
            if (stop)
                return false;
            if (oldest.isValid() && QFileInfo(path).lastModified() < oldest)
                continue;
            if (probe)
                probe(path);
            PrlDiscussionArchivePtr const entry = PrlDiscussionArchive::initWithContentsOfFile(path);
            if (entry->discussion())
                index.addDiscussion(*entry);
            handOverUsers(*entry, main);
        }
    return true;
}

// An index that is not complete (new, deleted, an archive kept before the index was, a rebuild cut
// short) gets the text of every archive file of the account, and the mark of completion with the
// last; a complete one the files changed since its last commit. Whether the index holds every file
// afterwards.
bool catchUpIndex(PrlDiscussionIndex& index, QDir const& account, QThread* main, std::function<void(QString const&)> const& probe,
                  std::atomic<bool> const& stop)
{
    bool const complete = index.isComplete();
    if (!indexArchiveFiles(index, account, complete ? index.indexedUntil() : QDateTime(), main, probe, stop))
        return false;
    return complete || index.markComplete();
}

} // namespace

void PrlMessageArchiveController::startLoading()
{
    auto const loaded = std::make_shared<Loaded>();
    loaded->load = ++m_load;
    loaded->accountFolder = accountFolder();
    m_loading = true;
    m_indexCurrent = false;  // until the loader says
    // The index is the loader's from here until the load's end (finishLoading).
    m_loader.post([this, loaded, paths = std::exchange(m_queuedPaths, {}), probe = m_rebuildProbe, main = QThread::currentThread()] {
        m_index.clearIndex();
        if (loaded->accountFolder.isEmpty()) {
            onMainThread([this, loaded] { finishLoading(loaded); });
            return;
        }
        QDir().mkpath(loaded->accountFolder);
        QDir const account(loaded->accountFolder);
        m_index.setIndexFile(account.filePath(QStringLiteral("Search.index")));
        // Files written from here on are indexed when the load ends, or at the next load.
        QDateTime const scanned = QDateTime::currentDateTimeUtc();
        loaded->indexCurrent = m_index.isOpen() && !QFileInfo(loaded->accountFolder).isSymLink() &&
                               catchUpIndex(m_index, account, main, probe, m_stopLoading);
        if (!QFileInfo(loaded->accountFolder).isSymLink())
            for (QString const& folder : account.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name))
                if (folder != PrlDiscussion::kPrlDiscussionArchiveGroupChats)
                    if (PrlIdentityPtr const identity = PrlIdentity::identityWithFileString(folder))
                        loaded->contacts << identity;
        for (QString const& path : paths) {
            if (m_stopLoading)
                break;
            PrlDiscussionArchivePtr const entry = PrlDiscussionArchive::initWithContentsOfFile(path);
            if (!entry->discussion())
                continue;
            m_index.addDiscussion(*entry);
            handOver(*entry, main);
            loaded->files << entry;
        }
        m_index.writeIndex(loaded->indexCurrent ? std::optional(scanned) : std::nullopt);
        onMainThread([this, loaded] { finishLoading(loaded); });
    });
}

void PrlMessageArchiveController::finishLoading(std::shared_ptr<Loaded> const& loaded)
{
    if (loaded->load != m_load)
        return;  // a later load is under way
    m_selectedUser = nullptr;
    m_searchResults.reset();
    // This session's discussions that are not archived are in no file: they stay listed.
    QList<PrlDiscussionArchivePtr> unarchived = m_allUsers.discussions();
    unarchived.removeIf([](auto const& entry) { return !entry->archiveFileName().isEmpty(); });
    m_allUsers.clear();
    m_groupChats.clear();
    m_contacts.clear();
    for (PrlIdentityPtr const& identity : std::as_const(loaded->contacts))
        if (PrlUserPtr const user = PrlUser::userWithIdentity(identity))
            addContact(user, false);
    m_loading = false;
    m_indexCurrent = loaded->indexCurrent;
    for (PrlDiscussionArchivePtr const& entry : std::as_const(unarchived) + std::as_const(loaded->files))
        addToLists(entry);
    for (std::shared_ptr<QObject> const& entry : std::exchange(m_queuedEntries, {}))
        addDiscussionForAll(entry);
    for (QString const& path : std::exchange(m_queuedPaths, {}))
        openFile(path);
    applyQueuedIndexChanges();
    if (m_windowVisible)
        m_allUsers.loadArchives(loaded->accountFolder);
    emit usersChanged();  // the window chooses a user again, and runs its search
    if (m_searchWaits)
        searchChanged(m_searchText);
    emit loadingFinished();
}

void PrlMessageArchiveController::stopLoading()
{
    m_stopLoading = true;
    m_loader.waitForIdle();
    m_stopLoading = false;
}

void PrlMessageArchiveController::waitForLoading()
{
    m_loader.waitForIdle();
    QCoreApplication::sendPostedEvents();  // the loader's report among them
}
