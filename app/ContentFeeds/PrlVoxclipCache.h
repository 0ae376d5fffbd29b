#pragma once
// The voxclip sets that the service publishes (feed element "getvoxclips"), kept per account.
// Each set lists its voxclips, one movie file each with the SHA-1 of its bytes; whenever a set is
// loaded, the movies missing from the voxclip folder or not matching their digest are fetched one
// after the other from the set's base URL. A movie is written to a side file first and takes its
// place only when its digest matches, so the folder never holds a movie that was not checked. Sets
// are added and updated, never removed.

#include <QPointer>
#include <QString>
#include <QStringList>

#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "app/ContentFeeds/PrlContentCache.h"

namespace platform::urlloading {
class UrlLoad;
class UrlLoader;
} // namespace platform::urlloading

class PrlVoxclipDescription {
public:
    QString hash() const { return m_hash; }  // hexadecimal SHA-1, compared ignoring case
    void setHash(QString const& hash) { m_hash = hash; }
    QString identifier() const { return m_identifier; }  // also the movie's file name without ".swf"
    void setIdentifier(QString const& identifier) { m_identifier = identifier; }

private:
    QString m_hash;
    QString m_identifier;
};

using PrlVoxclipDescriptionPtr = std::shared_ptr<PrlVoxclipDescription>;

class PrlVoxclipSet {
public:
    // Downloads go through the loader (none: nothing is downloaded).
    explicit PrlVoxclipSet(QString const& identifier, platform::urlloading::UrlLoader* loader = nullptr);
    ~PrlVoxclipSet();
    PrlVoxclipSet(PrlVoxclipSet const&) = delete;
    PrlVoxclipSet& operator=(PrlVoxclipSet const&) = delete;

    // A movie larger than this is not ours and is not kept.
    static constexpr qint64 largestMovie = 4 * 1024 * 1024;

    QString identifier() const { return m_identifier; }
    void setIdentifier(QString const& identifier) { m_identifier = identifier; }
    QString name() const { return m_name; }
    void setName(QString const& name) { m_name = name; }
    QString signature() const { return m_signature; }
    void setSignature(QString const& signature) { m_signature = signature; }
    QString url() const { return m_url; }
    void setUrl(QString const& url) { m_url = url; }
    QString version() const { return m_version; }
    void setVersion(QString const& version) { m_version = version; }

    std::vector<PrlVoxclipDescriptionPtr> const& voxclips() const { return m_voxclips; }
    void addVoxclip(PrlVoxclipDescriptionPtr const& voxclip) { m_voxclips.push_back(voxclip); }
    void removeAllVoxclips() { m_voxclips.clear(); }
    // The first voxclip of that identifier; null when none.
    PrlVoxclipDescriptionPtr voxclipForIdentifier(QString const& identifier) const;

    // Queues every voxclip whose movie is missing or damaged and, unless a download of the set
    // is running, starts the first.
    void beginDownload();
    bool isDownloading() const { return m_downloading; }
    QString diskPathForVoxclip(PrlVoxclipDescription const& voxclip) const;
    bool verifyVoxclipValidOnDisk(PrlVoxclipDescription const& voxclip) const;

private:
    void downloadNextInQueue();
    void downloadDidFinish(PrlVoxclipDescriptionPtr const& voxclip, QString const& sideFile);
    void downloadDidFail(QString const& sideFile);

    QString m_identifier;
    QString m_name;
    QString m_signature;
    QString m_url;
    QString m_version;
    std::vector<PrlVoxclipDescriptionPtr> m_voxclips;
    std::deque<PrlVoxclipDescriptionPtr> m_queuedVoxclipDownloads;
    platform::urlloading::UrlLoader* m_loader;
    QPointer<platform::urlloading::UrlLoad> m_download;
    bool m_downloading = false;
};

using PrlVoxclipSetPtr = std::shared_ptr<PrlVoxclipSet>;

class PrlVoxclipCache : public PrlContentCache {
public:
    QString cacheFilePath() const override;  // "getvoxclips.<account>.xml"
    bool loadFromXML(NyxSharedPtr<NyxXMLNode> const& element, QString const& text) override;

    // The loader of the sets' downloads (none: nothing is downloaded); not retained.
    void setLoader(platform::urlloading::UrlLoader* loader) { m_loader = loader; }

    std::vector<PrlVoxclipSetPtr> voxclipSets() const;
    QStringList voxclipSetIdentifiers() const;
    PrlVoxclipSetPtr voxclipSetForIdentifier(QString const& identifier) const;

    // Whether a voxclip identifier can name a movie file: one plain file-name component.
    static bool isPlainIdentifier(QString const& identifier);

private:
    void loadFromSetNodeChildren(NyxSharedPtr<NyxXMLNode> const& setNode, PrlVoxclipSet& set);

    std::map<QString, PrlVoxclipSetPtr> m_voxclipSets;
    platform::urlloading::UrlLoader* m_loader = nullptr;
};
