#pragma once
// The helper that the RTP and the RTCP service of one stream share. It decides whether this side
// allocates the stream's relay (the caller, a callee without ICE, or any side whose peer has no
// ICE), allocates it once for both components over a connection of its own, and builds the two
// candidate channel lists so that they match entry by entry: the same transaction ids and check
// passwords, the RTCP ports one above the RTP ports. Each service gets its list (or a failure)
// once per request through its build_listener.
//
// Threads: the build requests come on the services' machine threads, the allocation's answer on
// the allocation connection's poll thread, close on whichever thread destroys a service's system.
// All of them hold lock_; close releases it before it closes the allocation connection, which
// waits for that poll thread.

#include <memory>
#include <string>

#include "orvcl/sys/mutex.h"
#include "prlsdk/p2p/P2PCEConnection.h"
#include "prlsdk/p2p/P2PCETypes.h"
#include "prlsdk/rm_network/rm_network_types.h"

namespace rm_network {

// Where the helper's answers go: the component's service, which posts them to its machine.
class build_listener {
public:
    virtual ~build_listener() = default;
    virtual int on_build_channel_success(const P2PCEChannelList& channels) = 0;
    virtual int on_build_channel_fail(unsigned code, const std::string& reason) = 0;
};

class rtp_helper : public virtual IP2PCEConnectionCB {
public:
    struct endpoint {
        std::string host;
        std::uint16_t port = 0;
    };

    // The two-service form; the relay address comes from the shared rotation.
    rtp_helper(build_listener* rtp, build_listener* rtcp, const stream_profile& profile);
    // The single-service form (both components on one path).
    rtp_helper(build_listener* service, const stream_profile& profile);
    ~rtp_helper() override;
    rtp_helper(const rtp_helper&) = delete;
    rtp_helper& operator=(const rtp_helper&) = delete;

    // Time limits in milliseconds; remote_ice false: the peer has no ICE. Without an allocation
    // to make, each request is answered at once, whichever comes first.
    void buildRtp(unsigned timeout_ms, bool remote_ice);
    void buildRtcp(unsigned timeout_ms, bool remote_ice);
    void build(unsigned timeout_ms, bool remote_ice);

    // The relay allocation's answer.
    void onLocalConnectInfo(const int& result, const P2PCEConnectInfoList* list) override;
    void onConnect(const int&) override {}
    void onDataRcvd(const char*, int) override {}
    void channelStatus(const int&, const P2PCEChannelType_&, bool, bool) override {}

    // The relay token of a pair made before its token was known; it must come before buildRtp.
    void set_relay_token(const std::string& token);
    // Whether the local candidates wait for a relay allocation, and so for its token.
    bool needs_relay_token();

    // Forgets the services and closes the allocation connection; no answer follows.
    virtual void close();

    // A new eight-character identifier (transaction ids and check passwords).
    static void SetUID(std::string& out);

    bool allocates_relay() const { return allocate_relay_; }
    const endpoint& relay_server() const { return relay_; }

protected:
    // Starts the relay allocation over a connection of its own; false when it cannot start.
    virtual bool start_allocation(const P2PCEChannel_& relay, unsigned timeout_seconds);

    orvcl::sys::mutex lock_{"rtp_helper"};
    std::shared_ptr<P2PCEConnection> relay_connection_;

private:
    // The lists at once when no allocation is made; false when one must be.
    bool buildWithoutAllocation();
    void buildChannelLists(bool relay_allocated);
    // No relay allocated: the paths without one, or a failure when only relay paths may be used.
    void without_relay();
    void buildICE(bool relay_allocated);
    void buildNonICE(bool relay_allowed);
    void processResult();
    void answer(build_listener* listener, P2PCEChannelList& channels, const char* component);

    build_listener* rtp_service_ = nullptr;
    build_listener* rtcp_service_ = nullptr;
    build_listener* service_ = nullptr;
    bool rtp_detected_ = false;
    bool rtcp_detected_ = false;
    bool detected_ = false;
    bool built_for_rtcp_ = false; // RTCP's request made the lists that RTP's request is to take
    bool relay_failed_ = false;
    bool allocate_relay_ = false;
    bool relay_usable_ = true; // the relay has an address that has not failed lately
    endpoint relay_;
    endpoint rtp_tcp_, rtp_udp_, rtcp_tcp_, rtcp_udp_;
    P2PCEChannelList rtp_channels_, rtcp_channels_, mux_channels_;
    stream_profile profile_;
    P2PCEProxyInfo_ proxy_info_;
};

} // namespace rm_network
