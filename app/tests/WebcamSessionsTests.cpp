// Two application sessions in one process, both signed in to the loopback service: alice, whose
// camera is the pattern camera and whose engine is one of her own, broadcasts to bob, whose
// webcams are the program's (the shared engine, the sessions and their windows). The broadcast
// goes through the test image server; the frames are coded on alice's compression thread and
// shown in bob's window.

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>

#include "app/Services/PrlEventActionManager.h"
#include "app/Webcam/PrlWebcamImageView.h"
#include "app/Webcam/PrlWebcamManager.h"
#include "app/Webcam/PrlStatusBubble.h"
#include "app/Webcam/PrlWebcamSession.h"
#include "app/Webcam/PrlWebcamView.h"
#include "app/Webcam/PrlWebcamWindowController.h"
#include "app/UI/PrlWindowAdditions.h"
#include "app/Users/PrlUserController.h"
#include "app/tests/ServiceBridgeFixture.h"
#include "kalo/Modules/WebCam/KALOWebcamService.h"
#include "platform/appframe/Alert.h"
#include "testing/VirtualCameras.h"
#include "platform/appframe/NotificationCenter.h"
#include "testing/kalo/KaloWebcamServers.h"

namespace {

using namespace webcam_test;

// A home folder of the test's own, for the program's preferences and the snapshots.
struct ScratchHome {
    ScratchHome() : oldHome(qgetenv("HOME"))
    {
        qputenv("HOME", home.path().toUtf8());
        QDir(home.path()).mkpath("Desktop");
    }
    ~ScratchHome() { qputenv("HOME", oldHome); }
    QTemporaryDir home;
    QByteArray const oldHome;
};

struct SilentReactions : PrlEventReactions {
    void playSound(QString const&) override {}
    void requestAttention() override {}
    void activate() override {}
};

// The contact's own model and bridge, signed in to the same service.
struct ContactSession : ModelFixture {
    explicit ContactSession(int port)
    {
        prefs.setDefaultConnectionServer(QStringLiteral("127.0.0.1"));
        prefs.setObject(port, kPrlPrefKey_DefaultCSPort, prefs.appDomain());
        makeBridgeOver(*this, account, lastAccount, {}, bridge, signInMachine, tokenStep);
    }
    ~ContactSession()
    {
        bridge->closeAndCleanup();
        bridge.reset();
    }
    bool signIn(PrlUserPtr const& user)
    {
        account.setCurrentUser(user);
        return bridge->logonUser(user) && appframe::test::pumpUntil([&] { return tokenStep->has("login"); });
    }

    PrlAppUser account{prefs, registry, false};
    PrlAppUser lastAccount{prefs, registry, false};
    std::unique_ptr<PrlService> bridge;
    std::unique_ptr<PrlNetworkStatusHelper> signInMachine;
    NyxSharedPtr<TokenStepAnswer> tokenStep{new TokenStepAnswer};
};

// The PSNR of a grey picture of the pattern camera against the pattern, its luma taken back to
// the camera's video range; none without the pattern's stamp.
std::optional<double> patternPsnr(QImage const& picture)
{
    QImage const rgb = picture.convertToFormat(QImage::Format_RGB888);
    int const width = rgb.width();
    int const height = rgb.height();
    std::vector<unsigned char> i420(std::size_t(width) * std::size_t(height) * 3 / 2, 128);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            i420[std::size_t(y) * std::size_t(width) + std::size_t(x)] = std::uint8_t(std::lround(16 + qGray(rgb.pixel(x, y)) * 219.0 / 255.0));
    return parlane_test::PatternPsnr(i420.data(), width, height);
}

class WebcamSessionsTest : public ::testing::Test, public ScratchHome, public ServiceBridgeFixture {
protected:
    WebcamSessionsTest()
    {
        alice->setCapabilityMatrix(PrlWebcamManager::kWebcamCapability);
        bobUser->setCapabilityMatrix(PrlWebcamManager::kWebcamCapability);
        bobUser->setIsFriend(true);
        bobUser->setIsOnline(true);
        // The program's engine would warn with a modal window.
        PrlPreferences::sharedPreferences().setCurrentUser(bobUser);
        PrlPreferences::sharedPreferences().setWebcamDontShowWarning(true);
        PrlWebcamSessionController::install();
        PrlEventActions::setShared(&events);
    }
    ~WebcamSessionsTest() override
    {
        if (window)
            window->close();
        aliceEngine.reset();
        PrlWebcamManager::sharedManager().shutdownAll();
        PrlEventActions::setShared(nullptr);
        PrlWebcams::setShared(nullptr);
        PrlServiceRequests::setShared(nullptr);
        PrlPreferences::sharedPreferences().setCurrentUser(nullptr);
    }
    void signInBoth()
    {
        ASSERT_TRUE(started && configServer.listening() && imageServer.listening());
        makeBridge();
        account.setCurrentUser(alice);
        ASSERT_TRUE(bridge->logonUser(alice) && appframe::test::pumpUntil([&] { return tokenStep->has("login"); }));
        ASSERT_TRUE(contact.signIn(bobUser));
        // The program's webcams are bob's.
        PrlServiceRequests::setShared(contact.bridge.get());
        relay->setWebcamFarm("127.0.0.1");
        bridge->modules()->webcamService()->setServerPort(configServer.port());
        contact.bridge->modules()->webcamService()->setServerPort(configServer.port());
        aliceEngine = std::make_unique<PrlWebcamManager>(
            PrlWebcamManager::Surroundings{[this] { return bridge.get(); }, &prefs, &account, [](PrlWebcamWarning, QWidget*) {}});
    }
    // Alice invites bob, bob accepts in his window and is let in; her frames are on their way.
    void bobWatchesAlice()
    {
        signInBoth();
        ASSERT_EQ(aliceEngine->startBroadcastingAs(alice, bobUser, &alicePicture), 0);
        // At 320 wide: 2000 bytes a frame, 3 frames a second.
        ASSERT_TRUE(sendOn("<RUPCFG>", uploadConfig("127.0.0.1", imageServer.port(), 0, 320, 1)));

        // The queued invitation goes out once the service is ready, and bob's window offers it.
        ASSERT_TRUE(serveUntil([&] { return bobsWindow() && contentView(bobsWindow()->window()) == bobsWindow()->inviteView; }));
        EXPECT_TRUE(aliceEngine->isInvitingPeer(bobUser));
        window = bobsWindow();
        window->acceptButton->click();

        // Bob's viewing comes through the server, which asks alice and lets him in for the invitation.
        ASSERT_TRUE(sendOn("<RVWCFG>", viewerConfig("127.0.0.1", imageServer.port())));
        ASSERT_TRUE(imageServer.sendToBroadcaster(control(0, 0, "u=bob\r\nr=room")));
        ASSERT_TRUE(serveUntil([&] { return imageServer.admitted() == 1; }));
        ASSERT_TRUE(imageServer.sendToBroadcaster(control(12, 0, "bob") + control(5, 1)));
        ASSERT_TRUE(serveUntil([&] { return aliceEngine->isBroadcastingToPeer(bobUser); }));
    }
    // Until bob's window shows a picture of the pattern camera.
    bool pictureShown()
    {
        return serveUntil([&] { return window && patternPsnr(window->videoView()->image()).has_value(); });
    }

    bool serveUntil(std::function<bool()> const& condition, std::chrono::seconds bound = std::chrono::seconds(10))
    {
        return appframe::test::pumpUntil(
            [&] {
                imageServer.serve();
                return condition();
            },
            parlane_test::scaled(bound));
    }
    bool sendOn(std::string const& request, std::string const& config)
    {
        return webcam_test::sendOn(configServer, request, config, [this](auto c) { return serveUntil(c); });
    }
    // Bob's webcam window with alice.
    PrlWebcamWindowController* bobsWindow()
    {
        for (auto const& session : PrlWebcamSessionController::sharedController().sessions())
            if (session->isBetween(bobUser, alice))
                return session->primaryWindowController();
        return nullptr;
    }

    parlane_test::VirtualCameras cameras{"pattern:320x240@30"};
    ContactSession contact{server.port()};
    PrlUserPtr bobUser = PrlUser::initWithID("bob", 0);
    SilentReactions reactions;
    PrlEventActionManager events{contact.prefs, reactions};
    ScriptedServer configServer;
    ImageServer imageServer{1};
    std::unique_ptr<PrlWebcamManager> aliceEngine;
    PrlWebcamView alicePicture;  // her broadcast view
    QPointer<PrlWebcamWindowController> window;
};

} // namespace

TEST_F(WebcamSessionsTest, AnInvitedContactWatchesTheCodedPatternUntilHeLeavesAndTheBroadcastEnds)
{
    bobWatchesAlice();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(notifiers.shown.contains("Webcam | Webcam Broadcast | bob has started viewing your webcam."))
        << notifiers.shown.join('\n').toStdString();

    // Frames coded within the service's budget on alice's thread reach bob's window.
    ASSERT_TRUE(pictureShown()) << "frames " << imageServer.frames().size() << " data rate " << aliceEngine->dataRate();
    for (std::string const& frame : imageServer.frames())
        EXPECT_LE(frame.size() - 13, std::size_t(2000));
    QImage const shown = window->videoView()->image();
    EXPECT_EQ(shown.size(), QSize(320, 240));
    ASSERT_FALSE(alicePicture.videoView()->image().isNull());
    std::optional<double> const own = patternPsnr(alicePicture.videoView()->image());
    ASSERT_TRUE(own.has_value()) << "the own picture carries the pattern's stamp";
    EXPECT_GE(*own, 35.0);  // the camera's conversion clips the pattern's darkest and brightest greys
    std::optional<double> const watched = patternPsnr(shown);
    ASSERT_TRUE(watched.has_value()) << "the watched picture carries the pattern's stamp";
    EXPECT_GE(*watched, 28.0);

    // Bob leaves; with nobody watching and the invitation used, alice's broadcast ends by itself.
    window->close();
    ASSERT_TRUE(appframe::test::pumpUntil([&] { return window.isNull(); }));
    ASSERT_TRUE(imageServer.sendToBroadcaster(control(13, 0, "bob") + control(5, 0)));
    ASSERT_TRUE(serveUntil([&] { return !aliceEngine->isBroadcastStarting(); }));
    EXPECT_FALSE(aliceEngine->isBroadcasting());
    EXPECT_FALSE(aliceEngine->isCapturing());
}

// At sign-out the watched picture ends: the window says so, and is no longer the engine's viewer.
TEST_F(WebcamSessionsTest, ASignOutEndsTheWatchedPictureAndTheWindowSaysSo)
{
    bobWatchesAlice();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(pictureShown());
    ASSERT_TRUE(PrlWebcamManager::sharedManager().viewStreamForFriend(alice));
    appframe::NotificationCenter::defaultCenter().post(kPrlNetworkLogoffCompleted);
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isStopped()) << "the window froze on the last picture";
    EXPECT_EQ(window->statusBubble()->status(), "Connection closed");
    EXPECT_FALSE(PrlWebcamManager::sharedManager().viewStreamForFriend(alice));
}

TEST_F(WebcamSessionsTest, SnapshotsOfTheWatchedAndTheOwnPictureGoToTheDesktopAsShown)
{
    bobWatchesAlice();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(pictureShown());
    QImage const watched = window->videoView()->image();
    window->takeSnapshot();
    // The broadcast view names the program's account; here alice's.
    PrlAppUser::currentAppUser().setCurrentUser(alice);
    QImage const own = alicePicture.videoView()->image();
    alicePicture.takeSnapshot();
    PrlAppUser::currentAppUser().setCurrentUser(nullptr);

    QDir const desktop(PrlWebcamImageView::desktopFolder());
    EXPECT_EQ(desktop.entryList(QDir::Files, QDir::Name), QStringList({"alice's Webcam 1.png", "alice's Webcam 2.png"}));
    QImage const first(desktop.filePath("alice's Webcam 1.png"));
    QImage const second(desktop.filePath("alice's Webcam 2.png"));
    EXPECT_EQ(first.convertToFormat(QImage::Format_RGB32), watched.convertToFormat(QImage::Format_RGB32));
    EXPECT_EQ(second.convertToFormat(QImage::Format_RGB32), own.convertToFormat(QImage::Format_RGB32));
}

// A viewer's request that alice is asked about with an alert is declined when the program quits
// with the alert up: a quit grants nobody the view of the camera.
TEST_F(WebcamSessionsTest, AViewRequestAskedAboutIsDeclinedAtAQuit)
{
    signInBoth();
    ASSERT_FALSE(HasFatalFailure());
    prefs.setCurrentUser(alice);
    prefs.setIgnoreMode(2);  // a request of anybody's is asked about
    ASSERT_EQ(aliceEngine->startSharedBroadcastAs(alice, &alicePicture), 0);
    ASSERT_TRUE(sendOn("<RUPCFG>", uploadConfig("127.0.0.1", imageServer.port(), 0, 320, 1)));
    ASSERT_TRUE(serveUntil([&] { return imageServer.sendToBroadcaster(control(0, 0, "u=bob\r\nr=room")); }));
    QPointer<appframe::Alert> asked;
    ASSERT_TRUE(serveUntil([&] {
        for (QWidget* const widget : QApplication::topLevelWidgets())
            if (widget->objectName() == "WebcamPermissionAlert" && widget->isVisible())
                asked = qobject_cast<appframe::Alert*>(widget);
        return !asked.isNull();
    }));
    asked->endAtQuit();
    // The broadcaster's answer is an access record (code 0) whose value is the permission.
    auto const answers = [&] {
        QList<int> values;
        for (std::string const& record : imageServer.controls())
            if (record.size() >= 13 && record[8] == 0)
                values << int(std::uint8_t(record[12]));
        return values;
    };
    ASSERT_TRUE(serveUntil([&] { return !answers().isEmpty(); }));
    EXPECT_EQ(answers(), QList<int>{0}) << "the quit granted the view";
}
