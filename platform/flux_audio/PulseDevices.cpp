// Microphones and speakers on the sound server: one record or playback stream each, on libpulse's
// threaded main loop, at the device's own rate and converted to the engine's here. A port asked
// for is made the device's active one first. The loop's callbacks and the engine's thread meet in
// a bounded buffer.
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "orvlog/orvlog.h"
#include "platform/flux_audio/Devices.h"
#include "platform/flux_audio/Pin.h"

namespace flux_audio {
namespace {

// What the stream needs to know of its device.
struct device_facts {
    bool found = false;
    std::string name;
    uint32_t rate = 0;
    std::string port; // the name of the port asked for, empty when it is unknown or already active
};

template <class Info>
void note_device(const Info* info, int eol, device_facts& facts, int port)
{
    if (eol != 0 || info == nullptr)
        return;
    facts.found = true;
    facts.name = info->name != nullptr ? info->name : "";
    facts.rate = info->sample_spec.rate;
    if (port >= 1 && uint32_t(port) <= info->n_ports && info->ports[port - 1] != info->active_port)
        facts.port = info->ports[port - 1]->name;
}

class pulse_stream {
public:
    pulse_stream(const std::string& device, int port, bool record) : record_(record)
    {
        loop_ = pa_threaded_mainloop_new();
        if (loop_ == nullptr || pa_threaded_mainloop_start(loop_) < 0)
            return;
        pa_threaded_mainloop_lock(loop_);
        ok_ = connect(device, port);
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
    bool server_answered() const { return answered_; }

    void read(std::span<int16_t> block)
    {
        std::lock_guard hold(lock_);
        if (buffer_)
            buffer_->take(block);
    }
    void write(std::span<const int16_t> block)
    {
        std::function<void(size_t)> ready;
        size_t blocks = 0;
        {
            std::lock_guard hold(lock_);
            if (!buffer_)
                return;
            buffer_->put(block);
            blocks = buffer_->size() / size_t(block_samples);
            if (blocks > 0)
                ready = ready_;
        }
        if (ready)
            ready(blocks);
    }
    // Recording: ready is called on the loop's thread with the blocks held after each delivery
    // that leaves one or more.
    void on_block(std::function<void(size_t)> ready)
    {
        std::lock_guard hold(lock_);
        ready_ = std::move(ready);
        if (buffer_)
            buffer_->keep_no_margin(); // each block is taken as it is delivered
    }

private:
    void take_blocks(std::span<int16_t> samples)
    {
        std::lock_guard hold(lock_);
        for (size_t at = 0; buffer_ && at < samples.size(); at += device_block_)
            buffer_->take(samples.subspan(at, std::min(device_block_, samples.size() - at)));
    }

    // Under the loop's lock: waits for the context, the device's facts and the stream.
    bool connect(const std::string& device, int port)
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
        answered_ = true;
        const device_facts facts = read_facts(device, port);
        if (!facts.found || facts.rate == 0)
            return false;
        if (!facts.port.empty())
            choose_port(facts);
        const int rate = int(facts.rate);
        {
            std::lock_guard hold(lock_);
            device_block_ = size_t(std::max(rate / 100, 1));
            // Recording converts the device's rate to the engine's, playing the other way round.
            if (record_) {
                buffer_.emplace(rate, engine_rate, microphone_held(engine_rate), microphone_cushion(engine_rate));
            } else {
                buffer_.emplace(engine_rate, rate, speaker_held(rate), 0);
                buffer_->keep_no_margin(); // the server takes a block for each one the engine puts
            }
        }
        const pa_sample_spec format{PA_SAMPLE_S16LE, facts.rate, 1};
        stream_ = pa_stream_new(context_, record_ ? "microphone" : "speaker", &format, nullptr);
        if (stream_ == nullptr)
            return false;
        pa_stream_set_state_callback(stream_, &pulse_stream::stream_signal, loop_);
        const uint32_t block_bytes = uint32_t(rate / 100) * 2;
        pa_buffer_attr attr{uint32_t(-1), 2 * block_bytes, uint32_t(-1), block_bytes, 2 * block_bytes};
        const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY);
        if (record_) {
            pa_stream_set_read_callback(stream_, &pulse_stream::readable, this);
            if (pa_stream_connect_record(stream_, facts.name.c_str(), &attr, flags) < 0)
                return false;
        } else {
            pa_stream_set_write_callback(stream_, &pulse_stream::writable, this);
            if (pa_stream_connect_playback(stream_, facts.name.c_str(), &attr, flags, nullptr, nullptr) < 0)
                return false;
        }
        for (auto state = pa_stream_get_state(stream_); state != PA_STREAM_READY; state = pa_stream_get_state(stream_)) {
            if (!PA_STREAM_IS_GOOD(state))
                return false;
            pa_threaded_mainloop_wait(loop_);
        }
        return true;
    }

    device_facts read_facts(const std::string& device, int port)
    {
        {
            std::lock_guard hold(lock_);
            asked_port_ = port;
            facts_ = {};
        }
        const char* name = !device.empty() ? device.c_str() : record_ ? "@DEFAULT_SOURCE@" : "@DEFAULT_SINK@";
        complete(record_ ? pa_context_get_source_info_by_name(context_, name, &pulse_stream::on_source, this)
                         : pa_context_get_sink_info_by_name(context_, name, &pulse_stream::on_sink, this));
        std::lock_guard hold(lock_);
        return facts_;
    }

    void choose_port(const device_facts& facts)
    {
        const auto finished = [](pa_context*, int success, void* user) {
            auto* self = static_cast<pulse_stream*>(user);
            std::lock_guard hold(self->lock_);
            self->port_chosen_ = success != 0;
            pa_threaded_mainloop_signal(self->loop_, 0);
        };
        const char* name = facts.name.c_str();
        const char* port = facts.port.c_str();
        complete(record_ ? pa_context_set_source_port_by_name(context_, name, port, finished, this)
                         : pa_context_set_sink_port_by_name(context_, name, port, finished, this));
        std::lock_guard hold(lock_);
        if (!port_chosen_)
            orvlog_error(engine_module(), "devices", "the port %s of %s could not be chosen", port, name);
    }

    // Under the loop's lock: waits for the operation's end.
    void complete(pa_operation* operation)
    {
        if (operation == nullptr)
            return;
        while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
            pa_threaded_mainloop_wait(loop_);
        pa_operation_unref(operation);
    }

    template <class Info>
    static void on_device(const Info* info, int eol, void* user)
    {
        auto* self = static_cast<pulse_stream*>(user);
        std::lock_guard hold(self->lock_);
        note_device(info, eol, self->facts_, self->asked_port_);
        pa_threaded_mainloop_signal(self->loop_, 0);
    }
    static void on_sink(pa_context*, const pa_sink_info* info, int eol, void* user) { on_device(info, eol, user); }
    static void on_source(pa_context*, const pa_source_info* info, int eol, void* user) { on_device(info, eol, user); }
    static void signal(pa_context*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); }
    static void stream_signal(pa_stream*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); }

    static void readable(pa_stream* stream, size_t, void* user)
    {
        auto* self = static_cast<pulse_stream*>(user);
        const void* data = nullptr;
        size_t bytes = 0;
        while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &data, &bytes) == 0 && bytes > 0) {
            if (data != nullptr)
                self->write(std::span<const int16_t>(static_cast<const int16_t*>(data), bytes / 2));
            pa_stream_drop(stream);
        }
    }

    static void writable(pa_stream* stream, size_t bytes, void* user)
    {
        auto* self = static_cast<pulse_stream*>(user);
        // Taken a device block at a time: the server's first request, for all of its buffer, is
        // no chunk that the buffer should keep room for.
        std::vector<int16_t> samples(bytes / 2);
        self->take_blocks(samples);
        pa_stream_write(stream, samples.data(), samples.size() * 2, nullptr, 0, PA_SEEK_RELATIVE);
    }

    bool record_;
    bool ok_ = false;
    bool answered_ = false;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    // What the loop's callbacks and the engine's thread share: the buffer and its device's block,
    // and a query's port and answers. (The loop's own lock orders the queries as well, but libpulse takes it where
    // ThreadSanitizer does not look, the library not being built with it.)
    std::mutex lock_;
    std::optional<rate_buffer> buffer_;
    std::function<void(size_t)> ready_;
    size_t device_block_ = 0; // 10 ms at the device's rate
    int asked_port_ = 0;
    device_facts facts_;
    bool port_chosen_ = false;
};

} // namespace

std::unique_ptr<sound_source> open_server_source(const std::string& name, int port, bool& no_server)
{
    auto stream = std::make_unique<pulse_stream>(name, port, true);
    no_server = !stream->server_answered();
    return source_of(std::move(stream));
}

std::unique_ptr<sound_sink> open_server_sink(const std::string& name, int port, bool& no_server)
{
    auto stream = std::make_unique<pulse_stream>(name, port, false);
    no_server = !stream->server_answered();
    return sink_of(std::move(stream));
}

} // namespace flux_audio
