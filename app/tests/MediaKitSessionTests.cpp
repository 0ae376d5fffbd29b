// The program's voice service: the media framework's controller installed as the media session,
// with the service bridge as its delegate. The sign-in starts the voice service with the account
// name, the sign-out shuts it down, and the controller's messages reach the bridge's answers.
#include "app/MediaCalls/PrlMediaKitSession.h"
#include "app/tests/ServiceBridgeFixture.h"

namespace {

class MediaKitSessionTest : public ::testing::Test, public ServiceBridgeFixture {
protected:
    void TearDown() override { OrvMediaController::sharedController().shutdown(); }
    OrvMediaController& controller = OrvMediaController::sharedController();
};

TEST_F(MediaKitSessionTest, TheSignInStartsTheVoiceServiceAndTheSignOutShutsItDown)
{
    ASSERT_TRUE(started);
    makeBridge();
    {
        PrlMediaKitSession session(*bridge);
        EXPECT_EQ(PrlMediaSession::shared(), &session);
        EXPECT_EQ(controller.delegate(), &session);
        ASSERT_TRUE(signIn());
        ASSERT_TRUE(appframe::test::pumpUntil([&] { return controller.nativeHandle() != nullptr; }))
            << "the voice sign-in starts with the messaging account's name";
        EXPECT_EQ(controller.loginCredentials().value("username"), "alice");
        bridge->logoff(false);
        EXPECT_TRUE(appframe::test::pumpUntil([&] { return controller.nativeHandle() == nullptr; })) << "shut down";
    }
    EXPECT_EQ(PrlMediaSession::shared(), nullptr);
    EXPECT_EQ(controller.delegate(), nullptr);
}

TEST_F(MediaKitSessionTest, TheControllersMessagesReachTheBridge)
{
    makeBridge();
    PrlMediaKitSession session(*bridge);
    struct Voice : PrlAudioDevices, PrlCalls {
        QStringList done;
        OrvMediaCallPtr call;
        void synchronize() override { done << "devices"; }
        void callWithTargetIdentity(PrlIdentityPtr const&, bool) override {}
        void addIncomingCall(QVariant const& incoming) override { call = incoming.value<OrvMediaCallPtr>(); }
    } voice;
    PrlAudioDevices::setShared(&voice);
    PrlCalls::setShared(&voice);
    session.mediaControllerDidCompleteLoginWithCredentials(controller, {{"username", "alice"}});
    auto const call = std::make_shared<OrvMediaCall>();
    session.mediaControllerDidReceiveCall(controller, call);
    PrlAudioDevices::setShared(nullptr);
    PrlCalls::setShared(nullptr);
    EXPECT_EQ(voice.done, QStringList{"devices"});
    EXPECT_EQ(voice.call, call) << "the call reaches the call windows as itself";

    OrvMediaAccount voiceAccount;
    voiceAccount.setBalance(2.5);
    voiceAccount.setBalanceString("$2.50");
    voiceAccount.setPhoneNumbers({"+1555"});
    int posted = 0;
    appframe::NotificationCenter::defaultCenter().addObserver(&posted, kPrlMediaAccountUpdated, {},
                                                              [&](appframe::Notification const&) { ++posted; });
    session.mediaControllerUserAccountUpdateFor(controller, voiceAccount);
    appframe::NotificationCenter::defaultCenter().removeObserver(&posted);
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(account.mediaAccount().value<OrvMediaAccount>().balanceString(), "$2.50") << "kept on the signed-in account";
}

} // namespace
