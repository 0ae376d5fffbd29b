/*
 * Keeps the voxclip sets of the feed and brings their movie files to disk, one download at a time
 * for each set. Loading a set replaces its list and calls beginDownload(), which queues the
 * voxclips whose file does not fit the feed's hash. downloadNextInQueue() starts one request and
 * returns; the callbacks lead to downloadDidFinish() or downloadDidFail(), and both call it again
 * until the queue is empty. A file arrives under a side name and gets its final name once its hash
 * fits.
 */
#include "app/ContentFeeds/PrlVoxclipCache.h"

#include <QFile>
#include <QUrl>

#include <filesystem>

#include "app/ContentFeeds/PrlVoxclipMenuCache.h"
#include "app/UI/PrlFileAdditions.h"
#include "platform/urlloading/UrlLoader.h"

using namespace PrlContent;
using platform::urlloading::UrlLoadCallbacks;
using platform::urlloading::UrlRequest;
using platform::urlloading::UrlResponse;

PrlVoxclipSet::PrlVoxclipSet(QString const& identifier, platform::urlloading::UrlLoader* loader)
    : m_identifier(identifier), m_loader(loader)
{
}

// The callbacks hold a bare pointer to the set, so a load under way is cancelled before the set
// goes.
PrlVoxclipSet::~PrlVoxclipSet()
{
    if (m_download)
        m_download->cancel();
}

PrlVoxclipDescriptionPtr PrlVoxclipSet::voxclipForIdentifier(QString const& identifier) const
{
    for (PrlVoxclipDescriptionPtr const& voxclip : m_voxclips)
        if (voxclip->identifier() == identifier)
            return voxclip;
    return nullptr;
}

QString PrlVoxclipSet::diskPathForVoxclip(PrlVoxclipDescription const& voxclip) const
{
    return PrlVoxclips::voxclipFolder() + voxclip.identifier() + QStringLiteral(".swf");
}

bool PrlVoxclipSet::verifyVoxclipValidOnDisk(PrlVoxclipDescription const& voxclip) const
{
    QString const digest = PrlAdditions::sha1HashForFile(diskPathForVoxclip(voxclip));
    // An empty digest does not count as valid, even against an empty hash. Case is ignored because
    // hex digits may be written either way: "AB12" equals "ab12".
    return !digest.isEmpty() && digest.compare(voxclip.hash(), Qt::CaseInsensitive) == 0;
}

void PrlVoxclipSet::beginDownload()
{
    for (PrlVoxclipDescriptionPtr const& voxclip : m_voxclips)
        if (!verifyVoxclipValidOnDisk(*voxclip))
            m_queuedVoxclipDownloads.push_back(voxclip);
    // While a download runs, the queue is just added to and the running chain reaches the new
    // entries itself. Starting another here would put two requests in flight and overwrite
    // m_download.
    if (!m_downloading)
        downloadNextInQueue();
}

void PrlVoxclipSet::downloadNextInQueue()
{
    // Cleared first because the loop may end without starting a load; if the flag stayed set,
    // beginDownload() would not start the queue again.
    m_downloading = false;
    while (!m_queuedVoxclipDownloads.empty()) {
        // A copy of the pointer, which the finished callback holds too, so the voxclip lives on
        // when a reload empties the set's list.
        PrlVoxclipDescriptionPtr const voxclip = m_queuedVoxclipDownloads.front();
        m_queuedVoxclipDownloads.pop_front();
        // A voxclip queued twice (its set loaded again meanwhile) is fetched once.
        if (!m_loader || verifyVoxclipValidOnDisk(*voxclip))
            continue;
        // In the same folder as the final file, so the later rename stays within one directory.
        QString const sideFile = diskPathForVoxclip(*voxclip) + QStringLiteral(".part");
        UrlRequest request;
        request.url = QUrl(QStringLiteral("%1/%2.swf").arg(m_url, voxclip->identifier()));
        request.downloadPath = sideFile;
        request.bodyLimit = largestMovie;
        UrlLoadCallbacks callbacks;
        callbacks.response = [this, sideFile](UrlResponse const& response) {
            if (response.status == 200)
                return;
            // The cancel must come before downloadDidFail(), which may start the next load and put
            // it in m_download; the other way round the new load would be cancelled.
            m_download->cancel();
            downloadDidFail(sideFile);
        };
        callbacks.finished = [this, voxclip, sideFile] { downloadDidFinish(voxclip, sideFile); };
        callbacks.failed = [this, sideFile](platform::urlloading::UrlLoadError const&) { downloadDidFail(sideFile); };
        // When no load starts, the loop goes on to the next voxclip, so one bad address does not
        // stop the rest of the queue.
        if (!request.url.isValid() || !(m_download = m_loader->load(request, std::move(callbacks))))
            continue;
        m_downloading = true;
        return;
    }
}

void PrlVoxclipSet::downloadDidFinish(PrlVoxclipDescriptionPtr const& voxclip, QString const& sideFile)
{
    QString const digest = PrlAdditions::sha1HashForFile(sideFile);
    std::error_code ignored;
    if (!digest.isEmpty() && digest.compare(voxclip->hash(), Qt::CaseInsensitive) == 0)
        std::filesystem::rename(sideFile.toStdString(), diskPathForVoxclip(*voxclip).toStdString(), ignored);
    // After a successful rename there is nothing left to remove; after a wrong hash or a failed
    // rename this clears the leftover.
    QFile::remove(sideFile);
    downloadNextInQueue();
}

// There is no second try here: the voxclip has left the queue and is checked again when its set is
// next loaded.
void PrlVoxclipSet::downloadDidFail(QString const& sideFile)
{
    QFile::remove(sideFile);
    downloadNextInQueue();
}

QString PrlVoxclipCache::cacheFilePath() const
{
    return pathForCacheFiles() + QStringLiteral("getvoxclips.%1.xml").arg(PrlVoxclips::accountUserID());
}

// The identifier becomes a file name in diskPathForVoxclip(), so it must not lead to another
// folder: "smile1" passes, "a/b" and ".." do not.
bool PrlVoxclipCache::isPlainIdentifier(QString const& identifier)
{
    return !identifier.isEmpty() && identifier != u"." && identifier != u".." && !identifier.contains(u'/') &&
           !identifier.contains(QChar(0));
}

std::vector<PrlVoxclipSetPtr> PrlVoxclipCache::voxclipSets() const
{
    std::vector<PrlVoxclipSetPtr> sets;
    for (auto const& [identifier, set] : m_voxclipSets)
        sets.push_back(set);
    return sets;
}

QStringList PrlVoxclipCache::voxclipSetIdentifiers() const
{
    QStringList identifiers;
    for (auto const& [identifier, set] : m_voxclipSets)
        identifiers << identifier;
    return identifiers;
}

PrlVoxclipSetPtr PrlVoxclipCache::voxclipSetForIdentifier(QString const& identifier) const
{
    auto const found = m_voxclipSets.find(identifier);
    return found == m_voxclipSets.end() ? nullptr : found->second;
}

bool PrlVoxclipCache::loadFromXML(NyxSharedPtr<NyxXMLNode> const& element, QString const&)
{
    if (!isNamed(element, "getvoxclips"))
        return false;
    for (NyxSharedPtr<NyxXMLNode> const& setNode : element->childElements()) {
        if (!isNamed(setNode, "set") || !hasAttribute(setNode, "id"))
            continue;
        QString const identifier = attribute(setNode, "id");
        // A known set keeps its object, so pointers handed out earlier stay current and a running
        // download goes on. An attribute that the feed leaves out keeps its former value, and sets
        // that the feed no longer lists remain.
        PrlVoxclipSetPtr& set = m_voxclipSets[identifier];
        if (!set)
            set = std::make_shared<PrlVoxclipSet>(identifier, m_loader);
        if (hasAttribute(setNode, "name"))
            set->setName(attribute(setNode, "name"));
        if (hasAttribute(setNode, "signature"))
            set->setSignature(attribute(setNode, "signature"));
        if (hasAttribute(setNode, "url"))
            set->setUrl(attribute(setNode, "url"));
        if (hasAttribute(setNode, "ver"))
            set->setVersion(attribute(setNode, "ver"));
        // The order matters: beginDownload() checks the list as it stands, so the old voxclips
        // must be gone and the new ones read before it. The address is set earlier still, as the
        // requests are built from it.
        set->removeAllVoxclips();
        loadFromSetNodeChildren(setNode, *set);
        set->beginDownload();
    }
    return true;
}

// A voxclip whose identifier could not name a file of the voxclip folder is left out.
void PrlVoxclipCache::loadFromSetNodeChildren(NyxSharedPtr<NyxXMLNode> const& setNode, PrlVoxclipSet& set)
{
    for (NyxSharedPtr<NyxXMLNode> const& node : setNode->childElements()) {
        if (!isNamed(node, "voxclip"))
            continue;
        auto voxclip = std::make_shared<PrlVoxclipDescription>();
        voxclip->setHash(attribute(node, "hash"));
        voxclip->setIdentifier(attribute(node, "id"));
        if (isPlainIdentifier(voxclip->identifier()))
            set.addVoxclip(voxclip);
    }
}
