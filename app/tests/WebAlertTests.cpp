// Web alert data: the two forms, their news kinds and the data that is refused.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimeZone>

#include <cmath>

#include "app/Alerts/PrlNotifierManager.h"
#include "app/Services/PrlWebPages.h"
#include "app/Users/PrlUser.h"
#include "app/WebWindows/PrlWebAlert.h"
#include "app/WebWindows/PrlWebAlertController.h"
#include "app/tests/ModelFixture.h"

namespace {

// Shows every notifier as a bubble would, without a dialog.
struct Bubbles : PrlNotifierManagerDelegate {
    std::optional<bool> displayPrlNotifier(PrlNotifier&) override { return true; }
    std::optional<bool> multiplePrlNotifierCapable(PrlNotifier&) override { return true; }
};

// Notes the addresses in the order they are launched and opens nothing.
struct RecordingMain : PrlMainControllerServices {
    QStringList launched;
    void launchOrvaneURLWithLogin(QUrl const& url) override { launched << url.toString(); }
};

class WebAlerts : public ::testing::Test {
protected:
    // Every alert has id 7 and a receive time of 3600 seconds after the start of 2001 UTC, which
    // is 01:00 that day. A null result means that the data was refused.
    std::shared_ptr<PrlWebAlert> alert(QString const& data) { return PrlWebAlert::alertWithID(7, 3600, data, model.registry, model.prefs); }
    // Puts the items under one contact, kim. Both values go into a single arg call, so a "%1"
    // inside the items would stay as it is instead of being replaced.
    static QString feed(QString const& items, QString const& event = "change")
    {
        return QStringLiteral("<soiree><pulsefeed event=\"%1\"><buddy id=\"kim\">%2</buddy></pulsefeed></soiree>").arg(event, items);
    }
    // Asks the registry the alerts are built with, so the expected texts follow whatever name it
    // gives kim.
    QString name() { return model.registry.userWithID("kim", 0)->displayName(); }

    ModelFixture model;
};

TEST_F(WebAlerts, PlainAlertsKeepTheirHtmlAndEditAddress)
{
    auto const plain = alert("<alert editurl=\"https://alerts.orvane.test/edit\">Hello <![CDATA[<b>you</b>]]></alert>");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->alertType(), PrlWebAlert::Plain);
    EXPECT_EQ(plain->alertID(), 7);
    // Plain text and CDATA are joined in order, and the markup inside the CDATA comes through
    // unchanged.
    EXPECT_EQ(plain->html(), "Hello <b>you</b>");
    EXPECT_EQ(plain->editURL(), QUrl("https://alerts.orvane.test/edit"));
    EXPECT_EQ(plain->receiveTime(), QDateTime(QDate(2001, 1, 1), QTime(1, 0), Qt::UTC));
    EXPECT_TRUE(plain->notifiers().isEmpty());
    EXPECT_TRUE(alert("<alert editurl=\"https://a.test/\"/>")) << "an empty HTML is allowed";

    // The rows cover data that is no XML, an edit address that is missing, empty or relative, a
    // wrong root, and a feed without a usable contact or with an event other than "change". The
    // row of odd ids is refused because no item in it is of a known kind, so no notifier is left.
    // In the last row the text alone has the largest allowed length, and the tags take it over.
    QString const refused[] = {
        "",
        "not xml",
        "<alert>no edit address</alert>",
        "<alert editurl=\"\">x</alert>",
        "<alert editurl=\"relative/page\">x</alert>",
        "<other editurl=\"https://a.test/\">x</other>",
        "<soiree/>",
        feed("<i id=\"3\"/>", "gone"),
        "<soiree><pulsefeed><buddy id=\"kim\"><i id=\"3\"/></buddy></pulsefeed></soiree>",
        feed("<i id=\"0\"/><i id=\"7\">x</i><i id=\"9\"/><i id=\"-3\"/><i id=\"x\"/><i/>"),
        "<soiree><pulsefeed event=\"change\"><friend id=\"kim\"><i id=\"3\"/></friend></pulsefeed></soiree>",
        "<alert editurl=\"https://a.test/\">" + QString(PrlWebAlert::largestData, u'x') + "</alert>",
    };
    for (QString const& data : refused)
        EXPECT_FALSE(alert(data)) << data.left(120).toStdString();
}

// The receive time is taken to the nearest millisecond on both sides of the reference date; a time
// that is no date leaves the reference date.
TEST_F(WebAlerts, TheReceiveTimeIsTakenToTheNearestMillisecond)
{
    QDateTime const reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    // Worked in milliseconds: 0.0015 s is 1.5 and goes to 2, -0.0006 s is -0.6 and goes to -1,
    // -0.0004 s is -0.4 and goes to 0. 4e9 seconds is still a date, while 1e300 is finite but far
    // beyond one and is treated like NaN and the infinities.
    std::pair<double, qint64> const cases[] = {
        {1.001, 1001}, {-1.001, -1001}, {-0.0004, 0}, {-0.0006, -1}, {0.0015, 2}, {-86'400.123, -86'400'123}, {4e9, 4'000'000'000'000},
        {std::nan(""), 0}, {HUGE_VAL, 0}, {-HUGE_VAL, 0}, {1e300, 0},
    };
    for (auto const& [time, ms] : cases) {
        // Calls the factory directly, because the fixture's helper fixes the time.
        auto const alert = PrlWebAlert::alertWithID(7, time, "<alert editurl=\"https://a.test/\"/>", model.registry, model.prefs);
        ASSERT_TRUE(alert) << time;
        EXPECT_EQ(alert->receiveTime(), reference.addMSecs(ms)) << time;
    }
}

TEST_F(WebAlerts, ActivityAlertsMakeOneNotifierPerKnownNewsItem)
{
    // Kinds 1 and 5 ignore the item's text. Kind 2 shows it even when empty, hence "N - " with
    // nothing after it. The others use a full sentence without text and "N - text" with it.
    struct Case {
        QString item;
        QString title, message;  // "N" stands for the contact's name
        QString page;
    } const cases[] = {
        {"<i id=\"1\" u=\"https://p.test/1\">ignored</i>", "Updated Profile Photo", "N updated their profile photo.", "https://p.test/1"},
        {"<i id=\"2\"/>", "New Pulse Status", "N - ", ""},
        {"<i id=\"2\">busy</i>", "New Pulse Status", "N - busy", ""},
        {"<i id=\"3\"/>", "New Blog Post", "N wrote a new blog post.", ""},
        {"<i id=\"3\">Summer</i>", "New Blog Post", "N - Summer", ""},
        {"<i id=\"4\"/>", "New Pulse Message", "N sent you a message.", ""},
        {"<i id=\"4\">hi</i>", "New Pulse Message", "N - hi", ""},
        {"<i id=\"5\">ignored</i>", "New Friend", "N has joined your network.", ""},
        {"<i id=\"6\"/>", "New Testimonial", "N has written a testimonial about you.", ""},
        {"<i id=\"6\">kind</i>", "New Testimonial", "N - kind", ""},
        {"<i id=\"8\"/>", "New Blog Comment", "N replied to one of your blog posts.", ""},
        {"<i id=\"8\" u=\"::not a url\">re</i>", "New Blog Comment", "N - re", ""},
    };
    for (Case const& c : cases) {
        auto const activity = alert(feed(c.item));
        ASSERT_TRUE(activity) << c.item.toStdString();
        EXPECT_EQ(activity->alertType(), PrlWebAlert::Activity);
        ASSERT_EQ(activity->notifiers().size(), 1);
        PrlNotifierPtr const notifier = activity->notifiers()[0];
        EXPECT_EQ(notifier->family(), kPrlNotifierAlert);
        EXPECT_EQ(notifier->title(), c.title);
        // mid(1) drops the placeholder N, and the contact's name goes in front: "N - hi" becomes
        // the name followed by " - hi".
        EXPECT_EQ(notifier->message(), name() + c.message.mid(1));
        // An empty page in the table stands for the default page, which is used when the item has
        // no address and also when its address is not valid, as with "::not a url".
        EXPECT_EQ(notifier->actionObject().toUrl(), QUrl(c.page.isEmpty() ? "https://pulse.orvane.net/" : c.page)) << c.item.toStdString();
    }

    // Items of unknown kinds are skipped among the others, and contacts unknown so far are made.
    auto const mixed = alert("<soiree><pulsefeed event=\"change\">text<buddy id=\"kim\"><i id=\"3\"/><i id=\"3\">T</i>"
                             "<i id=\"7\"/></buddy><buddy id=\"newcomer\"><i id=\"5\"/></buddy></pulsefeed></soiree>");
    ASSERT_TRUE(mixed);
    QStringList messages;
    for (PrlNotifierPtr const& notifier : mixed->notifiers())
        messages << notifier->message();
    // Notifiers keep the order of the items in the data, across contacts too. The loose text in
    // the feed and the item of kind 7 leave no trace.
    EXPECT_EQ(messages, (QStringList{name() + " wrote a new blog post.", name() + " - T",
                                     model.registry.userWithID("newcomer", 0)->displayName() + " has joined your network."}));
}

TEST_F(WebAlerts, AClickedNotifierOpensItsPageSignedInWhileItsAlertIsKept)
{
    RecordingMain main;
    PrlMainControllerServices::setShared(&main);
    Bubbles bubbles;
    PrlNotifierManager& queue = PrlNotifierManager::sharedManager();
    queue.setDelegate(&bubbles);
    PrlWebAlertController controller;
    // The queue is shared by the whole process, so counts are taken relative to what it already
    // holds.
    int const before = queue.count();
    {
        // The inner scope ends the test's own hold on the alert, so from there on only the
        // controller can keep it alive.
        auto activity = alert(feed("<i id=\"3\" u=\"https://p.test/a\"/><i id=\"5\" u=\"https://p.test/b\"/>"));
        ASSERT_TRUE(activity);
        controller.addAlert(activity);
        EXPECT_EQ(queue.count(), before + 2);
    }  // the creator lets it go
    EXPECT_EQ(controller.keptAlerts(), 1);
    // The notifier is found by its page, which is its action object; the default action opens that
    // page through the shared main controller.
    queue.notifiersWithActionObject(QUrl("https://p.test/a")).value(0)->doDefaultAction();
    EXPECT_EQ(main.launched, QStringList{"https://p.test/a"});
    // Runs whatever events the click has posted before the controller checks which alerts are
    // answered.
    QCoreApplication::processEvents();
    controller.dropAnsweredAlerts();
    EXPECT_EQ(controller.keptAlerts(), 1) << "its other notifier is still queued";
    queue.notifiersWithActionObject(QUrl("https://p.test/b")).value(0)->doDefaultAction();
    EXPECT_EQ(main.launched.size(), 2);
    EXPECT_EQ(queue.count(), before);
    QCoreApplication::processEvents();
    controller.dropAnsweredAlerts();
    EXPECT_EQ(controller.keptAlerts(), 0);
    // The queue and the shared pointer outlive this test, while the delegate and the main
    // controller are locals; both are cleared so that no dangling pointer stays behind.
    queue.setDelegate(nullptr);
    PrlMainControllerServices::setShared(nullptr);
}

} // namespace
