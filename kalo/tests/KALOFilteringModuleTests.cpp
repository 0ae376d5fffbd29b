/*
 * Tests two filters on incoming messages: a rule list that drops messages or rewrites their fields
 * by pattern, and an ignore filter that drops by sender and service. Some tests call a filter
 * directly on a built message; others push messages through the fixture's service with receive()
 * and see which of them get as far as a probe module. The probe's list is the shared state and
 * only grows, so a test that needs to judge one message alone must clear it first. Both filters
 * are also checked after their module is destroyed, when messages must pass again.
 */
#include "kalo/Core/KALOProtocolConstants.h"
#include "kalo/Modules/Filters/KALOFilteringModule.h"
#include "kalo/Modules/Filters/KALOIgnoreFilteringModule.h"
#include "kalo/XML/NyxXMLDocument.h"
#include "kalo/tests/ModuleTestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

namespace {

using namespace module_test;

// The children are wrapped in a root element so that a test writes only its rules. A parse failure
// is recorded with the rules as its text but doesn't end the test, and the document is returned as
// its base node type.
NyxSharedPtr<NyxXMLNode> rules(std::string const& children)
{
    NyxSharedPtr<NyxXMLDocument> document(new NyxXMLDocument);
    EXPECT_TRUE(document->loadXML(str("<filters>" + children + "</filters>"), 1, 0)) << children;
    return document;
}

// Notes every message that reaches the modules.
class ProbeModule : public KALOModule {
public:
    ProbeModule() : KALOModule(NyxString::make("com.orvane.kalo.probe")) {}
    void processMessage(NyxSharedPtr<KALOMessage> message) override { seen.push_back(fieldsOf(message)); }
    std::vector<Fields> seen;
};

// The probe is registered before the modules a test adds, yet dropped messages must not reach it:
// filters have to run ahead of delivery, whatever the order of registration.
class KALOFilteringModuleTest : public ModuleTest {
protected:
    void SetUp() override
    {
        ModuleTest::SetUp();
        registerModule(probe);
    }
    NyxSharedPtr<ProbeModule> probe{new ProbeModule};
};

// Flags 3 makes ^SPAM$ ignore case and anchor at each line, so it finds the middle line of
// "ok\nspam\nok"; flags 1 alone doesn't. A replace without a with attribute leaves the text as it
// is: "secret" still begins with s at the next rule and is dropped, which an empty replacement
// would have prevented. Rules that are refused, don't compile or have an unknown element name let
// the message through unchanged.
TEST_F(KALOFilteringModuleTest, RulesDropOrRewriteMessagesAsListed)
{
    struct Case {
        std::string rules;
        std::uint16_t service;
        Fields in;
        std::optional<Fields> out;  // nullopt: dropped
    } const cases[] = {
        {R"(<match command="6,75" field="14" pattern="viagra"/>)", 6, {{14, "buy viagra"}}, std::nullopt},
        {R"(<match command="6,75" field="14" pattern="viagra"/>)", 75, {{14, "viagra"}}, std::nullopt},
        {R"(<match command="6,75" field="14" pattern="viagra"/>)", 32, {{14, "viagra"}}, Fields{{14, "viagra"}}},
        {R"(<match command="6" field="14" pattern="viagra"/>)", 75, {{14, "viagra"}}, Fields{{14, "viagra"}}},
        {R"(<match field="14" pattern="^spam"/>)", 999, {{14, "ham"}, {14, "spam"}}, std::nullopt},  // any of the fields
        {R"(<match pattern="bot"/>)", 6, {{0, "bot1"}, {14, "hi"}}, std::nullopt},  // field 0 by default
        {R"(<match field="300" pattern="."/>)", 6, {{300, "1"}}, Fields{{300, "1"}}},  // markers never apply
        {R"(<match field="14" pattern="SPAM"/>)", 6, {{14, "spam"}}, Fields{{14, "spam"}}},
        {R"(<match field="14" flags="3" pattern="^SPAM$"/>)", 6, {{14, "ok\nspam\nok"}}, std::nullopt},
        {R"(<match field="14" flags="1" pattern="^SPAM$"/>)", 6, {{14, "ok\nspam\nok"}}, Fields{{14, "ok\nspam\nok"}}},
        {R"(<replace field="14" pattern="f[o0]+" with="bar"/>)", 6, {{4, "foo"}, {14, "foo f00"}, {14, "xfo"}},
         Fields{{4, "foo"}, {14, "bar bar"}, {14, "xbar"}}},
        {R"(<replace field="14" pattern="secret" with="x"/><match field="14" pattern="secret"/>)", 6, {{14, "secret"}},
         Fields{{14, "x"}}},  // in list order
        {R"(<replace field="14" pattern="secret"/><match field="14" pattern="^s"/>)", 6, {{14, "secret"}}, std::nullopt},
        {R"(<replace field="14" pattern="" with="x"/>)", 6, {{14, "abc"}}, Fields{{14, "abc"}}},  // refused
        {R"(<match field="14" type="hex" pattern="5e61"/>)", 6, {{14, "abc"}}, std::nullopt},   // ^a
        {R"(<match field="14" type="hex" pattern="5e61"/>)", 6, {{14, "bac"}}, Fields{{14, "bac"}}},
        {R"(<match field="14" type="hex" pattern="5e6"/>)", 6, {{14, "5e6!"}}, std::nullopt},  // odd: as it stands
        {R"(<match field="14" type="hex" pattern="62006300"/>)", 6, {{14, "abc"}}, std::nullopt},  // stops at the zero
        {R"(<match field="14" type="hex" pattern="zz"/>)", 6, {{14, "zz"}}, Fields{{14, "zz"}}},  // refused
        {R"(<match field="14" pattern="a(b"/>)", 6, {{14, "a(b"}}, Fields{{14, "a(b"}}},  // does not compile
        {R"(<match field="14"/>)", 6, {{14, "anything"}}, Fields{{14, "anything"}}},  // no pattern
        {R"(<drop field="14" pattern="."/>)", 6, {{14, "x"}}, Fields{{14, "x"}}},
        {R"(<match field="14" pattern="^(a+)+$"/>)", 6, {{14, std::string(40, 'a') + "b"}},
         Fields{{14, std::string(40, 'a') + "b"}}},  // runaway pattern: stopped, the message kept
    };
    for (Case const& c : cases) {
        // A new module for each row, so no rule of an earlier row can act on this one.
        NyxSharedPtr<KALOFilteringModule> module(new KALOFilteringModule);
        module->setFilters(rules(c.rules));
        NyxSharedPtr<KALOMessage> m = incoming(c.service, 1, c.in);
        // True means keep. A rewrite happens in the message itself, which is why the fields are
        // read back from m below.
        bool const kept = module->filterMessage(m);
        EXPECT_EQ(kept, c.out.has_value()) << c.rules;
        // A wrong verdict is already reported above; checking both sides here keeps an empty
        // optional from being read.
        if (kept && c.out) {
            EXPECT_EQ(fieldsOf(m), *c.out) << c.rules;
        }
    }
}

TEST_F(KALOFilteringModuleTest, SetFiltersReplacesTheRulesAndANullNodeKeepsThem)
{
    NyxSharedPtr<KALOFilteringModule> module(new KALOFilteringModule);
    // The unknown element is skipped without spoiling the rule beside it, so one filter is left.
    module->setFilters(rules(R"(<match command="6" field="14" pattern="x" flags="2"/><other/>)"));
    ASSERT_EQ(module->filters().size(), 1u);
    EXPECT_EQ(module->filters()[0]->serviceCodes, (std::set<std::uint16_t>{6}));
    EXPECT_EQ(module->filters()[0]->options, 2);
    // A null node means there is no list to apply, so the one rule stays in force.
    module->setFilters({});
    EXPECT_EQ(module->filters().size(), 1u);
    // A list that was parsed but has no usable rule does replace the old one, and leaves the
    // module with none.
    module->setFilters(rules("<bogus/>"));
    EXPECT_TRUE(module->filters().empty());

    // A list of rules as long as a server's answer may be, text between them, read in one walk.
    std::string many;
    // The newline after each rule puts text between the elements, which must not be counted as
    // rules. Finding each rule by stepping from the first one again would take about 40000 * 40000
    // / 2 = 800 million steps.
    for (int i = 0; i < 40000; ++i)
        many += "<match field=\"14\" pattern=\"x\"/>\n";
    module->setFilters(rules(many));
    EXPECT_EQ(module->filters().size(), 40000u);
}

TEST_F(KALOFilteringModuleTest, TheChainStopsDroppedMessagesAndForgetsAModuleThatIsGone)
{
    NyxSharedPtr<KALOFilteringModule> module(new KALOFilteringModule);
    // The module isn't registered in this test; handing it the service access is enough to put its
    // filter in the chain.
    module->setServiceAccess(NyxWeakPtr<IServiceAccess>(service->serviceAccess().get()));
    module->setFilters(rules(R"(<replace field="14" pattern="darn" with="****"/><match field="14" pattern="spam"/>)"));
    receive(6, 1, {{14, "spam"}});
    receive(6, 1, {{14, "darn it"}});
    // "spam" was dropped, and "darn it" came through the first rule as "**** it", which the second
    // rule doesn't match.
    EXPECT_EQ(probe->seen, (std::vector<Fields>{{{14, "**** it"}}}));
    // This was the test's only strong reference. The module must go away here, so the chain may
    // not hold one of its own.
    module.reset();
    receive(6, 1, {{14, "spam"}});
    // The text dropped before now passes, which takes the count from 1 to 2.
    EXPECT_EQ(probe->seen.size(), 2u);
    // The list of filters is read through the concrete class. The entry of the dead module must be
    // gone, not merely passed over.
    EXPECT_TRUE(dynamic_cast<ServiceAccess&>(*service->serviceAccess()).messageFilters().empty());
}

TEST_F(KALOFilteringModuleTest, TheRefreshNoticeReachesTheObservers)
{
    struct Observer : KALOFilteringObserver {
        int refreshes = 0;
        void onRefreshFilters() override { ++refreshes; }
    };
    NyxSharedPtr<KALOFilteringModule> module(new KALOFilteringModule);
    NyxSharedPtr<Observer> observer(new Observer);
    registerModule(module);
    // The module is given a weak pointer, so the local variable has to keep the observer alive
    // until the end of the test.
    module->addObserver(NyxWeakPtr<KALOFilteringObserver>(observer.get()));
    receive(201, 1, {{7, "whatever"}});
    receive(201, 0, {});
    // Two notices went in, but the one with status 0 doesn't count.
    EXPECT_EQ(observer->refreshes, 1);
}

// Bob is a buddy, mallory is ignored (and a buddy too), everybody else a stranger.
class Buddies : public IBuddyManager {
public:
    bool blockNonFriends = false;
    // The name carries the network after the @, so a bob on network 2 is "bob@2" and not a buddy.
    int isBuddy(NyxSharedPtr<KALOIdentity> identity) override
    {
        std::string const who = name(identity);
        return who == "bob@0" || who == "mallory@0";
    }
    // The list is asked first, so mallory is ignored although she is a buddy. A nonzero
    // ignoreListOnly stops there: a stranger then counts as not ignored even while non-friends are
    // blocked.
    int isIgnored(NyxSharedPtr<KALOIdentity> identity, int ignoreListOnly) override
    {
        if (name(identity) == "mallory@0")
            return 1;
        return !ignoreListOnly && blockNonFriends && !isBuddy(identity);
    }
};

// Service 15 with status 3 or 7 drops a stranger even when non-friends are let in, while status 1
// passes in both modes. For service 28 field 50 is preferred and 55 is used only when 50 is
// missing or empty: {50 "bob", 55 "mallory"} passes, {50 "", 55 "mallory"} doesn't. A message with
// no sender name passes.
TEST_F(KALOFilteringModuleTest, TheIgnoreFilterDropsBySenderAndService)
{
    NyxSharedPtr<Buddies> buddies(new Buddies);
    service->serviceAccess()->setBuddyManager(buddies);
    NyxSharedPtr<KALOIgnoreFilteringModule> module(new KALOIgnoreFilteringModule);
    registerModule(module);
    struct Case {
        std::uint16_t service;
        std::int32_t status;
        Fields fields;
        bool passesOpen, passesBlocking;  // with non-friends let in, and blocked
    } const cases[] = {
        {6, 1, {{4, "bob"}}, true, true},
        {6, 1, {{4, "mallory"}}, false, false},
        {6, 1, {{4, "stranger"}}, true, false},
        {6, 1, {{4, "bob"}, {241, "2"}}, true, false},  // another network's bob is a stranger
        {214, 3, {{4, "stranger"}}, true, false},       // strangers may still ask to be added
        {214, 3, {{4, "mallory"}}, false, false},
        {15, 3, {{3, "stranger"}}, false, false},
        {15, 7, {{3, "stranger"}}, false, false},
        {15, 1, {{3, "stranger"}}, true, true},
        {28, 1, {{55, "stranger"}}, true, false},
        {28, 1, {{50, ""}, {55, "mallory"}}, false, false},
        {28, 1, {{50, "bob"}, {55, "mallory"}}, true, true},
        {28, 1, {}, true, true},
        {152, 1, {{109, "mallory"}}, true, true},               // no field 13
        {152, 1, {{13, "0"}, {109, "mallory"}}, false, false},
        {152, 1, {{13, "stranger"}, {109, "mallory"}}, false, false},  // not a number: 0
        {152, 1, {{13, "5"}, {109, "stranger"}}, true, true},  // an answer: no sender
        {168, 1, {{109, "stranger"}}, true, false},
        {306, 1, {{360, "mallory"}}, false, false},
        {6, 1, {{4, ""}}, true, true},
        {1, 1, {{4, "mallory"}}, true, true},  // a service without a sender field
    };
    for (bool blocking : {false, true}) {
        buddies->blockNonFriends = blocking;
        for (Case const& c : cases) {
            // Emptied before each message, since the check below only asks whether anything
            // arrived.
            probe->seen.clear();
            receive(c.service, c.status, c.fields);
            EXPECT_EQ(!probe->seen.empty(), blocking ? c.passesBlocking : c.passesOpen)
                << c.service << "/" << c.status << " " << (c.fields.empty() ? "" : c.fields.back().second) << " blocking "
                << blocking;
        }
    }
}

TEST_F(KALOFilteringModuleTest, AnIgnoreFilterWithoutItsModuleLetsMessagesThrough)
{
    service->serviceAccess()->setBuddyManager(NyxSharedPtr<IBuddyManager>(new Buddies));
    NyxSharedPtr<KALOIgnoreFilteringModule> module(new KALOIgnoreFilteringModule);
    KALOModuleMessageFilter<KALOIgnoreFilteringModule> filter{NyxWeakPtr<KALOIgnoreFilteringModule>(module.get())};
    // The module isn't registered here, so the test itself gives it the service and the access
    // through which it finds the buddy manager.
    module->setService(NyxWeakPtr<KALOService>(service.get()));
    module->setServiceAccess(NyxWeakPtr<IServiceAccess>(service->serviceAccess().get()));
    NyxSharedPtr<KALOMessage> fromMallory = incoming(6, 1, {{4, "mallory"}});
    EXPECT_FALSE(filter.filterMessage(fromMallory));
    module.reset();
    // The filter outlives its module. With nobody left to judge the sender it must answer keep,
    // where it answered drop for the same message two lines earlier.
    EXPECT_TRUE(filter.filterMessage(fromMallory));
    // The same once more through the service, to show that the chain also lets mallory pass now.
    receive(6, 1, {{4, "mallory"}});
    EXPECT_EQ(probe->seen.size(), 1u);
}

}  // namespace
