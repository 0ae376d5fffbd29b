/*
 * Feeds the texts of archive entries into a search index on disk and those of discussions without
 * a file into one in memory, and answers a search from both. A document is known only by its
 * encoded archive URL, which the caller's resolver turns back into an entry. Opening another path
 * drops both indexes, so unarchived discussions have to be given again afterwards.
 */
#include "app/Conversations/Model/PrlDiscussionIndex.h"

#include <QHash>
#include <QTimeZone>

#include <algorithm>

#include "platform/appframe/Constants.h"

QString const PrlDiscussionIndex::kPrlDiscussionIndexName APPFRAME_CONSTANT = QStringLiteral("Parlane Discussion Index");

namespace {

QString const completeKey = QStringLiteral("complete");
QString const indexedUntilKey = QStringLiteral("indexedUntil");  // milliseconds since 1970, UTC

QString documentOf(QUrl const& url)
{
    return url.toString(QUrl::FullyEncoded);
}

} // namespace

void PrlDiscussionIndex::setIndexFile(QString const& path)
{
    writeIndex();
    m_index.reset();
    m_unarchived.reset();
    // A length left behind would make setUnarchivedDiscussions take a text for present that the
    // new memory index has never had.
    m_unarchivedLengths.clear();
    m_changed = false;
    m_indexFile = path;
    if (path.isEmpty())
        return;
    QString error;
    m_index = platform::searchindex::SearchIndex::open(path, kPrlDiscussionIndexName, &error);
    if (!m_index)
        qWarning("The archive's search index is not open: %s", qPrintable(error));
}

bool PrlDiscussionIndex::addDiscussion(PrlDiscussionArchive& entry)
{
    QUrl const url = entry.archiveURL();
    return m_index && !url.isEmpty() && addText(url, entry.plainText());
}

bool PrlDiscussionIndex::addText(QUrl const& url, QString const& text)
{
    bool const added = m_index && m_index->add(documentOf(url), text);
    m_changed |= added;
    return added;
}

void PrlDiscussionIndex::removeDiscussion(PrlDiscussionArchive const& entry)
{
    QUrl const url = entry.archiveURL();
    if (url.isEmpty())
        return;
    if (m_index)
        m_changed |= m_index->remove(documentOf(url));
    if (m_unarchived && m_unarchivedLengths.remove(documentOf(url)))
        m_unarchived->remove(documentOf(url));
}

bool PrlDiscussionIndex::isComplete() const
{
    return m_index && m_index->value(completeKey) == u"1";
}

bool PrlDiscussionIndex::markComplete()
{
    bool const marked = m_index && m_index->setValue(completeKey, QStringLiteral("1"));
    m_changed |= marked;
    return marked;
}

QDateTime PrlDiscussionIndex::indexedUntil() const
{
    bool number = false;
    // The flag, not the value, tells a missing or unreadable number from a real 0, which is the
    // start of 1970.
    qint64 const milliseconds = m_index ? m_index->value(indexedUntilKey).toLongLong(&number) : 0;
    return number ? QDateTime::fromMSecsSinceEpoch(milliseconds, QTimeZone::utc()) : QDateTime();
}

void PrlDiscussionIndex::setUnarchivedDiscussions(QList<PrlDiscussionArchivePtr> const& entries)
{
    if (!m_unarchived && !(m_unarchived = platform::searchindex::SearchIndex::openInMemory()))
        return;
    QHash<QString, qsizetype> lengths;
    for (PrlDiscussionArchivePtr const& entry : entries) {
        PrlDiscussionPtr const discussion = entry ? entry->discussion() : nullptr;
        // An entry that has since got a file gives an empty URL here, is missing from the new
        // lengths and so leaves the memory index below; otherwise a search could find it in both.
        QString const url = discussion && entry->archiveFileName().isEmpty() ? documentOf(entry->archiveURL()) : QString();
        if (url.isEmpty() || lengths.contains(url))
            continue;
        qsizetype const length = discussion->history().size();
        // -1 matches no length, so a new URL is always added; a text rendered at length 4 is kept
        // at 4 and rendered again at 5.
        if (m_unarchivedLengths.value(url, -1) != length)
            m_unarchived->add(url, entry->plainText());
        lengths.insert(url, length);
    }
    // Compares the previous lengths with the new ones, so it has to run before they are replaced.
    for (auto known = m_unarchivedLengths.cbegin(); known != m_unarchivedLengths.cend(); ++known)
        if (!lengths.contains(known.key()))
            m_unarchived->remove(known.key());
    m_unarchivedLengths = std::move(lengths);
}

bool PrlDiscussionIndex::writeIndex(std::optional<QDateTime> const& indexedUntil)
{
    if (!m_index)
        return false;
    // Set before the flush so that the time is committed together with the changes it vouches for.
    if (indexedUntil && m_changed)
        m_index->setValue(indexedUntilKey, QString::number(indexedUntil->toMSecsSinceEpoch()));
    m_changed = false;
    return m_index->flush();
}

std::optional<QList<PrlDiscussionArchivePtr>> PrlDiscussionIndex::searchQuery(QString const& query, PrlUserPtr const& contact,
                                                                              Resolver const& resolve)
{
    if (!m_index)
        return std::nullopt;
    // Each document resolved once, by the filter or for the result.
    QHash<QString, PrlDiscussionArchivePtr> resolved;
    // With a contact the filter has already resolved the hits, and the loop at the end reuses its
    // answers, nulls included; without one only that loop resolves, so nothing is stored.
    auto const entryOf = [&](QString const& url) {
        if (!contact)
            return resolve(QUrl(url));
        auto found = resolved.find(url);
        if (found == resolved.end())
            found = resolved.insert(url, resolve(QUrl(url)));
        return *found;
    };
    platform::searchindex::SearchIndex::Filter filter;
    if (contact)
        filter = [&](QString const& url) {
            PrlDiscussionArchivePtr const entry = entryOf(url);
            return entry && std::ranges::any_of(entry->participants(), [&](PrlUserPtr const& user) {
                       return user && user->identity()->isEqual(*contact->identity());
                   });
        };
    QStringList urls = m_index->query(query, filter).value_or(QStringList());
    // The memory index may only fill what the file left over: after 990 hits it is asked for 10,
    // after 1000 not at all.
    if (m_unarchived && !m_unarchivedLengths.isEmpty() && urls.size() < largestResultCount)
        urls << m_unarchived->query(query, filter, int(largestResultCount - urls.size())).value_or(QStringList());
    // URLs that resolve to the same entry object yield it once, at its best place; those that
    // resolve to none are skipped.
    QList<PrlDiscussionArchivePtr> entries;
    for (QString const& url : std::as_const(urls))
        if (PrlDiscussionArchivePtr const entry = entryOf(url); entry && !entries.contains(entry))
            entries << entry;
    return entries;
}
