// Coded video between two channels of an engine over loopback UDP, through a relay that impairs
// the packets; the receiver's feedback goes back to the sender directly.
#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/vidbase/Codecs.h"
#include "platform/vidbase/IOrvCoreVideo.h"
#include "platform/vidbase/Rtp.h"
#include "testing/ImpairmentRelay.h"
#include "testing/VirtualCameras.h"

using namespace parlane_test;
using namespace std::chrono_literals;

namespace {

struct EngineDeleter {
    void operator()(IOrvCoreVideo::Engine* engine) const { DeleteOrvCoreVideoEngine(engine); }
};

// The sender's RTP to the relay, counting the packets and the frames (their last packets, which
// carry the marker bit); its RTCP is only counted.
class UdpOut final : public IOrvCoreVideo::Transport {
public:
    explicit UdpOut(std::uint16_t to) : to_(to) { fd_ = loopback_udp_socket(own_); }
    ~UdpOut() override { ::close(fd_); }
    int SendPacket(int, const void* data, int length) override
    {
        send_to_loopback(fd_, to_, data, std::size_t(length));
        ++sent;
        if (length > 1 && (static_cast<const std::uint8_t*>(data)[1] & 0x80) != 0)
            ++frames;
        return length;
    }
    int SendRTCPPacket(int, const void*, int length) override { return length; }
    std::atomic<unsigned long> sent{0}, frames{0};

private:
    std::uint16_t to_, own_ = 0;
    int fd_;
};

// The receiver's feedback, straight into the sender's channel; picture loss indications are
// timed on the engine's clock.
class Feedback final : public IOrvCoreVideo::Transport {
public:
    Feedback(IOrvCoreVideo::Engine& engine, int to, const ManualVideoClock& clock)
        : engine_(engine), to_(to), clock_(clock)
    {
    }
    int SendPacket(int, const void*, int) override { return -1; }
    int SendRTCPPacket(int, const void* data, int length) override
    {
        bool pli = false;
        vidbase::rtp::walk_rtcp(static_cast<const std::uint8_t*>(data), std::size_t(length),
                                [&](int type, int format, const std::uint8_t*, std::size_t) {
                                    pli |= type == 206 && format == 1;
                                });
        if (pli) {
            last_pli = clock_.now().count();
            ++plis;
        }
        engine_.ReceivedRTCPPacket(to_, data, length);
        return length;
    }
    std::atomic<int> plis{0};
    std::atomic<std::int64_t> last_pli{-1};

private:
    IOrvCoreVideo::Engine& engine_;
    int to_;
    const ManualVideoClock& clock_;
};

// Decoded pictures, timed by the capture time the pattern camera stamped into them (or, where
// coding blurred the stamp, by the engine's clock).
class Pictures final : public IOrvCoreVideo::RenderFilter {
public:
    explicit Pictures(const ManualVideoClock& clock) : clock_(clock) {}
    void Transform(unsigned char* frame, int length, int width, int height) override
    {
        EXPECT_EQ(std::size_t(width) * height * 3 / 2, std::size_t(length));
        std::uint32_t number;
        std::uint64_t captured;
        last = vidbase::testing::ReadFrameStamp(frame, width, height, number, captured) ? std::int64_t(captured)
                                                                                         : clock_.now().count();
        ++count;
    }
    void Transform(IOrvCoreVideo::Yuv420Image&) override {}
    std::atomic<int> count{0};
    std::atomic<std::int64_t> last{-1};

private:
    const ManualVideoClock& clock_;
};

// What the receiving channel reports of the stream.
struct Reports final : IOrvCoreVideo::ChannelCallback {
    void IncomingRate(int, int frameRate, int) override { rate = frameRate; }
    void IncomingCodecChanged(int, int payloadType, int width, int height) override
    {
        std::lock_guard hold(lock);
        codec = {payloadType, width, height};
    }
    void IncomingCSRCChanged(int, unsigned int, bool) override {}
    void CodecConfigParameters(int, const unsigned char* parameters, int length) override
    {
        std::lock_guard hold(lock);
        config.assign(parameters, parameters + length);
    }
    void RequestNewKeyFrame(int) override {}
    void SendRate(int, int, int) override {}
    std::mutex lock;
    std::vector<int> codec;
    std::vector<unsigned char> config;
    std::atomic<int> rate{-1};
};

// A UDP socket of its own on loopback.
struct UdpIn {
    UdpIn() { fd = loopback_udp_socket(port); }
    ~UdpIn() { ::close(fd); }
    std::uint16_t port = 0;
    int fd = -1;
};

class CodedMedia : public ::testing::Test {
protected:
    CodedMedia()
    {
        from = engine->CreateChannel(-1);
        to = engine->CreateChannel(-1);
        engine->ConnectCamera(from);
        IOrvCoreVideo::CodecInst h264 = vidbase::codec_list()[1];
        h264.width = 320;
        h264.height = 240;
        h264.bitRate = 500;
        engine->SetSendCodec(from, h264, 0);
        engine->SetSendTransport(from, &out);
        engine->EnableRTCP(from, true);
        engine->SetSendTransport(to, &feedback);
        engine->EnableRTCP(to, true);
        engine->RegisterRenderFilter(to, &pictures);
        engine->SetChannelCallback(to, &reports);
        receiver = std::thread([this] { receive(); });
    }
    ~CodedMedia() override
    {
        engine->SetCaptureDevice(nullptr, 0);
        engine->SetChannelCallback(to, nullptr);
        ending = true;
        receiver.join();
        engine.reset(); // its threads may still call the filter and the transports, which go after it
    }

    void receive()
    {
        std::vector<std::uint8_t> buffer(65536);
        while (!ending) {
            pollfd wait{in.fd, POLLIN, 0};
            if (::poll(&wait, 1, 20) <= 0)
                continue;
            const ssize_t got = ::recv(in.fd, buffer.data(), buffer.size(), 0);
            if (got > 0)
                engine->ReceivedRTPPacket(to, buffer.data(), int(got));
            ++received;
        }
    }
    int open_camera()
    {
        char id[128] = {}, name[128] = {};
        if (engine->GetCaptureDevice(0, id, sizeof id, name, sizeof name) != 0)
            return -1;
        return engine->SetCaptureDevice(id, int(std::strlen(id)));
    }
    IOrvCoreVideo::FrameStatistics frames(int channel)
    {
        IOrvCoreVideo::FrameStatistics s{};
        engine->GetFrameStatistics(channel, s);
        return s;
    }
    unsigned frames_out()
    {
        const auto s = frames(from);
        return s.sentKeyFrames + s.sentDeltaFrames + s.zeroEncodeFrames;
    }
    // The next camera frame, coded, sent, relayed and taken in by the receiver. The engine counts
    // a frame before it sends its packets.
    void step()
    {
        const unsigned before = frames_out();
        clock.advance(34ms);
        ASSERT_TRUE(eventually([&] { return frames_out() > before; }));
        ASSERT_TRUE(eventually([&] {
            const auto s = frames(from);
            return out.frames >= s.sentKeyFrames + s.sentDeltaFrames;
        }));
        ASSERT_TRUE(eventually([&] { return relay.seen() >= out.sent; }));
        ASSERT_TRUE(eventually([&] { return received >= relay.passed(); }));
        ASSERT_TRUE(eventually([&] { return vidbase::testing::DecodeIdle(*engine, to); }));
    }

    ManualVideoClock clock;
    VirtualCameras cameras{"pattern:320x240@30"};
    std::unique_ptr<IOrvCoreVideo::Engine, EngineDeleter> engine{GetOrvCoreVideoEngine()};
    int from = -1, to = -1;
    UdpIn in;
    ImpairmentRelay relay{in.port};
    UdpOut out{relay.port()};
    Feedback feedback{*engine, 0, clock};
    Pictures pictures{clock};
    Reports reports;
    std::atomic<bool> ending{false};
    std::atomic<unsigned long> received{0};
    std::thread receiver;
};

} // namespace

TEST_F(CodedMedia, ImpairedStreamsKeepGoingAndAPictureFollowsTheKeyFrameRequest)
{
    struct Case {
        const char* name;
        ImpairmentRelay::Impairment impairment;
        bool losses; // packets go missing, so losses are counted and a key frame is asked for
    };
    const Case cases[] = {
        {"1 % loss", {1, 0, false, false}, true}, // may drop nothing in a short run
        {"10 % loss", {10, 0, false, false}, true},
        {"reordering by three", {0, 3, false, false}, false},
        {"duplicates", {0, 0, true, false}, false},
        {"cut datagrams", {0, 0, false, true}, false},
    };
    ASSERT_EQ(0, engine->StartSend(from));
    ASSERT_EQ(0, open_camera());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IOrvCoreVideo::RTCPStatistics before{};
        engine->RTCPStat(to, before);
        const int plis_before = feedback.plis;
        const int pictures_before = pictures.count;
        const unsigned long dropped_before = relay.dropped();
        relay.set(c.impairment);
        for (int frame = 0; frame < 60; ++frame)
            ASSERT_NO_FATAL_FAILURE(step());
        relay.set({});
        // Clean again: within a second of the last key frame request a picture comes.
        for (int frame = 0; frame < 30; ++frame)
            ASSERT_NO_FATAL_FAILURE(step());
        if (feedback.plis > plis_before) {
            const std::int64_t asked = feedback.last_pli;
            for (int frame = 0; frame < 30 && pictures.last < asked; ++frame)
                ASSERT_NO_FATAL_FAILURE(step());
            ASSERT_TRUE(eventually([&] { return pictures.last >= asked; }));
            EXPECT_LE(pictures.last - asked, std::chrono::nanoseconds(1s).count());
        }
        IOrvCoreVideo::RTCPStatistics after{};
        engine->RTCPStat(to, after);
        EXPECT_TRUE(eventually([&] { return pictures.count > pictures_before; }));
        if (c.losses) {
            const unsigned long dropped = relay.dropped() - dropped_before;
            EXPECT_EQ(dropped, after.cumulativeLost - before.cumulativeLost);
            if (dropped > 0) {
                EXPECT_GT(feedback.plis, plis_before);
            }
        } else if (!c.impairment.cut) {
            // Nothing is missing (a duplicate counts as received, RFC 3550 A.3), so nothing is asked for.
            EXPECT_LE(after.cumulativeLost, before.cumulativeLost);
            EXPECT_EQ(feedback.plis, plis_before);
            EXPECT_TRUE(eventually([&] { return pictures.count - pictures_before >= 85; })); // every frame
        }
    }
    const auto sent = frames(from);
    EXPECT_GE(sent.sentKeyFrames, 2u); // the first and at least one asked for
    std::lock_guard hold(reports.lock);
    EXPECT_EQ((std::vector<int>{126, 320, 240}), reports.codec);
    ASSERT_EQ(3u, reports.config.size());
    EXPECT_EQ(0x42, reports.config[0]) << "baseline";
    EXPECT_NEAR(30, reports.rate, 2); // frames a second of the engine's clock
}
