/*
 * Runs a chat module against hand-built packets and a recording client: requests it sends or holds
 * back, joins, member changes, errors, and the hourly ping. Its observer writes callbacks as text
 * lines, and a small buddy manager makes one user ignored. What a packet does depends on what came
 * before, since a join confirmation counts just after a join or goto request, and room traffic
 * just in a joined room. The ping rule is tested with ticks fed by hand on a manual clock, and
 * once with the real timer through the run loop.
 */
#include "kalo/Core/KALOProtocolConstants.h"
#include "kalo/Modules/ChatRoom/KALOChatModule.h"
#include "kalo/Records/KALOUserLogin2Info.h"
#include "kalo/tests/ModuleTestSupport.h"
#include "nyx/Common/NyxTime.h"
#include "nyx/tests/ManualTimerClock.h"
#include "nyx/tests/NetworkTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace module_test;
using Events = std::vector<std::string>;

class ChatObserver : public KALOChatObserver {
public:
    Events events;
    // Holds the records themselves rather than copies, so a test can see the module change them
    // after the callback.
    std::vector<NyxSharedPtr<KALOChatData>> joined;
    void note(std::string line) { events.push_back(std::move(line)); }
    // Prints the room and then its members in order, with flags attached, as in "Lobby alice+cam+m
    // bob carol+f". It is static so that a test can print a kept record again later.
    static std::string members(NyxSharedPtr<KALOChatData> const& data)
    {
        std::string line = utf8(data->roomName());
        for (auto const& user : data->users())
            line += " " + utf8(user->username()) + (user->isWebcam() ? "+cam" : "") + (user->isMale() ? "+m" : "") +
                    (user->isFemale() ? "+f" : "");
        return line;
    }
    void onChatMessage(NyxSharedPtr<KALOIdentity> from, NyxSharedPtr<NyxString> room, NyxSharedPtr<NyxString> text,
                       KALO_ChatMessageType type) override
    {
        note("line " + name(from) + " " + utf8(room) + " " + utf8(text) + " #" + std::to_string(type));
    }
    void onChatLoginConfirm(NyxSharedPtr<KALOIdentity> identity) override { note("login " + name(identity)); }
    void onChatLoginError(int error) override { note("login error " + std::to_string(error)); }
    void onChatLogoffConfirm(NyxSharedPtr<KALOIdentity> identity) override { note("logoff " + name(identity)); }
    void onChatLogoffError(int error) override { note("logoff error " + std::to_string(error)); }
    void onChatPartConfirm(NyxSharedPtr<NyxString> room) override { note("left " + utf8(room)); }
    void onChatPartError(int error) override { note("part error " + std::to_string(error)); }
    void onChatPart(NyxSharedPtr<KALOIdentity> user, NyxSharedPtr<NyxString> room) override
    {
        note("part " + name(user) + " " + utf8(room));
    }
    void onChatInviteReceive(NyxSharedPtr<KALOIdentity> inviter, NyxSharedPtr<KALOIdentity> invitee,
                             NyxSharedPtr<NyxString> room, unsigned int space, NyxSharedPtr<NyxString> text) override
    {
        note("invited by " + name(inviter) + " " + name(invitee) + " " + utf8(room) + " " + std::to_string(space) + " '" +
             utf8(text) + "'");
    }
    void onChatInviteConfirm(NyxSharedPtr<KALOIdentity> identity, NyxSharedPtr<NyxString> room, unsigned int space) override
    {
        note("invite sent " + name(identity) + " " + utf8(room) + " " + std::to_string(space));
    }
    void onChatInviteError(int error) override { note("invite error " + std::to_string(error)); }
    void onChatJoinConfirm(NyxSharedPtr<KALOChatData> room) override
    {
        joined.push_back(room);
        note("joined " + members(room));
    }
    void onChatJoinError(int error, NyxSharedPtr<NyxString> similar) override
    {
        // The similar name may be null, hence the test before it is printed.
        note("join error " + std::to_string(error) + " " + (similar ? utf8(similar) : "<none>"));
    }
    void onChatJoin(NyxSharedPtr<KALOChatData> room) override { note("entered " + members(room)); }
    void onChatGotoError(int error) override { note("goto error " + std::to_string(error)); }
    void onChatMessageError(int error) override { note("line error " + std::to_string(error)); }
};

// Stands in for the buddy module: everyone is a buddy and mallory alone is ignored, whatever the
// second argument says. This lets the chat tests check the ignore rule without loading a buddy
// list.
class Ignoring : public IBuddyManager {
public:
    int isBuddy(NyxSharedPtr<KALOIdentity>) override { return 1; }
    int isIgnored(NyxSharedPtr<KALOIdentity> identity, int) override { return utf8(identity->username()) == "mallory"; }
};

class KALOChatModuleTest : public ModuleTest {
protected:
    void SetUp() override
    {
        ModuleTest::SetUp();
        registerModule(module);
        // The module holds the observer weakly; the fixture's member keeps it alive.
        module->addObserver(NyxWeakPtr<KALOChatObserver>(observer.get()));
        service->serviceAccess()->setBuddyManager(NyxSharedPtr<IBuddyManager>(new Ignoring));
    }
    Events take()
    {
        Events out = observer->events;
        observer->events.clear();
        return out;
    }
    NyxSharedPtr<NyxString> text(char const* value) const { return NyxString::make(value); }
    // alice logged in to chat and in "Lobby" with bob.
    void inLobby()
    {
        // The order matters: the confirmation is dropped unless a join request went out before it.
        // Field 108 has to be there as well, or the confirmation does not count.
        receive(SVC_CHAT_PRLN_USER_LOGIN, 1, {{1, "alice"}});
        module->sendChatJoin(alice, text("Lobby"), 0, 0);
        receive(SVC_CHAT_ROOM_JOIN, 1, {{104, "Lobby"}, {13, "1"}, {108, "2"}, {109, "alice"}, {109, "bob"}});
        // Forgets the packets and events of the preparation, so that a test sees just its own.
        client->sent.clear();
        take();
    }

    NyxSharedPtr<KALOChatModule> module{new KALOChatModule};
    NyxSharedPtr<ChatObserver> observer{new ChatObserver};
    NyxSharedPtr<KALOIdentity> alice = KALOIdentity::make("alice");
};

TEST_F(KALOChatModuleTest, RegistersUnderItsNameWithoutCapability)
{
    EXPECT_EQ(service->getModule(NyxString::make("com.orvane.kalo.chat")).get(), module.get());
    // Chat must not switch on capability bit 8 when it registers.
    EXPECT_EQ(service->capabilities() & 8u, 0u);
}

TEST_F(KALOChatModuleTest, RequestsGoOutFieldByField)
{
    inLobby();
    // In a join, field 62 is 2 when the last argument is 0 and 1 when it is 5. In a create, the
    // flags add up in field 126: the last one alone gives 2, all three give 0x10006. A null topic
    // leaves field 105 out. The space 4294967295 shows that the number is written as unsigned and
    // does not turn into -1.
    checkRequests({
        {[&] { module->sendChatLogin(alice, text("ally")); }, SVC_CHAT_PRLN_USER_LOGIN,
         {{1, "alice"}, {109, "ally"}, {6, "mulgo"}}},
        {[&] { module->sendChatJoin(alice, text("Den"), 7, 0); }, SVC_CHAT_ROOM_JOIN,
         {{1, "alice"}, {104, "Den"}, {129, "7"}, {62, "2"}}},
        {[&] { module->sendChatJoin(alice, text("Den2"), 7, 5); }, SVC_CHAT_ROOM_JOIN,
         {{1, "alice"}, {104, "Den2"}, {129, "7"}, {62, "1"}}},
        {[&] { module->sendChatPart(alice, text("Lobby")); }, SVC_CHAT_ROOM_PART, {{1, "alice"}, {104, "Lobby"}}},
        {[&] { module->sendChatMessage(alice, text("Lobby"), text("hi"), 3); }, SVC_CHAT_PUBLIC_MSG,
         {{1, "alice"}, {104, "Lobby"}, {117, "hi"}, {124, "3"}}},
        {[&] { module->sendChatInvite(alice, KALOIdentity::make("carol"), text("Lobby"), 4294967295u, text("come")); },
         SVC_CHAT_ROOM_INVITE, {{1, "alice"}, {118, "carol"}, {104, "Lobby"}, {129, "4294967295"}, {117, "come"}}},
        {[&] { module->sendChatGoto(alice, KALOIdentity::make("bob")); }, SVC_CHAT_GOTO_USER, {{1, "alice"}, {109, "bob"}}},
        {[&] { module->sendChatRoomCreate(alice, text("Mine"), 2, 3, text("t"), 1, 1, 1); }, SVC_CHAT_ROOM_CREATE,
         {{1, "alice"}, {128, "2"}, {104, "Mine"}, {129, "3"}, {105, "t"}, {126, std::to_string(0x10006)}}},
        {[&] { module->sendChatRoomCreate(alice, text("Mine"), 2, 3, nullptr, 0, 0, 1); }, SVC_CHAT_ROOM_CREATE,
         {{1, "alice"}, {128, "2"}, {104, "Mine"}, {129, "3"}, {126, "2"}}},
        {[&] { module->sendChatPing(); }, SVC_CHAT_PING, {}},
        {[&] { module->sendChatLogoff(alice); }, SVC_CHAT_PRLN_USER_LOGOFF, {{1, "alice"}}},
    });
    // Where the table says no, nothing is sent: joining a joined room, creating one, or parting,
    // saying and inviting in a room not joined.
    module->sendChatJoin(alice, text("Lobby"), 0, 0);
    module->sendChatRoomCreate(alice, text("Lobby"), 0, 0, nullptr, 0, 0, 0);
    // A join to Den was requested above but never confirmed, and a pending request does not make
    // the room a joined one.
    module->sendChatPart(alice, text("Den"));
    module->sendChatMessage(alice, text("Den"), text("x"), 0);
    module->sendChatInvite(alice, KALOIdentity::make("carol"), text("Den"), 0, text("x"));
    // Without an identity the request is dropped, even for a room that is otherwise free to join.
    module->sendChatJoin(nullptr, text("Other"), 0, 0);
    EXPECT_TRUE(client->sent.empty());
}

TEST_F(KALOChatModuleTest, ChatLoginSendsTheStoredVersionAndCountryAndMasksThePassword)
{
    NyxSharedPtr<KALOUserLogin2Info> login(new KALOUserLogin2Info);
    // With stored login info the chat login grows from three fields to five: 135 and the country
    // in 98 are appended.
    login->setCountryCode(NyxString::make("nz"));
    service->configuration()->setLoginInfo(login);
    module->sendChatLogin(alice, text("ally"));
    NyxSharedPtr<KALOMessage> sent = takeSent();
    Fields const fields = fieldsOf(sent);
    // An ASSERT, because the lines below index up to fields[4].
    ASSERT_EQ(fields.size(), 5u);
    // Just the field's number is checked, so the test does not depend on the version text.
    EXPECT_EQ(fields[3].first, 135u);
    EXPECT_EQ(fields[4], (std::pair<unsigned, std::string>{98, "nz"}));
    // The packet itself still carries the value; it is the printed form that has to leave it out.
    EXPECT_EQ(utf8(sent->printPacket(2)).find("mulgo"), std::string::npos);
}

TEST_F(KALOChatModuleTest, JoinsTakeOnlyAnsweredRequestsAndKeepEachMemberOnce)
{
    receive(SVC_CHAT_PRLN_USER_LOGIN, 1, {{1, "alice"}});
    EXPECT_EQ(take(), Events{"login alice@0"});
    // Field 113 describes the user named just before it: 0x8010 makes alice a male with a webcam,
    // 0x10000 makes carol female, and bob, with none after him, has no flags. bob is listed twice
    // and must appear once.
    Fields const lobby = {{104, "Lobby"}, {13, "1"}, {108, "3"}, {109, "alice"}, {113, std::to_string(0x8010)},
                          {109, "bob"},   {109, "carol"}, {113, std::to_string(0x10000)}, {109, "bob"}};
    // Nobody asked to join: a forged confirmation is dropped.
    receive(SVC_CHAT_ROOM_JOIN, 1, lobby);
    EXPECT_EQ(take(), Events{});
    module->sendChatJoin(alice, text("Lobby"), 0, 0);
    // An incomplete confirmation is dropped without using up the request, so the complete one
    // after it is still accepted.
    receive(SVC_CHAT_ROOM_JOIN, 1, {{104, "Lobby"}, {13, "1"}, {109, "alice"}});  // no user count
    receive(SVC_CHAT_ROOM_JOIN, 1, lobby);
    EXPECT_EQ(take(), Events{"joined Lobby alice+cam+m bob carol+f"});
    receive(SVC_CHAT_ROOM_JOIN, 1, lobby);  // answered once only
    // The rows run in order on one room, so a repeated row expects nothing: dave is already in,
    // bob already gone. Field 13 tells our own join (1) from someone else's (0), which must name
    // exactly one user. Field 126 tells a sent invitation (0) from a received one (1), and without
    // it the packet is dropped. Status -1 means failure, with the code in 123 for the login and
    // 114 for the rest; without a code nothing is reported.
    checkPackets({
        {SVC_CHAT_ROOM_JOIN, 1, {{104, "Lobby"}, {13, "0"}, {108, "4"}, {109, "dave"}}, {"entered Lobby dave"}},
        {SVC_CHAT_ROOM_JOIN, 1, {{104, "Lobby"}, {13, "0"}, {108, "4"}, {109, "dave"}}, {}},
        {SVC_CHAT_ROOM_JOIN, 1, {{104, "Den"}, {13, "0"}, {108, "4"}, {109, "erin"}}, {}},
        {SVC_CHAT_ROOM_JOIN, 1, {{104, "Lobby"}, {13, "0"}, {108, "4"}, {109, "erin"}, {109, "frank"}}, {}},
        {SVC_CHAT_PUBLIC_MSG, 1, {{109, "bob"}, {104, "Lobby"}, {117, "hi"}, {124, "2"}}, {"line bob@0 Lobby hi #2"}},
        {SVC_CHAT_PUBLIC_MSG, 1, {{109, "mallory"}, {104, "Lobby"}, {117, "hi"}, {124, "2"}}, {}},
        {SVC_CHAT_PUBLIC_MSG, 1, {{109, "bob"}, {104, "Lobby"}, {117, "hi"}}, {}},
        {SVC_CHAT_PUBLIC_MSG, 1, {{109, "bob"}, {104, "Lobby"}, {124, "2"}}, {}},
        {SVC_CHAT_PUBLIC_MSG, 1, {{109, "bob"}, {104, "Den"}, {117, "hi"}, {124, "2"}}, {}},
        {SVC_CHAT_ROOM_PART, 1, {{104, "Lobby"}, {109, "bob"}}, {"part bob@0 Lobby"}},
        {SVC_CHAT_ROOM_PART, 1, {{104, "Lobby"}, {109, "bob"}}, {}},
        {SVC_CHAT_ROOM_INVITE, 1, {{104, "Den"}, {126, "0"}, {129, "5"}}, {"invite sent <none> Den 5"}},
        {SVC_CHAT_ROOM_INVITE, 1, {{104, "Den"}, {126, "1"}, {118, "alice"}, {119, "bob"}},
         {"invited by bob@0 alice@0 Den 0 ''"}},
        {SVC_CHAT_ROOM_INVITE, 1, {{104, "Den"}, {126, "1"}, {118, "alice"}, {119, "mallory"}}, {}},
        {SVC_CHAT_ROOM_INVITE, 1, {{104, "Den"}, {118, "alice"}, {119, "bob"}}, {}},
        {SVC_CHAT_ROOM_JOIN, -1, {{114, "7"}, {115, "Lobby2"}}, {"join error 7 Lobby2"}},
        {SVC_CHAT_PRLN_USER_LOGIN, -1, {{123, "9"}}, {"login error 9"}},
        {SVC_CHAT_GOTO_USER, -1, {{114, "3"}}, {"goto error 3"}},
        {SVC_CHAT_PUBLIC_MSG, -1, {{114, "4"}}, {"line error 4"}},
        {SVC_CHAT_ROOM_PART, -1, {}, {}},
        {SVC_CHAT_GOTO_USER, 1, {{109, "bob"}}, {}},
        {SVC_CHAT_ROOM_PART, 1, {{104, "Lobby"}, {109, "alice"}}, {"left Lobby"}},
    }, [&] { return take(); });
    // The record given to the observer is the module's own, and it followed the joins and parts.
    ASSERT_EQ(observer->joined.size(), 1u);
    // dave was appended and bob removed after the callback, in the very record the observer keeps.
    // alice is still in it, since her own part ends the room rather than editing the member list.
    EXPECT_EQ(ChatObserver::members(observer->joined[0]), "Lobby alice+cam+m carol+f dave");
    // The last row parted alice, so the module no longer knows the room, while the observer's
    // reference keeps the record alive.
    EXPECT_FALSE(module->room(NyxString::make("Lobby")));
}

TEST_F(KALOChatModuleTest, AGotoIsAnsweredByTheRoomOfTheUserFollowed)
{
    // A goto names a user and not a room, so the confirmation may name a room nobody asked for. It
    // is good for one room: the second confirmation finds no request left and is dropped.
    module->sendChatGoto(alice, KALOIdentity::make("bob"));
    receive(SVC_CHAT_ROOM_JOIN, 1, {{104, "Bob's room"}, {13, "1"}, {108, "1"}, {109, "bob"}});
    receive(SVC_CHAT_ROOM_JOIN, 1, {{104, "Another"}, {13, "1"}, {108, "1"}, {109, "bob"}});
    EXPECT_EQ(take(), Events{"joined Bob's room bob"});
}

TEST_F(KALOChatModuleTest, GoingOfflineEndsTheRoomsAndTheChatLogin)
{
    inLobby();
    // Losing the connection brings no part packets, so the module itself reports the joined room
    // as left.
    service->setConnectionState(PrlS_Offline);
    EXPECT_EQ(take(), Events{"left Lobby"});
    EXPECT_FALSE(module->chatLoginIdentity());
    EXPECT_FALSE(module->room(NyxString::make("Lobby")));
    // A logoff confirmation forgets the rooms without a word.
    service->setConnectionState(PrlS_Online);
    // Logs in and joins again, since going offline cleared both; this also shows that a join works
    // as before after a reconnect.
    inLobby();
    receive(SVC_CHAT_PRLN_USER_LOGOFF, 1, {{1, "alice"}});
    EXPECT_EQ(take(), Events{"logoff alice@0"});
    EXPECT_FALSE(module->room(NyxString::make("Lobby")));
}

// The ping rule on the manual clock: an hour after the last ping, across a wrap of the interval
// clock, and only while logged in to chat.
class KALOChatPingTest : public KALOChatModuleTest {
protected:
    void tick()
    {
        // Hands the event straight to the module, so the test decides when a tick comes and no
        // timer thread is involved.
        module->processEvent(NyxSharedPtr<NyxEvent>(new NyxEvent(NyxWeakPtr<NyxEventEmitter>(), KALO_CHAT_PING_TIMER)));
    }
    void advanceTicks(std::uint64_t ticks)
    {
        // Converts interval ticks to nanoseconds. At 1000 ticks a second, 500 ticks would give
        // 500000000 ns. Multiplying first keeps fractions of a second, and it fits: even 2^32
        // ticks times 10^9 is about 4.3e18, below the 64-bit limit of about 1.8e19.
        clock.advance(std::chrono::nanoseconds(ticks * 1000000000ull / NyxTime::secondsToInterval(1u)));
    }
    std::size_t pings()
    {
        // Counts the pings and then clears every sent packet, so the next call covers just the
        // time since this one.
        std::size_t const count = std::count_if(client->sent.begin(), client->sent.end(),
                                                [](auto const& m) { return m->header.service == SVC_CHAT_PING; });
        client->sent.clear();
        return count;
    }
    ManualTimerClock clock;
};

TEST_F(KALOChatPingTest, PingsHourlyWhileLoggedInAcrossTheClocksWrap)
{
    // One hour in ticks, used to stop half an hour before the wrap. If the clock already stands
    // within that last half hour, the subtraction goes below zero, and the mask brings it back to
    // the way around to the next such point.
    std::uint64_t const hour = NyxTime::secondsToInterval(3600u);
    // Just before the wrap of the 32-bit interval clock.
    advanceTicks((0x100000000ull - NyxTime::intervalNow() - hour / 2) & 0xFFFFFFFFull);
    // Reconnecting here gives the module a fresh start shortly before the wrap.
    service->setConnectionState(PrlS_Offline);
    service->setConnectionState(PrlS_Online);
    // From half an hour before the wrap to an hour and a half after it, so elapsed time has to be
    // computed modulo 2^32 to come out as two hours.
    advanceTicks(2 * hour);
    tick();
    EXPECT_EQ(pings(), 0u) << "not logged in to chat";
    // The ping was overdue while nobody was logged in, so the first tick after the login sends it.
    receive(SVC_CHAT_PRLN_USER_LOGIN, 1, {{1, "alice"}});
    tick();
    EXPECT_EQ(pings(), 1u);
    // One tick short of the hour must stay silent, and the exact hour must ping. The second tick()
    // after that shows that a ping restarts the hour.
    advanceTicks(hour - 1);
    tick();
    EXPECT_EQ(pings(), 0u);
    advanceTicks(1);
    tick();
    tick();
    EXPECT_EQ(pings(), 1u);
    // Other events are not ticks.
    advanceTicks(hour);
    // An hour has passed and a ping is due, but this event carries the constant's identifier as
    // text, not the constant, and must not count as a tick.
    module->processEvent(NyxSharedPtr<NyxEvent>(new NyxEvent(NyxWeakPtr<NyxEventEmitter>(), "KALO_CHAT_PING_TIMER")));
    EXPECT_EQ(pings(), 0u);
}

// The timer itself runs on the foundation's timer thread and delivers on the main run loop.
class KALOChatTimerTest : public net_test::NetworkTest {};

// Builds its own service and client, because it uses the network fixture, whose run loop can be
// pumped while the timer runs.
TEST_F(KALOChatTimerTest, TheTimerTicksOnTheMainRunLoop)
{
    ManualTimerClock clock;
    NyxSharedPtr<KALOService> service(new KALOService(new KALOConfigurationDatabaseUniversal));
    NyxSharedPtr<CapturingClient> client(new CapturingClient);
    NyxSharedPtr<KALOChatModule> module(new KALOChatModule);
    service->setIdentity(KALOIdentity::make("alice"));
    service->setClient(client);
    service->registerModule(module);
    service->setConnectionState(PrlS_Online);
    // A logoff stops the timer; the next chat login on the same connection starts it again.
    module->sendChatLogoff(KALOIdentity::make("alice"));
    // Removes the logoff request, so the first packet captured afterwards has to be the ping.
    client->sent.clear();
    service->onReceiveMessage(incoming(SVC_CHAT_PRLN_USER_LOGIN, 1, {{1, "alice"}}));
    // Makes the ping due before the first tick arrives, so that tick is enough to send it.
    clock.advance(std::chrono::seconds(3600));
    // The timer follows the manual clock, which stands still by itself. The condition therefore
    // pushes it on by five seconds whenever it is checked, until a tick has come through the run
    // loop and a packet is out.
    EXPECT_TRUE(net_test::pumpUntil([&] {
        clock.advance(std::chrono::seconds(5));
        return !client->sent.empty();
    }));
    EXPECT_EQ(client->sent.front()->header.service, SVC_CHAT_PING);
    // Goes offline and lets go of the client while the manual clock still applies; the real clock
    // comes back last.
    service->setConnectionState(PrlS_Offline);
    service->setClient({});
    clock.restoreRealClock();
}

}  // namespace
