// Microphones and speakers on the sound server: one record or playback stream each, on libpulse's
// threaded main loop, at the engine's rate (the server converts). The loop's callbacks and the
// engine's thread meet in a bounded buffer.
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <deque>
#include <mutex>

#include "platform/flux_audio/Devices.h"

namespace flux_audio {

namespace {

constexpr size_t held_samples = engine_rate * 3 / 10; // 300 ms

class pulse_stream {
public:
    pulse_stream(const std::string& device, bool record) : record_(record)
    {
        loop_ = pa_threaded_mainloop_new();
        if (loop_ == nullptr || pa_threaded_mainloop_start(loop_) < 0)
            return;
        pa_threaded_mainloop_lock(loop_);
        ok_ = connect(device);
        pa_threaded_mainloop_unlock(loop_);
    }
    ~pulse_stream()
    {
        if (loop_ == nullptr)
            return;
        pa_threaded_mainloop_stop(loop_);
        if (stream_ != nullptr) {
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
        }
        if (context_ != nullptr) {
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
        pa_threaded_mainloop_free(loop_);
    }
    pulse_stream(const pulse_stream&) = delete;
    pulse_stream& operator=(const pulse_stream&) = delete;

    bool ok() const { return ok_; }

    void take(std::span<int16_t> block)
    {
        std::lock_guard hold(lock_);
        for (auto& s : block) {
            s = held_.empty() ? 0 : held_.front();
            if (!held_.empty())
                held_.pop_front();
        }
    }
    void give(std::span<const int16_t> block)
    {
        std::lock_guard hold(lock_);
        held_.insert(held_.end(), block.begin(), block.end());
        while (held_.size() > held_samples)
            held_.pop_front();
    }

private:
    // Under the loop's lock: waits for the context and the stream to be ready.
    bool connect(const std::string& device)
    {
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Parlane voice");
        if (context_ == nullptr)
            return false;
        pa_context_set_state_callback(context_, &pulse_stream::signal, loop_);
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return false;
        for (auto state = pa_context_get_state(context_); state != PA_CONTEXT_READY; state = pa_context_get_state(context_)) {
            if (!PA_CONTEXT_IS_GOOD(state))
                return false;
            pa_threaded_mainloop_wait(loop_);
        }
        const pa_sample_spec format{PA_SAMPLE_S16LE, uint32_t(engine_rate), 1};
        stream_ = pa_stream_new(context_, record_ ? "microphone" : "speaker", &format, nullptr);
        if (stream_ == nullptr)
            return false;
        pa_stream_set_state_callback(stream_, &pulse_stream::stream_signal, loop_);
        const uint32_t block_bytes = block_samples * 2;
        pa_buffer_attr attr{uint32_t(-1), 4 * block_bytes, uint32_t(-1), uint32_t(-1), 2 * block_bytes};
        const char* name = device.empty() ? nullptr : device.c_str();
        const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY);
        if (record_) {
            pa_stream_set_read_callback(stream_, &pulse_stream::readable, this);
            if (pa_stream_connect_record(stream_, name, &attr, flags) < 0)
                return false;
        } else {
            pa_stream_set_write_callback(stream_, &pulse_stream::writable, this);
            if (pa_stream_connect_playback(stream_, name, &attr, flags, nullptr, nullptr) < 0)
                return false;
        }
        for (auto state = pa_stream_get_state(stream_); state != PA_STREAM_READY; state = pa_stream_get_state(stream_)) {
            if (!PA_STREAM_IS_GOOD(state))
                return false;
            pa_threaded_mainloop_wait(loop_);
        }
        return true;
    }

    static void signal(pa_context*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); }
    static void stream_signal(pa_stream*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); }

    static void readable(pa_stream* stream, size_t, void* user)
    {
        auto* self = static_cast<pulse_stream*>(user);
        const void* data = nullptr;
        size_t bytes = 0;
        while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &data, &bytes) == 0 && bytes > 0) {
            if (data != nullptr)
                self->give(std::span<const int16_t>(static_cast<const int16_t*>(data), bytes / 2));
            pa_stream_drop(stream);
        }
    }

    static void writable(pa_stream* stream, size_t bytes, void* user)
    {
        auto* self = static_cast<pulse_stream*>(user);
        std::vector<int16_t> samples(bytes / 2);
        self->take(samples);
        pa_stream_write(stream, samples.data(), samples.size() * 2, nullptr, 0, PA_SEEK_RELATIVE);
    }

    bool record_;
    bool ok_ = false;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    std::mutex lock_;
    std::deque<int16_t> held_;
};

class pulse_source final : public sound_source {
public:
    explicit pulse_source(std::unique_ptr<pulse_stream> stream) : stream_(std::move(stream)) {}
    void read(std::span<int16_t> block) override { stream_->take(block); }

private:
    std::unique_ptr<pulse_stream> stream_;
};

class pulse_sink final : public sound_sink {
public:
    explicit pulse_sink(std::unique_ptr<pulse_stream> stream) : stream_(std::move(stream)) {}
    void write(std::span<const int16_t> block) override { stream_->give(block); }

private:
    std::unique_ptr<pulse_stream> stream_;
};

} // namespace

std::unique_ptr<sound_source> open_server_source(const std::string& name)
{
    auto stream = std::make_unique<pulse_stream>(name, true);
    return stream->ok() ? std::make_unique<pulse_source>(std::move(stream)) : nullptr;
}

std::unique_ptr<sound_sink> open_server_sink(const std::string& name)
{
    auto stream = std::make_unique<pulse_stream>(name, false);
    return stream->ok() ? std::make_unique<pulse_sink>(std::move(stream)) : nullptr;
}

} // namespace flux_audio
