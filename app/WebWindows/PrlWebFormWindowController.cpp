/*
 * Shows web pages in windows of their own, with a busy indicator until the page has loaded.
 * webForm() puts a controller in the list that owns the open forms and builds its window;
 * awakeFromNib() then sets up the web view and starts the load. When the load ends, loadEnded()
 * measures the page by script, and pageRead() either fits the window and reveals the page or puts
 * up the error text. Closing a window takes its form off the list and deletes it. The remaining
 * delegate methods replace request addresses, send new windows to the browser and trim the context
 * menu.
 */
#include "app/WebWindows/PrlWebFormWindowController.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QWebEngineSettings>

#include "app/Preferences/PrlPreferences.h"
#include "app/UI/PrlSmallViews.h"
#include "app/WebWindows/PrlLaunchURLController.h"
#include "platform/appframe/Bundle.h"
#include "platform/appframe/Controls.h"
#include "platform/appframe/Menu.h"
#include "platform/desktop/Workspace.h"

namespace {

// Owns the open forms in the order they were opened. A form leaves through windowWillClose() or
// dispose(), so the plain pointers given out by webForm() and openForms() must not be kept beyond
// that.
std::vector<std::unique_ptr<PrlWebFormWindowController>>& forms()
{
    static std::vector<std::unique_ptr<PrlWebFormWindowController>> list;
    return list;
}

QString localized(char const* text) { return appframe::Bundle::main().localizedString(QString::fromUtf8(text)); }

// The desktop's default handler of the link's scheme (xdg-mime), by its name in the desktop file.
QString desktopDefaultApplication(QUrl const& link)
{
    QString const scheme = link.scheme().toLower();
    // The scheme becomes part of an argument of xdg-mime, so one with characters outside the usual
    // set for schemes is turned away first.
    if (scheme.isEmpty() || !QRegularExpression(QStringLiteral("^[a-z][a-z0-9+.-]*$")).match(scheme).hasMatch())
        return {};
    QProcess query;
    query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/") + scheme});
    // Blocks the caller for up to two seconds. The wait also fails when xdg-mime cannot be
    // started, so a desktop without it gives no name.
    if (!query.waitForFinished(2000) || query.exitCode() != 0)
        return {};
    QString const desktopFile = QString::fromUtf8(query.readAllStandardOutput()).trimmed();
    // xdg-mime prints the name of a desktop file, or nothing when no default is set; locate()
    // searches the application folders for that file.
    QString const path = desktopFile.isEmpty() ? QString()
                                               : QStandardPaths::locate(QStandardPaths::ApplicationsLocation, desktopFile);
    if (path.isEmpty())
        return {};
    QSettings entry(path, QSettings::IniFormat);
    return entry.value(QStringLiteral("Desktop Entry/Name")).toString();
}

std::function<QString(QUrl const&)>& defaultApplicationLookup()
{
    static std::function<QString(QUrl const&)> lookup = desktopDefaultApplication;
    return lookup;
}

// The document's kind, its meta sizes and its size; only a document and meta elements of exactly
// the HTML classes count.
QString const pageSizeScript = QStringLiteral(R"JS(
(function () {
  const html = Object.getPrototypeOf(document) === HTMLDocument.prototype;
  const size = { html: html, width: 0, height: 0, hasWidth: false, hasHeight: false,
                 documentWidth: document.documentElement ? document.documentElement.scrollWidth : 0,
                 documentHeight: document.documentElement ? document.documentElement.scrollHeight : 0 };
  if (!html) return size;
  for (const meta of document.getElementsByTagName('meta')) {
    if (Object.getPrototypeOf(meta) !== HTMLMetaElement.prototype) continue;
    const value = Math.max(-1e9, Math.min(1e9, parseInt(meta.getAttribute('content')) || 0));
    if (meta.getAttribute('name') === 'width') { size.width = value; size.hasWidth = true; }
    if (meta.getAttribute('name') === 'height') { size.height = value; size.hasHeight = true; }
  }
  return size;
})())JS");

PrlWebFormWindowController::PageSize pageSizeFrom(QVariantMap const& answer)
{
    // A key the answer lacks reads as false or 0, so a script without a result gives a page that
    // is not HTML and measures 0 by 0. The script reads "450px" as 450 and text without a leading
    // number as 0, and it holds the meta sizes within a billion either way, which fits an int.
    PrlWebFormWindowController::PageSize page;
    page.isHTML = answer.value(QStringLiteral("html")).toBool();
    page.metaWidth = answer.value(QStringLiteral("width")).toInt();
    page.metaHeight = answer.value(QStringLiteral("height")).toInt();
    page.hasMetaWidth = answer.value(QStringLiteral("hasWidth")).toBool();
    page.hasMetaHeight = answer.value(QStringLiteral("hasHeight")).toBool();
    page.documentSize = QSize(answer.value(QStringLiteral("documentWidth")).toInt(), answer.value(QStringLiteral("documentHeight")).toInt());
    return page;
}

constexpr int messageGap = 20;

} // namespace

// Creates the views and stores them in the owner's members; awakeFromNib() places them later. The
// web view starts hidden inside the background view, so an unfinished page does not show. The
// indicator and the label are made after the background view and so lie above it. Qt's parent
// links delete the views with the window.
QWidget* buildWebFormWindow(PrlWebFormWindowController& owner)
{
    auto* const window = new QWidget;
    window->setObjectName(QStringLiteral("WebFormWindow"));
    window->resize(450, 430);
    owner.m_backgroundView = new PrlColorBoxView(window);
    owner.m_webView = new appframe::WebView(owner.m_backgroundView);
    owner.m_webView->hide();
    owner.m_progressIndicator = new QProgressBar(window);
    // A minimum and maximum of 0 make QProgressBar show a busy animation instead of a percentage.
    owner.m_progressIndicator->setRange(0, 0);
    owner.m_progressIndicator->setTextVisible(false);
    owner.m_progressIndicator->setFixedSize(32, 32);
    owner.m_messageTextField = new appframe::Label(window);
    owner.m_messageTextField->setAlignment(Qt::AlignCenter);
    owner.m_messageTextField->setFixedHeight(20);
    return window;
}

PrlWebFormWindowController::PrlWebFormWindowController(Form const& form, bool shouldCascade)
    : appframe::WindowController(QStringLiteral("WebFormWindow")), m_form(form), m_shouldCascade(shouldCascade)
{
    if (!hasBuilder(QStringLiteral("WebFormWindow")))
        registerBuilder<PrlWebFormWindowController>(QStringLiteral("WebFormWindow"), buildWebFormWindow);
    setDelegate(this);
}

PrlWebFormWindowController::~PrlWebFormWindowController()
{
    setDelegate(nullptr);
    // There is no web view until the window is built. Once there is, it must drop its pointers to
    // this object before the object goes.
    if (m_webView) {
        m_webView->setFrameLoadDelegate(nullptr);
        m_webView->setPolicyDelegate(nullptr);
        m_webView->setUIDelegate(nullptr);
        m_webView->setResourceLoadDelegate(nullptr);
    }
}

PrlWebFormWindowController* PrlWebFormWindowController::webForm(Form const& form)
{
    // The match is by address alone: an open form with that address is returned even if it was not
    // made as a singleton, and the other settings of the new form are then ignored.
    if (form.isSingleton)
        for (auto const& open : forms())
            if (open->url() == form.url)
                return open.get();
    forms().push_back(std::make_unique<PrlWebFormWindowController>(form, !form.isSingleton));
    forms().back()->window();  // built now: the page starts loading
    return forms().back().get();
}

void PrlWebFormWindowController::dispose()
{
    // The list is emptied first, so closing a window cannot change the vector being walked, and
    // the delegate is cleared so that windowWillClose() does not run. isWindowLoaded() is asked
    // first because window() would build a missing window. The forms themselves are destroyed
    // after the loop.
    for (auto& form : std::exchange(forms(), {})) {
        form->setDelegate(nullptr);
        if (QWidget* const window = form->isWindowLoaded() ? form->window() : nullptr)
            window->close();
    }
}

std::vector<PrlWebFormWindowController*> PrlWebFormWindowController::openForms()
{
    std::vector<PrlWebFormWindowController*> open;
    for (auto const& form : forms())
        open.push_back(form.get());
    return open;
}

void PrlWebFormWindowController::setDefaultApplicationLookup(std::function<QString(QUrl const&)> lookup)
{
    // An empty function brings back the xdg-mime query, so the menu code can call the lookup
    // without testing it.
    defaultApplicationLookup() = lookup ? std::move(lookup) : desktopDefaultApplication;
}

void PrlWebFormWindowController::awakeFromNib()
{
    QWidget* const window = this->window();
    QSize size = window->size();
    // A null title keeps the window's own, while an empty one that is not null is applied.
    if (!m_form.title.isNull())
        window->setWindowTitle(m_form.title);
    m_webView->setFrameLoadDelegate(this);
    m_webView->setPolicyDelegate(this);
    m_webView->setUIDelegate(this);
    m_webView->setResourceLoadDelegate(this);
    m_webView->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    // A script's window reaches the policy, which sends it to the browser.
    m_webView->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    if (m_form.url.isValid()) {
        m_request = m_form.requiresLogin ? PrlLaunchURLController::sharedController().resetCookiesURLForURL(m_form.url) : m_form.url;
        m_webView->load(m_request);
    }
    if (m_form.backgroundColor.isValid())
        m_backgroundView->setFillColor(m_form.backgroundColor);
    // Both sides must be given: 600 by 0 leaves the builder's 450 by 430. The local size is
    // updated too, since the centring below uses it.
    if (m_form.size.width() != 0 && m_form.size.height() != 0) {
        size = m_form.size.toSize();
        window->resize(size);
    }
    if (m_form.autoSize)
        m_webView->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, false);

    // Centred on the screen; a cascading form steps off the last open one.
    QRect const screen = QApplication::primaryScreen() ? QApplication::primaryScreen()->availableGeometry() : QRect(0, 0, 1280, 800);
    window->move(screen.center() - QPoint(size.width() / 2, size.height() / 2));
    // Visible forms move the window in turn, so the last of them in the list wins: if it stands at
    // (100, 80), this window goes to (120, 100).
    if (m_shouldCascade)
        for (auto const& open : forms())
            if (open.get() != this && open->isWindowLoaded() && open->window()->isVisible())
                window->move(open->window()->pos() + QPoint(20, 20));
    if (!m_form.frameAutosaveName.isEmpty())
        setWindowFrameAutosaveName(m_form.frameAutosaveName);  // may bring back a stored frame
    // Read again because a restored frame may differ, and the indicator and label are placed by
    // this size.
    size = window->size();
    fillWindow();

    QSize const spinner = m_progressIndicator->size();
    m_progressIndicator->move(int((size.width() - spinner.width()) * 0.5), int((size.height() - spinner.height()) * 0.5));
    m_progressIndicator->show();
    // In a window of 450 by 430 the 32 pixel indicator lands at (209, 199), and the label at y =
    // 199 - 20 - 20 = 159.
    m_messageTextField->setGeometry(0, m_progressIndicator->y() - messageGap - m_messageTextField->height(), size.width(),
                                    m_messageTextField->height());
    m_messageTextField->setText(localized("Loading\u2026"));
    m_messageTextField->show();
}

// ---- loading

void PrlWebFormWindowController::didReceiveMainResponse(appframe::WebView&, int status) { m_httpStatusCode = status; }

void PrlWebFormWindowController::didFinishLoad(appframe::WebView&) { loadEnded(); }

// A failed load takes the same path as a finished one; pageRead() decides what is shown.
void PrlWebFormWindowController::didFailLoad(appframe::WebView&, QString const&) { loadEnded(); }

void PrlWebFormWindowController::loadEnded()
{
    // The page is read once the engine has finished reporting the load.
    QPointer<PrlWebFormWindowController> const self(this);
    // The answer comes through a callback, possibly after the form was closed and deleted; the
    // QPointer is null then and the answer is dropped.
    m_webView->evaluateScript(pageSizeScript, [self](appframe::ScriptResult const& result) {
        if (self)
            self->pageRead(pageSizeFrom(result.value.toMap()));
    });
}

void PrlWebFormWindowController::pageRead(PageSize const& page)
{
    // A status of 300 or more, such as 404, refuses the page. This branch leaves before the
    // resizing and the reveal, so the web view is not shown by it.
    if (m_httpStatusCode > 299 || !validateContent(page)) {
        revealErrorContent();
        contentRefused();
        return;
    }
    resizeWindowForContent(page);
    revealContent();
    revealWindowOrderedBack();
}

bool PrlWebFormWindowController::validateContent(PageSize const&) { return true; }

QRect PrlWebFormWindowController::fittedFrame(QRect frame, QSize webViewSize, QSize target, bool keepsOrigin)
{
    // The frame changes by the difference between web view and target, about its centre unless
    // keepsOrigin is set. Take a frame at (100, 100) and a view of 450 by 430, both to become 650
    // by 331: dW is 200 and dH is -99, the halves are 100 and -49, and the frame moves to (0,
    // 149).
    int const dW = target.width() - webViewSize.width();
    int const dH = target.height() - webViewSize.height();
    if (!keepsOrigin)
        frame.translate(-(dW / 2), -(dH / 2));  // integer halves, toward zero
    frame.setSize(frame.size() + QSize(dW, dH));
    return frame;
}

void PrlWebFormWindowController::resizeWindowForContent(PageSize const& page)
{
    if (!m_form.autoSize)
        return;
    // The meta sizes count just as a pair: a page with a width of 600 and no height falls back on
    // the document's scroll size.
    QSize const target = page.isHTML && page.metaWidth != 0 && page.metaHeight != 0 ? QSize(page.metaWidth, page.metaHeight)
                                                                                    : page.documentSize;
    // Brings the web view to the window's present size first, as the comparison and the difference
    // below are taken from it.
    fillWindow();
    if (target == m_webView->size())
        return;
    QWidget* const window = this->window();
    // A form with an autosave name keeps its top left corner, so fitting the page does not shift a
    // restored position.
    QRect const frame = fittedFrame(QRect(window->pos(), window->size()), m_webView->size(), target, !m_form.frameAutosaveName.isEmpty());
    if (frame.size() == window->size())
        return;
    window->move(frame.topLeft());
    window->resize(frame.size());
    fillWindow();
}

// The background and the page fill the window.
void PrlWebFormWindowController::fillWindow()
{
    // The builder sets no layout, so this must be called after the code resizes the window. The
    // web view lies in the background view, which starts at the window's origin, so one rectangle
    // serves both.
    QRect const area(QPoint(0, 0), window()->size());
    m_backgroundView->setGeometry(area);
    m_webView->setGeometry(area);
}

void PrlWebFormWindowController::revealContent()
{
    m_webView->show();
    m_progressIndicator->hide();
    m_messageTextField->hide();
}

void PrlWebFormWindowController::revealErrorContent()
{
    m_progressIndicator->hide();
    // The web view is left as it is, still hidden if no earlier load revealed it, and the text
    // replaces the loading message.
    m_messageTextField->setText(localized("Failed to load content."));
}

// Shown behind every visible window: below the backmost one, or normally when none is visible.
void PrlWebFormWindowController::revealWindowOrderedBack()
{
    QWidget* const window = this->window();
    if (window->isVisible())
        return;
    QWidgetList const windows = QApplication::topLevelWidgets();
    bool const othersVisible = std::any_of(windows.cbegin(), windows.cend(),
                                           [window](QWidget* other) { return other != window && other->isVisible() && other->isWindow(); });
    if (!othersVisible) {
        showWindow();
        return;
    }
    // Set before show() so that the window does not take the focus, and cleared afterwards so that
    // a later show can activate it.
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->show();
    window->lower();
    window->setAttribute(Qt::WA_ShowWithoutActivating, false);
    windowDidReveal();
}

void PrlWebFormWindowController::windowWillClose(QWidget*)
{
    auto& list = forms();
    auto const found = std::find_if(list.begin(), list.end(), [this](auto const& form) { return form.get() == this; });
    if (found == list.end())
        return;
    // Ownership is given up before the erase, which would otherwise delete the form at once, in
    // the middle of its own method.
    found->release()->deleteLater();  // the close event is still under way
    list.erase(found);
}

// ---- requests, links and windows

QUrl PrlWebFormWindowController::willSendRequest(appframe::WebView&, QUrl const& url)
{
    // A key equal to the full address wins over one equal to the path. The key "/style.css"
    // replaces that path on whatever host, and an address that matches neither goes out unchanged.
    for (auto const& [key, replacement] : m_form.overrideURLs.asKeyValueRange())
        if (key == url.toString())
            return replacement;
    auto const byPath = m_form.overrideURLs.constFind(url.path());
    return byPath != m_form.overrideURLs.constEnd() ? *byPath : url;
}

appframe::NavigationPolicy PrlWebFormWindowController::decidePolicyForNavigation(appframe::WebView&, QUrl const&, bool, bool)
{
    // Links followed inside the form load in place; requests for new windows are decided
    // separately below.
    return appframe::NavigationPolicy::Load;
}

// Windows asked for by links and scripts open in the browser; a script's window without an
// address opens nothing.
appframe::NavigationPolicy PrlWebFormWindowController::decidePolicyForNewWindow(appframe::WebView&, QUrl const& url)
{
    if (!platform::desktop::Workspace::isWebPage(url))
        return appframe::NavigationPolicy::Ignore;
    platform::desktop::Workspace::shared().openUrl(url);
    return appframe::NavigationPolicy::Ignore;
}

void PrlWebFormWindowController::willShowContextMenu(appframe::WebView& view, QMenu& menu, appframe::ContextMenuTarget const& target)
{
    trimContextMenu(menu, view, target);
}

void PrlWebFormWindowController::trimContextMenu(QMenu& menu, appframe::WebView& view, appframe::ContextMenuTarget const& target)
{
    // Entries are recognised by the view's own QAction objects and not by their text, so the
    // menu's language does not matter.
    QAction* const openLink = view.pageAction(QWebEnginePage::OpenLinkInNewWindow);
    QAction* const kept[] = {view.pageAction(QWebEnginePage::CopyLinkToClipboard), view.pageAction(QWebEnginePage::CopyImageToClipboard),
                             view.pageAction(QWebEnginePage::Copy)};
    // actions() returns a copy of the list, so entries can be taken out during the loop.
    // removeAction() does not delete them.
    for (QAction* const action : menu.actions()) {
        if (action == openLink) {
            // Without an application name the entry drops through to the removal below.
            QString const application = target.link.isValid() ? defaultApplicationLookup()(target.link) : QString();
            if (!application.isEmpty()) {
                action->setText(localized("Open Link with %@").replace(QStringLiteral("%@"), application));
                continue;
            }
        } else if (std::find(std::begin(kept), std::end(kept), action) != std::end(kept)) {
            continue;
        }
        menu.removeAction(action);
    }
    // In place of a search of the selection on the web, which the engine does not offer: sent
    // along the responder chain, so enabled only where a responder performs it.
    if (target.selectedText.isEmpty())
        return;
    auto* const search = new appframe::MenuItem(localized("Search in Orvane!"), "performWebSearch:", {}, &menu);
    search->setRepresentedObject(target.selectedText);
    // value(0) is null when the loop left nothing, and insertAction() then appends; otherwise the
    // search goes on top.
    menu.insertAction(menu.actions().value(0), search);
    search->validate();
}

// ---- the service bridge's forms

void PrlWebFormWindows::showWebForm(Form const& form)
{
    // Shown at once, with the indicator, instead of after the load; if it is still visible when
    // the page arrives, revealWindowOrderedBack() leaves it where it is.
    PrlWebFormWindowController::webForm(form)->showWindow();
}
