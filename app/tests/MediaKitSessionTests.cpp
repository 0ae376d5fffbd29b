// The program's voice service: the media framework's controller installed as the media session,
// with the service bridge as its delegate. The sign-in starts the voice service with the account
// name, the sign-out shuts it down, and the controller's messages reach the bridge's answers.
#include "app/MediaCalls/PrlMediaKitSession.h"
#include "app/Sounds/PrlSoundset.h"
#include "app/tests/ServiceBridgeFixture.h"
#include "orvlog/orvlog.h"

#include <QDir>

namespace {

// The controller is one object shared by the whole process, so whatever a test leaves running
// would still be there for the next one. TearDown shuts it down even when an ASSERT has ended the
// test body early, and Google Test runs it before the fixture itself is destroyed.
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
        // The return of signIn does not show that the voice service is up: its native handle may
        // appear later, while events are processed, so the test pumps until it is there. The
        // sign-out below is awaited the same way.
        ASSERT_TRUE(appframe::test::pumpUntil([&] { return controller.nativeHandle() != nullptr; }))
            << "the voice sign-in starts with the messaging account's name";
        EXPECT_EQ(controller.loginCredentials().value("username"), "alice");
        bridge->logoff(false);
        EXPECT_TRUE(appframe::test::pumpUntil([&] { return controller.nativeHandle() == nullptr; })) << "shut down";
    }
    // The inner block has ended the session by now. Its end must clear both the shared session and
    // the controller's delegate, because the controller lives on and would otherwise hold a
    // pointer to a destroyed object.
    EXPECT_EQ(PrlMediaSession::shared(), nullptr);
    EXPECT_EQ(controller.delegate(), nullptr);
}

// Disabling the diagnostic logs leaves the media log at errors only; switched on, it writes debug
// lines again.
TEST_F(MediaKitSessionTest, LoggingSwitchesTheMediaLogBetweenDebugAndErrorsOnly)
{
    makeBridge();
    PrlMediaKitSession session(*bridge);
    ASSERT_TRUE(signIn());
    ASSERT_TRUE(appframe::test::pumpUntil([&] { return controller.nativeHandle() != nullptr; }));
    auto debugLines = [] { return orvlog_is_enabled("prlsdk", "test", 2); };
    session.setIsLogging(true);
    EXPECT_TRUE(appframe::test::pumpUntil(debugLines));
    session.setIsLogging(false);
    // Both halves matter: level 2 must be off while level 5 still passes, so a log silenced
    // altogether would not satisfy this wait.
    EXPECT_TRUE(appframe::test::pumpUntil([&] { return !debugLines() && orvlog_is_enabled("prlsdk", "test", 5); }))
        << "errors only";
    bridge->logoff(false);
    EXPECT_TRUE(appframe::test::pumpUntil([&] { return controller.nativeHandle() == nullptr; }));
}

// Calls ring from the default sound set; with "DisableMediaIntegration" on there is no voice service.
TEST_F(MediaKitSessionTest, TheProgramsSessionRingsFromTheDefaultSoundSetUnlessMediaIsDisabled)
{
    makeBridge();
    // The same preferences object is switched between the two calls, so forProgram has to read the
    // setting each time it is called. With the setting on, it returns null and registers no shared
    // session.
    prefs.setObject(true, QStringLiteral("DisableMediaIntegration"), prefs.appDomain());
    EXPECT_EQ(PrlMediaKitSession::forProgram(*bridge, prefs), nullptr);
    EXPECT_EQ(PrlMediaSession::shared(), nullptr);
    prefs.setObject(false, QStringLiteral("DisableMediaIntegration"), prefs.appDomain());
    std::unique_ptr<PrlMediaKitSession> const session = PrlMediaKitSession::forProgram(*bridge, prefs);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(PrlMediaSession::shared(), session.get());
    QString const ringtones = controller.configuration().value(QStringLiteral("ringtonesPath")).toString();
    EXPECT_EQ(ringtones, PrlSoundset::defaultSoundset()->baseURL().toLocalFile());
    for (char const* sound : {"default_ring.wav", "default_ring.rtl", "ringback.wav", "disconnect.wav", "flash.wav"})
        EXPECT_TRUE(QDir(ringtones).exists(QString::fromLatin1(sound))) << sound;
}

TEST_F(MediaKitSessionTest, TheControllersMessagesReachTheBridge)
{
    makeBridge();
    PrlMediaKitSession session(*bridge);
    // One object plays both shared services, so the device refresh and the incoming call end up
    // side by side. The session's delegate methods are called directly below, without a sign-in,
    // and must have had their effect by the time they return.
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
    // Both registrations point to a local object, so they are taken back as soon as the two
    // messages have been delivered.
    PrlAudioDevices::setShared(nullptr);
    PrlCalls::setShared(nullptr);
    EXPECT_EQ(voice.done, QStringList{"devices"});
    EXPECT_EQ(voice.call, call) << "the call reaches the call windows as itself";

    OrvMediaAccount voiceAccount;
    voiceAccount.setBalance(2.5);
    voiceAccount.setBalanceString("$2.50");
    voiceAccount.setPhoneNumbers({"+1555"});
    int posted = 0;
    // The counter's address serves as the observer's identity for the removal below. The observer
    // must go before the counter does, since the lambda holds it by reference.
    appframe::NotificationCenter::defaultCenter().addObserver(&posted, kPrlMediaAccountUpdated, {},
                                                              [&](appframe::Notification const&) { ++posted; });
    session.mediaControllerUserAccountUpdateFor(controller, voiceAccount);
    appframe::NotificationCenter::defaultCenter().removeObserver(&posted);
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(account.mediaAccount().value<OrvMediaAccount>().balanceString(), "$2.50") << "kept on the signed-in account";
}

} // namespace
