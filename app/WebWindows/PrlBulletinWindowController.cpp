/*
 * Runs the bulletin's window and answers the calls of its page. The constructor copies the login
 * cookies, creates the window and installs the "external" script object, whose three methods lead
 * to the perform functions. Usually one shared controller exists, held by a QPointer:
 * sharedController() makes it, and release() drops it when the window closes or an unseen page is
 * refused. The first reveal stores the display date from which the login check measures its
 * interval.
 */
#include "app/WebWindows/PrlBulletinWindowController.h"

#include <QNetworkCookie>
#include <QPointer>

#include "app/Preferences/PrlPreferences.h"
#include "app/Services/PrlSessionCollaborators.h"
#include "app/Users/PrlAppUser.h"
#include "platform/appframe/Bundle.h"
#include "platform/desktop/Workspace.h"

namespace {

// The QPointer turns null when the controller is deleted by any route, so callers test it and
// never meet a dangling pointer. It does not own the controller.
QPointer<PrlBulletinWindowController>& shared()
{
    static QPointer<PrlBulletinWindowController> controller;
    return controller;
}

QString const siteAddress = QStringLiteral("https://www.orvane.net/");

PrlWebFormWindowController::Form bulletinForm(PrlPreferences& preferences)
{
    appframe::Bundle& bundle = preferences.bundle();
    PrlWebFormWindowController::Form form;
    form.url = PrlBulletinAtLogin::bulletinURL(preferences);
    form.title = bundle.localizedString(QStringLiteral("Parlane Bulletin"));
    form.frameAutosaveName = QStringLiteral("BulletinWindow");
    form.size = QSizeF(645, 550);  // no menu bar over the windows here
    form.autoSize = true;
    // 0.933 of full intensity is about 238 of 255, a light grey.
    form.backgroundColor = QColor::fromRgbF(0.933f, 0.933f, 0.933f, 1.0f);
    return form;
}

} // namespace

PrlBulletinWindowController::PrlBulletinWindowController(PrlPreferences& preferences, PrlAppUser& account, Environment environment)
    : PrlWebFormWindowController(bulletinForm(preferences), false), m_preferences(preferences), m_account(account),
      m_environment(std::move(environment))
{
    // The cookies go into the store before window() starts the first load, so that they are there
    // for the page's first request.
    setupWebKitCookies();
    window();  // starts the page load
    auto object = std::make_shared<appframe::ScriptObject>();
    // The script object is held by shared pointer and may outlive the controller, so its methods
    // keep a guarded pointer and do nothing once the controller is gone. QVariantList::value()
    // gives an empty variant for an argument the script left out, which becomes an empty string or
    // false.
    QPointer<PrlBulletinWindowController> const self(this);
    object->addMethod(QStringLiteral("OpenURL"), [self](QVariantList const& arguments) {
        if (self)
            self->performOpenURLString(arguments.value(0).toString(), arguments.value(1).toBool());
        return QVariant();
    });
    object->addMethod(QStringLiteral("IMConversation"), [self](QVariantList const& arguments) {
        if (self)
            self->performShowConversation(arguments.value(0).toString(), arguments.value(1).toString());
        return QVariant();
    });
    object->addMethod(QStringLiteral("CloseWindow"), [self](QVariantList const&) {
        if (self)
            self->performCloseWindow();
        return QVariant();
    });
    webView()->setScriptObject(QStringLiteral("external"), object, url());
    webView()->load(request());  // again, with the script object in place
}

PrlBulletinWindowController::~PrlBulletinWindowController() = default;

PrlBulletinWindowController& PrlBulletinWindowController::sharedController()
{
    // The controller has no parent here; release() is what deletes it.
    if (!shared())
        shared() = new PrlBulletinWindowController(PrlPreferences::sharedPreferences(), PrlAppUser::currentAppUser(), Environment::program());
    return *shared();
}

bool PrlBulletinWindowController::hasSharedController() { return !shared().isNull(); }

void PrlBulletinWindowController::showBulletinWindowAtLogin()
{
    // An existing controller is left alone, whether shown or hidden. Making one is enough, as the
    // constructor starts the load.
    if (!shared() && PrlBulletinAtLogin::isDueAtLogin(PrlPreferences::sharedPreferences(), Environment::program()))
        sharedController();
}

// The main frame stays on the bulletin's origin; a link to another (the engine counts a script's
// move as one) opens in the browser.
appframe::NavigationPolicy PrlBulletinWindowController::decidePolicyForNavigation(appframe::WebView&, QUrl const& url, bool userInitiated,
                                                                                  bool mainFrame)
{
    // Frames inside the page may load from other origins; the rule binds the main frame only.
    if (!mainFrame || appframe::isSameOrigin(this->url(), url))
        return appframe::NavigationPolicy::Load;
    // A move that is not user-initiated is dropped without opening the browser, so the page cannot
    // open it there unasked.
    if (userInitiated && platform::desktop::Workspace::isWebPage(url))
        platform::desktop::Workspace::shared().openUrl(url);
    return appframe::NavigationPolicy::Ignore;
}

bool PrlBulletinWindowController::validateContent(PageSize const& page) { return page.isHTML && page.hasMetaWidth && page.hasMetaHeight; }

// A bulletin that was never shown (due at login) goes with its web view; one opened by command
// shows the failure until it is closed.
void PrlBulletinWindowController::contentRefused()
{
    if (!window()->isVisible())
        release();
}

// The login cookies, renamed "prln<name>", as secure cookies of the service's site.
void PrlBulletinWindowController::setupWebKitCookies()
{
    QUrl const site(m_preferences.bundle().localizedString(siteAddress, {}, QStringLiteral("URLs")));
    for (QVariant const& text : m_account.cookies()) {
        // Text that gives no cookie is skipped, and only the first cookie of each text is used.
        QList<QNetworkCookie> const parsed = QNetworkCookie::parseCookies(text.toString().toUtf8());
        if (parsed.isEmpty())
            continue;
        QNetworkCookie cookie = parsed.first();
        // A cookie "A" becomes "prlnA". normalize() then fills in a missing domain and path from
        // the site's address, which must happen before the cookie is stored.
        cookie.setName("prln" + cookie.name());
        cookie.normalize(site);
        cookie.setSecure(true);
        appframe::CookieStore::shared().setCookie(cookie);
    }
}

void PrlBulletinWindowController::windowDidReveal()
{
    // Reached from both the reveal and the window becoming key, so the exchange lets only the
    // first call through. A window never revealed leaves the date untouched, and the bulletin
    // stays due at the next login.
    if (std::exchange(m_hasBeenShown, true))
        return;
    m_preferences.setBulletinDisplayDate(QDateTime::currentDateTime());
    m_preferences.setBulletinHasBeenShown(true);
}

void PrlBulletinWindowController::windowDidBecomeKey(QWidget*) { windowDidReveal(); }

void PrlBulletinWindowController::windowWillClose(QWidget*)
{
    // The controller lives on until the event loop deletes it; the flag makes script calls
    // arriving in between do nothing.
    m_closed = true;
    release();
}

void PrlBulletinWindowController::release()
{
    // Only the shared controller deletes itself; one constructed directly is left to its owner.
    // The pointer is cleared first, so sharedController() can make a new one before this one is
    // gone. Deletion is put off because the caller may be running inside the window's or the
    // page's own code.
    if (shared() == this) {
        shared() = nullptr;
        deleteLater();
    }
}

// Remote content: only web pages open, never local files or other handlers.
void PrlBulletinWindowController::performOpenURLString(QString const& url, bool signIn)
{
    if (m_closed)
        return;
    QUrl const address(url);
    if (!platform::desktop::Workspace::isWebPage(address))
        return;
    // With sign-in asked for but no main controller services, nothing opens: the address is not
    // passed to the browser without the login.
    if (PrlMainControllerServices* const main = signIn ? PrlMainControllerServices::shared() : nullptr)
        main->launchOrvaneURLWithLogin(address);
    else if (!signIn)
        platform::desktop::Workspace::shared().openUrl(address);
}

void PrlBulletinWindowController::performShowConversation(QString const& userID, QString const& message)
{
    if (!m_closed && m_environment.showConversation)
        m_environment.showConversation(userID, message);
}

void PrlBulletinWindowController::performCloseWindow()
{
    // The flag is set before close(), so a repeated CloseWindow from the page, or one after the
    // user closed the window, returns here.
    if (std::exchange(m_closed, true))
        return;
    window()->close();
}
