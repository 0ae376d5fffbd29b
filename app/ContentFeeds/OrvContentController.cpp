/*
 * Loads the content caches at program start and after sign-in, and refreshes them over the
 * network. refreshContent() turns a feed key into a request and queues it; downloadNextInQueue()
 * runs one request at a time, and endDownload() starts the next. A finished body goes to
 * updateContentWithData(), which picks the cache by the XML element's name and not by the request
 * that was sent, checks the signature where one is needed and hands the element over. Nothing here
 * locks, so calls and loader callbacks have to share one thread.
 */
#include "app/ContentFeeds/OrvContentController.h"

#include <QLocale>
#include <QStringDecoder>

#include "app/ContentFeeds/PrlAddressBookCache.h"
#include "app/ContentFeeds/PrlChatCategoriesCache.h"
#include "app/ContentFeeds/PrlCountriesCache.h"
#include "app/ContentFeeds/PrlPartnerCache.h"
#include "app/ContentFeeds/PrlServersCache.h"
#include "app/ContentFeeds/PrlSystemCaches.h"
#include "app/ContentFeeds/PrlUserFeedbackCache.h"
#include "app/ContentFeeds/PrlVoxclipCache.h"
#include "app/ContentFeeds/PrlVoxclipMenuCache.h"
#include "app/ContentFeeds/PrlVoxclipRevokedCache.h"
#include "app/Preferences/PrlPreferences.h"
#include "app/Users/PrlAppUser.h"
#include "app/Users/PrlUserController.h"
#include "platform/appframe/Bundle.h"
#include "platform/appframe/Constants.h"
#include "platform/appframe/NotificationCenter.h"

QString const kOrvContentFeedLoadCompleted APPFRAME_CONSTANT = QStringLiteral("OrvContentFeedLoadedAndReady");

using platform::urlloading::CachePolicy;
using platform::urlloading::UrlLoadCallbacks;
using platform::urlloading::UrlRequest;
using platform::urlloading::UrlResponse;

namespace {

// The feeds, in the order of registration. A key without a cache class here yet has no cache,
// and its requests are skipped.
struct Feed {
    // Also the name of the XML element that carries the feed, compared with its case, so it cannot
    // be renamed here alone.
    char const* key;
    // Null when the URL is not built from a word; refreshContent() then skips the key, except for
    // the address book, which has a request of its own.
    char const* word;  // the last word of the request URL
    bool loadAtStart;
    bool requestAtStart;
    bool requestAtLogin;
    std::unique_ptr<PrlContentCache> (*make)();
};

template <typename Cache>
std::unique_ptr<PrlContentCache> make()
{
    return std::make_unique<Cache>();
}

// The children of a "content" envelope are handled in this order too, whatever their order in the
// document.
Feed const feeds[] = {
    {"addressbook", nullptr, false, false, true, &make<PrlAddressBookCache>},
    {"partner", "partner", true, true, true, &make<PrlPartnerCache>},
    {"countries", "countries", true, true, true, &make<PrlCountriesCache>},
    {"system", "system", true, true, true, &make<PrlSystemCache>},
    {"chatCategories", "chatcat", true, false, true, &make<PrlChatCategoriesCache>},
    {"filters", "filter", true, false, true, &make<PrlSPIMFilterCache>},
    {"emoticons", "emoticons", false, false, false, &make<PrlEmoticonsCache>},
    {"servers", "servers", true, true, true, &make<PrlServersCache>},
    {"ads", "ads", true, true, true, &make<PrlAdsCache>},
    {"userfeedback", "userfeedback", true, true, true, &make<PrlUserFeedbackCache>},
    // The voxclip caches are the account's: loaded and requested once it has signed in.
    {"getvoxclips", "getvoxclips", false, false, true, &make<PrlVoxclipCache>},
    {"voxclipmenu", "voxclipmenu", false, false, true, &make<PrlVoxclipMenuCache>},
    {"voxcliprevoked", "voxcliprevoked", false, false, true, &make<PrlVoxclipRevokedCache>},
};

// The order in which the sequences load and request, as the keys.
char const* const startLoads[] = {"servers", "system", "partner", "countries", "chatCategories", "filters", "ads", "userfeedback"};
// Shorter than the loads: chatCategories and filters are loaded at start, but their requests wait
// for the sign-in sequence.
char const* const startRequests[] = {"servers", "system", "partner", "countries", "ads", "userfeedback"};
// The feeds that startLoads leaves out, except emoticons, which is in none of the sequences.
char const* const loginLoads[] = {"addressbook", "getvoxclips", "voxclipmenu", "voxcliprevoked"};
char const* const loginRequests[] = {"addressbook", "servers", "system", "partner", "countries", "chatCategories",
                                     "filters", "ads", "userfeedback", "getvoxclips", "voxclipmenu", "voxcliprevoked"};

Feed const* feedOf(QString const& key)
{
    for (Feed const& feed : feeds)
        if (key == QLatin1String(feed.key))
            return &feed;
    return nullptr;
}

NyxSharedPtr<NyxString const> nyxText(QString const& value)
{
    QByteArray const bytes = value.toUtf8();
    return NyxSharedPtr<NyxString const>(NyxString::make(bytes.constData(), unsigned(bytes.size())));
}

// Keys whose documents are taken without a signature. Any other key needs one, so a new feed has
// to be signed unless it is named here.
bool isUnsigned(QString const& key)
{
    return key == u"chatCategories" || key == u"chatRooms" || key == u"addressbook";
}

} // namespace

namespace PrlRequest {

void configureOrvaneCookies(UrlRequest& request, PrlAppUser const& user)
{
    // The loader's own cookies are switched off and an existing Cookie header is removed before
    // the scheme is tested, so a request that is not https leaves here with no Cookie header at
    // all.
    request.handlesCookies = false;
    request.headers.removeIf([](auto const& header) { return header.first.compare("Cookie", Qt::CaseInsensitive) == 0; });
    if (request.url.scheme() != u"https")
        return;
    QStringList parts;
    for (QVariant const& cookie : user.cookies()) {
        QString const text = cookie.toString();
        // Only the name and value are sent back, not the attributes: "a=b; path=/" gives "a=b".
        QString const first = text.section(QStringLiteral("; "), 0, 0);
        if (!first.isEmpty())
            parts << first;
    }
    if (!parts.isEmpty())
        request.headers.append({"Cookie", parts.join(QStringLiteral("; ")).toUtf8()});
}

void configureClientInfoForContentFeeds(UrlRequest& request, QString const& country, QString const& version)
{
    // The text starts with "&", so the URL must already have a query: "?system" with country "us"
    // and version "7" becomes "?system&intl=us&os=mac&ver=7".
    QString const info = QStringLiteral("&intl=%1&os=mac&ver=%2")
                             .arg(QString::fromLatin1(QUrl::toPercentEncoding(country)),
                                  QString::fromLatin1(QUrl::toPercentEncoding(version)));
    // FullyEncoded keeps the escapes already in the URL, such as those of the time stamp, and
    // StrictMode parses the result without repairing it.
    request.url = QUrl(request.url.toString(QUrl::FullyEncoded) + info, QUrl::StrictMode);
}

QUrl urlWithFormat(QString const& format, QString const& host)
{
    // The format is both the key and the default, so the "URLs" table can replace a URL and one
    // without an entry stays as written. The host goes in after the lookup, because the key
    // contains the "%@".
    QString text = appframe::Bundle::main().localizedString(format, format, QStringLiteral("URLs"));
    return QUrl(text.replace(QLatin1String("%@"), host), QUrl::StrictMode);
}

bool isServiceHost(QString const& host, QString const& domain)
{
    // An empty domain would otherwise equal an empty host and match any host that ends in a dot.
    if (domain.isEmpty())
        return false;
    // The added dot keeps the match to whole labels: for "orvane.com", "feeds.orvane.com" passes
    // and "notorvane.com" does not.
    return host.compare(domain, Qt::CaseInsensitive) == 0 ||
           host.endsWith(QLatin1Char('.') + domain, Qt::CaseInsensitive);
}

QString serviceDomain()
{
    return appframe::Bundle::main().localizedString(QStringLiteral("orvane.com"));
}

void followRedirectsWithinService(UrlRequest& request)
{
    // The domain is captured by value, since the test runs during the load, after this function
    // has returned.
    request.redirectAllowed = [domain = serviceDomain()](QUrl const& target) { return isServiceHost(target.host(), domain); };
}

} // namespace PrlRequest

OrvContentController& OrvContentController::sharedController()
{
    // Made on the first call and never deleted, so its destructor does not run at exit, when the
    // preferences and the account it refers to may be gone.
    static OrvContentController* const shared =
        new OrvContentController(PrlPreferences::sharedPreferences(), PrlAppUser::currentAppUser());
    return *shared;
}

// A loader passed in is borrowed and must outlive this object; without one the controller makes
// and owns its own. m_loader reads m_ownLoader, so the class has to declare m_ownLoader first.
OrvContentController::OrvContentController(PrlPreferences& preferences, PrlAppUser& user,
                                           platform::urlloading::UrlLoader* loader)
    : m_preferences(preferences),
      m_user(user),
      m_ownLoader(loader ? nullptr : std::make_unique<platform::urlloading::UrlLoader>()),
      m_loader(loader ? loader : m_ownLoader.get())
{
    // The caches have to exist before the set-up below, which finds them by key in m_caches.
    for (Feed const& feed : feeds)
        if (feed.make)
            m_caches.emplace_back(QString::fromLatin1(feed.key), feed.make());
    if (PrlPartnerCache* partners = partnerCache())
        partners->setLoader(m_loader);
    if (PrlVoxclipCache* voxclips = voxclipCache())
        voxclips->setLoader(m_loader);
    if (PrlChatCategoriesCache* chat = chatCategoriesCache())
        chat->setRoomDownloads(m_loader, &m_preferences, &m_user);
    if (auto* addressBook = static_cast<PrlAddressBookCache*>(cache(QStringLiteral("addressbook")))) {
        addressBook->configure(m_preferences, PrlUserController::sharedController(), m_loader);
        addressBook->setDownloadRequest([this] { refreshContent(QStringLiteral("addressbook")); });
    }
    auto& center = appframe::NotificationCenter::defaultCenter();
    center.addObserver(this, kPrlNetworkLoginSucceeded, {}, [this](appframe::Notification const&) { onLoginSucceded(); });
    center.addObserver(this, kPrlNetworkLogoffCompleted, {}, [this](appframe::Notification const&) { onLogoffCompleted(); });
}

OrvContentController::~OrvContentController()
{
    // The observers and the callbacks of a running load both capture this object, so both are
    // ended before its members go.
    appframe::NotificationCenter::defaultCenter().removeObserver(this);
    if (m_currentConnection)
        m_currentConnection->cancel();
}

// The pointer is borrowed and null for an unknown key. The typed getters below cast it without a
// check, so the class that the feed table pairs with a key must stay the one its getter names.
PrlContentCache* OrvContentController::cache(QString const& key) const
{
    for (auto const& [name, cache] : m_caches)
        if (name == key)
            return cache.get();
    return nullptr;
}

PrlPartnerCache* OrvContentController::partnerCache() const
{
    return static_cast<PrlPartnerCache*>(cache(QStringLiteral("partner")));
}

PrlChatCategoriesCache* OrvContentController::chatCategoriesCache() const
{
    return static_cast<PrlChatCategoriesCache*>(cache(QStringLiteral("chatCategories")));
}

PrlUserFeedbackCache* OrvContentController::userFeedbackCache() const
{
    return static_cast<PrlUserFeedbackCache*>(cache(QStringLiteral("userfeedback")));
}

PrlVoxclipCache* OrvContentController::voxclipCache() const
{
    return static_cast<PrlVoxclipCache*>(cache(QStringLiteral("getvoxclips")));
}

PrlVoxclipMenuCache* OrvContentController::voxclipMenu() const
{
    return static_cast<PrlVoxclipMenuCache*>(cache(QStringLiteral("voxclipmenu")));
}

PrlServersCache* OrvContentController::serversCache() const
{
    return static_cast<PrlServersCache*>(cache(QStringLiteral("servers")));
}

void OrvContentController::refreshStartupContent()
{
    // All loads come before the requests, because refreshContent() puts the cache's time stamp
    // into the URL.
    for (char const* key : startLoads)
        if (PrlContentCache* c = cache(QLatin1String(key)))
            c->loadFromCache();
    for (char const* key : startRequests)
        refreshContent(QLatin1String(key));
}

void OrvContentController::refreshLoginContent()
{
    for (char const* key : loginLoads)
        if (PrlContentCache* c = cache(QLatin1String(key)))
            c->loadFromCache();
    for (char const* key : loginRequests)
        refreshContent(QLatin1String(key));
}

void OrvContentController::refreshContent(QString const& key)
{
    Feed const* feed = feedOf(key);
    PrlContentCache* c = cache(key);
    // Has to come before the next test, which would drop the address book for having no word.
    if (key == u"addressbook" && c) {
        refreshAddressBookContent();
        return;
    }
    if (!feed || !feed->word || !c)
        return;
    QString const format = QStringLiteral("http://%@/orvcontent/?") + QLatin1String(feed->word);
    QString const localized = appframe::Bundle::main().localizedString(format, format, QStringLiteral("URLs"));
    refreshContent(*c, QString(localized).replace(QLatin1String("%@"), m_preferences.contentFeedServer()));
}

void OrvContentController::refreshContent(PrlContentCache& c, QString const& urlText)
{
    QString text = urlText;
    // The stamp becomes the value of the feed's word: "?system" with the stamp "1 2" becomes
    // "?system=1%202". Without a stamp the word stands alone.
    if (!c.timeStamp().isEmpty())
        text += QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(c.timeStamp()));
    UrlRequest request;
    request.url = QUrl(text, QUrl::StrictMode);
    // An empty server name leaves the URL without a host; the refresh is then dropped and the
    // queue stays as it was.
    if (!request.url.isValid() || request.url.host().isEmpty())
        return;
    // Without a countries cache the country comes from the system's locale: "en_US" gives "us".
    auto const* countries = static_cast<PrlCountriesCache const*>(cache(QStringLiteral("countries")));
    QString const country = countries ? countries->homeCountry(m_preferences.homeCountry()).shortName
                                      : QLocale::system().name().section(QLatin1Char('_'), 1, 1).toLower();
    QString const version = appframe::Bundle::main().objectForInfoKey(QStringLiteral("CFBundleVersion")).toString();
    PrlRequest::configureClientInfoForContentFeeds(request, country, version);
    request.cachePolicy = CachePolicy::ReloadIgnoringCache;
    request.bodyLimit = largestReply;
    m_requestQueue.push_back(std::move(request));
    downloadNextInQueue();
}

// The address book comes from its own server, without time stamp or client information.
void OrvContentController::refreshAddressBookContent()
{
    UrlRequest request;
    request.url = PrlRequest::urlWithFormat(
        QStringLiteral("http://%@/orvab/us?v=XM&prog=kalor&useutf8=1&diffs=1&t=0&tags=long&rt=0&prog-ver=7,0,0,426"),
        m_preferences.defaultAddressBookServer());
    if (!request.url.isValid() || request.url.host().isEmpty())
        return;
    request.cachePolicy = CachePolicy::ReloadIgnoringCache;
    request.bodyLimit = largestReply;
    m_requestQueue.push_back(std::move(request));
    downloadNextInQueue();
}

void OrvContentController::downloadNextInQueue()
{
    // A request that arrives during a download just waits in the queue, since endDownload() calls
    // this again.
    if (m_hasOutstandingRequest || m_requestQueue.empty())
        return;
    UrlRequest request = std::move(m_requestQueue.front());
    m_requestQueue.pop_front();
    // Cookies are added when a request leaves the queue, not when it joins, so one that waited
    // carries the account's present cookies.
    PrlRequest::configureOrvaneCookies(request, m_user);
    PrlRequest::followRedirectsWithinService(request);
    // Each download gathers its own body, so that one that ends late never mixes with the next.
    auto body = std::make_shared<QByteArray>();
    UrlLoadCallbacks callbacks;
    callbacks.response = [this](UrlResponse const& response) {
        if (response.status != 200) {
            if (m_currentConnection)
                m_currentConnection->cancel();
            endDownload();
        }
    };
    callbacks.data = [body](QByteArray const& piece) { body->append(piece); };
    // The caches take the body before endDownload() starts the next request. An empty body changes
    // no cache but still frees the queue.
    callbacks.finished = [this, body] {
        if (!body->isEmpty())
            updateContentWithData(*body);
        endDownload();
    };
    callbacks.failed = [this](platform::urlloading::UrlLoadError const&) { endDownload(); };
    m_hasOutstandingRequest = true;
    m_currentConnection = m_loader->load(request, std::move(callbacks));
    // Without a connection the download counts as ended, so that the queue moves on.
    if (!m_currentConnection)
        endDownload();
}

void OrvContentController::endDownload()
{
    m_currentConnection = nullptr;
    // Must be cleared before the call below, which would otherwise return at once and leave the
    // queue standing.
    m_hasOutstandingRequest = false;
    downloadNextInQueue();
}

void OrvContentController::onLoginSucceded()
{
    refreshLoginContent();
}

void OrvContentController::onLogoffCompleted()
{
    // The running download ends here, so that it cannot overlap the next one; the queue stays.
    if (m_currentConnection)
        m_currentConnection->cancel();
    // Unlike endDownload(), this starts nothing: the waiting requests go out, oldest first, once a
    // later refresh queues another.
    m_currentConnection = nullptr;
    m_hasOutstandingRequest = false;
}

void OrvContentController::updateContentWithData(QByteArray const& data)
{
    // Bytes that are not valid UTF-8 are refused before parsing, because the caches get this
    // decoded text together with the tree.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString const text = decoder.decode(data);
    if (decoder.hasError())
        return;
    NyxSharedPtr<NyxXMLNode> const root = PrlContent::parseUtf8(data);
    if (!root.get())
        return;
    std::string_view const rootName = root->nameView();
    QString const rootKey = QString::fromUtf8(rootName.data(), qsizetype(rootName.size()));
    if (PrlContentCache* whole = cache(rootKey)) {
        // Not an envelope: the document goes to its cache whole, but a signed feed still proves
        // its origin.
        if (isUnsigned(rootKey) || m_contentManager.verifyDocument(root))
            whole->updateCacheFromXML(root, text);
        return;
    }
    // A root that is neither a cache's key nor "content" is ignored.
    if (rootKey != u"content")
        return;
    QString const rootTime = PrlContent::attribute(root, PrlAO::TIMESTAMP_ATTRIBUTE_NAME);
    bool const rootHasTime = PrlContent::hasAttribute(root, PrlAO::TIMESTAMP_ATTRIBUTE_NAME);
    for (auto const& [key, c] : m_caches) {
        NyxSharedPtr<NyxXMLNode> const child = root->findFirstChildWithName(nyxText(key));
        if (!child.get())
            continue;
        // One failed signature ends the whole envelope, not just its own feed. If "partner"
        // verifies and "system" does not, partner has already been updated, while "servers", later
        // in the table, is not looked at.
        if (!isUnsigned(key) && !m_contentManager.verifyDocument(child))
            return;
        // Done only after the check, because it changes the very element whose signature was
        // verified. The envelope's time replaces one the child may have had.
        if (rootHasTime)
            child->setAttribute(PrlContent::name(PrlAO::TIMESTAMP_ATTRIBUTE_NAME),
                                nyxText(rootTime));
        // The text is that of the whole envelope, while the node is this feed's element alone.
        c->updateCacheFromXML(child, text);
        // Posted once for each updated child; a document that went to its cache whole returned
        // earlier without it. The cache in the notification is a borrowed pointer.
        appframe::NotificationCenter::defaultCenter().post(kOrvContentFeedLoadCompleted,
                                                           QVariant::fromValue(c.get()));
    }
}
