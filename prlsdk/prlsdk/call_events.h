// The events that the call machines post to themselves, their timers' events, and the signalling
// session's provisional answers to a local update.
#pragma once

#include "prlsdk/prlsdk/st_session.h"

namespace prlsdk::fsm::event {

struct go_next {
    static constexpr int id = 2;
    static constexpr const char* name = "go_next";
};

struct verify_login_timeout {
    static constexpr int id = 5;
    static constexpr const char* name = "verify_login_timeout";
};

struct vad_timeout {
    static constexpr int id = 26;
    static constexpr const char* name = "vad_timeout";
};

// A local media change that stays inside the existing streams: applied without the peer.
struct internal_media_update {
    static constexpr int id = 31;
    static constexpr const char* name = "internal_media_update";
};

} // namespace prlsdk::fsm::event

namespace prlsdk::fsm::event::sts {

inline constexpr const char* s_update_ringing = "st_session::update_ringing";
inline constexpr const char* s_update_progress = "st_session::update_progress";

using update_ringing = event<3021, s_update_ringing, no_fields>;
using update_progress = event<3022, s_update_progress, no_fields>;

} // namespace prlsdk::fsm::event::sts

namespace prlsdk::fsm::event::conf {

// What a conference tells itself of its mixer and of its own outgoing call.
inline constexpr const char* s_mixer_status = "conf::mixer_status";
inline constexpr const char* s_mixer_finished = "conf::mixer_finished";
inline constexpr const char* s_out_sess_finished = "conf::out_sess_finished";

using mixer_status = api::plain<7002, s_mixer_status>;
using mixer_finished = api::plain<7003, s_mixer_finished>;
using out_sess_finished = api::plain<7004, s_out_sess_finished>;

} // namespace prlsdk::fsm::event::conf
