/*
 * Runs a video engine against itself: pictures from a virtual camera leave one channel as RTP
 * packets, and a transport made for the tests hands them to a second channel, which rebuilds and
 * can render them. The Media fixture owns the clock, camera, engine and transport. Camera time
 * moves when a test advances the clock, so a camera test starts sending, opens the camera, then
 * takes turns between waiting for a known packet count and advancing. Other tests feed hand-built
 * RTP or RTCP packets straight into a channel and look at callbacks or statistics.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/flux_audio/flux_audio.h"
#include "platform/vidbase/Codecs.h"
#include "platform/vidbase/IOrvCoreVideo.h"
#include "platform/vidbase/Rtp.h"
#include "platform/vidbase/VidbaseTesting.h"
#include "testing/VirtualCameras.h"

using namespace parlane_test;
namespace rtp = vidbase::rtp;

namespace {

// Lets a unique_ptr hold the engine, which has to go back through its own delete function rather
// than a plain delete.
struct EngineDeleter {
    void operator()(IOrvCoreVideo::Engine* engine) const { DeleteOrvCoreVideoEngine(engine); }
};

// Forwards what one channel sends into another channel of the engine, dropping the packets
// whose numbers (counted from 0) are listed.
class Loop final : public IOrvCoreVideo::Transport {
public:
    Loop(IOrvCoreVideo::Engine& engine, int to) : engine_(engine), to_(to) {}
    int SendPacket(int, const void* data, int length) override
    {
        // The lock stays held while the packet is handed on. Once count() includes a packet,
        // ReceivedRTPPacket has therefore returned for it. The mutex is not recursive, so nothing
        // called from here may send through the same Loop or ask for its count on this thread.
        std::lock_guard hold(lock);
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        rtp::packet parsed;
        EXPECT_TRUE(rtp::parse(bytes, std::size_t(length), parsed));
        // The fixed RTP header takes 12 bytes, and the payload may add up to 1200.
        EXPECT_LE(length, 12 + 1200);
        // Recorded before the drop decision, so count() includes packets that never arrive. A
        // stored packet keeps its payload as a bare pointer, so later code should read just the
        // header fields.
        sent.push_back(parsed);
        const int number = int(sent.size()) - 1;
        if (std::find(drop.begin(), drop.end(), number) == drop.end()) {
            EXPECT_EQ(0, engine_.ReceivedRTPPacket(to_, data, length));
        }
        // A dropped packet also reports its full length, so the sender sees a normal send and the
        // loss shows up at the receiver alone.
        return length;
    }
    int SendRTCPPacket(int, const void* data, int length) override
    {
        std::lock_guard hold(lock);
        // One RTCP packet can hold several reports: rtcp counts packets, rtcp_types lists the
        // reports inside them. Nothing is forwarded, so the receiving channel gets no sender
        // report unless a test feeds it one.
        ++rtcp;
        EXPECT_TRUE(rtp::walk_rtcp(static_cast<const std::uint8_t*>(data), std::size_t(length),
                                   [&](int type, int, const std::uint8_t*, std::size_t) { rtcp_types.push_back(type); }));
        return length;
    }
    std::size_t count()
    {
        std::lock_guard hold(lock);
        return sent.size();
    }

    std::mutex lock;
    std::vector<rtp::packet> sent;
    // Fill this before sending starts, because SendPacket reads it for each packet.
    std::vector<int> drop;
    int rtcp = 0;
    std::vector<int> rtcp_types;

private:
    IOrvCoreVideo::Engine& engine_;
    int to_;
};

// One engine with a sending channel and a receiving channel. Members are built in the order they
// are declared, so the clock and the camera exist before the engine and outlive it.
class Media : public ::testing::Test {
protected:
    Media()
    {
        from = engine->CreateChannel(-1);
        to = engine->CreateChannel(-1);
        engine->ConnectCamera(from);
        // The last codec in the list is the raw one. Its pictures have a fixed size and each
        // counts as a key frame, which is what makes exact packet and frame counts possible.
        const IOrvCoreVideo::CodecInst raw = vidbase::codec_list().back();
        engine->SetSendCodec(from, raw, 0);
        engine->SetReceiveCodec(to, raw);
        engine->SetSendTransport(from, &loop);
        engine->EnableRTCP(from, true);
    }
    ~Media() override
    {
        engine->SetCaptureDevice(nullptr, 0);
        engine.reset(); // its threads may still call the transport, which goes after it
    }

    // Opens the first camera listed, or returns -1 if there is none. Call it after StartSend: the
    // first picture is taken without any advance of the clock, and the tests expect it to be sent.
    int open_camera()
    {
        char id[128] = {}, name[128] = {};
        if (engine->GetCaptureDevice(0, id, sizeof id, name, sizeof name) != 0)
            return -1;
        return engine->SetCaptureDevice(id, int(std::strlen(id)));
    }
    // 160×120 I420 is 28,800 bytes: 25 packets a frame, the last one short.
    static constexpr std::size_t per_frame = 25;
    // Waits for an exact count, not a minimum: if one frame too many has gone out, the condition
    // can no longer come true and the wait fails.
    bool frames_sent(std::size_t frames)
    {
        return eventually([&] { return loop.count() == frames * per_frame; });
    }
    IOrvCoreVideo::FrameStatistics frames(int channel)
    {
        IOrvCoreVideo::FrameStatistics statistics{};
        engine->GetFrameStatistics(channel, statistics);
        return statistics;
    }
    IOrvCoreVideo::RTCPStatistics rtcp(int channel)
    {
        IOrvCoreVideo::RTCPStatistics statistics{};
        engine->RTCPStat(channel, statistics);
        return statistics;
    }

    ManualVideoClock clock;
    VirtualCameras cameras{"pattern:160x120@30"};
    std::unique_ptr<IOrvCoreVideo::Engine, EngineDeleter> engine{GetOrvCoreVideoEngine()};
    // Built before the constructor body creates the channels, so the target is written as a
    // number: the second channel created must be channel 1, the value that ends up in `to`.
    Loop loop{*engine, 1};
    int from = -1, to = -1;
};

} // namespace

TEST_F(Media, RawFramesGoOutAsNumberedPacketsAndComeBackWhole)
{
    ASSERT_EQ(0, engine->StartSend(from));
    ASSERT_EQ(0, open_camera());
    ASSERT_TRUE(frames_sent(1));
    // At 30 frames a second a picture is due every 33.3 ms, so a step of 34 ms brings exactly one
    // more.
    clock.advance(std::chrono::milliseconds(34));
    ASSERT_TRUE(frames_sent(2));
    ASSERT_EQ(0, engine->StopSend(from));

    for (std::size_t i = 0; i < loop.sent.size(); ++i) {
        const rtp::packet& p = loop.sent[i];
        EXPECT_EQ(i % per_frame == per_frame - 1, p.marker) << i; // a frame's last packet carries the marker
        // Sequence numbers have 16 bits and may wrap within the run. The cast makes the expected
        // value wrap too: from 65530, the packet at i = 10 should carry 4.
        EXPECT_EQ(std::uint16_t(loop.sent[0].sequence + i), p.sequence);
        EXPECT_EQ(loop.sent[0].ssrc, p.ssrc);
        // Rounds i down to the first packet of its frame: 30 becomes 25. All packets of a frame
        // share one timestamp.
        EXPECT_EQ(loop.sent[i - i % per_frame].timestamp, p.timestamp);
    }
    EXPECT_EQ(3060u, loop.sent[per_frame].timestamp - loop.sent[0].timestamp); // 34 ms at 90 kHz
    EXPECT_EQ(2u, frames(from).sentKeyFrames);
    EXPECT_EQ(2u, frames(to).receivedKeyFrames);
    EXPECT_EQ(int(2 * per_frame), rtcp(to).packetsReceived);
    EXPECT_EQ(0u, rtcp(to).cumulativeLost);
    EXPECT_EQ(2, loop.rtcp); // the first frame's report, then the BYE
    // A sender report (200) and a source description (202), then the BYE (203): three reports in
    // two packets.
    EXPECT_EQ((std::vector<int>{200, 202, 203}), loop.rtcp_types);
    // The sender's total takes in RTCP as well: 50 media packets and 2 RTCP packets make 52.
    EXPECT_EQ(int(2 * per_frame + 2), rtcp(from).packetsSent);
}

TEST_F(Media, ARenderCallbackGetsEachReceivedPictureInI420UntilItIsTakenAway)
{
    // Collects what the callback is given. Its lock is needed because the engine delivers while
    // the test thread is polling count().
    struct Frames final : IOrvCoreVideo::RenderCallback {
        int FrameSizeChange(int width, int height, int) override
        {
            std::lock_guard hold(lock);
            sizes.emplace_back(width, height);
            return 0;
        }
        int DeliverFrame(unsigned char* buffer, int length, unsigned int) override
        {
            std::lock_guard hold(lock);
            EXPECT_EQ(160 * 120 * 3 / 2, length);
            std::uint32_t number = 0;
            std::uint64_t taken = 0;
            // The pattern camera stamps its number into the picture, so this shows which picture
            // arrived and not just that one did.
            EXPECT_TRUE(vidbase::testing::ReadFrameStamp(buffer, 160, 120, number, taken));
            numbers.push_back(number);
            return 0;
        }
        std::size_t count()
        {
            std::lock_guard hold(lock);
            return numbers.size();
        }
        std::mutex lock;
        std::vector<std::pair<int, int>> sizes;
        std::vector<std::uint32_t> numbers;
    } frames;
    // No channel 7 exists, so the call fails and leaves its reason in GetLastError.
    EXPECT_EQ(-1, engine->RegisterRenderCallback(7, &frames));
    EXPECT_EQ(IOrvCoreVideo::kInvalidArgument, engine->GetLastError());
    ASSERT_EQ(0, engine->RegisterRenderCallback(to, &frames)); // no render filter: the renderer alone
    ASSERT_EQ(0, engine->StartRender(to));
    ASSERT_EQ(0, engine->StartSend(from));
    ASSERT_EQ(0, open_camera());
    for (std::size_t frame = 1; frame <= 3; ++frame) {
        ASSERT_TRUE(frames_sent(frame));
        // Each picture must be delivered before the clock moves on, so the count passes through 1,
        // 2 and 3 and the exact comparison can succeed.
        ASSERT_TRUE(eventually([&] { return frames.count() == frame; }));
        clock.advance(std::chrono::milliseconds(34));
    }
    ASSERT_EQ(0, engine->RegisterRenderCallback(to, nullptr)); // waits for a delivery that runs
    ASSERT_TRUE(frames_sent(4));
    // Without this wait, the check for no further picture could pass simply because the fourth was
    // still being decoded.
    ASSERT_TRUE(eventually([&] { return vidbase::testing::DecodeIdle(*engine, to); }));
    std::lock_guard hold(frames.lock);
    EXPECT_EQ((std::vector<std::pair<int, int>>{{160, 120}}), frames.sizes);
    EXPECT_EQ((std::vector<std::uint32_t>{0, 1, 2}), frames.numbers);
}

TEST_F(Media, ALostPacketLosesItsFrameAndIsCounted)
{
    // Counting from 0, packets 25 to 49 make up the second frame. Losing number 30 costs that
    // whole frame, yet just one packet: 2 frames and 74 packets arrive out of 3 and 75.
    loop.drop = {30}; // in the second frame
    ASSERT_EQ(0, engine->StartSend(from));
    ASSERT_EQ(0, open_camera());
    for (std::size_t frame = 1; frame <= 3; ++frame) {
        ASSERT_TRUE(frames_sent(frame));
        clock.advance(std::chrono::milliseconds(34));
    }
    EXPECT_EQ(2u, frames(to).receivedKeyFrames);
    EXPECT_EQ(1u, rtcp(to).cumulativeLost);
    EXPECT_EQ(int(3 * per_frame - 1), rtcp(to).packetsReceived);
}

TEST_F(Media, OnlyAChannelGivenTheCameraSendsItsPictures)
{
    // A second sending channel, as a call without a camera has beside one with it.
    const int other = engine->CreateChannel(-1);
    // Feeds the same receiving channel but keeps its own record, so the two senders can be told
    // apart.
    Loop beside{*engine, to};
    ASSERT_EQ(0, engine->SetSendCodec(other, vidbase::codec_list().back(), 0));
    ASSERT_EQ(0, engine->SetSendTransport(other, &beside));
    ASSERT_EQ(0, engine->StartSend(other));
    ASSERT_EQ(0, engine->StartSend(from));
    ASSERT_EQ(0, open_camera());
    ASSERT_TRUE(frames_sent(1));
    clock.advance(std::chrono::milliseconds(34));
    ASSERT_TRUE(frames_sent(2));
    EXPECT_EQ(0u, beside.count());
    EXPECT_EQ(0u, frames(other).sentKeyFrames);

    // The camera goes over to the other channel.
    ASSERT_EQ(0, engine->DisconnectCamera(from));
    ASSERT_EQ(0, engine->ConnectCamera(other));
    clock.advance(std::chrono::milliseconds(34));
    // Waiting for the new sender's full frame first gives the next check its meaning: the picture
    // has been taken and sent, and the old channel still stands at 50 packets.
    ASSERT_TRUE(eventually([&] { return beside.count() == per_frame; }));
    EXPECT_EQ(2 * per_frame, loop.count());

    EXPECT_EQ(-1, engine->ConnectCamera(99));
    EXPECT_EQ(IOrvCoreVideo::kInvalidArgument, engine->GetLastError());
}

TEST_F(Media, FramesAboveTheCodecRateAreDropped)
{
    IOrvCoreVideo::CodecInst slow = vidbase::codec_list().back();
    // Ten frames a second means 100 ms between frames. The camera's pictures at 34 and 68 ms come
    // too early and are dropped; the one at 102 ms goes out.
    slow.frameRate = 10;
    ASSERT_EQ(0, engine->SetSendCodec(from, slow, 0));
    ASSERT_EQ(0, engine->StartSend(from));
    ASSERT_EQ(0, open_camera());
    ASSERT_TRUE(frames_sent(1));
    for (int i = 0; i < 3; ++i) {
        clock.advance(std::chrono::milliseconds(34));
        // A dropped picture leaves no packets to wait for, so the clock itself is asked before the
        // next step.
        ASSERT_TRUE(clock.seen());
    }
    EXPECT_TRUE(frames_sent(2)); // the fourth camera frame, 102 ms on
    EXPECT_EQ(2u, frames(from).sentKeyFrames);
}

namespace {

// Counts key frame requests and ignores the other events. The counter has no lock: the test reads
// it straight after the calls, so the callback has to run before ReceivedRTCPPacket returns.
struct KeyFrameRequests final : IOrvCoreVideo::ChannelCallback {
    void IncomingRate(int, int, int) override {}
    void IncomingCodecChanged(int, int, int, int) override {}
    void IncomingCSRCChanged(int, unsigned int, bool) override {}
    void CodecConfigParameters(int, const unsigned char*, int) override {}
    void RequestNewKeyFrame(int) override { ++asked; }
    void SendRate(int, int, int) override {}
    int asked = 0;
};

} // namespace

TEST_F(Media, APictureLossOrIntraRequestAsksForAKeyFrame)
{
    KeyFrameRequests requests;
    ASSERT_EQ(0, engine->SetChannelCallback(from, &requests));
    // In these RTCP packets the length field holds the number of 32-bit words less one: 2 stands
    // for 12 bytes, 4 for 20 and 3 for 16. The arrays must agree with it.
    const std::uint8_t pli[] = {0x81, 206, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2};
    const std::uint8_t fir[] = {0x84, 206, 0, 4, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 1, 0, 0, 0};
    const std::uint8_t nack[] = {0x81, 205, 0, 3, 0, 0, 0, 1, 0, 0, 0, 2, 0, 5, 0, 0};
    EXPECT_EQ(0, engine->ReceivedRTCPPacket(from, pli, sizeof pli));
    EXPECT_EQ(0, engine->ReceivedRTCPPacket(from, fir, sizeof fir));
    // Asks for a packet to be sent again, not for a picture: it is accepted but does not raise the
    // count.
    EXPECT_EQ(0, engine->ReceivedRTCPPacket(from, nack, sizeof nack));
    // Eleven bytes with a length field that promises twelve: the packet is refused and must not
    // count as a request, so the total stays at 2.
    EXPECT_EQ(-1, engine->ReceivedRTCPPacket(from, pli, sizeof pli - 1));
    EXPECT_EQ(2, requests.asked);
    // The engine outlives this local object, so the callback is taken away before the test ends.
    EXPECT_EQ(0, engine->SetChannelCallback(from, nullptr));
}

namespace {

// Keeps the changes in the order they are reported, since the test compares the order too.
struct SourceChanges final : IOrvCoreVideo::ChannelCallback {
    void IncomingRate(int, int, int) override {}
    void IncomingCodecChanged(int, int, int, int) override {}
    void IncomingCSRCChanged(int, unsigned int csrc, bool added) override { changes.emplace_back(csrc, added); }
    void CodecConfigParameters(int, const unsigned char*, int) override {}
    void RequestNewKeyFrame(int) override {}
    void SendRate(int, int, int) override {}
    std::vector<std::pair<unsigned, bool>> changes;
};

// The middle 32 bits of the NTP time `ago` before now, as report blocks carry it.
std::uint32_t ntp_middle(std::chrono::milliseconds ago)
{
    using namespace std::chrono;
    const auto since_1970 = duration_cast<nanoseconds>(system_clock::now().time_since_epoch() - ago).count();
    // NTP counts seconds from 1900, the system clock from 1970; the constant is the distance
    // between them.
    const std::uint64_t seconds = std::uint64_t(since_1970 / 1000000000) + 2208988800u;
    // Turns nanoseconds into 1/2^32 seconds: half a second gives 0x80000000. The remainder is
    // below 2^30, so the shift by 32 stays within 64 bits.
    const std::uint64_t fraction = (std::uint64_t(since_1970 % 1000000000) << 32) / 1000000000;
    // The low 16 bits of the seconds land above the top 16 bits of the fraction, and the cast cuts
    // off the rest. The result counts in units of 1/65536 second.
    return std::uint32_t(seconds << 16 | fraction >> 16);
}

} // namespace

TEST_F(Media, ContributingSourcesThatComeAndGoAreReported)
{
    SourceChanges changes;
    ASSERT_EQ(0, engine->SetChannelCallback(to, &changes));
    const auto packet = [](std::uint16_t sequence, std::vector<std::uint32_t> csrcs) {
        // The 12-byte header, four bytes for each contributing source, and four bytes of payload.
        std::vector<std::uint8_t> p(12 + 4 * csrcs.size() + 4, 0);
        // Version 2 in the top bits, the number of sources in the low four: two sources give 0x82.
        // More than 15 would spill into the other flags.
        p[0] = std::uint8_t(0x80 | csrcs.size());
        p[1] = 99; // no receive codec: only the header counts
        rtp::write16(p.data() + 2, sequence);
        for (std::size_t i = 0; i < csrcs.size(); ++i)
            rtp::write32(p.data() + 12 + 4 * i, csrcs[i]);
        return p;
    };
    for (const auto& p : {packet(1, {7, 8}), packet(2, {7, 8}), packet(3, {8, 9}), packet(4, {})})
        ASSERT_EQ(0, engine->ReceivedRTPPacket(to, p.data(), int(p.size())));
    // The second packet repeats the first and reports nothing. The third loses 7 and gains 9, and
    // the loss is reported first. The fourth lists no sources, so 8 and 9 go.
    EXPECT_EQ((std::vector<std::pair<unsigned, bool>>{{7, true}, {8, true}, {7, false}, {9, true}, {8, false}, {9, false}}),
              changes.changes);
    EXPECT_EQ(0, engine->SetChannelCallback(to, nullptr));
}

TEST_F(Media, TheRoundTripComesFromTheReportAboutWhatTheChannelSends)
{
    ASSERT_EQ(0, engine->StartSend(from));
    ASSERT_EQ(0, open_camera());
    ASSERT_TRUE(frames_sent(1));
    // The report block must name the source the channel really sends with, so it is read from a
    // packet that went out.
    const std::uint32_t ssrc = loop.sent[0].ssrc;
    // A receiver report whose block says our report of 100 ms ago was held 50 ms at the peer.
    std::uint8_t report[32] = {0x81, 201, 0, 7, 0, 0, 0, 5};
    rtp::write32(report + 8, ssrc);
    rtp::write32(report + 24, ntp_middle(std::chrono::milliseconds(100)));
    // The hold time is also in 1/65536 second: 65536 / 20 = 3276, just under 50 ms.
    rtp::write32(report + 28, 65536 / 20);
    ASSERT_EQ(0, engine->ReceivedRTCPPacket(from, report, sizeof report));
    const int rtt = rtcp(from).rttMs;
    // 100 ms since the report less 50 ms held leaves about 50 ms. The lower bound allows for
    // rounding, the upper one for a slow machine.
    EXPECT_GE(rtt, 45);
    EXPECT_LT(rtt, 1000);
    rtp::write32(report + 8, ssrc + 1); // about another source: ignored
    // If this block were used, the round trip would rise to about 850 ms, so an unchanged value
    // proves that it was ignored.
    rtp::write32(report + 24, ntp_middle(std::chrono::milliseconds(900)));
    ASSERT_EQ(0, engine->ReceivedRTCPPacket(from, report, sizeof report));
    EXPECT_EQ(rtt, rtcp(from).rttMs);
}

namespace {

// The voice engine's side of lip synchronisation: the sender's time of the audio played now, as
// the test sets it, and the engine it was asked about.
struct Playout {
    // The voice engine structure is filled with a plain function pointer, so the state has to be
    // static. This returns true in either case: whether audio is playing is told by the first
    // field of `now`.
    static bool get(tag_service_handle engine, flux_audio_playout_info* info)
    {
        std::lock_guard hold(lock);
        asked = engine;
        *info = now;
        return true;
    }
    static void set(bool known, std::uint32_t sender_ntp)
    {
        std::lock_guard hold(lock);
        now = {known ? 1 : 0, sender_ntp, 60};
    }
    static inline std::mutex lock;
    static inline flux_audio_playout_info now{};
    static inline tag_service_handle asked = nullptr;
};

} // namespace

TEST_F(Media, AReceivedFrameWaitsForTheAudioOfItsCaptureTimeAtMostASecond)
{
    struct Arrivals final : IOrvCoreVideo::RenderCallback {
        int FrameSizeChange(int, int, int) override { return 0; }
        int DeliverFrame(unsigned char*, int, unsigned int) override
        {
            std::lock_guard hold(lock);
            times.push_back(std::chrono::steady_clock::now());
            return 0;
        }
        std::size_t count()
        {
            std::lock_guard hold(lock);
            return times.size();
        }
        std::mutex lock;
        std::vector<std::chrono::steady_clock::time_point> times;
    } arrivals;
    // Static, because the engine is destroyed in the fixture's destructor, after the test's locals
    // are gone.
    static const flux_audio_voice_engine voice{&Playout::get};
    ASSERT_EQ(0, engine->SetVoiceEngine(const_cast<flux_audio_voice_engine*>(&voice)));
    ASSERT_EQ(0, engine->SetAudioChannel(to, 5));
    ASSERT_EQ(0, engine->RegisterRenderCallback(to, &arrivals));
    ASSERT_EQ(0, engine->StartRender(to));
    ASSERT_EQ(0, engine->StartSend(from));
    ASSERT_EQ(0, open_camera());
    // The picture taken on opening has to be out of the way, so that each case below waits for
    // exactly one new arrival.
    ASSERT_TRUE(eventually([&] { return arrivals.count() == 1; }));

    constexpr std::uint32_t frame_ntp = 0x56780000; // the NTP time the report gives the next frame
    // Milliseconds to 1/65536 second: 400 gives 26214. A negative value wraps, and subtracting it
    // from an NTP time then moves that time forward, as the case with audio ahead needs.
    const auto ms = [](int value) { return std::uint32_t(std::int64_t(value) * 65536 / 1000); };
    struct Case {
        const char* what;
        bool report, known;
        int audio_behind_ms; // how far the audio played lags behind the frame's capture
        int at_least_ms, below_ms;
    };
    // The case without a report has to come first, since the later ones give the channel a report.
    // The time bounds leave room for scheduling: 400 ms of lag must hold the frame for at least
    // 380, and 3000 is cut to about 1000.
    const Case cases[] = {
        {"no sender report: at once", false, true, 300, 0, 250},
        {"no audio played: at once", true, false, 300, 0, 250},
        {"the audio is ahead: at once", true, true, -200, 0, 250},
        {"held until the audio of its time plays", true, true, 400, 380, 900},
        {"never more than a second", true, true, 3000, 980, 1800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The camera takes the next frame when the clock reaches this time.
        const auto next = vidbase::testing::Now() + std::chrono::milliseconds(34);
        if (c.report) {
            std::uint8_t report[28] = {0x80, 200, 0, 6};
            // The middle 32 bits of the report's NTP time must equal frame_ntp, so its upper half
            // goes into the low end of the seconds and its lower half into the top of the
            // fraction.
            rtp::write32(report + 8, frame_ntp >> 16);
            rtp::write32(report + 12, (frame_ntp & 0xffff) << 16);
            // Nanoseconds × 9 / 100000 gives 90 kHz ticks: 34 ms is 3060. This ties the next
            // frame's RTP time to frame_ntp, so it must arrive before the clock advances.
            rtp::write32(report + 16, std::uint32_t(next.count() * 9 / 100000)); // at 90 kHz
            ASSERT_EQ(0, engine->ReceivedRTCPPacket(to, report, sizeof report));
        }
        Playout::set(c.known, frame_ntp - ms(c.audio_behind_ms));
        const std::size_t before = arrivals.count();
        // The hold is measured in real time on the steady clock; the manual clock drives just the
        // camera.
        const auto sent = std::chrono::steady_clock::now();
        clock.advance(std::chrono::milliseconds(34));
        ASSERT_TRUE(eventually([&] { return arrivals.count() == before + 1; }));
        std::lock_guard hold(arrivals.lock);
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(arrivals.times.back() - sent).count();
        EXPECT_GE(waited, c.at_least_ms);
        EXPECT_LT(waited, c.below_ms);
    }
    ASSERT_EQ(0, engine->RegisterRenderCallback(to, nullptr));
    std::lock_guard hold(Playout::lock);
    // The audio channel number given above, 5, reaches the voice engine as its handle.
    EXPECT_EQ(reinterpret_cast<tag_service_handle>(std::uintptr_t(5)), Playout::asked);
}
