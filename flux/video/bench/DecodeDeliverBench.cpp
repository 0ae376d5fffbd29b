// The receive side from packet to picture: the RTP packets of a 640×480 clip of the pattern camera
// fed through an input pin, depacketized, decoded and handed to an external I420 frame callback,
// in frames per second, beside bare libavcodec decoding the same access units in one thread and
// copying out the planes.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "flux/video/bench/BareCoders.h"
#include "flux/video/bench/BenchPipeline.h"
#include "flux/video/flux_video.h"
#include "platform/vidbase/Payload.h"
#include "platform/vidbase/Rtp.h"
#include "testing/BenchPairs.h"

namespace {

constexpr int width = 640, height = 480, clip_frames = 60, kilobits = 500;
constexpr std::size_t frame_size = std::size_t(width) * height * 3 / 2;
// The feeder keeps at most this many frames ahead of the callback, well inside the decode queue;
// once that many are out it waits for half of them, so that it is woken once for several frames.
constexpr long in_flight = 24;

using packet = std::vector<std::uint8_t>;

struct Clip {
    std::vector<std::vector<packet>> frames; // each frame's RTP packets, the first a key frame
    std::vector<std::vector<std::uint8_t>> units; // the same frames' access units, padded
    std::vector<std::size_t> unit_sizes;
};

// The RTP packets a pipeline's output pin writes, and the frames they end.
struct PacketRecorder {
    static void callback(int code, void* data, void* user)
    {
        auto& self = *static_cast<PacketRecorder*>(user);
        auto& write = *static_cast<flux_ed_write_data*>(data);
        write.written = int(write.data.len);
        if (code != flux_event_write_rtp || write.data.len < vidbase::rtp::header_size)
            return;
        {
            std::lock_guard hold(self.lock);
            self.packets.emplace_back(write.data.data, write.data.data + write.data.len);
        }
        if (write.data.data[1] & 0x80)
            self.frames.add();
    }
    std::mutex lock;
    std::vector<packet> packets;
    flux_bench::frame_count frames;
};

[[noreturn]] void give_up(const char* why)
{
    std::fprintf(stderr, "no clip: %s\n", why);
    std::exit(1);
}

// Sends the pattern camera through a pipeline's send path once and keeps what it wrote.
std::vector<packet> record_packets(long frames)
{
    flux_bench::bench_cameras cameras("pattern:640x480@30");
    tag_service_handle pipeline = flux_bench::start_pipeline();
    flux_video_codec_list h264 = flux_bench::h264_codec(pipeline, width, height, kilobits);
    PacketRecorder recorder;
    const flux_bench::sending pins = flux_bench::start_sending(pipeline, h264, &PacketRecorder::callback, &recorder);
    const bool recorded = recorder.frames.wait_for(frames, std::chrono::seconds(60));
    flux_bench::stop_sending(pipeline, pins);
    flux_bench::end_pipeline(pipeline);
    if (!recorded)
        give_up("the send path sent too few frames");
    std::lock_guard hold(recorder.lock);
    return std::move(recorder.packets);
}

// The clip, recorded on first use: clip_frames frames from the first key frame on.
const Clip& clip()
{
    static const Clip recorded = [] {
        Clip c;
        auto depacketizer = vidbase::payload::make_depacketizer(vidbase::payload::format::h264);
        std::vector<packet> frame;
        for (packet& p : record_packets(clip_frames + 30)) {
            vidbase::rtp::packet parsed;
            if (!vidbase::rtp::parse(p.data(), p.size(), parsed) || !depacketizer->add(parsed))
                give_up("the send path wrote a packet that does not parse");
            frame.push_back(std::move(p));
            if (!depacketizer->ready())
                continue;
            const vidbase::payload::frame& unit = depacketizer->completed();
            if ((!c.frames.empty() || unit.key) && c.frames.size() < std::size_t(clip_frames)) {
                c.frames.push_back(std::move(frame));
                c.units.push_back(flux_bench::bare_decoder::padded(unit.data));
                c.unit_sizes.push_back(unit.data.size());
            }
            frame.clear();
        }
        if (c.frames.size() < std::size_t(clip_frames))
            give_up("no key frame early enough");
        return c;
    }();
    return recorded;
}

// The host's I420 frame callback: counts the frames of the clip's size.
void count_frame(unsigned char*, int length, void* user)
{
    if (std::size_t(length) == frame_size)
        static_cast<flux_bench::frame_count*>(user)->add();
}

// Feeds the clip's frames into an input pin over and over, each pass renumbered so that it
// follows on from the one before.
class Feeder {
public:
    Feeder(tag_pin_dummy* pin, const Clip& clip) : pin_(pin), clip_(clip) {}
    void feed_next()
    {
        timestamp_ += 90000 / 30;
        for (const packet& p : clip_.frames[std::size_t(fed_) % clip_.frames.size()]) {
            scratch_ = p;
            vidbase::rtp::write16(scratch_.data() + 2, sequence_++);
            vidbase::rtp::write32(scratch_.data() + 4, timestamp_);
            const flux_data data{std::uint32_t(scratch_.size()), scratch_.data()};
            flux_video_recieved_transport_data(pin_, &data);
        }
        ++fed_;
    }
    long fed() const { return fed_; }

private:
    tag_pin_dummy* pin_;
    const Clip& clip_;
    packet scratch_;
    std::uint16_t sequence_ = 0;
    std::uint32_t timestamp_ = 0;
    long fed_ = 0;
};

void DecodedThroughThePins(benchmark::State& state)
{
    const Clip& c = clip(); // recorded before this run's pipeline starts
    tag_service_handle pipeline = flux_bench::start_pipeline();
    flux_video_codec_list h264 = flux_bench::h264_codec(pipeline, width, height, kilobits);
    flux_bench::frame_count delivered;
    const flux_bench::receiving pins = flux_bench::start_receiving(pipeline, h264, &count_frame, &delivered);
    Feeder feeder(pins.input, c);
    for (int n = 0; n < 10; ++n) // warmed up: the renderer started and the decoder made
        feeder.feed_next();
    if (!delivered.wait_for(feeder.fed()))
        state.SkipWithError("the warm-up frames never reached the callback");
    {
        benchpairs::Timed timed(state, "video decode and deliver", benchpairs::Side::Ours, "frames/s");
        for (auto _ : state) {
            const bool full = feeder.fed() - delivered.value() >= in_flight;
            if (full && !delivered.wait_for(feeder.fed() - in_flight / 2)) {
                state.SkipWithError("frames were lost on the way to the callback");
                break;
            }
            feeder.feed_next();
        }
        if (!delivered.wait_for(feeder.fed()))
            state.SkipWithError("the last frames never reached the callback");
    }
    flux_bench::stop_receiving(pipeline, pins);
    flux_bench::end_pipeline(pipeline);
}
BENCHMARK(DecodedThroughThePins)->Repetitions(5)->UseRealTime();

void DecodedByBareLibavcodec(benchmark::State& state)
{
    const Clip& c = clip();
    flux_bench::bare_decoder decoder;
    std::vector<std::uint8_t> picture;
    std::size_t n = 0;
    benchpairs::Timed timed(state, "video decode and deliver", benchpairs::Side::Peer, "frames/s");
    for (auto _ : state) {
        const std::size_t at = n++ % c.units.size();
        if (!decoder.decode(c.units[at].data(), c.unit_sizes[at], picture)) {
            state.SkipWithError("libavcodec gave no picture");
            break;
        }
        benchmark::DoNotOptimize(picture.data());
    }
}
BENCHMARK(DecodedByBareLibavcodec)->Repetitions(5)->UseRealTime();

} // namespace
