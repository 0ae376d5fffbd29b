#pragma once
// The object behind a media network service handle: its queue, its system and its machine, run
// on a thread of its own (thread priority other than 0) or by whoever pumps it. Its operations
// turn the client's requests and the RTP helper's answers into events of the machine.

#include <memory>

#include "orvcl/sf/service.h"
#include "prlsdk/rm_network/fsm.h"
#include "prlsdk/rm_network/rtp_helper.h"
#include "prlsdk/rm_network/system.h"

namespace rm_network {

class service : public orvcl::sf::basic_service<system, fsm::start>, public build_listener {
public:
    explicit service(const tag_rm_network_create_info& info);
    ~service() override;

    // Called right after construction, before any request.
    tag_st_media_component_type set_relay_options(std::shared_ptr<rtp_helper> helper,
                                                  tag_st_media_component_type component);

    // Hands the token to the relay allocation that this service shares; false when it has none.
    bool set_relay_token(const std::string& token);
    // True too when it has no relay allocation to ask.
    bool needs_relay_token();

    void start();
    // Posts stop at the front and waits until the machine is final.
    bool stop();
    // remote null: the peer uses ICE; otherwise it does when it sent attributes.
    int start_detection(const tag_rm_network_remote_dest_info* remote, unsigned timeout_ms);
    int set_remote_dest(const tag_rm_network_remote_dest_info& remote, unsigned timeout_ms);
    // Waits until the machine has taken the mode.
    int set_connection_mode(rm_network_conn_mode mode);
    int hold() { return set_connection_mode(rm_network_conn_inactive); }
    int resume() { return set_connection_mode(rm_network_conn_send_receive); }
    // Straight to the component's connection handler, on the caller's thread; -1 before the
    // machine has created one.
    int send_data(const tag_rm_network_raw_data& packet);

    int on_build_channel_success(const P2PCEChannelList& channels) override;
    int on_build_channel_fail(unsigned code, const std::string& reason) override;
};

} // namespace rm_network
