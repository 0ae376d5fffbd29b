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
    // The peer's picture from the address (the cached one when the checksum, which may be null,
    // names one), set on the user when it arrives.
    virtual void fetchDisplayImageWithChecksum(QByteArray const& /*checksum*/, PrlIdentityPtr const& /*identity*/,
                                               QUrl const& /*url*/) {}
    // Writes the cache index.
    virtual void cleanupForLogout() = 0;
};
