#pragma once
// Opens the service's web pages signed in as the account. For the browser it asks the login
// server for a one-time cookie token (sending the login cookies) and opens the server's
// reset-cookies-by-token address, which signs the browser in and goes on to the page; for the
// program's own web views it builds the reset-cookies address that carries the login cookies.
// Whether links open signed in is the user's choice, asked once. The login server is reached over
// https only: its addresses carry the token and the login cookies. Only an answer of status 200
// that is one word of visible characters is a token; without one (an error page, a failed
// request) the page opens signed out. Main thread only.

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <map>
#include <memory>

class PrlAppUser;
class PrlPreferences;

namespace platform::urlloading {
class UrlLoad;
class UrlLoader;
}

class PrlLaunchURLController : public QObject {
    Q_OBJECT
public:
    PrlLaunchURLController(PrlPreferences& preferences, PrlAppUser& account);
    ~PrlLaunchURLController() override;
    // Over the shared preferences and the current account, made on first use.
    static PrlLaunchURLController& sharedController();

    // Opens the page in the browser: signed in when the user agreed (asked once), else plainly.
    void launchOrvaneURLWithLogin(QUrl const& url);
    void launchOrvaneURLWithLogin(QString const& url) { launchOrvaneURLWithLogin(QUrl(url)); }

    // The login server's address that signs a web view in and continues to the URL; the URL
    // itself when the account has no login cookies.
    QUrl resetCookiesURLForURL(QUrl const& url) const;
    QUrl resetCookiesURLForURL(QUrl const& url, QString const& token) const;
    // The cookie text before its first ";" (the name=value part).
    static QString sanctifyCookieString(QString const& cookie);

    // The token requests still waiting for their answer.
    int pendingLaunches() const { return int(m_launches.size()); }

private:
    struct Launch;
    // Whether the link opens signed in: the stored answer, or the user's answer to the question.
    bool signsIn();
    void startSignedInLaunch(QUrl const& url);
    void finish(Launch* launch);
    QString loginServer() const;

    PrlPreferences& m_preferences;
    PrlAppUser& m_account;
    std::unique_ptr<platform::urlloading::UrlLoader> m_loader;
    std::map<Launch*, std::unique_ptr<Launch>> m_launches;
};
