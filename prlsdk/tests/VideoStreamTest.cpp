// A call's video stream: a caller and a callee, each with a virtual camera, in one process over
// real media network services on loopback, the callee's picture handed to its host frame
// function and recorded into a file; and the stream's own paths without a peer: no camera, an
// empty render list, the pipeline's events on the call's queue and a restart of the inputs.
#include "prlsdk/prlsdk/video_stream.h"

#include <gtest/gtest.h>

#include <mutex>

#include "flux/video/tests/PipelineFixture.h"
#include "prlsdk/tests/StreamLoopback.h"
#include "testing/MediaProbe.h"

namespace {

using namespace prlsdk;
using prlsdk_test::QueueReader;
using prlsdk_test::connected;
using prlsdk_test::discover;
using prlsdk_test::offer_of;
using namespace std::chrono_literals;
namespace fluxch = prlsdk::fsm::event::fluxch;

// A host frame function: the sizes and the frame lengths it received, and the frame numbers the
// pattern stamps into 4:2:0 pictures.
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
        if (self.pixel_format == 0 && vidbase::testing::ReadFrameStamp(frame.data, self.width, self.height, number, taken))
            self.numbers.push_back(number);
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

    parlane_test::VirtualCameras cameras{"pattern:640x480@30"};
};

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

    ASSERT_TRUE(discover(caller, caller_reader_));
    ASSERT_TRUE(discover(callee, callee_reader_, offer_of(caller).entries[0]));
    ASSERT_EQ(callee.snd_codecs.codecs.size(), 1u) << "one send codec";
    EXPECT_EQ(callee.snd_codecs.codecs[0]->get_plname(), "VIZO");
    ASSERT_TRUE(callee.connect(offer_of(caller)));
    ASSERT_TRUE(caller.connect(offer_of(callee)));
    ASSERT_TRUE(connected(caller, caller_reader_));
    ASSERT_TRUE(connected(callee, callee_reader_));
    caller.connected = callee.connected = true;

    callee.start_media();
    caller.start_media();
    ASSERT_EQ(caller.snd_codecs.codecs.size(), 1u);
    EXPECT_EQ(caller.snd_codecs.codecs[0]->get_pltype(), 123);
    // The pipeline shows a channel's picture in its latest renderer; the other's host function
    // must not be handed that renderer's frames.
    ASSERT_TRUE(parlane_test::eventually([&] { return planar.frames() >= 10; }));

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
    EXPECT_EQ(callee.render_devices.size(), 2u) << "an unknown kind and an entry without a renderer are skipped";

    callee.stop_media(); // closes the recording
    int frames = 0;
    const std::string found = parlane_test::probe_video(recording);
    ASSERT_EQ(1, std::sscanf(found.c_str(), "h264,640,480,%d", &frames)) << found;
    EXPECT_GE(frames, 5);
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

} // namespace
