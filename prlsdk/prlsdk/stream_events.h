// The events that every kind of media stream posts to its call's queue: a medium that cannot work
// as asked, an engine channel's error, and the end of the disconnect tone.
#pragma once

#include <cstdint>

#include "prlsdk/prlsdk/flux_audio_engine.h"
#include "prlsdk/prlsdk/prlsdk_records.h"

namespace prlsdk {
class media_stream;
}

namespace prlsdk::fsm::event {

// Kinds: 1 no receive codec, 2 no send codec, 4 no connection, 5 a device (speaker or camera)
// cannot be opened, 6 no camera at all.
struct media_error {
    static constexpr int id = 15;
    static constexpr const char* name = "media_error";
    prlsdk_media_type media_type;
    int32_t kind;
    int32_t reserved = 0;
};

struct play_disconnect_done {
    static constexpr int id = 23;
    static constexpr const char* name = "play_disconnect_done";
};

namespace fluxch {

struct channel_error : base {
    static constexpr int id = 6002;
    static constexpr const char* name = "flux::channel_error";
    channel_error(media_stream* stream, int32_t code) : base("channel_error", true), stream(stream), code(code) {}
    media_stream* stream;
    int32_t code;
};

} // namespace fluxch
} // namespace prlsdk::fsm::event
