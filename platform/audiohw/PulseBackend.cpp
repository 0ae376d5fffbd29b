// The sound server's view: every sink is an output device and every source that is not a sink's
// monitor an input device; a device's ports are its data sources. The session runs a private
// main loop on the calling thread and ends before the call returns.
#include <pulse/pulseaudio.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "platform/audiohw/AudioHardware.h"

namespace audiohw {
namespace {

constexpr auto answer_bound = std::chrono::seconds(2); // a server that takes longer is taken as none

// Device ids: sinks odd, sources even, so that both kinds share one id space.
std::uint32_t sink_id(std::uint32_t index)
{
    return 1 + 2 * index;
}
std::uint32_t source_id(std::uint32_t index)
{
    return 2 + 2 * index;
}

template <class Port>
void add_ports(device& d, direction side, Port* const* ports, std::uint32_t count, const Port* active)
{
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::int32_t id = std::int32_t(i) + 1;
        d.sources[int(side)].push_back({id, ports[i]->description ? ports[i]->description : ports[i]->name});
        if (ports[i] == active)
            d.current_source[int(side)] = id;
    }
}

template <class Info>
device make_device(const Info& info, std::uint32_t id, direction side)
{
    device d;
    d.id = id;
    d.uid = info.name ? info.name : "";
    d.name = info.description ? info.description : d.uid;
    const char* product = info.proplist ? pa_proplist_gets(info.proplist, "device.product.name") : nullptr;
    d.model_uid = product ? product : info.driver ? info.driver : "";
    d.channels[int(side)] = info.sample_spec.channels;
    add_ports(d, side, info.ports, info.n_ports, info.active_port);
    return d;
}

class session {
public:
    session() : loop_(pa_mainloop_new())
    {
        if (loop_)
            context_ = pa_context_new(pa_mainloop_get_api(loop_), "Parlane");
    }
    ~session()
    {
        if (context_) {
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
        if (loop_)
            pa_mainloop_free(loop_);
    }
    session(const session&) = delete;
    session& operator=(const session&) = delete;

    bool connect()
    {
        if (!context_ || pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return false;
        return run_until([this] {
            const auto state = pa_context_get_state(context_);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        }) && pa_context_get_state(context_) == PA_CONTEXT_READY;
    }

    // Runs one query to its end.
    bool complete(pa_operation* operation)
    {
        if (!operation)
            return false;
        const bool done = run_until([operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
        pa_operation_unref(operation);
        return done;
    }

    pa_context* context() { return context_; }

private:
    bool run_until(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + answer_bound;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline || pa_mainloop_prepare(loop_, 50 * 1000) < 0 ||
                pa_mainloop_poll(loop_) < 0 || pa_mainloop_dispatch(loop_) < 0)
                return false;
        }
        return true;
    }

    pa_mainloop* loop_;
    pa_context* context_ = nullptr;
};

struct reading {
    hardware found;
    std::string default_sink, default_source;
};

void on_server(pa_context*, const pa_server_info* info, void* user)
{
    auto& r = *static_cast<reading*>(user);
    r.default_sink = info && info->default_sink_name ? info->default_sink_name : "";
    r.default_source = info && info->default_source_name ? info->default_source_name : "";
}

void on_sink(pa_context*, const pa_sink_info* info, int eol, void* user)
{
    if (eol == 0 && info)
        static_cast<reading*>(user)->found.devices.push_back(make_device(*info, sink_id(info->index), direction::output));
}

void on_source(pa_context*, const pa_source_info* info, int eol, void* user)
{
    if (eol == 0 && info && info->monitor_of_sink == PA_INVALID_INDEX)
        static_cast<reading*>(user)->found.devices.push_back(make_device(*info, source_id(info->index), direction::input));
}

// Looking for a server that is not there costs a few hundred microseconds (its configuration read,
// a memory pool made, its sockets tried), and a call set-up reads the hardware several times: after
// a failed attempt the server is taken as absent for a second, unless what names it meanwhile
// changes (the variable PULSE_SERVER, the socket in the runtime folder).
class absence {
public:
    bool known() const
    {
        return noted_ && std::chrono::steady_clock::now() - *noted_ < s_memory && whereabouts() == whereabouts_;
    }
    void note(bool answered)
    {
        if (answered) {
            noted_.reset();
            return;
        }
        noted_ = std::chrono::steady_clock::now();
        whereabouts_ = whereabouts();
    }

private:
    static constexpr auto s_memory = std::chrono::seconds(1);

    static std::string whereabouts()
    {
        const char* named = std::getenv("PULSE_SERVER");
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        struct stat info {};
        const bool socket = runtime && ::stat((std::string(runtime) + "/pulse/native").c_str(), &info) == 0;
        return std::string(named ? named : "") + (socket ? "\n+" : "\n-");
    }

    std::optional<std::chrono::steady_clock::time_point> noted_;
    std::string whereabouts_;
};

class pulse_backend final : public backend {
public:
    bool read(hardware& out) override
    {
        if (absent_.known())
            return false;
        const bool answered = ask(out);
        absent_.note(answered);
        return answered;
    }

private:
    static bool ask(hardware& out)
    {
        session s;
        reading r;
        if (!s.connect() || !s.complete(pa_context_get_server_info(s.context(), on_server, &r)) ||
            !s.complete(pa_context_get_sink_info_list(s.context(), on_sink, &r)) ||
            !s.complete(pa_context_get_source_info_list(s.context(), on_source, &r)))
            return false;
        for (const auto& d : r.found.devices) {
            if (d.channels_of(direction::output) && d.uid == r.default_sink)
                r.found.defaults[int(direction::output)] = d.id;
            if (d.channels_of(direction::input) && d.uid == r.default_source)
                r.found.defaults[int(direction::input)] = d.id;
        }
        out = std::move(r.found);
        return true;
    }

    absence absent_;
};

} // namespace

std::unique_ptr<backend> make_pulse_backend()
{
    return std::make_unique<pulse_backend>();
}

} // namespace audiohw
