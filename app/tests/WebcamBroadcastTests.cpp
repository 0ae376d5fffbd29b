// The webcam engine's invite broadcast over the service bridge signed in to the loopback relay as
// "alice", with "bob" a plain client that hears webcam invitations: the invitation waits until
// the service is ready, reaches bob, and the broadcast ends by itself once nobody is left; and
// the streams of watched contacts, which a log-off leaves registered until their viewers go.

#include "app/tests/ServiceBridgeFixture.h"
#include "app/Webcam/PrlWebcamManager.h"
#include "app/Webcam/PrlWebcamViewStream.h"

namespace {

// Bob's side of the relay. An invite is stored as one string that carries the sender's name, so a
// test can compare the whole list in one check. The token and response callbacks must be defined
// but leave no trace.
struct HeardInvitations : KALOWebcamSignalingObserver {
    std::vector<std::string> heard;
    void onReceiveWebcamToken(NyxSharedPtr<NyxString>, NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString>) override {}
    void onReceiveWebcamInvite(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity> sender, NyxSharedPtr<NyxString>) override
    {
        heard.push_back("invite from " + kalo_test::nameOf(sender));
    }
    void onReceiveWebcamInviteResponse(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity>, int) override {}
};

class WebcamBroadcastTest : public ::testing::Test, public ServiceBridgeFixture {
protected:
    // Notifications are noted in short form: the prefix "Prl_Webcam" is cut off, and when the
    // object holds a user a space and the user's ID follow. Prl_WebcamUserInvited for bob becomes
    // "UserInvited bob", while a notification without a user keeps its bare name.
    WebcamBroadcastTest()
    {
        bobUser->setCapabilityMatrix(PrlWebcamManager::kWebcamCapability);
        bobUser->setIsFriend(true);
        bobUser->setIsOnline(true);
        // Both filters are empty, so the observer hears notifications of other parts too and picks
        // out its own by prefix. The fixture's address is the key under which the destructor
        // removes it again.
        appframe::NotificationCenter::defaultCenter().addObserver(this, {}, {}, [this](appframe::Notification const& n) {
            if (n.name.startsWith(QLatin1String("Prl_Webcam")))
                webcamNotes << n.name.mid(int(qstrlen("Prl_Webcam"))) +
                                   (n.object.value<PrlUserPtr>() ? " " + n.object.value<PrlUserPtr>()->userID() : QString());
        });
    }
    // The observer goes before the engine. webcamNotes is declared after engine and so is
    // destroyed first; a notification posted while the engine shuts down must not find the lambda
    // still registered.
    ~WebcamBroadcastTest() override
    {
        appframe::NotificationCenter::defaultCenter().removeObserver(this);
        engine.reset();
    }
    // The engine is null until this has run, so a test calls it first, or builds an engine itself
    // as the log-off test does.
    void signInWithBobListening()
    {
        ASSERT_TRUE(started && signIn());
        // The module receives a weak pointer; the fixture's own member keeps the listener alive
        // for the length of the test.
        bobSignals->addObserver(NyxWeakPtr<KALOWebcamSignalingObserver>(heard.get()));
        bob->service->registerModule(bobSignals);
        // The token answers send the broadcast to a port where nobody listens.
        relay->setWebcamFarm("127.0.0.1");
        bridge->modules()->webcamService()->setServerPort(1);
        // The bridge is passed as a function that reads the fixture's pointer when it is called,
        // not as a fixed address. The empty warning callback keeps a window from opening during
        // the test.
        engine = std::make_unique<PrlWebcamManager>(PrlWebcamManager::Surroundings{[this] { return bridge.get(); }, &prefs, &account, [](PrlWebcamWarning, QWidget*) {}});
    }
    // Reading also empties the list, so a check sees just what was posted since the previous one,
    // and expected lists stay short.
    QStringList takeNotes() { return std::exchange(webcamNotes, {}); }

    PrlUserPtr bobUser = PrlUser::initWithID("bob", 0);
    NyxSharedPtr<KALOWebcamSignalingModule> bobSignals{new KALOWebcamSignalingModule};
    NyxSharedPtr<HeardInvitations> heard{new HeardInvitations};
    std::unique_ptr<PrlWebcamManager> engine;
    QStringList webcamNotes;
};

} // namespace

TEST_F(WebcamBroadcastTest, TheInvitationWaitsForTheServiceAndTheBroadcastEndsWhenNobodyIsLeft)
{
    signInWithBobListening();
    // 0 means started. The broadcast counts as starting at once, although bob's invitation is
    // still held back.
    ASSERT_EQ(engine->startBroadcastingAs(alice, bobUser, nullptr), 0);
    EXPECT_TRUE(engine->isBroadcastStarting());
    EXPECT_EQ(engine->invitedUsersCount(), 0);  // queued until the service is ready
    EXPECT_EQ(takeNotes(), QStringList{"StartedNotification"});

    // The test itself plays the moment when the service becomes ready. That moves bob from the
    // queue to the invited users: the count goes from 0 to 1, index 0 is bob, and index 1 lies
    // past the end and gives null.
    engine->onReadyToSendImages();
    EXPECT_EQ(engine->invitedUsersCount(), 1);
    EXPECT_TRUE(engine->isInvitingPeer(bobUser));
    EXPECT_EQ(engine->inviteUserAtIndex(0)->userID(), "bob");
    EXPECT_EQ(engine->inviteUserAtIndex(1), nullptr);
    EXPECT_EQ(takeNotes(), QStringList{"UserInvited bob"});
    // The invitation has to cross the relay to bob's own service, so events must be pumped until
    // his observer has heard it.
    EXPECT_TRUE(appframe::test::pumpUntil([&] { return !heard->heard.empty(); }));
    EXPECT_EQ(heard->heard, std::vector<std::string>{"invite from alice"});
    engine->onReadyToSendImages();  // the queue is empty now
    EXPECT_EQ(engine->invitedUsersCount(), 1);

    // Watching and leaving while the invitation is still pending keeps the broadcast.
    engine->onBroadcastViewerAdded(bobUser);
    // A duplicate on purpose: the notes below hold one "BroadcastViewerAdded bob", so a viewer
    // already present is neither added nor announced again.
    engine->onBroadcastViewerAdded(bobUser);
    EXPECT_TRUE(engine->isBroadcastingToPeer(bobUser));
    engine->onBroadcastViewerRemoved(bobUser);
    EXPECT_TRUE(engine->isBroadcastStarting());
    EXPECT_EQ(takeNotes(), QStringList({"BroadcastViewerAdded bob", "BroadcastViewerRemoved bob"}));

    // The decline removes the invitation, and with nobody left the broadcast stops.
    engine->onInviteResponse(false, bobUser, alice);
    EXPECT_FALSE(engine->isBroadcastStarting());
    EXPECT_EQ(engine->invitedUsersCount(), 0);
    // The order matters: the invitation goes first, its removal ends the broadcast, and the
    // decline is announced last. "InviteRemoved" and "StoppedNotification" carry no user.
    EXPECT_EQ(takeNotes(), QStringList({"InviteRemoved", "StoppedNotification", "UserInviteDeclined bob"}));
    // Unlike the notes, this list was not emptied along the way, so it holds the alerts of the
    // whole test. The doubled viewer shows up here once as well.
    EXPECT_EQ(notifiers.shown, QStringList({"Webcam | Webcam Broadcast | bob has started viewing your webcam.",
                                            "Webcam | Webcam Broadcast | bob has stopped viewing your webcam.",
                                            "Webcam:bob | Webcam Invite Declined | bob has declined to view your webcam."}));
}

TEST_F(WebcamBroadcastTest, AContactWithoutTheWebcamIsNotInvited)
{
    signInWithBobListening();
    bobUser->setCapabilityMatrix(0x4);  // buzzes, no webcam
    // The refusal comes before anything is started or queued: the state stays off and not a single
    // notification is posted.
    EXPECT_EQ(engine->startBroadcastingAs(alice, bobUser, nullptr), -1);
    EXPECT_FALSE(engine->isBroadcastStarting());
    EXPECT_TRUE(takeNotes().isEmpty());
}

TEST_F(WebcamBroadcastTest, ASharedBroadcastInvitesButTiesThePreviewToNobody)
{
    signInWithBobListening();
    ASSERT_EQ(engine->startBroadcastAs(alice, nullptr, true, bobUser), 0);
    EXPECT_TRUE(engine->isBroadcastShared());
    engine->onReadyToSendImages();
    EXPECT_TRUE(engine->isInvitingPeer(bobUser));
    // Nobody watching and no invitation does not end a shared broadcast.
    engine->removeInvite(bobUser);
    // With the invitation removed, this request would find nobody left, yet the shared broadcast
    // stays up. It takes stopSharedBroadcast to end it, which clears the shared flag too.
    engine->stopInviteBroadcast();
    EXPECT_TRUE(engine->isBroadcastStarting());
    engine->stopSharedBroadcast();
    EXPECT_FALSE(engine->isBroadcastStarting());
    EXPECT_FALSE(engine->isBroadcastShared());
}

TEST_F(WebcamBroadcastTest, PauseIsToldWithTheNewFlag)
{
    signInWithBobListening();
    QList<QVariant> objects;
    // The address of the local list is the key, and the lambda writes to that list, so the
    // observer has to be removed before the test returns.
    appframe::NotificationCenter::defaultCenter().addObserver(&objects, kWebcamPauseChanged, {},
                                                              [&](appframe::Notification const& n) { objects << n.object; });
    engine->togglePause();
    engine->togglePause();
    appframe::NotificationCenter::defaultCenter().removeObserver(&objects);
    EXPECT_EQ(objects, QList<QVariant>({true, false}));
}

TEST_F(WebcamBroadcastTest, WatchedStreamsOutliveTheLogOffUntilTheirLastViewerGoes)
{
    // A bridge without a sign-in is enough here, because the test looks at the engine's register
    // of streams and not at pictures.
    makeBridge();
    engine = std::make_unique<PrlWebcamManager>(PrlWebcamManager::Surroundings{[this] { return bridge.get(); }, &prefs, &account, [](PrlWebcamWarning, QWidget*) {}});
    struct Viewer : PrlWebcamViewerDelegate {
        void viewStreamVideoFrame(PrlWebcamViewStream&, QImage const&) override {}
        void viewStreamImageSizeChanged(PrlWebcamViewStream&, QSizeF const&, QSizeF const&) override {}
        void viewStreamConnectionState(PrlWebcamViewStream&, int) override {}
        void viewStreamSuperState(PrlWebcamViewStream&, bool) override {}
        void viewStreamP2PStatus(PrlWebcamViewStream&, int) override {}
        void viewStreamEndedWithError(PrlWebcamViewStream&, int) override {}
    } window, other;
    std::shared_ptr<PrlWebcamViewStream> const stream = engine->startViewerForFriend(bobUser, alice, &window);
    ASSERT_NE(stream, nullptr);
    // Another PrlUser made from the same ID leads to the same stream, so two windows on one
    // contact share it.
    EXPECT_EQ(engine->startViewerForFriend(PrlUser::initWithID("bob", 0), alice, &other), stream);
    appframe::NotificationCenter::defaultCenter().post(kPrlNetworkLogoffCompleted);
    EXPECT_EQ(engine->viewStreamForFriend(bobUser), stream);
    stream->removeViewerDelegate(&window);
    EXPECT_EQ(engine->viewStreamForFriend(bobUser), nullptr);
    stream->removeViewerDelegate(&window);  // a second close finds nothing to close
    // The local pointer still holds the old stream, so its address cannot be reused and the
    // comparison really proves that a new stream was made.
    EXPECT_NE(engine->startViewerForFriend(bobUser, alice, &window), stream);
}
