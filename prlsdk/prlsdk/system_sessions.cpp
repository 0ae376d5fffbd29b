// The SDK system's calls: creating the three kinds, the requests each receives before its own
// machine runs, handing incoming calls to a running conference, the one-active-call rule at the
// host's connect acknowledgement, and the end of a call.
#include <stdexcept>

#include "orvlog/orvlog.h"
#include "prldm/audio/prldm_audio_device.h"
#include "prlsdk/prlsdk/outgoing_service.h"
#include "prlsdk/prlsdk/public_records.h"
#include "prlsdk/prlsdk/system.h"

namespace prlsdk {
namespace {

namespace api = fsm::event::api;

// Reject cause of an incoming call the SDK cannot take.
constexpr int32_t s_refuse_cause = 2;

void post_media(session_base& call, const media_info_list& media)
{
    for (const media_info_ptr& entry : media.entries)
        call.post(api::set_media(nullptr, 1, entry));
    call.post(api::update_media(nullptr, api::update_media_change));
}

// A call runs on a thread of its own also when the SDK has none: the SDK's waits pump only its
// own queue, and a call without a thread would never run.
tag_pod_thread_priority call_priority(const system& s) { return s.thread_priority() != 0 ? s.thread_priority() : 1; }

template <class CreateInfo>
std::shared_ptr<CreateInfo> local_create_info(const system& s, tag_service_handle* protocol,
                                              const local_from_end_point& from, const end_point& to,
                                              const std::string& custom_data, bool logged_in)
{
    auto info = std::make_shared<CreateInfo>(ST_SESSION_DIR_OUTGOING, call_priority(s), protocol, s.get_settings(),
                                             s.local_address(), s.nat_type());
    info->from = from;
    info->to.point = to;
    info->custom_data = custom_data;
    info->logged_in = logged_in;
    return info;
}

void log_waiting(int waiting)
{
    orvlog_status(s_log_module, "prlsdk::system::connect_ack", "exited, wait=[%d]", waiting);
}

} // namespace

void system::add_session(std::shared_ptr<session_base> session)
{
    session_base* key = session.get();
    sessions_[key] = std::move(session);
}

session_base* system::find_session(session_base* handle) const
{
    const auto found = sessions_.find(handle);
    return found == sessions_.end() ? nullptr : found->second.get();
}

void system::post_default_devices(session_base& call) const
{
    call.post(api::set_default_devices(PRLSDK_MEDIA_TYPE_AUDIO, audio_capture_, audio_render_));
    call.post(api::set_default_devices(PRLSDK_MEDIA_TYPE_VIDEO, video_capture_, video_render_));
}

void system::setup_outgoing_session(const std::shared_ptr<outgoing_session>& session,
                                    const local_from_end_point& from, const end_point& to,
                                    const std::string& custom_data, bool logged_in)
{
    tag_service_handle* protocol = st_protocol_ ? st_protocol_->c_handle() : nullptr;
    session->manager_queue = &queue();
    session->service = std::make_shared<out::service>(
        local_create_info<out::service_create_info>(*this, protocol, from, to, custom_data, logged_in));
    session->callback_handle = session->service->register_callback(
        &prlsdk::session<out::service>::on_event_static, static_cast<prlsdk::session<out::service>*>(session.get()));
    add_session(session);
    session->start_session();
    post_default_devices(*session);
    post_media(*session, get_default_media_connection_list());
}

void system::setup_conference_session(const std::shared_ptr<session_base>& session,
                                      const local_from_end_point& from, const end_point& to,
                                      const std::string& custom_data, const std::string& conf_id, bool logged_in)
{
    tag_service_handle* protocol = st_protocol_ ? st_protocol_->c_handle() : nullptr;
    auto info = local_create_info<conf::service_create_info>(*this, protocol, from, to, custom_data, logged_in);
    info->conf_id = conf_id;
    kinds_->attach_conference(*session, std::move(info), queue());
    add_session(session);
    session->start_session();
    post_media(*session, get_default_media_connection_list());
}

void system::setup_incoming_session(const std::shared_ptr<session_base>& session,
                                    const in::service_create_info& info)
{
    add_session(session);
    session->start_session();
    settings call_settings = settings_;
    if (const std::string relay = info.get_relay(); !relay.empty())
        call_settings.relay_server = relay;
    session->post(fsm::event::update_settings(call_settings));
    post_default_devices(*session);
    const media_info_list media = get_default_media_connection_list(info.media_offer);
    if (media.entries.empty())
        orvlog_error(s_log_module, __PRETTY_FUNCTION__, "%s",
                     "** setup_incoming_session: empty media info list from get_default_media_connection_list()");
    else
        post_media(*session, media);
    const ringing_info_list ringing = get_default_ringing_info();
    if (!ringing.empty())
        orvlog_status(s_log_module, __PRETTY_FUNCTION__, "device=[%s], path=[%s]", ringing.front().device.c_str(),
                      ringing.front().file.c_str());
    session->post(api::set_ringing_info(ringing));
}

bool system::dispatch_incoming(const std::shared_ptr<in::service>& service)
{
    in::service_create_info& info = kinds_->incoming_info(*service);
    info.local_address = local_address_;
    info.nat_type = nat_type_;
    if (info.conf_id.empty())
        return false;
    for (const auto& [handle, call] : sessions_) {
        if (call->get_type() != session_conference || kinds_->conference_id(*call) != info.conf_id)
            continue;
        call->post(fsm::event::conf::add_incoming(service, settings_, get_default_media_connection_list()));
        return true;
    }
    // The caller asked for a conference that is not here: it is told so, and is nobody's plain
    // call (a host that answered it would have it in a call it never placed).
    orvlog_error(s_log_module, __PRETTY_FUNCTION__, "no conference [%s] here: the call from [%s] is refused",
                 info.conf_id.c_str(), info.get_from_number().c_str());
    kinds_->refuse_incoming(service, ST_SESSION_REJECT_NOT_FOUND);
    return true;
}

void system::refuse_incoming(const std::shared_ptr<in::service>& service, const char* why) const
{
    orvlog_error(s_log_module, __PRETTY_FUNCTION__, "incoming call refused: %s", why);
    kinds_->refuse_incoming(service, s_refuse_cause);
}

void system::accept_incoming(const std::shared_ptr<in::service>& service)
{
    if (dispatch_incoming(service))
        return;
    // Each call costs threads, sockets and an audio engine: a flood of invitations is refused.
    if (sessions_.size() >= static_cast<std::size_t>(std::max(settings_.max_sessions, 0))) {
        orvlog_error(s_log_module, __PRETTY_FUNCTION__, "%zu calls: at most %d", sessions_.size(),
                     settings_.max_sessions);
        refuse_incoming(service, "too many calls");
        return;
    }
    const in::service_create_info& info = kinds_->incoming_info(*service);
    std::shared_ptr<session_base> call;
    try {
        call = kinds_->make_incoming(service, queue());
    } catch (const std::exception& error) {
        refuse_incoming(service, error.what());
        return;
    }
    setup_incoming_session(call, info);

    std::string custom_data;
    info.custom_params.content.get(custom_data, "orv-custom-data", "");
    tag_prlsdk_incoming_call record{};
    record.call = call.get();
    record.caller = host_text(info.get_from_number());
    record.data[0] = host_text(info.get_from_display_name());
    record.data[1] = host_text(info.get_to_number());
    record.data[2] = host_text(info.get_to_display_name());
    record.origin = info.from.point.kind == end_point::telephone ? 2 : 1;
    info.media_offer.get_prlsdk_list(record.media);
    record.media.custom_data = host_text(custom_data);
    report(PRLSDK_CB_INCOMING_CALL, &record, call.get());
    if (prldm_audio_device_count_devices(prldm_device_input) == 0 ||
        prldm_audio_device_count_devices(prldm_device_output) == 0)
        report_call_info(call.get(), 4);
}

void system::initiate_outgoing(session_base& session)
{
    const int outputs = prldm_audio_device_count_devices(prldm_device_output);
    const int inputs = prldm_audio_device_count_devices(prldm_device_input);
    if (outputs == 0 || inputs == 0)
        report_call_info(&session, 4);
}

void system::connect_ack(session_base* handle, bool ack)
{
    session_base* call = find_session(handle);
    if (call == nullptr) {
        orvlog_error(s_log_module, __PRETTY_FUNCTION__, "%s", "session not found");
        return;
    }
    if (!ack) {
        call->post(api::connect_ack(handle, 0));
        log_waiting(0);
        return;
    }
    if (get_connecting_session() != nullptr)
        return;
    if (deactivate_other_sessions(*call)) {
        call->connecting = true;
        log_waiting(1);
    } else {
        call->post(api::connect_ack(handle, 1));
        log_waiting(0);
    }
}

// A waiting call keeps its mark here, so that it is acknowledged once the others are inactive.
bool system::deactivate_other_sessions(session_base& session) const
{
    bool deactivated = false;
    for (const auto& [handle, call] : sessions_) {
        orvlog_status(s_log_module, __PRETTY_FUNCTION__, "connect_ack session: system=[%p], type=[%d], state=[%d]",
                      call->get_system_pointer(), call->get_type(), call->call_state);
        if (handle == &session)
            continue;
        const int state = call->call_state;
        if (state == 0) {
            if (call->get_type() != session_incoming) {
                call->post(api::hangup(nullptr, 0));
                deactivated = true;
            }
        } else if (state == 1 || state == 2 || state == 4 || state == 5) {
            call->post(api::hangup(nullptr, 0));
            deactivated = true;
        } else if (state == 3) {
            call->post(api::ringer_cmd(0));
        } else if (state == 6 || state == 8 || state == 9 || state > 11) {
            call->post(api::hold());
            deactivated = true;
        }
    }
    return deactivated;
}

session_base* system::get_connecting_session() const
{
    for (const auto& [handle, call] : sessions_)
        if (call->connecting)
            return call.get();
    return nullptr;
}

void system::destroy_session(session_base* session, bool verify_finished)
{
    session_base* call = find_session(session);
    if (call == nullptr) {
        orvlog_error(s_log_module, __PRETTY_FUNCTION__, "**invalid call: session=[%p], verify_finished=[%d]",
                     static_cast<void*>(session), int(verify_finished));
        report_call_info(session, 43);
        return;
    }
    call->stop_session();
    queue().post(fsm::event::session_stopped(session));
}

void system::on_session_stopped(session_base* session)
{
    orvlog_status(s_log_module, __PRETTY_FUNCTION__, "stopping session: session=[%p]", static_cast<void*>(session));
    if (sessions_.erase(session) != 0)
        orvlog_status(s_log_module, __PRETTY_FUNCTION__, "session stopped: session=[%p]",
                      static_cast<void*>(session));
}

void system::clear_sessions()
{
    for (auto& [handle, session] : sessions_)
        session->stop_session();
    sessions_.clear();
}

media_info_list system::get_default_media_connection_list()
{
    media_info_list list;
    list.entries.push_back(std::make_shared<audio_media_info>(PRLSDK_MEDIA_MODE_SENDRECV, 1));
    return list;
}

media_info_list system::get_default_media_connection_list(const media_connection_list& offer)
{
    media_info_list list;
    for (const media_connection_info_ptr& entry : offer.entries) {
        const prlsdk_media_mode mode = map_media_mode(entry->mode);
        switch (entry->media_type) {
        case ST_MEDIA_TYPE_AUDIO: list.entries.push_back(std::make_shared<audio_media_info>(mode, 0)); break;
        case ST_MEDIA_TYPE_VIDEO: list.entries.push_back(std::make_shared<video_media_info>(mode, 0)); break;
        case ST_MEDIA_TYPE_CUSTOM:
            list.entries.push_back(std::make_shared<custom_media_info>(mode, std::string(), 0, 0));
            break;
        default: break;
        }
    }
    return list;
}

} // namespace prlsdk
