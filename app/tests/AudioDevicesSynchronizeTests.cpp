// The devices chosen for calls reach the voice service as one set: the microphone and speaker of a
// private PulseAudio, and no camera while the program cannot show a local picture. The voice
// service's own log, in a scratch state folder, tells what it was given.
#include "app/MediaCalls/PrlAudioDevicesController.h"
#include "app/MediaCalls/PrlMediaKitSession.h"
#include "app/tests/ServiceBridgeFixture.h"
#include "platform/appframe/testing/ScratchFolder.h"
#include "prldm/audio/tests/PulseServer.h"

#include <QFile>

#include <cstdlib>

namespace {

class AudioDevicesSynchronize : public ::testing::Test, public ServiceBridgeFixture {
protected:
    void SetUp() override
    {
        if (std::string const why = prldm_test::PulseServer::unavailable(); !why.empty())
            GTEST_SKIP() << why;
        server = std::make_unique<prldm_test::PulseServer>(std::vector<std::string>{
            "load-module module-null-sink sink_name=speakers sink_properties='device.description=\"Desk Speakers\"'",
            "load-module module-null-source source_name=mic description='Desk Microphone'"});
        ASSERT_TRUE(server->running());
        ::setenv("XDG_STATE_HOME", state.path().toUtf8().constData(), 1);  // read as the voice service starts
    }
    void TearDown() override
    {
        OrvMediaController::sharedController().shutdown();
        ::unsetenv("XDG_STATE_HOME");
    }
    // What the voice service logged since `from` bytes into its first log file.
    QByteArray loggedSince(qint64 from) const
    {
        QFile log(state.path("Parlane/Logs/prl_rmp_0.log"));
        return log.open(QIODevice::ReadOnly) ? log.readAll().mid(from) : QByteArray();
    }

    ScratchFolder state;
    std::unique_ptr<prldm_test::PulseServer> server;
    OrvMediaController& controller = OrvMediaController::sharedController();
};

// synchronize hands over the audio defaults and, since the program answers no video, clears the
// default camera: the service is given default devices twice, for audio and for video.
TEST_F(AudioDevicesSynchronize, TheMicrophoneAndSpeakerGoWithNoCameraInOneStep)
{
    ASSERT_TRUE(started);
    makeBridge();
    PrlMediaKitSession session(*bridge);
    ASSERT_TRUE(signIn());
    ASSERT_TRUE(appframe::test::pumpUntil([&] { return controller.nativeHandle() != nullptr; }));
    ASSERT_FALSE(controller._isVideoAllowed());
    session.setIsLogging(true);
    PrlAudioDevicesController devices(controller);
    ASSERT_TRUE(devices.currentAudioInputDevice() && devices.currentAudioOutputDevice()) << "the server's devices";

    qint64 const mark = loggedSince(0).size();
    devices.synchronize();
    QByteArray const logged = loggedSince(mark);
    EXPECT_EQ(logged.count("prlsdk_set_default_devices"), 2) << logged.toStdString();
    EXPECT_TRUE(logged.contains("catp device=[")) << "the microphone";
    EXPECT_TRUE(logged.contains("rndr device=[")) << "the speaker";
    bridge->logoff(false);
    EXPECT_TRUE(appframe::test::pumpUntil([&] { return controller.nativeHandle() == nullptr; }));
}

} // namespace
