// ffmpeg as the real RTP peer of a pipeline, both ways, on loopback UDP ports the test picks:
// ffmpeg's H.264 and H.263 streams fed into the input pins are decoded, and what the capture and
// output pins send is decoded by ffmpeg from an SDP the test writes, close to the camera's picture.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "flux/video/tests/PipelineFixture.h"
#include "testing/ImpairmentRelay.h"

using namespace flux_test;

namespace {

// An RTP port and the RTCP port above it, both bound on loopback.
struct PortPair {
    // Draws loopback ports until one is even and the port above it can be bound too: 40001 is
    // closed and drawn again, 40002 is kept if 40003 is free. Success leaves through the break,
    // before the close that ends a failed attempt. After a hundred failures both descriptors are
    // -1, so a test must check rtcp before it uses the pair.
    PortPair()
    {
        for (int attempt = 0; attempt < 100 && rtcp < 0; ++attempt) {
            rtp = parlane_test::loopback_udp_socket(port);
            if (port % 2 == 0 && port < 65535) {
                rtcp = bind_port(std::uint16_t(port + 1));
                if (rtcp >= 0)
                    break;
            }
            ::close(rtp);
            rtp = -1;
        }
        // Asks for 4 MiB (4 << 20 is 4,194,304 bytes) so that a burst of packets can wait in the
        // kernel. A dropped packet would raise the loss figure that the decoding test expects
        // unchanged. The result is ignored, as the kernel may grant less.
        const int big = 4 << 20;
        ::setsockopt(rtp, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    }
    ~PortPair()
    {
        close_all();
    }
    // Can be called again, by hand and then by the destructor, because the descriptors go back to
    // -1 and a later call finds nothing to close.
    void close_all()
    {
        if (rtp >= 0)
            ::close(rtp);
        if (rtcp >= 0)
            ::close(rtcp);
        rtp = rtcp = -1;
    }
    // Gives a bound socket that the caller must close, or -1 when the port is taken, which makes
    // the constructor try another pair.
    static int bind_port(std::uint16_t wanted)
    {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(wanted);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            return fd;
        ::close(fd);
        return -1;
    }
    std::uint16_t port = 0;
    int rtp = -1, rtcp = -1;
};

// Runs a shell command (bounded by timeout(1)) on a thread of its own.
class Program {
public:
    // The command is captured by value, because the parameter is gone before the thread ends. The
    // status member is declared before the thread and so is initialised first; the other way
    // round, its -1 could overwrite a result already stored.
    explicit Program(std::string command) : thread_([this, command] { status = std::system(command.c_str()); }) {}
    // Destroying a joinable std::thread terminates the process, so a test that leaves early
    // through an ASSERT still waits here, at most as long as the command's own time limit.
    ~Program() { join(); }
    void join()
    {
        if (thread_.joinable())
            thread_.join();
    }
    // The value std::system returned, 0 for a command that succeeded. It means something only
    // after join(); until the command ends it stays -1.
    std::atomic<int> status{-1};

private:
    std::thread thread_;
};

// Host callback codes of the pipeline, with the values of the incoming-codec event.
struct HostEvents {
    static void callback(int code, void* data, void* user)
    {
        auto& self = *static_cast<HostEvents*>(user);
        std::lock_guard hold(self.lock);
        // The event carries three integers, which the test compares with payload type, width and
        // height in that order. They are copied under the lock, and the last event wins.
        if (code == flux_video_event_incoming_codec) {
            const int* values = static_cast<const int*>(data);
            self.codec = {values[0], values[1], values[2]};
        }
        if (code == flux_video_event_incoming_rate)
            ++self.rates;
    }
    // Returns a copy made under the lock, so a test can poll it while the callback replaces the
    // values. It is empty until the first event.
    std::vector<int> incoming_codec()
    {
        std::lock_guard hold(lock);
        return codec;
    }
    std::mutex lock;
    std::vector<int> codec;
    int rates = 0;
};

// Frame and RTCP figures of every channel of the default engine.
struct EngineFigures {
    unsigned decoded = 0, errors = 0;
    std::int64_t received = 0, lost = 0;
};
// The sums cover whatever the shared engine has counted so far, so callers compare two snapshots
// and do not read one as an absolute figure.
EngineFigures figures(IOrvCoreVideo::Engine& engine)
{
    EngineFigures all;
    for (int channel = 0; channel < 256; ++channel) {
        IOrvCoreVideo::FrameStatistics frames{};
        IOrvCoreVideo::RTCPStatistics rtcp{};
        // A channel counts only if both queries succeed, which keeps the frame figures and the
        // RTCP figures about the same set of channels.
        if (engine.GetFrameStatistics(channel, frames) != 0 || engine.RTCPStat(channel, rtcp) != 0)
            continue;
        all.decoded += frames.receivedKeyFrames + frames.receivedDeltaFrames;
        all.errors += frames.errorDecodeFrames;
        all.received += rtcp.packetsReceived;
        all.lost += rtcp.cumulativeLost;
    }
    return all;
}

class FfmpegPeer : public PipelineTest {};

} // namespace

TEST_F(FfmpegPeer, StreamsOfFfmpegAreDecodedFromTheInputPins)
{
    struct Case {
        const char* name;
        const char* encoder; // ffmpeg's arguments for the stream
        int width, height, payload_type;
    };
    // H.263 allows only a few fixed picture sizes, hence 352x288 in the second case, and 34 is its
    // static RTP payload type. H.264 has no static type and takes a number from the dynamic range.
    const Case cases[] = {
        {"H.264", "-c:v libx264 -profile:v baseline -pix_fmt yuv420p", 320, 240, 123},
        {"H.263", "-c:v h263 -rtpflags rfc2190 -mb_info 1000 -ps 1000", 352, 288, 34},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken anew for each case: without it, the thirty frames decoded for H.264 would already
        // satisfy the H.263 case.
        const EngineFigures before = figures(default_engine());
        Pipeline pipeline;
        HostEvents events;
        flux_video_register_callback(pipeline, &HostEvents::callback, &events);
        flux_video_codec_list codecs{};
        // The receive list holds every codec the pipeline reports, so one setup serves both cases.
        codecs.numCodecs = flux_video_count_codecs(pipeline);
        for (int i = 0; i < codecs.numCodecs; ++i)
            flux_video_get_codec_info(pipeline, i, &codecs.codecs[i]);
        const flux_video_transport_input_pin_info rtp_info{flux_pin_rtp_input, {}};
        const flux_video_transport_input_pin_info rtcp_info{flux_pin_rtcp_input, {}};
        tag_pin_dummy* rtp = flux_video_create_transport_input_pin(pipeline, &rtp_info);
        tag_pin_dummy* rtcp = flux_video_create_transport_input_pin(pipeline, &rtcp_info);
        ASSERT_TRUE(flux_video_update_recv_codec(pipeline, rtp, &codecs));
        flux_video_pin_start(pipeline, rtp);
        flux_video_pin_start(pipeline, rtcp);

        PortPair ports;
        ASSERT_GE(ports.rtcp, 0);
        UdpFeeder host(ports.rtp, rtp, ports.rtcp, rtcp);
        // The -re option paces the source at its own rate, so thirty frames take about a second
        // and do not arrive in one burst. The packet size keeps each datagram below a usual
        // Ethernet MTU.
        Program ffmpeg("timeout 60 ffmpeg -hide_banner -loglevel error -re -f lavfi -i testsrc=size=" +
                       std::to_string(c.width) + "x" + std::to_string(c.height) + ":rate=30 -frames:v 30 " +
                       c.encoder + " -payload_type " + std::to_string(c.payload_type) + " -f rtp 'rtp://127.0.0.1:" +
                       std::to_string(ports.port) + "?pkt_size=1200'");
        ffmpeg.join();
        EXPECT_EQ(0, ffmpeg.status);
        // Packets may still be on their way to the decoder when ffmpeg exits, so the count is
        // polled.
        EXPECT_TRUE(parlane_test::eventually([&] { return figures(default_engine()).decoded - before.decoded >= 30; }));
        EXPECT_TRUE(parlane_test::eventually([&] { return events.incoming_codec().size() == 3; }));
        EXPECT_EQ((std::vector<int>{c.payload_type, c.width, c.height}), events.incoming_codec());
        const EngineFigures after = figures(default_engine());
        EXPECT_EQ(after.errors, before.errors);
        EXPECT_GT(after.received, before.received);
        EXPECT_EQ(after.lost, before.lost);
        host.stop();
        flux_video_pin_stop(pipeline, rtp);
        flux_video_pin_stop(pipeline, rtcp);
    }
}

namespace {

// Sends what the output pin writes to ffmpeg's ports, and asks for a key frame through the RTCP
// input pin every fifteen frames, so that ffmpeg finds one whenever it began listening.
struct ToFfmpeg {
    static void callback(int code, void* data, void* user)
    {
        auto& self = *static_cast<ToFfmpeg*>(user);
        auto& write = *static_cast<flux_ed_write_data*>(data);
        // Each event is answered as wholly written, before the code is looked at and whatever the
        // send below does.
        write.written = int(write.data.len);
        if (code != flux_event_write_rtp && code != flux_event_write_rtcp)
            return;
        const bool rtp = code == flux_event_write_rtp;
        parlane_test::send_to_loopback(self.fd, std::uint16_t(self.port + (rtp ? 0 : 1)), write.data.data,
                                       write.data.len);
        // The marker bit ends a picture in H.264 over RTP, so this counts pictures and not
        // packets. The increment comes last in the condition and is reached for marked RTP packets
        // only: the 15th, 30th and 45th picture each cause a request.
        if (rtp && (write.data.data[1] & 0x80) && ++self.frames % 15 == 0) {
            // An RTCP length field counts 32-bit words less one, so the 2 here stands for three
            // words, the twelve bytes of the array.
            std::uint8_t pli[] = {0x81, 206, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0};
            const flux_data request{sizeof pli, pli};
            flux_video_recieved_transport_data(self.rtcp_in, &request);
        }
    }
    int fd = -1;
    std::uint16_t port = 0;
    // Must be set before the output pin starts, since the callback uses it without a check.
    tag_pin_dummy* rtcp_in = nullptr;
    std::atomic<int> frames{0};
};

} // namespace

TEST_F(FfmpegPeer, WhatTheOutputPinSendsIsDecodedByFfmpegCloseToTheCamerasPicture)
{
    constexpr int width = 640, height = 480, frames = 30;
    parlane_test::VirtualCameras cameras("pattern:640x480@30");
    const std::string sdp = cameras.dir() + "/stream.sdp", decoded = cameras.dir() + "/decoded.yuv";
    PortPair ports;
    ASSERT_GE(ports.rtcp, 0);
    const std::uint16_t port = ports.port;
    ports.close_all(); // ffmpeg binds them
    // The temporary stream is closed at the end of this statement, so the whole SDP is on disk
    // before ffmpeg opens it.
    std::ofstream(sdp) << "v=0\no=- 0 0 IN IP4 127.0.0.1\ns=parlane\nc=IN IP4 127.0.0.1\nt=0 0\nm=video " << port
                       << " RTP/AVP 126\na=rtpmap:126 H264/90000\na=fmtp:126 packetization-mode=1\n";
    // The whitelist is needed because an SDP read from a file leads ffmpeg on to the rtp and udp
    // protocols. It ends by itself after thirty pictures; if too few arrive, timeout ends it with
    // a non-zero status.
    Program ffmpeg("timeout 60 ffmpeg -hide_banner -loglevel fatal -protocol_whitelist file,udp,rtp -i " + sdp +
                   " -frames:v " + std::to_string(frames) + " -f rawvideo -pix_fmt yuv420p -y " + decoded);

    Pipeline pipeline;
    flux_video_codec_list h264{};
    ASSERT_TRUE(flux_video_get_codec_info(pipeline, 1, &h264.codecs[0]));
    ASSERT_STREQ("H264", h264.codecs[0].plname);
    h264.codecs[0].width = width;
    h264.codecs[0].height = height;
    h264.codecs[0].bitRate = 500;
    h264.numCodecs = 1;
    ToFfmpeg out;
    std::uint16_t own = 0;
    out.fd = parlane_test::loopback_udp_socket(own);
    out.port = port;
    const flux_video_transport_input_pin_info rtcp_info{flux_pin_rtcp_input, {}};
    out.rtcp_in = flux_video_create_transport_input_pin(pipeline, &rtcp_info);
    flux_video_pin_start(pipeline, out.rtcp_in);
    const flux_video_transport_output_pin_info out_info{flux_pin_rtp_output, {}, 1};
    tag_pin_dummy* output = flux_video_create_transport_output_pin(pipeline, &out_info);
    ASSERT_TRUE(flux_video_update_send_codec(pipeline, output, &h264));
    // Registered before the start, so that the pin's first packet already has somewhere to go.
    flux_video_pin_register_cb(pipeline, output, &ToFfmpeg::callback, &out);
    flux_video_pin_start(pipeline, output);
    const flux_video_capture_pin_info camera_info{nullptr};
    tag_pin_dummy* camera = flux_video_create_capture_pin(pipeline, &camera_info);
    flux_video_pin_start(pipeline, camera);
    // The camera and the output pin must keep running until here, because ffmpeg ends only when it
    // has its thirty pictures.
    ffmpeg.join();
    flux_video_pin_stop(pipeline, camera);
    // The pin stops before the socket is closed, since a stop can itself write a last RTCP packet
    // through the callback.
    flux_video_pin_stop(pipeline, output);
    ::close(out.fd);
    ASSERT_EQ(0, ffmpeg.status);

    // Each decoded picture is matched to the camera's by the frame number stamped into it.
    std::ifstream in(decoded, std::ios::binary);
    // One YUV 4:2:0 picture: a full luma plane and two quarter-size chroma planes, 640 x 480 x 3 /
    // 2 = 460,800 bytes.
    std::vector<unsigned char> picture(std::size_t(width) * height * 3 / 2);
    double psnr_sum = 0;
    int matched = 0;
    // A picture cut short at the end of the file fails the read and ends the loop without being
    // measured.
    while (in.read(reinterpret_cast<char*>(picture.data()), std::streamsize(picture.size()))) {
        if (const auto psnr = parlane_test::PatternPsnr(picture.data(), width, height)) {
            // Identical pictures have an infinite PSNR; the cap keeps one of them from hiding bad
            // ones in the mean.
            psnr_sum += std::min(*psnr, 99.0);
            ++matched;
        }
    }
    // Twenty of the thirty pictures must be matched. Being an ASSERT, it also keeps the division
    // below from running with zero matches.
    ASSERT_GE(matched, frames * 2 / 3);
    EXPECT_GE(psnr_sum / matched, 30.0);
    RecordProperty("mean_psnr", std::to_string(psnr_sum / matched));
}
