#pragma once
// A per-call context as the tests drive it: a system derived from it that makes streams of a test
// kind (or the real ones), and the media lists the tests build.
#include <set>
#include <stdexcept>
#include <vector>

#include "prlsdk/prlsdk/session_system.h"

namespace prlsdk_test {

using namespace prlsdk;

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

} // namespace prlsdk_test
