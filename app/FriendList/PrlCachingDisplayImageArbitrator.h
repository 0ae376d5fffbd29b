#pragma once
// The display-image arbitrator of the friend list: contacts' pictures from the cache, else
// fetched from the address a peer sent (or asked of the peer), avatars from the avatar service by
// their hash, pictures of linked address-book cards, and the signed-in user's own picture with
// its exchange: uploaded, announced to the friends, and its address given to peers that ask.
//
// A fetch spends at most 256 KiB and 30 seconds, reaches only http or https addresses that the
// friend-icon module lets through or that are on the avatar services (redirects included), and
// keeps a body only when it decodes as an image: anything else is dropped and the user keeps the
// picture it had. No text a peer or the server sent names a file. A peer's address is fetched only
// when it answers a request made to that peer, a cached picture serves a user only as the cache
// allows (its own fetch, or bytes that match the checksum it announces), and the account's own
// picture comes only from the account's own entry.

#include <QHash>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "app/FriendList/PrlDisplayImage.h"
#include "app/FriendList/PrlDisplayImageCache.h"
#include "app/Services/PrlDisplayImageArbitrator.h"
#include "app/Users/PrlAppUser.h"
#include "platform/urlloading/UrlLoader.h"

// The requests of the picture exchange, as the service bridge sends them.
class PrlDisplayImageExchange {
public:
    virtual ~PrlDisplayImageExchange() = default;
    static std::shared_ptr<PrlDisplayImageExchange> overService(PrlService& service);

    virtual void sendIconToUser(PrlUserPtr const& user, PrlUserPtr const& asIdentity, quint32 checksum, bool applyToAll) = 0;
    virtual void sendIconDownloadRequestToUser(PrlUserPtr const& user, PrlUserPtr const& asIdentity) = 0;
    virtual void sendIconDownloadResponseToUser(PrlUserPtr const& user, PrlUserPtr const& asIdentity, QString const& url,
                                                quint32 checksum) = 0;
    virtual void sendFriendIconFileTransferFromData(QByteArray const& data, PrlUserPtr const& user, QString const& fileName,
                                                    PrlUserPtr const& asIdentity) = 0;
};

class PrlCachingDisplayImageArbitrator : public PrlDisplayImageArbitrator {
public:
    using AddressCheck = std::function<bool(QUrl const&)>;
    static constexpr auto fetchTimeLimit = std::chrono::seconds(30);
    static constexpr auto uploadTimeLimit = std::chrono::seconds(60);
    // The avatar service's address of a hash's picture ("%@" the hash), a key of the strings
    // table "URLs".
    static QString defaultAvatarAddress();

    // Pictures of the registry's users; the exchange (may be null) carries the requests, the
    // check says which of the icon host's addresses may be fetched. The arbitrator is the
    // registry's while it lives.
    PrlCachingDisplayImageArbitrator(QString const& indexFile, PrlUserController& users, PrlAppUser& account,
                                     std::shared_ptr<PrlDisplayImageExchange> exchange, AddressCheck addressAllowed,
                                     QString avatarAddress = defaultAvatarAddress());
    ~PrlCachingDisplayImageArbitrator() override;
    // Installs the factory the service bridge calls: the friend-icon module's check of addresses.
    static void install();

    PrlDisplayImageCache& cache() { return m_cache; }
    // The user's current picture, null when it has none.
    PrlDisplayImagePtr displayImageForIdentity(PrlIdentityPtr const& identity) const;
    PrlDisplayImagePtr cachedDisplayImageForIdentity(PrlIdentityPtr const& identity) override;
    PrlDisplayImagePtr cachedDisplayImageForChecksum(QByteArray const& checksum) override;
    // The linked card's picture, for the user that prefers it; else as fetchDisplayImageWithChecksum.
    PrlDisplayImagePtr displayImageWithChecksum(QByteArray const& checksum, PrlIdentityPtr const& identity,
                                                QUrl const& url = {});
    PrlDisplayImagePtr fetchDisplayImageWithChecksum(QByteArray const& checksum, PrlIdentityPtr const& identity,
                                                     QUrl const& url = {}) override
    {
        return displayImageWithChecksum(checksum, identity, url);
    }
    PrlDisplayImagePtr displayImageAvatarWithHash(QString const& hash, PrlIdentityPtr const& identity) override;
    // A picture of the address-book card; null for no ID.
    std::shared_ptr<PrlDisplayImageAddressBook> addressBookDisplayImageForID(QString const& addressBookID) const;
    PrlDisplayImagePtr personalDisplayImage() const { return m_personal; }
    // The signed-in user's avatar; one without a hash or picture while it has none.
    std::shared_ptr<PrlDisplayImageAvatar> personalDisplayImageAvatar() const;
    bool isFetching() const { return !m_fetches.isEmpty(); }
    // Whether a picture may be fetched from the address.
    bool isAddressAllowed(QUrl const& url) const;
    bool isOnAvatarService(QUrl const& url) const;

    void updateAvatarForUserWithIdentity(PrlIdentityPtr const& identity, QVariantMap const& avatarInfo) override;
    void setDisplayImageMode(int mode, PrlIdentityPtr const& identity) override;
    void setPersonalDisplayImageMode(int mode, PrlIdentityPtr const& own, QByteArray const& checksum) override;
    void updateDisplayImageAsIdentity(PrlIdentityPtr const& own, PrlIdentityPtr const& peer, QByteArray const& checksum) override;
    // A peer asks for the own picture: it gets the address of the uploaded picture; without a
    // live one the picture is uploaded again and the peer answered when its address comes.
    void provideIconDownloadResponseUsingIdentity(PrlIdentityPtr const& own, PrlIdentityPtr const& peer) override;
    // A peer says its picture changed: it is asked for the new one (the address it sent is not
    // fetched unasked).
    void refreshPersonalImageUsingIdentity(PrlIdentityPtr const& own, PrlIdentityPtr const& peer) override;
    // The address of the uploaded own picture, good for `expiration` seconds: kept in the
    // settings, announced to the friends and given to the peers waiting for it.
    void receivePersonalDisplayImageURL(QUrl const& url, PrlIdentityPtr const& own, QString const& fileName,
                                        qint64 expiration) override;
    void setPersonalDisplayImage(QImage const& image) override;
    void cleanupForLogout() override;

private:
    using Arrival = std::function<void(QByteArray const& bytes, QImage const& image)>;
    void fetch(QString const& key, QUrl const& url, Arrival arrived);
    void pictureArrived(PrlIdentityPtr const& identity, PrlDisplayImagePtr const& picture, QByteArray checksum,
                        QByteArray const& bytes, QImage const& image);
    void setPictureOfUser(PrlIdentityPtr const& identity, PrlDisplayImagePtr const& picture);
    // The identity's cached picture announced with the checksum (any, for none).
    PrlDisplayImagePtr cachedPicture(PrlIdentityPtr const& identity, QByteArray const& checksum) const;
    // One of the account's own identities.
    bool isOwnIdentity(PrlIdentityPtr const& identity) const;
    PrlUserPtr ownUser(PrlIdentityPtr const& own) const;
    bool hasLivePersonalAddress() const;
    void uploadPersonalPicture(PrlUserPtr const& own);
    bool isUploading() const;
    quint32 personalChecksum() const;

    PrlUserController& m_users;
    PrlAppUser& m_account;
    std::shared_ptr<PrlDisplayImageExchange> m_exchange;
    AddressCheck m_addressAllowed;
    QList<QUrl> m_avatarServices;  // the avatars by hash, the chat members' avatars
    QString m_avatarAddress;
    PrlDisplayImageCache m_cache;
    platform::urlloading::UrlLoader m_loader;
    QHash<QString, PrlDisplayImagePtr> m_pictures;  // by identity text
    QHash<QString, PrlDisplayImagePtr> m_asked;     // pictures asked of peers, by identity text
    QHash<QString, std::shared_ptr<PrlDisplayImageAvatar>> m_avatars;  // each user's latest avatar
    QHash<QString, QPointer<platform::urlloading::UrlLoad>> m_fetches;
    PrlDisplayImagePtr m_personal;
    QByteArray m_personalPng;
    std::optional<std::chrono::nanoseconds> m_personalAddressExpiry;  // on the interval clock
    std::optional<std::chrono::nanoseconds> m_uploadStarted;
    QList<std::pair<PrlUserPtr, PrlUserPtr>> m_awaitingAddress;         // peer, as own identity
};
