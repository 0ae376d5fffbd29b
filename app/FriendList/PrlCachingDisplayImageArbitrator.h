#pragma once
// The display-image arbitrator of the friend list: contacts' pictures from the cache, else
// fetched from the address a peer sent, and the signed-in user's own picture.
//
// A fetch spends at most 256 KiB and 30 seconds, reaches only addresses the check lets through
// (redirects included), and keeps a body only when it decodes as an image: anything else is
// dropped and the user keeps the picture it had.

#include <QHash>
#include <QPointer>

#include <functional>
#include <memory>

#include "app/FriendList/PrlDisplayImage.h"
#include "app/FriendList/PrlDisplayImageCache.h"
#include "app/Services/PrlDisplayImageArbitrator.h"
#include "app/Users/PrlAppUser.h"
#include "platform/urlloading/UrlLoader.h"

class PrlCachingDisplayImageArbitrator : public PrlDisplayImageArbitrator {
public:
    using AddressCheck = std::function<bool(QUrl const&)>;
    static constexpr auto fetchTimeLimit = std::chrono::seconds(30);

    // Pictures of the registry's users; the service (may be null) takes the account's picture.
    PrlCachingDisplayImageArbitrator(QString const& indexFile, PrlUserController& users, PrlAppUser& account,
                                     PrlService* service, AddressCheck addressAllowed);
    ~PrlCachingDisplayImageArbitrator() override;
    // Installs the factory the service bridge calls: the friend-icon module's check of addresses.
    static void install();

    PrlDisplayImageCache& cache() { return m_cache; }
    // The user's current picture, null when it has none.
    PrlDisplayImagePtr displayImageForIdentity(PrlIdentityPtr const& identity) const;
    PrlDisplayImagePtr cachedDisplayImageForIdentity(PrlIdentityPtr const& identity);
    PrlDisplayImagePtr cachedDisplayImageForChecksum(QByteArray const& checksum);
    // The cached picture of the checksum, else a new one filled when the download completes.
    PrlDisplayImagePtr displayImageWithChecksum(QByteArray const& checksum, PrlIdentityPtr const& identity,
                                                QUrl const& url);
    void fetchDisplayImageWithChecksum(QByteArray const& checksum, PrlIdentityPtr const& identity, QUrl const& url) override
    {
        displayImageWithChecksum(checksum, identity, url);
    }
    PrlDisplayImagePtr personalDisplayImage() const { return m_personal; }
    bool isFetching() const { return !m_fetches.isEmpty(); }

    void updateAvatarForUserWithIdentity(PrlIdentityPtr const& identity, QVariantMap const& avatarInfo) override;
    void setDisplayImageMode(int mode, PrlIdentityPtr const& identity) override;
    void setPersonalDisplayImageMode(int mode, PrlIdentityPtr const& own, QByteArray const& checksum) override;
    void updateDisplayImageAsIdentity(PrlIdentityPtr const& own, PrlIdentityPtr const& peer, QByteArray const& checksum) override;
    void provideIconDownloadResponseUsingIdentity(PrlIdentityPtr const& own, PrlIdentityPtr const& peer) override;
    void refreshPersonalImageUsingIdentity(PrlIdentityPtr const& own, PrlIdentityPtr const& peer) override;
    void receivePersonalDisplayImageURL(QUrl const& url, PrlIdentityPtr const& own, QString const& fileName,
                                        qint64 expiration) override;
    void setPersonalDisplayImage(QImage const& image) override;
    void cleanupForLogout() override;

private:
    void pictureArrived(PrlIdentityPtr const& identity, PrlDisplayImagePtr const& picture, QByteArray checksum,
                        QByteArray const& bytes);
    void setPictureOfUser(PrlIdentityPtr const& identity, PrlDisplayImagePtr const& picture);

    PrlUserController& m_users;
    PrlAppUser& m_account;
    PrlService* m_service;
    AddressCheck m_addressAllowed;
    PrlDisplayImageCache m_cache;
    platform::urlloading::UrlLoader m_loader;
    QHash<QString, PrlDisplayImagePtr> m_pictures;  // by identity text
    QHash<QString, QPointer<platform::urlloading::UrlLoad>> m_fetches;
    PrlDisplayImagePtr m_personal;
};
