/*
 * Builds the lists of archive entries behind each archive user. archiveDiscussions() picks either
 * the current search results or listedDiscussions(), which folder users override to read their
 * files again at each call, while "All Users" fills its own list once through loadArchives().
 * m_byFileName indexes entries of m_discussions by path, so append(), removeDiscussion() and
 * clear() change the two together. Changes to the own list are announced by
 * archiveDiscussionsChanged, on which a view should read the list again.
 */
#include "app/Conversations/Model/PrlArchiveUser.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

#include "app/Conversations/Controllers/PrlMessageArchiveController.h"
#include "platform/appframe/Bundle.h"

QDateTime PrlArchiveUser::dateOfArchiveFileName(QString const& baseName)
{
    // "2007-08-15 14.32 #2" is captured as "2007-08-15 14" and "32" and read as 14:32; the number
    // is dropped, so files of one minute share a date. The pattern checks digits only: a month of
    // 13 matches but still ends as an invalid date.
    static QRegularExpression const minute(QStringLiteral("^(\\d{4}-\\d\\d-\\d\\d \\d\\d)\\.(\\d\\d)(?: #\\d+)?$"));
    QRegularExpressionMatch const match = minute.match(baseName);
    if (!match.hasMatch())
        return {};
    return QDateTime::fromString(match.captured(1) + u':' + match.captured(2), QStringLiteral("yyyy-MM-dd HH:mm"));
}

QStringList PrlArchiveUser::archiveFilesInFolder(QString const& folder)
{
    QStringList paths;
    // An empty path must stop here, since QDir would take it as the current directory.
    if (folder.isEmpty() || QFileInfo(folder).isSymLink())
        return paths;
    for (QFileInfo const& file : QDir(folder).entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Name))
        if (file.suffix() == PrlDiscussion::archiveExtension)
            paths << file.filePath();
    return paths;
}

QList<PrlDiscussionArchivePtr> PrlArchiveUser::archiveDiscussions() const
{
    PrlMessageArchiveController const& archive = PrlMessageArchiveController::sharedController();
    PrlArchiveUser const* const selected = archive.selectedUser();
    // Results count only for the selected user. A search that found nothing still returns its
    // empty list; only the absence of results falls through to the normal list.
    if (selected && isEqual(*selected))
        if (std::optional<QList<PrlDiscussionArchivePtr>> const results = archive.searchResults())
            return *results;
    return listedDiscussions();
}

void PrlArchiveUser::addDiscussion(PrlDiscussionArchivePtr const& entry)
{
    // This compares against the whole list. loadArchives() calls append() directly, which avoids
    // that scan and a signal for each file.
    if (!entry || std::ranges::any_of(m_discussions, [&](auto const& listed) { return listed->isEqual(*entry); }))
        return;
    append(entry);
    emit archiveDiscussionsChanged();
}

void PrlArchiveUser::append(PrlDiscussionArchivePtr const& entry)
{
    m_discussions.append(entry);
    if (QString const path = entry->archiveFileName(); !path.isEmpty())
        m_byFileName.insert(path, entry);
}

PrlDiscussionArchivePtr PrlArchiveUser::listedDiscussion(QUrl const& url) const
{
    if (url.isLocalFile()) {
        QString const path = url.toLocalFile();
        // An entry's file name can differ from the one it was indexed under, so a hit counts only
        // if the entry still has this path. Otherwise the slower search below decides.
        if (PrlDiscussionArchivePtr const known = m_byFileName.value(path); known && known->archiveFileName() == path)
            return known;
    }
    auto const found = std::ranges::find_if(m_discussions, [&](auto const& entry) { return entry->isEqual(url); });
    return found == m_discussions.end() ? nullptr : *found;
}

void PrlArchiveUser::removeDiscussion(QObject const* entry)
{
    // removeIf() returns how many entries went; zero means nothing changed and nothing is
    // announced.
    if (!m_discussions.removeIf([entry](auto const& listed) { return listed.get() == entry || listed->isEqual(entry); }))
        return;
    // Runs after the list has shrunk: index items whose entry is no longer listed go too, or
    // listedDiscussion() could still return a removed entry.
    m_byFileName.removeIf([&](auto const& item) { return !m_discussions.contains(item.value()); });
    emit archiveDiscussionsChanged();
}

void PrlArchiveUser::clear()
{
    m_discussions.clear();
    m_byFileName.clear();
    emit archiveDiscussionsChanged();
}

int PrlArchiveUser::compareArchiveSort(PrlArchiveUser const& other) const
{
    PrlUserPtr const mine = contact();
    PrlUserPtr const theirs = other.contact();
    if (mine && theirs)
        return mine->nameCompare(*theirs);
    // Exactly one side has a contact here. "Group Chats" against a contact gives -1 and the
    // reverse gives 1.
    if (mine || theirs)
        return mine ? 1 : -1;
    return displayName().compare(other.displayName());
}

bool PrlArchiveUser::isEqual(PrlArchiveUser const& other) const
{
    // A contact never equals a user without one. Without contacts on both sides, the class alone
    // decides.
    if (contact() || other.contact())
        return contact() && other.contact() && contact()->identity()->isEqual(*other.contact()->identity());
    return metaObject() == other.metaObject();
}

QString PrlAllUsers::displayName() const
{
    return appframe::Bundle::main().localizedString(QStringLiteral("All Users"));
}

void PrlAllUsers::loadArchives(QString const& accountFolder)
{
    if (m_isLoaded)
        return;
    // Set before the folder is checked, so an empty or linked account folder also counts as loaded
    // and is not tried again until clear().
    m_isLoaded = true;
    QDir const account(accountFolder);
    if (accountFolder.isEmpty() || QFileInfo(accountFolder).isSymLink())
        return emit archiveDiscussionsChanged();
    // What is listed already, looked up at once: a file equals an entry of its name, or one
    // without a file of its minute.
    QSet<QString> names;
    QSet<qint64> unwrittenDates;
    for (PrlDiscussionArchivePtr const& listed : std::as_const(m_discussions)) {
        if (QString const name = listed->archiveFileName(); !name.isEmpty())
            names << name;
        else if (QDateTime const date = listed->lastMessageDate(); date.isValid())
            unwrittenDates << date.toMSecsSinceEpoch();
    }
    for (QString const& folder : account.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name)) {
        PrlUserPtr const participant = PrlUser::userWithIdentity(PrlIdentity::identityWithFileString(folder));
        for (QString const& path : archiveFilesInFolder(account.filePath(folder))) {
            // completeBaseName() cuts at the last dot and keeps "2007-08-15 14.32"; baseName()
            // would stop at the first dot and lose the minutes.
            QDateTime const date = dateOfArchiveFileName(QFileInfo(path).completeBaseName());
            if (names.contains(path) || (date.isValid() && unwrittenDates.contains(date.toMSecsSinceEpoch())))
                continue;
            QVariantMap index{{QStringLiteral("archiveFileName"), path}};
            if (date.isValid()) {
                index.insert(QStringLiteral("lastMessageDate"), date);
                index.insert(QStringLiteral("participants"), participant ? QVariantList{QVariant::fromValue(participant)} : QVariantList());
            }
            append(PrlDiscussionArchive::initWithFileIndex(index));
        }
    }
    // One announcement covers the whole load.
    emit archiveDiscussionsChanged();
}

void PrlAllUsers::clear()
{
    // Reset before the base class announces the change, so a listener that calls loadArchives() in
    // response is not turned away.
    m_isLoaded = false;
    PrlArchiveUser::clear();
}

QStringList PrlArchiveFolderUser::archiveFileNames() const
{
    QString const account = PrlMessageArchiveController::sharedController().accountFolder();
    QString const folder = folderName();
    if (account.isEmpty() || folder.isEmpty())
        return {};
    return archiveFilesInFolder(QDir(account).filePath(folder));
}

QList<PrlDiscussionArchivePtr> PrlArchiveFolderUser::discussionsOnDisk() const
{
    QList<PrlDiscussionArchivePtr> entries;
    // Each call loads every file and makes new entries, so the pointers differ from one call to
    // the next.
    for (QString const& path : archiveFileNames())
        entries << PrlDiscussionArchive::initWithContentsOfFile(path);
    return entries;
}

QList<PrlDiscussionArchivePtr> PrlArchiveFolderUser::listedDiscussions() const
{
    QList<PrlDiscussionArchivePtr> entries = discussionsOnDisk();
    for (PrlDiscussionArchivePtr const& entry : unwrittenDiscussions())
        if (entry->archiveFileName().isEmpty() && std::ranges::none_of(entries, [&](auto const& listed) { return listed->isEqual(*entry); }))
            entries << entry;
    return entries;
}

QList<PrlDiscussionArchivePtr> PrlArchiveFolderUser::unwrittenDiscussions() const
{
    return m_discussions;
}

QString PrlGroupChat::displayName() const
{
    return appframe::Bundle::main().localizedString(QStringLiteral("Group Chats"));
}

// The user must not be null: the name, folder and discussion methods use it unchecked.
PrlArchiveContact::PrlArchiveContact(PrlUserPtr user) : m_user(std::move(user)) {}

QString PrlArchiveContact::folderName() const
{
    return PrlDiscussion::folderNameForUserID(m_user->identity()->fileStringValue());
}

QList<PrlDiscussionArchivePtr> PrlArchiveContact::unwrittenDiscussions() const
{
    QList<PrlDiscussionArchivePtr> entries;
    for (std::shared_ptr<QObject> const& listed : m_user->discussions())
        if (auto entry = std::dynamic_pointer_cast<PrlDiscussionArchive>(listed))
            entries << std::move(entry);
    return entries;
}
