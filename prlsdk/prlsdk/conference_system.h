// The context of a conference: one call toward the host that places its own outgoing call and
// holds a mixer, which answers, without the host, every incoming call that names the conference.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "prlsdk/prlsdk/mixer_service.h"
#include "prlsdk/prlsdk/outgoing_service.h"
#include "prlsdk/prlsdk/session_system.h"

namespace prlsdk::conf {

class system : public session_system {
public:
    system(orvcl::smx::event_queue& queue, std::shared_ptr<service_create_info> info);
    ~system() override;

    // The outgoing call's objects and the mixer, made on the thread that builds the service.
    void create_objects();
    void stop() override;
    std::string get_peer_number() const override { return conf_info->get_from_number(); }
    bool is_conf() const override { return true; }
    bool is_mixed() const override { return false; }

    void do_start() { out_session->start_session(); }
    void hangup_out_sess();
    void start_mixer_service();
    void stop_mixer_service();
    void log_session_config_stats();
    void on_mixer_event(int code, void* data);
    static void mixer_cb(int code, void* data, void* user) { static_cast<system*>(user)->on_mixer_event(code, data); }

    // What the conference passes to its outgoing call.
    template <class E>
    void post_out(const E& event)
    {
        out_session->post(event);
    }
    void request_allocation_info() { post_out(fsm::event::api::initiate_outgoing_session(nullptr)); }
    void commit_media() { post_out(fsm::event::api::update_media(nullptr, fsm::event::api::update_media_change)); }
    void process_connect_ack(session_base* session, int32_t flag)
    {
        post_out(fsm::event::api::connect_ack(session, flag));
    }
    void process_add_incoming(const fsm::event::conf::add_incoming& e);
    // A caller who names the conference before it is connected waits: answered once it is
    // connected, refused when it ends first. A caller of an ending conference is refused.
    void hold_incoming(const fsm::event::conf::add_incoming& e);
    void admit_held_incoming();
    void refuse_incoming(const fsm::event::conf::add_incoming& e);
    // A session-state report of the conference itself: 1 at the start, 10 at its end.
    void notify_state(int32_t state, int32_t release_kind);

    std::shared_ptr<service_create_info> conf_info;
    std::shared_ptr<outgoing_session> out_session;
    std::shared_ptr<mixer::service> mixer;
    std::shared_ptr<flux::audio::conference> mix; // the conference's own; its mixed calls join it
    tag_service_callback_handle mixer_cb_handle = nullptr;
    bool stopping = false;
    bool out_released = false;
    // Set once the machine has ended: a repeated stop of the service does not wait again.
    std::atomic<bool> ended{false};
    std::vector<fsm::event::conf::add_incoming> held_incoming;
    in::refused_calls refused_incoming;

protected:
    // The service of the outgoing call. Tests put their own in.
    virtual std::shared_ptr<out::service> make_out_service(std::shared_ptr<out::service_create_info> info);
};

} // namespace prlsdk::conf
