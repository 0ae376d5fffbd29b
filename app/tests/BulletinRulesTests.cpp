// When the bulletin is due after login.

#include <gtest/gtest.h>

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
