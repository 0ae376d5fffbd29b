#include "app/WebWindows/PrlBulletinWindowController.h"

#include <QNetworkCookie>
#include <QPointer>

#include "app/Application/PrlMainController.h"
#include "app/Conversations/Controllers/PrlConversationController.h"
#include "app/PreferencePanes/PrlGeneralPreferences.h"
#include "app/Preferences/PrlPreferences.h"
#include "app/Services/PrlSessionCollaborators.h"
#include "app/Users/PrlAppUser.h"
#include "app/Users/PrlUserController.h"
#include "platform/appframe/Bundle.h"
#include "platform/desktop/Workspace.h"

namespace {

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
    QString address = bundle.localizedString(QStringLiteral("http://%@/?intl=us&os=mac&ver=%@"), {}, QStringLiteral("URLs"));
    PrlMainController* const main = PrlMainController::sharedController();
    for (QString const& value : {preferences.contentFeedServer(), main ? main->numericVersionString() : QString()})
        if (qsizetype const at = address.indexOf(QStringLiteral("%@")); at >= 0)
            address.replace(at, 2, value);
    form.url = QUrl(address);
    form.title = bundle.localizedString(QStringLiteral("Parlane Bulletin"));
    form.frameAutosaveName = QStringLiteral("BulletinWindow");
    form.size = QSizeF(645, 550);  // no menu bar over the windows here
    form.autoSize = true;
    form.backgroundColor = QColor::fromRgbF(0.933f, 0.933f, 0.933f, 1.0f);
    return form;
}

} // namespace

PrlBulletinWindowController::Environment PrlBulletinWindowController::Environment::program()
{
    return {
        .feedIntervalMinutes = [] { return 1440; },
        .feedDisableCode = [] { return 0; },
        .showConversation =
            [](QString const& userID, QString const& message) {
                PrlUserPtr const user = PrlUserController::sharedController().userWithID(userID, 0);
                PrlDiscussionViews* const views = PrlDiscussionViews::shared();
                if (!user || !views)
                    return;
                PrlConversationPtr const conversation = PrlConversationController::sharedController().getConversationAs(nullptr, user);
                if (!conversation)
                    return;
                if (!message.isEmpty())
                    views->setTextInputString(conversation.get(), message);
                views->bringToFront(conversation.get());
            },
    };
}

PrlBulletinWindowController::PrlBulletinWindowController(PrlPreferences& preferences, PrlAppUser& account, Environment environment)
    : PrlWebFormWindowController(bulletinForm(preferences), false), m_preferences(preferences), m_account(account),
      m_environment(std::move(environment))
{
    setupWebKitCookies();
    window();  // starts the page load
    auto object = std::make_shared<appframe::ScriptObject>();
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
    webView()->setScriptObject(QStringLiteral("external"), object);
    webView()->load(request());  // again, with the script object in place
}

PrlBulletinWindowController::~PrlBulletinWindowController() = default;

bool PrlBulletinWindowController::isTimeToShowBulletin(PrlPreferences& preferences, int intervalMinutes, QDateTime const& now)
{
    QDateTime const shown = preferences.bulletinDisplayDate().toDateTime();
    if (!shown.isValid())
        return true;
    auto const interval = qint32(qint64(intervalMinutes) * 60);
    return shown.secsTo(now) > interval;
}

PrlBulletinWindowController& PrlBulletinWindowController::sharedController()
{
    if (!shared())
        shared() = new PrlBulletinWindowController(PrlPreferences::sharedPreferences(), PrlAppUser::currentAppUser(), Environment::program());
    return *shared();
}

bool PrlBulletinWindowController::hasSharedController() { return !shared().isNull(); }

void PrlBulletinWindowController::showBulletinWindowAtLogin()
{
    if (shared())
        return;
    Environment const environment = Environment::program();
    PrlPreferences& preferences = PrlPreferences::sharedPreferences();
    if (isTimeToShowBulletin(preferences, environment.feedIntervalMinutes()) &&
        PrlGeneralPreferences::isBulletinEnabled(preferences, environment.feedDisableCode()))
        sharedController();
}

bool PrlBulletinWindowController::validateContent(PageSize const& page) { return page.isHTML && page.hasMetaWidth && page.hasMetaHeight; }

// The login cookies, renamed "prln<name>", as secure cookies of the service's site.
void PrlBulletinWindowController::setupWebKitCookies()
{
    QUrl const site(m_preferences.bundle().localizedString(siteAddress, {}, QStringLiteral("URLs")));
    for (QVariant const& text : m_account.cookies()) {
        QList<QNetworkCookie> const parsed = QNetworkCookie::parseCookies(text.toString().toUtf8());
        if (parsed.isEmpty())
            continue;
        QNetworkCookie cookie = parsed.first();
        cookie.setName("prln" + cookie.name());
        cookie.normalize(site);
        cookie.setSecure(true);
        appframe::CookieStore::shared().setCookie(cookie);
    }
}

void PrlBulletinWindowController::windowDidReveal()
{
    if (std::exchange(m_hasBeenShown, true))
        return;
    m_preferences.setBulletinDisplayDate(QDateTime::currentDateTime());
    m_preferences.setBulletinHasBeenShown(true);
}

void PrlBulletinWindowController::windowDidBecomeKey(QWidget*) { windowDidReveal(); }

void PrlBulletinWindowController::windowWillClose(QWidget*)
{
    m_closed = true;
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
    if (std::exchange(m_closed, true))
        return;
    window()->close();
}
