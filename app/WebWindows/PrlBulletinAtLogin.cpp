/*
 * Decides at login whether the bulletin is worth a window. check() asks isDueAtLogin(), which
 * joins the feed's interval with the preference, then loads the page into buffers shared by the
 * callbacks. When the load ends, isAcceptablePage() judges the answer and answered() clears the
 * ask and calls the show function given at construction. Both endings of a load must go through
 * answered(), because until m_ask is null another check() does nothing.
 */
#include "app/WebWindows/PrlBulletinAtLogin.h"

#include <QObject>
#include <QRegularExpression>

#include "app/Application/PrlMainController.h"
#include "app/ContentFeeds/OrvContentController.h"
#include "app/ContentFeeds/PrlSystemCaches.h"
#include "app/Conversations/Controllers/PrlConversationController.h"
#include "app/PreferencePanes/PrlGeneralPreferences.h"
#include "app/Preferences/PrlPreferences.h"
#include "app/Services/PrlSessionCollaborators.h"
#include "app/Users/PrlUserController.h"
#include "platform/appframe/Bundle.h"

Q_LOGGING_CATEGORY(bulletinLog, "parlane.bulletin")

using platform::urlloading::UrlLoad;
using platform::urlloading::UrlLoadCallbacks;
using platform::urlloading::UrlLoader;
using platform::urlloading::UrlRequest;
using platform::urlloading::UrlResponse;

PrlBulletinAtLogin::Environment PrlBulletinAtLogin::Environment::program()
{
    // Both functions look up the shared controllers when called, not when the environment is made.
    // The cast gives null when the "ads" cache is absent or of another type, and ads() handles
    // that.
    return {
        .adsCache = [] { return dynamic_cast<PrlAdsCache const*>(OrvContentController::sharedController().cache(QStringLiteral("ads"))); },
        .showConversation =
            [](QString const& userID, QString const& message) {
                PrlUserPtr const user = PrlUserController::sharedController().userWithID(userID, 0);
                PrlDiscussionViews* const views = PrlDiscussionViews::shared();
                if (!user || !views)
                    return;
                PrlConversationPtr const conversation = PrlConversationController::sharedController().getConversationAs(nullptr, user);
                if (!conversation)
                    return;
                // An empty message leaves the entry's text as it is, so a draft there is not
                // wiped.
                if (!message.isEmpty())
                    views->setTextInputString(conversation.get(), message);
                views->bringToFront(conversation.get());
            },
    };
}

PrlAdsCache const& PrlBulletinAtLogin::Environment::ads() const
{
    // Static because the function returns a reference: the stand-by cache must outlive the call.
    // It holds the values of a default-made PrlAdsCache.
    static PrlAdsCache const beforeAnyFeed;
    PrlAdsCache const* const cache = adsCache ? adsCache() : nullptr;
    return cache ? *cache : beforeAnyFeed;
}

int PrlBulletinAtLogin::Environment::feedIntervalMinutes() const { return ads().bulletinIntervalMinutes(); }

int PrlBulletinAtLogin::Environment::feedDisableCode() const { return ads().bulletinDisableCode(); }

QUrl PrlBulletinAtLogin::bulletinURL(PrlPreferences& preferences)
{
    QString address = preferences.bundle().localizedString(QStringLiteral("http://%@/?intl=us&os=mac&ver=%@"), {}, QStringLiteral("URLs"));
    PrlMainController* const main = PrlMainController::sharedController();
    // Each value replaces the first "%@" still left, so the order matters: server first, version
    // second. With version 1.2 the address ends in "ver=1.2"; without a main controller the
    // version is empty and it ends in "ver=". A localized address with fewer placeholders simply
    // ignores the values left over.
    for (QString const& value : {preferences.contentFeedServer(), main ? main->numericVersionString() : QString()})
        if (qsizetype const at = address.indexOf(QStringLiteral("%@")); at >= 0)
            address.replace(at, 2, value);
    return QUrl(address);
}

bool PrlBulletinAtLogin::isTimeToShowBulletin(PrlPreferences& preferences, int intervalMinutes, QDateTime const& now)
{
    QDateTime const shown = preferences.bulletinDisplayDate().toDateTime();
    // No valid date is stored, as before the first showing, so the bulletin counts as due.
    if (!shown.isValid())
        return true;
    auto const interval = qint32(qint64(intervalMinutes) * 60);
    // The comparison is strict: for 1440 minutes the interval is 86400 seconds, so the bulletin is
    // not due after exactly 86400 and is due after 86401. A stored date in the future gives a
    // negative difference and is not due either.
    return shown.secsTo(now) > interval;
}

bool PrlBulletinAtLogin::isDueAtLogin(PrlPreferences& preferences, Environment const& environment, QDateTime const& now)
{
    return isTimeToShowBulletin(preferences, environment.feedIntervalMinutes(), now) &&
           PrlGeneralPreferences::isBulletinEnabled(preferences, environment.feedDisableCode());
}

bool PrlBulletinAtLogin::isAcceptablePage(UrlResponse const& response, QByteArray const& body)
{
    if (response.status < 200 || response.status > 299)
        return false;
    QByteArray type;
    // The header name matches in any case, and the last Content-Type wins if there are several.
    // Trimming and lower case let "Text/HTML; charset=utf-8" pass the test below, while
    // "text/html5" fails it.
    for (auto const& [name, value] : response.headers)
        if (name.compare("Content-Type", Qt::CaseInsensitive) == 0)
            type = value.trimmed().toLower();
    if (type != "text/html" && !type.startsWith("text/html;"))
        return false;
    // The meta elements the window sizes itself by; the window checks the page again as loaded.
    static QRegularExpression const meta(QStringLiteral(R"(<meta\s[^>]*\bname\s*=\s*["']?(width|height)["'\s/>])"),
                                         QRegularExpression::CaseInsensitiveOption);
    // One match stands for one meta element, so width and height need an element each, in either
    // order. The name must be the whole word: name="width" counts, but name="viewport" with
    // "width=" in its content does not.
    bool width = false, height = false;
    for (QRegularExpressionMatch const& match : meta.globalMatch(QString::fromUtf8(body))) {
        width = width || match.captured(1).compare(u"width", Qt::CaseInsensitive) == 0;
        height = height || match.captured(1).compare(u"height", Qt::CaseInsensitive) == 0;
    }
    return width && height;
}

PrlBulletinAtLogin::PrlBulletinAtLogin(PrlPreferences& preferences, Environment environment, std::function<void()> show,
                                       UrlLoader* loader)
    : m_preferences(preferences), m_environment(std::move(environment)), m_show(std::move(show)), m_loader(loader)
{
}

PrlBulletinAtLogin::~PrlBulletinAtLogin()
{
    // The load's callbacks hold a plain pointer to this object, so a load still under way must not
    // be left running past it.
    if (m_ask)
        m_ask->cancel();
}

void PrlBulletinAtLogin::check()
{
    // Without a content feed server there is no page to ask for.
    if (isAsking() || m_preferences.contentFeedServer().isEmpty() || !isDueAtLogin(m_preferences, m_environment))
        return;
    QUrl const url = bulletinURL(m_preferences);
    UrlLoader* loader = m_loader;
    // The loader made here must live until the load has ended, so it is a member and not a local;
    // answered() disposes of it.
    if (!loader) {
        m_ownLoader = std::make_unique<UrlLoader>();
        loader = m_ownLoader.get();
    }
    UrlRequest request;
    request.url = url;
    request.bodyLimit = largestPage;
    request.timeLimit = std::chrono::seconds(30);
    // Scheme and host must both stay the same, so a redirect from http to https on the same host
    // is not allowed either.
    request.redirectAllowed = [url](QUrl const& target) { return target.scheme() == url.scheme() && target.host() == url.host(); };
    // The callbacks run after check() has returned, so the answer and the body live on the heap,
    // shared by the callbacks that fill them and the one that reads them.
    auto const response = std::make_shared<UrlResponse>();
    auto const body = std::make_shared<QByteArray>();
    UrlLoadCallbacks callbacks;
    callbacks.response = [response](UrlResponse const& answer) { *response = answer; };
    callbacks.data = [body](QByteArray const& piece) { body->append(piece); };
    callbacks.finished = [this, response, body] {
        bool const acceptable = isAcceptablePage(*response, *body);
        if (!acceptable)
            qCInfo(bulletinLog, "No bulletin to show: %s answered %d", qPrintable(response->url.toDisplayString()), response->status);
        answered(acceptable);
    };
    // A failed load ends as an unacceptable page does: nothing is shown, and a later check() may
    // ask again.
    callbacks.failed = [this, url](platform::urlloading::UrlLoadError const& error) {
        qCInfo(bulletinLog, "No bulletin to show: %s did not load (%s)", qPrintable(url.toDisplayString()), qPrintable(error.text));
        answered(false);
    };
    // From here isAsking() is true. The QPointer also turns null by itself if the load object is
    // destroyed.
    m_ask = loader->load(request, std::move(callbacks));
}

void PrlBulletinAtLogin::answered(bool acceptable)
{
    m_ask = nullptr;
    // Giving up ownership empties the member, so the next check() can make a new loader while the
    // old one waits for the event loop to delete it.
    if (m_ownLoader)
        m_ownLoader.release()->deleteLater();  // its load is still reporting
    if (acceptable && m_show)
        m_show();
}
