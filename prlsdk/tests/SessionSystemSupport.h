#pragma once
// A per-call context as the tests drive it: a system derived from it that makes streams of a test
// kind (or the real ones), the media lists the tests build, and one end of a call whose queue the
// test handles as the call's machine would.
#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

#include "prlsdk/prlsdk/audio_stream.h"
#include "prlsdk/prlsdk/session_system.h"

namespace prlsdk_test {

using namespace prlsdk;
using namespace std::chrono_literals;
namespace rmnet = prlsdk::fsm::event::rmnet;
namespace fluxch = prlsdk::fsm::event::fluxch;

// A stream without media engine or network: its slots, flags and calls are the test's.
class test_stream : public media_stream {
public:
    test_stream(orvcl::smx::event_queue& queue, const stream_allocation_info& info) : media_stream(queue, info, 1) {}
    void destroy() override { destroyed = true; }
    void update_codec_settings(bool) override {}
    void start_media() override
    {
        if (fail_start)
            throw std::runtime_error("no engine");
        media_started = true;
    }
    void play_disconnect() override
    {
        if (fail_tone)
            throw std::runtime_error("no tone");
    }
    bool fail_start = false, fail_tone = false, destroyed = false;
};

class test_system : public session_system {
public:
    using session_system::session_system;
    std::string get_peer_number() const override { return "bob"; }
    bool is_conf() const override { return false; }
    bool is_mixed() const override { return false; }

    std::vector<stream_allocation_info> made;
    std::set<int> refused;     // media types whose streams cannot be made
    bool real_streams = false; // the context's own streams on real engines and networks

protected:
    stream_ptr make_stream(const stream_allocation_info& info) override
    {
        if (real_streams)
            return session_system::make_stream(info);
        if (refused.count(info.media->type) != 0)
            throw std::runtime_error("refused");
        if (info.media->type < PRLSDK_MEDIA_TYPE_AUDIO || info.media->type > PRLSDK_MEDIA_TYPE_CUSTOM)
            return nullptr;
        made.push_back(info);
        return std::make_shared<test_stream>(queue(), info);
    }
};

inline media_info_ptr audio(prlsdk_media_mode mode = PRLSDK_MEDIA_MODE_SENDRECV) { return std::make_shared<audio_media_info>(mode); }
inline media_info_ptr video(prlsdk_media_mode mode = PRLSDK_MEDIA_MODE_SENDRECV) { return std::make_shared<video_media_info>(mode); }
inline media_info_ptr custom(const std::string& name = "data") { return std::make_shared<custom_media_info>(PRLSDK_MEDIA_MODE_SENDRECV, name, 0); }

inline media_info_list list_of(std::vector<media_info_ptr> entries)
{
    media_info_list list;
    list.entries = std::move(entries);
    return list;
}

// The modes of the lines, in order.
inline std::vector<int> modes_of(const media_connection_list& list)
{
    std::vector<int> modes;
    for (const auto& line : list.entries)
        modes.push_back(line->mode);
    return modes;
}

// A call's create info for streams on loopback, with the STUN server on that port.
inline void on_loopback(session_create_info& info, uint16_t stun_port)
{
    info.sdk_settings.relay_server = "relay.test";
    info.sdk_settings.stun_server = "127.0.0.1";
    info.sdk_settings.stun_port = stun_port;
    info.local_address = "127.0.0.1";
    info.nat_type = PNT_FullCone;
}

template <class E>
const E& as(const orvcl::smx::detail::event_holder_base& holder)
{
    return static_cast<const orvcl::smx::detail::event_holder<E>&>(holder).event();
}

// One end of the call: its queue, its context, and the machine's part that the test plays: the
// media network's reports go to the context, every other event is kept for the test.
struct Side {
    Side(std::shared_ptr<session_create_info> info) : create(std::move(info)) {}

    void signal(int code, void* data)
    {
        if (code == signal_session_info)
            infos.push_back(static_cast<fsm::event::notify_session_info*>(data)->code);
        if (code == signal_session_state)
            states.push_back(static_cast<fsm::event::notify_session_state*>(data)->state);
        if (code == signal_call_stats)
            states.push_back(-3);
    }
    static void on_signal(int code, void* data, void* user) { static_cast<Side*>(user)->signal(code, data); }

    void make(std::unique_ptr<test_system> made)
    {
        call = std::move(made);
        call->real_streams = true;
        call->add_cb(&Side::on_signal, this);
    }

    void dispatch(orvcl::smx::event_holder_ptr holder)
    {
        switch (holder->id()) {
        case rmnet::connection_info::id: {
            const auto& e = as<rmnet::connection_info>(*holder);
            call->set_stream_connection_info(e.component == 0, e.stream, e.info);
            break;
        }
        case rmnet::connection_status::id: {
            const auto& e = as<rmnet::connection_status>(*holder);
            call->process_connection_status(e.stream, e.status, e.component == 0);
            break;
        }
        case rmnet::comp_status::id: {
            const auto& e = as<rmnet::comp_status>(*holder);
            if (e.component == 0)
                call->process_comp_status(e.stream, e.channel);
            break;
        }
        default: kept.push_back(std::move(holder));
        }
    }
    // Handles the queue until the condition holds, at most `limit`.
    template <class Until>
    bool run(Until until, std::chrono::milliseconds limit = 10s)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            while (auto holder = queue.pop())
                dispatch(std::move(holder));
            if (until())
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            queue.wake_up().wait(20);
        }
    }
    // Takes the first kept event of that kind that matches, handling the queue meanwhile.
    template <class E, class Match>
    std::optional<E> take(Match match, std::chrono::milliseconds limit = 10s)
    {
        std::optional<E> found;
        run([&] {
            for (auto it = kept.begin(); it != kept.end(); ++it)
                if ((*it)->id() == E::id && match(as<E>(**it))) {
                    found = as<E>(**it);
                    kept.erase(it);
                    return true;
                }
            return false;
        }, limit);
        return found;
    }
    // The far side's sound reaches this speaker `count` times.
    bool hears(int count)
    {
        for (int i = 0; i < count; ++i)
            if (!take<fluxch::audio_signal_level>([](const auto& e) { return e.side == 1 && e.level > 0; }))
                return false;
        return true;
    }
    bool all_connected()
    {
        return !call->streams.empty() &&
               std::all_of(call->streams.begin(), call->streams.end(), [](const stream_ptr& s) { return s->connected.load(); });
    }

    std::shared_ptr<session_create_info> create;
    orvcl::smx::event_queue queue;
    std::unique_ptr<test_system> call;
    std::vector<orvcl::smx::event_holder_ptr> kept;
    std::vector<int> infos, states;
};

} // namespace prlsdk_test
