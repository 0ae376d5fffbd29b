// The framework against a real SDK instance signed in at kamailio on loopback, with a test
// delegate in the application's role; the far side is a second SDK instance of the whole-call
// fixtures (bob), driven through the C interface. The main thread is pumped while waiting, since
// the controller's handlers run there. Every wait is bounded.
#include "mediakit/tests/MediaKitWholeCall.h"

namespace {

using namespace sdk_test;
using namespace mediakit_test;
using appframe::test::pumpUntil;

// The sign-in answers the challenge through the delegate; the password is gone once the SDK
// reports its authentication, and only the token's arrival removed it from the stored credentials.
TEST_F(MediaKitWholeCall, SignsInWithTheChallengeAnsweredByTheDelegate)
{
    TestApplication& app = signIn();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(app.challenges.size(), 1);
    EXPECT_FALSE(app.challenges.first().isEmpty()) << "the challenge text reaches the delegate";
    EXPECT_EQ(app.signedIn->value("username"), "alice");
    EXPECT_FALSE(app.signedIn->contains("password"));
    EXPECT_EQ(app.signedIn->value("crumbHash"), QString::fromStdString(s_crumb));
    tag_service_handle* const sdk = controller.nativeHandle();
    controller.setLoginCredentials({{"username", "alice"}});
    EXPECT_EQ(controller.nativeHandle(), sdk) << "one SDK instance";
    controller.disconnect();
    EXPECT_TRUE(controller.loginCredentials().isEmpty());
    controller.shutdown();
    EXPECT_EQ(controller.nativeHandle(), nullptr);
    controller.shutdown();  // harmless
}

// Alice calls bob, who answers: statuses 1 to 4 with their notifications and the observed keys;
// hold and resume reach bob as information 1 and 2, mute and unmute come back as 37 and 38, the
// dial tones reach bob as DTMF, and the hang-up ends the call with statuses 7 and 8.
TEST_F(MediaKitWholeCall, AliceCallsBobWhoAnswersAndSheHoldsMutesDialsAndHangsUp)
{
    TestApplication& app = signIn();
    ASSERT_FALSE(HasFatalFailure());
    PostedNotifications posted;
    OrvMediaCallPtr const call = controller.startPCToPCCallToUserWithIdentity(OrvMediaIdentity(QString("bob")));
    ASSERT_TRUE(call);
    call->setDelegate(&app);
    QList<int> statuses;
    QStringList observed;
    // The controller keeps the call past a test that stops early: the observations end with the
    // values they fill.
    QObject observing;
    appframe::observe(call.get(), "status", [&](QVariant const& status) { statuses.append(status.toInt()); }, &observing);
    for (char const* key : {"onHold", "statusString", "isMuted", "connected"})
        appframe::observe(
            call.get(), key,
            [&observed, key](QVariant const&) {
                if (observed.isEmpty() || observed.last() != key)
                    observed.append(key);
            },
            &observing);
    EXPECT_EQ(controller.calls().size(), 1u);
    EXPECT_EQ(controller.callWithRecipient(OrvMediaIdentity(QString("bob"))), call);

    void* const to = bobAnswers();
    ASSERT_NE(to, nullptr) << kamailio.log();
    ASSERT_TRUE(pumpUntil([&] { return call->status() == 4; })) << call->statusString().toStdString();
    EXPECT_EQ(statuses, (QList<int>{1, 2, 3, 4}));
    EXPECT_EQ(posted.names, (QStringList{"Will Start Ringing", "Will Start", "Will Start", "Did Start"}));
    EXPECT_TRUE(call->connected());
    EXPECT_TRUE(observed.contains("connected"));
    EXPECT_TRUE(call->statusString().startsWith("Connected 00:"));

    call->hold();
    EXPECT_TRUE(bobSeesInfo(1)) << "the peer holds";
    ASSERT_TRUE(pumpUntil([&] { return call->onHold(); }));
    call->resume();
    EXPECT_TRUE(bobSeesInfo(2)) << "the peer resumes";
    ASSERT_TRUE(pumpUntil([&] { return call->status() == 4; }));

    // Defaults pushed to the live call; with a device missing nothing is sent and the call goes on.
    auto const microphone = std::make_shared<OrvMediaDeviceAudio>("tone:440", 1, 2 | 8);
    auto const speaker = std::make_shared<OrvMediaDeviceAudio>("sink:" + QString::fromStdString(sounds.path("alice.wav")), 1, 2 | 16);
    controller.setDefaultAudioInputDevice(microphone, nullptr);
    controller.setDefaultAudioInputDevice(microphone, speaker);
    ASSERT_TRUE(pumpUntil([&] { return call->status() == 4; }));

    call->mute();
    ASSERT_TRUE(pumpUntil([&] { return call->isMuted(); }));
    call->unmute();
    ASSERT_TRUE(pumpUntil([&] { return !call->isMuted(); }));
    EXPECT_TRUE(observed.contains("isMuted"));
    EXPECT_TRUE(observed.contains("onHold"));

    // The engine sends one key at a time and refuses a key meanwhile: a key bob has not heard
    // within 300 ms is dialled again, at most three times.
    for (auto const& [key, value] : std::vector<std::pair<QString, int32_t>>{{"1", 1}, {"#", 11}, {"*", 10}}) {
        std::optional<HostSeen> heard;
        for (int press = 0; press < 3 && !heard; ++press) {
            call->dial(key);
            heard = bobSees([](HostSeen const& seen) { return seen.code == PRLSDK_CB_AUDIO_EVENT && seen.words[0] == 4; }, 300ms);
        }
        ASSERT_TRUE(heard) << key.toStdString();
        EXPECT_EQ(heard->words[1], value);
    }

    call->hangup();
    ASSERT_TRUE(pumpUntil([&] { return call->status() == 8; }));
    EXPECT_EQ(statuses.mid(statuses.size() - 2), (QList<int>{7, 8}));
    EXPECT_EQ(posted.names.last(), "Did End");
    EXPECT_EQ(call->nativeHandle(), nullptr);
    EXPECT_GT(call->duration(), 0);
    EXPECT_TRUE(controller.calls().empty());
    EXPECT_EQ(app.messages, (QStringList{"ringing", "ringing", "ringing", "connected", "connected", "ended"}))
        << "statuses 1 to 3 ring, and the resume connects again";
    EXPECT_EQ(bobEnds(to), 4) << "the peer hung up";
    EXPECT_TRUE(app.errors.empty());
}

// A call that bob refuses, or that reaches nobody, ends with the error of its release reason.
TEST_F(MediaKitWholeCall, RefusedCallsEndWithTheErrorsOfTheirReleaseReasons)
{
    TestApplication& app = signIn();
    ASSERT_FALSE(HasFatalFailure());
    const struct {
        char const* name;
        char const* callee;
        std::function<void(void*)> refuse;
        char const* error;  // none for a plain decline
    } rows[] = {
        {"declined", "bob", [&](void* to) { prlsdk_decline_in_call(bob.handle(), to); }, nullptr},
        {"busy", "bob",
         [&](void* to) {
             bob.sdk->get_queue().post(ev::session_api_call_t(static_cast<prlsdk::session_base*>(to), ev::api::decline_incoming(0)));
         },
         "The line is busy."},
        {"unknown user", "nobody", nullptr, "The call attempt failed.  The destination user is unknown."},
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        app.errors.clear();
        OrvMediaCallPtr const call = controller.startPCToPCCallToUserWithIdentity(OrvMediaIdentity(QString(row.callee)));
        call->setDelegate(&app);
        if (row.refuse) {
            std::optional<HostSeen> const told = bobSees([](HostSeen const& seen) { return seen.code == PRLSDK_CB_INCOMING_CALL; });
            ASSERT_TRUE(told);
            prlsdk_process_incoming_call(bob.handle(), told->call);
            row.refuse(told->call);
            bobEnds(told->call);
        }
        ASSERT_TRUE(pumpUntil([&] { return call->status() == 8; })) << kamailio.log();
        if (row.error) {
            ASSERT_EQ(app.errors.size(), 1u);
            EXPECT_EQ(app.errors[0].localizedDescription(), row.error);
        } else {
            EXPECT_TRUE(app.errors.empty());
        }
    }
}

// Bob calls alice: with a delegate the call arrives ringing, is answered and connects; without one
// it is declined at once and bob hears the refusal.
TEST_F(MediaKitWholeCall, IncomingCallsAreAnsweredWithADelegateAndDeclinedWithout)
{
    TestApplication& app = signIn();
    ASSERT_FALSE(HasFatalFailure());
    PostedNotifications posted;
    void* const from = bob.call("alice");
    ASSERT_TRUE(pumpUntil([&] { return !app.received.empty(); }, 20s)) << kamailio.log();
    OrvMediaCallPtr const call = app.received[0];
    EXPECT_TRUE(call->isIncoming());
    EXPECT_EQ(call->status(), 2);
    EXPECT_EQ(call->remoteCallerID(), OrvMediaIdentity(QString("bob")));
    EXPECT_EQ(call->callType(), OrvMediaCall::Voice);
    EXPECT_EQ(posted.names, QStringList{"Will Start Ringing"});
    call->acceptCall();
    ASSERT_TRUE(bobSeesState(from, 5));
    prlsdk_connect_ack(bob.handle(), from, 1);
    ASSERT_TRUE(pumpUntil([&] { return call->status() == 4; }));
    prlsdk_release_call(bob.handle(), from);
    ASSERT_TRUE(pumpUntil([&] { return call->status() == 8; }));
    bobEnds(from);

    controller.setDelegate(nullptr);
    void* const unanswered = bob.call("alice");
    auto const called = std::chrono::steady_clock::now();
    EXPECT_EQ(bobEnds(unanswered), 5) << "declined";
    EXPECT_LT(std::chrono::steady_clock::now() - called, 10s) << "at once, not when the caller gives up";
    EXPECT_TRUE(controller.calls().empty());
    controller.setDelegate(&app);
}

// A call to a phone number, which the proxy hands to SIPp as the voice service's gateway: the SDK's
// callee scenario, answering with the billing entry and checking the caller-ID digits.
class MediaKitPhoneCall : public MediaKitWholeCall {
protected:
    void SetUp() override
    {
        sipp = peer_test::findProgram("sipp");
        if (sipp.empty())
            GTEST_SKIP() << "sipp (Debian sip-tester) is not installed";
        sipp_port = peer_test::freeLoopbackPort();
        MediaKitWholeCall::SetUp();
    }
    std::string routes() const override
    {
        // The relay allocation's INVITE, of the same address, is the proxy's to answer; the requests
        // within the call carry the gateway's To tag.
        return "    if ($rU == \"18005550199\" && ((is_method(\"INVITE\") && !is_present_hf(\"Orv-Need-Token\")) ||"
               " $tt =~ \"callee$\")) {\n"
               "        $du = \"sip:127.0.0.1:" + std::to_string(sipp_port) + ";transport=tcp\";\n"
               "        t_relay(); exit;\n"
               "    }\n";
    }
    // The SDK's callee scenario with the gateway's billing entry in its ringing answer and its media
    // on loopback; its checks give way to one: the INVITE's caller display is the caller-ID digits.
    void startGateway()
    {
        std::ostringstream read;
        read << std::ifstream(std::string(PRLSDK_TEST_DATA) + "/sipp/callee.xml").rdbuf();
        std::string scenario = std::regex_replace(read.str(), std::regex("check_it=\"true\""), "check_it=\"false\"");
        scenario = std::regex_replace(scenario, std::regex("127\\.0\\.0\\.2"), "127.0.0.1");
        auto const insert = [&](std::string const& after, std::string const& text) {
            size_t const at = scenario.find(after);
            ASSERT_NE(at, std::string::npos) << after;
            scenario.insert(at + after.size(), text);
        };
        insert("<recv request=\"INVITE\">\n    <action>\n",
               "      <ereg regexp=\"From: &quot;14155550123&quot;\" search_in=\"msg\" check_it=\"true\" assign_to=\"did\" />\n");
        insert("SIP/2.0 180 Ringing\n", "Orv-PSTN-Info: rate=0.0195;duration=600;session-expires=3600\n");
        insert("<Reference variables=\"", "did,");
        gateway_dir.write("gateway.xml", scenario);
        ASSERT_TRUE(gateway.start({sipp, "-sf", gateway_dir.file("gateway.xml"), "-t", "t1", "-i", "127.0.0.1", "-p",
                                   std::to_string(sipp_port), "-m", "1", "-timeout", "30s", "-nostdin", "-trace_err",
                                   "-error_file", gateway_dir.file("errors.log")},
                                  gateway_dir.file("sipp.log")));
        ASSERT_TRUE(gateway.waitForPort(sipp_port));
    }
    std::string gatewayLog() const
    {
        std::ostringstream text;
        text << std::ifstream(gateway_dir.file("errors.log")).rdbuf() << std::ifstream(gateway_dir.file("sipp.log")).rdbuf();
        return text.str();
    }

    std::string sipp;
    int sipp_port = 0;
    peer_test::TempDir gateway_dir;
    peer_test::PeerProcess gateway;
};

// The phone call carries the caller-ID number's digits, and the gateway's billing entry sets the
// call's rate and allowed length.
TEST_F(MediaKitPhoneCall, TheGatewaysBillingEntrySetsTheRateAndTheAllowedLength)
{
    TestApplication& app = signIn();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NO_FATAL_FAILURE(startGateway());
    controller.setCallerIdNumber("+1 (415) 555-0123");
    OrvMediaCallPtr const call = controller.startPhoneCallToPhoneIdentity(OrvMediaIdentity(QString("18005550199")));
    call->setDelegate(&app);
    EXPECT_EQ(call->callType(), OrvMediaCall::Phone);
    ASSERT_TRUE(pumpUntil([&] { return call->status() == 4 || call->status() == 8; }, 20s)) << gatewayLog();
    ASSERT_EQ(call->status(), 4) << (app.errors.empty() ? "" : app.errors[0].localizedDescription().toStdString());
    ASSERT_TRUE(pumpUntil([&] { return call->maximumDuration() > 0; })) << "the billing record";
    EXPECT_EQ(call->maximumDuration(), 600) << "ten minutes remaining";
    EXPECT_FLOAT_EQ(call->chargedRate(), 0.019f) << "whole thousandths of the rate";
    call->hangup();
    ASSERT_TRUE(pumpUntil([&] { return call->status() == 8; }));
    EXPECT_EQ(gateway.wait(10s), 0) << gatewayLog();
}

class MediaKitWholeVideoCall : public MediaKitWholeCall, public testing::WithParamInterface<bool> {
protected:
    // Bob's camera is the pattern of seed 170; his pictures of alice go nowhere.
    void bobShowsHisCamera()
    {
        tag_prlsdk_media_device_info_list capture{}, render{};
        capture.count = render.count = 1;
        capture.devices[0] = {3, orvcl::pod::view(bob_camera), {}};
        render.devices[0].kind = 4;
        render.devices[0].render.u.external = {0, &external_render_callback, nullptr};
        prlsdk_set_default_devices(bob.handle(), PRLSDK_MEDIA_TYPE_VIDEO, &capture, &render);
    }
    std::string const bob_camera = camera_name(170);
};

// Alice places a video call: it gets its video buffer and the local preview, and bob's pictures
// reach the call through the render record the framework gives it.
TEST_F(MediaKitWholeVideoCall, AliceVideoCallsBobAndSeesHisPictures)
{
    TestVideoApplication& app = signIn<TestVideoApplication>();
    ASSERT_FALSE(HasFatalFailure());
    bobShowsHisCamera();
    OrvMediaCallPtr const call = controller.startVideoCallToUserWithIdentity(OrvMediaIdentity(QString("bob")), 0);
    call->setDelegate(&app);
    EXPECT_EQ(call->callType(), OrvMediaCall::Video);
    ASSERT_NE(call->videoBuffer(), nullptr);
    ASSERT_NE(controller.localVideoBuffer(), nullptr) << "the first video call starts the preview";
    std::optional<HostSeen> const told = bobSees([](HostSeen const& seen) { return seen.code == PRLSDK_CB_INCOMING_CALL; });
    ASSERT_TRUE(told) << kamailio.log();
    ASSERT_TRUE(told->media);
    EXPECT_EQ(told->media->video_mode, PRLSDK_MEDIA_MODE_SENDRECV) << "pictures offered";
    prlsdk_process_incoming_call(bob.handle(), told->call);
    prlsdk_accept_in_call(bob.handle(), told->call);
    ASSERT_TRUE(bobSeesState(told->call, 5));
    prlsdk_connect_ack(bob.handle(), told->call, 1);
    ASSERT_TRUE(pumpUntil([&] { return call->status() == 4; }));
    EXPECT_TRUE(pumpUntil([&] { return app.remoteFrameCount() >= 5; }, 20s)) << "bob's pictures reach alice";
    EXPECT_EQ(call->videoSize(), QSizeF(640, 480));
    call->hangup();
    ASSERT_TRUE(pumpUntil([&] { return call->status() == 8; }));
    bobEnds(told->call);
}

// Bob offers video: a delegate that shows the local preview answers with video, and bob's pictures
// reach the call's video buffer as 640 × 480 pixel buffers; one that does not refuses the video.
TEST_P(MediaKitWholeVideoCall, AnIncomingVideoCallCarriesVideoOnlyWithVideoPermission)
{
    bool const permitted = GetParam();
    TestApplication* const app = permitted ? &signIn<TestVideoApplication>() : &signIn();
    ASSERT_FALSE(HasFatalFailure());
    if (permitted)
        controller.setDefaultVideoDevice(controller.defaultVideoDevice());
    bobShowsHisCamera();
    void* const from = bob.call("alice", true);
    ASSERT_TRUE(pumpUntil([&] { return !app->received.empty(); }, 20s)) << kamailio.log();
    OrvMediaCallPtr const call = app->received[0];
    EXPECT_EQ(call->callType(), permitted ? OrvMediaCall::Video : OrvMediaCall::Voice);
    EXPECT_EQ(call->videoBuffer() != nullptr, permitted);
    call->acceptCall();
    std::optional<HostSeen> const connected = bobSeesState(from, 5);
    ASSERT_TRUE(connected);
    ASSERT_TRUE(connected->media);
    if (permitted)
        EXPECT_EQ(connected->media->video_mode, PRLSDK_MEDIA_MODE_SENDRECV);
    else
        EXPECT_NE(connected->media->video_mode, PRLSDK_MEDIA_MODE_SENDRECV) << "the video was refused";
    prlsdk_connect_ack(bob.handle(), from, 1);
    ASSERT_TRUE(pumpUntil([&] { return call->status() == 4; })) << call->status();
    if (permitted) {
        EXPECT_TRUE(pumpUntil([&] { return app->remoteFrameCount() >= 5; }, 20s)) << "bob's pictures reach alice";
        auto& video = static_cast<TestVideoApplication&>(*app);
        EXPECT_TRUE(pumpUntil([&] {
            std::lock_guard lock(video.mutex);
            return video.previewFrames > 0;
        })) << "the first video call starts the local preview";
        std::lock_guard lock(app->mutex);
        EXPECT_EQ(app->remoteFrames.empty() ? QSize() : app->remoteFrames.back(), QSize(640, 480));
    }
    prlsdk_release_call(bob.handle(), from);
    ASSERT_TRUE(pumpUntil([&] { return call->status() == 8; }));
    bobEnds(from);
}

INSTANTIATE_TEST_SUITE_P(Permission, MediaKitWholeVideoCall, testing::Bool(),
                         [](testing::TestParamInfo<bool> const& info) { return info.param ? "Permitted" : "Refused"; });

} // namespace
