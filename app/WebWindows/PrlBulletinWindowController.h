#pragma once
// The bulletin: the maker's news page for the program, a web form of fixed address, size and
// colour. It opens by itself after login at most once per interval the ads feed sets (unless
// switched off for the feed's turn-on code), or on command. The page must carry meta "width" and
// "height"; it receives the login cookies under "prln" names (secure cookies: only https pages of
// the site get them), and its script may call window.external's "OpenURL" (web pages only),
// "IMConversation" and "CloseWindow", nothing else. The window's main frame stays on the
// bulletin's origin, the only one the script object answers: a link to another opens in the
// browser, and a redirect away is refused. Main thread only.

#include "app/WebWindows/PrlBulletinAtLogin.h"
#include "app/WebWindows/PrlWebFormWindowController.h"

class PrlAppUser;
class PrlPreferences;

class PrlBulletinWindowController : public PrlWebFormWindowController {
public:
    using Environment = PrlBulletinAtLogin::Environment;

    PrlBulletinWindowController(PrlPreferences& preferences, PrlAppUser& account, Environment environment);
    ~PrlBulletinWindowController() override;

    // The shared controller, made on first use (its window shows on showWindow()).
    static PrlBulletinWindowController& sharedController();
    static bool hasSharedController();
    // After login: made (hidden, placed behind the other windows once the page is accepted) when
    // due and enabled and none exists yet. One that is refused goes again, with its web view.
    static void showBulletinWindowAtLogin();

    // The page's calls, as the script object makes them.
    void performOpenURLString(QString const& url, bool signIn);
    void performShowConversation(QString const& userID, QString const& message);
    void performCloseWindow();

    appframe::NavigationPolicy decidePolicyForNavigation(appframe::WebView& view, QUrl const& url, bool userInitiated,
                                                         bool mainFrame) override;

protected:
    bool validateContent(PageSize const& page) override;
    void contentRefused() override;
    void windowDidReveal() override;
    void windowDidBecomeKey(QWidget* window) override;
    void windowWillClose(QWidget* window) override;

private:
    void setupWebKitCookies();
    // The shared controller goes, later (its window may be closing).
    void release();

    PrlPreferences& m_preferences;
    PrlAppUser& m_account;
    Environment m_environment;
    bool m_hasBeenShown = false;
    bool m_closed = false;
};
