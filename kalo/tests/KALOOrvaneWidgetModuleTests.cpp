#include "kalo/Core/KALOProtocolConstants.h"
#include "kalo/Modules/OrvaneWidget/KALOOrvaneWidgetModule.h"
#include "kalo/tests/ModuleTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace module_test;
using Events = std::vector<std::string>;

std::string text(NyxSharedPtr<NyxString const> const& value) { return value ? "'" + utf8(value) + "'" : "null"; }

std::string visitor(NyxSharedPtr<KALOOrvaneWidgetVisitor const> const& v)
{
    NyxSharedPtr<KALOUserStatusInfo> s = v->status();
    return text(v->name()) + " " + std::to_string(v->id()) + "@" + std::to_string(v->cloudId()) + " caps " +
           std::to_string(v->capabilityMatrix()) + " at " + std::to_string(v->loginTime()) + " status " +
           std::to_string(s->awayStatus()) + " " + text(s->customMessage()) + " " + std::to_string(s->customDNDStatus()) +
           " link " + std::to_string(s->customStatusLinkType()) + " " + text(s->linkData());
}

std::string account(NyxSharedPtr<KALOIdentity const> const& identity) { return text(identity->username()); }

class WidgetObserver : public KALOOrvaneWidgetObserver {
public:
    Events events;
    void onWidgetBuddyList(Widgets const& widgets) override
    {
        std::string line = "list";
        for (NyxSharedPtr<KALOOrvaneWidgetInfo> const& w : widgets) {
            line += " [" + text(w->id()) + " " + text(w->name()) + " " + std::to_string(w->status());
            for (NyxSharedPtr<KALOOrvaneWidgetVisitor> const& v : w->visitors())
                line += " {" + visitor(v) + "}";
            line += "]";
        }
        events.push_back(line);
    }
    void onWidgetBuddyInfo(NyxSharedPtr<NyxString const> id, NyxSharedPtr<KALOOrvaneWidgetVisitor const> v) override
    {
        events.push_back("info " + text(id) + " {" + visitor(v) + "}");
    }
    void onWidgetAction(OrvaneWidgetAction action, NyxSharedPtr<KALOIdentity const> who, NyxSharedPtr<NyxString const> id,
                        NyxSharedPtr<NyxString const> widgetName) override
    {
        events.push_back("action " + std::to_string(action) + " " + account(who) + " " + text(id) + " " + text(widgetName));
    }
    void onWidgetActionError(OrvaneWidgetAction action, NyxSharedPtr<KALOIdentity const> who,
                             NyxSharedPtr<NyxString const> id, NyxSharedPtr<NyxString const> widgetName,
                             std::int32_t error) override
    {
        events.push_back("action error " + std::to_string(action) + " " + account(who) + " " + text(id) + " " +
                         text(widgetName) + " " + std::to_string(error));
    }
};

class KALOOrvaneWidgetModuleTest : public ModuleTest {
protected:
    void SetUp() override
    {
        ModuleTest::SetUp();
        registerModule(module);
        module->addObserver(NyxWeakPtr<KALOOrvaneWidgetObserver>(observer.get()));
    }
    Events take()
    {
        Events out = observer->events;
        observer->events.clear();
        return out;
    }
    NyxSharedPtr<KALOOrvaneWidgetModule> module{new KALOOrvaneWidgetModule};
    NyxSharedPtr<WidgetObserver> observer{new WidgetObserver};
};

TEST_F(KALOOrvaneWidgetModuleTest, ActivationGoesOutFieldByField)
{
    EXPECT_EQ(service->getModule(NyxString::make("com.orvane.kalo.orvaneWidget")).get(), module.get());
    NyxSharedPtr<KALOIdentity const> alice = KALOIdentity::make("alice");
    auto s = [](char const* value) { return NyxSharedPtr<NyxString const>(NyxString::make(value)); };
    checkRequests({
        {[&] { module->activateWidget(alice, s("w1"), s("Clock"), 1); }, SVC_WIDGET_ACTION,
         {{1, "alice"}, {431, "w1"}, {432, "Clock"}, {222, "1"}}},
        {[&] { module->activateWidget(alice, s("w1"), s("Clock"), 0); }, SVC_WIDGET_ACTION,
         {{1, "alice"}, {431, "w1"}, {432, "Clock"}, {222, "0"}}},
    });
    NyxSharedPtr<KALOOrvaneWidgetModule> alone(new KALOOrvaneWidgetModule);
    alone->activateWidget(alice, s("w1"), s("Clock"), 1);
    EXPECT_TRUE(client->sent.empty());
}

TEST_F(KALOOrvaneWidgetModuleTest, WidgetListsWithTheirVisitors)
{
    Fields const ann = {{91, "Ann"}, {92, "17"}, {241, "2"}, {244, "4294967296"}, {15, "1700000000"}, {10, "2"},
                        {19, "busy"}, {47, "1"}, {433, "http://x"}};
    Fields const clock = Fields{{431, "w1"}, {432, "Clock"}, {434, "3"}} + records("6", {ann, {{91, "Bo"}}});
    std::string const annSeen = "{'Ann' 17@2 caps 4294967296 at 1700000000 status 2 'busy' 1 link 4 'http://x'}";
    std::string const boSeen = "{'Bo' -1@-1 caps 0 at 0 status 14 '' 0 link 0 ''}";
    checkPackets({
        {252, 1, records("5", {clock}), {"list ['w1' 'Clock' 3 " + annSeen + " " + boSeen + "]"}},
        // Two lists give one call; a widget without visitors keeps none.
        {252, 1, records("5", {clock}) + records("5", {{{431, "w2"}}}),
         {"list ['w1' 'Clock' 3 " + annSeen + " " + boSeen + "] ['w2' '' 0]"}},
        {252, 1, records("5", {}), {}},
        {252, 0, records("5", {clock}), {}},
        // A widget list not closed: its closed visitor list reads as widgets without id, name or status.
        {252, 1, Fields{{302, "5"}, {300, "5"}, {431, "w1"}} + records("6", {ann, {{91, "Bo"}}}),
         {"list ['' '' 0] ['' '' 0]"}},
        // A visitor list not closed yields no visitors.
        {252, 1, records("5", {{{431, "w1"}, {302, "6"}, {300, "6"}, {91, "Ann"}, {301, "6"}}}), {"list ['w1' '' 0]"}},
    }, [&] { return take(); });
}

TEST_F(KALOOrvaneWidgetModuleTest, VisitorInformationAndActionReports)
{
    checkPackets({
        {253, 1, {{431, "w1"}, {91, "Ann"}, {92, "17"}, {241, "2"}, {433, "u"}},
         {"info 'w1' {'Ann' 17@0 caps 0 at 0 status 14 '' 0 link 4 'u'}"}},
        {253, 1, {{431, "w1"}, {241, "2"}, {10, "99"}}, {"info 'w1' {null -1@-1 caps 0 at 0 status 99 '' 0 link 0 ''}"}},
        {253, 1, {}, {"info null {null -1@-1 caps 0 at 0 status 14 '' 0 link 0 ''}"}},
        {253, 0, {{431, "w1"}}, {}},
        {254, 0, {{222, "1"}, {1, "alice"}, {431, "w1"}, {432, "Clock"}}, {"action 1 'alice' 'w1' 'Clock'"}},
        {254, 1, {{222, "4"}, {66, "0"}}, {"action 4 '' null null"}},
        {254, -1, {{222, "2"}, {222, "5"}, {66, "9"}, {431, "w1"}}, {"action error 2 '' 'w1' null 9"}},
        {254, 0, {{222, "-1"}}, {"action -1 '' null null"}},
        {254, 1, {{222, "5"}}, {"action -1 '' null null"}},
        {254, 2, {{222, "1"}}, {}},
        {251, 1, records("5", {{{431, "w1"}}}), {}},
    }, [&] { return take(); });
}

}  // namespace
