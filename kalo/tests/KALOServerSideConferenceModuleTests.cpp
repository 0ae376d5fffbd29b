#include "kalo/Modules/ServerSideConference/KALOServerSideConferenceModule.h"
#include "kalo/tests/ModuleTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace module_test;
using Events = std::vector<std::string>;

std::string text(NyxSharedPtr<NyxString const> const& value) { return value ? "'" + utf8(value) + "'" : "null"; }

class ServerSideObserver : public KALOServerSideConferenceObserver {
public:
    Events events;
    static std::string member(NyxSharedPtr<KALOConferenceUser> const& m)
    {
        return name(m->user()) + " type " + std::to_string(m->userType()) + " age " + std::to_string(m->userAge()) +
               " flags " + std::to_string(m->userFlags()) + " " + text(m->userLocation()) + " " + text(m->userGender()) +
               " t" + std::to_string(m->userTimeStamp());
    }
    void onCreateConference(NyxSharedPtr<NyxString> id, int error) override
    {
        events.push_back("created " + text(id) + " " + std::to_string(error));
    }
    void onJoinConference(NyxSharedPtr<NyxString> id, NyxSharedPtr<NyxString> topic, NyxSharedPtr<NyxString> a,
                          NyxSharedPtr<NyxString> b, NyxSharedPtr<NyxString> c, NyxSharedPtr<KALOConferenceUserList> members,
                          NyxSharedPtr<NyxString> invitees, int error) override
    {
        std::string line = "joined " + text(id) + " " + text(topic) + " " + text(a) + text(b) + text(c) + " [" +
                           text(invitees) + "] " + std::to_string(error);
        for (int i = 0; i < members->numIdentities(); ++i)
            line += " {" + member(members->getConferenceUser(static_cast<unsigned int>(i))) + "}";
        events.push_back(line);
    }
    void onJoinAnnounceConference(NyxSharedPtr<NyxString> id, NyxSharedPtr<NyxString> topic,
                                  NyxSharedPtr<KALOConferenceUser> m, int error) override
    {
        events.push_back("arrived " + text(id) + " " + text(topic) + " {" + member(m) + "} " + std::to_string(error));
    }
    void onLeaveConference(NyxSharedPtr<NyxString> id, int error) override
    {
        events.push_back("left " + text(id) + " " + std::to_string(error));
    }
    void onLeaveAnnounceConference(NyxSharedPtr<NyxString> id, NyxSharedPtr<KALOIdentity> m, int error) override
    {
        events.push_back("departed " + text(id) + " " + name(m) + " " + std::to_string(error));
    }
    void onDeleteConference(int error) override { events.push_back("deleted " + std::to_string(error)); }
    void onReceiveMsgConference(NyxSharedPtr<NyxString> id, NyxSharedPtr<KALOIdentity> from, NyxSharedPtr<NyxString> line,
                                int tags) override
    {
        events.push_back("line " + text(id) + " " + name(from) + " " + text(line) + " " + std::to_string(tags));
    }
    void onGetAttrConference(unsigned long long value, NyxSharedPtr<KALOConferenceDataList> attributes) override
    {
        std::string line = "attributes " + std::to_string(value);
        if (!attributes)
            line += " none";
        for (int i = 0; attributes && i < attributes->numberData(); ++i) {
            int key = 0;
            NyxSharedPtr<NyxString> value = attributes->stringDataIndex(i, key);
            line += " " + std::to_string(key) + "=" + utf8(value);
        }
        events.push_back(line);
    }
    void onSetAttrConference(int error) override { events.push_back("written " + std::to_string(error)); }
};

class NonFriendsBlocked : public IBuddyManager {
public:
    int isBuddy(NyxSharedPtr<KALOIdentity>) override { return 1; }
    int isIgnored(NyxSharedPtr<KALOIdentity> identity, int) override { return utf8(identity->username()) == "mallory"; }
};

class KALOServerSideConferenceModuleTest : public ModuleTest {
protected:
    void SetUp() override
    {
        ModuleTest::SetUp();
        registerModule(module);
        module->addObserver(NyxWeakPtr<KALOServerSideConferenceObserver>(observer.get()));
        service->serviceAccess()->setBuddyManager(NyxSharedPtr<IBuddyManager>(new NonFriendsBlocked));
    }
    Events take()
    {
        Events out = observer->events;
        observer->events.clear();
        return out;
    }
    NyxSharedPtr<KALOServerSideConferenceModule> module{new KALOServerSideConferenceModule};
    NyxSharedPtr<ServerSideObserver> observer{new ServerSideObserver};
    NyxSharedPtr<KALOIdentity> alice = KALOIdentity::make("alice");
};

TEST_F(KALOServerSideConferenceModuleTest, RegistersUnderItsNameAndAnnouncesItsCapability)
{
    EXPECT_EQ(service->getModule(NyxString::make("com.orvane.kalo.serversideconference")).get(), module.get());
    EXPECT_EQ(service->capabilities() & 8u, 8u);
}

TEST_F(KALOServerSideConferenceModuleTest, RequestsGoOutFieldByField)
{
    auto s = [](char const* value) { return NyxString::make(value); };
    NyxSharedPtr<KALOConferenceDataList> none(new KALOConferenceDataList);
    NyxSharedPtr<KALOConferenceDataList> two(new KALOConferenceDataList);
    two->SetStringData(3, s("c"));
    two->SetStringData(1, s("a"));
    checkRequests({
        {[&] { module->createConference(s("n"), alice, s("t"), 1, 18446744073709551615ull, s("x")); }, 300,
         {{1, "alice"}, {350, "n"}, {58, "t"}, {351, "x"}, {352, "1"}, {353, "18446744073709551615"}}},
        {[&] { module->createConference(s("n"), alice, s("t"), 1, 2, s("")); }, 300,
         {{1, "alice"}, {350, "n"}, {58, "t"}, {352, "1"}, {353, "2"}}},
        {[&] { module->joinConference(s("c1"), alice, -4, 9); }, 301, {{1, "alice"}, {354, "c1"}, {355, "-4"}, {353, "9"}}},
        {[&] { module->leaveConference(s("c1"), alice); }, 302, {{1, "alice"}, {354, "c1"}}},
        {[&] { module->deleteConference(s("c1"), alice); }, 303, {{1, "alice"}, {354, "c1"}}},
        {[&] { module->getAttrConference(s("c1"), alice, 5, 6); }, 304, {{1, "alice"}, {354, "c1"}, {352, "5"}, {371, "6"}}},
        {[&] { module->setAttrConference(s("c1"), alice, none); }, 305, {{1, "alice"}, {354, "c1"}}},
        {[&] { module->setAttrConference(s("c1"), alice, two); }, 305,
         {{1, "alice"}, {354, "c1"}, {302, "372"}, {1, "a"}, {3, "c"}, {303, "372"}}},
        {[&] { module->sendMsgConference(s("c1"), alice, nullptr, 7); }, 306, {{1, "alice"}, {354, "c1"}, {369, ""}, {48, "1"}}},
    });
    module->createConference(s("n"), alice, s(""), 1, 2, nullptr);
    module->joinConference(s(""), alice, 0, 0);
    module->leaveConference(s("c1"), KALOIdentity::make(""));
    EXPECT_TRUE(client->sent.empty());
    // Unregistered, a request returns quietly.
    NyxSharedPtr<KALOServerSideConferenceModule> alone(new KALOServerSideConferenceModule);
    EXPECT_NO_THROW(alone->leaveConference(s("c1"), alice));
}

TEST_F(KALOServerSideConferenceModuleTest, AnswersAnnouncementsAndLines)
{
    Fields const members = records("368", {{{360, "alice"}, {361, "2"}, {363, "Here"}}, {{361, "9"}, {360, "bob"}, {353, "4"}}});
    Fields const invitees = {{302, "366"}, {367, "carol"}, {367, "dave"}, {367, "erin"}, {303, "366"}};
    checkPackets({
        {300, 0, {{354, "c1"}, {66, "0"}}, {"created 'c1' 0"}},
        {300, 0, {}, {"created '' -1"}},
        {300, 1, {{354, "c1"}}, {}},
        {303, 1, {}, {}},
        {307, 0, {{354, "c1"}}, {}},
        {301, 0, Fields{{354, "c1"}, {356, "3"}} + members + invitees + Fields{{58, "topic"}, {357, "a"}},
         {"joined 'c1' 'topic' 'a''''' ['carol,dave,erin'] -1 {alice@0 type 2 age 0 flags 0 'Here' null t0} "
          "{bob@0 type 0 age 0 flags 4 null null t0}"}},
        {301, 0, {{354, "c1"}, {302, "366"}, {303, "366"}}, {"joined 'c1' '' '''''' [''] -1"}},
        // Member records without a name, or with an empty one, are dropped; an end marker repeated
        // outside a record adds nobody.
        {301, 0,
         {{354, "c1"}, {302, "368"}, {300, "368"}, {361, "2"}, {301, "368"}, {300, "368"}, {360, ""}, {301, "368"},
          {300, "368"}, {360, "carol"}, {301, "368"}, {361, "5"}, {301, "368"}, {303, "368"}},
         {"joined 'c1' '' '''''' [''] -1 {carol@0 type 0 age 0 flags 0 null null t0}"}},
        {301, 1, {{354, "c1"}, {360, "bob"}, {362, "30"}, {353, "-1"}, {365, "99"}},
         {"arrived 'c1' '' {bob@0 type 0 age 30 flags 18446744073709551615 null null t99} -1"}},
        // Nobody named, or somebody ignored: no announcement.
        {301, 1, {{354, "c1"}, {361, "2"}}, {}},
        {301, 1, {{354, "c1"}, {360, ""}}, {}},
        {301, 1, {{354, "c1"}, {360, "mallory"}}, {}},
        {302, 0, {{354, "c1"}, {66, "5"}}, {"left 'c1' 5"}},
        {302, 1, {{354, "c1"}, {360, "bob"}}, {"departed 'c1' bob@0 -1"}},
        {302, 1, {{354, "c1"}}, {}},
        {302, 1, {{354, "c1"}, {360, ""}}, {}},
        {303, 0, {{66, "2"}}, {"deleted 2"}},
        {305, 0, {}, {"written -1"}},
        {304, 0, {{370, "12"}, {302, "372"}, {3, "c"}, {1, "a"}, {9, "skip"}, {1, "b"}, {303, "372"}},
         {"attributes 12 1=b 3=c"}},
        {304, 0, {}, {"attributes 0 none"}},
        {306, 0, {{354, "c1"}, {360, "bob"}, {369, "hi"}, {48, "0"}, {48, "5"}}, {"line 'c1' bob@0 'hi' 1"}},
        // A line without its text or its sender is dropped.
        {306, 0, {{354, "c1"}, {360, "bob"}}, {}},
        {306, 0, {{354, "c1"}, {369, "hi"}}, {}},
        {306, 0, {{354, "c1"}, {360, "mallory"}, {369, "hi"}}, {}},
    }, [&] { return take(); });
}

TEST_F(KALOServerSideConferenceModuleTest, HugeMemberListsAreBounded)
{
    std::vector<Fields> each;
    for (int i = 0; i < 2 * KALOServerSideConferenceModule::s_maxMembers; ++i)
        each.push_back({{360, "u" + std::to_string(i)}});
    receive(301, 0, Fields{{354, "c1"}} + records("368", each));
    Events const events = take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::count(events[0].begin(), events[0].end(), '{'), KALOServerSideConferenceModule::s_maxMembers);
}

}  // namespace
