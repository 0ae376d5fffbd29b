// Where the engine's sound comes from and goes to: the virtual devices that the setting
// "FluxAudioVirtualDevices" names (tone:<Hz>[@<rate>], file:<wav> sources and sink:<wav> sinks,
// and the two ends of a simulated room, room:<name> as a sink and
// room:<name>,<delay ms>,<attenuation dB>[,<talker's wav>] as a source, whose speaker's sound comes
// back into its microphone), read and written in 10-ms blocks at the engine's rate.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace flux_audio {

constexpr int engine_rate = 16000;
constexpr int block_samples = engine_rate / 100; // one 10-ms block
// What a real device's stream holds between the device and the engine, in samples at that rate.
// A microphone's starts being taken once it holds a cushion of a block (widened to one of the
// device's deliveries and a block, see rate_buffer), so that the delay through it stays steady, as
// the echo canceller needs; a speaker's starts at once (the device keeps its own). Above the bound
// the oldest samples go: after a stall of either side, more would stay as latency the call hears
// and the echo canceller does not reach.
constexpr size_t microphone_cushion(int rate) { return size_t(rate) / 100; }   // 10 ms
constexpr size_t microphone_held(int rate) { return size_t(rate) * 12 / 100; } // 120 ms
constexpr size_t speaker_held(int rate) { return size_t(rate) * 6 / 100; }     // 60 ms

class sound_source {
public:
    virtual ~sound_source() = default;
    // Fills one block at the engine's rate.
    virtual void read(std::span<int16_t> block) = 0;
    // A device that delivers on its own clock calls ready with the blocks it holds, from its own
    // thread, each time a delivery leaves it holding one or more, and says true; the engine then
    // reads them as they come rather than on a timer of its own, whose phase would leave each
    // block waiting up to a block's time.
    virtual bool on_block(std::function<void(size_t blocks)> /*ready*/) { return false; }
};

class sound_sink {
public:
    virtual ~sound_sink() = default;
    virtual void write(std::span<const int16_t> block) = 0;
};

// A real device's stream, which reads or writes blocks at the engine's rate, as a source or a sink;
// null when the stream did not open.
template <class Stream>
class stream_source final : public sound_source {
public:
    explicit stream_source(std::unique_ptr<Stream> stream) : stream_(std::move(stream)) {}
    void read(std::span<int16_t> block) override { stream_->read(block); }
    bool on_block(std::function<void(size_t)> ready) override
    {
        if constexpr (requires { stream_->on_block(std::move(ready)); }) {
            stream_->on_block(std::move(ready));
            return true;
        }
        return false;
    }

private:
    std::unique_ptr<Stream> stream_;
};
template <class Stream>
class stream_sink final : public sound_sink {
public:
    explicit stream_sink(std::unique_ptr<Stream> stream) : stream_(std::move(stream)) {}
    void write(std::span<const int16_t> block) override { stream_->write(block); }

private:
    std::unique_ptr<Stream> stream_;
};
template <class Stream>
std::unique_ptr<sound_source> source_of(std::unique_ptr<Stream> stream)
{
    return stream->ok() ? std::make_unique<stream_source<Stream>>(std::move(stream)) : nullptr;
}
template <class Stream>
std::unique_ptr<sound_sink> sink_of(std::unique_ptr<Stream> stream)
{
    return stream->ok() ? std::make_unique<stream_sink<Stream>>(std::move(stream)) : nullptr;
}

// The device named by a unique id, virtual or real (an empty id: the system's default), with the
// port to choose on it (0: leave it as it is); null when it cannot be opened. A real device is the
// sound server's and, when no server answers, ALSA's.
std::unique_ptr<sound_source> open_source(const std::string& id, int port = 0);
std::unique_ptr<sound_sink> open_sink(const std::string& id, int port = 0);
// A source or sink of the sound server by name (empty: its default), at the device's own rate;
// null when it cannot be opened, and no_server set when no server answered.
std::unique_ptr<sound_source> open_server_source(const std::string& name, int port, bool& no_server);
std::unique_ptr<sound_sink> open_server_sink(const std::string& name, int port, bool& no_server);
// An ALSA PCM by name (empty: "default"), at a rate the hardware runs without converting.
std::unique_ptr<sound_source> open_alsa_source(const std::string& name);
std::unique_ptr<sound_sink> open_alsa_sink(const std::string& name);

// Converts blocks between two rates (speexdsp's resampler); the identity when they are equal.
class rate_converter {
public:
    rate_converter(int from, int to);
    ~rate_converter();
    rate_converter(const rate_converter&) = delete;
    rate_converter& operator=(const rate_converter&) = delete;
    void convert(std::span<const int16_t> in, std::vector<int16_t>& out);

private:
    void* state_ = nullptr;
    int from_, to_;
};

// Samples on their way between a device at its own rate and the engine: converted as they are
// put, held up to a bound (the oldest go first), and taken in blocks. Taking starts once a
// cushion is held and, after running dry (the block is padded with silence), waits for it again,
// so the delay through the buffer stays steady, as the echo canceller needs. A device that puts
// or takes larger chunks widens both to fit them: a cushion (when there is one) of a chunk each
// way, and a bound of two of the larger, so that no chunk is lost to it; the chunks counted are
// the largest of the last second or two of taking, so that a burst at the start does not count.
// What stays held beyond need is latency: when for a whole second of taking the buffer never ran
// dry and never held less than half a take's chunk after a take, the oldest samples above that
// go, at once. A burst at the start or after a stall thus leaves no lasting delay, and the rare cut keeps
// the delay steady otherwise. Some puts and takes need no half take as margin, and for them the cut
// leaves nothing held after a take: a taker that takes each block as it is delivered, and a
// speaker whose server takes a block for each one put (half a block held could not cover a put that
// comes after its take, only halve the gap it leaves, and it would delay every sample).
class rate_buffer {
public:
    rate_buffer(int from, int to, size_t bound, size_t cushion)
        : converter_(from, to), bound_(bound), cushion_(cushion), window_(size_t(to))
    {
    }
    void put(std::span<const int16_t> samples);
    void take(std::span<int16_t> out);
    size_t size() const { return held_.size(); }
    // Nothing held as margin after a take.
    void keep_no_margin() { no_margin_ = true; }

private:
    struct chunks {
        size_t put = 0, take = 0; // the largest of each
    };
    size_t largest_put() const { return std::max(chunks_.put, last_chunks_.put); }
    size_t largest_take() const { return std::max(chunks_.take, last_chunks_.take); }
    size_t bound() const { return std::max(bound_, 2 * std::max(largest_put(), largest_take())); }
    size_t cushion() const { return cushion_ == 0 ? 0 : std::max(cushion_, largest_put() + largest_take()); }
    // After a take of that many samples: notes the least held, and at a second's end cuts the
    // excess and begins the next second.
    void after_take(size_t asked);

    rate_converter converter_;
    std::vector<int16_t> converted_;
    std::deque<int16_t> held_;
    size_t bound_, cushion_;
    bool flowing_ = false;
    const size_t window_; // a second of samples taken
    chunks chunks_, last_chunks_; // of this second and of the one before
    size_t window_taken_ = 0;
    size_t least_held_ = SIZE_MAX;
    bool ran_dry_ = false;
    bool no_margin_ = false;
};

} // namespace flux_audio
