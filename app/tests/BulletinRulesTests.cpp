// When the bulletin is due after login.

#include <gtest/gtest.h>

#include "app/ContentFeeds/PrlSystemCaches.h"
#include "app/WebWindows/PrlBulletinWindowController.h"
#include "app/Users/PrlUser.h"
#include "app/tests/ModelFixture.h"

TEST(BulletinRules, DueOnlyOnceTheFeedsIntervalHasPassed)
{
    ModelFixture model;
    model.prefs.setCurrentUser(PrlUser::initWithID("me", 0));
    QDateTime const now = QDateTime::currentDateTime();
    EXPECT_TRUE(PrlBulletinWindowController::isTimeToShowBulletin(model.prefs, 60, now)) << "never shown";
    struct Case {
        int interval;
        qint64 shownSecondsAgo;
        bool due;
    } const cases[] = {{60, 3600, false}, {60, 3601, true}, {0, 1, true}, {0, 0, false}, {0, -60, false}, {1440, 86401, true}};
    for (Case const& c : cases) {
        model.prefs.setBulletinDisplayDate(now.addSecs(-c.shownSecondsAgo));
        EXPECT_EQ(PrlBulletinWindowController::isTimeToShowBulletin(model.prefs, c.interval, now), c.due)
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
    PrlBulletinWindowController::Environment const feed{.adsCache = [&ads] { return &ads; }, .showConversation = {}};
    PrlBulletinWindowController::Environment const none{.adsCache = [] { return nullptr; }, .showConversation = {}};
    QDateTime const now = QDateTime::currentDateTime();
    struct Case {
        PrlBulletinWindowController::Environment const* environment;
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
        EXPECT_EQ(PrlBulletinWindowController::isDueAtLogin(model.prefs, *c.environment, now), c.due)
            << (c.environment == &feed ? "feed " : "no feed ") << c.storedCode.toString().toStdString() << " " << c.shownMinutesAgo;
    }
}
