#pragma once
// A window that shows one of the service's web pages inside the program (a registration form, a
// purchase page, the bulletin): a spinner and "Loading…" until the page has loaded, then the page
// or "Failed to load content.". The page may be signed in through the login server, may size the
// window by its meta "width" and "height", may have requests replaced by other addresses, and
// every link meant for a new window opens in the browser. The page has no script bridge of the
// program and no access to local files. Main thread only.

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

#include "app/Services/PrlWebPages.h"
#include "platform/appframe/WebView.h"
#include "platform/appframe/WindowController.h"

class PrlColorBoxView;
class QLabel;
class QProgressBar;
class QWidget;

class PrlWebFormWindowController : public appframe::WindowController,
                                   public appframe::WindowDelegate,
                                   public appframe::FrameLoadDelegate,
                                   public appframe::PolicyDelegate,
                                   public appframe::UIDelegate,
                                   public appframe::ResourceLoadDelegate {
    Q_OBJECT
public:
    using Form = PrlWebFormWindowControllerServices::Form;

    // The open form of a singleton's address, unchanged; else a new form (cascading unless a
    // singleton), kept in the list of open forms until its window closes. Not shown yet.
    static PrlWebFormWindowController* webForm(Form const& form);
    // Closes and lets go every open form of the factory (at sign-out).
    static void dispose();
    static std::vector<PrlWebFormWindowController*> openForms();

    PrlWebFormWindowController(Form const& form, bool shouldCascade);
    ~PrlWebFormWindowController() override;

    QUrl url() const { return m_form.url; }
    appframe::WebView* webView() const { return m_webView; }
    QProgressBar* progressIndicator() const { return m_progressIndicator; }
    QLabel* messageTextField() const { return m_messageTextField; }
    bool shouldCascade() const { return m_shouldCascade; }
    int httpStatusCode() const { return m_httpStatusCode; }
    // The request actually loaded: the form's address, or its signed-in form.
    QUrl request() const { return m_request; }

    // The default application's name for a link's scheme, empty when there is none; the desktop's
    // by default (tests set their own).
    static void setDefaultApplicationLookup(std::function<QString(QUrl const&)> lookup);

    // ---- the web view's delegates
    void didFinishLoad(appframe::WebView& view) override;
    void didFailLoad(appframe::WebView& view, QString const& error) override;
    appframe::NavigationPolicy decidePolicyForNavigation(appframe::WebView& view, QUrl const& url, bool userInitiated,
                                                         bool mainFrame) override;
    appframe::NavigationPolicy decidePolicyForNewWindow(appframe::WebView& view, QUrl const& url) override;
    void willShowContextMenu(appframe::WebView& view, QMenu& menu, appframe::ContextMenuTarget const& target) override;
    QUrl willSendRequest(appframe::WebView& view, QUrl const& url) override;
    void didReceiveMainResponse(appframe::WebView& view, int status) override;

    // The context menu's trim, as a function of the default items' kinds (for its test): the
    // items kept, "Open Link with %@" retitled for the link, and for a selection "Search in
    // Orvane!" first, which sends "performWebSearch:" along the responder chain with the selected
    // text as its represented object.
    static void trimContextMenu(QMenu& menu, appframe::WebView& view, appframe::ContextMenuTarget const& target);
    // The builder of the forms' windows.
    friend QWidget* buildWebFormWindow(PrlWebFormWindowController& owner);

    // The page's meta sizes and its document size, for the window's fit.
    struct PageSize {
        bool isHTML = false;
        bool hasMetaWidth = false, hasMetaHeight = false;  // a meta element of that name
        int metaWidth = 0, metaHeight = 0;
        QSize documentSize;
    };
    // The window's new frame for a web view of the size showing a page that wants the target size.
    static QRect fittedFrame(QRect frame, QSize webViewSize, QSize target, bool keepsOrigin);

protected:
    // Whether the loaded page is acceptable; every page by default.
    virtual bool validateContent(PageSize const& page);
    // Sent after a refused or failed page's failure message was put up.
    virtual void contentRefused() {}
    // Sent after the window was placed behind the others (or shown when no window was visible).
    virtual void windowDidReveal() {}
    void windowWillClose(QWidget* window) override;
    void awakeFromNib() override;

private:
    void loadEnded();
    void pageRead(PageSize const& page);
    void resizeWindowForContent(PageSize const& page);
    void fillWindow();
    void revealContent();
    void revealErrorContent();
    void revealWindowOrderedBack();

    Form m_form;
    bool m_shouldCascade;
    PrlColorBoxView* m_backgroundView = nullptr;
    appframe::WebView* m_webView = nullptr;
    QProgressBar* m_progressIndicator = nullptr;
    QLabel* m_messageTextField = nullptr;
    QUrl m_request;
    int m_httpStatusCode = 0;
};

// Opens the service bridge's forms in these windows; installed by the program.
class PrlWebFormWindows : public PrlWebFormWindowControllerServices {
public:
    void showWebForm(Form const& form) override;
};
