#pragma once
// Web views over Qt WebEngine: page loads reported to a delegate, navigation decided by a policy
// delegate, new windows and script alerts by a UI delegate, application objects that page
// scripts call, script evaluation (asynchronous, or synchronous with a deadline), the
// application's URL schemes, cookies and printing to PDF.
//
// Page scripts reach application objects through a web channel. A shim installed before any
// page script runs defines each object under its name (window.external, or the name given) with
// the methods the application exposes; each call answers a promise. Calls made before the channel
// is ready (a page calling at load) are queued and sent once it is. Nothing else of the
// application is reachable: the channel carries one bridge object whose only method dispatches
// to the exposed methods by name. Only the main frame's document reaches the channel (a frame's
// does not), and an object exposed for an origin answers only while that document is of the
// origin; to a document of another it does not exist.
//
// Script answers are delivered on the main thread, and never once the view's destruction has
// begun (the engine answers pending scripts as its page goes).
//
// Every page of the views goes before the engine lets go of their profile, those of views still
// alive as the application ends among them.
//
// Pages over HTTPS trust the system's authorities and those added to the process's default TLS
// configuration (the program's "TrustedCertificatesFile"), nothing else; of an added authority
// only a server certificate for the page's host is taken, verified as a browser verifies one. A
// refused certificate is logged with its reason (category "parlane.webview"). The engine's own logging, which would go to the console,
// is kept to fatal errors; page consoles go to Qt's categories.
//
// The engine runs with its sandbox. Only when the process runs as root, where the sandbox cannot
// start, is it switched off (QTWEBENGINE_DISABLE_SANDBOX).

#include <QLoggingCategory>
#include <QNetworkCookie>
#include <QPointer>
#include <QUrl>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include <functional>
#include <map>
#include <memory>

#include "platform/appframe/RunLoop.h"

class QContextMenuEvent;
class QMenu;
class QPrinter;
class QWebChannel;
class QWebEngineProfile;

namespace appframe {

// Declares an application URL scheme ("x-orvaneIcon://host/path"), which must happen before the
// first web view is made: a namespace-scope object of this type does it when its code loads.
struct UrlSchemeRegistration {
    explicit UrlSchemeRegistration(QByteArray const& scheme);
};

// Switches the sandbox off when running as root; called before the engine first starts.
void prepareWebEngine();

// What an application scheme answers for a URL: data of a MIME type, a redirect, or a failure.
struct SchemeAnswer {
    QByteArray data;
    QByteArray mimeType;
    QUrl redirect;
    bool failed = true;

    static SchemeAnswer withData(QByteArray data, QByteArray mimeType) { return {std::move(data), std::move(mimeType), {}, false}; }
    static SchemeAnswer redirectTo(QUrl url) { return {{}, {}, std::move(url), false}; }
    static SchemeAnswer failure() { return {}; }
};

// Serves a scheme from a function, or the files below a folder.
class SchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    using Answer = std::function<SchemeAnswer(QUrl const&)>;
    SchemeHandler(Answer answer, QObject* parent = nullptr);
    static SchemeHandler* forFolder(QString const& folder, QObject* parent = nullptr);
    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    Answer m_answer;
};

// Installs the handler of a registered scheme on the web views' profile.
void installSchemeHandler(QByteArray const& scheme, QWebEngineUrlSchemeHandler* handler);

// The profile that every web view of the process uses (off the record).
QWebEngineProfile* webProfile();

// An application object exposed to page scripts: named methods taking the call's arguments.
class ScriptObject {
public:
    using Method = std::function<QVariant(QVariantList const&)>;
    void addMethod(QString const& name, Method method) { m_methods[name] = std::move(method); }
    QStringList methodNames() const;
    // Methods the page calls that were not added, by their name; none by default (the page
    // then has no such method).
    void setUndefinedMethodHandler(std::function<QVariant(QString const&, QVariantList const&)> handler)
    {
        m_undefined = std::move(handler);
    }
    bool hasUndefinedMethodHandler() const { return bool(m_undefined); }
    // The method's answer; false (with the error) when there is no such method.
    bool invoke(QString const& method, QVariantList const& arguments, QVariant* result, QString* error) const;

private:
    std::map<QString, Method> m_methods;
    std::function<QVariant(QString const&, QVariantList const&)> m_undefined;
};

struct ScriptResult {
    QVariant value;
    QString error;  // the exception's message, or why there was no answer
    bool ok() const { return error.isEmpty(); }
};

class WebView;

class FrameLoadDelegate {
public:
    virtual ~FrameLoadDelegate() = default;
    virtual void didStartLoad(WebView& view, QUrl const& url) { (void)view, (void)url; }
    virtual void didFinishLoad(WebView& view) { (void)view; }
    virtual void didFailLoad(WebView& view, QString const& error) { (void)view, (void)error; }
};

enum class NavigationPolicy { Load, OpenInBrowser, Ignore };

class PolicyDelegate {
public:
    virtual ~PolicyDelegate() = default;
    // A navigation of the view's page or one of its frames: a link clicked or a form sent (by the
    // user), a script's or a redirect's load.
    virtual NavigationPolicy decidePolicyForNavigation(WebView& view, QUrl const& url, bool userInitiated, bool mainFrame) = 0;
    // A page's request for a new window; Load opens it through the UI delegate.
    virtual NavigationPolicy decidePolicyForNewWindow(WebView& view, QUrl const& url)
    {
        (void)view, (void)url;
        return NavigationPolicy::OpenInBrowser;
    }
};

// The requests a page makes and the answer to its main request.
class ResourceLoadDelegate {
public:
    virtual ~ResourceLoadDelegate() = default;
    // The address a request of the page (its main request and redirects included) goes to in
    // place of the URL; the URL itself to leave it unchanged.
    virtual QUrl willSendRequest(WebView& view, QUrl const& url) { (void)view; return url; }
    // The HTTP status of the main request's answer, before the load's end is reported; 0 when
    // the load ended without one (a network failure).
    virtual void didReceiveMainResponse(WebView& view, int status) { (void)view, (void)status; }
};

// What a context menu was asked for on: the link under the pointer and the page's selected text
// (each empty when there is none).
struct ContextMenuTarget {
    QUrl link;
    QString selectedText;
};

class UIDelegate {
public:
    virtual ~UIDelegate() = default;
    // The engine's context menu, before it shows: the delegate may take items out, retitle them
    // or add its own.
    virtual void willShowContextMenu(WebView& view, QMenu& menu, ContextMenuTarget const& target) { (void)view, (void)menu, (void)target; }
    // The view that loads a new window's page; null refuses it.
    virtual WebView* createWebView(WebView& view, QUrl const& url)
    {
        (void)view, (void)url;
        return nullptr;
    }
    virtual void runJavaScriptAlert(WebView& view, QString const& message) { (void)view, (void)message; }
    virtual bool runJavaScriptConfirm(WebView& view, QString const& message)
    {
        (void)view, (void)message;
        return false;
    }
};

class WebView : public QWebEngineView {
    Q_OBJECT
public:
    explicit WebView(QWidget* parent = nullptr);
    ~WebView() override;

    // Delegates are not retained.
    void setFrameLoadDelegate(FrameLoadDelegate* delegate) { m_frameLoadDelegate = delegate; }
    void setPolicyDelegate(PolicyDelegate* delegate) { m_policyDelegate = delegate; }
    void setUIDelegate(UIDelegate* delegate) { m_uiDelegate = delegate; }
    void setResourceLoadDelegate(ResourceLoadDelegate* delegate);

    // The page's console messages go to the category (Qt's "js" when none is set).
    void setConsoleCategory(QLoggingCategory const& category) { m_consoleCategory = &category; }

    // Exposes the object to page scripts under the name ("external": window.external) from the
    // next page loaded on: to documents of the origin (scheme, host and port) of the address
    // given, or to every document when none is.
    void setScriptObject(QString const& name, std::shared_ptr<ScriptObject> object, QUrl const& origin = {});

    void evaluateScript(QString const& script, std::function<void(ScriptResult const&)> done);
    // Waits for the answer in a bounded nested loop; a page that does not answer by the deadline
    // gives the error "timed out" (its late answer is dropped).
    ScriptResult evaluateScriptSync(QString const& script, Duration timeout = 2s);
    // The design's name for the synchronous form: the answer as text.
    QString stringByEvaluatingJavaScript(QString const& script, Duration timeout = 2s);

    // Prints the page to a PDF file; done, if given, tells whether it was written.
    void printToPdf(QString const& path, std::function<void(bool)> done);

    // Prints the whole page as one tall image cut into pages, with margins of 24 points: the view
    // is laid out one page box wide and as many page boxes high as the document needs, drawn, and
    // given back its size and scroll position before the pages go to the printer (one view point
    // to one printed point). False when the page could not be drawn (a hidden view is not, nor one
    // longer than 100 pages) or the printer not started.
    bool printAsPages(QPrinter& printer);

    // Where "open in the browser" goes; the desktop's browser by default (tests put a recorder).
    static void setBrowserOpener(std::function<void(QUrl const&)> opener);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    class Page;
    class Bridge;
    class Interceptor;
    void installShim();

    struct Exposed {
        std::shared_ptr<ScriptObject> object;
        QUrl origin;  // empty: any
    };
    // The object of the name, when the main frame's document may reach it; null otherwise.
    ScriptObject* exposedObject(QString const& name) const;

    FrameLoadDelegate* m_frameLoadDelegate = nullptr;
    PolicyDelegate* m_policyDelegate = nullptr;
    UIDelegate* m_uiDelegate = nullptr;
    ResourceLoadDelegate* m_resourceLoadDelegate = nullptr;
    Interceptor* m_interceptor = nullptr;
    QLoggingCategory const* m_consoleCategory = nullptr;
    std::map<QString, Exposed> m_objects;
    Bridge* m_bridge;
    QWebChannel* m_channel;
    // Held while the view lives; script callbacks see it go as the destruction begins.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// Whether the two addresses are of one origin: scheme, host and port (a scheme's default port
// when none is written).
bool isSameOrigin(QUrl const& a, QUrl const& b);

// The pages that a document of the height needs at the page height, both taken in whole points.
int pagesForHeight(double documentHeight, double pageHeight);

// The cookies of the web views' profile, by host.
class CookieStore : public QObject {
    Q_OBJECT
public:
    static CookieStore& shared();
    void setCookie(QNetworkCookie const& cookie);
    // The cookies the store reported so far whose domain is the host or a domain above it.
    QList<QNetworkCookie> cookiesForHost(QString const& host) const;
    void deleteCookiesForHost(QString const& host);

signals:
    void changed();

private:
    CookieStore();
    QList<QNetworkCookie> m_cookies;
};

} // namespace appframe
