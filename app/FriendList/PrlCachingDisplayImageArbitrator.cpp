/*
 * Hands out picture objects at once and fills them later, when a fetch brings the bytes. A lookup
 * tries the address-book card, then the cache, then a request to the peer, whose answer comes back
 * through the same method with an address. Three tables keyed by identity text carry the state:
 * m_asked holds open requests, m_avatars the latest avatar, m_pictures what is shown. New pictures
 * reach users through setPictureOfUser, which also posts the change notification. The own picture
 * runs the other way: it is encoded, cached and uploaded, and peers that ask meanwhile wait in
 * m_awaitingAddress until its address arrives.
 */
#include "app/FriendList/PrlCachingDisplayImageArbitrator.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QStandardPaths>

#include <algorithm>

#include "app/Network/PrlService.h"
#include "app/Preferences/PrlPreferences.h"
#include "app/Services/PrlAddressBook.h"
#include "app/UI/NyxAdditions.h"
#include "app/Users/PrlUserController.h"
#include "orvcl/sys/clock.h"
#include "platform/appframe/Bundle.h"
#include "platform/appframe/NotificationCenter.h"

using platform::urlloading::UrlLoadCallbacks;
using platform::urlloading::UrlLoadError;
using platform::urlloading::UrlRequest;

namespace {

// Passes each request of the exchange straight to the service bridge. It holds only a reference,
// so the service has to outlive every arbitrator that shares this exchange.
class ServiceExchange : public PrlDisplayImageExchange {
public:
    explicit ServiceExchange(PrlService& service) : m_service(service) {}
    void sendIconToUser(PrlUserPtr const& user, PrlUserPtr const& as, quint32 checksum, bool applyToAll) override
    {
        m_service.sendIconToUser(user, as, checksum, applyToAll);
    }
    void sendIconDownloadRequestToUser(PrlUserPtr const& user, PrlUserPtr const& as) override
    {
        m_service.sendIconDownloadRequestToUser(user, as);
    }
    void sendIconDownloadResponseToUser(PrlUserPtr const& user, PrlUserPtr const& as, QString const& url, quint32 checksum) override
    {
        m_service.sendIconDownloadResponseToUser(user, as, url, checksum);
    }
    void sendFriendIconFileTransferFromData(QByteArray const& data, PrlUserPtr const& user, QString const& fileName,
                                            PrlUserPtr const& as) override
    {
        m_service.sendFriendIconFileTransferFromData(data, user, fileName, as);
    }

private:
    PrlService& m_service;
};

bool isWebAddress(QUrl const& url)
{
    return url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https") && !url.host().isEmpty();
}

// Avatars are kept under a digest of their hash, so the hash text never names a file.
QByteArray avatarChecksum(QString const& hash)
{
    return QCryptographicHash::hash("avatar:" + hash.toUtf8(), QCryptographicHash::Md5);
}

} // namespace

std::shared_ptr<PrlDisplayImageExchange> PrlDisplayImageExchange::overService(PrlService& service)
{
    return std::make_shared<ServiceExchange>(service);
}

// The "%@" is still in the returned text; displayImageAvatarWithHash puts the encoded hash in its
// place for each fetch.
QString PrlCachingDisplayImageArbitrator::defaultAvatarAddress()
{
    return appframe::Bundle::main().localizedString(QStringLiteral("https://avatars.parlane.invalid/images?hash=%@&size=large&type=png"),
                                                    QString(), QStringLiteral("URLs"));
}

// The service list is built from a copy of avatarAddress before that string is moved into
// m_avatarAddress; this relies on m_avatarServices being declared ahead of m_avatarAddress in the
// class, as members are initialised in declaration order. The "x" merely stands in for a hash,
// because only scheme, host and port of these entries are ever compared.
PrlCachingDisplayImageArbitrator::PrlCachingDisplayImageArbitrator(QString const& indexFile, PrlUserController& users,
                                                                   PrlAppUser& account,
                                                                   std::shared_ptr<PrlDisplayImageExchange> exchange,
                                                                   AddressCheck addressAllowed, QString avatarAddress)
    : m_users(users),
      m_account(account),
      m_exchange(std::move(exchange)),
      m_addressAllowed(std::move(addressAllowed)),
      m_avatarServices{QUrl(QString(avatarAddress).replace(QStringLiteral("%@"), QStringLiteral("x"))),
                       PrlService::chatAvatarAddress(QStringLiteral("x"))},
      m_avatarAddress(std::move(avatarAddress)),
      m_cache(indexFile)
{
    m_cache.load();
    m_users.setDisplayImageArbitrator(this);
}

PrlCachingDisplayImageArbitrator::~PrlCachingDisplayImageArbitrator()
{
    // Another arbitrator may have taken this one's place in the registry, and its registration
    // must stay.
    if (m_users.displayImageArbitrator() == this)
        m_users.setDisplayImageArbitrator(nullptr);
    // The callbacks of a running load capture this, so loads are cancelled before the members go.
    // A QPointer is null when its load has already been deleted.
    for (QPointer<platform::urlloading::UrlLoad> const& fetch : std::as_const(m_fetches))
        if (fetch)
            fetch->cancel();
}

void PrlCachingDisplayImageArbitrator::install()
{
    factory() = [](QUrl const& cacheFile, PrlUserController& users, PrlService& service) {
        // The module is looked up at each check, not once at installation, so a module that
        // appears later counts from then on. Without modules or without the friend-icon module the
        // answer is no, which leaves just the avatar services' addresses. The reference to the
        // service is kept inside the check, so the service must outlive the arbitrator.
        auto const allowed = [&service](QUrl const& url) {
            KALOServiceWrapper* const modules = service.modules();
            auto const module = modules ? modules->friendIcon() : nullptr;
            return module && module->isIconAddressAllowed(NyxAdditions::NyxString(url.toString()));
        };
        (void)cacheFile;  // the pictures stay in the user's cache folder
        QString const index = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                              QStringLiteral("/Parlane/Display Images/ImageCache.plist");
        return std::make_unique<PrlCachingDisplayImageArbitrator>(index, users, PrlAppUser::currentAppUser(),
                                                                  PrlDisplayImageExchange::overService(service), allowed);
    };
}

bool PrlCachingDisplayImageArbitrator::isOnAvatarService(QUrl const& url) const
{
    auto const port = [](QUrl const& address) { return address.port(address.scheme() == u"https" ? 443 : 80); };
    return isWebAddress(url) && std::ranges::any_of(m_avatarServices, [&](QUrl const& service) {
        return isWebAddress(service) && url.scheme() == service.scheme() &&
               url.host().compare(service.host(), Qt::CaseInsensitive) == 0 && port(url) == port(service);
    });
}

// Used for the first address in displayImageWithChecksum and displayImageAvatarWithHash, and again
// for each redirect target in fetch. With an empty check function only the avatar services pass.
bool PrlCachingDisplayImageArbitrator::isAddressAllowed(QUrl const& url) const
{
    return isWebAddress(url) && (isOnAvatarService(url) || (m_addressAllowed && m_addressAllowed(url)));
}

PrlDisplayImagePtr PrlCachingDisplayImageArbitrator::displayImageForIdentity(PrlIdentityPtr const& identity) const
{
    return identity ? m_pictures.value(identity->stringValue()) : nullptr;
}

namespace {

// Gives null both for empty bytes and for bytes that do not decode, so callers treat a damaged
// cache file like a missing one and go on to their next source.
PrlDisplayImagePtr pictureOf(QByteArray const& checksum, QByteArray const& bytes)
{
    QImage const image = bytes.isEmpty() ? QImage() : QImage::fromData(bytes);
    return image.isNull() ? nullptr : std::make_shared<PrlDisplayImage>(checksum, image);
}

} // namespace

PrlDisplayImagePtr PrlCachingDisplayImageArbitrator::cachedDisplayImageForIdentity(PrlIdentityPtr const& identity)
{
    return identity ? cachedPicture(identity, {}) : nullptr;
}

PrlDisplayImagePtr PrlCachingDisplayImageArbitrator::cachedDisplayImageForChecksum(QByteArray const& checksum)
{
    return pictureOf(checksum, m_cache.dataMatchingChecksum(checksum));
}

// The identity must not be null. With an empty checksum the returned picture is labelled with the
// checksum of the cache entry, so later comparisons against an announced checksum still work.
PrlDisplayImagePtr PrlCachingDisplayImageArbitrator::cachedPicture(PrlIdentityPtr const& identity, QByteArray const& checksum) const
{
    QString const key = identity->stringValue();
    QByteArray const bytes = m_cache.dataForIdentity(key, checksum);
    return pictureOf(checksum.isEmpty() ? m_cache.entryForIdentity(key).checksum : checksum, bytes);
}

// Two tests are needed: the registry may not know the identity, in which case only the comparison
// with the primary user's identity can tell. The identity is dereferenced, so callers rule out
// null first.
bool PrlCachingDisplayImageArbitrator::isOwnIdentity(PrlIdentityPtr const& identity) const
{
    PrlUserPtr const user = m_users.userWithIdentity(identity);
    PrlUserPtr const primary = m_account.primaryUser();
    return (user && user->isSelf(m_account)) || (primary && primary->identity() && primary->identity()->isEqual(*identity));
}

// Any non-empty ID yields an object, even when the card has no picture or there is no address
// book; its image is then null. Callers must check the image, not only the pointer.
std::shared_ptr<PrlDisplayImageAddressBook> PrlCachingDisplayImageArbitrator::addressBookDisplayImageForID(QString const& addressBookID) const
{
    if (addressBookID.isEmpty())
        return nullptr;
    PrlAddressBook* const book = PrlAddressBook::shared();
    QByteArray const data = book ? book->imageDataForRecord(addressBookID) : QByteArray();
    return std::make_shared<PrlDisplayImageAddressBook>(addressBookID, data.isEmpty() ? QImage() : QImage::fromData(data));
}

// Called in two roles. Without an address it looks for a picture and, failing that, asks the peer;
// with an address it handles the peer's answer. The returned object may still be without an image
// and is filled in place when the fetch ends, so callers can keep and show it.
PrlDisplayImagePtr PrlCachingDisplayImageArbitrator::displayImageWithChecksum(QByteArray const& checksum,
                                                                              PrlIdentityPtr const& identity, QUrl const& url)
{
    if (!identity)
        return nullptr;
    QString const key = identity->stringValue();
    PrlUserPtr const user = m_users.userWithIdentity(identity);
    // A linked card ends the search here, even when it has no image: neither the cache nor the
    // peer is consulted.
    if (user && user->preferAddressBookImage())
        if (std::optional<QString> const card = m_account.preferences().addressBookIDForUser(user); card && !card->isEmpty()) {
            PrlDisplayImagePtr const picture = addressBookDisplayImageForID(*card);
            setPictureOfUser(identity, picture);
            return picture;
        }
    if (PrlDisplayImagePtr const cached = checksum.isEmpty() ? nullptr : cachedPicture(identity, checksum)) {
        // The cache has met the need, so the open request is closed; an address that still comes
        // for it then counts as unasked, unless it is on an avatar service.
        m_asked.remove(key);
        setPictureOfUser(identity, cached);
        return cached;
    }
    // The account's own picture is never asked of anyone nor taken from an address.
    if (isOwnIdentity(identity))
        return m_personal ? m_personal : cachedPicture(identity, {});
    // A peer's address is fetched only as the answer to a request made to that peer (the avatar
    // services' addresses are the program's own); the answer fills the picture handed out when
    // it was asked.
    if (!url.isEmpty() && !m_asked.contains(key) && !isOnAvatarService(url)) {
        qInfo("A picture address that answers no request was not fetched");
        return nullptr;
    }
    // Without an address the pending picture stays in the table, so repeated calls share one
    // object. With an address it is taken out, so one request admits one address: a second address
    // from the same peer finds no entry and is turned away above.
    PrlDisplayImagePtr const picture = url.isEmpty() ? m_asked.value(key) : m_asked.take(key);
    PrlDisplayImagePtr const filled = picture ? picture : std::make_shared<PrlDisplayImage>(checksum);
    if (url.isEmpty()) {
        PrlUserPtr const own = m_account.primaryUser();
        // Only the first call sends a request; later ones find the pending picture and just return
        // it. If the own user, the exchange or the peer's user is missing, nothing is recorded, so
        // a later call can still ask.
        if (!picture && own && m_exchange && user) {
            m_asked.insert(key, filled);
            m_exchange->sendIconDownloadRequestToUser(user, own);
        }
        return filled;
    }
    if (!isAddressAllowed(url)) {
        qInfo("A picture address on %s was refused", qPrintable(url.host()));
        return filled;
    }
    // The callback holds the identity and the picture by value, which keeps both alive until the
    // load ends, even if nobody else still refers to them.
    fetch(key, url, [this, identity, filled, checksum](QByteArray const& bytes, QImage const& image) {
        pictureArrived(identity, filled, checksum, bytes, image);
    });
    return filled;
}

PrlDisplayImagePtr PrlCachingDisplayImageArbitrator::displayImageAvatarWithHash(QString const& hash, PrlIdentityPtr const& identity)
{
    if (!identity || hash.isEmpty())
        return nullptr;
    PrlUserPtr const user = m_users.userWithIdentity(identity);
    // The same hash gives back the same object, whether it is shown or only remembered, so
    // repeated announcements start no second fetch. The cast gives null when the user shows
    // another kind of picture.
    for (auto const& known : {std::dynamic_pointer_cast<PrlDisplayImageAvatar>(user ? user->displayImage() : nullptr),
                              m_avatars.value(identity->stringValue())})
        if (known && known->hashString() == hash)
            return known;
    QByteArray const checksum = avatarChecksum(hash);
    auto const avatar = std::make_shared<PrlDisplayImageAvatar>(hash);
    avatar->setChecksum(checksum);
    // Remembered before its image is there, so that a call with the same hash during the fetch
    // finds this object.
    m_avatars.insert(identity->stringValue(), avatar);
    if (QImage const cached = QImage::fromData(m_cache.dataForKey(checksum)); !cached.isNull()) {
        avatar->setImage(cached);
        return avatar;
    }
    // Percent-encoding keeps the hash inside its own query value: "a&size=1" becomes
    // "a%26size%3D1" and cannot add or change a parameter.
    QUrl const url(QString(m_avatarAddress).replace(QStringLiteral("%@"), QString::fromUtf8(QUrl::toPercentEncoding(hash))));
    if (!isAddressAllowed(url))
        return avatar;
    // The prefix gives avatars their own slot among the fetches; without it an avatar fetch and a
    // picture fetch for the same identity would cancel each other.
    fetch(QStringLiteral("avatar ") + identity->stringValue(), url, [this, avatar, checksum](QByteArray const& bytes, QImage const& image) {
        m_cache.storePicture(checksum, bytes);
        avatar->setImage(image);  // the users showing it announce their new picture
    });
    return avatar;
}

std::shared_ptr<PrlDisplayImageAvatar> PrlCachingDisplayImageArbitrator::personalDisplayImageAvatar() const
{
    PrlUserPtr const own = m_account.primaryUser();
    auto const avatar = std::dynamic_pointer_cast<PrlDisplayImageAvatar>(own ? own->displayImage() : nullptr);
    return avatar ? avatar : std::make_shared<PrlDisplayImageAvatar>(QString());
}

// Runs at most one load per key. The body is collected in a shared buffer that both callbacks own,
// and arrived is called only when the complete body decodes as an image; on any other outcome the
// picture handed out earlier is left as it was.
void PrlCachingDisplayImageArbitrator::fetch(QString const& key, QUrl const& url, Arrival arrived)
{
    UrlRequest request;
    request.url = url;
    request.handlesCookies = false;
    request.timeLimit = fetchTimeLimit;
    request.bodyLimit = PrlDisplayImageCache::maximumPictureBytes;
    request.redirectAllowed = [this](QUrl const& to) { return isAddressAllowed(to); };
    auto const body = std::make_shared<QByteArray>();
    UrlLoadCallbacks callbacks;
    callbacks.data = [body](QByteArray const& piece) { body->append(piece); };
    callbacks.finished = [this, key, url, body, arrived = std::move(arrived)] {
        // The entry goes before arrived runs, so isFetching no longer counts this load while the
        // new picture is being announced.
        m_fetches.remove(key);
        QImage const image = QImage::fromData(*body);
        if (image.isNull())
            qInfo("A picture from %s was not an image and was dropped", qPrintable(url.host()));
        else
            arrived(*body, image);
    };
    callbacks.failed = [this, key, url](UrlLoadError const& error) {
        m_fetches.remove(key);
        qInfo("A picture from %s was dropped: %s", qPrintable(url.host()), qPrintable(error.text));
    };
    // The old entry is taken out before cancelling and the new one is put in afterwards, so a
    // callback that runs during cancel cannot remove the entry of the newer load, which has the
    // same key.
    if (QPointer<platform::urlloading::UrlLoad> const earlier = m_fetches.take(key))
        earlier->cancel();  // the newer address stands
    m_fetches.insert(key, m_loader.load(request, std::move(callbacks)));
}

// The checksum comes by value because it is replaced when empty: a peer that announced none gets
// the MD5 of the received bytes. Storing under the identity lets cachedPicture find the picture
// next time, and filling the given object updates everyone who already holds it.
void PrlCachingDisplayImageArbitrator::pictureArrived(PrlIdentityPtr const& identity, PrlDisplayImagePtr const& picture,
                                                      QByteArray checksum, QByteArray const& bytes, QImage const& image)
{
    if (checksum.isEmpty())
        checksum = QCryptographicHash::hash(bytes, QCryptographicHash::Md5);
    m_cache.store(identity->stringValue(), checksum, bytes);
    picture->setChecksum(checksum);
    picture->setImage(image);
    setPictureOfUser(identity, picture);
}

// The picture is recorded even for an identity the registry does not know; the notification then
// carries an empty value instead of a user.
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
    // The static cast holds because displayImageAvatarWithHash returns either null or an avatar
    // object.
    auto const avatar = std::static_pointer_cast<PrlDisplayImageAvatar>(
        displayImageAvatarWithHash(avatarInfo.value(QStringLiteral("avatar_hash")).toString(), identity));
    if (!avatar)
        return;
    // A missing or empty zoom or mood leaves the avatar's present value, which matters because the
    // object may be one already in use.
    if (QString const zoom = avatarInfo.value(QStringLiteral("avatar_zoom")).toString(); !zoom.isEmpty())
        avatar->setZoom(zoom);
    if (QString const mood = avatarInfo.value(QStringLiteral("avatar_mood")).toString(); !mood.isEmpty())
        avatar->setMood(mood);
    // In the other modes the avatar just stays in m_avatars, where setDisplayImageMode finds it if
    // mode 1 is chosen later.
    if (PrlUserPtr const user = m_users.userWithIdentity(identity); user && user->userImageDisplayMode() == 1)
        setPictureOfUser(identity, avatar);
}

// 0 no picture, 1 the user's avatar, 2 the cached picture or the one asked of the peer; a user
// that prefers its address-book card's picture keeps it.
void PrlCachingDisplayImageArbitrator::setDisplayImageMode(int mode, PrlIdentityPtr const& identity)
{
    PrlUserPtr const user = m_users.userWithIdentity(identity);
    if (!user)
        return;
    // The mode is stored before the address-book check, so the choice is kept although the card's
    // picture goes on showing.
    user->setUserImageDisplayMode(mode);
    if (user->preferAddressBookImage())
        return;
    PrlDisplayImagePtr picture;
    if (mode == 1)
        picture = m_avatars.value(identity->stringValue());
    else if (mode == 2)
        picture = cachedDisplayImageForIdentity(identity);
    // For a peer this sends a request and shows a picture without an image until the answer has
    // been fetched; for an own identity it gives the personal picture, or null if there is none.
    if (!picture && mode == 2)
        picture = displayImageWithChecksum({}, identity);
    if (picture) {
        setPictureOfUser(identity, picture);
        return;
    }
    m_pictures.remove(identity->stringValue());
    user->setDisplayImage(nullptr);
    appframe::NotificationCenter::defaultCenter().post(kUC_FriendIconChanged, QVariant::fromValue(user));
}

// The server names the own picture by its checksum: the account's own stored picture of that
// checksum (never a peer's) becomes the personal picture again, so that peers can be given it
// after a restart.
void PrlCachingDisplayImageArbitrator::setPersonalDisplayImageMode(int mode, PrlIdentityPtr const& own, QByteArray const& checksum)
{
    PrlUserPtr const primary = m_account.primaryUser();
    // Skipped when the personal picture already has this checksum. Otherwise the given identity is
    // tried first, then the primary user's. The entry's checksum must be equal and the stored
    // bytes must match it too before they are decoded, and the PNG is kept with the image because
    // uploads send those bytes.
    if (!m_personal || m_personal->checksum() != checksum)
        for (PrlIdentityPtr const& identity : {own, primary ? primary->identity() : nullptr}) {
            PrlDisplayImageCache::Entry const entry = identity ? m_cache.entryForIdentity(identity->stringValue()) : PrlDisplayImageCache::Entry();
            QByteArray const png = entry.checksum == checksum ? m_cache.dataForKey(entry.digest) : QByteArray();
            if (QImage const image = PrlDisplayImageCache::checksumMatches(checksum, png) ? QImage::fromData(png) : QImage(); !image.isNull()) {
                m_personal = std::make_shared<PrlDisplayImage>(checksum, image);
                m_personalPng = png;
                break;
            }
        }
    setDisplayImageMode(mode, own);
}

// A cached picture that fits the checksum is shown without any traffic. Otherwise the peer is
// asked, and the user keeps the present picture until the answer has been fetched.
void PrlCachingDisplayImageArbitrator::updateDisplayImageAsIdentity(PrlIdentityPtr const& own, PrlIdentityPtr const& peer,
                                                                    QByteArray const& checksum)
{
    if (!peer || isOwnIdentity(peer))
        return;
    if (PrlDisplayImagePtr const cached = cachedPicture(peer, checksum)) {
        setPictureOfUser(peer, cached);
        return;
    }
    refreshPersonalImageUsingIdentity(own, peer);
}

// Falls back to the primary user when the identity is null or unknown; the result can still be
// null, which callers check.
PrlUserPtr PrlCachingDisplayImageArbitrator::ownUser(PrlIdentityPtr const& own) const
{
    PrlUserPtr const user = own ? m_users.userWithIdentity(own) : nullptr;
    return user ? user : m_account.primaryUser();
}

void PrlCachingDisplayImageArbitrator::refreshPersonalImageUsingIdentity(PrlIdentityPtr const& own, PrlIdentityPtr const& peer)
{
    PrlUserPtr const asked = peer ? m_users.userWithIdentity(peer) : nullptr;
    PrlUserPtr const as = ownUser(own);
    if (!asked || !as || !m_exchange)
        return;
    // This entry is what lets the peer's address through in displayImageWithChecksum. An existing
    // one is kept, since its picture may already have been handed out and is the one to fill. The
    // request itself is sent on every call, unlike there.
    if (!m_asked.contains(peer->stringValue()))
        m_asked.insert(peer->stringValue(), std::make_shared<PrlDisplayImage>());
    m_exchange->sendIconDownloadRequestToUser(asked, as);
}

// An address without an expiry counts as live for as long as it is in the preferences. Time is
// read from the interval clock, the same one that set the expiry.
bool PrlCachingDisplayImageArbitrator::hasLivePersonalAddress() const
{
    if (m_account.preferences().recentFriendIconURL().isEmpty())
        return false;
    return !m_personalAddressExpiry || orvcl::sys::interval_clock().now() < *m_personalAddressExpiry;
}

void PrlCachingDisplayImageArbitrator::provideIconDownloadResponseUsingIdentity(PrlIdentityPtr const& own, PrlIdentityPtr const& peer)
{
    PrlUserPtr const asker = peer ? m_users.userWithIdentity(peer) : nullptr;
    PrlUserPtr const as = ownUser(own);
    if (!asker || !as || !m_exchange)
        return;
    if (hasLivePersonalAddress()) {
        PrlPreferences& preferences = m_account.preferences();
        m_exchange->sendIconDownloadResponseToUser(asker, as, preferences.recentFriendIconURL(),
                                                   preferences.recentFriendIconChecksum());
        return;
    }
    if (m_personalPng.isEmpty())
        return;  // no picture to give
    // A peer that asks again while waiting is queued once, so it gets a single answer.
    if (std::ranges::none_of(m_awaitingAddress, [&](auto const& waiting) { return waiting.first->isEqual(*asker); }))
        m_awaitingAddress.append({asker, as});
    // While an upload runs, further peers just join the queue. If that upload is taken as lost,
    // the next request to come in starts a new one, and the queue built up so far is answered with
    // it.
    if (!isUploading())
        uploadPersonalPicture(as);
}

void PrlCachingDisplayImageArbitrator::receivePersonalDisplayImageURL(QUrl const& url, PrlIdentityPtr const& own, QString const&,
                                                                      qint64 expiration)
{
    PrlUserPtr const as = ownUser(own);
    // Reset before the address is judged, so that after a refusal the next peer's request can
    // start an upload at once instead of waiting out the time limit. The queued peers are dropped
    // in that case and have to ask again.
    m_uploadStarted.reset();
    if (!isAddressAllowed(url) || !as) {
        qInfo("The address of the uploaded picture was refused");
        m_awaitingAddress.clear();
        return;
    }
    PrlPreferences& preferences = m_account.preferences();
    quint32 const checksum = personalChecksum();
    preferences.setRecentFriendIconURL(url.toString());
    preferences.setRecentFriendIconChecksum(checksum);
    if (expiration > 0)
        m_personalAddressExpiry = orvcl::sys::interval_clock().now() + std::chrono::seconds(expiration);
    else
        m_personalAddressExpiry.reset();
    if (!m_exchange)
        return;
    m_exchange->sendIconToUser(nullptr, as, checksum, true);
    // The queue is emptied before the first answer goes out, so the loop runs over its own list
    // and a peer queued during the sending is not lost.
    for (auto const& [peer, asIdentity] : std::exchange(m_awaitingAddress, {}))
        m_exchange->sendIconDownloadResponseToUser(peer, asIdentity, url.toString(), checksum);
}

// Reads up to four bytes with the first as the highest: 12 34 56 78 (hex) gives 0x12345678, and no
// picture gives 0. The cast to unsigned char matters where char is signed: a byte of FF would
// otherwise become -1 and set all the higher bits.
quint32 PrlCachingDisplayImageArbitrator::personalChecksum() const
{
    QByteArray const checksum = m_personal ? m_personal->checksum() : QByteArray();
    quint32 value = 0;
    for (char const byte : checksum.left(4))
        value = value << 8 | static_cast<unsigned char>(byte);
    return value;
}

// m_personal is used without a check because it is assigned together with m_personalPng wherever
// that is set, so bytes to send imply a picture.
void PrlCachingDisplayImageArbitrator::uploadPersonalPicture(PrlUserPtr const& own)
{
    if (!m_exchange || !own || m_personalPng.isEmpty())
        return;
    m_uploadStarted = orvcl::sys::interval_clock().now();
    m_exchange->sendFriendIconFileTransferFromData(
        m_personalPng, nullptr, QStringLiteral("%1.png").arg(QString::fromLatin1(m_personal->checksum().toHex())), own);
}

// An upload whose address has not come within the upload time limit is taken as lost.
bool PrlCachingDisplayImageArbitrator::isUploading() const
{
    // The comparison is strict: with the limit of 60 seconds an upload counts as running at 59
    // seconds and as lost at 60.
    return m_uploadStarted && orvcl::sys::interval_clock().now() - *m_uploadStarted < uploadTimeLimit;
}

// The picture is kept under the first four bytes of its digest, the checksum the exchange
// announces.
void PrlCachingDisplayImageArbitrator::setPersonalDisplayImage(QImage const& image)
{
    // An image that cannot be resized ends the call before anything has changed, so the previous
    // picture and its address stay in use.
    QImage const resized = PrlDisplayImage::resizeImage(image, PrlDisplayImage::Full);
    if (resized.isNull())
        return;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    resized.save(&buffer, "PNG");
    QByteArray const checksum = QCryptographicHash::hash(png, QCryptographicHash::Md5).left(4);
    m_personal = std::make_shared<PrlDisplayImage>(checksum, resized);
    m_personalPng = png;
    // Expiry and address are cleared together, which makes hasLivePersonalAddress false; peers
    // that ask from now on wait for the new address.
    m_personalAddressExpiry.reset();
    m_account.preferences().setRecentFriendIconURL(QString());  // the old address shows the old picture
    PrlUserPtr const own = m_account.primaryUser();
    // Without a primary user the picture is still held in memory, and a later request from a peer
    // can upload it.
    if (!own)
        return;
    m_cache.store(own->identity()->stringValue(), checksum, png);
    setPictureOfUser(own->identity(), m_personal);
    // Sent even if an earlier upload is still running, as that one carries the old picture; the
    // time limit starts afresh.
    uploadPersonalPicture(own);
}

// The index is written out, then open requests and waiting peers are forgotten. A peer's address
// that arrives afterwards answers no request, so displayImageWithChecksum does not fetch it unless
// it is on an avatar service.
void PrlCachingDisplayImageArbitrator::cleanupForLogout()
{
    m_cache.save();
    m_asked.clear();
    m_avatars.clear();
    m_awaitingAddress.clear();
}
