#include "app/FriendList/PrlCachingDisplayImageArbitrator.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QStandardPaths>

#include "app/Network/PrlService.h"
#include "app/UI/NyxAdditions.h"
#include "app/Users/PrlUserController.h"
#include "platform/appframe/NotificationCenter.h"

using platform::urlloading::UrlLoadCallbacks;
using platform::urlloading::UrlLoadError;
using platform::urlloading::UrlRequest;

PrlCachingDisplayImageArbitrator::PrlCachingDisplayImageArbitrator(QString const& indexFile, PrlUserController& users,
                                                                   PrlAppUser& account, PrlService* service,
                                                                   AddressCheck addressAllowed)
    : m_users(users), m_account(account), m_service(service), m_addressAllowed(std::move(addressAllowed)), m_cache(indexFile)
{
    m_cache.load();
}

PrlCachingDisplayImageArbitrator::~PrlCachingDisplayImageArbitrator()
{
    for (QPointer<platform::urlloading::UrlLoad> const& fetch : std::as_const(m_fetches))
        if (fetch)
            fetch->cancel();
}

void PrlCachingDisplayImageArbitrator::install()
{
    factory() = [](QUrl const& cacheFile, PrlUserController& users, PrlService& service) {
        auto const allowed = [&service](QUrl const& url) {
            KALOServiceWrapper* const modules = service.modules();
            auto const module = modules ? modules->friendIcon() : nullptr;
            return module && module->isIconAddressAllowed(NyxAdditions::NyxString(url.toString()));
        };
        (void)cacheFile;  // the pictures stay in the user's cache folder
        QString const index = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                              QStringLiteral("/Parlane/Display Images/ImageCache.plist");
        return std::make_unique<PrlCachingDisplayImageArbitrator>(index, users, PrlAppUser::currentAppUser(),
                                                                  &service, allowed);
    };
}

PrlDisplayImagePtr PrlCachingDisplayImageArbitrator::displayImageForIdentity(PrlIdentityPtr const& identity) const
{
    return identity ? m_pictures.value(identity->stringValue()) : nullptr;
}

PrlDisplayImagePtr PrlCachingDisplayImageArbitrator::cachedDisplayImageForIdentity(PrlIdentityPtr const& identity)
{
    return identity ? cachedDisplayImageForChecksum(m_cache.checksumForIdentity(identity->stringValue())) : nullptr;
}

PrlDisplayImagePtr PrlCachingDisplayImageArbitrator::cachedDisplayImageForChecksum(QByteArray const& checksum)
{
    QImage const image = m_cache.imageForChecksum(checksum);
    return image.isNull() ? nullptr : std::make_shared<PrlDisplayImage>(checksum, image);
}

PrlDisplayImagePtr PrlCachingDisplayImageArbitrator::displayImageWithChecksum(QByteArray const& checksum,
                                                                                   PrlIdentityPtr const& identity,
                                                                                   QUrl const& url)
{
    if (!identity)
        return nullptr;
    if (PrlDisplayImagePtr const cached = checksum.isEmpty() ? nullptr : cachedDisplayImageForChecksum(checksum)) {
        setPictureOfUser(identity, cached);
        return cached;
    }
    auto const picture = std::make_shared<PrlDisplayImage>(checksum);
    if (!url.isValid() || !m_addressAllowed || !m_addressAllowed(url))
        return picture;
    UrlRequest request;
    request.url = url;
    request.handlesCookies = false;
    request.timeLimit = fetchTimeLimit;
    request.bodyLimit = PrlDisplayImageCache::maximumPictureBytes;
    request.redirectAllowed = m_addressAllowed;
    auto const body = std::make_shared<QByteArray>();
    QString const key = identity->stringValue();
    UrlLoadCallbacks callbacks;
    callbacks.data = [body](QByteArray const& piece) { body->append(piece); };
    callbacks.finished = [this, identity, picture, checksum, body, key] {
        m_fetches.remove(key);
        pictureArrived(identity, picture, checksum, *body);
    };
    callbacks.failed = [this, key, url](UrlLoadError const& error) {
        m_fetches.remove(key);
        qInfo("A picture from %s was dropped: %s", qPrintable(url.host()), qPrintable(error.text));
    };
    if (QPointer<platform::urlloading::UrlLoad> const earlier = m_fetches.take(key))
        earlier->cancel();  // the newer address stands
    m_fetches.insert(key, m_loader.load(request, std::move(callbacks)));
    return picture;
}

void PrlCachingDisplayImageArbitrator::pictureArrived(PrlIdentityPtr const& identity, PrlDisplayImagePtr const& picture,
                                                      QByteArray checksum, QByteArray const& bytes)
{
    QImage const image = QImage::fromData(bytes);
    if (image.isNull()) {
        qInfo("A picture for %s was not an image and was dropped", qPrintable(identity->stringValue()));
        return;
    }
    if (checksum.isEmpty())
        checksum = QCryptographicHash::hash(bytes, QCryptographicHash::Md5);
    m_cache.store(identity->stringValue(), checksum, bytes);
    picture->setChecksum(checksum);
    picture->setImage(image);
    setPictureOfUser(identity, picture);
}

void PrlCachingDisplayImageArbitrator::setPictureOfUser(PrlIdentityPtr const& identity, PrlDisplayImagePtr const& picture)
{
    m_pictures.insert(identity->stringValue(), picture);
    PrlUserPtr const user = m_users.userWithIdentity(identity);
    if (user)
        user->setDisplayImage(picture);
    appframe::NotificationCenter::defaultCenter().post(kUC_FriendIconChanged, user ? QVariant::fromValue(user) : QVariant());
}

void PrlCachingDisplayImageArbitrator::updateAvatarForUserWithIdentity(PrlIdentityPtr const& identity, QVariantMap const& avatarInfo)
{
    QString const hash = avatarInfo.value(QStringLiteral("avatar_hash")).toString();
    if (!identity || hash.isEmpty())
        return;
    auto const avatar = std::make_shared<PrlDisplayImageAvatar>(hash);
    avatar->setZoom(avatarInfo.value(QStringLiteral("avatar_zoom")).toString());
    avatar->setMood(avatarInfo.value(QStringLiteral("avatar_mood")).toString());
    if (PrlUserPtr const user = m_users.userWithIdentity(identity); user && user->userImageDisplayMode() == 1)
        setPictureOfUser(identity, avatar);
}

// 0 no picture, 1 the avatar, 2 the cached picture; a user that prefers its address-book card's
// picture keeps it.
void PrlCachingDisplayImageArbitrator::setDisplayImageMode(int mode, PrlIdentityPtr const& identity)
{
    PrlUserPtr const user = m_users.userWithIdentity(identity);
    if (!user)
        return;
    user->setUserImageDisplayMode(mode);
    if (user->preferAddressBookImage())
        return;
    if (mode == 0)
        m_pictures.remove(identity->stringValue());
    else if (mode == 2)
        if (PrlDisplayImagePtr const cached = cachedDisplayImageForIdentity(identity))
            m_pictures.insert(identity->stringValue(), cached);
    appframe::NotificationCenter::defaultCenter().post(kUC_FriendIconChanged, QVariant::fromValue(user));
}

void PrlCachingDisplayImageArbitrator::setPersonalDisplayImageMode(int mode, PrlIdentityPtr const& own, QByteArray const&)
{
    setDisplayImageMode(mode, own);
}

void PrlCachingDisplayImageArbitrator::updateDisplayImageAsIdentity(PrlIdentityPtr const& own, PrlIdentityPtr const& peer,
                                                                    QByteArray const& checksum)
{
    if (PrlDisplayImagePtr const cached = cachedDisplayImageForChecksum(checksum)) {
        setPictureOfUser(peer, cached);
        return;
    }
    if (m_service && own && peer)  // the peer answers with the address of its picture
        m_service->sendIconDownloadRequestToUser(m_users.userWithIdentity(peer), m_users.userWithIdentity(own));
}

void PrlCachingDisplayImageArbitrator::provideIconDownloadResponseUsingIdentity(PrlIdentityPtr const&, PrlIdentityPtr const&)
{
}

void PrlCachingDisplayImageArbitrator::refreshPersonalImageUsingIdentity(PrlIdentityPtr const&, PrlIdentityPtr const&)
{
}

void PrlCachingDisplayImageArbitrator::receivePersonalDisplayImageURL(QUrl const&, PrlIdentityPtr const&, QString const&, qint64)
{
}

void PrlCachingDisplayImageArbitrator::setPersonalDisplayImage(QImage const& image)
{
    QImage const resized = PrlDisplayImage::resizeImage(image, PrlDisplayImage::Full);
    if (resized.isNull())
        return;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    resized.save(&buffer, "PNG");
    QByteArray const checksum = QCryptographicHash::hash(png, QCryptographicHash::Md5);
    m_personal = std::make_shared<PrlDisplayImage>(checksum, resized);
    PrlUserPtr const own = m_account.primaryUser();
    if (!own)
        return;
    m_cache.store(own->identity()->stringValue(), checksum, png);
    setPictureOfUser(own->identity(), m_personal);
    if (m_service)
        m_service->sendFriendIconFileTransferFromData(png, own, QStringLiteral("%1.png").arg(QString::fromLatin1(checksum.toHex())), own);
}

void PrlCachingDisplayImageArbitrator::cleanupForLogout()
{
    m_cache.save();
}
