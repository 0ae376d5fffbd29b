/*
 * Feeds packets to the alerts module without a server and compares what its observers were told.
 * The observers write each call as a line of text into a log owned by the fixture, and take
 * empties that log between checks. One large table covers which packets are passed on, with which
 * defaults, and which are dropped. The last test covers several observers, their order and what
 * happens when one is released.
 */
#include "kalo/Modules/Alerts/KALOAlertsModule.h"
#include "kalo/tests/ModuleTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace module_test;
using Events = std::vector<std::string>;

// The quotes keep an empty text ('') apart from a missing one (null), a difference the news
// expectations depend on.
std::string text(NyxSharedPtr<NyxString const> const& value) { return value ? "'" + utf8(value) + "'" : "null"; }

// Notes every call, prefixed by its name, into a log that several observers may share.
class AlertsObserver : public KALOAlertsObserver {
public:
    // The log is held by reference and must outlive the observer.
    AlertsObserver(std::string name, Events& log) : m_name(std::move(name)), m_log(log) {}
    void onReceiveAlert(std::uint32_t id, std::uint32_t time, NyxSharedPtr<NyxString> data) override
    {
        note("alert " + std::to_string(id) + " " + std::to_string(time) + " " + text(data));
    }
    void onReceiveMailAlert(std::uint32_t count, NyxSharedPtr<NyxString> name, NyxSharedPtr<NyxString> address,
                            NyxSharedPtr<NyxString> subject, NyxSharedPtr<NyxString> business) override
    {
        note("mail " + std::to_string(count) + " " + text(name) + " " + text(address) + " " + text(subject) + " " +
             text(business));
    }
    void onReceiveCalendarAlert(NyxSharedPtr<NyxString> url, NyxSharedPtr<NyxString> message, std::uint32_t time) override
    {
        note("calendar " + text(url) + " " + text(message) + " " + std::to_string(time));
    }
    void onReceiveCalendarChanged() override { note("calendar changed"); }
    void onReceivePersonalsAlert(std::uint32_t count) override { note("personals " + std::to_string(count)); }
    void onReceiveNewsAlert(NyxSharedPtr<KALONewsAlertData> r) override
    {
        // Kept so that a test can check whether two observers were given the very same object.
        lastNews = r;
        note("news " + text(r->sender()) + " " + text(r->targetUser()) + " " + text(r->msg()) + " " + text(r->url()) + " " +
             text(r->adSpaceId()) + " " + text(r->alertDocTitle()) + " " + text(r->alertType()) + " " +
             text(r->alertButtonLabel()) + " " + text(r->alertButtonLink()) + " " + text(r->alertMinDimension()));
    }
    void onReceiveAuctionAlert(NyxSharedPtr<NyxString> url, std::uint32_t time, NyxSharedPtr<NyxString> message,
                               NyxSharedPtr<NyxString> item) override
    {
        note("auction " + text(url) + " " + std::to_string(time) + " " + text(message) + " " + text(item));
    }
    NyxSharedPtr<KALONewsAlertData> lastNews;

private:
    // An unnamed observer writes the bare event; one named B writes "B: personals 1".
    void note(std::string const& event) { m_log.push_back(m_name.empty() ? event : m_name + ": " + event); }
    std::string m_name;
    Events& m_log;
};

class KALOAlertsModuleTest : public ModuleTest {
protected:
    // The base set-up has to come first, since registering a module needs what it prepares.
    void SetUp() override
    {
        ModuleTest::SetUp();
        registerModule(module);
        module->addObserver(NyxWeakPtr<KALOAlertsObserver>(observer.get()));
    }
    // Hands out the events so far and leaves the log empty, so each check sees only what happened
    // since the last one.
    Events take()
    {
        Events out;
        out.swap(log);
        return out;
    }
    // Declared before the observer, which refers to it, so the log is built earlier and destroyed
    // later.
    Events log;
    NyxSharedPtr<KALOAlertsModule> module{new KALOAlertsModule};
    NyxSharedPtr<AlertsObserver> observer{new AlertsObserver("", log)};
};

TEST_F(KALOAlertsModuleTest, RegistersUnderItsName)
{
    EXPECT_EQ(service->getModule(NyxString::make("com.orvane.kalo.alerts")).get(), module.get());
}

TEST_F(KALOAlertsModuleTest, EachKindReachesTheObserverWithItsFields)
{
    std::string const noNews = "news null null null null null null null null null null";
    // A row gives the service, the status, the fields and the expected lines; an empty last list
    // means the packet must be dropped. Where a field occurs twice the later one counts even if it
    // is empty: 4 followed by an empty text gives a mail count of 0. Text after the digits is
    // ignored, so "12abc" counts as 12, and a text without digits counts as 0.
    checkPackets({
        // General alerts need an alert id.
        {226, 1, {{260, "7"}, {15, "1700000000"}, {203, "<doc/>"}}, {"alert 7 1700000000 '<doc/>'"}},
        {226, 1, {{260, "7"}}, {"alert 7 0 ''"}},
        {226, 1, {{260, "0"}, {203, "x"}}, {}},
        {226, 1, {{203, "x"}}, {}},
        // Mail is always passed on; numbers read as atol reads them, the last occurrence wins.
        {11, 1, {}, {"mail 0 '' '' '' ''"}},
        {11, 1, {{9, "3"}, {43, "Bob"}, {42, "bob@example.org"}, {18, "Hi"}, {134, "biz"}},
         {"mail 3 'Bob' 'bob@example.org' 'Hi' 'biz'"}},
        {11, 1, {{9, "12abc"}}, {"mail 12 '' '' '' ''"}},
        {11, 1, {{9, "  +5"}, {18, "a"}, {18, "b"}}, {"mail 5 '' '' 'b' ''"}},
        {11, 1, {{9, "4"}, {9, ""}}, {"mail 0 '' '' '' ''"}},
        {11, 1, {{9, "many"}}, {"mail 0 '' '' '' ''"}},
        // Calendar: flag 1 says only that it changed; otherwise an entry needs its URL.
        {13, 1, {{13, "1"}, {20, "http://c/1"}, {14, "m"}}, {"calendar changed"}},
        {13, 1, {{13, "0"}, {14, "m"}}, {}},
        {13, 1, {{14, "m"}, {15, "9"}}, {}},
        {13, 1, {{13, "2"}, {20, "http://c/1"}, {14, "m"}, {15, "9"}}, {"calendar 'http://c/1' 'm' 9"}},
        {13, 1, {{20, "http://c/1"}}, {"calendar 'http://c/1' '' 0"}},
        // Personals need a count.
        {14, 1, {{39, "2"}}, {"personals 2"}},
        {14, 1, {{39, "0"}}, {}},
        {14, 1, {}, {}},
        // Auctions are always passed on; a signed time is passed as unsigned 32-bit.
        {60, 1, {{15, "-1"}, {20, "http://a/1"}, {14, "outbid"}, {35, "lamp"}}, {"auction 'http://a/1' 4294967295 'outbid' 'lamp'"}},
        {60, 1, {}, {"auction '' 0 '' ''"}},
        // News: the texts it lacks stay null.
        {300, 1, {}, {noNews}},
        {300, 1, {{4, "s"}, {5, "t"}, {14, "m"}, {20, "u"}, {51, "ad"}, {83, "title"}, {85, "type"}, {131, "label"},
                  {132, "link"}, {133, "dim"}},
         {"news 's' 't' 'm' 'u' 'ad' 'title' 'type' 'label' 'link' 'dim'"}},
        {300, 1, {{14, ""}, {14, "second"}}, {"news null null 'second' null null null null null null null"}},
        // Status 0 (or anything but 1) is ignored for every kind, as are other services.
        {226, 0, {{260, "7"}}, {}},
        {11, 0, {{9, "3"}}, {}},
        {13, 0, {{13, "1"}}, {}},
        {14, 0, {{39, "2"}}, {}},
        {60, 0, {}, {}},
        {300, 0, {}, {}},
        {300, -1, {}, {}},
        {12, 1, {{9, "3"}}, {}},
        {75, 1, {{14, "x"}}, {}},
    }, [&] { return take(); });
}

TEST_F(KALOAlertsModuleTest, ObserversAreCalledInOrderAndReleasedOnesNotAtAll)
{
    NyxSharedPtr<AlertsObserver> second(new AlertsObserver("B", log));
    module->addObserver(NyxWeakPtr<KALOAlertsObserver>(second.get()));
    NyxSharedPtr<AlertsObserver> gone(new AlertsObserver("C", log));
    module->addObserver(NyxWeakPtr<KALOAlertsObserver>(gone.get()));
    // Released without telling the module, whose weak pointer must then lead to no call.
    gone = nullptr;
    // The unnamed observer was added first in SetUp, so its line comes before B's.
    receive(14, 1, {{39, "1"}});
    EXPECT_EQ(take(), (Events{"personals 1", "B: personals 1"}));
    // Every observer gets the same news record.
    receive(300, 1, {{14, "m"}});
    // The two news lines are thrown away; only the identity of the record matters here.
    take();
    EXPECT_EQ(observer->lastNews.get(), second->lastNews.get());

    observer = nullptr;
    second = nullptr;
    // Letting the observers go is enough for the module to count as unobserved, with no explicit
    // removal.
    EXPECT_FALSE(module->isObserved());
    // A mail packet without fields is normally passed on, so the empty log is due to the missing
    // observers and not to the packet.
    receive(11, 1, {});
    EXPECT_TRUE(take().empty());
}

}  // namespace
