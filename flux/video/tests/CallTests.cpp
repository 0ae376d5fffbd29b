// A video call between two pipelines over UDP on loopback: pipeline A (pattern camera, capture and
// transport output pins) sends through an impairing relay to pipeline B (transport input pins and
// an external renderer); B's RTCP goes straight back to A. Frames are paced one at a time on the
// engine's manual clock, each step waiting until the frame has been decoded and rendered.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include "flux/video/flux_video_service.h"
#include "flux/video/system.h"
#include "flux/video/tests/PipelineFixture.h"
#include "testing/ImpairmentRelay.h"

using namespace flux_test;
using parlane_test::eventually;
using parlane_test::ImpairmentRelay;

namespace {

// A pipeline's RTP and RTCP ports on loopback, fed into its transport input pins once started.
struct UdpEndpoint {
    UdpEndpoint()
    {
        rtp = parlane_test::loopback_udp_socket(rtp_port);
        rtcp = parlane_test::loopback_udp_socket(rtcp_port);
    }
    ~UdpEndpoint()
    {
        stop();
        ::close(rtp);
        ::close(rtcp);
    }
    void start(tag_pin_dummy* rtp_pin, tag_pin_dummy* rtcp_pin) { feeder.emplace(rtp, rtp_pin, rtcp, rtcp_pin); }
    void stop() { feeder.reset(); }
    unsigned long rtp_fed() const { return feeder ? feeder->rtp_fed.load() : 0; }
    unsigned long rtcp_fed() const { return feeder ? feeder->rtcp_fed.load() : 0; }

    std::uint16_t rtp_port = 0, rtcp_port = 0;
    int rtp = -1, rtcp = -1;
    std::optional<UdpFeeder> feeder;
};

// What an output pin writes goes out of a socket of its own: RTP to one port (none: dropped),
// RTCP to another.
struct UdpWriter {
    UdpWriter(std::uint16_t rtp, std::uint16_t rtcp) : rtp_to(rtp), rtcp_to(rtcp)
    {
        std::uint16_t own = 0;
        fd = parlane_test::loopback_udp_socket(own);
    }
    ~UdpWriter() { ::close(fd); }
    static void callback(int code, void* data, void* user)
    {
        auto& self = *static_cast<UdpWriter*>(user);
        auto& write = *static_cast<flux_ed_write_data*>(data);
        const std::uint16_t to = code == flux_event_write_rtp ? self.rtp_to : self.rtcp_to;
        if (to != 0)
            parlane_test::send_to_loopback(self.fd, to, write.data.data, write.data.len);
        if (code != flux_event_write_rtp && to != 0)
            ++self.rtcp_sent;
        if (code == flux_event_write_rtp && to != 0) {
            ++self.rtp_sent;
            if (write.data.len > 1 && (write.data.data[1] & 0x80) != 0)
                ++self.frames_sent; // the marker: the frame's last packet
        }
        write.written = int(write.data.len);
    }
    std::uint16_t rtp_to, rtcp_to;
    int fd = -1;
    std::atomic<unsigned long> rtp_sent{0}, frames_sent{0}, rtcp_sent{0};
};

// Host callback codes of a pipeline, with the int words of the payloads that carry them.
struct Codes {
    static void callback(int code, void* data, void* user)
    {
        auto& self = *static_cast<Codes*>(user);
        const int* words = static_cast<const int*>(data);
        const int count = code == flux_video_event_incoming_codec ? 3 : code == flux_video_event_incoming_rate ? 2 : 0;
        std::vector<int> entry{code};
        entry.insert(entry.end(), words, words + count);
        std::lock_guard hold(self.lock);
        self.seen.push_back(entry);
    }
    std::vector<std::vector<int>> of(int code)
    {
        std::lock_guard hold(lock);
        std::vector<std::vector<int>> found;
        std::copy_if(seen.begin(), seen.end(), std::back_inserter(found), [&](const auto& e) { return e[0] == code; });
        return found;
    }
    std::mutex lock;
    std::vector<std::vector<int>> seen;
};

class Call : public PipelineTest {
protected:
    Call()
    {
        flux_video_codec_list h264{};
        EXPECT_TRUE(flux_video_get_codec_info(a, 1, &h264.codecs[0]));
        payload_type = h264.codecs[0].pltype;
        h264.codecs[0].width = 320;
        h264.codecs[0].height = 240;
        h264.numCodecs = 1;
        EXPECT_NE(nullptr, flux_video_register_callback(a, &Codes::callback, &a_codes));
        EXPECT_NE(nullptr, flux_video_register_callback(b, &Codes::callback, &b_codes));

        // B: input pins fed from its ports, the external renderer, and an output pin that carries
        // its RTCP back to A (its own media goes nowhere).
        const flux_video_transport_input_pin_info rtp_info{flux_pin_rtp_input, {}}, rtcp_info{flux_pin_rtcp_input, {}};
        b_rtp = flux_video_create_transport_input_pin(b, &rtp_info);
        EXPECT_TRUE(flux_video_update_recv_codec(b, b_rtp, &h264));
        b_rtcp = flux_video_create_transport_input_pin(b, &rtcp_info);
        const flux_video_rendering_info shown = sink.record();
        renderer = flux_video_create_rendering_device_pin(b, &shown);
        const flux_video_transport_output_pin_info out_info{flux_pin_rtp_output, {}, 1};
        b_out = flux_video_create_transport_output_pin(b, &out_info);
        EXPECT_TRUE(flux_video_update_send_codec(b, b_out, &h264));
        EXPECT_NE(nullptr, flux_video_pin_register_cb(b, b_out, &UdpWriter::callback, &b_writer));
        for (tag_pin_dummy* pin : {b_rtp, b_rtcp, renderer, b_out})
            flux_video_pin_start(b, pin);
        EXPECT_TRUE(eventually([&] { return b_codes.of(flux_video_event_pin_started).size() == 4; }));
        b_ends.start(b_rtp, b_rtcp);

        // A: the camera and the output pin, whose RTP goes through the relay; its RTCP input.
        a_rtcp = flux_video_create_transport_input_pin(a, &rtcp_info);
        flux_video_pin_start(a, a_rtcp);
        a_ends.start(nullptr, a_rtcp);
        a_out = flux_video_create_transport_output_pin(a, &out_info);
        EXPECT_TRUE(flux_video_update_send_codec(a, a_out, &h264));
        EXPECT_NE(nullptr, flux_video_pin_register_cb(a, a_out, &UdpWriter::callback, &a_writer));
        flux_video_pin_start(a, a_out);
        const flux_video_capture_pin_info camera_info{nullptr};
        camera = flux_video_create_capture_pin(a, &camera_info);
        flux_video_pin_start(a, camera);
    }
    ~Call() override
    {
        flux_video_pin_stop(a, camera);
        a_ends.stop();
        b_ends.stop();
    }

    static int channel(tag_service_handle pipeline)
    {
        return orvcl::sf::service::from_handle<flux_video::service>(pipeline)->get_system().channel();
    }
    IOrvCoreVideo::FrameStatistics frames(tag_service_handle pipeline)
    {
        IOrvCoreVideo::FrameStatistics statistics{};
        default_engine().GetFrameStatistics(channel(pipeline), statistics);
        return statistics;
    }
    // Frames A has sent whole, or coded to nothing.
    unsigned long frames_out() { return a_writer.frames_sent + frames(a).zeroEncodeFrames; }
    // The next camera frame: coded and sent by A, through the relay, taken in, decoded and
    // rendered by B, before the clock moves on.
    void step()
    {
        const unsigned long before = frames_out();
        clock.advance(std::chrono::nanoseconds(1000000000 / 15 + 1));
        ASSERT_NO_FATAL_FAILURE(settle(before));
    }
    void settle(unsigned long sent_before)
    {
        ASSERT_TRUE(eventually([&] { return frames_out() > sent_before; }));
        ASSERT_TRUE(eventually([&] { return relay.passed() + relay.dropped() >= a_writer.rtp_sent; }));
        ASSERT_TRUE(eventually([&] { return b_ends.rtp_fed() >= relay.passed(); }));
        ASSERT_TRUE(eventually([&] { return vidbase::testing::DecodeIdle(default_engine(), channel(b)); }));
        // Reports and picture-loss requests written so far (also by the decoding just waited
        // for) have reached the other side before the next frame is taken.
        ASSERT_TRUE(eventually([&] { return a_ends.rtcp_fed() >= b_writer.rtcp_sent; }));
        ASSERT_TRUE(eventually([&] { return b_ends.rtcp_fed() >= a_writer.rtcp_sent; }));
    }
    std::vector<std::uint32_t> numbers()
    {
        return sink.read([&] { return sink.numbers; });
    }

    // What the pipelines call into outlives them: they are ended first.
    parlane_test::ManualVideoClock clock;
    Codes a_codes, b_codes;
    FrameSink sink;
    UdpEndpoint a_ends, b_ends;
    ImpairmentRelay relay{b_ends.rtp_port};
    UdpWriter a_writer{relay.port(), b_ends.rtcp_port}, b_writer{0, a_ends.rtcp_port};
    Pipeline a, b;
    int payload_type = -1;
    tag_pin_dummy *a_out = nullptr, *a_rtcp = nullptr, *camera = nullptr;
    tag_pin_dummy *b_rtp = nullptr, *b_rtcp = nullptr, *b_out = nullptr, *renderer = nullptr;
};

} // namespace

TEST_F(Call, FramesArriveInOrderAndAfterLossesAPictureLossIndicationBringsThePictureBack)
{
    ASSERT_NO_FATAL_FAILURE(settle(0)); // the camera's first frame
    for (int frame = 0; frame < 20; ++frame)
        ASSERT_NO_FATAL_FAILURE(step());
    const std::vector<std::uint32_t> before_loss = numbers();
    EXPECT_EQ(21u, before_loss.size()); // every frame
    EXPECT_TRUE(a_codes.of(flux_video_event_key_frame).empty()); // nothing lost: nothing asked for

    relay.set({100, 0, false, false});
    for (int frame = 0; frame < 5; ++frame)
        ASSERT_NO_FATAL_FAILURE(step());
    relay.set({});
    EXPECT_EQ(before_loss, numbers()); // no picture came through

    // The loss is noticed, B asks A for a key frame, and pictures come again.
    for (int frame = 0; frame < 30 && numbers().size() == before_loss.size(); ++frame)
        ASSERT_NO_FATAL_FAILURE(step());
    ASSERT_GT(numbers().size(), before_loss.size());
    EXPECT_TRUE(eventually([&] { return !a_codes.of(flux_video_event_key_frame).empty(); }));
    EXPECT_GE(frames(a).sentKeyFrames, 2u); // the first, and the one asked for
    for (int frame = 0; frame < 5; ++frame)
        ASSERT_NO_FATAL_FAILURE(step());

    const std::vector<std::uint32_t> all = numbers();
    EXPECT_TRUE(std::adjacent_find(all.begin(), all.end(), std::greater_equal<>()) == all.end())
        << "frames arrive in the order of the pattern's numbers";
    EXPECT_GT(all.back(), before_loss.back() + 5); // the frames lost are skipped
    EXPECT_EQ((std::vector<std::vector<int>>{{flux_video_event_incoming_codec, payload_type, 320, 240}}),
              b_codes.of(flux_video_event_incoming_codec));
    const auto rates = b_codes.of(flux_video_event_incoming_rate);
    ASSERT_FALSE(rates.empty());
    EXPECT_EQ(15, rates.front()[1]);
    for (std::size_t i = 1; i < rates.size(); ++i)
        EXPECT_NE(rates[i - 1][1], rates[i][1]) << "the incoming frame rate is reported once per change";
}
