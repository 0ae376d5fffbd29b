#pragma once
// Asynchronous URL loading over QNetworkAccessManager. A load reports to its callbacks on the
// main loop: the response, the body in pieces (or into a file for a download), then either the
// end or one failure; nothing after that or after cancel(). Every load has a body-size cap and a
// time limit that its caller sets (the limit runs on the main run loop's interval clock).
// Redirects are followed to http and https only, never from https down to http. Requests go
// through the system proxy settings, and TLS trusts the system's certificates plus the anchors
// added with addTrustedCertificates, which the foundation's TLS layer shares; nothing switches
// certificate checks off.

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSaveFile>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

#include "platform/appframe/RunLoop.h"
#include "platform/netstatus/SystemProxies.h"

class QNetworkReply;

namespace platform::secrets {
class SecretStore;
}

namespace platform::urlloading {

int const largestRedirectCount = 10;

enum class CachePolicy {
    UseProtocolPolicy,  // the cache's copy where HTTP finds it fresh
    ReloadIgnoringCache,
    ReturnCacheElseLoad,  // the cache's copy however old, else the network
};

struct UrlRequest {
    QUrl url;
    QByteArray method = "GET";
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    CachePolicy cachePolicy = CachePolicy::UseProtocolPolicy;
    bool handlesCookies = true;  // false: no cookie store; the caller's Cookie header only
    appframe::Duration timeLimit = std::chrono::seconds(60);
    qint64 bodyLimit = 16 * 1024 * 1024;
    QString downloadPath;  // set: the body goes into this file, written whole at the end
    std::function<bool(QUrl const&)> redirectAllowed;  // set: a redirect it refuses fails the load
    // A request that must reach the server at most once (one that makes something there): when
    // the connection closes before the answer, the load fails rather than the transport sending
    // the body again by itself, and the caller decides what was done.
    bool sentOnce = false;
};

struct UrlResponse {
    QUrl url;  // after redirects
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    qint64 expectedLength = -1;
};

struct UrlLoadError {
    enum class Kind { Network, TimedOut, TooLarge, RefusedRedirect, Certificate, File };
    Kind kind;
    QString text;
};

struct UrlLoadCallbacks {
    std::function<void(UrlResponse const&)> response;
    std::function<void(QByteArray const&)> data;
    std::function<void()> finished;
    std::function<void(UrlLoadError const&)> failed;
};

class UrlLoad;

class UrlLoader : public QObject {
    Q_OBJECT
public:
    // Proxies as captured from the environment unless given; credentials from the store (the
    // shared one unless given).
    explicit UrlLoader(QObject* parent = nullptr);
    UrlLoader(netstatus::SystemProxies proxies, secrets::SecretStore* store, QObject* parent = nullptr);
    ~UrlLoader() override;

    // The load, owned by the loader and gone after its last callback; hold it in a QPointer.
    UrlLoad* load(UrlRequest const& request, UrlLoadCallbacks callbacks);

    // A disk cache in the folder for CachePolicy to work with; without one nothing is cached.
    void setCacheFolder(QString const& folder);

    // Trusts the certificates of a PEM file as well as the system's, in this process's URL loads
    // and in the foundation's TLS layer when it is started. The error text, empty on success.
    static QString addTrustedCertificates(QString const& pemFile);

private:
    QNetworkAccessManager m_manager;
};

class UrlLoad : public QObject {
    Q_OBJECT
public:
    UrlLoad(QNetworkReply* reply, UrlRequest const& request, UrlLoadCallbacks callbacks, QObject* parent);
    ~UrlLoad() override;

    // Stops the load; no callback follows.
    void cancel();

private:
    void onMetaData();
    void onReadyRead();
    void onRedirected(QUrl const& target);
    void onFinished();
    void fail(UrlLoadError::Kind kind, QString const& text);
    void failTooLarge();
    void failWriting();
    void end();

    QPointer<QNetworkReply> m_reply;
    UrlRequest m_request;
    UrlLoadCallbacks m_callbacks;
    QUrl m_url;
    int m_redirects = 0;
    std::unique_ptr<QSaveFile> m_download;
    std::shared_ptr<appframe::Timer> m_limit;
    qint64 m_received = 0;
    bool m_responded = false;
    bool m_done = false;
};

} // namespace platform::urlloading
