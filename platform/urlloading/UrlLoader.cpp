/*
 * Loads http and https URLs through a QNetworkAccessManager and reports each load by callbacks.
 * UrlLoader turns a UrlRequest into a network request and wraps the reply in a UrlLoad, which
 * checks redirects, size and time and passes the body on or saves it to a file. A load ends once,
 * by end(), fail() or cancel(): m_done marks that, and the object then deletes itself through the
 * event loop. The process-wide list of access managers lets added certificates reach loaders that
 * already exist.
 */
#include "platform/urlloading/UrlLoader.h"

#include <QFile>
#include <QNetworkDiskCache>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <algorithm>
#include <cstring>

#include "platform/NyxSSL/NyxSSLLib.h"
#include "platform/secrets/SecretStore.h"

namespace platform::urlloading {
namespace {

// Every loader of the process (main thread only), so that new trust anchors reach their open
// connections too.
QList<QNetworkAccessManager*>& managers()
{
    // Holds plain pointers: each loader adds its manager when built and must take it out before
    // the manager is destroyed.
    static QList<QNetworkAccessManager*> all;
    return all;
}

// An exact comparison is enough, because QUrl keeps schemes in lower case.
bool isWebScheme(QUrl const& url)
{
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

// The system's proxies, by the scheme of the request: the HTTP or HTTPS proxy where one is set,
// else the SOCKS proxy, else none.
class SystemProxyFactory final : public QNetworkProxyFactory {
public:
    SystemProxyFactory(netstatus::SystemProxies proxies, secrets::SecretStore* store)
        : m_proxies(std::move(proxies)), m_store(store)
    {
    }

    // Asked by the access manager for the proxy of a request. With only an HTTP and a SOCKS proxy
    // set, an http URL gets the HTTP proxy and an https URL the SOCKS one: the HTTP proxy never
    // stands in for https.
    QList<QNetworkProxy> queryProxy(QNetworkProxyQuery const& query) override
    {
        bool const secure = query.url().scheme() == QLatin1String("https");
        netstatus::ProxySetting const& web = secure ? m_proxies.https : m_proxies.http;
        if (web.enabled)
            return {proxyOf(QNetworkProxy::HttpProxy, web)};
        if (m_proxies.socks.enabled)
            return {proxyOf(QNetworkProxy::Socks5Proxy, m_proxies.socks)};
        return {QNetworkProxy(QNetworkProxy::NoProxy)};
    }

private:
    QNetworkProxy proxyOf(QNetworkProxy::ProxyType type, netstatus::ProxySetting const& setting) const
    {
        // Looked up at each query, so credentials stored later are used without a new factory.
        // Without a store, those from the proxy's own URL serve.
        secrets::Credentials const credentials =
            m_store ? netstatus::proxyCredentials(setting, *m_store)
                    : secrets::Credentials{setting.urlUserName, setting.urlPassword};
        return QNetworkProxy(type, setting.host, setting.port, credentials.userName, credentials.password);
    }

    netstatus::SystemProxies const m_proxies;
    // Not owned; the store must outlive the factory and so the loader's access manager.
    secrets::SecretStore* const m_store;
};

QNetworkRequest::CacheLoadControl cacheControlOf(CachePolicy policy)
{
    return policy == CachePolicy::ReloadIgnoringCache ? QNetworkRequest::AlwaysNetwork : QNetworkRequest::PreferNetwork;
}

// A body that is read once: the access manager sends a buffered body again by itself when a
// connection closes before the answer, and cannot with this one.
class BodyReadOnce final : public QIODevice {
public:
    explicit BodyReadOnce(QByteArray body) : m_body(std::move(body)) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }
    // Sending again would need a rewind to the start, which this refuses.
    bool reset() override { return false; }
    // The base class adds what QIODevice has already read into its own buffer but not yet handed
    // out.
    qint64 bytesAvailable() const override { return m_body.size() - m_at + QIODevice::bytesAvailable(); }

private:
    qint64 readData(char* data, qint64 most) override
    {
        // Never copies past the end: with 10 bytes, 8 of them read and 4 asked for, it copies 2.
        // At the end the count is 0.
        qint64 const count = std::min(most, m_body.size() - m_at);
        std::memcpy(data, m_body.constData() + m_at, size_t(count));
        m_at += count;
        return count;
    }
    qint64 writeData(char const*, qint64) override { return -1; }

    QByteArray const m_body;
    qint64 m_at = 0;
};

// Sends the request with a body that cannot be replayed. The attribute stops the access manager
// from buffering the body, which would make it repeatable again; a sequential body sent unbuffered
// needs its length stated up front, hence the header.
QNetworkReply* sendOnce(QNetworkAccessManager& manager, QNetworkRequest request, UrlRequest const& source)
{
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    request.setHeader(QNetworkRequest::ContentLengthHeader, source.body.size());
    auto* const body = new BodyReadOnce(source.body);
    QNetworkReply* const reply = manager.sendCustomRequest(request, source.method, body);
    // The body must live as long as the reply reads from it, and the reply exists only after the
    // send; from here it is deleted with the reply.
    body->setParent(reply);
    return reply;
}

} // namespace

UrlLoader::UrlLoader(QObject* parent)
    : UrlLoader(netstatus::SystemProxies::captured(), &secrets::SecretStore::shared(), parent)
{
}

UrlLoader::UrlLoader(netstatus::SystemProxies proxies, secrets::SecretStore* store, QObject* parent) : QObject(parent)
{
    // The access manager takes ownership of the factory.
    m_manager.setProxyFactory(new SystemProxyFactory(std::move(proxies), store));
    // Under this policy a redirect waits until the reply's redirectAllowed() signal is emitted,
    // which is what gives UrlLoad::onRedirected() its say.
    m_manager.setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
    managers().append(&m_manager);
}

UrlLoader::~UrlLoader() { managers().removeOne(&m_manager); }

void UrlLoader::setCacheFolder(QString const& folder)
{
    // The manager takes ownership of the cache and deletes the one set before.
    auto* const cache = new QNetworkDiskCache(&m_manager);
    cache->setCacheDirectory(folder);
    m_manager.setCache(cache);
}

UrlLoad* UrlLoader::load(UrlRequest const& request, UrlLoadCallbacks callbacks)
{
    QNetworkRequest network(request.url);
    for (auto const& [name, value] : request.headers)
        network.setRawHeader(name, value);
    // The access manager's "prefer cache" still asks the network for a copy that is no longer
    // fresh: a cached copy is taken as it is by loading from the cache alone.
    bool const cached = m_manager.cache() && m_manager.cache()->metaData(request.url).isValid();
    // AlwaysCache fails when there is no entry, so it is used only if one was found just now. With
    // ReturnCacheElseLoad and no entry the request falls back to PreferNetwork.
    network.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         request.cachePolicy == CachePolicy::ReturnCacheElseLoad && cached
                             ? QNetworkRequest::AlwaysCache
                             : cacheControlOf(request.cachePolicy));
    // Manual for both directions: stored cookies are not sent, and those of the answer are not
    // kept.
    if (!request.handlesCookies) {
        network.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        network.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    }
    network.setMaximumRedirectsAllowed(largestRedirectCount);
    // The trust anchors as they are now, however late they were added.
    network.setSslConfiguration(QSslConfiguration::defaultConfiguration());
    // Only web URLs load: a file or data URL never reaches the access manager. A GET goes as
    // one, since only those the cache serves and keeps.
    QNetworkReply* reply = nullptr;
    // For any other scheme the reply stays null, and UrlLoad reports the failure itself.
    if (isWebScheme(request.url)) {
        // This test comes first, so sentOnce has no effect on a GET without a body. A GET with a
        // body goes one of the other two ways.
        if (request.method == "GET" && request.body.isEmpty())
            reply = m_manager.get(network);
        else if (request.sentOnce)
            reply = sendOnce(m_manager, network, request);
        else
            reply = m_manager.sendCustomRequest(network, request.method, request.body);
    }
    // The load is a child of the loader, so destroying the loader ends its open loads without a
    // callback.
    return new UrlLoad(reply, request, std::move(callbacks), this);
}

// Returns an empty string on success, else the reason. A file without readable certificates
// changes nothing; if only the last step fails, Qt's part has already been changed and stays so.
QString UrlLoader::addTrustedCertificates(QString const& pemFile)
{
    QList<QSslCertificate> const certificates = QSslCertificate::fromPath(pemFile, QSsl::Pem);
    if (certificates.isEmpty())
        return QStringLiteral("%1 holds no certificate that can be read").arg(pemFile);
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(certificates);
    QSslConfiguration::setDefaultConfiguration(configuration);
    // Connections opened under the old anchors would otherwise be reused; clearing them makes the
    // next request shake hands anew.
    for (QNetworkAccessManager* manager : managers())
        manager->clearConnectionCache();
    // Without a client context in this layer there is nothing to add to, and the call counts as a
    // success.
    if (NyxSSLLib::clientContext()) {
        NyxError error;
        NyxSSLLib::addTrustedCertificates(QFile::encodeName(pemFile).constData(), error);
        if (error != NyxError())
            return QStringLiteral("the TLS layer could not add the certificates of %1").arg(pemFile);
    }
    return {};
}

UrlLoad::UrlLoad(QNetworkReply* reply, UrlRequest const& request, UrlLoadCallbacks callbacks, QObject* parent)
    : QObject(parent), m_reply(reply), m_request(request), m_callbacks(std::move(callbacks)), m_url(request.url)
{
    // The failure is queued so that load() returns the object before its callback runs. If the
    // load is cancelled or deleted first, the callback does not come.
    if (!reply) {
        QMetaObject::invokeMethod(
            this, [this] { fail(UrlLoadError::Kind::Network, QStringLiteral("only http and https URLs load")); },
            Qt::QueuedConnection);
        return;
    }
    reply->setParent(this);
    // Only names the target here; the file is opened in onMetaData(), once the response is known
    // and its stated length is within the limit.
    if (!m_request.downloadPath.isEmpty())
        m_download = std::make_unique<QSaveFile>(m_request.downloadPath);
    connect(reply, &QNetworkReply::readyRead, this, &UrlLoad::onReadyRead);
    connect(reply, &QNetworkReply::redirected, this, &UrlLoad::onRedirected);
    connect(reply, &QNetworkReply::finished, this, &UrlLoad::onFinished);
    // One limit for the whole load, redirects included: arriving data does not restart it.
    m_limit = appframe::Timer::scheduled(m_request.timeLimit, false, [this](appframe::Timer&) {
        fail(UrlLoadError::Kind::TimedOut, QStringLiteral("%1 did not load in time").arg(m_request.url.toDisplayString()));
    });
}

UrlLoad::~UrlLoad()
{
    // The timer's callback captures this. cancel() leaves the timer running, so this is also where
    // a cancelled load's timer is stopped.
    if (m_limit)
        m_limit->invalidate();
}

// Ends the load without any callback. Does nothing after the load has ended.
void UrlLoad::cancel()
{
    if (std::exchange(m_done, true))
        return;
    if (m_reply) {
        // Disconnected first, because abort() emits finished() at once and would lead back into
        // onFinished().
        m_reply->disconnect(this);
        m_reply->abort();
    }
    if (m_download)
        m_download->cancelWriting();
    // Deletion waits for the event loop, since the caller may be inside one of this load's own
    // callbacks.
    deleteLater();
}

// The response, once, when the body starts or the reply ends: a redirect's own response never
// reaches the caller. A length above the cap fails the load at once.
void UrlLoad::onMetaData()
{
    if (std::exchange(m_responded, true))
        return;
    UrlResponse response;
    response.url = m_reply->url();
    response.status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    response.headers = m_reply->rawHeaderPairs();
    QVariant const length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    // -1 stands for an unknown length. It passes the check below, and onReadyRead() then enforces
    // the limit on the bytes that really arrive.
    response.expectedLength = length.isValid() ? length.toLongLong() : -1;
    if (response.expectedLength > m_request.bodyLimit)
        return failTooLarge();
    // Opened before the response callback, so a caller that sees the response knows the file could
    // be opened.
    if (m_download && !m_download->open(QIODevice::WriteOnly))
        return failWriting();
    if (m_callbacks.response)
        m_callbacks.response(response);
}

void UrlLoad::onReadyRead()
{
    // onMetaData() can end the load, by its own checks or because the response callback cancels
    // it, so m_done is tested again before the body is read.
    if (!m_done)
        onMetaData();
    if (m_done)
        return;
    QByteArray const piece = m_reply->readAll();
    m_received += piece.size();
    // Checked before the piece is passed on. With a limit of 100, pieces of 60 and 40 pass; with
    // 60 and 41 the sum is 101 and the load fails, though the first piece has already been
    // delivered. This also catches a stated length that was too small.
    if (m_received > m_request.bodyLimit)
        return failTooLarge();
    if (piece.isEmpty())
        return;
    if (m_download) {
        if (m_download->write(piece) != piece.size())
            failWriting();
    } else if (m_callbacks.data) {
        m_callbacks.data(piece);
    }
}

// The reply names the target as its URL already: the load keeps the URL it is at.
void UrlLoad::onRedirected(QUrl const& target)
{
    // The first matching reason wins. The caller's redirectAllowed is asked only about web targets
    // that are no step down from https, and only redirects that pass it are counted. A redirect to
    // the present URL is refused at once; a longer circle, such as A to B to A, ends at the count.
    QString refusal;
    if (!isWebScheme(target))
        refusal = QStringLiteral("a redirect to %1 is not followed").arg(target.scheme());
    else if (m_url.scheme() == QLatin1String("https") && target.scheme() == QLatin1String("http"))
        refusal = QStringLiteral("a redirect from https to http is not followed");
    else if (m_request.redirectAllowed && !m_request.redirectAllowed(target))
        refusal = QStringLiteral("a redirect to %1 is not followed").arg(target.host());
    else if (target == m_url || ++m_redirects > largestRedirectCount)
        refusal = QStringLiteral("the redirects of %1 go round").arg(m_request.url.toDisplayString());
    if (!refusal.isEmpty())
        return fail(UrlLoadError::Kind::RefusedRedirect, refusal);
    // Must follow the checks, which compare the target with the URL the load is leaving.
    m_url = target;
    emit m_reply->redirectAllowed();
}

// Sorts out how the reply ended. Refused redirects are tested first, then answers without a final
// status, then errors without an HTTP status; whatever is left is delivered as a response.
void UrlLoad::onFinished()
{
    if (m_done)
        return;
    QNetworkReply::NetworkError const error = m_reply->error();
    bool const answered = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    // A redirect that the access manager does not follow (to another scheme) ends as its own
    // answer: a 3xx status with a Location.
    int const status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Integer division: 302 / 100 is 3. The Location header is needed as well, so a 304 without
    // one is still an ordinary answer.
    bool const unfollowed = status / 100 == 3 && m_reply->hasRawHeader("Location");
    if (error == QNetworkReply::TooManyRedirectsError || error == QNetworkReply::InsecureRedirectError || unfollowed)
        return fail(UrlLoadError::Kind::RefusedRedirect, QStringLiteral("the redirect from %1 is not followed")
                                                             .arg(m_reply->url().toDisplayString()));
    // A status of 100 to 199 is only interim. The answered test matters because a missing status
    // reads as 0 and belongs to the error branch below.
    if (status < 200 && answered)
        return fail(UrlLoadError::Kind::Network,
                    QStringLiteral("%1 gave no final answer").arg(m_request.url.toDisplayString()));
    // An HTTP error status is an answer: the caller reads its status.
    if (error != QNetworkReply::NoError && !answered) {
        bool const certificate = error == QNetworkReply::SslHandshakeFailedError;
        return fail(certificate ? UrlLoadError::Kind::Certificate
                    : error == QNetworkReply::TimeoutError ? UrlLoadError::Kind::TimedOut
                                                           : UrlLoadError::Kind::Network,
                    m_reply->errorString());
    }
    // Reports the response even when the body is empty, and reads what is still buffered. Either
    // step can end the load, hence the test before end().
    onReadyRead();
    if (!m_done)
        end();
}

// The one way to a failed callback; m_done makes later calls do nothing, so the first failure is
// the one reported.
void UrlLoad::fail(UrlLoadError::Kind kind, QString const& text)
{
    if (std::exchange(m_done, true))
        return;
    if (m_limit)
        m_limit->invalidate();
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
    if (m_download)
        m_download->cancelWriting();
    // Copied to a local because the callback may destroy this object, for instance by deleting its
    // loader. It runs last, and no member is touched after it.
    auto const failed = m_callbacks.failed;
    deleteLater();
    if (failed)
        failed({kind, text});
}

void UrlLoad::failTooLarge()
{
    fail(UrlLoadError::Kind::TooLarge, QStringLiteral("the body of %1 is larger than %2 bytes")
                                           .arg(m_request.url.toDisplayString())
                                           .arg(m_request.bodyLimit));
}

void UrlLoad::failWriting()
{
    // The text is built before fail() cancels the writing, so it still names the error of the
    // write.
    fail(UrlLoadError::Kind::File,
         QStringLiteral("%1 cannot be written: %2").arg(m_request.downloadPath, m_download->errorString()));
}

void UrlLoad::end()
{
    // The last bytes are flushed first: a commit does not see that their write failed.
    if (m_download && (!m_download->flush() || !m_download->commit()))
        return failWriting();
    // Set only after the commit: failWriting() goes through fail(), which would stay silent if the
    // load were already marked as done.
    m_done = true;
    if (m_limit)
        m_limit->invalidate();
    // As in fail(), a local copy and the last step, so the callback may destroy the load. For a
    // download the file is already in its place by now.
    auto const finished = m_callbacks.finished;
    deleteLater();
    if (finished)
        finished();
}

} // namespace platform::urlloading
