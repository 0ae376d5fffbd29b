#pragma once
// The bulletin after login, decided before any web view is made. When it is due (the ads feed's
// interval has passed) and switched on (not for the feed's turn-on code), its page is first asked
// for with the program's own HTTP client; only a page that is there and acceptable (an answer of
// 200 to 299 of HTML carrying meta "width" and "height") is handed to the bulletin's window, which
// the web module makes. A service without a bulletin page, or one that answers with an error,
// thus costs one request and no web engine. Main thread only.

#include <QByteArray>
#include <QDateTime>
#include <QLoggingCategory>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

#include "platform/urlloading/UrlLoader.h"

class PrlAdsCache;
class PrlPreferences;

Q_DECLARE_LOGGING_CATEGORY(bulletinLog)

class PrlBulletinAtLogin {
public:
    // What the bulletin takes from the program.
    struct Environment {
        // The ads feed's cache; null when there is none.
        std::function<PrlAdsCache const*()> adsCache;
        // Opens a conversation with the user of the ID, with the message in its entry when not empty.
        std::function<void(QString const&, QString const&)> showConversation;
        static Environment program();

        // The feed's minutes between two showings (1440 without a cache) and its turn-on code (0).
        int feedIntervalMinutes() const;
        int feedDisableCode() const;

    private:
        PrlAdsCache const& ads() const;
    };

    // The page read to decide: a larger one is not a bulletin.
    static constexpr qint64 largestPage = 256 * 1024;

    // The bulletin's address on the content feed's server.
    static QUrl bulletinURL(PrlPreferences& preferences);
    static bool isTimeToShowBulletin(PrlPreferences& preferences, int intervalMinutes, QDateTime const& now = QDateTime::currentDateTime());
    // Due by the feed's interval and not switched off for the feed's turn-on code.
    static bool isDueAtLogin(PrlPreferences& preferences, Environment const& environment,
                             QDateTime const& now = QDateTime::currentDateTime());
    // Whether an answer is a page the bulletin's window accepts.
    static bool isAcceptablePage(platform::urlloading::UrlResponse const& response, QByteArray const& body);

    // `show` makes the bulletin's window; asks go through the loader (not retained), or through
    // one of its own made for each ask when none is given.
    PrlBulletinAtLogin(PrlPreferences& preferences, Environment environment, std::function<void()> show,
                       platform::urlloading::UrlLoader* loader = nullptr);
    ~PrlBulletinAtLogin();
    PrlBulletinAtLogin(PrlBulletinAtLogin const&) = delete;
    PrlBulletinAtLogin& operator=(PrlBulletinAtLogin const&) = delete;

    // After login: asks for the page when the bulletin is due and no ask is under way; shows it
    // when it is acceptable.
    void check();
    bool isAsking() const { return !m_ask.isNull(); }

private:
    void answered(bool acceptable);

    PrlPreferences& m_preferences;
    Environment const m_environment;
    std::function<void()> const m_show;
    platform::urlloading::UrlLoader* const m_loader;
    std::unique_ptr<platform::urlloading::UrlLoader> m_ownLoader;
    QPointer<platform::urlloading::UrlLoad> m_ask;
};
