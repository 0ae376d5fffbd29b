// The context of one call this side places: the per-call context with the call's signalling
// session, the ring-back, the relay allocation data and the invitation.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "prlsdk/prlsdk/session_system.h"

namespace prlsdk::out {

const char* get_log_context();

class system : public session_system {
public:
    // Creates the call's signalling session (not started); throws when it cannot.
    system(orvcl::smx::event_queue& queue, std::shared_ptr<service_create_info> info);
    // Adopts a signalling session made elsewhere.
    system(orvcl::smx::event_queue& queue, std::shared_ptr<service_create_info> info, tag_service_handle* adopted);
    ~system() override;

    void start();
    void stop() override;
    std::string get_peer_number() const override { return out_info->get_to_number(); }
    bool is_conf() const override { return out_info->to.point.kind == end_point::conference; }
    bool is_mixed() const override { return false; }
    bool is_pstn_call() const { return out_info->to.point.kind == end_point::telephone; }

    void log_session_config_stats();
    void log_session_pstn_stats(const rmp::custom_params& params);
    void play_ringback(const media_connection_list& media);
    void stop_ringback();
    void initiate_session(const std::string& relay_server, const std::vector<std::string>& tokens,
                          const std::string& peer, bool flag);
    void start_media_negotiation();

    std::shared_ptr<service_create_info> out_info;
    bool ringback_playing = false;
};

} // namespace prlsdk::out
