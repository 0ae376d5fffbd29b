#pragma once
// The bulletin: the maker's news page for the program, a web form of fixed address, size and
// colour. It opens by itself after login at most once per interval the ads feed sets (unless
// switched off for the feed's turn-on code), or on command. The page must carry meta "width" and
// "height"; it receives the login cookies under "prln" names (secure cookies: only https pages of
// the site get them), and its script may call window.external's "OpenURL" (web pages only),
// "IMConversation" and "CloseWindow", nothing else. The window's main frame stays on the
// bulletin's origin, the only one the script object answers: a link to another opens in the
// browser, and a redirect away is refused. Main thread only.

#include <QDateTime>

#include <functional>
#include <memory>

#include "app/WebWindows/PrlWebFormWindowController.h"

class PrlAdsCache;
class PrlAppUser;
class PrlPreferences;

class PrlBulletinWindowController : public PrlWebFormWindowController {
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

    PrlBulletinWindowController(PrlPreferences& preferences, PrlAppUser& account, Environment environment);
    ~PrlBulletinWindowController() override;

    static bool isTimeToShowBulletin(PrlPreferences& preferences, int intervalMinutes, QDateTime const& now = QDateTime::currentDateTime());
    // Due by the feed's interval and not switched off for the feed's turn-on code.
    static bool isDueAtLogin(PrlPreferences& preferences, Environment const& environment,
                             QDateTime const& now = QDateTime::currentDateTime());
    // The shared controller, made on first use (its window shows on showWindow()).
    static PrlBulletinWindowController& sharedController();
    static bool hasSharedController();
    // After login: made (hidden, placed behind the other windows once the page is accepted) when
    // due and enabled and none exists yet.
    static void showBulletinWindowAtLogin();

    // The page's calls, as the script object makes them.
    void performOpenURLString(QString const& url, bool signIn);
    void performShowConversation(QString const& userID, QString const& message);
    void performCloseWindow();

    appframe::NavigationPolicy decidePolicyForNavigation(appframe::WebView& view, QUrl const& url, bool userInitiated,
                                                         bool mainFrame) override;

protected:
    bool validateContent(PageSize const& page) override;
    void windowDidReveal() override;
    void windowDidBecomeKey(QWidget* window) override;
    void windowWillClose(QWidget* window) override;

private:
    void setupWebKitCookies();

    PrlPreferences& m_preferences;
    PrlAppUser& m_account;
    Environment m_environment;
    bool m_hasBeenShown = false;
    bool m_closed = false;
};
