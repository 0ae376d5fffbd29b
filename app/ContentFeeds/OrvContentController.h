#pragma once
// The client of the service's content feeds: one content cache per feed key, loaded from disk at
// start, and one request per feed at start and after every login, downloaded strictly one at a
// time. A reply is an envelope "content" whose children are named by the feed keys; a child is
// handed to its cache only when its signature holds (the chat lists and the address book come
// unsigned), and a reply whose root is itself a key goes to that cache whole.

#include <QPointer>
#include <QString>
#include <QUrl>

#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "app/ContentFeeds/PrlContentCache.h"
#include "app/ContentFeeds/PrlContentSignature.h"
#include "platform/urlloading/UrlLoader.h"
#include "app/Network/PrlNetworkStatusHelper.h"

class PrlAppUser;
class PrlChatCategoriesCache;
class PrlPreferences;
class PrlPartnerCache;
class PrlServersCache;
class PrlUserFeedbackCache;
class PrlVoxclipCache;
class PrlVoxclipMenuCache;

extern QString const kOrvContentFeedLoadCompleted;

Q_DECLARE_METATYPE(PrlContentCache*)

// The request decorations for the service's web servers.
namespace PrlRequest {
// The account's login cookies in one "Cookie" header, and no cookie store; only on https, since
// the cookies are a secret.
void configureOrvaneCookies(platform::urlloading::UrlRequest& request, PrlAppUser const& user);
// Appends "&intl=<country>&os=mac&ver=<version>" to the URL.
void configureClientInfoForContentFeeds(platform::urlloading::UrlRequest& request, QString const& country,
                                        QString const& version);
// The URL of a built-in format, as the "URLs" strings table gives it, with "%@" the host.
QUrl urlWithFormat(QString const& format, QString const& host);
// Whether a host is the service's domain or one of its sub-domains.
bool isServiceHost(QString const& host, QString const& domain);
// The service's web domain, as the strings table gives it.
QString serviceDomain();
// Redirects are followed only to hosts of the service's domain.
void followRedirectsWithinService(platform::urlloading::UrlRequest& request);
} // namespace PrlRequest

class OrvContentController {
public:
    // A reply longer than this is not read.
    static qint64 const largestReply = 4 * 1024 * 1024;

    static OrvContentController& sharedController();
    // On the given loader, or one of its own.
    OrvContentController(PrlPreferences& preferences, PrlAppUser& user, platform::urlloading::UrlLoader* loader = nullptr);
    ~OrvContentController();
    OrvContentController(OrvContentController const&) = delete;
    OrvContentController& operator=(OrvContentController const&) = delete;

    void refreshStartupContent();
    void refreshLoginContent();
    // One request for the feed of the key ("servers", "partner", ...); nothing for a key that has
    // no cache.
    void refreshContent(QString const& key);
    void refreshChatCategoriesContent() { refreshContent(QStringLiteral("chatCategories")); }

    // The cache of the key; null when none is registered.
    PrlContentCache* cache(QString const& key) const;
    PrlServersCache* serversCache() const;
    PrlPartnerCache* partnerCache() const;
    PrlChatCategoriesCache* chatCategoriesCache() const;
    PrlUserFeedbackCache* userFeedbackCache() const;
    PrlVoxclipCache* voxclipCache() const;
    PrlVoxclipMenuCache* voxclipMenu() const;

    void onLoginSucceded();
    void onLogoffCompleted();

    // The handling of a whole reply body (public for the fuzz target and the benchmark).
    void updateContentWithData(QByteArray const& data);

    bool hasOutstandingRequest() const { return m_hasOutstandingRequest; }
    // No download running and none waiting.
    bool isIdle() const { return !m_hasOutstandingRequest && m_requestQueue.empty(); }

private:
    void refreshContent(PrlContentCache& cache, QString const& urlText);
    void refreshAddressBookContent();
    void downloadNextInQueue();
    void endDownload();

    PrlPreferences& m_preferences;
    PrlAppUser& m_user;
    std::unique_ptr<platform::urlloading::UrlLoader> m_ownLoader;
    platform::urlloading::UrlLoader* m_loader;
    PrlAO::ContentManagerRSAKey const m_contentManager;
    std::vector<std::pair<QString, std::unique_ptr<PrlContentCache>>> m_caches;  // in table order
    std::deque<platform::urlloading::UrlRequest> m_requestQueue;
    QPointer<platform::urlloading::UrlLoad> m_currentConnection;
    bool m_hasOutstandingRequest = false;
};
