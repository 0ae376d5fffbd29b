// When the bulletin is due after login, and which answers of the content feed server's page make
// its window.

#include <gtest/gtest.h>

#include <filesystem>

#include "app/ContentFeeds/PrlSystemCaches.h"
#include "app/WebWindows/PrlBulletinAtLogin.h"
#include "app/Users/PrlUser.h"
#include "app/tests/ModelFixture.h"
#include "platform/appframe/testing/AppTesting.h"
#include "testing/HttpPeers.h"

TEST(BulletinRules, DueOnlyOnceTheFeedsIntervalHasPassed)
{
    ModelFixture model;
    model.prefs.setCurrentUser(PrlUser::initWithID("me", 0));
    QDateTime const now = QDateTime::currentDateTime();
    EXPECT_TRUE(PrlBulletinAtLogin::isTimeToShowBulletin(model.prefs, 60, now)) << "never shown";
    struct Case {
        int interval;
        qint64 shownSecondsAgo;
        bool due;
    } const cases[] = {{60, 3600, false}, {60, 3601, true}, {0, 1, true}, {0, 0, false}, {0, -60, false}, {1440, 86401, true}};
    for (Case const& c : cases) {
        model.prefs.setBulletinDisplayDate(now.addSecs(-c.shownSecondsAgo));
        EXPECT_EQ(PrlBulletinAtLogin::isTimeToShowBulletin(model.prefs, c.interval, now), c.due)
            << c.interval << " " << c.shownSecondsAgo;
    }
}

// At login the ads feed decides: its interval between showings, and its turn-on code, against
// which a user's "do not show" holds only while the feed keeps it. Without a feed: a day and 0.
TEST(BulletinRules, AtLoginTheAdsFeedsIntervalAndTurnOnCodeDecide)
{
    ModelFixture model;
    model.prefs.setCurrentUser(PrlUser::initWithID("me", 0));
    PrlAdsCache ads;
    ASSERT_TRUE(ads.loadFromXML(PrlContent::parse("<ads><settings id=\"Orvane Bulletin\" time-interval=\"60\" turn-on-code=\"7\"/></ads>"), {}));
    PrlBulletinAtLogin::Environment const feed{.adsCache = [&ads] { return &ads; }, .showConversation = {}};
    PrlBulletinAtLogin::Environment const none{.adsCache = [] { return nullptr; }, .showConversation = {}};
    QDateTime const now = QDateTime::currentDateTime();
    struct Case {
        PrlBulletinAtLogin::Environment const* environment;
        QVariant storedCode;  // the user's "do not show", for the code then current
        qint64 shownMinutesAgo;
        bool due;
    } const cases[] = {
        {&feed, {}, 61, true},  {&feed, {}, 59, false},  {&feed, 7, 61, false}, {&feed, 6, 61, true},
        {&feed, 0, 61, true},   {&none, 0, 1441, false}, {&none, 7, 1441, true}, {&none, {}, 1439, false},
    };
    for (Case const& c : cases) {
        model.prefs.setBulletinDisableCode(c.storedCode);
        model.prefs.setBulletinDisplayDate(now.addSecs(-c.shownMinutesAgo * 60));
        EXPECT_EQ(PrlBulletinAtLogin::isDueAtLogin(model.prefs, *c.environment, now), c.due)
            << (c.environment == &feed ? "feed " : "no feed ") << c.storedCode.toString().toStdString() << " " << c.shownMinutesAgo;
    }
}

// The page is asked for with the program's HTTP client; only one that is there, HTML and sized by
// its meta "width" and "height" makes the window. A bulletin that is not due asks nothing.
TEST(BulletinRules, OnlyAnAcceptablePageMakesTheWindow)
{
    struct Case {
        char const* what;
        std::string page;  // the server's index page; none when empty
        bool serverUp;
        bool shown;
    } const cases[] = {
        {"no page", "", true, false},
        {"no meta height", R"(<html><head><meta name="width" content="400"></head></html>)", true, false},
        {"no server", "", false, false},
        {"a bulletin", R"(<html><head><meta name="width" content="400"><META NAME='height' content="300"></head></html>)", true, true},
    };
    ModelFixture model;
    model.prefs.setCurrentUser(PrlUser::initWithID("me", 0));
    PrlBulletinAtLogin::Environment const noFeed{.adsCache = [] { return nullptr; }, .showConversation = {}};
    for (Case const& c : cases) {
        peer_test::TempDir web;
        peer_test::NginxServer nginx;
        std::filesystem::create_directories(web.file("root"));
        if (!c.page.empty())
            web.write("root/index.html", c.page);
        if (c.serverUp && !nginx.start(web, web.file("root")))
            GTEST_SKIP() << "nginx missing";
        model.prefs.setContentFeedServer(c.serverUp ? QStringLiteral("127.0.0.1:%1").arg(nginx.port) : QStringLiteral("127.0.0.1:1"));
        int shown = 0;
        PrlBulletinAtLogin bulletin(model.prefs, noFeed, [&shown] { ++shown; });
        bulletin.check();
        bulletin.check();  // asked once
        ASSERT_TRUE(bulletin.isAsking()) << c.what;
        ASSERT_TRUE(appframe::test::pumpUntil([&] { return !bulletin.isAsking(); })) << c.what;
        EXPECT_EQ(shown, c.shown ? 1 : 0) << c.what;
    }

    model.prefs.setBulletinDisplayDate(QDateTime::currentDateTime());
    PrlBulletinAtLogin shownToday(model.prefs, noFeed, [] { FAIL() << "not due"; });
    shownToday.check();
    EXPECT_FALSE(shownToday.isAsking());
    model.prefs.setContentFeedServer(QString());
    model.prefs.setBulletinDisplayDate(QVariant());
    shownToday.check();
    EXPECT_FALSE(shownToday.isAsking()) << "no content feed server";
}
