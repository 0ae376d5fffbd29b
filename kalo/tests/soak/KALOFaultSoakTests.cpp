// Two clients on the relay while the service is stopped and restarted at random points of
// sign-in, of the buddy-list transfer and of message bursts, sometimes in the middle of a packet,
// sometimes after a stall: both sign in again as the application does (at once after a lost
// session, at the next chance after a failed one), no instant message is shown twice, and every
// one is delivered or reported failed to its sender.

#include "kalo/tests/soak/SoakTest.h"
#include "testing/kalo/KaloHostileService.h"
#include "testing/kalo/KaloRelay.h"
#include "testing/kalo/KaloTestClient.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <random>
#include <string>

namespace {

using namespace std::chrono_literals;
using kalo_test::KaloTestClient;

// What the sender hears of messages that failed, and what the receiver got, in one tally.
class Outcomes : public KALOServiceObserver, public KALOMessagingObserver {
public:
    soak::Tally tally;

    // Reliable messaging gave the message up, or the connection could not write it.
    void onRMNotification(KALO_RMNotificationType, NyxSharedPtr<KALOMessage> message, unsigned int) override { failed(message); }
    void onMessageFailed(NyxSharedPtr<KALOMessage> message, NyxError const&) override { failed(message); }
    void failed(NyxSharedPtr<KALOMessage> const& message)
    {
        if (message && message->header.service == SVC_USER_HAS_MSG)
            tally.failed("alice", std::stol(UTF8Text(message->getField(KALO_FLD_MSG))));
    }
    void onReceiveInstantMessage(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity> from,
                                 NyxSharedPtr<KALOInstantMessage> m) override
    {
        tally.receive(kalo_test::nameOf(from), std::stol(UTF8Text(m->messageText())));
    }
    void onReceiveSavedIM(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity> from, NyxSharedPtr<KALOInstantMessage> m,
                          int) override
    {
        tally.receive(kalo_test::nameOf(from), std::stol(UTF8Text(m->messageText())));
    }

    void onCsPortSelected(short) override {}
    void onPreloginData(NyxSharedPtr<KALOPreloginData>) override {}
    void onLogin(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity>) override {}
    void onLoginFailure(NyxError const&) override {}
    void onLogoff() override {}
    void onLogoffError(NyxError const&, NyxSharedPtr<NyxString>) override {}
    void onTokenAuthenticationNeeded(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString>) override {}
    void onReceiveAddressBookChanged(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString>, int) override {}
    void onNewUser() override {}
    void onMessageSent(NyxSharedPtr<KALOMessage>) override {}
    void onPreferenceFailed(KALOPreferenceList const&) override {}
    void onPreferences(KALOPreferenceList const&) override {}
    void onReceiveSystemMessage(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOInstantMessage>, int) override {}
    void onTypingNotification(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity>, int) override {}
    void onReceiveVoxclip(NyxSharedPtr<KALOVoxclipInfo>) override {}
    void onSendIMError(NyxSharedPtr<NyxString>, NyxSharedPtr<KALOIdentity>) override {}
};

class KALOFaultSoak : public soak::SoakTest {
protected:
    void SetUp() override
    {
        SoakTest::SetUp();
        restart();
        port = server.port();
        alice = std::make_unique<KaloTestClient>("alice", port);
        bob = std::make_unique<KaloTestClient>("bob", port);
        alice->service->addObserver(NyxWeakPtr<KALOServiceObserver>(outcomes.get()));
        bob->messaging->addObserver(NyxWeakPtr<KALOMessagingObserver>(outcomes.get()));
    }
    void TearDown() override
    {
        alice.reset();
        bob.reset();
        server.stop();
        SoakTest::TearDown();
    }

    // A new life of the service: it forgets every session, and keeps the buddy lists.
    void restart()
    {
        auto relay = std::make_shared<kalo_test::KaloRelay>();
        for (int i = 0; i < 40; ++i)
            relay->addBuddy("bob", "Group " + std::to_string(i % 4), i ? "friend" + std::to_string(i) : "alice");
        relay->addBuddy("alice", "Friends", "bob");
        server.setService(relay);
        ASSERT_TRUE(server.start(port));
    }
    // Signs the client in again where the application would: it is offline and the service
    // is up. Counts the attempts.
    void keepSignedIn(KaloTestClient& client)
    {
        if (client.service->connectionState() != PrlS_Offline || !up)
            return;
        client.recorder->events.clear();
        client.signIn();
        ++signIns;
    }
    // At least as many as the service has accepted: each sign-in makes one connection.
    int connectionsSoFar() const { return static_cast<int>(signIns); }
    bool bothOnline() const { return alice->service->isConnected() && bob->service->isConnected(); }
    // Both clients kept signed in, the receiver first, so that the relay does not keep
    // messages for it.
    void keepBothSignedIn()
    {
        keepSignedIn(*bob);
        if (bob->service->isConnected())
            keepSignedIn(*alice);
    }
    // One step of clock time with both clients kept signed in.
    void step()
    {
        keepBothSignedIn();
        runUntil([] { return false; }, 50ms, 50ms);
    }

    kalo_test::KaloLoopbackServer server;
    int port = 0;
    bool up = true;
    long signIns = 0;
    std::unique_ptr<KaloTestClient> alice, bob;
    NyxSharedPtr<Outcomes> outcomes{new Outcomes};
};

TEST_F(KALOFaultSoak, ServiceRestartsAtRandomPointsShowNoMessageTwiceAndLoseNoneUnreported)
{
    std::uint32_t const seed = soak::seed(20261227);
    std::mt19937 random(seed);
    int const restarts = 100 / soak::s_scaleDown;
    long next = 0;
    int cutsMidPacket = 0, stalls = 0, longOutages = 0;
    for (int round = 0; round < restarts; ++round) {
        // Up for a random while: sign-in, list transfer and a burst, cut anywhere in them.
        int const upSteps = std::uniform_int_distribution<int>(1, 40)(random);
        for (int s = 0; s < upSteps; ++s) {
            if (alice->service->isConnected() && std::uniform_int_distribution<int>(0, 3)(random) == 0) {
                int const burst = std::uniform_int_distribution<int>(1, 8)(random);
                for (int i = 0; i < burst; ++i)
                    alice->sendIM("bob", std::to_string(next++));
            }
            step();
        }
        int const kind = std::uniform_int_distribution<int>(0, 9)(random);
        if (kind == 0) {
            // The service stops answering for minutes before it goes.
            ++stalls;
            for (int c = 0; c <= connectionsSoFar(); ++c)
                server.setReading(c, false);
            runUntil([] { return false; }, 120s, 1s);
        }
        if (kind == 1) {
            // The last thing the clients hear is half a packet.
            ++cutsMidPacket;
            std::string const half = kalo_test::encode(kalo_test::hostile::instantMessage("carol", "x")).substr(0, 25);
            for (int c = 0; c <= connectionsSoFar(); ++c)
                server.sendBytes(c, half);
            runUntil([] { return false; }, 100ms);
        }
        server.stop();
        up = false;
        // Down for a moment, or longer than reliable messaging keeps its offline queue.
        bool const longOutage = std::uniform_int_distribution<int>(0, 4)(random) == 0;
        longOutages += longOutage;
        runUntil([] { return false; }, longOutage ? 20s : 2s, 500ms);
        restart();
        up = true;
    }
    // Calm: both signed in, and everything still waiting resolved one way or the other.
    bool const calm = runUntil(
        [&] {
            keepBothSignedIn();
            return bothOnline();
        },
        60s);
    ASSERT_TRUE(calm) << "alice " << alice->service->connectionState() << ", bob " << bob->service->connectionState();
    outcomes->tally.sent = next;
    runUntil([&] { return outcomes->tally.lost() == 0; }, 300s, 500ms);

    soak::Figures figures("faults, seed " + std::to_string(seed));
    outcomes->tally.report(figures)
        .add("failed yet delivered", outcomes->tally.failedYetDelivered())
        .add("restarts", restarts)
        .add("cut mid-packet", cutsMidPacket)
        .add("stalls", stalls)
        .add("outages beyond the offline time", longOutages)
        .add("sign-ins", signIns);
    EXPECT_GT(outcomes->tally.delivered(), 0);
    EXPECT_EQ(outcomes->tally.duplicates(), 0);
    EXPECT_EQ(outcomes->tally.outOfOrder(), 0);
    EXPECT_EQ(outcomes->tally.lost(), 0) << "neither delivered nor reported failed: " << outcomes->tally.lostNumbers("alice");
    // A message whose acknowledgement went down with the connection may be reported failed and
    // have arrived all the same: the sender cannot know, and is told it is not confirmed.
}

// A port that refuses: bound once, then closed.
int refusingPort()
{
    int const fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Raw TCP on the connection port is refused at every sign-in: the client comes in on the
// client-server port, and again after each restart of the service.
TEST_F(KALOFaultSoak, WhenTheConnectionPortIsRefusedTheClientServerPortCarriesEverySignIn)
{
    alice.reset();
    bob.reset();
    KaloTestClient carol("alice", refusingPort());
    carol.configuration->setCSPortList({static_cast<short>(port)});
    int const rounds = 20 / soak::s_scaleDown;
    int signedIn = 0;
    for (int round = 0; round < rounds; ++round) {
        carol.recorder->events.clear();
        carol.signIn();
        signedIn += runUntil([&] { return carol.signedIn(); }, 30s);
        server.stop();
        EXPECT_TRUE(runUntil([&] { return carol.service->connectionState() == PrlS_Offline; }, 10s));
        restart();
    }
    soak::Figures("refused connection port").add("sign-ins", rounds).add("through the client-server port", signedIn);
    EXPECT_EQ(signedIn, rounds);
}

}  // namespace
