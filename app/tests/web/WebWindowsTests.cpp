// The alerts window and the web form windows, over pages that nginx serves on loopback.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QNetworkCookie>
#include <QProgressBar>
#include <QUuid>

#include "app/Services/PrlWebPages.h"
#include "app/Users/PrlUser.h"
#include "app/WebWindows/PrlBulletinWindowController.h"
#include "app/WebWindows/PrlWebAlert.h"
#include "app/WebWindows/PrlWebAlertController.h"
#include "app/WebWindows/PrlWebFormWindowController.h"
#include "app/tests/ModelFixture.h"
#include "platform/appframe/testing/AppTesting.h"
#include "platform/desktop/Workspace.h"
#include "testing/HttpPeers.h"

using appframe::test::pumpUntil;

namespace {

struct RecordingMain : PrlMainControllerServices {
    QStringList launched;
    void launchOrvaneURLWithLogin(QUrl const& url) override { launched << url.toString(); }
};

class WebWindows : public ::testing::Test {
protected:
    WebWindows()
    {
        platform::desktop::Workspace::setShared(&workspace);
        PrlMainControllerServices::setShared(&main);
    }
    ~WebWindows() override
    {
        PrlWebFormWindowController::dispose();
        QCoreApplication::processEvents();
        PrlMainControllerServices::setShared(nullptr);
        platform::desktop::Workspace::setShared(nullptr);
    }

    bool serve()
    {
        std::filesystem::create_directories(dir.file("root"));
        dir.write("root/meta.html", "<html><head><meta name=\"width\" content=\"400\"><meta name=\"height\" content=\"300px\">"
                                    "</head><body style=\"margin:0\"><a id=\"l\" href=\"http://elsewhere.test/\">x</a>"
                                    "<img src=\"missing.png\"></body></html>");
        dir.write("root/widthonly.html", "<html><head><meta name=\"width\" content=\"400\"></head><body></body></html>");
        dir.write("root/opens.html", "<html><body><script>window.open('http://popup.test/page')</script></body></html>");
        dir.write("root/styled.html", "<html><head><link rel=\"stylesheet\" href=\"/remote.css\"></head><body>s</body></html>");
        dir.write("root/remote.css", "body { color: rgb(1, 2, 3) }");
        dir.write("root/local.css", "body { color: rgb(4, 5, 6) }");
        return nginx.start(dir, dir.file("root"));
    }
    QUrl page(QString const& name) const { return QUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(nginx.port).arg(name)); }
    static PrlWebFormWindowController::Form form(QUrl const& url, bool singleton = false)
    {
        PrlWebFormWindowController::Form f;
        f.url = url;
        f.title = "Form";
        f.size = QSizeF(380, 290);
        f.autoSize = true;
        f.isSingleton = singleton;
        return f;
    }
    static bool loaded(PrlWebFormWindowController* form)
    {
        QPointer<QProgressBar> const spinner = form->progressIndicator();
        return pumpUntil([spinner] { return !spinner || spinner->isHidden(); }, std::chrono::seconds(30)) && spinner;
    }
    QStringList browsed()
    {
        QStringList urls;
        for (auto const& request : std::exchange(workspace.requests, {}))
            urls << request.target;
        return urls;
    }

    ModelFixture model;
    platform::desktop::RecordingWorkspace workspace;
    RecordingMain main;
    peer_test::TempDir dir;
    peer_test::NginxServer nginx;
};

TEST_F(WebWindows, PlainAlertsShowNewestFirstUntilTheWindowCloses)
{
    PrlWebAlertController alerts;
    auto const add = [&](QString const& html) {
        alerts.addAlert(PrlWebAlert::alertWithID(8, 0, "<alert editurl=\"https://a.test/e\"><![CDATA[" + html + "]]></alert>",
                                                 model.registry, model.prefs));
    };
    // The page's text once it reads as expected (or what it read last).
    auto const bodyText = [&](QString const& expected) {
        QString text;
        pumpUntil([&] {
            text = alerts.webView()->stringByEvaluatingJavaScript("document.body ? document.body.innerText : ''").simplified();
            return text == expected;
        }, std::chrono::seconds(30));
        return text;
    };
    add("<p>A</p>");
    add("<p>B <a id=\"go\" href=\"https://news.orvane.test/b\">more</a></p>");
    ASSERT_TRUE(alerts.window()->isVisible());
    EXPECT_EQ(bodyText("B more A"), "B more A");
    EXPECT_EQ(alerts.editURL(), QUrl("https://a.test/e"));

    alerts.webView()->evaluateScriptSync("document.getElementById('go').click()");
    ASSERT_TRUE(pumpUntil([&] { return !main.launched.isEmpty(); }));
    EXPECT_EQ(main.launched, QStringList{"https://news.orvane.test/b"}) << "the link opens signed in";
    QCoreApplication::processEvents();
    EXPECT_EQ(bodyText("B more A"), "B more A") << "the page stays";
    alerts.webView()->evaluateScriptSync("window.open('https://win.orvane.test/')");
    ASSERT_TRUE(pumpUntil([&] { return main.launched.size() == 2; }));
    EXPECT_EQ(main.launched[1], "https://win.orvane.test/");

    alerts.window()->close();
    EXPECT_TRUE(alerts.html().isNull());
    add("<p>C</p>");
    EXPECT_EQ(bodyText("C"), "C");
    alerts.editPressed();
    EXPECT_EQ(main.launched.last(), "https://alerts.orvane.net/");
}

TEST_F(WebWindows, FormsAreMadeOncePerSingletonAddressAndOtherwiseCascade)
{
    QUrl const url("http://127.0.0.1:1/form");
    PrlWebFormWindowController* const first = PrlWebFormWindowController::webForm(form(url, true));
    PrlWebFormWindowController::Form other = form(url, true);
    other.title = "Other";
    EXPECT_EQ(PrlWebFormWindowController::webForm(other), first);
    EXPECT_EQ(first->window()->windowTitle(), "Form");
    EXPECT_FALSE(first->shouldCascade());
    first->showWindow();
    PrlWebFormWindowController* const second = PrlWebFormWindowController::webForm(form(url));
    PrlWebFormWindowController* const third = PrlWebFormWindowController::webForm(form(url));
    EXPECT_NE(second, third);
    EXPECT_TRUE(third->shouldCascade());
    EXPECT_EQ(third->window()->pos(), first->window()->pos() + QPoint(20, 20)) << "the second window cascades";
    EXPECT_EQ(PrlWebFormWindowController::openForms().size(), 3u);
    EXPECT_EQ(first->messageTextField()->text(), QString::fromUtf8("Loading\u2026"));

    first->window()->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(PrlWebFormWindowController::openForms().size(), 2u);
    PrlWebFormWindowController::dispose();
    EXPECT_TRUE(PrlWebFormWindowController::openForms().empty());
}

TEST_F(WebWindows, PagesSizeTheWindowByTheirMetaSizeAndFailuresShowTheMessage)
{
    ASSERT_TRUE(serve()) << "nginx missing";
    struct Case {
        QString page;
        QString frameName;
        bool shown;
        QSize size;      // empty: the document's size
        QPoint shift;
    } const cases[] = {
        {"meta.html", "", true, {400, 300}, {-10, -5}},  // a 404 image of the page changes nothing
        {"meta.html", "WebFormTest " + QUuid::createUuid().toString(), true, {400, 300}, {0, 0}},
        {"missing.html", "", false, {}, {}},
        {"widthonly.html", "", true, {}, {}},
    };
    for (Case const& c : cases) {
        PrlWebFormWindowController::Form f = form(page(c.page));
        f.frameAutosaveName = c.frameName;
        PrlWebFormWindowController* const shown = PrlWebFormWindowController::webForm(f);
        QPoint const origin = shown->window()->pos();
        ASSERT_TRUE(pumpUntil([&] { return shown->httpStatusCode() != 0 && shown->window()->isVisible() == c.shown &&
                                           (shown->progressIndicator()->isHidden()); }, std::chrono::seconds(30)))
            << c.page.toStdString();
        if (!c.shown) {
            EXPECT_EQ(shown->httpStatusCode(), 404);
            EXPECT_EQ(shown->messageTextField()->text(), "Failed to load content.");
            EXPECT_TRUE(shown->webView()->isHidden());
            shown->window()->close();
            continue;
        }
        EXPECT_EQ(shown->httpStatusCode(), 200);
        EXPECT_FALSE(shown->webView()->isHidden());
        EXPECT_TRUE(shown->messageTextField()->isHidden());
        if (!c.size.isEmpty()) {
            EXPECT_EQ(shown->window()->size(), c.size) << c.page.toStdString();
            EXPECT_EQ(shown->window()->pos() - origin, c.shift) << c.frameName.toStdString();
        } else {
            EXPECT_NE(shown->window()->size(), QSize(400, 0));
        }
        shown->window()->close();
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(browsed().isEmpty());

    struct Shift {
        int difference, shift;
    } const shifts[] = {{3, 1}, {-3, -1}, {20, 10}, {0, 0}};
    for (Shift const& s : shifts) {
        QRect const fitted = PrlWebFormWindowController::fittedFrame({100, 100, 50, 50}, {50, 50}, {50 + s.difference, 50}, false);
        EXPECT_EQ(fitted, QRect(100 - s.shift, 100, 50 + s.difference, 50)) << s.difference;
    }
}

TEST_F(WebWindows, ScriptWindowsGoToTheBrowserAndRequestsAreReplaced)
{
    ASSERT_TRUE(serve()) << "nginx missing";
    PrlWebFormWindowController* const opener = PrlWebFormWindowController::webForm(form(page("opens.html")));
    ASSERT_TRUE(loaded(opener));
    opener->webView()->evaluateScript("window.open('http://popup.test/page')", [](appframe::ScriptResult const&) {});
    ASSERT_TRUE(pumpUntil([&] { return !workspace.requests.isEmpty(); }, std::chrono::seconds(30)));
    EXPECT_EQ(browsed(), QStringList{"http://popup.test/page"});
    EXPECT_FALSE(opener->window()->isHidden() && QApplication::topLevelWidgets().size() > 2) << "no window of the program opens";

    PrlWebFormWindowController::Form styled = form(page("styled.html"));
    styled.overrideURLs.insert("/remote.css", page("local.css"));
    PrlWebFormWindowController* const replaced = PrlWebFormWindowController::webForm(styled);
    ASSERT_TRUE(loaded(replaced));
    EXPECT_EQ(replaced->webView()->stringByEvaluatingJavaScript("getComputedStyle(document.body).color"), "rgb(4, 5, 6)");
}

TEST_F(WebWindows, TheContextMenuKeepsCopyItemsAndOpensLinksOnlyWithAnApplication)
{
    ASSERT_TRUE(serve()) << "nginx missing";
    PrlWebFormWindowController* const shown = PrlWebFormWindowController::webForm(form(page("meta.html")));
    ASSERT_TRUE(loaded(shown));
    appframe::WebView& view = *shown->webView();
    for (QString const& application : {QString("Browser"), QString()}) {
        PrlWebFormWindowController::setDefaultApplicationLookup([application](QUrl const&) { return application; });
        QMenu menu;
        menu.addAction(view.pageAction(QWebEnginePage::OpenLinkInNewWindow));
        menu.addAction(view.pageAction(QWebEnginePage::CopyLinkToClipboard));
        menu.addAction(view.pageAction(QWebEnginePage::Back));
        menu.addAction(view.pageAction(QWebEnginePage::Copy));
        menu.addAction(view.pageAction(QWebEnginePage::ViewSource));
        PrlWebFormWindowController::trimContextMenu(menu, view, QUrl("http://elsewhere.test/"));
        QStringList titles;
        for (QAction* const action : menu.actions())
            titles << action->text();
        QStringList expected{view.pageAction(QWebEnginePage::CopyLinkToClipboard)->text(), view.pageAction(QWebEnginePage::Copy)->text()};
        if (!application.isEmpty())
            expected.prepend("Open Link with Browser");
        EXPECT_EQ(titles, expected);
    }
    PrlWebFormWindowController::setDefaultApplicationLookup(nullptr);
}

} // namespace

namespace {

class Bulletin : public WebWindows {
protected:
    bool serveBulletin(std::string const& page)
    {
        std::filesystem::create_directories(dir.file("root"));
        dir.write("root/index.html", page);
        if (!nginx.start(dir, dir.file("root")))
            return false;
        model.prefs.setContentFeedServer(QStringLiteral("127.0.0.1:%1").arg(nginx.port));
        return true;
    }
    PrlBulletinWindowController* make()
    {
        return new PrlBulletinWindowController(model.prefs, account, {.feedIntervalMinutes = [] { return 1440; },
                                                                      .feedDisableCode = [] { return 0; },
                                                                      .showConversation = [this](QString const& id, QString const& text) {
                                                                          conversations << id + ":" + text;
                                                                      }});
    }
    PrlAppUser account{model.prefs, model.registry, false};
    QStringList conversations;
};

TEST_F(Bulletin, APageWithoutMetaHeightIsRefused)
{
    ASSERT_TRUE(serveBulletin("<html><head><meta name=\"width\" content=\"400\"></head><body>news</body></html>")) << "nginx missing";
    model.prefs.setCurrentUser(PrlUser::initWithID("me", 0));
    PrlBulletinWindowController* const due = make();
    ASSERT_TRUE(pumpUntil([&] { return due->httpStatusCode() != 0 && due->progressIndicator()->isHidden(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(due->window()->isVisible()) << "never shown when due at login";
    EXPECT_EQ(due->messageTextField()->text(), "Failed to load content.");
    EXPECT_FALSE(model.prefs.bulletinDisplayDate().isValid()) << "nothing is stored, the next login tries again";
    delete due;
}

TEST_F(Bulletin, ThePageGetsPrefixedCookiesAndOnlyItsThreeCallsUntilItClosesTheWindow)
{
    ASSERT_TRUE(serveBulletin("<html><head><meta name=\"width\" content=\"500\"><meta name=\"height\" content=\"400\"></head>"
                              "<body>news</body></html>")) << "nginx missing";
    model.prefs.setCurrentUser(PrlUser::initWithID("me", 0));
    account.setCookies({"T=z=xyz; path=/", "not a cookie"});
    PrlBulletinWindowController* const shown = make();
    ASSERT_TRUE(pumpUntil([&] { return shown->window()->isVisible(); }, std::chrono::seconds(30)));
    EXPECT_EQ(shown->window()->size(), QSize(500, 400));
    EXPECT_TRUE(model.prefs.bulletinDisplayDate().isValid());
    EXPECT_TRUE(model.prefs.bulletinHasBeenShown());
    ASSERT_TRUE(pumpUntil([] {
        for (QNetworkCookie const& cookie : appframe::CookieStore::shared().cookiesForHost("www.orvane.net"))
            if (cookie.name() == "prlnT" && cookie.value() == "z=xyz" && cookie.isSecure())
                return true;
        return false;
    }));

    auto const call = [&](QString const& script) { shown->webView()->evaluateScriptSync(script); QCoreApplication::processEvents(); };
    call("window.external.OpenURL('https://news.orvane.test/a', true)");
    call("window.external.OpenURL('file:///etc/passwd', false)");
    call("window.external.OpenURL('http://news.orvane.test/b', false)");
    ASSERT_TRUE(pumpUntil([&] { return main.launched.size() == 1 && workspace.requests.size() == 1; }));
    EXPECT_EQ(main.launched, QStringList{"https://news.orvane.test/a"});
    EXPECT_EQ(browsed(), QStringList{"http://news.orvane.test/b"}) << "a local file is not opened";
    call("window.external.IMConversation('kim', 'hello')");
    ASSERT_TRUE(pumpUntil([&] { return !conversations.isEmpty(); }));
    EXPECT_EQ(shown->webView()->stringByEvaluatingJavaScript("typeof window.external.Other"), "undefined");

    QPointer<QWidget> const window = shown->window();
    call("window.external.CloseWindow()");
    ASSERT_TRUE(pumpUntil([&] { return !window || !window->isVisible(); }));
    call("window.external.IMConversation('kim', 'again'); window.external.OpenURL('https://x.test/', true)");
    QCoreApplication::processEvents();
    EXPECT_EQ(conversations, QStringList{"kim:hello"}) << "calls after CloseWindow do nothing";
    EXPECT_EQ(main.launched.size(), 1);
    delete shown;
}

} // namespace
