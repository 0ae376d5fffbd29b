#pragma once
// The display-image cache and exchange as the service bridge and its callbacks reach it: the
// friend-list subsystem provides it through a factory that the bridge calls once, with the cache
// index file, the registry and the bridge.

#include <QByteArray>
#include <QImage>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>

#include "app/Users/PrlIdentity.h"

class PrlDisplayImage;
class PrlService;
class PrlUserController;

class PrlDisplayImageArbitrator {
public:
    using Factory = std::function<std::unique_ptr<PrlDisplayImageArbitrator>(QUrl const& cacheFile,
                                                                             PrlUserController& users, PrlService& service)>;
    virtual ~PrlDisplayImageArbitrator() = default;
    // Installed by the subsystem that provides it; none until then.
    static Factory& factory();

    // "avatar_system_id", "avatar_hash", "avatar_zoom", "avatar_mood".
    virtual void updateAvatarForUserWithIdentity(PrlIdentityPtr const& identity, QVariantMap const& avatarInfo) = 0;
    virtual void setDisplayImageMode(int mode, PrlIdentityPtr const& identity) = 0;
    virtual void setPersonalDisplayImageMode(int mode, PrlIdentityPtr const& own, QByteArray const& checksum) = 0;
    virtual void updateDisplayImageAsIdentity(PrlIdentityPtr const& own, PrlIdentityPtr const& peer, QByteArray const& checksum) = 0;
    virtual void provideIconDownloadResponseUsingIdentity(PrlIdentityPtr const& own, PrlIdentityPtr const& peer) = 0;
    virtual void refreshPersonalImageUsingIdentity(PrlIdentityPtr const& own, PrlIdentityPtr const& peer) = 0;
    virtual void receivePersonalDisplayImageURL(QUrl const& url, PrlIdentityPtr const& own, QString const& fileName,
                                                qint64 expiration) = 0;
    virtual void setPersonalDisplayImage(QImage const& image) = 0;
    // The peer's picture (the cached one when the checksum, which may be null, names one), else a
    // new picture filled when it arrives: from the address, or without one as the peer answers the
    // request for it. Set on the user when it arrives.
    virtual std::shared_ptr<PrlDisplayImage> fetchDisplayImageWithChecksum(QByteArray const& /*checksum*/,
                                                                          PrlIdentityPtr const& /*identity*/,
                                                                          QUrl const& /*url*/ = {})
    {
        return nullptr;
    }
    // The picture recorded for the identity, or of the checksum, when cached; else null.
    virtual std::shared_ptr<PrlDisplayImage> cachedDisplayImageForIdentity(PrlIdentityPtr const&) { return nullptr; }
    virtual std::shared_ptr<PrlDisplayImage> cachedDisplayImageForChecksum(QByteArray const&) { return nullptr; }
    // The avatar of the hash: the user's when its hash matches, else a new one being fetched.
    virtual std::shared_ptr<PrlDisplayImage> displayImageAvatarWithHash(QString const& /*hash*/, PrlIdentityPtr const&)
    {
        return nullptr;
    }
    // Writes the cache index.
    virtual void cleanupForLogout() = 0;
};
