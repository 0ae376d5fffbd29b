#include "platform/appframe/WebView.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeDatabase>
#include <QNetworkCookie>
#include <QPainter>
#include <QPrinter>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QWebChannel>
#include <QWebEngineCertificateError>
#include <QContextMenuEvent>
#include <QMenu>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineCookieStore>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <vector>

#include "platform/appframe/Bundle.h"

namespace appframe {

Q_LOGGING_CATEGORY(webViewLog, "parlane.webview")

void prepareWebEngine()
{
    if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // The engine's own logging writes to the console past the program's log: it is kept to fatal
    // errors (unless the flags ask otherwise); what the views meet (certificate refusals, page
    // consoles) the views log through Qt's categories, into the program's log.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--log-level"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", (flags + " --log-level=3").trimmed());
}

UrlSchemeRegistration::UrlSchemeRegistration(QByteArray const& scheme)
{
    QWebEngineUrlScheme registered(scheme.toLower());
    registered.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    registered.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme |
                        QWebEngineUrlScheme::LocalAccessAllowed | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(registered);
}

QWebEngineProfile* webProfile()
{
    prepareWebEngine();
    return QWebEngineProfile::defaultProfile();
}

void installSchemeHandler(QByteArray const& scheme, QWebEngineUrlSchemeHandler* handler)
{
    webProfile()->installUrlSchemeHandler(scheme.toLower(), handler);
}

// Schemes -------------------------------------------------------------------------------------

SchemeHandler::SchemeHandler(Answer answer, QObject* parent) : QWebEngineUrlSchemeHandler(parent), m_answer(std::move(answer)) {}

SchemeHandler* SchemeHandler::forFolder(QString const& folder, QObject* parent)
{
    return new SchemeHandler(
        [folder](QUrl const& url) {
            QFile file(fileBelowFolder(folder, url));
            if (file.fileName().isEmpty() || !file.open(QIODevice::ReadOnly))
                return SchemeAnswer::failure();
            QByteArray const type = QMimeDatabase().mimeTypeForFile(file.fileName()).name().toUtf8();
            return SchemeAnswer::withData(file.readAll(), type);
        },
        parent);
}

void SchemeHandler::requestStarted(QWebEngineUrlRequestJob* job)
{
    SchemeAnswer answer = m_answer ? m_answer(job->requestUrl()) : SchemeAnswer::failure();
    if (answer.redirect.isValid()) {
        job->redirect(answer.redirect);
        return;
    }
    if (answer.failed) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    auto* const body = new QBuffer(job);
    body->setData(std::move(answer.data));
    body->open(QIODevice::ReadOnly);
    job->reply(answer.mimeType, body);
}

// Script objects ------------------------------------------------------------------------------

QStringList ScriptObject::methodNames() const
{
    QStringList names;
    for (auto const& [name, method] : m_methods)
        names << name;
    return names;
}

bool ScriptObject::invoke(QString const& method, QVariantList const& arguments, QVariant* result, QString* error) const
{
    auto const found = m_methods.find(method);
    if (found != m_methods.end()) {
        *result = found->second(arguments);
        return true;
    }
    if (m_undefined) {
        *result = m_undefined(method, arguments);
        return true;
    }
    *error = QStringLiteral("no method %1").arg(method);
    return false;
}

// The one object on the channel. Its only method dispatches to the exposed objects; a page's
// deleteLater (which the channel offers for every object) is refused.
class WebView::Bridge : public QObject {
    Q_OBJECT
public:
    explicit Bridge(WebView& view) : m_view(view) {}

    Q_INVOKABLE QVariantMap invoke(QString const& object, QString const& method, QVariantList const& arguments)
    {
        ScriptObject const* const exposed = m_view.exposedObject(object);
        QVariant result;
        QString error = QStringLiteral("no object %1").arg(object);
        if (exposed && exposed->invoke(method, arguments, &result, &error))
            return {{QStringLiteral("value"), result}};
        return {{QStringLiteral("error"), error}};
    }

    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::DeferredDelete)
            return true;
        return QObject::event(event);
    }

private:
    WebView& m_view;
};

// Pages ---------------------------------------------------------------------------------------

namespace {

// OpenSSL's objects, each freed by its own function.
struct OpenSslFree {
    void operator()(X509* certificate) const { X509_free(certificate); }
    void operator()(STACK_OF(X509) * certificates) const { sk_X509_free(certificates); }  // not its elements
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
    void operator()(X509_STORE_CTX* context) const { X509_STORE_CTX_free(context); }
};
template <class T>
using OpenSsl = std::unique_ptr<T, OpenSslFree>;
using OpenSslCertificate = OpenSsl<X509>;

OpenSslCertificate openSslCertificate(QSslCertificate const& certificate)
{
    QByteArray const der = certificate.toDer();
    auto const* bytes = reinterpret_cast<unsigned char const*>(der.constData());
    return OpenSslCertificate(d2i_X509(nullptr, &bytes, der.size()));
}

// The authorities of the process's TLS configuration: the system's and those the program added.
OpenSsl<X509_STORE> configuredAuthorities()
{
    OpenSsl<X509_STORE> store(X509_STORE_new());
    for (QSslCertificate const& authority : QSslConfiguration::defaultConfiguration().caCertificates())
        if (OpenSslCertificate const certificate = openSslCertificate(authority); certificate && store)
            X509_STORE_add_cert(store.get(), certificate.get());  // takes a reference of its own
    return store;
}

// Why the chain is no certificate of a TLS server for the host, verified as a browser verifies
// one: signed up to a configured authority, within its dates, for TLS servers (serverAuth in the
// extended key usage of the leaf and of each intermediate that has one, a key usage of the
// leaf's that allows a TLS server), and naming the host among its subjectAltName DNS or IP
// entries, never by its common name. Empty when it is one.
QString serverCertificateProblem(QList<QSslCertificate> const& chain, QString const& host)
{
    std::vector<OpenSslCertificate> certificates;
    OpenSsl<STACK_OF(X509)> const intermediates(sk_X509_new_null());
    for (QSslCertificate const& certificate : chain) {
        certificates.push_back(openSslCertificate(certificate));
        if (!certificates.back())
            return QStringLiteral("a certificate of the chain cannot be read");
        if (certificates.size() > 1 && intermediates)
            sk_X509_push(intermediates.get(), certificates.back().get());
    }
    auto const store = configuredAuthorities();
    OpenSsl<X509_STORE_CTX> const context(X509_STORE_CTX_new());
    if (certificates.empty() || !store || !intermediates || !context ||
        !X509_STORE_CTX_init(context.get(), store.get(), certificates.front().get(), intermediates.get()) ||
        !X509_STORE_CTX_set_purpose(context.get(), X509_PURPOSE_SSL_SERVER))
        return QStringLiteral("the chain cannot be verified");
    X509_VERIFY_PARAM* const parameters = X509_STORE_CTX_get0_param(context.get());
    X509_VERIFY_PARAM_set_hostflags(parameters, X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
    QByteArray const name = host.toUtf8();
    if (!X509_VERIFY_PARAM_set1_ip_asc(parameters, name.constData()) &&
        !X509_VERIFY_PARAM_set1_host(parameters, name.constData(), size_t(name.size())))
        return QStringLiteral("the host cannot be checked");
    if (X509_verify_cert(context.get()) == 1)
        return {};
    return QString::fromUtf8(X509_verify_cert_error_string(X509_STORE_CTX_get_error(context.get())));
}

// The engine trusts the system's authorities; a chain that only an authority the program added to
// its TLS configuration signed (the TrustedCertificatesFile preference's) it reports as of an
// unknown authority, and that chain alone is accepted, when it is a server certificate for the
// page's host under the program's authorities. Every other certificate error stands. Why the
// certificate is refused; empty when it is accepted.
QString refusal(QWebEngineCertificateError const& error)
{
    if (error.type() != QWebEngineCertificateError::CertificateAuthorityInvalid)
        return error.description();
    return serverCertificateProblem(error.certificateChain(), error.url().host());
}

// The views' pages alive. Those still alive as the application ends (views of windows kept for
// the run) go before the engine lets their profile go, whose clean-up was registered with the
// profile, before the first page, so runs after this one.
std::set<QWebEnginePage*>& livePages()
{
    static std::set<QWebEnginePage*> pages;
    static bool const sweptAtTheEnd = [] {
        qAddPostRoutine([] {
            while (!pages.empty())
                delete *pages.begin();  // its destructor takes it out
        });
        return true;
    }();
    (void)sweptAtTheEnd;
    return pages;
}

std::function<void(QUrl const&)>& browserOpener()
{
    static std::function<void(QUrl const&)> opener = [](QUrl const& url) { QDesktopServices::openUrl(url); };
    return opener;
}

} // namespace

void WebView::setBrowserOpener(std::function<void(QUrl const&)> opener)
{
    browserOpener() = opener ? std::move(opener) : [](QUrl const& url) { QDesktopServices::openUrl(url); };
}

class WebView::Page : public QWebEnginePage {
public:
    explicit Page(WebView& view) : QWebEnginePage(webProfile(), &view), m_view(view)
    {
        livePages().insert(this);
        connect(this, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& request) {
            openWindow(request.requestedUrl());
        });
        connect(this, &QWebEnginePage::certificateError, this, [](QWebEngineCertificateError const& error) {
            QWebEngineCertificateError answer = error;
            QString const refused = refusal(error);
            if (refused.isEmpty()) {
                answer.acceptCertificate();
                return;
            }
            qCWarning(webViewLog, "The certificate of %s is refused: %s", qPrintable(error.url().toDisplayString()),
                      qPrintable(refused));
            answer.rejectCertificate();
        });
    }
    ~Page() override { livePages().erase(this); }

protected:
    bool acceptNavigationRequest(QUrl const& url, NavigationType type, bool isMainFrame) override
    {
        if (!m_view.m_policyDelegate)
            return true;
        bool const byUser = type == NavigationTypeLinkClicked || type == NavigationTypeFormSubmitted;
        switch (m_view.m_policyDelegate->decidePolicyForNavigation(m_view, url, byUser, isMainFrame)) {
        case NavigationPolicy::Load:
            return true;
        case NavigationPolicy::OpenInBrowser:
            browserOpener()(url);
            return false;
        case NavigationPolicy::Ignore:
            return false;
        }
        return false;
    }

    void javaScriptAlert(QUrl const&, QString const& message) override
    {
        if (m_view.m_uiDelegate)
            m_view.m_uiDelegate->runJavaScriptAlert(m_view, message);
    }

    bool javaScriptConfirm(QUrl const&, QString const& message) override
    {
        return m_view.m_uiDelegate && m_view.m_uiDelegate->runJavaScriptConfirm(m_view, message);
    }

    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, QString const& message, int line, QString const& source) override
    {
        QLoggingCategory const* const category = m_view.m_consoleCategory;
        if (!category) {
            QWebEnginePage::javaScriptConsoleMessage(level, message, line, source);
            return;
        }
        QByteArray const text = QStringLiteral("%1:%2: %3").arg(source).arg(line).arg(message).toUtf8();
        switch (level) {  // the levels as Qt's own page logs them
        case InfoMessageLevel:
            qCInfo(*category, "%s", text.constData());
            break;
        case WarningMessageLevel:
            qCWarning(*category, "%s", text.constData());
            break;
        case ErrorMessageLevel:
            qCCritical(*category, "%s", text.constData());
            break;
        }
    }

private:
    void openWindow(QUrl const& url)
    {
        NavigationPolicy const policy = m_view.m_policyDelegate ? m_view.m_policyDelegate->decidePolicyForNewWindow(m_view, url)
                                                                : NavigationPolicy::OpenInBrowser;
        if (policy == NavigationPolicy::OpenInBrowser) {
            browserOpener()(url);
        } else if (policy == NavigationPolicy::Load && m_view.m_uiDelegate) {
            if (WebView* const opened = m_view.m_uiDelegate->createWebView(m_view, url))
                opened->load(url);
        }
    }

    WebView& m_view;
};

// Hands every request of the view's page to its resource-load delegate (on the main thread).
class WebView::Interceptor : public QWebEngineUrlRequestInterceptor {
public:
    explicit Interceptor(WebView& view) : QWebEngineUrlRequestInterceptor(&view), m_view(view) {}

    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        if (!m_view.m_resourceLoadDelegate)
            return;
        QUrl const replacement = m_view.m_resourceLoadDelegate->willSendRequest(m_view, info.requestUrl());
        if (replacement.isValid() && replacement != info.requestUrl())
            info.redirect(replacement);
    }

private:
    WebView& m_view;
};

// The views -----------------------------------------------------------------------------------

WebView::WebView(QWidget* parent) : QWebEngineView(parent), m_bridge(new Bridge(*this)), m_channel(new QWebChannel(this))
{
    setPage(new Page(*this));
    m_channel->registerObject(QStringLiteral("bridge"), m_bridge);
    page()->setWebChannel(m_channel, QWebEngineScript::MainWorld);
    connect(page(), &QWebEnginePage::loadingChanged, this, [this](QWebEngineLoadingInfo const& info) {
        bool const ended = info.status() == QWebEngineLoadingInfo::LoadSucceededStatus ||
                           info.status() == QWebEngineLoadingInfo::LoadFailedStatus;
        if (ended && m_resourceLoadDelegate) {
            // The engine reports the main answer's status as the load's error of the HTTP domain.
            bool const http = info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain;
            int const status = http ? info.errorCode() : info.status() == QWebEngineLoadingInfo::LoadSucceededStatus ? 200 : 0;
            m_resourceLoadDelegate->didReceiveMainResponse(*this, status);
        }
        if (!m_frameLoadDelegate)
            return;
        if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus)
            m_frameLoadDelegate->didStartLoad(*this, info.url());
        else if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus)
            m_frameLoadDelegate->didFinishLoad(*this);
        else if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus)
            m_frameLoadDelegate->didFailLoad(*this, info.errorString().isEmpty() ? QStringLiteral("load failed") : info.errorString());
    });
}

WebView::~WebView()
{
    // The page goes with the view's children and answers its pending scripts as it goes: nothing
    // reaches the delegates or the callbacks, which may be half gone themselves.
    *m_alive = false;
    m_frameLoadDelegate = nullptr;
    m_policyDelegate = nullptr;
    m_uiDelegate = nullptr;
    m_resourceLoadDelegate = nullptr;
    delete m_bridge;  // the channel lets it go
}

void WebView::setResourceLoadDelegate(ResourceLoadDelegate* delegate)
{
    m_resourceLoadDelegate = delegate;
    if (delegate && !m_interceptor) {
        m_interceptor = new Interceptor(*this);
        page()->setUrlRequestInterceptor(m_interceptor);
    }
}

void WebView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* const menu = createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QWebEngineContextMenuRequest const* const request = lastContextMenuRequest();
    if (m_uiDelegate)
        m_uiDelegate->willShowContextMenu(*this, *menu, request ? ContextMenuTarget{request->linkUrl(), request->selectedText()} : ContextMenuTarget());
    if (menu->isEmpty()) {
        delete menu;
        return;
    }
    menu->popup(event->globalPos());
}

void WebView::setScriptObject(QString const& name, std::shared_ptr<ScriptObject> object, QUrl const& origin)
{
    if (object)
        m_objects[name] = {std::move(object), origin};
    else
        m_objects.erase(name);
    installShim();
}

ScriptObject* WebView::exposedObject(QString const& name) const
{
    auto const found = m_objects.find(name);
    if (found == m_objects.end())
        return nullptr;
    Exposed const& exposed = found->second;
    return exposed.origin.isEmpty() || isSameOrigin(exposed.origin, page()->url()) ? exposed.object.get() : nullptr;
}

namespace {

int defaultPort(QString const& scheme)
{
    static std::map<QString, int> const ports{{QStringLiteral("http"), 80},  {QStringLiteral("https"), 443},
                                              {QStringLiteral("ws"), 80},    {QStringLiteral("wss"), 443},
                                              {QStringLiteral("ftp"), 21}};
    auto const found = ports.find(scheme);
    return found == ports.end() ? -1 : found->second;
}

// The origin as a page script reads it (location.origin); empty for an address without a host.
QString originText(QUrl const& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return {};
    QString const scheme = url.scheme().toLower();
    int const port = url.port(defaultPort(scheme));
    QString const host = url.host(QUrl::FullyEncoded).toLower();
    QString text = scheme + QStringLiteral("://") + (host.contains(u':') ? u'[' + host + u']' : host);
    if (port != defaultPort(scheme))
        text += u':' + QString::number(port);
    return text;
}

} // namespace

bool isSameOrigin(QUrl const& a, QUrl const& b)
{
    QString const origin = originText(a);
    return !origin.isEmpty() && origin == originText(b);
}

namespace {

// Read once: every view's shim begins with it.
QString const& webChannelSource()
{
    static QString const source = [] {
        QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }();
    return source;
}

// Defines the objects with their methods (those of the document's origin); calls wait in a queue
// until the channel is ready.
QString const shim = QStringLiteral(R"JS(
(function () {
  const objects = %1;
  const queue = [];
  let bridge = null;
  function call(object, method, args) {
    return new Promise(function (resolve, reject) {
      const send = function () {
        bridge.invoke(object, method, args, function (answer) {
          if ('error' in answer) reject(new Error(answer.error)); else resolve(answer.value);
        });
      };
      if (bridge) send(); else queue.push(send);
    });
  }
  for (const name of Object.keys(objects)) {
    if (objects[name].origin && objects[name].origin !== location.origin) continue;
    const methods = {};
    for (const method of objects[name].methods)
      methods[method] = function (...args) { return call(name, method, args); };
    const object = objects[name].open
        ? new Proxy(methods, { get: function (target, key) {
            return typeof key === 'string' && !(key in target) && key !== 'then'
                ? function (...args) { return call(name, key, args); } : target[key]; } })
        : Object.freeze(methods);
    Object.defineProperty(window, name, { value: object, configurable: true, enumerable: false });
  }
  function connect() {
    if (typeof qt === 'undefined' || !qt.webChannelTransport) return false;
    new QWebChannel(qt.webChannelTransport, function (channel) {
      bridge = channel.objects.bridge;
      queue.splice(0).forEach(function (send) { send(); });
    });
    return true;
  }
  if (!connect()) {
    let tries = 0;
    const retry = function () { if (!connect() && ++tries < 200) setTimeout(retry, 5); };
    setTimeout(retry, 0);
  }
})();
)JS");

} // namespace

void WebView::installShim()
{
    QWebEngineScriptCollection& scripts = page()->scripts();
    for (QWebEngineScript const& old : scripts.find(QStringLiteral("appframe-bridge")))
        scripts.remove(old);
    QJsonObject objects;
    for (auto const& [name, exposed] : m_objects)
        objects[name] = QJsonObject{{QStringLiteral("methods"), QJsonArray::fromStringList(exposed.object->methodNames())},
                                    {QStringLiteral("open"), exposed.object->hasUndefinedMethodHandler()},
                                    {QStringLiteral("origin"), originText(exposed.origin)}};
    QWebEngineScript script;
    script.setName(QStringLiteral("appframe-bridge"));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(webChannelSource() + shim.arg(QString::fromUtf8(QJsonDocument(objects).toJson(QJsonDocument::Compact))));
    scripts.insert(script);
}

void WebView::evaluateScript(QString const& script, std::function<void(ScriptResult const&)> done)
{
    // The script runs inside a guard that turns an exception into an answer.
    QString const quoted = QString::fromUtf8(QJsonDocument(QJsonArray{script}).toJson(QJsonDocument::Compact));
    QString const guarded =
        QStringLiteral("(function () { try { return { value: (0, eval)(%1[0]) }; } catch (e) { return { error: String(e && e.message || e) || 'error' }; } })()")
            .arg(quoted);
    page()->runJavaScript(guarded, [alive = m_alive, done = std::move(done)](QVariant const& answer) {
        if (!*alive)
            return;  // the page answers as it goes with the view
        QVariantMap const map = answer.toMap();
        ScriptResult result;
        if (map.contains(QStringLiteral("error")))
            result.error = map.value(QStringLiteral("error")).toString();
        else if (!answer.isValid())
            result.error = QStringLiteral("no answer");
        else
            result.value = map.value(QStringLiteral("value"));
        done(result);
    });
}

ScriptResult WebView::evaluateScriptSync(QString const& script, Duration timeout)
{
    // The answer may come after the wait has given up: it lands in state that outlives the call.
    struct Wait {
        bool done = false;
        ScriptResult result;
    };
    auto const wait = std::make_shared<Wait>();
    evaluateScript(script, [wait](ScriptResult const& result) {
        wait->done = true;
        wait->result = result;
    });
    Duration const deadline = clockNow() + timeout;
    // A pass may handle events past the deadline: the clock is read again before each.
    while (!wait->done && clockNow() < deadline)
        RunLoop::runOnce(deadline);
    if (!wait->done)
        return {{}, QStringLiteral("timed out")};
    return wait->result;
}

QString WebView::stringByEvaluatingJavaScript(QString const& script, Duration timeout)
{
    ScriptResult const result = evaluateScriptSync(script, timeout);
    return result.ok() && result.value.isValid() ? result.value.toString() : QString();
}

void WebView::printToPdf(QString const& path, std::function<void(bool)> done)
{
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(page(), &QWebEnginePage::pdfPrintingFinished, this,
                          [path, connection, done = std::move(done)](QString const& written, bool success) {
                              if (written != path)
                                  return;
                              QObject::disconnect(*connection);
                              if (done)
                                  done(success);
                          });
    page()->printToPdf(path);
}

int pagesForHeight(double documentHeight, double pageHeight)
{
    auto const document = static_cast<long long>(documentHeight);
    auto const page = static_cast<long long>(pageHeight);
    if (document <= 0 || page <= 0)
        return 1;
    return static_cast<int>(document / page + (document % page != 0));
}

namespace {

// The expression's value, evaluated in the application's own script world (outside the page's
// policy and scripts); invalid when the page has not answered by the deadline.
QVariant pageValue(QWebEnginePage& page, QString const& expression, Duration deadline)
{
    auto const answer = std::make_shared<std::optional<QVariant>>();
    page.runJavaScript(expression, QWebEngineScript::ApplicationWorld, [answer](QVariant const& value) { *answer = value; });
    while (!*answer && clockNow() < deadline)
        RunLoop::runOnce(deadline);
    return answer->value_or(QVariant());
}

// Resizes the view and waits, until the deadline, for its page to lay out at the new size and
// paint a frame of it.
bool layOutAt(WebView& view, QSize size, Duration deadline)
{
    view.resize(size);
    QString const laidOut = QStringLiteral("window.innerWidth == %1 && window.innerHeight == %2").arg(size.width()).arg(size.height());
    while (!pageValue(*view.page(), laidOut, deadline).toBool())
        if (clockNow() >= deadline)
            return false;
    pageValue(*view.page(), QStringLiteral("window.prlPainted = false;"
                                           "requestAnimationFrame(() => requestAnimationFrame(() => window.prlPainted = true))"), deadline);
    while (!pageValue(*view.page(), QStringLiteral("window.prlPainted"), deadline).toBool())
        if (clockNow() >= deadline)
            return false;
    return true;
}

// The whole document is drawn as one image: a longer one would take hundreds of megabytes.
constexpr int maximumPrintedPages = 100;

}  // namespace

bool WebView::printAsPages(QPrinter& printer)
{
    if (!isVisible())
        return false;  // a hidden view neither lays out nor draws
    Duration const deadline = clockNow() + 20s;
    printer.setPageMargins(QMarginsF(24, 24, 24, 24), QPageLayout::Point);
    QRectF const box = printer.pageLayout().paintRect(QPageLayout::Point);
    int const width = static_cast<int>(box.width()), height = static_cast<int>(box.height());

    QSize const size = this->size();
    QPointF const scroll = page()->scrollPosition();
    QImage image;
    if (layOutAt(*this, {width, height}, deadline)) {
        double const document = pageValue(*page(), QStringLiteral("document.documentElement.scrollHeight"), deadline).toDouble();
        int const pages = pagesForHeight(document, height);
        if (pages > maximumPrintedPages)
            qWarning("The page is %d pages long; at most %d are printed as one image", pages, maximumPrintedPages);
        else if (layOutAt(*this, {width, height * pages}, deadline))
            image = grab().toImage();
    }
    // The old scroll position is reached only once the page is laid out at its old size again.
    layOutAt(*this, size, clockNow() + 5s);
    pageValue(*page(), QStringLiteral("window.scrollTo(%1, %2)").arg(scroll.x()).arg(scroll.y()), clockNow() + 2s);
    if (image.isNull())
        return false;

    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    // The painter's origin is the paintable area's corner, in the printer's dots.
    double const dots = printer.resolution() / 72.0;
    QRectF const target(0, 0, width * dots, height * dots);
    double const pixels = image.devicePixelRatio();
    for (int top = 0; top < image.height() / pixels; top += height) {
        if (top > 0)
            printer.newPage();
        painter.drawImage(target, image, QRectF(0, top * pixels, width * pixels, height * pixels));
    }
    return painter.end();
}

// Cookies -------------------------------------------------------------------------------------

namespace {

bool domainMatches(QString const& host, QString domain)
{
    if (domain.startsWith(u'.'))
        domain.remove(0, 1);
    return host.compare(domain, Qt::CaseInsensitive) == 0 || host.endsWith(u'.' + domain, Qt::CaseInsensitive);
}

} // namespace

CookieStore& CookieStore::shared()
{
    // It goes as the application ends, before the engine lets its profile go (whose clean-up was
    // registered earlier, so runs later), so that no page of the profile outlives it.
    static CookieStore* store = nullptr;
    if (!store) {
        store = new CookieStore;
        qAddPostRoutine([] {
            delete store;
            store = nullptr;
        });
    }
    return *store;
}

CookieStore::CookieStore()
{
    // The engine's cookie store takes cookies only once its network side runs, which a page of the
    // profile starts: the store keeps a blank one, so that cookies may be set before any view.
    (new QWebEnginePage(webProfile(), this))->setUrl(QUrl(QStringLiteral("about:blank")));
    QWebEngineCookieStore* const store = webProfile()->cookieStore();
    connect(store, &QWebEngineCookieStore::cookieAdded, this, [this](QNetworkCookie const& cookie) {
        m_cookies.removeIf([&cookie](QNetworkCookie const& each) { return each.hasSameIdentifier(cookie); });
        m_cookies << cookie;
        emit changed();
    });
    connect(store, &QWebEngineCookieStore::cookieRemoved, this, [this](QNetworkCookie const& cookie) {
        m_cookies.removeIf([&cookie](QNetworkCookie const& each) { return each.hasSameIdentifier(cookie); });
        emit changed();
    });
    store->loadAllCookies();
}

void CookieStore::setCookie(QNetworkCookie const& cookie)
{
    webProfile()->cookieStore()->setCookie(cookie);
}

QList<QNetworkCookie> CookieStore::cookiesForHost(QString const& host) const
{
    QList<QNetworkCookie> found;
    for (QNetworkCookie const& cookie : m_cookies)
        if (domainMatches(host, cookie.domain()))
            found << cookie;
    return found;
}

void CookieStore::deleteCookiesForHost(QString const& host)
{
    for (QNetworkCookie const& cookie : cookiesForHost(host))
        webProfile()->cookieStore()->deleteCookie(cookie);
}

} // namespace appframe

#include "WebView.moc"
