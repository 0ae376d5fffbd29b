#include "app/Conversations/Model/PrlDiscussionIndex.h"

#include <QHash>

#include <algorithm>

#include "platform/appframe/Constants.h"

QString const PrlDiscussionIndex::kPrlDiscussionIndexName APPFRAME_CONSTANT = QStringLiteral("Parlane Discussion Index");

void PrlDiscussionIndex::setIndexFile(QString const& path)
{
    writeIndex();
    m_index.reset();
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
    return m_index && m_index->add(url.toString(QUrl::FullyEncoded), text);
}

void PrlDiscussionIndex::removeDiscussion(PrlDiscussionArchive const& entry)
{
    if (QUrl const url = entry.archiveURL(); m_index && !url.isEmpty())
        m_index->remove(url.toString(QUrl::FullyEncoded));
}

bool PrlDiscussionIndex::writeIndex()
{
    return m_index && m_index->flush();
}

std::optional<QList<PrlDiscussionArchivePtr>> PrlDiscussionIndex::searchQuery(QString const& query, PrlUserPtr const& contact,
                                                                              Resolver const& resolve)
{
    if (!m_index)
        return std::nullopt;
    // Each document resolved once, by the filter or for the result.
    QHash<QString, PrlDiscussionArchivePtr> resolved;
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
    QList<PrlDiscussionArchivePtr> entries;
    for (QString const& url : m_index->query(query, filter).value_or(QStringList()))
        if (PrlDiscussionArchivePtr const entry = entryOf(url))
            entries << entry;
    return entries;
}
