// Two signed-in clients on the loopback service that link directly: their messages cross the
// link and not the service, and go back to the service when the link ends.
#include "kalo/Modules/PeerToPeer/KALOP2PEncodings.h"
#include "kalo/tests/LocalServiceProbe.h"
#include "kalo/tests/RelayTestSupport.h"
#include "nyx/Network/NyxNetUtil.h"
#include "testing/kalo/KaloScriptedPeer.h"

#include <gtest/gtest.h>

namespace {

using kalo_test::KaloScriptedPeer;
using kalo_test::KaloTestClient;
using kalo_test::Packet;
using kalo_test::packet;
using net_test::pumpUntil;

// A port of this host that refuses connections.
constexpr short s_refusingPort = 1;

// A received packet in the library's form, as the service's connection delivers it.
NyxSharedPtr<KALOMessage> notice(Packet const& p)
{
    NyxSharedPtr<KALOMessage> message(new KALOMessage);
    message->header.service = p.service;
    message->header.status = p.status;
    for (auto const& [key, value] : p.fields)
        message->appendFieldBytes(key, value);
    return message;
}

class KALOPeerLinksTest : public relay_test::RelayTest {
protected:
    void SetUp() override
    {
        RelayTest::SetUp();
        NyxError error;
        NyxSharedPtr<NyxString> const address = NyxNetUtil::getLocalIP4Addresses(0, error);
        if (error != NyxError() || !address)
            GTEST_SKIP() << "peer links offer the first IPv4 address other than loopback, and this host has none";
        localAddress = UTF8Text(address);
    }
    // Two buddies, signed in with peer links, each connecting to the other's listening port.
    void signInPair()
    {
        relay->addBuddy("alice", "Friends", "bob");
        relay->addBuddy("bob", "Friends", "alice");
        for (char const* name : {"alice", "bob"}) {
            KaloTestClient& c = client(name);
            c.enablePeerLinks();
            c.signIn();
            ASSERT_TRUE(pumpUntil([&] { return c.signedIn(); })) << name;
        }
        alice = clients[0].get();
        bob = clients[1].get();
        ASSERT_TRUE(waitFor(*alice, "signed in [bob online 0]"));
        alice->configuration->setP2PConnectionPort(static_cast<short>(bob->p2p->listeningPort()));
        bob->configuration->setP2PConnectionPort(static_cast<short>(alice->p2p->listeningPort()));
    }
    void link()
    {
        alice->sendIM("bob", "through the service");
        ASSERT_TRUE(waitFor(*bob, "im bob from alice: through the service"));
        ASSERT_TRUE(waitFor(*alice, "link to bob"));
        ASSERT_TRUE(waitFor(*bob, "link to alice"));
        ASSERT_TRUE(pumpUntil([&] { return alice->p2p->getConnectionType(bob->identity) != 0; }));
        ASSERT_TRUE(pumpUntil([&] { return bob->p2p->getConnectionType(alice->identity) != 0; }));
    }
    // A start from the contact, as the service delivers it.
    Packet startFrom(std::string const& contact, std::string const& address, int flag = 0, std::string aliases = "")
    {
        return packet(flag == 0 ? 79 : 77, 1).field(4, contact).field(5, "alice").field(241, "0").field(11, "1234")
            .field(13, std::to_string(flag)).field(2, UTF8Text(encodeAsciiString(NyxString::make(aliases.c_str()))))
            .field(12, UTF8Text(encodeIPAddress(NyxString::make(address.c_str())))).field(49, "PEERTOPEER");
    }
    // The reverse requests (2) and final failures (3) the client sent to the contact.
    std::size_t failuresSent(KaloTestClient& c, std::string const& contact, char const* flag)
    {
        int const connection = relay->connectionOf(kalo_test::nameOf(c.identity));
        auto const packets = server.received(connection);
        return static_cast<std::size_t>(std::count_if(packets.begin(), packets.end(), [&](Packet const& p) {
            return p.service == 77 && p.value(5) == contact && p.value(13) == flag;
        }));
    }
    // The packets of the services that the service took in from the account's connection.
    std::size_t atService(KaloTestClient& c, std::set<std::uint16_t> const& services)
    {
        int const connection = relay->connectionOf(kalo_test::nameOf(c.identity));
        auto const packets = server.received(connection);
        return static_cast<std::size_t>(std::count_if(packets.begin(), packets.end(), [&](kalo_test::Packet const& p) {
            return services.count(p.service) != 0;
        }));
    }

    std::string localAddress;
    KaloTestClient* alice = nullptr;
    KaloTestClient* bob = nullptr;
};

TEST_F(KALOPeerLinksTest, MessagesTypingAndAcknowledgementsCrossTheLinkAndNotTheService)
{
    signInPair();
    link();
    std::set<std::uint16_t> const conversation{6, 75, 251};
    pumpUntil([] { return false; }, std::chrono::milliseconds(300));  // the first message's acknowledgement
    std::size_t const aliceBefore = atService(*alice, conversation);
    std::size_t const bobBefore = atService(*bob, conversation);

    alice->sendIM("bob", "over the link");
    ASSERT_TRUE(waitFor(*bob, "im bob from alice: over the link"));
    bob->messaging->sendTypingNotification(1, bob->identity, alice->identity);
    ASSERT_TRUE(waitFor(*alice, "typing bob 1"));
    bob->sendIM("alice", "and back");
    ASSERT_TRUE(waitFor(*alice, "im alice from bob: and back"));
    pumpUntil([] { return false; }, std::chrono::milliseconds(300));  // time for acknowledgements
    EXPECT_EQ(atService(*alice, conversation), aliceBefore);
    EXPECT_EQ(atService(*bob, conversation), bobBefore);
    EXPECT_EQ(std::count(bob->recorder->events.begin(), bob->recorder->events.end(), "im bob from alice: over the link"), 1);
}

TEST_F(KALOPeerLinksTest, ALinkCutMidConversationSendsTheNextMessageThroughTheService)
{
    signInPair();
    link();
    bob->p2p->getConnectionForUser(alice->identity)->disconnect();
    ASSERT_TRUE(waitFor(*alice, "lost link to bob"));
    std::size_t const before = atService(*alice, {6});
    alice->sendIM("bob", "after the cut");
    ASSERT_TRUE(waitFor(*bob, "im bob from alice: after the cut"));
    EXPECT_EQ(atService(*alice, {6}), before + 1);
    pumpUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(std::count(bob->recorder->events.begin(), bob->recorder->events.end(), "im bob from alice: after the cut"), 1);
}

TEST_F(KALOPeerLinksTest, ASignOutTakesTheLinkDownAndTheServiceCarriesWhatFollows)
{
    signInPair();
    link();
    bob->service->logoff(0);
    ASSERT_TRUE(waitFor(*alice, "lost link to bob"));
    EXPECT_EQ(alice->p2p->getConnectionType(bob->identity), 0);
    EXPECT_FALSE(alice->p2p->getConnectionForUser(bob->identity));
}

TEST_F(KALOPeerLinksTest, AContactThatCannotConnectIsAskedToBeCalledBack)
{
    signInPair();
    bob->configuration->setP2PConnectionPort(s_refusingPort);
    link();
    EXPECT_EQ(failuresSent(*bob, "alice", "2"), 1u);
    EXPECT_EQ(alice->p2p->getConnectionType(bob->identity), 1) << "alice opened it";
    EXPECT_EQ(bob->p2p->getConnectionType(alice->identity), 2);
    NyxSharedPtr<NyxString> const dump = NyxString::make("");
    alice->p2p->PrintP2PInfo(dump);
    for (char const* line : {": Identity 'alice', Target = 'bob', Type = re-initiator\n", " = Identity bob using connID ",
                             " = Identity bob sessID = "})
        EXPECT_NE(UTF8Text(dump).find(line), std::string::npos) << line << " in\n" << UTF8Text(dump);
    alice->sendIM("bob", "called back");
    ASSERT_TRUE(waitFor(*bob, "im bob from alice: called back"));
}

TEST_F(KALOPeerLinksTest, WhenNeitherCanConnectBothAreToldOnce)
{
    signInPair();
    bob->configuration->setP2PConnectionPort(s_refusingPort);
    alice->configuration->setP2PConnectionPort(s_refusingPort);
    alice->sendIM("bob", "through the service");
    ASSERT_TRUE(waitFor(*alice, "no link to bob"));
    ASSERT_TRUE(waitFor(*bob, "no link to alice"));
    pumpUntil([] { return false; }, std::chrono::milliseconds(300));
    for (auto [c, line] : {std::pair{alice, "no link to bob"}, std::pair{bob, "no link to alice"}})
        EXPECT_EQ(std::count(c->recorder->events.begin(), c->recorder->events.end(), line), 1) << line;
    EXPECT_EQ(failuresSent(*alice, "bob", "3"), 1u);
    alice->sendIM("bob", "still through the service");
    ASSERT_TRUE(waitFor(*bob, "im bob from alice: still through the service"));
}

// An offer that cannot be connected to, or that would reach this client itself, is answered as
// a failed connection would be, and nothing connects.
TEST_F(KALOPeerLinksTest, AnOfferOfAnAddressThatReachesNoPeerIsAnsweredWithoutConnecting)
{
    signInPair();
    short const port = static_cast<short>(alice->p2p->listeningPort());
    alice->configuration->setP2PConnectionPort(port);
    alice->configuration->setP2PListeningPort(port);
    struct Row {
        char const* contact;
        std::string address;
        int flag;
        char const* answer;
    } const rows[] = {
        {"dave", localAddress, 0, "2"},  // this client's own address and port
        {"erin", "0.0.0.0", 0, "2"},
        {"frank", "255.255.255.255", 0, "2"},
        {"gina", "224.0.0.1", 0, "2"},
        {"hank", "0.0.0.0", 2, "3"},
    };
    for (Row const& row : rows) {
        alice->service->onReceiveMessage(notice(startFrom(row.contact, row.address, row.flag)));
        EXPECT_TRUE(pumpUntil([&] { return failuresSent(*alice, row.contact, row.answer) == 1; })) << row.contact;
        EXPECT_EQ(alice->recorder->has(std::string("no link to ") + row.contact), row.flag == 2) << row.contact;
    }
    NyxSharedPtr<NyxString> const dump = NyxString::make("");
    alice->p2p->PrintP2PInfo(dump);
    EXPECT_EQ(UTF8Text(dump).find("ConnID"), std::string::npos) << "no link was made";
}

// A start's identity list is the peer's own claim, which the server does not check: none of its
// names becomes an alias, so none can speak over the peer's link or take messages meant for it.
TEST_F(KALOPeerLinksTest, ANameAStartClaimsNeitherSpeaksNorReceivesOverTheLink)
{
    relay->addBuddy("alice", "Friends", "carol");
    relay->addBuddy("carol", "Friends", "alice");
    signInPair();
    KaloTestClient& carol = signedIn("carol");
    ASSERT_TRUE(waitFor(*alice, "signed in [carol online 0]"));
    // Alice cannot connect to bob and asks to be called back; bob's call makes the link.
    short const bobsPort = static_cast<short>(bob->p2p->listeningPort());
    alice->configuration->setP2PConnectionPort(s_refusingPort);
    Packet start = startFrom("bob", localAddress, 0, "carol,dave,alice");
    for (auto& [key, value] : start.fields)
        if (key == 11)
            value = std::to_string(kalo_test::KaloLoopbackServer::sessionOf(relay->connectionOf("bob")));
    alice->service->onReceiveMessage(notice(start));
    // What the service tells bob of alice's session once his start went.
    std::string const aliceSession = std::to_string(kalo_test::KaloLoopbackServer::sessionOf(relay->connectionOf("alice")));
    bob->service->onReceiveMessage(notice(packet(79, 11).field(4, "alice").field(5, "bob").field(11, aliceSession)));
    ASSERT_TRUE(waitFor(*alice, "link to bob"));
    ASSERT_TRUE(pumpUntil([&] { return bob->p2p->getConnectionType(alice->identity) != 0; }));
    alice->configuration->setP2PConnectionPort(bobsPort);
    NyxSharedPtr<KALOPeerClient> const bobsLink = bob->p2p->getConnectionForUser(alice->identity);
    ASSERT_TRUE(bobsLink);
    struct Row {
        char const* name;
        unsigned int key;  // the sender field the forged message names it in
    } const rows[] = {{"carol", 1}, {"dave", 4}, {"alice", 0}};
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(kalo_test::nameOf(alice->p2p->lookupUserByProfile(KALOIdentity::make(row.name))), row.name);
        EXPECT_FALSE(alice->p2p->getConnectionForUser(KALOIdentity::make(row.name)));
        NyxSharedPtr<KALOMessage> forged(new KALOMessage);
        forged->header.service = 6;
        forged->appendFieldBytes(row.key, row.name);
        forged->appendFieldBytes(5, "alice");
        forged->appendFieldBytes(14, std::string("spoken as ") + row.name);
        bobsLink->sendMessage(forged);
    }
    bob->sendIM("alice", "spoken as bob");
    ASSERT_TRUE(waitFor(*alice, "im alice from bob: spoken as bob"));
    for (auto const& seen : alice->recorder->events)
        EXPECT_TRUE(seen.find("spoken as") == std::string::npos || seen == "im alice from bob: spoken as bob") << seen;
    // What alice sends to a claimed name goes through the service, never over bob's link.
    std::size_t const before = atService(*alice, {6});
    alice->sendIM("carol", "for carol");
    ASSERT_TRUE(waitFor(carol, "im carol from alice: for carol"));
    EXPECT_EQ(atService(*alice, {6}), before + 1);
    EXPECT_FALSE(bob->recorder->has("im bob from alice: for carol"));
}

// An offer names where this client connects and what it tells: an ignored user's offer is
// dropped unanswered, and an address of this host or of its local link is answered as a failed
// connection would be. No connection reaches the services listening there.
TEST_F(KALOPeerLinksTest, OffersOfIgnoredUsersAndOfLocalAddressesReachNothing)
{
    relay->addIgnored("alice", "ivan");
    relay->addIgnored("alice", "iris");
    signInPair();
    alice->p2p->setPeersOnThisHost(false);
    probe_test::LocalServiceProbe loopback;
    probe_test::LocalServiceProbe everywhere(true);
    ASSERT_TRUE(loopback.port() && everywhere.port());
    struct Row {
        char const* contact;
        std::string address;
        int flag;
        probe_test::LocalServiceProbe& listener;
        char const* answer;  // the flag of the failure sent back; none for an ignored user
    } const rows[] = {
        {"ivan", localAddress, 0, everywhere, nullptr},  // ignored, whose start would reach this host
        {"iris", localAddress, 2, everywhere, nullptr},  // ignored, asking to be called back
        {"lou", "127.0.0.1", 0, loopback, "2"},
        {"lars", "127.3.4.5", 0, everywhere, "2"},
        {"lina", "169.254.10.20", 0, everywhere, "2"},
        {"owen", localAddress, 0, everywhere, "2"},  // this host's own address, another port
        {"rita", "127.0.0.1", 2, loopback, "3"},
    };
    for (Row const& row : rows) {
        alice->configuration->setP2PConnectionPort(static_cast<short>(row.listener.port()));
        alice->service->onReceiveMessage(notice(startFrom(row.contact, row.address, row.flag)));
        if (row.answer) {
            EXPECT_TRUE(pumpUntil([&] { return failuresSent(*alice, row.contact, row.answer) == 1; })) << row.contact;
        }
    }
    // The answers went in order: by now the ignored users would have had theirs.
    for (char const* ignored : {"ivan", "iris"}) {
        EXPECT_EQ(failuresSent(*alice, ignored, "2") + failuresSent(*alice, ignored, "3"), 0u) << ignored;
        EXPECT_FALSE(alice->recorder->has(std::string("no link to ") + ignored)) << ignored;
    }
    EXPECT_EQ(loopback.connections() + everywhere.connections(), 0);
    NyxSharedPtr<NyxString> const dump = NyxString::make("");
    alice->p2p->PrintP2PInfo(dump);
    EXPECT_EQ(UTF8Text(dump).find("ConnID"), std::string::npos) << "no link was made";
}

// The notices of presence and privacy, and what each leaves of a validated link.
TEST_F(KALOPeerLinksTest, PresenceAndPrivacyNoticesEndTheLinksTheyConcern)
{
    Packet const online = packet(240, 1).field(302, "319").field(300, "319").field(7, "bob").field(241, "0")
                              .field(10, "0").field(301, "319").field(303, "319");
    Packet statusOk = online;
    statusOk.status = 0;
    struct Row {
        char const* what;
        Packet notice;
        bool lost;
        bool blocked;  // no new start to the contact until the next sweep
    } const rows[] = {
        {"sign-out", packet(2, 1).field(7, "bob").field(241, "0"), true, true},
        {"removal", packet(132, 1).field(1, "alice").field(7, "bob").field(65, "Friends").field(66, "0"), true, true},
        {"removal without a group", packet(132, 1).field(1, "alice").field(7, "bob").field(66, "0"), false, false},
        {"ignore", packet(133, 1).field(0, "bob").field(1, "alice").field(13, "1").field(66, "0"), true, true},
        {"unignore", packet(133, 1).field(0, "bob").field(1, "alice").field(13, "2").field(66, "0"), false, false},
        {"visible-to reset", packet(186, 1).field(31, "3").field(13, "1").field(66, "0"), true, false},
        {"visible-to reset without an error code", packet(186, 1).field(31, "3").field(13, "1"), false, false},
        {"signed in again", online, true, false},
        {"buddy info of status 0", statusOk, false, false},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        clients.clear();
        signInPair();
        link();
        alice->service->onReceiveMessage(notice(row.notice));
        pumpUntil([] { return false; }, std::chrono::milliseconds(50));
        EXPECT_EQ(alice->recorder->has("lost link to bob"), row.lost);
        EXPECT_EQ(alice->p2p->getConnectionType(bob->identity) != 0, !row.lost);
        if (!row.lost)
            continue;
        std::size_t const starts = atService(*alice, {79});
        alice->p2p->initiateConnection(alice->identity, bob->identity);
        pumpUntil([&] { return atService(*alice, {79}) != starts; }, std::chrono::milliseconds(500));
        EXPECT_EQ(atService(*alice, {79}) == starts, row.blocked);
    }
}

// A program that reaches the listener and claims to be a contact carries nothing: no link is
// being negotiated with that contact.
TEST_F(KALOPeerLinksTest, AHelloFromAProgramPosingAsAContactIsRefused)
{
    signInPair();
    KaloScriptedPeer impostor(static_cast<unsigned short>(alice->p2p->listeningPort()), localAddress.c_str());
    ASSERT_TRUE(impostor.connected());
    ASSERT_TRUE(impostor.send(KaloScriptedPeer::command("bob", "alice", 1)));
    EXPECT_TRUE(impostor.closedByPeer());
    EXPECT_FALSE(alice->recorder->has("link to bob"));
    EXPECT_FALSE(alice->p2p->getConnectionForUser(bob->identity));
}

// Over a link every sender field must name the link's contact.
TEST_F(KALOPeerLinksTest, AMessageOverALinkThatSpeaksForSomeoneElseIsDropped)
{
    signInPair();
    link();
    NyxSharedPtr<KALOPeerClient> const bobsLink = bob->p2p->getConnectionForUser(alice->identity);
    ASSERT_TRUE(bobsLink);
    struct Row {
        char const* text;
        std::vector<std::pair<unsigned int, char const*>> senders;
        bool delivered;
    } const rows[] = {
        {"as carol", {{1, "carol"}}, false},
        {"with carol as field 0", {{0, "carol"}, {1, "bob"}}, false},
        {"as bob", {{1, "bob"}}, true},
    };
    for (Row const& row : rows) {
        NyxSharedPtr<KALOMessage> forged(new KALOMessage);
        forged->header.service = 6;
        for (auto const& [key, name] : row.senders)
            forged->appendFieldBytes(key, name);
        forged->appendFieldBytes(5, "alice");
        forged->appendFieldBytes(14, row.text);
        bobsLink->sendMessage(forged);
    }
    ASSERT_TRUE(waitFor(*alice, "im alice from bob: as bob"));
    for (auto const& seen : alice->recorder->events)
        EXPECT_TRUE(seen.find("as carol") == std::string::npos && seen.find("field 0") == std::string::npos) << seen;
}

// Any host that reaches the port may connect; only a few accepted links may be handshaking at once.
TEST_F(KALOPeerLinksTest, AcceptedLinksStillHandshakingAreBounded)
{
    signInPair();
    unsigned short const port = static_cast<unsigned short>(alice->p2p->listeningPort());
    std::vector<std::unique_ptr<KaloScriptedPeer>> silent;
    for (std::size_t i = 0; i < KALOP2PModule::s_maxHandshakingAcceptors; ++i) {
        silent.push_back(std::make_unique<KaloScriptedPeer>(port, localAddress.c_str()));
        ASSERT_TRUE(silent.back()->connected());
        ASSERT_FALSE(silent.back()->closedWithin(std::chrono::milliseconds(50)));
    }
    KaloScriptedPeer oneTooMany(port, localAddress.c_str());
    EXPECT_TRUE(oneTooMany.closedByPeer());
    EXPECT_FALSE(silent.front()->closedWithin(std::chrono::milliseconds(50)));
}

// Two links to one contact: the one that fails leaves the other mapped.
TEST_F(KALOPeerLinksTest, AFailingSecondLinkLeavesTheContactsWorkingLink)
{
    relay->addBuddy("alice", "Friends", "carol");
    relay->addBuddy("carol", "Friends", "alice");
    signInPair();
    KaloTestClient& carol = signedIn("carol");  // without peer links: its part is played below
    ASSERT_TRUE(waitFor(*alice, "signed in [carol online 0]"));
    alice->p2p->initiateConnection(alice->identity, carol.identity);
    unsigned short const port = static_cast<unsigned short>(alice->p2p->listeningPort());
    std::string const aliceSession = std::to_string(kalo_test::KaloLoopbackServer::sessionOf(relay->connectionOf("alice")));
    KaloScriptedPeer first(port, localAddress.c_str());
    KaloScriptedPeer second(port, localAddress.c_str());
    // Both hello before either finishes, as crossing attempts do.
    for (KaloScriptedPeer* peer : {&first, &second}) {
        ASSERT_TRUE(peer->send(KaloScriptedPeer::command("carol", "alice", 1)));
        ASSERT_TRUE(peer->nextOf(77, "5"));
    }
    for (KaloScriptedPeer* peer : {&first, &second}) {
        ASSERT_TRUE(peer->send(KaloScriptedPeer::command("carol", "alice", 6)));
        ASSERT_TRUE(peer->nextOf(77, "7"));
    }
    NyxSharedPtr<KALOPeerClient> const mapped = alice->p2p->getConnectionForUser(carol.identity);
    ASSERT_TRUE(mapped);
    ASSERT_TRUE(second.send(packet(6, 0).field(1, "carol").field(11, "1")));  // a wrong session id
    ASSERT_TRUE(second.closedByPeer());
    EXPECT_EQ(alice->p2p->getConnectionForUser(carol.identity), mapped);
    ASSERT_TRUE(first.send(packet(6, 0).field(1, "carol").field(5, "alice").field(14, "still here").field(11, aliceSession)));
    EXPECT_TRUE(waitFor(*alice, "im alice from carol: still here"));
}

class KALOPeerLinksClockedTest : public relay_test::ClockedRelayTest {};

// A contact whose attempt failed is offered no link until the sweep, at least 900 seconds after
// the previous one.
TEST_F(KALOPeerLinksClockedTest, AFailedContactIsOfferedALinkAgainAfterTheSweep)
{
    NyxError error;
    if (!NyxNetUtil::getLocalIP4Addresses(0, error))
        GTEST_SKIP() << "no IPv4 address other than loopback";
    relay->addBuddy("alice", "Friends", "bob");
    relay->addBuddy("bob", "Friends", "alice");
    KaloTestClient& alice = client("alice");
    KaloTestClient& bob = client("bob");
    for (KaloTestClient* c : {&alice, &bob}) {
        c->enablePeerLinks();
        c->configuration->setP2PConnectionPort(s_refusingPort);
        c->signIn();
        ASSERT_TRUE(runUntil([&] { return c->signedIn(); }));
    }
    ASSERT_TRUE(runUntil([&] { return alice.recorder->has("signed in [bob online 0]"); }));
    auto const starts = [&] {
        auto const packets = server.received(relay->connectionOf("alice"));
        return std::count_if(packets.begin(), packets.end(), [](Packet const& p) { return p.service == 79; });
    };
    alice.p2p->initiateConnection(alice.identity, bob.identity);
    ASSERT_TRUE(runUntil([&] { return alice.recorder->has("no link to bob"); }));
    alice.p2p->initiateConnection(alice.identity, bob.identity);
    passClockTime(std::chrono::seconds(60));
    EXPECT_EQ(starts(), 1);
    int seconds = 60;
    ASSERT_TRUE(runUntil(
        [&] {
            seconds += 5;
            alice.p2p->initiateConnection(alice.identity, bob.identity);
            return starts() == 2;
        },
        std::chrono::seconds(920), std::chrono::seconds(5)));
    EXPECT_GE(seconds, 900);
}

}  // namespace
