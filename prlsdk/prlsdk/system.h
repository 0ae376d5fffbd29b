// The context of the SDK's top machine, one per SDK instance: the settings completed from the
// host's create info, the media log, the host callbacks, the statistics collector, the
// signalling, registration and account-information services, the two detectors, the calls and
// the defaults that new calls receive. Used only on the SDK thread once constructed.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "orvcl/sf/event_timer.h"
#include "orvcl/sf/system.h"
#include "prlsdk/p2p/P2PCEConfig.h"
#include "prlsdk/prlsdk/api_events.h"
#include "prlsdk/prlsdk/call_kinds.h"
#include "prlsdk/prlsdk/config_logs.h"
#include "prlsdk/prlsdk/device_lookup.h"
#include "prlsdk/prlsdk/local_video.h"
#include "prlsdk/prlsdk/nat_detector.h"
#include "prlsdk/prlsdk/prlsdk.h"
#include "prlsdk/prlsdk/prlsdk_records.h"
#include "prlsdk/prlsdk/service_wrappers.h"
#include "prlsdk/prlsdk/session.h"
#include "prlsdk/prlsdk/sdk_events.h"
#include "prlsdk/prlsdk/session_events.h"
#include "prlsdk/prlsdk/settings.h"
#include "prlsdk/prlsdk/system_events.h"

namespace prlsdk {

// The video pipeline library for the life of the SDK system; throws when it cannot start.
class flux_video_proxy {
public:
    flux_video_proxy();
    ~flux_video_proxy();
    flux_video_proxy(const flux_video_proxy&) = delete;
    flux_video_proxy& operator=(const flux_video_proxy&) = delete;
};

// The live video pipeline proxy; null when the library could not start. SDK instances on their
// own threads set and read it.
extern std::atomic<flux_video_proxy*> g_flux_video;

// The host's callbacks, called in registration order on the SDK thread.
class host_callback_list {
public:
    void add(host_callback callback, void* user) { items_.push_back({callback, user}); }
    // Removes the first registration of that function and user value.
    void remove(host_callback callback, void* user);
    void report(void* call, int32_t code, void* payload) const;
    bool empty() const { return items_.empty(); }

private:
    struct item {
        host_callback callback;
        void* user;
    };
    std::vector<item> items_;
};

class system : public orvcl::sf::system_base<orvcl::st_callback_list> {
public:
    // Builds the incoming call services; while there is none every incoming call is declined.
    // Set before the start, which hands it to the registration adapter.
    using incoming_factory = st_reg::incoming_factory;

    system(const prlsdk_create_info& info, orvcl::smx::event_queue& queue);
    ~system() override;

    // The start state's work: counters, statistics, the signalling and registration services.
    void start();
    // The final state's work: timers, calls, statistics, detectors and services go.
    void stop();

    // Sign-in (system_login.cpp).
    void create_sig_stack();
    void create_st_reg();
    void create_acctinfo();
    void delete_acctinfo();
    void delete_st_reg();
    void delete_sig_stack();
    void login();
    void set_ext_user_agent(orvane_extension_helper& helper) const;
    // Throws std::invalid_argument, sending nothing, when a cookie, the crumb or the cookie text
    // holds a character that would end or split the header value.
    void challenge_reply(const std::string& first_cookie, const std::string& second_cookie, const std::string& crumb,
                         const std::string& cookie_text, int32_t number);
    void login_success(const std::string& local_address, uint32_t server_port);
    void logout();
    void notify_account_info(const std::string& text);

    // Host callbacks.
    host_callback_list& host_callbacks() { return host_callbacks_; }
    void report(int32_t code, void* payload, void* call = nullptr) const { host_callbacks_.report(call, code, payload); }
    void report_status(int32_t code, int32_t status) const;

    // Calls (the session table, system_sessions.cpp), walked in handle order.
    using session_table = std::map<session_base*, std::shared_ptr<session_base>>;
    void add_session(std::shared_ptr<session_base> session);
    // The call of that handle, or null.
    session_base* find_session(session_base* handle) const;
    void setup_outgoing_session(const std::shared_ptr<outgoing_session>& session, const local_from_end_point& from,
                                const end_point& to, const std::string& custom_data, bool logged_in);
    void setup_conference_session(const std::shared_ptr<session_base>& session, const local_from_end_point& from,
                                  const end_point& to, const std::string& custom_data, const std::string& conf_id,
                                  bool logged_in);
    void setup_incoming_session(const std::shared_ptr<session_base>& session, const in::service_create_info& info);
    // True when a conference took the call, or when the call named a conference that is not
    // here and was refused to its caller.
    bool dispatch_incoming(const std::shared_ptr<in::service>& service);
    // A new call from the network: to its conference, refused when it names another one or beyond "CsMaxSessions" live calls,
    // or set up and told to the host.
    void accept_incoming(const std::shared_ptr<in::service>& service);
    // An incoming call that no state takes is refused to its caller.
    void refuse_incoming(const std::shared_ptr<in::service>& service, const char* why) const;
    void initiate_outgoing(session_base& session);
    void connect_ack(session_base* handle, bool ack);
    bool deactivate_other_sessions(session_base& session) const;
    session_base* get_connecting_session() const;
    void destroy_session(session_base* session, bool verify_finished);
    void on_session_stopped(session_base* session);
    void clear_sessions();
    const session_table& get_sessions() const { return sessions_; }
    static media_info_list get_default_media_connection_list();
    static media_info_list get_default_media_connection_list(const media_connection_list& offer);
    static media_info_list get_mixer_media_connection_list() { return get_default_media_connection_list(); }
    const call_kinds& kinds() const { return *kinds_; }
    void set_call_kinds(std::shared_ptr<const call_kinds> kinds) { kinds_ = std::move(kinds); }

    // Call states and in-call events to the host (system_notify.cpp).
    void update_session_state(const fsm::event::notify_session_state& event);
    void update_session_info(const fsm::event::notify_session_info& event);
    void update_session_incoming_dtmf(const fsm::event::notify_session_incoming_dtmf& event);
    void update_session_audio_event(const fsm::event::notify_session_audio_event& event);
    void process_pstn_billing(const fsm::event::notify_pstn_billing& event);
    void update_sound_board_status(const fsm::event::notify_sound_board_status& event);
    void update_sound_track_status(const fsm::event::notify_sound_track_status& event);
    void update_sound_track_streaming_status(const fsm::event::notify_sound_track_streaming_status& event);
    void update_sound_track_streaming_pos(const fsm::event::notify_sound_track_streaming_pos& event);
    void notify_send_message(const fsm::event::notify_send_message& event);
    void notify_remote_message(const fsm::event::notify_remote_message& event);
    void notify_call_forward(const fsm::event::notify_call_forward& event);
    void notify_remote_video_snapshot(const fsm::event::notify_remote_video_snapshot& event);
    void report_call_info(session_base* call, int32_t code, int32_t first = 0, int32_t second = 0) const;

    // The camera preview (system_preview.cpp).
    void start_local_video(const media_device_info& camera, const video_render& render);
    void stop_local_video();
    void local_video_update(const fsm::event::api::video_render& request);
    void take_local_video_snapshot(prlsdk_video_pixel_format format);
    void save_snapshot(const fsm::event::fluxch::video_snapshot& event);
    void free_snapshot(void* data);
    void on_local_video(int code, void* data);
    static void static_local_video_callback(int code, void* data, void* user);
    void report_local_video(int32_t kind, int32_t value = 0, int32_t third = 0, int32_t fourth = 0) const;
    bool has_local_video() const { return local_video_ != nullptr; }
    std::size_t kept_snapshots() const { return snapshots_.size(); }

    // Ringing and default devices (system_ringing.cpp).
    std::string get_ringtone_file() const;
    std::string get_ringtone_rttl_file() const { return settings_.get_ringtone_rttl_file(); }
    bool use_flash_ringtone() const { return sessions_.size() > 1; }
    ringing_info_list get_sys_default_ringing_info() const;
    ringing_info_list get_default_ringing_info() const;
    void set_default_ringing_info(const ringing_info_list& list) { default_ringing_ = list; }
    void set_default_ringtone(const std::string& path) { settings_.custom_ringtone = path; }
    void set_default_devices(const fsm::event::api::set_default_devices& request);
    const media_device_list& default_devices(bool video, bool capture) const;

    // Statistics (system_stats.cpp).
    void write_stats();
    void write_audio_device_stats(bool capture);
    void write_video_device_stats();
    void update_session_stats();
    void update_call_stats(const fsm::event::notify_call_stats& event);
    tag_service_handle stats_handle() const { return callstat_; }

    // NAT type and bandwidth (system_detection.cpp).
    void config_p2p();
    void set_nat_type(P2PCENatType_ type, const std::string& address);
    void nat_failed();
    void detect_bandwidth();
    void report_bandwidth(const fsm::event::api::detect_bw_result& result);
    P2PCENatType_ nat_type() const { return nat_type_; }
    const std::string& mapped_address() const { return mapped_address_; }
    bool has_nat_detector() const { return nat_detector_ != nullptr; }
    bool has_bw_detector() const { return bw_detector_ != nullptr; }

    // One-shot timers by id, posting to the SDK queue; a new timer of an id replaces the old.
    template <class E>
    void arm_timer(uint32_t id, const E& event, int delay_ms)
    {
        timers_[id] = std::make_shared<orvcl::sf::event_timer<E>>(queue(), event, delay_ms);
    }

    const settings& get_settings() const { return settings_; }
    settings& get_settings() { return settings_; }
    orvcl::config_logs& logs() { return logs_; }
    tag_pod_thread_priority thread_priority() const { return thread_priority_; }
    const std::string& user_id() const { return user_id_; }
    const std::string& login_id() const { return login_id_; }
    const std::string& local_address() const { return local_address_; }
    uint32_t login_attempts() const { return login_attempts_; }
    st_reg* registration() const { return st_reg_.get(); }
    st_acctinfo* account_info() const { return st_acctinfo_.get(); }
    // Both set before the start: how incoming calls' services are made, and the call kinds.
    void set_incoming_factory(incoming_factory factory) { make_incoming_ = std::move(factory); }
    // Set by the final state: the machine has ended and a further stop has nothing to wait for.
    void mark_finished() { finished_ = true; }
    bool finished() const { return finished_; }

private:
    void post_default_devices(session_base& call) const;

    orvcl::config_logs logs_;
    tag_pod_thread_priority thread_priority_;
    settings settings_;
    std::unique_ptr<flux_video_proxy> flux_video_;
    std::unique_ptr<prldm_video_proxy> prldm_video_;
    std::string cookie_text_;
    std::string user_id_;
    std::string login_id_;
    std::map<uint32_t, std::shared_ptr<orvcl::sf::event_timer_base>> timers_;
    uint32_t login_attempts_ = 0;
    std::unique_ptr<st_protocol_w> st_protocol_;
    std::unique_ptr<st_reg> st_reg_;
    std::unique_ptr<st_acctinfo> st_acctinfo_;
    std::shared_ptr<P2PCEConfig> p2p_config_;
    std::unique_ptr<nat_detector> nat_detector_;
    P2PCENatType_ nat_type_ = PNT_Blocked;
    std::string mapped_address_;
    std::unique_ptr<bw_detector> bw_detector_;
    std::string local_address_;
    session_table sessions_;
    std::shared_ptr<const call_kinds> kinds_ = machine_call_kinds();
    std::unique_ptr<local_video_manager> local_video_;
    media_device_list audio_capture_;
    media_device_list audio_render_;
    media_device_list video_capture_;
    media_device_list video_render_;
    ringing_info_list default_ringing_;
    std::vector<std::shared_ptr<std::vector<unsigned char>>> snapshots_;

    host_callback_list host_callbacks_;
    tag_service_handle callstat_ = nullptr;
    incoming_factory make_incoming_ = make_incoming_service;
    std::atomic<bool> finished_{false};
};

} // namespace prlsdk
