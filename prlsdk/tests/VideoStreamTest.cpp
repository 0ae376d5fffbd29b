// A call's video stream: a caller and a callee, each with a virtual camera, in one process over
// real media network services on loopback, the callee's picture handed to its host frame
// function, drawn into a window and recorded into a file, and compared with the caller's pattern;
// the picture kept in step with the call's sound; and the stream's own paths without a peer: no
// camera, an empty render list, the pipeline's events on the call's queue and a restart of the
// inputs.
#include "prlsdk/prlsdk/video_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>

#include "platform/flux_audio/tests/EngineFixture.h"
#include "prlsdk/prlsdk/sound_players.h"
#include "testing/prlsdk/SoundFixture.h"

#include "flux/video/tests/PipelineFixture.h"
#include "prlsdk/tests/StreamLoopback.h"
#include "testing/MediaProbe.h"
#include "testing/PrivateWindow.h"
#include "testing/Slowdown.h"

// Last: Xlib defines short macro names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace prlsdk;
using prlsdk_test::QueueReader;
using namespace std::chrono_literals;
namespace fluxch = prlsdk::fsm::event::fluxch;

// A host frame function: the sizes and the frame lengths it received, and of 4:2:0 pictures the
// frame numbers and capture times the pattern stamps into them and their PSNR against it.
struct HostSink {
    static void callback(prlsdk_video_render_cb_code code, void* data, void* user)
    {
        auto& self = *static_cast<HostSink*>(user);
        std::lock_guard hold(self.lock);
        if (code == PRLSDK_VIDEO_RENDER_FRAME_SIZE) {
            const auto* values = static_cast<const int32_t*>(data);
            self.width = values[0];
            self.height = values[1];
            return;
        }
        const auto& frame = *static_cast<const video_frame_data*>(data);
        self.lengths.push_back(frame.length);
        std::uint32_t number = 0;
        std::uint64_t taken = 0;
        if (self.pixel_format == 0 && vidbase::testing::ReadFrameStamp(frame.data, self.width, self.height, number, taken)) {
            self.arrivals.push_back({std::chrono::nanoseconds(taken), std::chrono::steady_clock::now().time_since_epoch()});
            self.numbers.push_back(number);
            self.psnrs.push_back(*parlane_test::PatternPsnr(frame.data, self.width, self.height));
        }
    }
    double least_psnr()
    {
        std::lock_guard hold(lock);
        return psnrs.empty() ? 0 : *std::min_element(psnrs.begin(), psnrs.end());
    }
    size_t frames()
    {
        std::lock_guard hold(lock);
        return lengths.size();
    }

    prlsdk_video_pixel_format pixel_format = 0;
    std::mutex lock;
    int width = 0, height = 0;
    std::vector<int> lengths;
    std::vector<std::uint32_t> numbers;
    std::vector<double> psnrs;
    struct arrival {
        std::chrono::nanoseconds taken, shown; // on the steady clock
    };
    std::vector<arrival> arrivals;
};

media_device_info renderer(const tag_prlsdk_video_render& record)
{
    media_device_info entry(device_kind_renderer, "");
    entry.render = deep_pointer<video_render>(std::make_shared<video_render>(record));
    return entry;
}

media_device_info external(HostSink& sink)
{
    tag_prlsdk_video_render record{};
    record.kind = 0;
    record.u.external.pixel_format = sink.pixel_format;
    record.u.external.callback = &HostSink::callback;
    record.u.external.user = &sink;
    return renderer(record);
}

media_device_info file(const std::string& path)
{
    tag_prlsdk_video_render record{};
    record.kind = 2;
    record.u.file.path = {uint32_t(path.size()), path.c_str()};
    return renderer(record);
}

std::shared_ptr<video_media_info> video_media(prlsdk_media_mode mode, std::vector<media_device_info> render)
{
    auto media = std::make_shared<video_media_info>(mode);
    media->capture = {media_device_info(device_kind_default, "")};
    media->render = std::move(render);
    return media;
}

class VideoCall : public prlsdk_test::LoopbackStreamsBase {
protected:
    VideoCall() { EXPECT_TRUE(flux_video_init()); }
    ~VideoCall() override { flux_video_free(); }

    // Both sides offer only that one of the pipeline's codecs.
    void offer_only(const std::string& codec)
    {
        const std::pair<int, const char*> all[] = {{123, "VIZO"}, {126, "H264"}, {34, "H263"}, {130, "I420"}};
        for (const auto& [payload_type, name] : all)
            if (name != codec)
                settings_.disabled_video_codecs.codecs.push_back(
                    std::make_shared<video_codec>(flux::video::codec_info(payload_type, name)));
    }

    parlane_test::VirtualCameras cameras{"pattern:640x480@30"};
};

// A codec, the camera that gives pictures of its own size, the least PSNR of a picture carried, and
// how many pictures show it.
struct CodecCase {
    const char* codec;
    const char* camera;
    double least_psnr;
    std::size_t pictures;
};
std::ostream& operator<<(std::ostream& out, const CodecCase& c) { return out << c.codec; }

class VideoCallByCodec : public VideoCall, public ::testing::WithParamInterface<CodecCase> {
protected:
    void SetUp() override
    {
        VideoCall::SetUp();
        cameras.set(GetParam().camera);
        offer_only(GetParam().codec);
    }
};

// The callee's pictures, each matched to the caller's pattern by the frame number stamped into it:
// coded ones close to it, raw ones exact.
TEST_P(VideoCallByCodec, ThePictureArrivesCloseToTheCallersPattern)
{
    HostSink shown, unused;
    video_stream caller(caller_queue_, side(true, video_media(PRLSDK_MEDIA_MODE_SENDRECV, {external(unused)})), 1);
    video_stream callee(callee_queue_, side(false, video_media(PRLSDK_MEDIA_MODE_SENDRECV, {external(shown)})), 1);
    ASSERT_TRUE(prlsdk_test::meet(caller, caller_reader_, callee, callee_reader_));
    caller.connected = callee.connected = true;
    callee.start_media();
    caller.start_media();
    ASSERT_EQ(caller.snd_codecs.codecs.size(), 1u);
    EXPECT_EQ(caller.snd_codecs.codecs[0]->get_plname(), GetParam().codec);
    // Ten pictures at most under a sanitizer. A raw one is over 80 datagrams and comes only whole:
    // on a loaded machine, whose receiver drops datagrams, few arrive whole, and a few exact ones
    // show all there is to show.
    const std::size_t pictures = std::min(GetParam().pictures, parlane_test::plain_or_sanitized<std::size_t>(30, 10));
    ASSERT_TRUE(parlane_test::eventually(
        [&] {
            std::lock_guard hold(shown.lock);
            return shown.psnrs.size() >= pictures;
        },
        30s));
    callee.stop_media();
    std::printf("%s: least PSNR %.1f dB\n", GetParam().codec, shown.least_psnr());
    EXPECT_GE(shown.least_psnr(), GetParam().least_psnr);
}

INSTANTIATE_TEST_SUITE_P(Codecs, VideoCallByCodec,
                         ::testing::Values(CodecCase{"VIZO", "pattern:640x480@30", 30, 30},
                                           CodecCase{"H263", "pattern:352x288@30", 30, 30},
                                           CodecCase{"I420", "pattern:320x240@30", std::numeric_limits<double>::infinity(), 5}),
                         [](const auto& info) { return std::string(info.param.codec); });

// The call through a relay that loses 5 % of the datagrams each way, after a fixed pattern: the
// callee asks for key frames where pictures are lost, and the picture keeps coming, never more
// than a few seconds without a frame, and as close to the caller's as without loss. (A raw picture of many
// datagrams would hardly ever come whole.)
class VideoCallThroughLoss : public VideoCallByCodec {};

TEST_P(VideoCallThroughLoss, ThePictureKeepsComingThroughFivePercentLoss)
{
    HostSink shown, unused;
    parlane_test::CallRelay relay;
    video_stream caller(caller_queue_, side(true, video_media(PRLSDK_MEDIA_MODE_SENDRECV, {external(unused)})), 1);
    video_stream callee(callee_queue_, side(false, video_media(PRLSDK_MEDIA_MODE_SENDRECV, {external(shown)})), 1);
    ASSERT_TRUE(prlsdk_test::meet(caller, caller_reader_, callee, callee_reader_, &relay));
    caller.connected = callee.connected = true;
    callee.start_media();
    caller.start_media();
    ASSERT_TRUE(parlane_test::eventually([&] { return shown.frames() >= 10; }));
    relay.set({.loss_percent = 5});
    const auto lossy = std::chrono::steady_clock::now().time_since_epoch();
    const size_t before = shown.frames();
    ASSERT_TRUE(parlane_test::eventually([&] { return shown.frames() >= before + 60; }, 20s)) << shown.frames() - before;
    callee.stop_media();
    EXPECT_GT(relay.dropped(), 0u);

    std::lock_guard hold(shown.lock);
    auto last = lossy;
    std::chrono::nanoseconds longest{0};
    for (const auto& arrival : shown.arrivals)
        if (arrival.shown > lossy) {
            longest = std::max(longest, arrival.shown - last);
            last = arrival.shown;
        }
    // A picture that lost a packet is whole again at the key frame that the callee asks for (a
    // key frame that loses a packet in turn is asked for again, at most every quarter second).
    // The longest wait is about a second (0.5 to 1.2 s over 48 runs); a machine busy with a
    // parallel build stretched it to 2.6 s (each round of asking, encoding and sending a key frame
    // waits for a processor), and a sanitizer slows the pipeline's threads many times over. A
    // picture that stops coming still fails.
    constexpr std::chrono::nanoseconds longest_allowed = parlane_test::sanitized ? 10s : 5s;
    EXPECT_LT(longest, longest_allowed) << "the longest wait for a picture";
    EXPECT_TRUE(std::is_sorted(shown.numbers.begin(), shown.numbers.end()));
    ASSERT_FALSE(shown.psnrs.empty());
    const double least = *std::min_element(shown.psnrs.begin(), shown.psnrs.end());
    std::printf("%s through loss: least PSNR %.1f dB\n", GetParam().codec, least);
    EXPECT_GE(least, GetParam().least_psnr);
}

INSTANTIATE_TEST_SUITE_P(Coded, VideoCallThroughLoss,
                         ::testing::Values(CodecCase{"VIZO", "pattern:640x480@30", 30, 30},
                                           CodecCase{"H263", "pattern:352x288@30", 30, 30}),
                         [](const auto& info) { return std::string(info.param.codec); });

// What a window shows, read back, against the pattern at the frame number stamped into it, drawn
// as the window draws a grey I420 picture (BT.601 studio range): the PSNR over the three colours
// and that frame number; none when the window shows no stamp.
std::optional<std::pair<double, std::uint32_t>> window_psnr(Display* display, Window window, int width, int height)
{
    XImage* image = XGetImage(display, window, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return std::nullopt;
    const auto studio = [](double luma) { return std::clamp(1.164 * (luma - 16), 0.0, 255.0); };
    std::vector<unsigned char> luma(std::size_t(width) * height * 3 / 2, 128);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            luma[std::size_t(y) * width + x] = static_cast<unsigned char>(
                std::clamp(std::lround(double((XGetPixel(image, x, y) >> 8) & 0xff) / 1.164 + 16), 0L, 255L));
    std::uint32_t number = 0;
    std::uint64_t taken = 0;
    std::optional<std::pair<double, std::uint32_t>> out;
    if (vidbase::testing::ReadFrameStamp(luma.data(), width, height, number, taken)) {
        const std::vector<unsigned char> pattern = vidbase::testing::PatternPicture(width, height, number, taken);
        double squared = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const unsigned long pixel = XGetPixel(image, x, y);
                const double expected = studio(pattern[std::size_t(y) * width + x]);
                for (int shift : {16, 8, 0})
                    squared += std::pow(double((pixel >> shift) & 0xff) - expected, 2);
            }
        out = {{10 * std::log10(255.0 * 255.0 * 3 * width * height / std::max(squared, 1.0)), number}};
    }
    XDestroyImage(image);
    return out;
}

// The callee's picture drawn into a window of a private X server: what the window shows is the
// caller's pattern at the frame it shows.
TEST_F(VideoCall, TheCalleesWindowShowsTheCallersPicture)
{
    constexpr int width = 640, height = 480;
    parlane_test::PrivateWindow shown_in(width, height);
    if (!shown_in.server_running())
        GTEST_SKIP() << "Xvfb (Debian package xvfb) could not be started";
    Display* const display = shown_in.display();
    ASSERT_NE(display, nullptr);
    const Window window = shown_in.window();
    tag_prlsdk_video_render record{};
    record.kind = 1;
    record.u.window.words[0] = int32_t(window);
    const float whole[4] = {0.f, 0.f, 1.f, 1.f};
    std::memcpy(&record.u.window.words[2], whole, sizeof whole);

    HostSink unused;
    video_stream caller(caller_queue_, side(true, video_media(PRLSDK_MEDIA_MODE_SENDRECV, {external(unused)})), 1);
    video_stream callee(callee_queue_, side(false, video_media(PRLSDK_MEDIA_MODE_SENDRECV, {renderer(record)})), 1);
    ASSERT_TRUE(prlsdk_test::meet(caller, caller_reader_, callee, callee_reader_));
    caller.connected = callee.connected = true;
    callee.start_media();
    caller.start_media();
    // Past the first pictures, whose quality the encoder is still finding. A read may catch the
    // window while the next picture is drawn into it (a loaded machine makes that likelier): the
    // window is read again until a picture comes back whole or the bound is reached.
    std::optional<std::pair<double, std::uint32_t>> shown;
    EXPECT_TRUE(parlane_test::eventually([&] {
        shown = window_psnr(display, window, width, height);
        return shown && shown->second >= 30 && shown->first >= 30.0;
    }));
    callee.stop_media();
    ASSERT_TRUE(shown) << "the window shows no picture of the caller";
    std::printf("window picture of frame %u: PSNR %.1f dB\n", shown->second, shown->first);
    EXPECT_GE(shown->first, 30.0);
}

TEST_F(VideoCall, TheCallersPictureReachesEachOfTheCalleesRenderers)
{
    HostSink planar, packed, unused;
    packed.pixel_format = 8; // four bytes a pixel
    const std::string recording = cameras.dir() + "/call.mkv";
    tag_prlsdk_video_render unknown{};
    unknown.kind = 9;
    video_stream caller(caller_queue_, side(true, video_media(PRLSDK_MEDIA_MODE_SENDRECV, {external(unused)})), 1);
    video_stream callee(callee_queue_, side(false, video_media(PRLSDK_MEDIA_MODE_SENDRECV,
                                                              {external(packed), renderer(unknown), external(planar),
                                                               file(recording), media_device_info(device_kind_renderer, "")})),
                        1);
    ASSERT_FALSE(caller.rcv_codecs.codecs.empty());

    ASSERT_TRUE(prlsdk_test::meet(caller, caller_reader_, callee, callee_reader_));
    ASSERT_EQ(callee.snd_codecs.codecs.size(), 1u) << "one send codec";
    EXPECT_EQ(callee.snd_codecs.codecs[0]->get_plname(), "VIZO");
    caller.connected = callee.connected = true;

    callee.start_media();
    caller.start_media();
    ASSERT_EQ(caller.snd_codecs.codecs.size(), 1u);
    EXPECT_EQ(caller.snd_codecs.codecs[0]->get_pltype(), 123);
    // The pipeline shows a channel's picture in its latest renderer; the other's host function
    // must not be handed that renderer's frames.
    ASSERT_TRUE(parlane_test::eventually([&] { return planar.frames() >= 10; }));

    {
        // The render thread takes a sink's lock to hand it a frame, and stopping the pipeline
        // waits for that thread: the sinks are let go before the stop.
        std::lock_guard hold_planar(planar.lock), hold_packed(packed.lock);
        EXPECT_EQ(planar.width, 640);
        EXPECT_EQ(planar.height, 480);
        for (int length : planar.lengths)
            ASSERT_EQ(length, 640 * 480 * 3 / 2) << "a frame of the other renderer";
        for (int length : packed.lengths)
            ASSERT_EQ(length, 640 * 480 * 4) << "a frame of the other renderer";
        ASSERT_GE(planar.numbers.size(), 5u);
        EXPECT_TRUE(std::is_sorted(planar.numbers.begin(), planar.numbers.end()));
        EXPECT_GT(planar.numbers.back(), planar.numbers.front());
    }
    EXPECT_EQ(callee.render_devices.size(), 2u) << "an unknown kind and an entry without a renderer are skipped";

    callee.stop_media(); // closes the recording
    int frames = 0;
    const std::string found = parlane_test::probe_video(recording);
    ASSERT_EQ(1, std::sscanf(found.c_str(), "h264,640,480,%d", &frames)) << found;
    EXPECT_GE(frames, 5);
}

// The callee has no camera of its own: its pipeline shares the engine of the caller's camera, and
// what it sends must never be the caller's picture, handed back to the caller.
TEST_F(VideoCall, AStreamWithoutACameraSendsNoOtherStreamsPicture)
{
    HostSink at_caller, at_callee;
    auto without_camera = video_media(PRLSDK_MEDIA_MODE_SENDRECV, {external(at_callee)});
    without_camera->capture.clear();
    video_stream caller(caller_queue_, side(true, video_media(PRLSDK_MEDIA_MODE_SENDRECV, {external(at_caller)})), 1);
    video_stream callee(callee_queue_, side(false, without_camera), 1);
    ASSERT_TRUE(prlsdk_test::meet(caller, caller_reader_, callee, callee_reader_));
    caller.connected = callee.connected = true;
    callee.start_media();
    caller.start_media();
    ASSERT_EQ(callee.capture, nullptr);
    ASSERT_EQ(callee.snd_codecs.codecs.size(), 1u) << "the callee sends";
    // A second of the caller's pictures at the callee: as long as a picture the callee sent would
    // take to reach the caller.
    ASSERT_TRUE(parlane_test::eventually([&] { return at_callee.frames() >= 30; }));
    EXPECT_EQ(at_caller.frames(), 0u);
}

// The stream's own paths, without a peer.
using VideoStreamAlone = VideoCall;

TEST_F(VideoStreamAlone, WithoutACameraItPostsKindSixAndStillReceives)
{
    cameras.set("");
    HostSink sink;
    video_stream stream(caller_queue_, side(true, video_media(PRLSDK_MEDIA_MODE_SENDRECV, {external(sink)})), 1);
    const auto error = caller_reader_.next<fsm::event::media_error>(0ms);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, 6);
    EXPECT_EQ(error->media_type, PRLSDK_MEDIA_TYPE_VIDEO);
    EXPECT_TRUE(stream.cameras.empty());
    stream.connection_mode = rm_network_conn_receive_only;
    stream.start_media();
    EXPECT_EQ(stream.capture, nullptr);
    EXPECT_EQ(stream.render_devices.size(), 1u);
    EXPECT_NE(stream.rtp_slot.load(), nullptr);
}

TEST_F(VideoStreamAlone, AnEmptyRenderListStopsTheStart)
{
    video_stream stream(caller_queue_, side(true, video_media(PRLSDK_MEDIA_MODE_RECVONLY, {})), 1);
    stream.connection_mode = rm_network_conn_receive_only;
    try {
        stream.start_media();
        ADD_FAILURE() << "started";
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "empty render list");
    }
    EXPECT_FALSE(stream.media_started);
    EXPECT_EQ(stream.channel, nullptr) << "stop_media ran";
    EXPECT_EQ(stream.rtp_slot.load(), nullptr);
}

TEST_F(VideoStreamAlone, ARestartPublishesTheNewInputPins)
{
    HostSink sink;
    video_stream stream(caller_queue_, side(true, video_media(PRLSDK_MEDIA_MODE_SENDRECV, {external(sink)})), 1);
    stream.connection_mode = rm_network_conn_receive_only;
    stream.start_media();
    tag_pin_dummy* first = stream.rtp_slot.load();
    ASSERT_NE(first, nullptr);
    stream.start_media(); // the channel stays; the inputs are made anew
    ASSERT_NE(stream.rtp_slot.load(), nullptr);
    EXPECT_EQ(stream.rtp_slot.load(), stream.rtp_input->pin) << "the new pin reached its slot";
    EXPECT_EQ(stream.rtcp_slot.load(), stream.rtcp_input->pin);
    stream.stop_media();
    EXPECT_EQ(stream.rtp_slot.load(), nullptr);
    EXPECT_EQ(stream.rtcp_slot.load(), nullptr);
}

TEST_F(VideoStreamAlone, PipelineEventsBecomeEventsOfTheCall)
{
    HostSink sink;
    video_stream stream(caller_queue_, side(true, video_media(PRLSDK_MEDIA_MODE_SENDRECV, {external(sink)})), 1);
    int error = 7, rate[2] = {25, 300}, codec[3] = {123, 640, 480};
    flux_video_pin_event_data failed{0, nullptr, 12105};
    unsigned char picture[4] = {1, 2, 3, 4};
    flux_video_snapshot_data shot{6, nullptr, 1, 2, 2, picture, 4}, empty{6, nullptr, 1, 0, 0, nullptr, 0};
    video_stream::static_flux_channel_callback(flux_video_event_error, &error, &stream);
    video_stream::static_flux_channel_callback(flux_video_event_pin_start_failed, &failed, &stream);
    video_stream::static_flux_channel_callback(flux_video_event_incoming_rate, rate, &stream);
    video_stream::static_flux_channel_callback(flux_video_event_incoming_codec, codec, &stream);
    video_stream::static_flux_channel_callback(flux_video_event_snapshot, &shot, &stream);
    video_stream::static_flux_channel_callback(flux_video_event_snapshot, &empty, &stream);

    const auto first = caller_reader_.next<fluxch::channel_error>(0ms), second = caller_reader_.next<fluxch::channel_error>(0ms);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->code, 7);
    EXPECT_EQ(second->code, 12105);
    const auto frame_rate = caller_reader_.next<fluxch::incoming_frame_rate>(0ms);
    ASSERT_TRUE(frame_rate);
    EXPECT_EQ(frame_rate->bit_rate, 300);
    const auto changed = caller_reader_.next<fluxch::incoming_codec_changed>(0ms);
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->height, 480);
    const auto snapshot = caller_reader_.next<fluxch::video_snapshot>(0ms);
    ASSERT_TRUE(snapshot && snapshot->picture);
    EXPECT_EQ(*snapshot->picture, std::vector<unsigned char>(picture, picture + 4));
    picture[0] = 9;
    EXPECT_EQ((*snapshot->picture)[0], 1) << "a copy";
    const auto none = caller_reader_.next<fluxch::video_snapshot>(0ms);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->length, 0);
    EXPECT_EQ(none->picture, nullptr);
}


// Packets of every length and content keep arriving on the network's thread while the stream
// stops and starts again: none reaches a pin being released, and a stopped stream takes none.
TEST_F(VideoStreamAlone, StopsAndRestartsDuringAPacketStorm)
{
    HostSink sink;
    video_stream stream(caller_queue_, side(true, video_media(PRLSDK_MEDIA_MODE_SENDRECV, {external(sink)})), 1);
    stream.connection_mode = rm_network_conn_receive_only;
    stream.connected = true;
    stream.start_media();
    std::atomic<bool> storming = true;
    std::atomic<unsigned long> sent = 0;
    std::thread network([&] {
        std::vector<char> packet(1500);
        for (unsigned n = 0; storming; ++n) {
            for (size_t i = 0; i < packet.size(); ++i)
                packet[i] = char(n * 31 + i * 7);
            packet[0] = char(n % 2 ? 0x80 : 0xc8); // RTP and RTCP versions among the noise
            stream.on_read_rtp_data(n % packet.size(), packet.data());
            stream.on_read_rtcp_data((n * 13) % packet.size(), packet.data());
            ++sent;
        }
    });
    for (int round = 0; round < 3; ++round) {
        const unsigned long before = sent;
        ASSERT_TRUE(parlane_test::eventually([&] { return sent > before + 100; }));
        stream.stop_media();
        EXPECT_EQ(stream.rtp_slot.load(), nullptr);
        stream.start_media();
        EXPECT_NE(stream.rtp_slot.load(), nullptr);
    }
    storming = false;
    network.join();
    stream.stop_media();
}


TEST_F(VideoStreamAlone, APeerWithoutAKnownCodecFailsTheDiscovery)
{
    HostSink sink;
    video_stream stream(caller_queue_, side(false, video_media(PRLSDK_MEDIA_MODE_SENDRECV, {external(sink)})), 1);
    auto remote = std::make_shared<media_connection_info>();
    remote->media_type = ST_MEDIA_TYPE_VIDEO;
    remote->mode = ST_MEDIA_SENDRECV;
    remote->codecs.codecs.push_back(std::make_shared<video_codec>(flux::video::codec_info(111, "VP71")));
    try {
        stream.start_local_discovery(remote, 5000);
        ADD_FAILURE() << "discovery went on";
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "unable to find send video codec");
    }
    const auto posted = caller_reader_.next<fsm::event::media_error>(
        [](const fsm::event::media_error& e) { return e.kind == 2; }, 0ms);
    EXPECT_TRUE(posted);
}

TEST_F(VideoStreamAlone, AnInactiveStreamStartsOnlyItsGraph)
{
    HostSink sink;
    video_stream stream(caller_queue_, side(true, video_media(PRLSDK_MEDIA_MODE_SENDRECV, {external(sink)})), 1);
    stream.connection_mode = rm_network_conn_inactive;
    stream.start_media();
    EXPECT_TRUE(stream.media_started);
    EXPECT_EQ(stream.rtp_input, nullptr);
    EXPECT_EQ(stream.transport_output, nullptr);
    ASSERT_NE(stream.capture, nullptr) << "made for the description";
    EXPECT_FALSE(stream.capture->started);
    ASSERT_EQ(stream.render_devices.size(), 1u);
    EXPECT_FALSE(stream.render_devices[0]->started);
}

// The call's picture beside its sound: the caller's microphone clicks twice a second while its
// camera stamps each frame with its capture time; the sound goes from the caller's voice engine to
// the callee's, the picture through the video streams. At the callee the frame taken at a click
// reaches the host function when the click is played, not before: the frames wait for the audio.
class LipSyncCall : public VideoCall {
protected:
    void SetUp() override
    {
        VideoCall::SetUp();
        if (IsSkipped())
            return;
        ::setenv("PULSE_SERVER", ("unix:" + cameras.dir() + "/no-server").c_str(), 1);
        audio_initialised_ = flux_audio_init();
        ASSERT_TRUE(audio_initialised_);
        std::vector<int16_t> clicks(16000 * 12);
        for (size_t i = 0; i < clicks.size(); ++i)
            if (i % 8000 < 960) // 60 ms of 1 kHz every 500 ms
                clicks[i] = int16_t(12000 * std::sin(2 * std::numbers::pi * 1000 * double(i) / 16000));
        sound_test::write_file(path("clicks.wav"), sound_test::wav_data(clicks, 16000));
        sound_test::write_file(path("quiet.wav"), sound_test::wav_data(std::vector<int16_t>(1600), 16000));
        using platform::preferences::PreferenceStore;
        PreferenceStore::shared().set(PreferenceStore::applicationDomain(), "FluxAudioVirtualDevices",
                                      device("clicks.wav", true) + ";" + device("quiet.wav", true) + ";" +
                                          device("caller.wav", false) + ";" + device("callee.wav", false));
        audiohw::set_backend(std::make_unique<sound_test::VirtualHardware>(std::nullopt));
    }
    void TearDown() override
    {
        audiohw::set_backend(nullptr);
        ::unsetenv("PULSE_SERVER");
    }
    ~LipSyncCall() override
    {
        if (audio_initialised_)
            flux_audio_free();
    }

    std::string path(const std::string& name) const { return cameras.dir() + "/" + name; }
    std::string device(const std::string& file, bool source) const { return (source ? "file:" : "sink:") + path(file); }
    // A side's voice engine on its virtual devices, its pins levelled every 10 ms.
    struct Voice {
        Voice(const std::string& microphone, const std::string& speaker)
            : microphone(create_prldm_audio_device({device_kind_named, microphone + "\t1"}, true)),
              speaker(create_prldm_audio_device({device_kind_named, speaker + "\t1"}, false)),
              engine(this->speaker->handle, this->microphone->handle)
        {
            leg.engine = engine;
            leg.make(flux_audio_test::codec_list({{"PCMU", 8000}}), 10);
            flux_audio_register_callback(engine, &Voice::record, this);
        }
        static void record(int code, void* data, void* user)
        {
            if (code != flux_audio_event_level)
                return;
            auto& self = *static_cast<Voice*>(user);
            const auto* words = static_cast<const int32_t*>(data);
            std::lock_guard hold(self.lock);
            self.levels.push_back({words[0], words[2], std::chrono::steady_clock::now().time_since_epoch()});
        }
        // When the side's level rose from quiet to loud.
        std::vector<std::chrono::nanoseconds> onsets(int side)
        {
            std::lock_guard hold(lock);
            std::vector<std::chrono::nanoseconds> out;
            bool quiet = true;
            for (const auto& l : levels) {
                if (l.side != side)
                    continue;
                if (quiet && l.value >= 5)
                    out.push_back(l.at);
                if (l.value >= 5)
                    quiet = false;
                else if (l.value < 3)
                    quiet = true;
            }
            return out;
        }

        prldm_audio_device_ptr microphone, speaker;
        flux_audio_test::Engine engine;
        flux_audio_test::Leg leg;
        struct level {
            int side, value;
            std::chrono::nanoseconds at;
        };
        std::mutex lock;
        std::vector<level> levels;
    };

    bool audio_initialised_ = false;
};

TEST_F(LipSyncCall, TheFrameOfAClickIsShownWhenTheClickIsHeard)
{
    // A frame is decoded once its sound is due, so it shows as late as decoding takes; under a
    // sanitizer that is anything up to the longest hold.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr int late_allowed_ms = 1000;
#else
    constexpr int late_allowed_ms = 50;
#endif
    HostSink shown, unused;
    Voice spoken(device("clicks.wav", true), device("caller.wav", false)), heard(device("quiet.wav", true), device("callee.wav", false));
    spoken.leg.peer = &heard.leg;
    heard.leg.peer = &spoken.leg;
    video_stream caller(caller_queue_, side(true, video_media(PRLSDK_MEDIA_MODE_SENDRECV, {external(unused)})), 1);
    video_stream callee(callee_queue_, side(false, video_media(PRLSDK_MEDIA_MODE_SENDRECV, {external(shown)})), 1);
    ASSERT_TRUE(prlsdk_test::meet(caller, caller_reader_, callee, callee_reader_));
    caller.connected = callee.connected = true;
    callee.start_media();
    ASSERT_TRUE(callee.set_audio(heard.engine));
    heard.leg.start();
    caller.start_media();
    spoken.leg.start();

    // The audio's sender reports come every five seconds: the frames wait once one has come.
    ASSERT_TRUE(parlane_test::eventually(
        [&] {
            flux_audio_playout_info playout{};
            return flux_audio_get_playout_info(heard.engine, &playout) && playout.known;
        },
        15s));
    const auto synchronised = std::chrono::steady_clock::now().time_since_epoch() + 200ms;
    ASSERT_TRUE(parlane_test::eventually(
        [&] {
            const auto clicks = spoken.onsets(FLUX_AUDIO_SIDE_CAPTURE);
            return std::count_if(clicks.begin(), clicks.end(), [&](auto at) { return at > synchronised; }) >= 4;
        },
        15s));
    const auto last_click = spoken.onsets(FLUX_AUDIO_SIDE_CAPTURE).back();
    ASSERT_TRUE(parlane_test::eventually([&] {
        std::lock_guard hold(shown.lock);
        return !shown.arrivals.empty() && shown.arrivals.back().taken > last_click + 100ms;
    }));
    callee.stop_media();

    const auto clicks = spoken.onsets(FLUX_AUDIO_SIDE_CAPTURE), sounds = heard.onsets(FLUX_AUDIO_SIDE_RENDER);
    std::lock_guard hold(shown.lock);
    std::vector<long long> offsets; // how far each frame was shown before it was due, in ms
    for (const auto click : clicks) {
        if (click <= synchronised)
            continue;
        const auto sound = std::find_if(sounds.begin(), sounds.end(), [&](auto at) { return at > click; });
        const auto frame = std::find_if(shown.arrivals.begin(), shown.arrivals.end(), [&](const auto& a) { return a.taken >= click; });
        if (sound == sounds.end() || frame == shown.arrivals.end() || *sound > click + 400ms)
            continue;
        // The frame was taken up to a frame's time after the click: it is due as much after it.
        const auto due = *sound + (frame->taken - click);
        const auto early = std::chrono::duration_cast<std::chrono::milliseconds>(due - frame->shown).count();
        std::printf("click at +%lld ms: heard %lld ms later, its frame shown %lld ms before it was due\n",
                    (long long)std::chrono::duration_cast<std::chrono::milliseconds>(click - clicks.front()).count(),
                    (long long)std::chrono::duration_cast<std::chrono::milliseconds>(*sound - click).count(), (long long)early);
        offsets.push_back(early);
    }
    // Judged on the middle click, both ways: a hold that is off is off for every click, while a
    // busy machine can keep one frame or one level report from its thread (a frame shown 81 ms
    // late among others of 20 to 30 ms, seen under load).
    ASSERT_GE(offsets.size(), 3u);
    std::sort(offsets.begin(), offsets.end());
    EXPECT_LT(offsets[offsets.size() / 2], 20) << "the picture ahead of its sound";
    EXPECT_GT(offsets[(offsets.size() - 1) / 2], -late_allowed_ms) << "the picture behind its sound";
}

} // namespace
