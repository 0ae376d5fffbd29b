#pragma once
// The context of one media network service's machine: one media component of one stream (RTP,
// RTCP, or both on one path). It holds the candidate channels, the local and remote candidate
// lists, the component's connection handler and the stream's RTP helper, and writes and reads the
// candidate attributes exchanged with the peer: one "candidate" line of nine tokens per usable
// local candidate, "sid1" or "sid2" with the relay session id, and a default address and port.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "orvcl/sf/system.h"
#include "prlsdk/p2p/P2PCETypes.h"
#include "prlsdk/rm_network/rm_network_types.h"
#include "prlsdk/rm_network/rtp_helper.h"

namespace rm_network {

class connection_handler;

// A shared pointer that one thread replaces while others take shares of it, under a lock. (The
// standard library's atomic shared pointer here releases its load's lock without ordering the
// read before the next store, which the thread checker rightly reports as a race.)
class handler_slot {
public:
    std::shared_ptr<connection_handler> load() const
    {
        std::lock_guard guard(lock_);
        return handler_;
    }
    std::shared_ptr<connection_handler> exchange(std::shared_ptr<connection_handler> next)
    {
        std::lock_guard guard(lock_);
        handler_.swap(next);
        return next;
    }

private:
    mutable std::mutex lock_;
    std::shared_ptr<connection_handler> handler_;
};

class system : public orvcl::sf::light_system {
public:
    system(orvcl::smx::event_queue& queue, const tag_rm_network_create_info& info);
    ~system() override;

    void start() {}
    void stop() {}

    // Fills the peer's view of the local candidates and returns the default port.
    std::uint16_t build_component_list(const P2PCEConnectInfoList& local, comp_info& out);
    // Rebuilds remote_list_ from the peer's attributes; true when the list changed.
    bool set_remote_component_list(const comp_info& peer, int tag);
    void add_component(P2PCEConnectInfoList& list, const ice_comp_info& candidate, P2PCEChannelType_ type,
                       RelayRequestType relay);
    // Parses one "candidate" value; false when the line is not whole and valid (a port outside
    // 1..65535 is invalid), with the reason logged.
    static bool decode_component(ice_comp_info& out, const std::string& text);
    // The first character of the text that is not in the set (the end when all are).
    static const char* skip_chars(const char* text, const char* set);
    // Cuts the text at the first occurrence of the delimiter's first character: out receives the
    // text before it and the position after it is returned; without one out receives the whole
    // text and null is returned.
    static char* extract_param(char* text, const char* delimiter, std::string& out);
    // The candidate line with its check password (token 3) masked, for logs.
    static std::string masked_candidate(const std::string& line);

    tag_service_handle stats_handle() const { return create_info_.stats_handle; }
    // The component as it travels in "candidate" lines and the session id's name: 2 for RTCP,
    // 1 for RTP and for both on one path.
    int wire_component() const { return component_ == 2 ? 2 : 1; }

    std::shared_ptr<rtp_helper> rtp_helper_;
    tag_st_media_component_type component_ = 0;
    P2PCEChannelList channels_;
    P2PCEConnectInfoList local_list_;
    P2PCEConnectInfoList remote_list_;
    // Replaced by the machine while a client thread sends through it: each use loads a share.
    handler_slot handler_;
    create_info create_info_;
    std::string peer_session_id_;
    std::string default_ip_;
    std::uint16_t default_port_ = 0;
    int timeout_ = 0;
    int status_tag_ = 0;
    bool ice_ = true;
    bool relay_owner = false;
    int conn_mode_ = rm_network_conn_send_receive;
};

} // namespace rm_network
