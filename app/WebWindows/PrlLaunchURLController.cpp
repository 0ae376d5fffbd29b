#include "app/WebWindows/PrlLaunchURLController.h"

#include <QLoggingCategory>

#include <algorithm>

#include "app/ContentFeeds/OrvContentController.h"
#include "app/Preferences/PrlPreferences.h"
#include "app/UI/PrlAlert.h"
#include "platform/appframe/Bundle.h"
#include "app/Users/PrlAppUser.h"
#include "app/Utility/PrlStringAdditions.h"
#include "platform/desktop/Workspace.h"
#include "platform/urlloading/UrlLoader.h"

using platform::urlloading::UrlLoad;
using platform::urlloading::UrlLoader;
using platform::urlloading::UrlRequest;

Q_LOGGING_CATEGORY(signedInLaunchLog, "parlane.weblaunch")

struct PrlLaunchURLController::Launch {
    QUrl url;
    int status = 0;
    QByteArray answer;
    QPointer<UrlLoad> load;
};

namespace {

// A token answer is a short text; anything longer is no token.
constexpr qint64 largestTokenAnswer = 4096;

// The token of a login server's answer: one word of visible ASCII, less one final line end; empty
// for anything else (an error page, "ERROR", a text with blanks or control characters).
QString tokenOfAnswer(int status, QByteArray answer)
{
    if (status != 200)
        return {};
    if (answer.endsWith('\n'))
        answer.chop(1);
    bool const word = !answer.isEmpty() && std::ranges::all_of(answer, [](char c) { return c > ' ' && c < 0x7f; });
    return word && answer != "ERROR" ? QString::fromLatin1(answer) : QString();
}

QString encoded(QString const& text) { return PrlStringAdditions::stringByEncodingIllegalURLCharacters(text); }

} // namespace

PrlLaunchURLController::PrlLaunchURLController(PrlPreferences& preferences, PrlAppUser& account)
    : m_preferences(preferences), m_account(account), m_loader(std::make_unique<UrlLoader>())
{
}

PrlLaunchURLController::~PrlLaunchURLController()
{
    for (auto& [key, launch] : m_launches)
        if (launch->load)
            launch->load->cancel();
}

PrlLaunchURLController& PrlLaunchURLController::sharedController()
{
    static PrlLaunchURLController controller(PrlPreferences::sharedPreferences(), PrlAppUser::currentAppUser());
    return controller;
}

QString PrlLaunchURLController::loginServer() const { return m_preferences.defaultLoginServer(); }

void PrlLaunchURLController::launchOrvaneURLWithLogin(QUrl const& url)
{
    if (signsIn())
        startSignedInLaunch(url);
    else
        platform::desktop::Workspace::shared().openUrl(url);
}

bool PrlLaunchURLController::signsIn()
{
    if (m_preferences.propertySignInFlag())
        return true;
    if (m_preferences.propertySignInDontWarn())
        return false;
    appframe::Bundle& bundle = m_preferences.bundle();
    std::unique_ptr<PrlAlert> const alert(PrlAlert::alertWithMessageText(
        bundle.localizedString(QStringLiteral("Parlane")), bundle.localizedString(QStringLiteral("Yes")),
        bundle.localizedString(QStringLiteral("No")), {},
        bundle.localizedString(QStringLiteral("Do you want to be signed in automatically when you click an Orvane! link in Parlane?"))));
    alert->setShowsCheckbox(true);
    alert->setCheckboxText(bundle.localizedString(QStringLiteral("Do not ask me again.")));
    alert->setCheckboxState(0);
    bool const yes = alert->runModal() == appframe::AlertDefaultReturn;
    if (yes)
        m_preferences.setPropertySignInFlag(true);
    m_preferences.setPropertySignInDontWarn(alert->checkboxState() == 1);
    return yes;
}

void PrlLaunchURLController::startSignedInLaunch(QUrl const& url)
{
    UrlRequest request;
    request.url = QUrl(QStringLiteral("https://%1/config/cookie_token").arg(loginServer()));
    request.cachePolicy = platform::urlloading::CachePolicy::ReloadIgnoringCache;
    request.bodyLimit = largestTokenAnswer;
    request.redirectAllowed = [](QUrl const&) { return false; };  // the cookies go to the login server only
    PrlRequest::configureOrvaneCookies(request, m_account);

    auto owned = std::make_unique<Launch>();
    Launch* const launch = owned.get();
    launch->url = url;
    m_launches.emplace(launch, std::move(owned));
    launch->load = m_loader->load(
        request, {.response = [launch](platform::urlloading::UrlResponse const& response) { launch->status = response.status; },
                  .data = [launch](QByteArray const& data) { launch->answer += data; },
                  .finished = [this, launch] { finish(launch); },
                  .failed = [this, launch](platform::urlloading::UrlLoadError const& error) {
                      qCInfo(signedInLaunchLog, "the sign-in token could not be had: %s", qPrintable(error.text));
                      finish(launch);
                  }});
}

void PrlLaunchURLController::finish(Launch* launch)
{
    auto const found = m_launches.find(launch);
    if (found == m_launches.end())
        return;
    std::unique_ptr<Launch> const done = std::move(found->second);
    m_launches.erase(found);
    // Without a token the page still opens, signed out: the click is not lost.
    QString const token = tokenOfAnswer(done->status, done->answer);
    QUrl const address = token.isEmpty() ? QUrl() : resetCookiesURLForURL(done->url, token);
    if (!address.isValid())
        qCInfo(signedInLaunchLog, "the login server gave no sign-in token (HTTP status %d): the page opens signed out", done->status);
    platform::desktop::Workspace::shared().openUrl(address.isValid() ? address : done->url);
}

QUrl PrlLaunchURLController::resetCookiesURLForURL(QUrl const& url, QString const& token) const
{
    return QUrl(QStringLiteral("https://%1/config/reset_cookies_token?.done=%2&.token=%3")
                    .arg(loginServer(), encoded(url.toString(QUrl::FullyEncoded)), encoded(token)),
                QUrl::StrictMode);
}

QUrl PrlLaunchURLController::resetCookiesURLForURL(QUrl const& url) const
{
    QVariantList const cookies = m_account.cookies();
    if (cookies.isEmpty())
        return url;
    QString text = QStringLiteral("https://%1/config/reset_cookies?ver=2&.done=%2").arg(loginServer(), encoded(url.toString(QUrl::FullyEncoded)));
    for (QVariant const& each : cookies) {
        QString const cookie = each.toString();
        if (cookie.size() > 2)
            text += QStringLiteral("&.") + cookie.left(2).toLower() + encoded(sanctifyCookieString(cookie));
    }
    return QUrl(text, QUrl::StrictMode);
}

QString PrlLaunchURLController::sanctifyCookieString(QString const& cookie)
{
    if (cookie.size() <= 2)
        return cookie;
    qsizetype const end = cookie.indexOf(u';');
    return end < 0 ? cookie : cookie.left(end);
}
