/*
 * Gives each event of a call a type of its own, with its number and name fixed at compile time and
 * its payload as plain members. Events that share a payload shape are aliases of one template,
 * while those with extra fields or no payload are small structs. Protocol notifications become
 * such events in st_sess_protocol_callback_fn, and the call also posts some to itself, for
 * instance when a request to the protocol fails at once. Both kinds then go through the call's
 * queue, so a local failure can take the same path as one reported by the protocol.
 */
#pragma once

// The events of a call's machine, numbered as the machine dispatches them, and the protocol
// callback that turns the signalling service's call notifications into events for the call's
// own queue.
#include "orvcl/sf/events.h"
#include "prlsdk/st_rsip_protocol/st_protocol.h"
#include "prlsdk/st_rsip_protocol/st_protocol_values.h"
#include "prlsdk/st_session/st_session.h"

#include <algorithm>
#include <cstddef>

namespace st_session {

const char* get_service_name();
const char* get_log_context();

// The protocol service's mid-call failure reason as the released reason the client receives.
tag_st_session_released_reason st_session_proto_2_session_fail_reason(int32_t reason);

// Receives every notification of the signalling service; the context is the call session
// service's handle. Only the service that owns the notification's call gets an event.
void st_sess_protocol_callback_fn(int code, void* data, void* context);

namespace fsm::event {

// Lets a string literal serve as a template argument. N is deduced from the literal and counts the
// terminating zero: "start" gives N = 6, and all six characters are copied, so text can be read as
// a C string.
template <std::size_t N>
struct event_name {
    // Deliberately usable as an implicit conversion: base<2, "start"> compiles only because the
    // literal turns into an event_name by itself.
    constexpr event_name(const char (&name)[N]) { std::copy_n(name, N, text); }
    // Has to stay public, since a class type used as a template argument may have no private
    // members.
    char text[N];
};

// Every event is named after its class.
template <int Id, event_name Name>
struct base {
    static constexpr int id = Id;
    // Points into the template argument object, which has static storage duration, so the pointer
    // stays valid for the whole run and can be logged without an event object, as service::stop
    // does.
    static constexpr const char* name = Name.text;
};

// The member order matters in this and the following templates, because events are also built with
// positional braces: first the base, then the members from top to bottom.
template <int Id, event_name Name>
struct with_media : base<Id, Name> {
    st_protocol::media_data media;
    rmp::custom_params custom;
};

template <int Id, event_name Name>
struct with_custom : base<Id, Name> {
    rmp::custom_params custom;
};

// The reason is already in the client's terms, while code is the protocol's own status. A failure
// raised on this side leaves code at 0, as report_local_update_fail_self does.
template <int Id, event_name Name>
struct with_failure : base<Id, Name> {
    tag_st_session_released_reason reason = ST_SESSION_RELEASED_NONE;
    int32_t code = 0;
    rmp::custom_params custom;
};

// The pointer is only carried along and never dereferenced in these files; it lets an outcome be
// matched to the message that was sent.
template <int Id, event_name Name>
struct with_context : base<Id, Name> {
    void* context = nullptr;
};

// Holds the client's cause, which system::reject_update turns into a protocol status through
// reject_status.
template <int Id, event_name Name>
struct with_cause : base<Id, Name> {
    st_session_reject_cause cause = 0;
};

// Events without a payload still derive a struct of their own, so that each is a distinct type
// that can be declared by its plain name.
struct start : base<2, "start"> {};
using ev_out_setup = with_media<3, "ev_out_setup">;
using ev_allocate = with_custom<4, "ev_allocate">;
using ev_out_auth_challenge = with_custom<5, "ev_out_auth_challenge">;
struct ev_out_trying : base<6, "ev_out_trying"> {};
using ev_out_ringing = with_media<7, "ev_out_ringing">;
using ev_out_progress = with_media<8, "ev_out_progress">;
using ev_out_auth_response = with_media<9, "ev_out_auth_response">;
// Without being filled, the defaults mean that this end does not refresh and that no session timer
// runs.
struct ev_out_connected : with_media<10, "ev_out_connected"> {
    bool is_refresher = false;
    uint32_t refresh_interval = 0; // seconds; 0: no session timer
};
struct ev_out_connect_timeout : base<11, "ev_out_connect_timeout"> {};
struct ev_out_acknowledge : base<12, "ev_out_acknowledge"> {};
using ev_connect_fail = with_failure<13, "ev_connect_fail">;
using ev_protocol_fail = with_failure<14, "ev_protocol_fail">;
// The status is the protocol's value as received; unlike the with_failure events it is not
// translated into a released reason.
struct ev_allocation_fail : base<15, "ev_allocation_fail"> {
    int32_t status = 0;
};
using ev_allocation_ok = with_custom<16, "ev_allocation_ok">;
struct ev_in_setup : base<17, "ev_in_setup"> {};
using ev_in_accept = with_media<18, "ev_in_accept">;
using ev_in_reject = with_cause<19, "ev_in_reject">;
// Stands for the acknowledgement of a session and of an update alike.
struct ev_in_acknowledge : base<20, "ev_in_acknowledge"> {};
struct ev_in_acknowledge_timeout : base<21, "ev_in_acknowledge_timeout"> {};
struct ev_in_cancel : base<22, "ev_in_cancel"> {};
struct ev_in_ringing : with_media<23, "ev_in_ringing"> {
    bool early = false; // progress (183) rather than ringing (180)
};
struct ev_local_release : base<24, "ev_local_release"> {};
struct ev_local_release_timeout : base<25, "ev_local_release_timeout"> {};
struct ev_local_release_ok : base<26, "ev_local_release_ok"> {};
using ev_local_update = with_media<29, "ev_local_update">;
using ev_local_update_ok = with_media<30, "ev_local_update_ok">;
using ev_local_update_fail = with_failure<31, "ev_local_update_fail">;
// Arrives when the protocol reports a session timer notification; its handler only notes that a
// refresh was seen.
struct ev_session_timer : base<32, "ev_session_timer"> {};
struct ev_session_timer_ok : base<33, "ev_session_timer_ok"> {};
using ev_session_timer_fail = with_failure<34, "ev_session_timer_fail">;
// Can also be posted a second time by release_held_session_timer_expiry, for an expiry that was
// put off during an update.
struct ev_session_timer_expired : base<35, "ev_session_timer_expired"> {};
// The context goes to the protocol with the message, and comes back in ev_local_custom_msg_fail if
// the message cannot be sent.
struct ev_local_custom_msg : with_context<36, "ev_local_custom_msg"> {
    rmp::custom_params custom;
};
using ev_local_custom_msg_ok = with_context<37, "ev_local_custom_msg_ok">;
using ev_local_custom_msg_fail = with_context<38, "ev_local_custom_msg_fail">;
using ev_remote_release = with_custom<39, "ev_remote_release">;
using ev_accept_remote_update = with_media<40, "ev_accept_remote_update">;
using ev_reject_remote_update = with_cause<41, "ev_reject_remote_update">;
struct ev_remote_update_ack_timeout : base<42, "ev_remote_update_ack_timeout"> {};
using ev_remote_update = with_media<43, "ev_remote_update">;
struct ev_remote_update_ok : base<44, "ev_remote_update_ok"> {};
struct ev_remote_update_fail : base<45, "ev_remote_update_fail"> {};
using ev_remote_custom_msg = with_custom<46, "ev_remote_custom_msg">;
struct ev_local_release_timeout_complete : base<47, "ev_local_release_timeout_complete"> {};
struct ev_remote_release_complete : base<48, "ev_remote_release_complete"> {};
struct ev_local_release_complete : base<49, "ev_local_release_complete"> {};
struct ev_protocol_failure_release_complete : base<50, "ev_protocol_failure_release_complete"> {};
struct ev_connect_fail_release_complete : base<51, "ev_connect_fail_release_complete"> {};
struct ev_stop_release_complete : base<52, "ev_stop_release_complete"> {};
// Posted by service::stop at high priority, unlike the protocol's events, which go through fire.
struct stop : base<53, "stop"> {};

} // namespace fsm::event

} // namespace st_session
