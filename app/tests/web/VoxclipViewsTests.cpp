// The voxclip bar and the avatar view offscreen with their real movie pages: the script calls the
// pages record, the bar's set loads after each page load, its menu and send requests through the
// page's bridge; the avatar view's downloads from loopback servers into the avatar folder and the
// calls it hands its host page.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QLayout>
#include <QJsonDocument>
#include <QPointer>

#include "app/ContentFeeds/OrvContentController.h"
#include "app/Conversations/Views/PrlConversationView.h"
#include "app/tests/web/DiscussionViewFakes.h"
#include "app/Utility/PrlStringAdditions.h"
#include "app/Voxclips/AvatarView.h"
#include "app/Voxclips/VoxclipBarView.h"
#include "app/tests/ModelFixture.h"
#include "app/Users/PrlAppUser.h"
#include "app/tests/web/WebModuleViews.h"
#include "platform/appframe/Menu.h"
#include "platform/appframe/NotificationCenter.h"
#include "platform/appframe/testing/AppTesting.h"
#include "platform/appframe/testing/ScratchFolder.h"
#include "platform/urlloading/UrlLoader.h"
#include "testing/HttpPeers.h"

using appframe::test::pumpUntil;

namespace {

// What the page's movie was called with, one list per call.
QList<QStringList> recorded(FlashWebView& view)
{
    // A page without a movie evaluates to "null", which parses to no array, so the list is empty
    // just as it is for a movie nobody has called yet.
    QList<QStringList> calls;
    appframe::ScriptResult const result = view.evaluateScriptSync("JSON.stringify(window.recorded || null)");
    for (QJsonValue const& call : QJsonDocument::fromJson(result.value.toString().toUtf8()).array()) {
        QStringList arguments;
        // An argument that is not a JSON string becomes an empty string here, so expected calls
        // are written with strings throughout, as in {"/KALOR/:size", "1"}.
        for (QJsonValue const& argument : call.toArray())
            arguments << argument.toString();
        calls << arguments;
    }
    return calls;
}

// Counts the loads of the view's page that have finished.
struct PageLoads {
    // Counting starts at construction, so build this right after the view and before events run; a
    // load that finished earlier is not counted.
    explicit PageLoads(FlashWebView& view) : view(view)
    {
        QObject::connect(&view, &QWebEngineView::loadFinished, [this] { ++finished; });
    }
    // Until the page has finished loading that many times and its movie answers.
    bool waitFor(int loads)
    {
        return pumpUntil([&] {
            // The count alone is not enough, because the movie's script may not have set its array
            // yet; typeof gives "undefined" until then and "object" for the array.
            return finished >= loads && view.evaluateScriptSync("typeof window.recorded").value.toString() == "object";
        });
    }
    FlashWebView& view;
    int finished = 0;
};

// The cache folder in a scratch folder, set before the views that make their folders in it.
struct CacheHome {
    // The folder member already exists when the constructor body runs, so its path is valid here.
    // The variable belongs to the whole process, and each fixture points it at its own scratch
    // folder.
    CacheHome() { qputenv("XDG_CACHE_HOME", folder.path().toUtf8()); }
    QString path(QString const& name) const { return folder.path(name); }
    ScratchFolder folder;
};

// Keeps the requests in the order they arrive; tests take or clear them so that the next check
// starts from an empty list.
struct RecordingDelegate : VoxclipBarViewDelegate {
    QList<QVariantMap> requests;
    void sendVoxclip(QVariantMap const& request) override { requests << request; }
};

// Runs a bar over a feed controller with two known sets. The tests move the manual clock
// themselves, so nothing that waits for the second after a page load happens until they say so.
class VoxclipBar : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The bar already exists by now, but its delayed load has not run, so the sets are in the
        // cache in time. The id with a space and the name with an entity and quotes are there to
        // exercise the escaping on the way to the movie.
        ASSERT_TRUE(feeds.voxclipCache()->loadFromXML(
            PrlContent::parse("<getvoxclips><set id=\"base.us.hello\" name=\"Hello\"><voxclip id=\"base.us.hello.a\" hash=\"ha\"/>"
                              "<voxclip id=\"base.us.hello.b\" hash=\"hb\"/><voxclip id=\"base.us.hello.c d\" hash=\"hc\"/></set>"
                              "<set id=\"fun\" name=\"Fun &amp; 'games'\"><voxclip id=\"fun.1\" hash=\"f1\"/></set></getvoxclips>"),
            {}));
        bar.setDelegate(&delegate);
        bar.resize(400, 72);
        // The one-second delay counts from the end of the page load, so each test must start with
        // the page loaded before it advances the clock.
        ASSERT_TRUE(loads.waitFor(1));
    }
    // The calls of one set load: its name, identifier, voxclips and the command to start.
    static QList<QStringList> setLoad(QString const& name, QString const& id, QStringList const& voxclips, QString const& folder)
    {
        // Four calls open the load and three follow for each voxclip, so the Hello set with its
        // three voxclips makes 4 + 3 * 3 = 13 calls. Order matters to the comparison: variables
        // are set before the Exec that uses them.
        QList<QStringList> calls{{"/KALOR/:SetName", name}, {"/KALOR/:SetID", id}, {"/KALOR/:VoxclipIDs", voxclips.join('\t')},
                                 {"/KALOR/:Exec", "Initialize"}};
        // The path is percent-escaped as part of a URL, while the ID goes to the movie as it is;
        // the space in "base.us.hello.c d" shows the difference.
        for (QString const& voxclip : voxclips)
            calls << QStringList{"/KALOR/:Path", "file://" + PrlStringAdditions::stringByAddingPercentEscapes(folder + voxclip + ".swf")}
                  << QStringList{"/KALOR/:ID", voxclip} << QStringList{"/KALOR/:Exec", "AddVoxclip"};
        return calls;
    }
    QList<QStringList> helloLoad() const
    {
        return setLoad("Hello", "base.us.hello", {"base.us.hello.a", "base.us.hello.b", "base.us.hello.c d"}, bar.cachePath());
    }

    // Members are built in this order and the tests rely on it: the cache folder is set before
    // anything makes folders in it, the feeds exist before the bar that takes them, and the load
    // counter comes last because it needs the bar's page.
    CacheHome cache;
    ModelFixture model;
    PrlAppUser user{model.prefs, model.registry, false};
    OrvContentController feeds{model.prefs, user};
    // Stands before the bar so that the bar's delay is measured on this clock from the start, not
    // on real time.
    appframe::test::ManualClock clock;
    RecordingDelegate delegate;
    VoxclipBarView bar{feeds};
    PageLoads loads{webView(*bar.flashView())};
};

TEST_F(VoxclipBar, EachPageLoadHandsTheDefaultSetToTheMovieOneSecondLater)
{
    EXPECT_TRUE(QDir(cache.path("Parlane/Voxclips")).exists()) << "the bar makes the voxclip folder";
    EXPECT_EQ(bar.cachePath(), cache.path("Parlane/Voxclips/"));
    // Stopping at 999 ms and then adding 1 ms pins the delay to exactly one second.
    clock.advance(std::chrono::milliseconds(999));
    EXPECT_TRUE(recorded(webView(*bar.flashView())).isEmpty());
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(recorded(webView(*bar.flashView())), helloLoad());
    EXPECT_EQ(bar.activeSet(), feeds.voxclipCache()->voxclipSetForIdentifier("base.us.hello"));
    EXPECT_EQ(webView(*bar.flashView()).evaluateScriptSync("document.querySelectorAll('#voxclips button').length").value.toInt(), 3);

    // The page loaded twice before the second passed: two loads, each of the whole set.
    webView(*bar.flashView()).reload();
    ASSERT_TRUE(loads.waitFor(2));
    webView(*bar.flashView()).reload();
    ASSERT_TRUE(loads.waitFor(3));
    // The recorded array belongs to the page and starts afresh with each reload, so the 26 calls
    // found here were all made after the third load. A later page load therefore does not cancel
    // the delayed set load of the one before it.
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(recorded(webView(*bar.flashView())), helloLoad() + helloLoad());
}

TEST_F(VoxclipBar, WithoutTheDefaultSetTheMovieIsStartedEmpty)
{
    // Shares the preferences and the user with the fixture but is given no voxclip list, so its
    // cache has no default set to find.
    OrvContentController empty{model.prefs, user};
    VoxclipBarView other{empty};
    ASSERT_TRUE(PageLoads(webView(*other.flashView())).waitFor(1));
    clock.advance(std::chrono::seconds(1));
    // With no set, name and identifier are passed as no value at all, so those calls have one
    // argument, while the joined list of ids is an empty string and still counts as a second one.
    // Initialize is sent, and no AddVoxclip follows.
    EXPECT_EQ(recorded(webView(*other.flashView())),
              (QList<QStringList>{{"/KALOR/:SetName"}, {"/KALOR/:SetID"}, {"/KALOR/:VoxclipIDs", ""}, {"/KALOR/:Exec", "Initialize"}}));
    // The fixture's own bar ran its load on the same clock advance, so its page holds one Hello
    // load; a second load or a changed one would show that the foreign view was accepted.
    other.doVoxclipLoad(bar.flashView()->widget());
    EXPECT_EQ(recorded(webView(*bar.flashView())), helloLoad()) << "another bar's view is not handed that bar's set";
}

TEST_F(VoxclipBar, TheMenuShowsTheSetsWithTheirIconsAndSubmenusAndAChoiceLoadsTheSet)
{
    // Covers the shapes a menu can have: a submenu with a known and an unknown set, a separator, a
    // plain set, a set without text that holds another, and a submenu without entries.
    ASSERT_TRUE(feeds.voxclipMenu()->loadFromXML(
        PrlContent::parse("<voxclipmenu><Menu text=\"More\" new=\"1\"><set text=\"Fun\" id=\"fun\"/><set text=\"Gone\" id=\"gone\" new=\"1\"/>"
                          "</Menu><separator/><set text=\"Hello\" id=\"base.us.hello\"/><set id=\"untitled\"><set text=\"hidden\"/></set>"
                          "<Menu text=\"Empty\"/></voxclipmenu>"),
        {}));
    clock.advance(std::chrono::seconds(1));
    // Emptying the record drops the calls of the first set load, so the comparison at the end sees
    // just what the menu choice caused.
    webView(*bar.flashView()).evaluateScriptSync("window.recorded = []; document.getElementById('sets').click()");
    ASSERT_TRUE(pumpUntil([&] { return bar.shownMenu() != nullptr; }));
    appframe::Menu& menu = *bar.shownMenu();
    EXPECT_EQ(menu.title(), "Voxclips");
    QStringList titles;
    for (QAction* action : menu.actions())
        titles << (action->isSeparator() ? "-" : appframe::plainTitle(action->text()));
    // A Menu element becomes two items, one with its own text and icon and then one named
    // "Submenu" that opens the entries. An empty one keeps only the first item, and the set
    // without text is left out together with what it contains.
    EXPECT_EQ(titles, QStringList({"More", "Submenu", "-", "Hello", "Empty"}));
    // An icon gives a pixmap for a requested size, so the first size it offers is asked for, to
    // get the picture unscaled.
    auto const iconOf = [](QAction* action) { return action->icon().pixmap(action->icon().availableSizes().value(0)).toImage(); };
    // QImage counts images of different pixel formats as unequal, so both are brought to one
    // format before comparing.
    auto const same = [](QImage const& a, QImage const& b) {
        return a.convertToFormat(QImage::Format_ARGB32) == b.convertToFormat(QImage::Format_ARGB32);
    };
    // Two null images would compare equal, so the icon checks below mean something only if the
    // picture was really loaded.
    ASSERT_FALSE(bar.voxclipFolderNew().isNull());
    EXPECT_TRUE(same(iconOf(menu.actions()[0]), bar.voxclipFolderNew()));
    EXPECT_TRUE(same(iconOf(menu.actions()[3]), bar.voxclipNotNew()));
    // The icons must also differ from each other, or a mix-up between new and not new, or between
    // folder and set, would pass unnoticed.
    EXPECT_FALSE(same(bar.voxclipFolderNew(), bar.voxclipFolderNotNew()));
    EXPECT_FALSE(same(bar.voxclipNew(), bar.voxclipFolderNew()));
    QMenu* const submenu = menu.actions()[1]->menu();
    ASSERT_TRUE(submenu);
    EXPECT_EQ(appframe::plainTitle(submenu->title()), "Submenu");
    ASSERT_EQ(submenu->actions().size(), 2);
    EXPECT_EQ(appframe::plainTitle(submenu->actions()[1]->text()), "Gone");
    EXPECT_TRUE(same(iconOf(submenu->actions()[1]), bar.voxclipNew()));

    // The active set stays as it was, and the movie gets no calls: the comparison after the next
    // choice allows exactly one set load of 4 + 3 = 7 calls.
    submenu->actions()[1]->trigger();  // a set the cache does not have
    EXPECT_EQ(bar.activeSet()->identifier(), "base.us.hello");
    submenu->actions()[0]->trigger();
    EXPECT_EQ(bar.activeSet()->identifier(), "fun");
    // The name arrives with its entity decoded and its single quotes intact, although it travels
    // inside a single-quoted script string.
    EXPECT_EQ(recorded(webView(*bar.flashView())), setLoad("Fun & 'games'", "fun", {"fun.1"}, bar.cachePath()));
    menu.close();
}

TEST_F(VoxclipBar, ThePagesSendRequestReachesTheDelegateWithTheVoxclipsHash)
{
    clock.advance(std::chrono::seconds(1));
    // Button 2 is the third voxclip, the one with a space in its id. The caption's quotes and its
    // non-ASCII letter have to survive the page's encoding, the XML and the decoding.
    webView(*bar.flashView()).evaluateScriptSync("document.getElementById('caption').value = 'hi \"you\" é'; "
                                        "document.querySelectorAll('#voxclips button')[2].click()");
    // The click returns before the request has crossed the bridge, so events are run until the
    // delegate has it.
    ASSERT_TRUE(pumpUntil([&] { return !delegate.requests.isEmpty(); }));
    EXPECT_EQ(delegate.requests.takeFirst(),
              (QVariantMap{{"Voxclip", "base.us.hello.c d"}, {"Text", "hi \"you\" é"}, {"Hash", "hc"}}));

    // The command's arguments as one string or as a list; other commands do nothing.
    webView(*bar.flashView()).evaluateScriptSync(
        "external.doFSCommand('FSCommand:SendVoxclip', '<r><Voxclip data=\"base.us.hello.a\"/></r>');"
        "external.doFSCommand('FSCommand:SendVoxclip', ['<r><Text data=\"x\"/></r>', 'ignored']);"
        "external.doFSCommand('FSCommand:Other', '<r><Text data=\"y\"/></r>');");
    ASSERT_TRUE(pumpUntil([&] { return delegate.requests.size() >= 2; }));
    // Keys appear only for what was sent: without a Text element there is no Text key, and without
    // a Voxclip there is no Hash either. Of a list of arguments, the first is read.
    EXPECT_EQ(delegate.requests, (QList<QVariantMap>{{{"Voxclip", "base.us.hello.a"}, {"Hash", "ha"}}, {{"Text", "x"}}}));
    EXPECT_EQ(webView(*bar.flashView()).evaluateScriptSync("Object.keys(external).join() + ' ' + typeof external.open").value.toString(),
              "doFSCommand undefined")
        << "nothing but doFSCommand is reachable";
}

// Calls the bar directly, without the page, so the result is there as soon as the call returns and
// no events need to run.
TEST_F(VoxclipBar, SendRequestsAreReadAsOutsideInput)
{
    // In the first case %C3%A9 is two bytes that make one letter, %20 a space, %26 an ampersand
    // and %22 a quote. The byte FF cannot occur in UTF-8, so "%FF" is kept as text. The oversized
    // case passes the limit because its data alone is as long as the limit and the markup comes on
    // top.
    struct Case {
        char const* what;
        QString xml;
        QVariantMap request;  // empty: nothing sent
    } const cases[] = {
        {"keys by element name, data decoded as UTF-8",
         "<anything><Voxclip data=\"fun.1\"/><Text data=\"caf%C3%A9%20%26%20%22t%22\"/><Empty/></anything>",
         {{"Voxclip", "fun.1"}, {"Text", "café & \"t\""}, {"Empty", ""}}},
        {"a later element of the same name wins", "<r><Text data=\"a\"/><Text data=\"b\"/></r>", {{"Text", "b"}}},
        {"a voxclip outside the active set gets no hash", "<r><Voxclip data=\"fun.1\"/></r>", {{"Voxclip", "fun.1"}}},
        {"escapes that are not UTF-8 stay as they came", "<r><Text data=\"%FF\"/></r>", {{"Text", "%FF"}}},
        {"not XML", "<r><Text data=\"a\"></r>", {}},
        {"not XML either", "Voxclip=fun.1", {}},
        {"nested too deeply", QString("<a>").repeated(5000) + QString("</a>").repeated(5000), {}},
        {"too large", "<r><Text data=\"" + QString(VoxclipBarView::largestSendRequest, 'x') + "\"/></r>", {}},
    };
    // Makes Hello the active set, which is why "fun.1" is in the cache and still gets no hash.
    clock.advance(std::chrono::seconds(1));
    for (Case const& c : cases) {
        bar.invokeSendVoxclip({c.xml});
        // value(0) gives an empty map when the list is empty, so one comparison serves both the
        // cases that send and those that send nothing.
        EXPECT_EQ(delegate.requests.value(0), c.request) << c.what;
        EXPECT_LE(delegate.requests.size(), 1) << c.what;
        delegate.requests.clear();
    }
    // An empty argument list and a missing delegate must both be harmless: nothing is sent and
    // nothing is dereferenced.
    bar.invokeSendVoxclip({});
    bar.setDelegate(nullptr);
    bar.invokeSendVoxclip({"<r><Text data=\"a\"/></r>"});
    EXPECT_TRUE(delegate.requests.isEmpty());
}

TEST(FlashWebView, CallsTheMoviesFunctionWithNumbersBareAndStringsEscaped)
{
    struct Case {
        QVariantList arguments;
        QString script;
    } const cases[] = {
        {{"/KALOR/:Exec", "Initialize"}, "document.getElementById('flash').SetVariable('/KALOR/:Exec', 'Initialize');"},
        {{3, "it's"}, "document.getElementById('flash').SetVariable(3, 'it\\'s');"},
        {{2.5, true, QStringList{"a", "b"}}, "document.getElementById('flash').SetVariable(2.5, 1, '(a, b)');"},
        {{}, "document.getElementById('flash').SetVariable();"},
        {{"a\"b\\c\nd\te\u00e9"}, "document.getElementById('flash').SetVariable('a\\\"b\\\\c\\nd\\te\\u00E9');"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(FlashWebView::scriptForCall("SetVariable", c.arguments), c.script);
}

// A movie whose first call keeps the page busy past the deadline.
TEST(FlashWebView, ACallThePageDoesNotAnswerByTheDeadlineDropsTheCallsWaiting)
{
    ScratchFolder folder;
    QFile movie(folder.path("busy.html"));
    ASSERT_TRUE(movie.open(QIODevice::WriteOnly));
    // The name is recorded before the busy loop starts, so the first call leaves its mark even
    // though its answer comes too late. The loop runs 3 seconds, which is longer than the view
    // waits for a call.
    movie.write("<!DOCTYPE html><div id=\"flash\"></div><script>window.recorded = [];"
                "document.getElementById('flash').SetVariable = function (name) { window.recorded.push(name);"
                "  if (window.recorded.length === 1) { const until = Date.now() + 3000; while (Date.now() < until) {} }"
                "  return ''; };</script>");
    movie.close();
    FlashWebView view;
    PageLoads loads(view);
    view.loadSWF(movie.fileName());
    ASSERT_TRUE(loads.waitFor(1));
    // The three calls go in as one batch; giving up on the first must also discard the two behind
    // it, or they would run against a page in an unknown state.
    view.callFunctions({FlashWebView::setVariable({"first"}), FlashWebView::setVariable({"second"}),
                        FlashWebView::setVariable({"third"})});
    // While the page is still busy this script gets no useful answer either and counts as 0, so
    // the loop goes on until the page responds again.
    ASSERT_TRUE(pumpUntil([&] { return view.evaluateScriptSync("window.recorded.length").value.toInt() >= 1; }));
    EXPECT_EQ(view.evaluateScriptSync("window.recorded.join()").value.toString(), "first");
}

// Runs an avatar view against a scratch cache folder and loopback servers. The cache is set before
// the view that makes its folder there, the loader is built before the view that uses it, and
// nginx is destroyed before the folder it serves.
class AvatarViewTest : public ::testing::Test {
protected:
    QString folder() const { return cache.path("Parlane/Avatars/"); }
    // Hidden files are listed too, so that a partial download left under a dot name would be
    // noticed. Sorting by name lets tests compare with a fixed list.
    QStringList files() const { return QDir(folder()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
    // A small picture of one colour (a plain-text PPM, which the picture view reads whatever
    // its file is named).
    static QByteArray picture(QColor color)
    {
        // The text is the header, 2 by 2 pixels with a maximum of 255, and then four colour
        // triples; red gives "P3 2 2 255 255 0 0 255 0 0" and so on.
        return QStringLiteral("P3 2 2 255 %1").arg(QStringLiteral("%1 %2 %3 ").arg(color.red()).arg(color.green()).arg(color.blue()).repeated(4)).toLatin1();
    }
    // Needs the avatar folder to exist, which the view sees to when it is built. A failed open
    // ends this helper and marks the test failed, but the test itself runs on.
    void place(QString const& name, QColor color) const
    {
        QFile file(folder() + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(picture(color));
    }
    // Writes the files below "root" and starts nginx on that folder. False means nginx did not
    // start, and the callers then skip their test.
    bool serve(std::initializer_list<std::pair<char const*, QByteArray>> files)
    {
        for (auto const& [path, bytes] : files) {
            std::filesystem::create_directories((web.path() / "root" / path).parent_path());
            web.write(std::string("root/") + path, bytes.toStdString());
        }
        return nginx.start(web, web.file("root"));
    }
    QUrl at(QString const& path) const { return QUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(nginx.port).arg(path)); }
    // Ends when no download is running, whether it succeeded, failed or never began, so callers
    // must check the outcome themselves.
    bool settle() { return pumpUntil([&] { return !avatar.isDownloading(); }); }
    bool shows() const { return !avatar.imageView()->pixmap().isNull(); }

    CacheHome cache;
    peer_test::TempDir web;
    peer_test::NginxServer nginx;
    platform::urlloading::UrlLoader loader;
    AvatarView avatar{loader};
    PageLoads loads{webView(*avatar.flashView())};
};

TEST_F(AvatarViewTest, AFileInTheFolderIsShownAtOnceAndOfTwoQuickCallsOnlyTheFirstIsFetched)
{
    if (!serve({{"red.png", picture(Qt::red)}, {"blue.png", picture(Qt::blue)}}))
        GTEST_SKIP() << "nginx missing";
    EXPECT_EQ(avatar.cachePath(), folder()) << "the avatar folder is in the XDG cache folder";
    place("green.png", Qt::green);
    // Just the last part of the URL's path is looked up in the folder. The server has no such
    // path, so the picture can only come from the file.
    avatar.updateAvatarURL(at("elsewhere/green.png"));
    EXPECT_FALSE(avatar.isDownloading());
    EXPECT_TRUE(shows());
    EXPECT_EQ(avatar.avatarPath(), folder() + "green.png");

    // No events run between the two calls, so the first download is still under way at the second.
    // The server does have blue.png, so its absence afterwards means it was not asked for rather
    // than not found.
    avatar.updateAvatarURL(at("red.png"));
    avatar.updateAvatarURL(at("blue.png"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(files(), QStringList({"green.png", "red.png"})) << "a second request during a download is not fetched";
    EXPECT_EQ(avatar.avatarPath(), folder() + "red.png");
    EXPECT_EQ(avatar.imageView()->pixmap().toImage().pixelColor(1, 1), QColor(Qt::red));
}

TEST_F(AvatarViewTest, AFailedDownloadEndsSoThatALaterRequestFetchesAgain)
{
    if (!serve({{"good.png", picture(Qt::red)}}))
        GTEST_SKIP() << "nginx missing";
    // The server has no such file. The error must end the download, because a view that still
    // counted as downloading would ignore the next request.
    avatar.updateAvatarURL(at("missing.png"));
    ASSERT_TRUE(settle());
    EXPECT_FALSE(shows());
    avatar.updateAvatarURL(at("good.png"));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(shows());
    EXPECT_EQ(files(), QStringList{"good.png"}) << "no side file stays";
}

// Whatever name the server suggests, the file takes the URL's, and nothing is written outside the
// avatar folder.
TEST_F(AvatarViewTest, HostileSuggestedNamesStayInsideTheFolder)
{
    struct Case {
        char const* what;
        std::string disposition;  // the server's suggestion, none when empty
        QString path;             // of the URL
        QString file;             // the file that lands in the folder
    } const cases[] = {
        {"separators", "attachment; filename=\"../../up/there.png\"", "a.png", "a.png"},
        {"an absolute path", "attachment; filename=\"/tmp/abs.png\"", "b.png", "b.png"},
        {"none", "", "c/d.png", "d.png"},
        {"..", "attachment; filename=\"..\"", "e.png", "e.png"},
        {".", "attachment; filename=.", "f.png", "f.png"},
        {"empty", "attachment; filename=\"\"", "g.png", "g.png"},
        {"a trailing separator", "attachment; filename=\"up/\"", "h.png", "h.png"},
        {"a backslash", "attachment; filename=\"..\\\\x.png\"", "i.png", "i.png"},
        {"a control character", "attachment; filename=\"bell\x07.png\"", "j.png", "j.png"},
        {"a format character", "attachment; filename=\"gnp\xE2\x80\xAE.exe\"", "k.png", "k.png"},
    };
    // Grows with each case, because the downloads share one folder; a file under a suggested name
    // would show up as an extra entry from then on.
    QStringList expected;
    for (Case const& c : cases) {
        // The length matches the four bytes of the body. They are no complete picture, which does
        // not matter here: the test looks at where the file lands and at the path, not at what is
        // shown.
        std::string const head = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 4\r\n" +
                                 (c.disposition.empty() ? std::string() : "Content-Disposition: " + c.disposition + "\r\n") +
                                 "Connection: close\r\n\r\n";
        peer_test::ScriptedServer server;
        if (!server.start(web, {head + "\x89PNG"}))
            GTEST_SKIP() << "python3 missing";
        avatar.updateAvatarURL(QUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(server.port).arg(c.path)));
        ASSERT_TRUE(settle()) << c.what;
        expected << c.file;
        expected.sort();
        EXPECT_EQ(files(), expected) << c.what;
        EXPECT_EQ(avatar.avatarPath(), folder() + c.file) << c.what;
    }
    // A name that climbed one level out of the avatar folder would appear here as a second entry.
    EXPECT_EQ(QDir(cache.path("Parlane")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"Avatars"});

    // A URL whose own name is refused is not fetched.
    for (char const* refused : {"http://127.0.0.1:1/", "http://127.0.0.1:1/%2E%2E", "http://127.0.0.1:1/a/.", "http://127.0.0.1:1/a%5Cb.png",
                                "http://127.0.0.1:1/a%01.png", "http://127.0.0.1:1/a%E2%80%8B.png", "http://127.0.0.1:1/..%2F..%2Fx"}) {
        // The name is judged after percent decoding, so "%2E%2E" counts as ".." and "%2F" as a
        // separator. The refusal comes before any request, so no download is running right after
        // the call.
        avatar.updateAvatarURL(QUrl(refused));
        EXPECT_FALSE(avatar.isDownloading()) << refused;
    }
    EXPECT_EQ(AvatarView::urlFileName(QUrl("http://127.0.0.1:1/a/b/c.png")), "c.png");
    // An empty result means the name is refused. This character takes two UTF-16 units, so a check
    // that looked at one unit at a time would miss it.
    EXPECT_EQ(AvatarView::urlFileName(QUrl::fromEncoded("http://127.0.0.1:1/tag%F3%A0%80%81.png")), QString())
        << "a format character beyond the BMP";
}

// A server that suggests another contact's file name replaces nothing: each avatar is kept under
// its URL's name, where the next update finds it without a download.
TEST_F(AvatarViewTest, ASuggestedNameReplacesNoOtherAvatarAndTheNextUpdateNeedsNoDownload)
{
    // Each suggestion names an avatar that is already there: following them would turn bob.png red
    // and then alice.png green, which the colour checks below would catch.
    place("bob.png", Qt::blue);
    struct Download {
        QString path;
        char const* suggested;
        QColor color;
    } const downloads[] = {{"alice.png", "bob.png", Qt::red}, {"carol.png", "alice.png", Qt::green}};
    // The servers live until the end of the test, so each keeps its own port and the first one's
    // URL can be asked for again.
    std::vector<std::unique_ptr<peer_test::ScriptedServer>> servers;
    for (Download const& download : downloads) {
        QByteArray const body = picture(download.color);
        std::string const answer = "HTTP/1.1 200 OK\r\nContent-Type: image/x-portable-pixmap\r\nContent-Length: " +
                                   std::to_string(body.size()) + "\r\nContent-Disposition: attachment; filename=\"" +
                                   download.suggested + "\"\r\nConnection: close\r\n\r\n" + body.toStdString();
        servers.push_back(std::make_unique<peer_test::ScriptedServer>());
        if (!servers.back()->start(web, {answer}))
            GTEST_SKIP() << "python3 missing";
        avatar.updateAvatarURL(QUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(servers.back()->port).arg(download.path)));
        ASSERT_TRUE(settle()) << download.path.toStdString();
    }
    EXPECT_EQ(files(), QStringList({"alice.png", "bob.png", "carol.png"}));
    for (auto const& [name, color] : {std::pair{"alice.png", QColor(Qt::red)}, {"bob.png", QColor(Qt::blue)}, {"carol.png", QColor(Qt::green)}})
        EXPECT_EQ(QImage(folder() + name).pixelColor(1, 1), color) << name;

    avatar.updateAvatarURL(QUrl(QStringLiteral("http://127.0.0.1:%1/alice.png").arg(servers.front()->port)));
    EXPECT_FALSE(avatar.isDownloading()) << "the avatar was fetched again";
    EXPECT_EQ(avatar.avatarPath(), folder() + "alice.png");
    // The view showed the green picture of carol.png last, so red proves that it switched to the
    // stored file.
    EXPECT_EQ(avatar.imageView()->pixmap().toImage().pixelColor(1, 1), QColor(Qt::red));
}

TEST_F(AvatarViewTest, TheHostPageIsGivenTheFileZoomSizeAndMoodEscaped)
{
    appframe::test::ManualClock clock;
    ASSERT_TRUE(loads.waitFor(1));
    EXPECT_TRUE(webView(*avatar.flashView()).url().scheme() == FlashWebView::scheme) << "the program's own page";
    // Without an avatar file both calls do nothing, and advancing the clock makes sure that they
    // were not just put off.
    avatar.doAvatarLoad();
    avatar.doAvatarDynamicMood("nothing yet");
    clock.advance(std::chrono::seconds(1));
    EXPECT_TRUE(recorded(webView(*avatar.flashView())).isEmpty()) << "nothing before the view has an avatar file";

    place("me.png", Qt::green);
    // The file is already in the folder, so this sets the avatar path at once and nothing has to
    // answer at that address.
    avatar.updateAvatarURL(QUrl("http://127.0.0.1:1/me.png"));
    avatar.doAvatarLoad();
    avatar.setAvatarZoom("2");
    avatar.doAvatarLoad();
    // Mixes what could break a script string or the page: both kinds of quotes, line breaks, a
    // tab, a backslash, a closing script tag and a letter outside ASCII.
    QString const mood = "He said \"it's\"\nthen </script>\r\n\t\\done é";
    avatar.doAvatarDynamicMood(mood);
    QString const file = QUrl::fromLocalFile(folder() + "me.png").toString();
    // Each avatar load makes four calls and the mood two, ten in all. Before a zoom is set its
    // call has no second argument; afterwards it carries "2".
    EXPECT_EQ(recorded(webView(*avatar.flashView())),
              (QList<QStringList>{{"/KALOR/:file", file}, {"/KALOR/:zoom"}, {"/KALOR/:size", "1"}, {"/KALOR/:Exec", "avatarPutAvatar"},
                                  {"/KALOR/:file", file}, {"/KALOR/:zoom", "2"}, {"/KALOR/:size", "1"}, {"/KALOR/:Exec", "avatarPutAvatar"},
                                  {"/KALOR/:text", mood}, {"/KALOR/:Exec", "avatarDynamicMood"}}));
    // The closing tag would be missing from the text if the page had taken the mood as markup.
    EXPECT_EQ(webView(*avatar.flashView()).evaluateScriptSync("document.getElementById('mood').textContent").value.toString(), mood);
}

class VoxclipBarPlacement : public DiscussionViewFixture {};

TEST_F(VoxclipBarPlacement, AConversationShowsTheBarUnderItsInputWhileVoxclipsAreOnAndSendsThePick)
{
    PrlUserPtr const pal = user(QStringLiteral("pal"));
    pal->setIsFriend(true);
    pal->setIsOnline(true);
    std::shared_ptr<PrlConversation> const talk = conversationWith(pal);
    // The switch is still off, so this short-lived view has no bar; the view built after turning
    // it on does.
    EXPECT_EQ(PrlConversationView(talk).voxclipBar(), nullptr);

    prefs.setEnableVoxclips(true);
    PrlConversationView view(talk);
    ASSERT_TRUE(view.voxclipBar());
    QLayout* const panes = view.splitView()->layout();
    EXPECT_EQ(panes->indexOf(view.voxclipBar()), panes->indexOf(view.inputPane()) + 1);
    EXPECT_EQ(view.voxclipBar()->maximumHeight(), 72);
    // Throws away what setting up the conversation has requested, so the next take returns just
    // the voxclip.
    requests.take();
    view.voxclipBar()->invokeSendVoxclip({"<r><Voxclip data=\"v.1\"/><Text data=\"hi%20there\"/></r>"});
    EXPECT_EQ(requests.take(), QStringList{"voxclip pal v.1 hi there "});
}

TEST_F(VoxclipBarPlacement, AnOpenConversationFollowsTheVoxclipsSwitch)
{
    PrlConversationView view(conversationWith(user(QStringLiteral("pal"))));
    QLayout* const panes = view.splitView()->layout();
    // The preference is set before the notification goes out, so that a view that reads it in
    // response finds the new value.
    auto const switchTo = [&](bool on) {
        prefs.setEnableVoxclips(on);
        appframe::NotificationCenter::defaultCenter().post(QStringLiteral("PrlP_VoxclipsEnableChange"));
    };
    switchTo(true);
    // The guarded pointer turns null when the bar is deleted, which later tells a deleted bar from
    // one that is only hidden or taken out of the layout.
    QPointer<VoxclipBarView> const bar = view.voxclipBar();
    ASSERT_TRUE(bar);
    EXPECT_EQ(panes->indexOf(bar), panes->indexOf(view.inputPane()) + 1);
    switchTo(true); // no second bar
    EXPECT_EQ(view.voxclipBar(), bar);
    EXPECT_EQ(view.splitView()->findChildren<VoxclipBarView*>().size(), 1);

    switchTo(false);
    EXPECT_EQ(view.voxclipBar(), nullptr);
    EXPECT_TRUE(bar.isNull());
    // The input pane is last in the layout again, so the bar left no empty place behind.
    EXPECT_EQ(panes->indexOf(view.inputPane()), panes->count() - 1);
    switchTo(true);
    ASSERT_TRUE(view.voxclipBar());
    EXPECT_EQ(panes->indexOf(view.voxclipBar()), panes->indexOf(view.inputPane()) + 1);
}

} // namespace
