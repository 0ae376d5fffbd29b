// The alerts window and the web form windows, over pages that nginx serves on loopback.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QNetworkCookie>
#include <QProgressBar>
#include <QUuid>
#include <QWebEngineScript>

#include <optional>

#include "app/Services/PrlWebPages.h"
#include "app/Users/PrlUser.h"
#include "app/WebWindows/PrlBulletinWindowController.h"
#include "app/WebWindows/PrlWebAlert.h"
#include "app/WebWindows/PrlWebAlertController.h"
#include "app/WebWindows/PrlWebFormWindowController.h"
#include "app/tests/ModelFixture.h"
#include "platform/appframe/Application.h"
#include "platform/appframe/Menu.h"
#include "platform/appframe/testing/AppTesting.h"
#include "platform/desktop/Workspace.h"
#include "testing/HttpPeers.h"

using appframe::test::pumpUntil;

namespace {

// The expression's value in the application's own script world, which runs also where the page's
// scripts are off; invalid when there is no answer.
QVariant applicationValue(appframe::WebView& view, QString const& expression)
{
    // The answer is shared with the callback because runJavaScript returns at once and the wait
    // can time out. A late answer then writes into memory that the callback still owns, not into a
    // local that has gone.
    auto const answer = std::make_shared<std::optional<QVariant>>();
    view.page()->runJavaScript(expression, QWebEngineScript::ApplicationWorld, [answer](QVariant const& value) { *answer = value; });
    pumpUntil([&] { return answer->has_value(); });
    return answer->value_or(QVariant());
}

// The page's text once it reads as expected (or what it read last).
QString bodyText(appframe::WebView& view, QString const& expected)
{
    // Polls rather than reading once, since the page loads while events are pumped. document.body
    // can still be null then and counts as empty text. simplified() turns the line breaks between
    // blocks into single spaces, so the paragraphs "B" and "A" read as "B A".
    QString text;
    pumpUntil([&] {
        text = applicationValue(view, "document.body ? document.body.innerText : ''").toString().simplified();
        return text == expected;
    }, std::chrono::seconds(30));
    // After a timeout this is the last text read, so the caller's comparison prints what the page
    // held instead.
    return text;
}

// Stands in for the main controller's services. An address in launched went the signed-in way,
// while one in the workspace's requests went to the plain browser; the tests tell the two routes
// apart by where an address turns up.
struct RecordingMain : PrlMainControllerServices {
    QStringList launched;
    void launchOrvaneURLWithLogin(QUrl const& url) override { launched << url.toString(); }
};

// Puts recorders in place of the shared main services and workspace, so that a link opened by a
// page ends up in a list instead of a real browser. The shared pointers refer to members of the
// fixture and so must be taken back before those members go.
class WebWindows : public ::testing::Test {
protected:
    WebWindows()
    {
        platform::desktop::Workspace::setShared(&workspace);
        PrlMainControllerServices::setShared(&main);
    }
    ~WebWindows() override
    {
        // The forms go first and the events they leave behind are handled while the recorders are
        // still set. In the other order a closing form could reach for shared services that are
        // already null.
        PrlWebFormWindowController::dispose();
        QCoreApplication::processEvents();
        PrlMainControllerServices::setShared(nullptr);
        platform::desktop::Workspace::setShared(nullptr);
    }

    // Writes the pages, then starts the server over them, and returns false when it does not
    // start. The two style sheets differ in colour alone, so the computed colour tells which one a
    // page got. In meta.html one size has the suffix "px" and the other has none.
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
    // A form that sizes itself to its page, starting from 380 by 290. Tests change the copy they
    // get before passing it to webForm.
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
    // True when the load has ended, whether it succeeded or not. The spinner is held weakly since
    // the form may go during the wait: the wait then ends, but the result is false because there
    // is no form left to look at.
    static bool loaded(PrlWebFormWindowController* form)
    {
        QPointer<QProgressBar> const spinner = form->progressIndicator();
        return pumpUntil([spinner] { return !spinner || spinner->isHidden(); }, std::chrono::seconds(30)) && spinner;
    }
    // Takes the recorded requests and leaves the list empty, so a second call reports just what
    // came after the first.
    QStringList browsed()
    {
        QStringList urls;
        for (auto const& request : std::exchange(workspace.requests, {}))
            urls << request.target;
        return urls;
    }

    // Members are destroyed in reverse order: the server goes before the directory that it serves,
    // and the recorders before the model.
    ModelFixture model;
    platform::desktop::RecordingWorkspace workspace;
    RecordingMain main;
    peer_test::TempDir dir;
    peer_test::NginxServer nginx;
};

TEST_F(WebWindows, PlainAlertsShowNewestFirstUntilTheWindowCloses)
{
    PrlWebAlertController alerts;
    // The HTML travels inside a CDATA section, so its tags stay plain text to the XML parser and
    // arrive in the page unchanged.
    auto const add = [&](QString const& html) {
        alerts.addAlert(PrlWebAlert::alertWithID(8, 0, "<alert editurl=\"https://a.test/e\"><![CDATA[" + html + "]]></alert>",
                                                 model.registry, model.prefs));
    };
    add("<p>A</p>");
    // Taken once, after the first alert, and used to the end of the test. The view must therefore
    // outlast further alerts and the closing of the window.
    appframe::WebView& view = *alerts.webView();
    // One link is plain and the other asks for a new window. They take different paths through the
    // web engine but must both end in a signed-in launch.
    add("<p>B <a id=\"go\" href=\"https://news.orvane.test/b\">more</a> <a id=\"win\" target=\"_blank\" "
        "href=\"https://win.orvane.test/\">window</a></p>");
    ASSERT_TRUE(alerts.window()->isVisible());
    EXPECT_EQ(bodyText(view, "B more window A"), "B more window A");
    EXPECT_EQ(alerts.editURL(), QUrl("https://a.test/e"));

    applicationValue(view, "document.getElementById('go').click()");
    ASSERT_TRUE(pumpUntil([&] { return !main.launched.isEmpty(); }));
    EXPECT_EQ(main.launched, QStringList{"https://news.orvane.test/b"}) << "the link opens signed in";
    // Handles what the click left queued before the text is read again, so that a navigation let
    // through by mistake has a chance to show.
    QCoreApplication::processEvents();
    EXPECT_EQ(bodyText(view, "B more window A"), "B more window A") << "the page stays";
    applicationValue(view, "document.getElementById('win').click()");
    ASSERT_TRUE(pumpUntil([&] { return main.launched.size() == 2; }));
    EXPECT_EQ(main.launched[1], "https://win.orvane.test/");

    // Closing the window drops the alerts gathered so far. The next alert then stands alone: the
    // page reads "C", not "C B more window A".
    alerts.window()->close();
    EXPECT_TRUE(alerts.html().isNull());
    add("<p>C</p>");
    EXPECT_EQ(bodyText(view, "C"), "C");
    alerts.editPressed();
    EXPECT_EQ(main.launched.last(), "https://alerts.orvane.net/");
}

// An alert's page runs no script and loads nothing by itself: its frame, its refresh and its
// script launch no page; the link the user clicks does.
TEST_F(WebWindows, AnAlertLaunchesNothingUntilALinkIsClicked)
{
    // The frame, the refresh and the two script statements use different hosts, so the joined list
    // in the failure message names the one that got through.
    PrlWebAlertController alerts;
    alerts.addAlert(PrlWebAlert::alertWithID(8, 0, "<alert editurl=\"https://a.test/e\"><![CDATA["
                                                   "<iframe src=\"https://frame.orvane.test/\"></iframe>"
                                                   "<meta http-equiv=\"refresh\" content=\"0; url=https://refresh.orvane.test/\">"
                                                   "<script>window.open('https://open.orvane.test/');"
                                                   "location.href = 'https://script.orvane.test/'</script>"
                                                   "<p>news <a id=\"go\" href=\"https://news.orvane.test/\">more</a></p>]]></alert>",
                                             model.registry, model.prefs));
    appframe::WebView& view = *alerts.webView();
    // Waits for the text first: an empty launch list means something only once the page has been
    // loaded. The text can be read although the page's scripts are off, as the query runs in the
    // application's world.
    ASSERT_EQ(bodyText(view, "news more"), "news more");
    EXPECT_TRUE(main.launched.isEmpty()) << main.launched.join(' ').toStdString();

    applicationValue(view, "document.getElementById('go').click()");
    ASSERT_TRUE(pumpUntil([&] { return !main.launched.isEmpty(); }));
    EXPECT_EQ(bodyText(view, "news more"), "news more");
    EXPECT_EQ(main.launched, QStringList{"https://news.orvane.test/"});
}

// Each alert reloads the whole page: it holds the newest alerts that fit in 256 KiB, the size of
// the largest alert.
TEST_F(WebWindows, TheAlertsPageHoldsTheNewestAlertsThatFit)
{
    PrlWebAlertController alerts;
    auto const add = [&](QString const& html) {
        alerts.addAlert(PrlWebAlert::alertWithID(8, 0, "<alert editurl=\"https://a.test/e\"><![CDATA[" + html + "]]></alert>",
                                                 model.registry, model.prefs));
    };
    // Two fillers take 200 KiB and fit in 256 KiB together with the short first alert. A third
    // filler brings the total to 300 KiB, so "second" has to go, and "first" goes too: it would
    // still fit, but it is older than the one dropped.
    QString const filler(100 * 1024, u'a');
    add("<p>first</p>");
    add("<p>second</p>" + filler);
    add("<p>third</p>" + filler);
    EXPECT_TRUE(alerts.html().startsWith("<p>third</p>"));
    EXPECT_TRUE(alerts.html().endsWith("<p>first</p>"));
    add("<p>fourth</p>" + filler);
    EXPECT_TRUE(alerts.html().startsWith("<p>fourth</p>"));
    EXPECT_TRUE(alerts.html().endsWith("<p>third</p>" + filler)) << "the oldest go first";
    // The markup "<p>full</p>" has 11 characters, so this alert's HTML is 89 short of the limit.
    // The enclosing alert element takes 54 of those, and the whole stays just within the largest
    // size accepted. It leaves no room in the page for the fourth alert.
    QString const full = "<p>full</p>" + QString(PrlWebAlert::largestData - 100, u'a');
    add(full);
    EXPECT_EQ(alerts.html(), full);
    ASSERT_TRUE(alerts.window()->isVisible());
    // mid(11) cuts off the markup and leaves the run of letters, which gives the full text to wait
    // for. The comparison takes five characters, so a failure does not print a quarter of a
    // million.
    EXPECT_EQ(bodyText(*alerts.webView(), "full " + full.mid(11)).left(5), "full ");
}

TEST_F(WebWindows, FormsAreMadeOncePerSingletonAddressAndOtherwiseCascade)
{
    // This test needs no server: it looks at how the windows are made and placed, not at what they
    // load.
    QUrl const url("http://127.0.0.1:1/form");
    PrlWebFormWindowController* const first = PrlWebFormWindowController::webForm(form(url, true));
    // Same address, different title. A singleton is found by its address, so the form already open
    // comes back and keeps the title that it was made with.
    PrlWebFormWindowController::Form other = form(url, true);
    other.title = "Other";
    EXPECT_EQ(PrlWebFormWindowController::webForm(other), first);
    EXPECT_EQ(first->window()->windowTitle(), "Form");
    EXPECT_FALSE(first->shouldCascade());
    first->showWindow();
    // The same address without the singleton flag makes a new window at every call, even while a
    // singleton for that address is open.
    PrlWebFormWindowController* const second = PrlWebFormWindowController::webForm(form(url));
    PrlWebFormWindowController* const third = PrlWebFormWindowController::webForm(form(url));
    EXPECT_NE(second, third);
    EXPECT_TRUE(third->shouldCascade());
    // The singleton does not cascade, so the third form is the second in the cascade and lies one
    // step of 20 away from it, not two.
    EXPECT_EQ(third->window()->pos(), first->window()->pos() + QPoint(20, 20)) << "the second window cascades";
    EXPECT_EQ(PrlWebFormWindowController::openForms().size(), 3u);
    // The test has pumped no events since the forms were made, so the outcome of the load has not
    // yet replaced this text.
    EXPECT_EQ(first->messageTextField()->text(), QString::fromUtf8("Loading\u2026"));

    // A closed form leaves the list by itself, after which first must not be used. dispose()
    // empties the list at once, without events being handled in between.
    first->window()->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(PrlWebFormWindowController::openForms().size(), 2u);
    PrlWebFormWindowController::dispose();
    EXPECT_TRUE(PrlWebFormWindowController::openForms().empty());
}

TEST_F(WebWindows, PagesSizeTheWindowByTheirMetaSizeAndFailuresShowTheMessage)
{
    ASSERT_TRUE(serve()) << "nginx missing";
    // shift is how far the window's corner moves when the page's size is applied. From 380 by 290
    // to 400 by 300 the window grows by 20 and 10, and keeping its centre moves the corner by -10
    // and -5. With an autosave name the corner stays put; the random part keeps a frame saved by
    // an earlier run from being found.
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
        // Read before events are pumped, so this is the place where the window was made, before
        // the page's size can move it.
        QPoint const origin = shown->window()->pos();
        // A page that fails keeps its window hidden, which is also how it starts. Visibility alone
        // would end that wait at once, so the status code and the hidden spinner have to mark the
        // end.
        ASSERT_TRUE(pumpUntil([&] { return shown->httpStatusCode() != 0 && shown->window()->isVisible() == c.shown &&
                                           (shown->progressIndicator()->isHidden()); }, std::chrono::seconds(30)))
            << c.page.toStdString();
        if (!c.shown) {
            EXPECT_EQ(shown->httpStatusCode(), 404);
            EXPECT_EQ(shown->messageTextField()->text(), "Failed to load content.");
            // isHidden() asks for the widget's own flag. isVisible() would be false in any case
            // inside a window that is not shown, and would prove nothing.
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
            // With a width but no height the page's meta size is not used. The check is that the
            // missing height is not taken for 0.
            EXPECT_NE(shown->window()->size(), QSize(400, 0));
        }
        shown->window()->close();
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(browsed().isEmpty());

    // The corner moves by half the difference, rounded towards zero: 3 gives 1 and -3 gives -1,
    // not -2. For 3 the frame goes from x 100, width 50 to x 99, width 53. The height does not
    // change here, so y stays at 100.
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
    // The script's result is of no use here; what counts is the request that reaches the
    // workspace, so the wait is on that.
    opener->webView()->evaluateScript("window.open('http://popup.test/page')", [](appframe::ScriptResult const&) {});
    ASSERT_TRUE(pumpUntil([&] { return !workspace.requests.isEmpty(); }, std::chrono::seconds(30)));
    EXPECT_EQ(browsed(), QStringList{"http://popup.test/page"});
    EXPECT_FALSE(opener->window()->isHidden() && QApplication::topLevelWidgets().size() > 2) << "no window of the program opens";

    PrlWebFormWindowController::Form styled = form(page("styled.html"));
    // The key is the path alone, while the page asks for the full address on the server. The
    // colour 4, 5, 6 shows that the replacement was loaded; 1, 2, 3 would be the page's own sheet.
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
    // The second round's empty name means that no application opens the link, and the menu then
    // has no item for it.
    for (QString const& application : {QString("Browser"), QString()}) {
        // The name is captured by value, since the stored lookup outlives this round of the loop.
        PrlWebFormWindowController::setDefaultApplicationLookup([application](QUrl const&) { return application; });
        QMenu menu;
        menu.addAction(view.pageAction(QWebEnginePage::OpenLinkInNewWindow));
        menu.addAction(view.pageAction(QWebEnginePage::CopyLinkToClipboard));
        menu.addAction(view.pageAction(QWebEnginePage::Back));
        menu.addAction(view.pageAction(QWebEnginePage::Copy));
        menu.addAction(view.pageAction(QWebEnginePage::ViewSource));
        // The link is given and the selected text is left empty, so no search item is expected. Of
        // the five actions the two that copy stay, in their order, and the open item goes before
        // them.
        PrlWebFormWindowController::trimContextMenu(menu, view, {QUrl("http://elsewhere.test/"), {}});
        QStringList titles;
        for (QAction* const action : menu.actions())
            titles << action->text();
        QStringList expected{view.pageAction(QWebEnginePage::CopyLinkToClipboard)->text(), view.pageAction(QWebEnginePage::Copy)->text()};
        if (!application.isEmpty())
            expected.prepend("Open Link with Browser");
        EXPECT_EQ(titles, expected);
    }
    // The lookup is static and the fixture does not reset it, so it is taken back here to keep it
    // from the tests that follow.
    PrlWebFormWindowController::setDefaultApplicationLookup(nullptr);
}

// A responder at the end of the chain that performs the web search, or not.
struct WebSearcher : appframe::ApplicationDelegate {
    // The sender is the menu item itself, which carries the selected text as its represented
    // object. The cast holds because a menu item is what sends this action in the test.
    void performWebSearch(appframe::Sender sender) { searched << static_cast<appframe::MenuItem*>(sender)->representedObject().toString(); }
    static inline appframe::ActionTable<WebSearcher> const actions{{"performWebSearch:", &WebSearcher::performWebSearch}};
    // Without a table the delegate performs no action, so the same object can sit in the responder
    // chain and still decline the search.
    appframe::ActionTableBase const* actionTable() const override { return performs ? &actions : nullptr; }
    bool performs = false;
    QStringList searched;
};

// A selection gets "Search in Orvane!" first, which goes along the responder chain with the
// selected text: disabled where no responder performs it.
TEST_F(WebWindows, TheContextMenuSearchesASelectionAlongTheResponderChain)
{
    ASSERT_TRUE(serve()) << "nginx missing";
    PrlWebFormWindowController* const shown = PrlWebFormWindowController::webForm(form(page("meta.html")));
    ASSERT_TRUE(loaded(shown));
    appframe::WebView& view = *shown->webView();
    WebSearcher searcher;
    // The searcher is a local, so the former delegate is kept and put back before the searcher
    // goes.
    appframe::ApplicationDelegate* const delegate = appframe::Application::shared().delegate();
    appframe::Application::shared().setDelegate(&searcher);
    for (bool const performs : {false, true}) {
        searcher.performs = performs;
        QMenu menu;
        menu.addAction(view.pageAction(QWebEnginePage::Copy));
        PrlWebFormWindowController::trimContextMenu(menu, view, {{}, "parlane news"});
        ASSERT_EQ(menu.actions().size(), 2);
        auto* const search = qobject_cast<appframe::MenuItem*>(menu.actions().first());
        ASSERT_TRUE(search);
        EXPECT_EQ(search->title(), "Search in Orvane!");
        EXPECT_EQ(search->action(), "performWebSearch:");
        // No target means that the item is sent along the responder chain, which is how it reaches
        // the delegate.
        EXPECT_EQ(search->target(), nullptr);
        EXPECT_TRUE(search->keyEquivalent().isEmpty());
        EXPECT_EQ(search->isEnabled(), performs);
        // Triggered in both rounds. A disabled action ignores trigger(), so the first round leaves
        // nothing behind and exactly one search is recorded in the end.
        search->trigger();
    }
    EXPECT_EQ(searcher.searched, QStringList{"parlane news"});
    QMenu plain;
    plain.addAction(view.pageAction(QWebEnginePage::Copy));
    PrlWebFormWindowController::trimContextMenu(plain, view, {});
    EXPECT_EQ(plain.actions().size(), 1) << "no search without a selection";
    appframe::Application::shared().setDelegate(delegate);
}

// A form whose window closes, or whose forms go at sign-out, while its page keeps the renderer
// busy (so that the page's size is still being read) goes without a word from the page.
TEST_F(WebWindows, AFormThatGoesWhileItsPageIsBusyGoesQuietly)
{
    ASSERT_TRUE(serve()) << "nginx missing";
    // The loop starts from a timer after the load event and holds the renderer for three seconds.
    // A question about the page's size asked in that time stays unanswered while the form goes.
    dir.write("root/busy.html", "<html><head><meta name=\"width\" content=\"400\"><meta name=\"height\" content=\"300\"></head>"
                                "<body onload=\"setTimeout(function () { for (const end = Date.now() + 3000; Date.now() < end;); })\">"
                                "busy</body></html>");
    for (bool const signOut : {false, true}) {
        SCOPED_TRACE(signOut ? "signed out" : "closed");
        PrlWebFormWindowController* const busy = PrlWebFormWindowController::webForm(form(page("busy.html")));
        busy->showWindow();
        // Waits for the status code and not for the spinner: waiting for the load to finish would
        // let the busy time pass.
        ASSERT_TRUE(pumpUntil([&] { return busy->httpStatusCode() != 0; }, std::chrono::seconds(30)));
        if (signOut)
            PrlWebFormWindowController::dispose();
        else
            busy->window()->close();
        // Deferred deletions are sent by hand, as pumping events outside a running loop may leave
        // them pending. The form is then really gone while the renderer is still busy.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(PrlWebFormWindowController::openForms().empty());
    }
}

} // namespace

namespace {

// Serves one page as the bulletin on top of the web form fixture, and records the conversations
// that the page asks for.
class Bulletin : public WebWindows {
protected:
    bool serveBulletin(std::string const& page)
    {
        std::filesystem::create_directories(dir.file("root"));
        dir.write("root/index.html", page);
        if (!nginx.start(dir, dir.file("root")))
            return false;
        // Has to be set before make(), as the controller takes its address from these preferences.
        // The port belongs to the server just started.
        model.prefs.setContentFeedServer(QStringLiteral("127.0.0.1:%1").arg(nginx.port));
        return true;
    }
    // The caller owns the controller and deletes it before the test ends, since the callback
    // writes to this fixture.
    PrlBulletinWindowController* make()
    {
        return new PrlBulletinWindowController(model.prefs, account, {.adsCache = {}, .showConversation = [this](QString const& id, QString const& text) {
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
    // The window is to stay hidden, so its visibility cannot mark the end of the load; the status
    // code and the spinner do.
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
    // The first equals sign splits name from value: "T=z=xyz" becomes the cookie prlnT with the
    // value "z=xyz". The second entry has no equals sign and must not keep the first from being
    // stored.
    account.setCookies({"T=z=xyz; path=/", "not a cookie"});
    PrlBulletinWindowController* const shown = make();
    ASSERT_TRUE(pumpUntil([&] { return shown->window()->isVisible(); }, std::chrono::seconds(30)));
    EXPECT_EQ(shown->window()->size(), QSize(500, 400));
    EXPECT_TRUE(model.prefs.bulletinDisplayDate().isValid());
    EXPECT_TRUE(model.prefs.bulletinHasBeenShown());
    // The cookie store is filled asynchronously, so it is asked again until the cookie turns up.
    ASSERT_TRUE(pumpUntil([] {
        for (QNetworkCookie const& cookie : appframe::CookieStore::shared().cookiesForHost("www.orvane.net"))
            if (cookie.name() == "prlnT" && cookie.value() == "z=xyz" && cookie.isSecure())
                return true;
        return false;
    }));

    // The script returns before its bridge call has reached the program, so the checks below wait
    // for the effect and not for the script.
    auto const call = [&](QString const& script) { shown->webView()->evaluateScriptSync(script); QCoreApplication::processEvents(); };
    call("window.external.OpenURL('https://news.orvane.test/a', true)");
    call("window.external.OpenURL('file:///etc/passwd', false)");
    call("window.external.OpenURL('http://news.orvane.test/b', false)");
    // The second argument chooses the route: true launches signed in, false goes to the browser.
    // The file address is sent before the last call, so had it been opened there would be two
    // requests by now and the wait would fail.
    ASSERT_TRUE(pumpUntil([&] { return main.launched.size() == 1 && workspace.requests.size() == 1; }));
    EXPECT_EQ(main.launched, QStringList{"https://news.orvane.test/a"});
    EXPECT_EQ(browsed(), QStringList{"http://news.orvane.test/b"}) << "a local file is not opened";
    call("window.external.IMConversation('kim', 'hello')");
    ASSERT_TRUE(pumpUntil([&] { return !conversations.isEmpty(); }));
    EXPECT_EQ(shown->webView()->stringByEvaluatingJavaScript("typeof window.external.Other"), "undefined");

    // Held weakly, because closing may delete the window; a null pointer counts as closed.
    QPointer<QWidget> const window = shown->window();
    call("window.external.CloseWindow()");
    ASSERT_TRUE(pumpUntil([&] { return !window || !window->isVisible(); }));
    call("window.external.IMConversation('kim', 'again'); window.external.OpenURL('https://x.test/', true)");
    QCoreApplication::processEvents();
    EXPECT_EQ(conversations, QStringList{"kim:hello"}) << "calls after CloseWindow do nothing";
    EXPECT_EQ(main.launched.size(), 1);
    delete shown;
}

// The main frame stays on the bulletin's origin (here the same host on another port): a link to
// another, clicked or followed by the page's script, opens in the browser, and a frame of that
// origin cannot reach the page's bridge.
TEST_F(Bulletin, TheMainFrameStaysOnItsOriginWhichAloneReachesTheBridge)
{
    ASSERT_TRUE(serveBulletin("<html><head><meta name=\"width\" content=\"500\"><meta name=\"height\" content=\"400\"><script>"
                              "addEventListener('message', function (event) { window.frameAnswer = event.data; });"
                              "</script></head><body><a id=\"away\" href=\"/away.html\">away</a>"
                              "<iframe id=\"frame\"></iframe></body></html>")) << "nginx missing";
    // Qt's own channel script is served next to the pages, so that the foreign page can build a
    // channel itself without the help of the bulletin's page.
    QFile channelScript(":/qtwebchannel/qwebchannel.js");
    ASSERT_TRUE(channelScript.open(QIODevice::ReadOnly));
    dir.write("root/qwebchannel.js", channelScript.readAll().toStdString());
    // A page that goes round the shim to the raw channel.
    dir.write("root/foreign.html", R"(<html><head><script src="/qwebchannel.js"></script><script>
        function report(answer) { parent.postMessage(String(answer), '*'); }
        function call(tries) {
          if (typeof qt === 'undefined' || !qt.webChannelTransport) {
            if (tries < 100) setTimeout(function () { call(tries + 1); }, 10); else report('no transport');
            return;
          }
          new QWebChannel(qt.webChannelTransport, function (channel) {
            channel.objects.bridge.invoke('external', 'IMConversation', ['mallory', 'phish'], function (a) { report(a.error || 'answered'); });
            channel.objects.bridge.invoke('external', 'OpenURL', ['https://phish.test/', true], function () {});
          });
        }
        call(0);
        </script></head><body>foreign</body></html>)");
    // The second port serves the same files, but a different port makes a different origin.
    QString const foreign = QStringLiteral("http://127.0.0.1:%1").arg(nginx.closePort);
    PrlBulletinWindowController* const shown = make();
    ASSERT_TRUE(pumpUntil([&] { return shown->window()->isVisible(); }, std::chrono::seconds(30)));
    appframe::WebView& view = *shown->webView();
    QUrl const home = view.url();

    // The addresses are filled in by script because the page was written before the server
    // started. Setting the frame's source starts the foreign page at once.
    view.evaluateScriptSync(QStringLiteral("document.getElementById('away').href = '%1/away.html';"
                                           "document.getElementById('frame').src = '%1/foreign.html'").arg(foreign));
    QVariant frameAnswer;
    ASSERT_TRUE(pumpUntil([&] {
        // "|| null" turns a missing answer into a null value, which keeps the wait going until the
        // frame has reported.
        frameAnswer = view.evaluateScriptSync("window.frameAnswer || null").value;
        return !frameAnswer.isNull();
    }, std::chrono::seconds(30)));
    // Two outcomes are fine: the frame gets no transport, reported after about a second of tries
    // 10 ms apart, or its call comes back with an error. "answered" would mean that the bridge
    // served it.
    EXPECT_NE(frameAnswer.toString(), "answered");

    // The click is waited for before the script navigates, which fixes the order of the two
    // addresses in the list.
    view.evaluateScriptSync("document.getElementById('away').click()");
    ASSERT_TRUE(pumpUntil([&] { return workspace.requests.size() == 1; }));
    view.evaluateScriptSync(QStringLiteral("location.href = '%1/foreign.html'").arg(foreign));
    ASSERT_TRUE(pumpUntil([&] { return workspace.requests.size() == 2; }));
    EXPECT_EQ(browsed(), (QStringList{foreign + "/away.html", foreign + "/foreign.html"}));
    EXPECT_EQ(view.evaluateScriptSync("typeof window.external.CloseWindow").value, "function") << "the page stays";
    EXPECT_EQ(view.url(), home);
    // The frame asked for a conversation and a signed-in launch. Both lists being empty shows that
    // the calls had no effect, whatever the frame was told.
    EXPECT_TRUE(conversations.isEmpty());
    EXPECT_TRUE(main.launched.isEmpty());
    delete shown;
}

// The shipped table gives the bulletin's address over https: its page gets the bridge and the
// login cookies.
TEST_F(Bulletin, TheShippedTableGivesTheAddressOverHttps)
{
    // QFile::copy does not overwrite, so the assertion also fails if the scratch folder already
    // has a table. The copy has to be in place before the controller looks its address up.
    ASSERT_TRUE(QFile::copy(PARLANE_SOURCE_ROOT "/app/Resources/en.lproj/URLs.strings", model.scratch.path("Resources/URLs.strings")));
    model.prefs.setContentFeedServer("bulletin.orvane.test");
    // No server is needed: the address is known as soon as the controller is made, and the test
    // does not wait for the load.
    PrlBulletinWindowController* const bulletin = make();
    EXPECT_EQ(bulletin->url().scheme(), "https");
    EXPECT_EQ(bulletin->url().host(), "bulletin.orvane.test");
    delete bulletin;
}

} // namespace
