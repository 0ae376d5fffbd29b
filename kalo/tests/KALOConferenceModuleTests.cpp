/*
 * Feeds server packets to a conference module and compares the observer's text log, the packets
 * sent out and the module's printed state with exact expectations. The fixture registers the
 * module, gives it an observer and a buddy manager, and every test then works on rooms that
 * earlier packets have built up. A test drains the log with take(), so an expectation covers just
 * the events since the last drain. Packets are lists of field number and text in which a number
 * may repeat, and the order of the sent fields is part of what is compared.
 */
#include "kalo/Core/KALOProtocolConstants.h"
#include "kalo/Modules/Conference/KALOConferenceModule.h"
#include "kalo/tests/ModuleTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace module_test;
using Events = std::vector<std::string>;

// Flattens each callback into one line of text, so that a test can compare a whole sequence, order
// included. The receiving identity appears in invitations but is left out of the other lines.
class ConferenceObserver : public KALOConferenceObserver {
public:
    Events events;
    void onReceiveConferenceInvitation(NyxSharedPtr<KALOIdentity> to, NyxSharedPtr<KALOIdentity> from,
                                       NyxSharedPtr<NyxString const> room, NyxSharedPtr<NyxString const> topic) override
    {
        // The quotes around the topic keep an empty one visible: an invitation without a topic
        // ends in ''.
        events.push_back("invite " + name(to) + " " + name(from) + " " + utf8(room) + " '" + utf8(topic) + "'");
    }
    void onAddUserToConference(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity> from,
                               NyxSharedPtr<NyxString const> room, NyxSharedPtr<KALOIdentity> user, int joined) override
    {
        events.push_back((joined ? "joined " : "invited ") + name(user) + " by " + name(from) + " " + utf8(room));
    }
    void onRemoveUserFromConference(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString const> room,
                                    NyxSharedPtr<KALOIdentity> user) override
    {
        events.push_back("removed " + name(user) + " " + utf8(room));
    }
    void onReceiveConferenceMessage(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity> from,
                                    NyxSharedPtr<NyxString const> room, NyxSharedPtr<KALOInstantMessage> m) override
    {
        events.push_back("line " + name(from) + " " + utf8(room) + " " + utf8(m->messageText()));
    }
    void onReceiveConferenceDecline(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity> from,
                                    NyxSharedPtr<NyxString const> room, NyxSharedPtr<NyxString const> reason) override
    {
        events.push_back("declined " + name(from) + " " + utf8(room) + " '" + utf8(reason) + "'");
    }
};

// Calls everyone a buddy, so the ignore list is the one thing a test varies through it.
class Ignoring : public IBuddyManager {
public:
    std::vector<std::string> ignored;
    int isBuddy(NyxSharedPtr<KALOIdentity>) override { return 1; }
    int isIgnored(NyxSharedPtr<KALOIdentity> identity, int) override
    {
        // Matches on the username alone; the network of the identity plays no part. The list is
        // read at each call, so a test can fill it after SetUp has handed the manager over.
        return std::find(ignored.begin(), ignored.end(), utf8(identity->username())) != ignored.end();
    }
};

class KALOConferenceModuleTest : public ModuleTest {
protected:
    void SetUp() override
    {
        // Comes first because the lines below use service, which is inherited from the base
        // fixture.
        ModuleTest::SetUp();
        registerModule(module);
        // The module gets a weak pointer, so the fixture's own member is what keeps the observer
        // alive during the test.
        module->addObserver(NyxWeakPtr<KALOConferenceObserver>(observer.get()));
        service->serviceAccess()->setBuddyManager(manager);
    }
    // Copies the log before clearing it. Calling it twice in a row gives an empty list the second
    // time, which is how the tests show that a packet caused no event.
    Events take()
    {
        Events out = observer->events;
        observer->events.clear();
        return out;
    }
    // bob invites alice and carol into "room"; dave is already in it.
    void invited(std::string const& room = "room")
    {
        // Field 1 is the local user, 50 the inviter, 57 the room, 52 the users asked and 53 those
        // already inside. The events of this packet are drained below, so a test that starts from
        // here sees just its own.
        receive(SVC_INVITE_CONFERENCE, 1,
                {{1, "alice"}, {50, "bob"}, {57, room}, {52, "alice,carol"}, {53, "dave"}, {58, "topic"}});
        take();
    }
    // Gives the module's state as text. The hosting and joined flags are checked through it, as
    // are rooms that must not exist.
    std::string dump() const
    {
        NyxSharedPtr<NyxString> text = NyxString::make("");
        module->PrintMPCInfo(text);
        return utf8(text);
    }
    NyxSharedPtr<NyxString const> room(char const* text) const { return NyxString::make(text); }

    // Members are destroyed in reverse order, so the observer's pointer here is released before
    // the module's.
    NyxSharedPtr<KALOConferenceModule> module{new KALOConferenceModule};
    NyxSharedPtr<ConferenceObserver> observer{new ConferenceObserver};
    NyxSharedPtr<Ignoring> manager{new Ignoring};
    NyxSharedPtr<KALOIdentity> alice = KALOIdentity::make("alice");
};

TEST_F(KALOConferenceModuleTest, RegistersUnderItsNameAndAnnouncesItsCapability)
{
    EXPECT_EQ(service->getModule(NyxString::make("com.orvane.kalo.conference")).get(), module.get());
    // Masks out one bit, so capabilities announced by anything else do not disturb the check.
    EXPECT_EQ(service->capabilities() & 8u, 8u);
    EXPECT_EQ(dump(), "Multi-party conferences:\n");
}

TEST_F(KALOConferenceModuleTest, HostingStoresTheRoomAndSendsTheInvitation)
{
    NyxSharedPtr<KALOIdentityList> invitees(new KALOIdentityList);
    // The doubled carol and the unsorted order are deliberate input: the packet and the dump below
    // both name bob first and carol once.
    invitees->loadCommaString(NyxString::make("carol,bob,carol"));
    NyxSharedPtr<NyxString> name = module->sendHostConference(alice, invitees, room("hi"));
    ASSERT_TRUE(name);
    // rfind with position 0 can match just at the start, so this tests for a prefix. The rest of
    // the name is chosen by the module and differs between hostings.
    EXPECT_EQ(utf8(name).rfind("alice-", 0), 0u);
    EXPECT_EQ(fieldsOf(takeSent()),
              (Fields{{1, "alice"}, {57, utf8(name)}, {52, "bob"}, {52, "carol"}, {58, "hi"}, {97, "1"}, {13, "0"}}));
    // Compares pointers: the stored invitor is the identity object passed in, not an equal copy.
    EXPECT_EQ(module->conferenceInvitor(name).get(), alice.get());
    // Hosting alone does not count as joining. The joined flag stays at No until the server sends
    // the invitation back, as it does further down.
    EXPECT_EQ(dump(), "Multi-party conferences:\nRoom name: " + utf8(name) +
                          "\n    Are we hosting? Yes\n    Have we joined? No\n    Invitor: alice\n    Invited users:\n"
                          "        bob\n        carol\n    Joined users:\n");
    // Every hosting makes a room of its own.
    NyxSharedPtr<NyxString> second = module->sendHostConference(alice, invitees, room("hi"));
    ASSERT_TRUE(second);
    EXPECT_NE(utf8(second), utf8(name));
    // The host's own invitation comes back through the server.
    client->sent.clear();
    // The echo names alice as both receiver and inviter. It is still reported as an invitation,
    // and it turns the joined flag to Yes while the room keeps its hosting flag.
    receive(SVC_INVITE_CONFERENCE, 1, {{1, "alice"}, {50, "alice"}, {57, utf8(name)}, {58, "hi"}});
    EXPECT_EQ(take(), Events{"invite alice@0 alice@0 " + utf8(name) + " 'hi'"});
    EXPECT_NE(dump().find("Are we hosting? Yes\n    Have we joined? Yes"), std::string::npos);
}

TEST_F(KALOConferenceModuleTest, RequestsNameTheRoomsMembersInIdentityOrder)
{
    // Leaves bob and dave joined and carol invited. Field 233 is stored with the room and must
    // come back unchanged in later invitations to it.
    receive(SVC_INVITE_CONFERENCE, 1,
            {{1, "alice"}, {50, "bob"}, {57, "room"}, {52, "carol"}, {53, "dave"}, {233, "opaque"}});
    take();
    // Invitations list joined members under 53 and invited ones under 52; a message names just the
    // joined ones, so carol is missing there; accepting and leaving name both kinds together,
    // sorted. The invitee text goes out as given, empty piece included. Leaving has to be the last
    // entry because it removes the room that the others need.
    checkRequests({
        {[&] { module->sendConferenceInvitation(alice, room("room"), room("erin,,frank"), room("t")); },
         SVC_INVITE_CONFERENCE,
         {{1, "alice"}, {57, "room"}, {51, "erin,,frank"}, {53, "bob"}, {53, "dave"}, {52, "carol"}, {58, "t"},
          {97, "1"}, {13, "0"}, {233, "opaque"}}},
        {[&] { module->sendConferenceMessage(alice, room("room"), room("hello")); },
         SVC_SAY_CONFERENCE,
         {{1, "alice"}, {57, "room"}, {53, "bob"}, {53, "dave"}, {14, "hello"}, {97, "1"}}},
        // An empty reason accepts.
        {[&] { module->sendConferenceInviteReply(alice, room("room"), room("")); },
         SVC_JOIN_CONFERENCE,
         {{1, "alice"}, {57, "room"}, {3, "bob"}, {3, "carol"}, {3, "dave"}}},
        {[&] { module->sendLeaveConference(alice, room("room")); },
         SVC_LEAVE_CONFERENCE,
         {{1, "alice"}, {57, "room"}, {3, "bob"}, {3, "carol"}, {3, "dave"}}},
    });
    // Left: the room is gone, and its lines with it.
    EXPECT_FALSE(module->conferenceInvitor(room("room")));
    // A message for a room that is not stored is dropped silently: nothing is sent.
    module->sendConferenceMessage(alice, room("room"), room("hello"));
    EXPECT_TRUE(client->sent.empty());

    // The room has to be built again, as leaving removed it. A reason that is not empty turns the
    // reply into a decline, which removes the room just as leaving does.
    invited();
    checkRequests({{[&] { module->sendConferenceInviteReply(alice, room("room"), room("busy")); },
                    SVC_DECLINE_CONFERENCE,
                    {{1, "alice"}, {57, "room"}, {3, "bob"}, {3, "carol"}, {3, "dave"}, {14, "busy"}, {97, "1"}}}});
    EXPECT_FALSE(module->conferenceInvitor(room("room")));
}

TEST_F(KALOConferenceModuleTest, InvitationsJoinsLeavesAndLinesFollowTheMembership)
{
    receive(SVC_INVITE_CONFERENCE, 1,
            {{1, "alice"}, {50, "bob"}, {57, "room"}, {52, "alice,carol"}, {53, "dave"}, {58, "topic"}});
    // Invited users are reported before joined ones. Alice stands in the list of invitees but gets
    // no "invited" line of her own, and the inviter bob counts as joined without being listed
    // under 53.
    EXPECT_EQ(take(), (Events{"invite alice@0 bob@0 room 'topic'", "invited carol@0 by bob@0 room",
                              "joined bob@0 by bob@0 room", "joined dave@0 by bob@0 room"}));
    // The rows share one room, so their order matters: carol's line is dropped while she is
    // invited, passed on once she has joined, and dropped again after she leaves. Status 2 on the
    // say service with field 55 reports a departure, while the same status and field on the leave
    // service do nothing. Bob is still a member in the last row, so it is the status -1 that
    // silences him.
    checkPackets({
        // Somebody else's invitation into a known room changes nothing.
        {SVC_INVITE_CONFERENCE, 1, {{1, "alice"}, {50, "erin"}, {57, "room"}, {52, "x"}}, {}},
        // An invitee's line is dropped until the invitee joins.
        {SVC_SAY_CONFERENCE, 1, {{1, "alice"}, {3, "carol"}, {57, "room"}, {14, "early"}}, {}},
        {SVC_JOIN_CONFERENCE, 1, {{1, "alice"}, {53, "carol"}, {57, "room"}}, {"joined carol@0 by <none> room"}},
        {SVC_SAY_CONFERENCE, 1, {{1, "alice"}, {3, "carol"}, {57, "room"}, {14, "hi"}}, {"line carol@0 room hi"}},
        // One's own lines, and lines for unknown rooms, are not passed on.
        {SVC_SAY_CONFERENCE, 1, {{1, "alice"}, {3, "alice"}, {57, "room"}, {14, "echo"}}, {}},
        {SVC_SAY_CONFERENCE, 1, {{1, "alice"}, {3, "carol"}, {57, "other"}, {14, "hi"}}, {}},
        {SVC_DECLINE_CONFERENCE, 1, {{1, "alice"}, {54, "erin"}, {57, "room"}, {14, "no"}}, {"declined erin@0 room 'no'"}},
        {SVC_DECLINE_CONFERENCE, 1, {{1, "alice"}, {54, "erin"}, {57, "other"}}, {}},
        {SVC_LEAVE_CONFERENCE, 1, {{1, "alice"}, {56, "carol"}, {57, "room"}}, {"removed carol@0 room"}},
        {SVC_SAY_CONFERENCE, 1, {{1, "alice"}, {3, "carol"}, {57, "room"}, {14, "gone"}}, {}},
        {SVC_SAY_CONFERENCE, 2, {{1, "alice"}, {55, "dave"}, {57, "room"}}, {"removed dave@0 room"}},
        // Packets without what they need, and statuses nobody handles.
        {SVC_JOIN_CONFERENCE, 1, {{1, "alice"}, {57, "room"}}, {}},
        {SVC_LEAVE_CONFERENCE, 1, {{56, "bob"}, {57, "room"}}, {}},
        {SVC_LEAVE_CONFERENCE, 2, {{1, "alice"}, {55, "bob"}, {57, "room"}}, {}},
        {SVC_HOST_CONFERENCE, 1, {{1, "alice"}, {50, "erin"}, {57, "new"}}, {}},
        {SVC_SAY_CONFERENCE, -1, {{1, "alice"}, {3, "bob"}, {57, "room"}, {14, "x"}}, {}},
    }, [&] { return take(); });
}

TEST_F(KALOConferenceModuleTest, NobodyButTheHostVouchesForMembersAndIgnoredUsersStayOut)
{
    manager->ignored = {"mallory"};
    invited();
    // An ignored user can neither join nor start a room.
    receive(SVC_JOIN_CONFERENCE, 1, {{1, "alice"}, {53, "mallory"}, {57, "room"}});
    receive(SVC_SAY_CONFERENCE, 1, {{1, "alice"}, {3, "mallory"}, {57, "room"}, {14, "spam"}});
    // The same kind of packet from bob creates a room in the test of the room limit. Here the
    // lookup of "trap" is needed besides the empty log, since it shows that no room was stored
    // either.
    receive(SVC_HOST_CONFERENCE, 1, {{1, "alice"}, {50, "mallory"}, {57, "trap"}, {52, "alice"}});
    EXPECT_EQ(take(), Events{});
    EXPECT_FALSE(module->conferenceInvitor(room("trap")));
    // A member may invite more users, but only the host says who is already in the room.
    receive(SVC_INVITE_CONFERENCE, SVC_STATUS_INVITED,
            {{1, "alice"}, {50, "dave"}, {57, "room"}, {52, "erin"}, {53, "eve"}});
    // Dave's packet is accepted in part: his invitation of erin counts, his claim that eve is
    // inside does not.
    EXPECT_EQ(take(), Events{"invited erin@0 by dave@0 room"});
    receive(SVC_SAY_CONFERENCE, 1, {{1, "alice"}, {3, "eve"}, {57, "room"}, {14, "forged"}});
    // A stranger adds nobody.
    receive(SVC_INVITE_CONFERENCE, SVC_STATUS_INVITED, {{1, "alice"}, {50, "erin"}, {57, "room"}, {52, "zed"}});
    // One drain covers two packets: the line from eve, who was not let in, and the invitation from
    // erin, who has been asked but has not joined and so cannot bring in zed.
    EXPECT_EQ(take(), Events{});
    receive(SVC_INVITE_CONFERENCE, SVC_STATUS_INVITED,
            {{1, "alice"}, {50, "bob"}, {57, "room"}, {52, "frank"}, {53, "eve"}});
    receive(SVC_SAY_CONFERENCE, 1, {{1, "alice"}, {3, "eve"}, {57, "room"}, {14, "real"}});
    // The fields are those of dave's packet with other names, but bob is the room's inviter, so
    // eve becomes a member and her line now passes.
    EXPECT_EQ(take(), (Events{"invited frank@0 by bob@0 room", "joined eve@0 by bob@0 room", "line eve@0 room real"}));
}

TEST_F(KALOConferenceModuleTest, CommaListsNameOnlyRealUsersAndNetworksMatchWhereverTheyStand)
{
    // Field 51 is read as a list of invitees just like 52. Empty pieces are skipped:
    // "carol,,dave," yields two users and "," yields none.
    receive(SVC_INVITE_CONFERENCE, 1, {{1, "alice"}, {50, "bob"}, {57, "room"}, {51, "carol,,dave,"}, {52, ","}});
    EXPECT_EQ(take(), (Events{"invite alice@0 bob@0 room ''", "invited carol@0 by bob@0 room",
                              "invited dave@0 by bob@0 room", "joined bob@0 by bob@0 room"}));
    // The network field before the name still belongs to the member.
    receive(SVC_JOIN_CONFERENCE, 1, {{1, "alice"}, {241, "2"}, {53, "erin"}, {57, "room"}});
    // A member is the pair of name and network. Erin joined on network 2, so the next packet,
    // which has no network field, speaks for erin@0, who is not in the room.
    receive(SVC_SAY_CONFERENCE, 1, {{1, "alice"}, {241, "2"}, {3, "erin"}, {57, "room"}, {14, "hi"}});
    receive(SVC_SAY_CONFERENCE, 1, {{1, "alice"}, {3, "erin"}, {57, "room"}, {14, "not her"}});
    EXPECT_EQ(take(), (Events{"joined erin@2 by <none> room", "line erin@2 room hi"}));
}

TEST_F(KALOConferenceModuleTest, RoomsAreBoundedAndEndWithTheConnection)
{
    // Tries five rooms more than the limit. With a limit of N, r0 to r(N-1) are kept and rN is the
    // first one refused; older rooms are not pushed out to make place.
    for (std::size_t i = 0; i < KALOConferenceModule::s_maxRooms + 5; ++i)
        receive(SVC_HOST_CONFERENCE, 1, {{1, "alice"}, {50, "bob"}, {57, "r" + std::to_string(i)}, {52, "alice"}});
    EXPECT_TRUE(module->conferenceInvitor(room("r0")));
    EXPECT_FALSE(module->conferenceInvitor(room(("r" + std::to_string(KALOConferenceModule::s_maxRooms)).c_str())));

    Fields many = {{1, "alice"}, {50, "bob"}, {57, "big"}};
    for (std::size_t i = 0; i < 2 * KALOConferenceModule::s_maxMembers; ++i)
        many.emplace_back(52, "u" + std::to_string(i));
    // Going offline drops the stored rooms, which also makes place for "big" under the room limit.
    service->setConnectionState(PrlS_Offline);
    EXPECT_FALSE(module->conferenceInvitor(room("r0")));
    service->setConnectionState(PrlS_Online);
    take();
    receive(SVC_INVITE_CONFERENCE, 1, many);
    // The limit allows one event per member plus two, since the invitation itself and bob's own
    // join do not come from the list of invitees.
    EXPECT_LE(take().size(), KALOConferenceModule::s_maxMembers + 2);
}

TEST_F(KALOConferenceModuleTest, HostingDecliningAndLeavingNeedTheConnection)
{
    invited();
    NyxSharedPtr<KALOIdentityList> invitees(new KALOIdentityList);
    // Logging in does not count as connected, yet it does not clear the rooms as going offline
    // does, so "room" is still there for the calls below.
    service->setConnectionState(PrlS_LoggingIn);
    EXPECT_FALSE(module->sendHostConference(alice, invitees, room("t")));
    module->sendConferenceInviteReply(alice, room("room"), room("busy"));
    module->sendLeaveConference(alice, room("room"));
    EXPECT_TRUE(client->sent.empty());
    // A refused decline or leave must keep the room, whereas one that is sent removes it.
    EXPECT_TRUE(module->conferenceInvitor(room("room")));
    // Hosted rooms get names starting with "alice-", so the missing prefix shows that the refused
    // hosting stored nothing.
    EXPECT_EQ(dump().find("alice-"), std::string::npos);
}

}  // namespace
