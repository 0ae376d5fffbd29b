// Instant messages per second from the service bridge's sendIM (message objects converted and
// routed) beside the messaging module's sendIM with the same records, both from one signed-in
// session through the loopback service's relay to a second client; received messages, from the
// messaging module through the observer adapter, the message handler and the event actions to the
// conversation, beside the module alone delivering the same packets to an observer; and the
// sign-in's status batch of 5,000 friends, from its arrival at the service to the friend list's one
// announcement, beside the presence module alone taking in the same batch up to its observer call.

#include <benchmark/benchmark.h>

#include <poll.h>

#include <chrono>
#include <memory>

#include "app/Network/KALOConfigurationDatabaseMacOSX.h"
#include "app/Network/PrlService.h"
#include "app/Services/PrlEventActionManager.h"
#include "kalo/Core/KALOProtocolConstants.h"
#include "app/UI/NyxAdditions.h"
#include "kalo/Core/KALOInitialize.h"
#include "nyx/Events/NyxApplication.h"
#include "platform/hostrunloop/HostRunLoop.h"
#include "testing/BenchPairs.h"
#include "testing/app/ContentWorld.h"
#include "kalo/Configuration/KALOConfigurationDatabaseUniversal.h"
#include "kalo/Modules/BuddyManagement/KALOBuddyManagementModule.h"
#include "kalo/Modules/Presence/KALOPresenceModule.h"
#include "platform/appframe/NotificationCenter.h"
#include "testing/kalo/KaloLargeLists.h"
#include "testing/kalo/KaloRelay.h"
#include "testing/kalo/KaloTestClient.h"

namespace {

constexpr int s_batch = 16;
QString const s_text = QStringLiteral("Hello Bob, are we still on for lunch? à bientôt");

template <class Condition>
bool pumpUntil(Condition condition)
{
    auto loop = HostRunLoop::current();
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        pollfd wake = {loop->fileDescriptor(), POLLIN, 0};
        ::poll(&wake, 1, 5);
        loop->dispatch();
    }
    return true;
}

// Answers the token step and notes the sign-in.
class SignIn : public kalo_test::KaloTestRecorder {
public:
    void onLogin(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity>) override { signedIn = true; }
    bool signedIn = false;
};

struct Session {
    ContentWorld world{QString()};
    std::shared_ptr<kalo_test::KaloRelay> relay = std::make_shared<kalo_test::KaloRelay>();
    kalo_test::KaloLoopbackServer server;
    std::unique_ptr<PrlService> bridge;
    std::unique_ptr<kalo_test::KaloTestClient> bob;
    NyxSharedPtr<SignIn> signIn{new SignIn};
    PrlUserPtr alice = PrlUser::initWithID("alice", 0);
    PrlUserPtr bobUser;

    bool start()
    {
        KALOInitialize(100, 16);
        NyxApplication::proxyRun(HostRunLoop::current().get());
        server.setService(relay);
        if (!server.start())
            return false;
        world.prefs.setDefaultConnectionServer("127.0.0.1");
        world.prefs.setObject(server.port(), kPrlPrefKey_DefaultCSPort, world.prefs.appDomain());
        NyxSharedPtr<KALOConfigurationDatabaseMacOSX> const configuration(
            new KALOConfigurationDatabaseMacOSX(world.prefs, [] { return nullptr; }, {}, nullptr));
        bridge = std::make_unique<PrlService>(world.prefs, world.registry, world.user, configuration);
        bridge->setTokenStep([](PrlUserPtr const&) {});  // the recorder answers it
        signIn->service = NyxWeakPtr<KALOService>(bridge->kaloServicePtr().get());
        bridge->kaloServicePtr()->addObserver(NyxWeakPtr<KALOServiceObserver>(signIn.get()));
        world.user.setCurrentUser(alice);
        bob = std::make_unique<kalo_test::KaloTestClient>("bob", server.port());
        bob->recorder->keepMessages = false;
        bobUser = world.registry.userWithID("bob", 0);
        world.registry.addFriend(bobUser);
        bob->signIn();
        return bridge->logonUser(alice) && pumpUntil([&] { return signIn->signedIn && bob->signedIn(); });
    }
    ~Session()
    {
        bob.reset();
        if (bridge)
            bridge->closeAndCleanup();
        bridge.reset();
        server.stop();
    }

    // Sends a batch and waits until bob has it; false when messages were lost.
    template <class Send>
    bool batch(Send const& send)
    {
        std::size_t const target = bob->recorder->messages + s_batch;
        for (int i = 0; i < s_batch; ++i)
            send();
        return pumpUntil([&] { return bob->recorder->messages >= target; });
    }
};

// The route paces messages (one per 128 ms), so the wall clock measures the pacing alike on both
// sides: each side is timed on the main thread's processor clock, which is where the bridge's
// conversions and the module's work run.
void instantMessages(benchmark::State& state)
{
    Session session;
    if (!session.start()) {
        state.SkipWithError("sign-in failed");
        return;
    }
    auto const message = PrlConversationMessage::conversationMessageOfType(PrlConversationMessage::TextMessage);
    message->setSender(session.alice);
    message->setRecipient(session.bobUser);
    message->setText(s_text);
    NyxSharedPtr<KALOMessagingModule> const messaging = session.bridge->modules()->messaging();
    auto const check = [&](bool delivered) {
        if (!delivered)
            state.SkipWithError("messages lost");
    };
    benchpairs::takeTurns(
        state, "instant messages, PrlService::sendIM vs KALOMessagingModule::sendIM", "msg/s", s_batch,
        [&] { check(session.batch([&] { session.bridge->sendIM(*message); })); },
        [&] {
            check(session.batch([&] {
                NyxSharedPtr<KALOInstantMessage> const im(new KALOInstantMessage);
                im->setMessageText(NyxAdditions::NyxString(s_text));
                im->setHasFormatting(0);
                im->setDisplayType(0);
                messaging->sendIM(im, session.alice->KALOIdentity(), session.bobUser->KALOIdentity(), 1);
            }));
        });
    state.SetItemsProcessed(state.iterations() * 2 * s_batch);
}

constexpr int s_friends = 5000;

// A service that knows the account's 5,000 buddies, with its modules: the bridge's own, or the
// buddy and presence modules alone.
void takeInBuddyList(KALOService& service)
{
    service.setConnectionState(PrlS_Online);
    service.onReceiveMessage(kalo_test::largeBuddyList(100, s_friends / 100));
}

class StatusCounter : public kalo_test::KaloTestRecorder {
public:
    void onInitialUserStatus(std::vector<NyxSharedPtr<KALOUserInfo>> const& users) override { reported += users.size(); }
    std::size_t reported = 0;
};

// Each iteration's batch turns every friend to the other of two away statuses, so that both
// sides take in real changes.
void initialStatusOfFiveThousand(benchmark::State& state)
{
    ContentWorld world{QString()};
    NyxSharedPtr<KALOConfigurationDatabaseMacOSX> const configuration(
        new KALOConfigurationDatabaseMacOSX(world.prefs, [] { return nullptr; }, {}, nullptr));
    PrlService bridge(world.prefs, world.registry, world.user, configuration);
    world.user.setCurrentUser(PrlUser::initWithID("alice", 0));
    takeInBuddyList(*bridge.kaloServicePtr());
    int announcements = 0;
    appframe::NotificationCenter::defaultCenter().addObserver(
        &announcements, kUC_FriendDataChanged, {}, [&](appframe::Notification const&) { ++announcements; });

    NyxSharedPtr<KALOService> const alone(new KALOService(new KALOConfigurationDatabaseUniversal));
    NyxSharedPtr<KALOPresenceModule> const presence(new KALOPresenceModule);
    NyxSharedPtr<StatusCounter> const counter(new StatusCounter);
    presence->addObserver(NyxWeakPtr<KALOPresenceObserver>(counter.get()));
    alone->registerModule(NyxSharedPtr<KALOBuddyManagementModule>(new KALOBuddyManagementModule));
    alone->registerModule(presence);
    takeInBuddyList(*alone);

    NyxSharedPtr<KALOMessage> const batches[] = {kalo_test::initialStatuses(s_friends, 2),
                                                 kalo_test::initialStatuses(s_friends, 0)};
    int turn = 0;
    int peerTurn = 0;
    benchpairs::takeTurns(
        state, "initial status of 5,000 friends, to the friend list vs the presence module alone", "friends/s",
        s_friends, [&] { bridge.kaloServicePtr()->onReceiveMessage(batches[turn++ % 2]); },
        [&] { presence->processMessage(batches[peerTurn++ % 2]); });
    appframe::NotificationCenter::defaultCenter().removeObserver(&announcements);
    PrlUserPtr const last = world.registry.friendWithID(QStringLiteral("buddy4999"), 0);
    if (announcements != turn || counter->reported != std::size_t(peerTurn) * s_friends || !last ||
        !last->isOnline())
        state.SkipWithError("a batch did not reach the friend list or the observer");
}

BENCHMARK(initialStatusOfFiveThousand)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(instantMessages)->Unit(benchmark::kMillisecond)->Iterations(4)->Repetitions(3)->UseRealTime();

// One conversation that counts what reaches it.
struct CountingConversations : PrlConversations {
    QObject conversation;
    PrlUserPtr peer;
    std::size_t added = 0;
    QObject* lastConversationWithUser(PrlUserPtr const&) override { return &conversation; }
    QList<QObject*> conferencesWithUser(PrlUserPtr const&) override { return {}; }
    QObject* getConversation(PrlUserPtr const&, PrlUserPtr const&) override { return &conversation; }
    PrlNotifierManager* notifierManager(QObject*) override { return nullptr; }
    PrlUserPtr targetUser(QObject*) override { return peer; }
    bool isEmpty(QObject*) override { return added == 0; }
    void addNewIncomingMessage(QObject*, PrlDiscussionMessagePtr const&) override { ++added; }
};

struct Silent : PrlEventReactions {
    void playSound(QString const&) override {}
    void requestAttention() override {}
    void activate() override {}
};

// A received instant message as the service delivers it.
NyxSharedPtr<KALOMessage> incoming(char const* from, char const* to)
{
    NyxSharedPtr<KALOMessage> const packet(new KALOMessage);
    packet->header.service = SVC_USER_HAS_MSG;
    packet->header.status = SVC_STATUS_NOTIFY;
    packet->appendField(KALO_FLD_SENDER, NyxString::make(from));
    packet->appendField(KALO_FLD_TARGET_USER, NyxString::make(to));
    packet->appendField(KALO_FLD_MSG, NyxAdditions::NyxString(s_text));
    packet->appendField(KALO_FLD_TIME, NyxString::make("1700000000"));
    return packet;
}

void receivedMessages(benchmark::State& state)
{
    constexpr int count = 1000;
    Session session;
    if (!session.start()) {
        state.SkipWithError("sign-in failed");
        return;
    }
    CountingConversations conversations;
    conversations.peer = session.bobUser;
    Silent silent;
    PrlEventActionManager actions(session.world.prefs, silent);
    PrlConversations::setShared(&conversations);
    PrlEventActions::setShared(&actions);
    NyxSharedPtr<KALOMessage> const toAlice = incoming("bob", "alice");
    NyxSharedPtr<KALOMessage> const toBob = incoming("alice", "bob");
    NyxSharedPtr<KALOMessagingModule> const ours = session.bridge->modules()->messaging();
    NyxSharedPtr<KALOMessagingModule> const peer = session.bob->messaging;
    benchpairs::takeTurns(
        state, "received instant messages, module to conversation vs module to observer", "msg/s", count,
        [&] {
            for (int i = 0; i < count; ++i)
                ours->processMessage(toAlice);
        },
        [&] {
            for (int i = 0; i < count; ++i)
                peer->processMessage(toBob);
        });
    if (conversations.added != std::size_t(count) * state.iterations() ||
        session.bob->recorder->messages < std::size_t(count) * state.iterations())
        state.SkipWithError("messages lost");
    PrlConversations::setShared(nullptr);
    PrlEventActions::setShared(nullptr);
    state.SetItemsProcessed(state.iterations() * 2 * count);
}

BENCHMARK(receivedMessages)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3);

} // namespace
