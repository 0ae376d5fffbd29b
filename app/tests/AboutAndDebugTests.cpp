// The about window's texts, the update feed's signature check, the Debug menu's logging switch on
// the foundation's root logger and the diagnostic log.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTest>
#include <QTextBrowser>

#include <tuple>

#include "app/Application/PrlAboutWindowController.h"
#include "app/Application/PrlUpdaterDelegate.h"
#include "app/Debug/PrlDebugController.h"
#include "app/Debug/PrlDiagnosticLog.h"
#include "app/UI/PrlURLButton.h"
#include "app/tests/ContentFeedFixture.h"
#include "app/tests/EverythingLogged.h"
#include "nyx/Log/NyxLog.h"
#include "nyx/Log/NyxLogLogger.h"
#include "platform/appframe/Menu.h"

namespace {

TEST(AboutWindow, ShowsTheBundlesNameVersionCreditsAndLinks)
{
    PrlAboutWindowController about;
    EXPECT_EQ(about.nameTextField()->text(), "Parlane");
    EXPECT_EQ(about.versionTextField()->text(), "Version 3.0.1b2 (482)");
    EXPECT_TRUE(about.copyrightTextField()->text().startsWith("Copyright"));
    EXPECT_TRUE(about.creditsTextView()->toPlainText().contains("free software"));
    EXPECT_FALSE(about.appIconImageView()->pixmap().isNull());
    // The buttons belong to the window above; the pointers are good only while it lives.
    struct Case {
        PrlURLButton* button;
        char const* title;
        char const* url;
    };
    for (Case const& c : {Case{about.copyrightNoticesButton(), "Copyrights", "https://www.parlane.invalid/copyright.php"},
                          Case{about.privacyPolicyButton(), "Privacy Policy",
                               "https://info.parlane.invalid/privacy/us/orvane/parlane/mac/details.html"},
                          Case{about.termsOfServiceButton(), "Terms of Service", "https://info.parlane.invalid/info/terms/parlane.html"}}) {
        EXPECT_EQ(c.button->title(), c.title);
        EXPECT_EQ(c.button->url().toString(), c.url);
    }
}

// Escape and Ctrl+W close it, whether or not the window with the main menu and its Close Window
// (Ctrl+W) is on screen.
TEST(AboutWindow, ClosesWithEscapeAndCtrlW)
{
    PrlAboutWindowController about;
    QMainWindow friendList;
    // The main window takes ownership of the menu bar. Its item carries the same Ctrl+W as the
    // about window, so with friendList on screen two windows have a use for the key.
    friendList.setMenuBar(new appframe::MainMenu([](appframe::MainMenu& bar) {
        bar.addMenuNamed(QStringLiteral("File"))->addItem(QStringLiteral("Close Window"), "performClose:", QKeySequence(Qt::CTRL | Qt::Key_W));
    }));
    for (bool const menuShown : {false, true}) {
        friendList.setVisible(menuShown);
        for (auto const& [what, key, modifiers] : {std::tuple{"Escape", Qt::Key_Escape, Qt::NoModifier}, {"Ctrl+W", Qt::Key_W, Qt::ControlModifier}}) {
            SCOPED_TRACE(std::string(what) + (menuShown ? " with the main menu" : " alone"));
            // Each key closes the window, so it is shown again for each of the four combinations.
            about.showWindow();
            // Without an active window there may be no focus widget, and the key would not take
            // the path of a real key press.
            ASSERT_TRUE(QTest::qWaitForWindowActive(about.window()));
            // The key goes to the widget that has the focus, as a user's would, so a text view
            // that swallowed Escape would be noticed. The window itself gets it only when nothing
            // has the focus.
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : about.window(), key, modifiers);
            EXPECT_FALSE(about.window()->isVisible());
        }
    }
}

TEST(UpdateFeed, IsTakenOnlyWithTheMakersSignatureOnItsRss)
{
    ContentFeedFixture feeds;
    REQUIRE_SIGNER();
    EXPECT_FALSE(PrlUpdaterDelegate::updaterShouldPromptForPermissionToCheckForUpdates());
    QString const rss = "<channel><item><title>Parlane 3.1</title></item></channel>";
    // The element comes with its signature, and the cases differ in what is put around it or
    // changed in it.
    QString const signedRss = ContentFeedFixture::signedElement("rss", rss);
    struct Case {
        char const* what;
        QByteArray feed;
        bool taken;
    };
    // The forged feed changes a copy of the signed text, so the later cases still have a good one.
    // In the last case the signature is good, but the byte C3 must be followed by a continuation
    // byte and 28 is none, so the encoding alone is the reason to refuse it.
    Case const cases[] = {
        {"signed", ("<feed>" + signedRss + "</feed>").toUtf8(), true},
        {"forged", ("<feed>" + QString(signedRss).replace("3.1", "6.6") + "</feed>").toUtf8(), false},
        {"unsigned", ("<feed><rss>" + rss + "</rss></feed>").toUtf8(), false},
        {"the rss element as the root", signedRss.toUtf8(), false},
        {"not XML", "<feed><rss", false},
        {"not UTF-8", "<feed a=\"\xc3\x28\">" + signedRss.toUtf8() + "</feed>", false},
    };
    for (Case const& c : cases)
        EXPECT_EQ(PrlUpdaterDelegate::validateContentFeed(c.feed), c.taken) << c.what;
}

class DebugMenu : public ::testing::Test {
protected:
    // The root logger is shared by the whole process. The destructor also runs after a failed
    // ASSERT, so the tests that follow find the level as it was.
    ~DebugMenu() override { NyxLog::rootLogger()->setLevel(level); }
    // Read while the fixture is being built, before the test's body can change it.
    NyxLogLevel const level = NyxLog::rootLogger()->level();
};

TEST_F(DebugMenu, SwitchesTheRootLoggerAndItsItemFollows)
{
    NyxLogLevel configured = NyxLogLevel::Off;
    // The controller gets a function and not a value, so the new value given to configured further
    // down is seen by the next startLogging.
    PrlDebugController debug([&] { return configured; });
    appframe::Menu* const menu = debug.debugMenu();
    EXPECT_EQ(debug.debugMenu(), menu) << "built once";
    QStringList titles;
    for (appframe::MenuItem* item : menu->items())
        titles << (item->isSeparator() ? "-" : item->title());
    // This order also fixes the indexes used below: 0 is Logging and 3 is OrvHTTP.
    EXPECT_EQ(titles, (QStringList{"Logging", "-", "Nyx", "OrvHTTP", "KALO"}));
    EXPECT_EQ(menu->title(), "Debug");
    appframe::MenuItem* const logging = menu->items()[0];

    // Starts from a known state, whatever level the process came with.
    debug.stopLogging();
    EXPECT_FALSE(debug.isLogging());
    EXPECT_EQ(logging->state(), appframe::ControlState::Off);
    // Each trigger turns logging over. Switching on with Off configured would leave the log
    // silent, so every level is taken then; the second trigger goes back to Off.
    logging->trigger();
    EXPECT_EQ(NyxLog::rootLogger()->level(), NyxLogLevel::All) << "configured Off: every level";
    EXPECT_EQ(logging->state(), appframe::ControlState::On);
    logging->trigger();
    EXPECT_EQ(NyxLog::rootLogger()->level(), NyxLogLevel::Off);
    configured = NyxLogLevel::Warn;
    debug.startLogging();
    EXPECT_EQ(NyxLog::rootLogger()->level(), NyxLogLevel::Warn);
    EXPECT_TRUE(debug.isNyxFiltered() && debug.isOrvHTTPFiltered() && debug.isKALOFiltered());
    EXPECT_TRUE(debug.validateMenuItem(*menu->items()[3]));
}

TEST_F(DebugMenu, TheDiagnosticLogWritesItsTextAsItStands)
{
    NyxSharedPtr<EverythingLogged> const lines(new EverythingLogged);
    // If the text were used as a format, the percent signs would be read as conversions without
    // arguments. The umlaut shows that UTF-8 gets through as well.
    PrlDiagnosticLog_("Signing in %d%s%n as ümlaut");
    lines->stop();
    EXPECT_TRUE(lines->text().contains("Signing in %d%s%n as ümlaut")) << lines->text().toStdString();
}

} // namespace
