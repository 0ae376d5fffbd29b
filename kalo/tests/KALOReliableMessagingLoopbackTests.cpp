// Reliable messaging end to end: a signed-in service against the loopback service, whose test
// peer acknowledges, drops, duplicates and reorders sequenced messages and sends its own.

#include "kalo/Core/KALOProtocolConstants.h"
#include "kalo/Service/KALOService.h"
#include "kalo/tests/TransportTestSupport.h"
#include "nyx/Errors/NyxCommonErrors.h"
#include "nyx/tests/ManualTimerClock.h"
#include "testing/kalo/KaloReliablePeer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace transport_test;
using kalo_test::expect;
using kalo_test::KaloReliablePeer;
using kalo_test::Packet;
using kalo_test::send;
using Fate = KaloReliablePeer::Fate;

// Signs in with the token the service asks for, and notes what reliable messaging reports.
class Observer : public KALOServiceObserver {
public:
    // Weak, so the observer does not keep the service alive once TearDown has reset it; its one
    // use makes it strong first.
    NyxWeakPtr<KALOService> service;
    int logins = 0;
    // Message numbers as reported, repeats included, so a second report for the same message shows
    // as a second entry.
    std::vector<unsigned int> neverAcknowledged;

    // Answers from inside the callback, which lets the login go on to the SVC_USER_LOGIN_2 the
    // script waits for.
    void onTokenAuthenticationNeeded(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString>) override
    {
        if (auto owner = service.makeStrong())
            owner->continueLogon(str("orv"), str("tee"), str("crumb"));
    }
    void onLogin(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity>) override { ++logins; }
    // The kind of notification is not looked at: any report adds its number, so an empty list
    // means that none came at all.
    void onRMNotification(KALO_RMNotificationType, NyxSharedPtr<KALOMessage>, unsigned int number) override
    {
        neverAcknowledged.push_back(number);
    }
    void onLogoff() override {}
    void onCsPortSelected(short) override {}
    void onPreloginData(NyxSharedPtr<KALOPreloginData>) override {}
    void onLoginFailure(NyxError const&) override {}
    void onLogoffError(NyxError const&, NyxSharedPtr<NyxString>) override {}
    void onReceiveAddressBookChanged(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString>, int) override {}
    void onNewUser() override {}
    void onMessageSent(NyxSharedPtr<KALOMessage>) override {}
    void onMessageFailed(NyxSharedPtr<KALOMessage>, NyxError const&) override {}
    void onPreferenceFailed(KALOPreferenceList const&) override {}
    void onPreferences(KALOPreferenceList const&) override {}
};

// The instant messages the service's modules get, in order.
class Inbox : public IKALOMessageFilter {
public:
    std::vector<std::string> texts;
    int filterMessage(NyxSharedPtr<KALOMessage> message) override
    {
        if (message->header.service == SVC_USER_HAS_MSG)
            texts.push_back(utf8(message->getField(KALO_FLD_MSG)));
        return 1;
    }
};

// Runs the service on a clock the tests move by hand, over connections that take real time. Hence
// two sorts of wait: runUntil moves the clock so that resends and paced writes come due, while
// settled leaves it alone so that no timer comes due during the check.
class ReliableMessagingLoopback : public LoopbackServiceTest {
protected:
    void SetUp() override
    {
        LoopbackServiceTest::SetUp();
        // The observer needs the service before signIn, as it answers the token request through
        // this pointer.
        observer->service = NyxWeakPtr<KALOService>(service.get());
        service->addObserver(NyxWeakPtr<KALOServiceObserver>(observer.get()));
        service->serviceAccess()->addMessageFilter(inbox);
        // Set once for the whole test: the later signIn calls of the reconnection test wait for
        // the same exchange to run to its end on connections 1, 2 and 3.
        server.setScript({expect(SVC_HELO, 0, {{1, "alice"}}),
                          send(packet(SVC_HELO, 1).field(1, "alice").field(94, "chal").field(13, "1")),
                          expect(SVC_USER_LOGIN_2), send(packet(SVC_BUDDY_INFO, 0).field(0, "alice"))});
        signIn(0);
    }
    void TearDown() override
    {
        service->cleanUpAndClose();
        service.reset();
        LoopbackServiceTest::TearDown();
    }
    void signIn(int connection)
    {
        // A count taken beforehand, since a test can sign in several times and an earlier login
        // must not end the wait.
        int const before = observer->logins;
        NyxError error;
        service->logon(KALOIdentity::make("alice"), 0, error);
        ASSERT_EQ(error, NyxError(NyxCommonErrors::FND_none));
        // The clock has to move while waiting: writes are spaced by the rate limiter, and on a
        // standing clock the login could stall.
        ASSERT_TRUE(pumpUntil([&] {
            clock.advance(10ms);
            return observer->logins > before;
        }));
        ASSERT_TRUE(server.waitForScriptEnd(connection));
    }
    void sendIM(std::string const& text)
    {
        // No sequence number is set here; the service adds fields 429 and 450, and the tests read
        // them from what the peer received.
        NyxSharedPtr<KALOMessage> m(new KALOMessage);
        m->header.service = SVC_USER_HAS_MSG;
        m->appendField(KALO_FLD_CURRENT_ID, str("alice"));
        m->appendField(KALO_FLD_TARGET_USER, str("bob"));
        m->appendField(KALO_FLD_MSG, str(text));
        service->sendMessage(m);
    }
    // Moves the clock on in steps (the rate limiter spaces writes), letting the run loop turn
    // briefly after each, until the condition holds or `budget` of clock time has passed; the
    // peer reads what arrived on every step.
    bool runUntil(std::function<bool()> const& condition, std::chrono::milliseconds step = 20ms,
                  std::chrono::milliseconds budget = 120s)
    {
        // A limit in real time as well. With the defaults, 120s in steps of 20ms is 6000 turns of
        // about 2ms, some 12s, so this bound ends a hopeless wait first.
        auto const realBound = std::chrono::steady_clock::now() + 10s;
        for (auto passed = 0ms; passed < budget && std::chrono::steady_clock::now() < realBound; passed += step) {
            clock.advance(step);
            // The condition is never true, so the loop turns for the full 2ms and the sockets get
            // real time to deliver.
            pumpUntil([] { return false; }, 2ms);
            peer.poll();
            if (condition())
                return true;
        }
        return false;
    }
    // Waits, without moving the clock, until the client has taken in what the peer sent.
    bool settled(std::function<bool()> const& condition)
    {
        return pumpUntil([&] {
            peer.poll();
            return condition();
        });
    }
    NyxSharedPtr<KALOReliableMessagingInfo> pair() const
    {
        return KALOReliableMessaging::getInstance(service->getInstanceId())->findReliableMessagingInfo("alice", "bob");
    }
    std::vector<std::string> texts(std::initializer_list<char const*> list) { return {list.begin(), list.end()}; }

    // Declared before the service, so it is constructed earlier and destroyed later than the
    // service whose timers run on it.
    ManualTimerClock clock;
    NyxSharedPtr<KALOService> service{new KALOService(configuration)};
    NyxSharedPtr<Observer> observer{new Observer};
    NyxSharedPtr<Inbox> inbox{new Inbox};
    KaloReliablePeer peer{server, 0, "bob", "alice"};
};

TEST_F(ReliableMessagingLoopback, LostAndDuplicatedCopiesReachThePeerOnce)
{
    int copies = 0;
    // Fates go by order of arrival: "one" is lost, "two" is taken in twice, and "three" and the
    // resend of "one" pass.
    peer.inbound = [&](Packet const&) {
        ++copies;
        return copies == 1 ? Fate::Drop : copies == 2 ? Fate::Duplicate : Fate::Deliver;
    };
    for (char const* text : {"one", "two", "three"})
        sendIM(text);
    ASSERT_TRUE(runUntil([&] { return peer.copiesReceived() == 3; }));
    ASSERT_TRUE(settled([&] { return pair()->waitingCount() == 1; }));  // "two" and "three" acknowledged
    ASSERT_TRUE(runUntil([&] { return peer.delivered().size() == 3; }, 50ms));
    EXPECT_EQ(peer.delivered(), texts({"two", "three", "one"}));  // "one" arrives with its resend
    std::vector<std::string> resends;
    for (auto const& p : peer.sequenced())
        resends.push_back(p.value(450).value_or("-"));
    // Four entries: three first copies and the resend of "one". The duplicated "two" adds none,
    // which is also why the limit below is 4.
    EXPECT_EQ(resends, (std::vector<std::string>{"0", "0", "0", "1"}));
    EXPECT_EQ(peer.sequenced()[0].value(429), peer.sequenced()[3].value(429));
    // Nothing more goes out once everything is acknowledged.
    ASSERT_TRUE(settled([&] { return pair()->waitingCount() == 0; }));
    ASSERT_FALSE(runUntil([&] { return peer.copiesReceived() > 4; }, 250ms, 60s));
    EXPECT_TRUE(observer->neverAcknowledged.empty());
}

TEST_F(ReliableMessagingLoopback, PeerMessagesAreAcknowledgedOrderedAndFreedOfDuplicates)
{
    // IDs count from 0 with the texts, so 1 is m1 and 3 is m3.
    peer.outbound = [](std::uint32_t id) {
        return id == 1 ? Fate::Hold : id == 3 ? Fate::Duplicate : Fate::Deliver;
    };
    for (char const* text : {"m0", "m1", "m2", "m3"})
        peer.send(text);  // m1 goes out after m2, m3 twice
    // Acknowledgements pass the rate limiter, which runs on the clock.
    ASSERT_TRUE(runUntil([&] { return inbox->texts.size() >= 4 && peer.allAcknowledged(); }));
    EXPECT_EQ(inbox->texts, texts({"m0", "m1", "m2", "m3"}));

    // A lost message holds the later ones back until its resend arrives.
    peer.outbound = [](std::uint32_t id) { return id == 4 ? Fate::Drop : Fate::Deliver; };
    peer.send("m4");
    peer.send("m5");
    // Six is five for the first round (m0, m1, m2 and m3 twice) and one for m5. m4 was lost and
    // cannot be acknowledged, so by now m5 has arrived and is being held.
    ASSERT_TRUE(runUntil([&] { return peer.acksReceived() >= 6; }, 20ms, 2s));  // well inside the give-up time
    EXPECT_EQ(inbox->texts.size(), 4u);
    peer.outbound = [](std::uint32_t) { return Fate::Deliver; };
    EXPECT_EQ(peer.resendUnacknowledged(), 1u);
    ASSERT_TRUE(runUntil([&] { return inbox->texts.size() == 6; }, 20ms, 2s));
    EXPECT_EQ(inbox->texts, texts({"m0", "m1", "m2", "m3", "m4", "m5"}));
}

TEST_F(ReliableMessagingLoopback, AMessageNeverAcknowledgedIsReportedAsFailedOnce)
{
    peer.acknowledge = false;
    sendIM("into the void");
    ASSERT_TRUE(runUntil([&] { return !observer->neverAcknowledged.empty(); }, 250ms));
    // Another 60s of clock time, long past the resend, has to go by without a second report.
    ASSERT_FALSE(runUntil([&] { return observer->neverAcknowledged.size() > 1; }, 500ms, 60s));
    EXPECT_EQ(observer->neverAcknowledged, std::vector<unsigned int>{1});
    EXPECT_EQ(peer.copiesReceived(), 2u);  // the message and its one resend
}

TEST_F(ReliableMessagingLoopback, AReconnectionInsideTheOfflineTimeSendsTheWaitingMessageAgainOutsideItDoesNot)
{
    for (auto const& [gap, resent] : std::vector<std::pair<std::chrono::seconds, bool>>{{5s, true}, {20s, false}}) {
        // The first round uses connections 0 and 1 and then signs in on 2; the three connections
        // made by then tell the second round to start at 2.
        int const connection = server.waitForConnections(3, 0ms) ? 2 : 0;
        KaloReliablePeer before{server, connection, "bob", "alice"};
        // Dropped without an acknowledgement, so the message is still waiting when the connection
        // closes.
        before.inbound = [](Packet const&) { return Fate::Drop; };
        sendIM("pending");
        ASSERT_TRUE(pumpUntil([&] {
            clock.advance(20ms);
            before.poll();
            return before.copiesReceived() == 1;
        }));
        std::string const seq = *before.sequenced()[0].value(429);
        server.closeConnection(connection);
        ASSERT_TRUE(pumpUntil([&] { return service->connectionState() == PrlS_Offline; }));
        clock.advance(gap);
        signIn(connection + 1);
        KaloReliablePeer after{server, connection + 1, "bob", "alice"};
        // The two limits are real time: a resend gets up to 5s to show up, while its absence is
        // accepted after 300ms, in which the clock moves on with each turn.
        bool const arrived = pumpUntil(
            [&] {
                clock.advance(20ms);
                after.poll();
                return !after.delivered().empty();
            },
            resent ? 5000ms : 300ms);
        EXPECT_EQ(arrived, resent) << gap.count();
        if (resent) {
            EXPECT_EQ(after.delivered(), texts({"pending"}));
            EXPECT_EQ(after.sequenced()[0].value(429), seq);  // the same sequence number carries on
            // Start the next round signed in on a fresh connection with nothing waiting.
            server.closeConnection(connection + 1);
            ASSERT_TRUE(pumpUntil([&] { return service->connectionState() == PrlS_Offline; }));
            clock.advance(30s);
            signIn(connection + 2);
        }
    }
}

}  // namespace
