#include "kalo/Core/KALOProtocolConstants.h"
#include "kalo/Modules/Stealth/KALOStealthModule.h"
#include "kalo/tests/ModuleTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace module_test;
using Users = KALOStealthModule::Users;

class StealthObserver : public KALOStealthObserver {
public:
    std::vector<std::string> events;
    void note(char const* list, KALO_VisibilityCommand c, KALO_VisibilityState s, Users const& users, int e)
    {
        std::string line = std::string(list) + " c" + std::to_string(c) + " s" + std::to_string(s) + " e" + std::to_string(e);
        for (auto const& u : users)
            line += " " + name(u);
        events.push_back(line);
    }
    void onEditInvisibleToListConfirm(KALO_VisibilityCommand c, KALO_VisibilityState s, Users const& u, int e) override
    {
        note("invisible", c, s, u, e);
    }
    void onEditVisibleToListConfirm(KALO_VisibilityCommand c, KALO_VisibilityState s, Users const& u, int e) override
    {
        note("visible", c, s, u, e);
    }
};

class KALOStealthModuleTest : public ModuleTest {
protected:
    void SetUp() override
    {
        ModuleTest::SetUp();
        registerModule(module);
        module->addObserver(NyxWeakPtr<KALOStealthObserver>(observer.get()));
    }
    NyxSharedPtr<KALOStealthModule> module{new KALOStealthModule};
    NyxSharedPtr<StealthObserver> observer{new StealthObserver};
    NyxSharedPtr<KALOIdentity> me = KALOIdentity::make("alice");
    NyxSharedPtr<KALOIdentity> a = KALOIdentity::make("a");
    NyxSharedPtr<KALOIdentity> b = KALOIdentity::make("b", KALO_CloudWindowsLive);
};

TEST_F(KALOStealthModuleTest, RequestsGoOutFieldByField)
{
    Fields const header = {{1, "alice"}};
    checkRequests({
        {[&] { module->addToVisibleToList(me, Users{a, b}, 1); }, 186,
         header + Fields{{31, "1"}, {13, "2"}} + records("319", {{{7, "a"}, {241, "0"}}, {{7, "b"}, {241, "2"}}})},
        {[&] { module->removeFromInvisibleToList(me, b, 1); }, 185,
         header + Fields{{31, "2"}, {13, "2"}} + records("319", {{{7, "b"}, {241, "2"}}})},
        {[&] { module->removeFromVisibleToList(me, Users{}, 0); }, 186, header + Fields{{31, "2"}, {13, "1"}, {302, "319"}, {303, "319"}}},
        {[&] { module->resetInvisibleToList(me, 0); }, 185, header + Fields{{31, "3"}, {13, "1"}}},
        {[&] { module->sendVisibilityListMessage(186, me, KALO_VisibilityReset, Users{a}, 1); }, 186,
         header + Fields{{31, "3"}, {13, "2"}}},
        {[&] { module->sendSetVisibility(0); }, 197, {{13, "2"}}},
        {[&] { module->sendSetVisibility(1); }, 197, {{13, "1"}}},
    });
    module->sendVisibilityListMessage(197, me, KALO_VisibilityAdd, Users{a}, 1);
    EXPECT_TRUE(client->sent.empty());
}

TEST_F(KALOStealthModuleTest, GoingInvisibleLeavesTheVisibleToListAlone)
{
    module->sendSetVisibility(0);
    ASSERT_EQ(client->sent.size(), 1u);
    EXPECT_EQ(client->sent[0]->header.service, 197);
}

TEST_F(KALOStealthModuleTest, ConfirmationsAreReportedAsTheServerStatesThem)
{
    Fields const ab = records("319", {{{7, "a"}}, {{241, "2"}, {7, "b"}}});
    struct Case {
        std::uint16_t service;
        Fields fields;
        std::string expected;  // empty: nothing reported
    } const cases[] = {
        {186, Fields{{31, "1"}, {13, "2"}, {66, "0"}} + ab, "visible c1 s2 e0 a@0 b@2"},
        {186, Fields{{31, "1"}, {13, "2"}} + ab, ""},                   // no error code
        {185, {{31, "3"}, {66, "0"}}, "invisible c3 s1 e0"},            // a reset without a list
        {185, Fields{{31, "3"}, {66, "0"}} + records("319", {{{7, "a"}}}), "invisible c3 s1 e0"},
        {185, Fields{{31, "3"}, {66, "0"}} + records("319", {{{241, "0"}}}), ""},
        {185, Fields{{31, "1"}, {66, "0"}} + records("319", {}), ""},  // an add naming nobody
        {185, Fields{{66, "0"}}, ""},                                   // no command: not a reset
        {185, Fields{{31, "2"}, {66, "5"}} + records("319", {{{7, "x"}, {7, "y"}}}), "invisible c2 s1 e5 y@0 y@0"},
        {185, Fields{{31, "1"}, {66, "0"}, {302, "319"}, {300, "319"}, {7, "a"}}, ""},  // list never closed
        {186, Fields{{31, "1"}, {66, "0"}} + records("320", {{{7, "a"}}}), ""},  // another list type
    };
    for (Case const& c : cases) {
        observer->events.clear();
        receive(c.service, 1, c.fields);
        receive(c.service, 0, c.fields);  // only notices are confirmations
        EXPECT_EQ(observer->events, c.expected.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.expected})
            << c.expected;
    }
}

TEST_F(KALOStealthModuleTest, WithoutServiceNothingIsSent)
{
    NyxSharedPtr<KALOStealthModule> alone(new KALOStealthModule);
    alone->addToVisibleToList(me, a, 1);
    alone->sendSetVisibility(1);
    EXPECT_TRUE(client->sent.empty());
}

}  // namespace
