/*
 * Checks how the profiles module keeps two sets, the user's profiles and the active ones among
 * them, in step with the server. The prelogin message fills the first and prunes the second, while
 * activation notices change the second and are confirmed to the observer. Requests made while
 * connected only send a message and leave the active set to the later notice, whereas an offline
 * request marks the profile directly. A relay object that outlives the module is tested last.
 */
#include "kalo/Core/KALOProtocolConstants.h"
#include "kalo/Modules/Profiles/KALOProfilesModule.h"
#include "kalo/tests/ModuleTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace module_test;

// A null list and an empty one must stay distinguishable in the events, hence the marker text. Two
// identities give "a@0,b@0".
std::string names(NyxSharedPtr<KALOIdentityList> const& list)
{
    if (!list)
        return "<null>";
    std::string out;
    for (unsigned i = 0; i < list->numIdentities(); ++i)
        out += (i ? "," : "") + name(list->getIdentity(i));
    return out;
}

class ProfilesObserver : public KALOProfilesObserver {
public:
    std::vector<std::string> events;
    void onProfileList(NyxSharedPtr<KALOIdentityList> p, NyxSharedPtr<KALOIdentityList> a) override
    {
        events.push_back("list " + names(p) + " active " + names(a));
    }
    void onConfirmActivateProfile(NyxSharedPtr<KALOIdentity> i) override { events.push_back("on " + name(i)); }
    void onConfirmDeactivateProfile(NyxSharedPtr<KALOIdentity> i) override { events.push_back("off " + name(i)); }
};

class KALOProfilesModuleTest : public ModuleTest {
protected:
    void SetUp() override
    {
        ModuleTest::SetUp();
        registerModule(module);
        module->addObserver(NyxWeakPtr<KALOProfilesObserver>(observer.get()));
    }
    void prelogin(Fields const& fields) { receive(SVC_PRELOGIN_DATA, 0, fields); }
    // Asks the service rather than the module, so the answer also depends on the module being
    // registered.
    bool mine(char const* who) { return service->isMyProfile(KALOIdentity::make(who)); }

    NyxSharedPtr<KALOProfilesModule> module{new KALOProfilesModule};
    NyxSharedPtr<ProfilesObserver> observer{new ProfilesObserver};
};

TEST_F(KALOProfilesModuleTest, PreloginListsAddUpWithoutEmptyNamesAndPruneTheActiveSet)
{
    // Both names become active before any profile list is known. The list that follows contains b
    // but not "gone", so only b survives.
    receive(SVC_ACTIVATE_ID, 1, {{3, "gone"}});
    receive(SVC_ACTIVATE_ID, 1, {{3, "b"}});
    // The two fields add up: "b,a," and ",,c,b" give a, b and c, with the empty pieces dropped,
    // the second b merged and the names in sorted order.
    prelogin({{89, "b,a,"}, {89, ",,c,b"}});
    EXPECT_EQ(observer->events.back(), "list a@0,b@0,c@0 active b@0");
    // The account's own name alice is in neither field and still counts as a profile.
    EXPECT_TRUE(mine("a") && mine("c") && mine("alice"));
    EXPECT_FALSE(mine(""));
    EXPECT_FALSE(mine("gone"));

    // A message without the list field is not skipped. It empties the profiles and with them the
    // active set.
    prelogin({});
    EXPECT_EQ(observer->events.back(), "list  active ");
    EXPECT_FALSE(mine("a"));
}

TEST_F(KALOProfilesModuleTest, NoticesChangeTheActiveSetAndAreConfirmed)
{
    prelogin({{89, "a"}});
    // Of two names in one notice the last counts, so a is activated and x is not.
    receive(SVC_ACTIVATE_ID, 1, {{3, "x"}, {3, "a"}});
    // A notice is believed even for a name that is not in the profile list. Pruning happens only
    // when a new list arrives.
    receive(SVC_ACTIVATE_ID, 1, {{3, "stranger"}});
    receive(SVC_ACTIVATE_ID, 1, {{4, "a"}});  // no name: ignored
    receive(SVC_ACTIVATE_ID, 0, {{3, "z"}});  // not a notice
    EXPECT_EQ(names(module->activeProfiles()), "a@0,stranger@0");
    receive(SVC_DEACTIVATE_ID, 1, {{3, "a"}});
    EXPECT_EQ(observer->events, (std::vector<std::string>{"list a@0 active ", "on a@0", "on stranger@0", "off a@0"}));
    EXPECT_FALSE(module->isActiveProfile(KALOIdentity::make("a")));
    EXPECT_TRUE(module->isActiveProfile(KALOIdentity::make("stranger")));
}

TEST_F(KALOProfilesModuleTest, RequestsGoOutAtEveryProtocolVersion)
{
    // An empty name is passed on as an empty field and is not refused.
    checkRequests({
        {[&] { module->activateProfile(KALOIdentity::make("work")); }, SVC_ACTIVATE_ID, {{3, "work"}}},
        {[&] { module->activateProfile(KALOIdentity::make("")); }, SVC_ACTIVATE_ID, {{3, ""}}},
        {[&] { module->deactivateProfile(KALOIdentity::make("work")); }, SVC_DEACTIVATE_ID, {{3, "work"}}},
    });
    // The checks after this line are meant for version 16 and up, so a lower version left behind
    // ends the test here.
    ASSERT_GE(KALOMessage::s_version, 16);
    module->activateProfile(KALOIdentity::make("alice"));  // the account itself
    EXPECT_TRUE(client->sent.empty());
    // The request for work went out above, but without the server's notice the profile does not
    // become active.
    EXPECT_FALSE(module->isActiveProfile(KALOIdentity::make("work")));
}

TEST_F(KALOProfilesModuleTest, OfflineActivationMarksInAdvanceAndLogoffForgetsTheProfiles)
{
    prelogin({{89, "work,play"}});
    // In none of these three states does the call mark the profile or send a message.
    for (KALO_ConnectionState state : {PrlS_Connecting, PrlS_LoggingIn, PrlS_LoggingOff}) {
        service->setConnectionState(state);
        module->activateProfile(KALOIdentity::make("play"));
    }
    EXPECT_FALSE(module->isActiveProfile(KALOIdentity::make("play")));
    EXPECT_FALSE(mine("work"));  // logging off emptied the profiles
    service->setConnectionState(PrlS_Offline);
    // The profile list is empty by now, yet work can still be marked, so offline activation does
    // not depend on that list.
    module->activateProfile(KALOIdentity::make("work"));
    EXPECT_TRUE(module->isActiveProfile(KALOIdentity::make("work")));
    EXPECT_TRUE(client->sent.empty());
    // The single event is the list report from prelogin. Neither the logoff nor the marking in
    // advance calls the observer.
    EXPECT_EQ(observer->events.size(), 1u);
}

TEST_F(KALOProfilesModuleTest, TheRelayOutlivesTheModule)
{
    NyxSharedPtr<KALOProfilesModule> alone(new KALOProfilesModule);
    ProfileManagerRelay relay{NyxWeakPtr<KALOProfilesModule>(alone.get())};
    // This module was never registered, and the call must leave both lists untouched instead of
    // marking the profile.
    alone->activateProfile(KALOIdentity::make("work"));  // without a service: nothing
    EXPECT_EQ(names(relay.activeProfiles()), "");
    alone.reset();
    EXPECT_FALSE(relay.isMyProfile(KALOIdentity::make("work")));
    // With the module gone the relay answers with a null list, while above it gave an empty one.
    EXPECT_FALSE(relay.activeProfiles());
}

}  // namespace
