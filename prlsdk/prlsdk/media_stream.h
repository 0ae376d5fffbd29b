// The base of a call's media streams (audio, video, custom data). A stream owns the media
// network services of its medium's RTP and RTCP components: it makes them from the call's
// allocation data, asks them for local candidates, hands them the peer's description, sets the
// direction, and turns their reports into events on the call's queue. It keeps its receive and
// send codecs and a copy of the peer's description.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "orvcl/pod.h"
#include "orvcl/smx/event_queue.h"
#include "orvcl/sys/timer.h"
#include "prlsdk/prlsdk/codec_list.h"
#include "prlsdk/prlsdk/media_connection_list.h"
#include "prlsdk/prlsdk/media_info.h"
#include "prlsdk/prlsdk/rm_network_w.h"
#include "prlsdk/prlsdk/settings.h"

namespace prlsdk {

class media_stream;

// One component's local connection as its network service reported it.
struct network_connection_info {
    int32_t status = 0; // 0 gathered, else failed
    std::string error;
    std::string address;
    uint16_t port = 0;
    orvane_extension_helper extensions; // the component's candidates
};

struct stream_allocation_info {
    std::string relay;
    uint16_t relay_port = 0;
    std::string token;
    std::string stun;
    uint16_t stun_port = 0;
    std::string local_ip;
    int32_t nat_type = 0;
    bool force_relay = false;
    bool old_peer = false;
    int32_t end_point_type = 0;
    bool caller = false;
    media_info_ptr media;
    const settings* sdk_settings = nullptr; // not owned
    tag_service_handle callstat = nullptr;  // not owned
};

} // namespace prlsdk

namespace rm_network {

// A component's connection result.
struct remote_status {
    int32_t value = 0; // the connect time-out, echoed
    std::string text;
    int32_t code = 0; // 0 connected
};

} // namespace rm_network

namespace prlsdk::fsm::event::rmnet {

// Every media network event is named "rm_network::" and its own name, logged when it is made.
class base {
public:
    explicit base(const char* name);
};

struct connection_info : base {
    static constexpr int id = 5003;
    static constexpr const char* name = "rm_network::connection_info";
    connection_info(media_stream* stream, int component, network_connection_info info)
        : base(name), stream(stream), component(component), info(std::move(info))
    {
    }
    media_stream* stream;
    int component; // 0 RTP, 1 RTCP
    network_connection_info info;
};

struct connection_status : base {
    static constexpr int id = 5004;
    static constexpr const char* name = "rm_network::connection_status";
    connection_status(media_stream* stream, int component, rm_network::remote_status status)
        : base(name), stream(stream), component(component), status(std::move(status))
    {
    }
    media_stream* stream;
    int component;
    rm_network::remote_status status;
};

struct comp_status : base {
    static constexpr int id = 5005;
    static constexpr const char* name = "rm_network::comp_status";
    comp_status(media_stream* stream, int component, int32_t channel)
        : base(name), stream(stream), component(component), channel(channel)
    {
    }
    media_stream* stream;
    int component; // always 0
    int32_t channel; // 1 direct UDP, 2 STUN, 3 relay over UDP, 4 relay over TCP, -1 other
};

} // namespace prlsdk::fsm::event::rmnet

namespace prlsdk {

// Lets callbacks in until closed; close waits until none runs. Lock-free for the callbacks, which
// come with every packet.
class callback_gate {
public:
    bool enter();
    void leave();
    void close();

private:
    std::atomic<int> running_ = 0;
    std::atomic<bool> closed_ = false;
};

class media_stream {
public:
    media_stream(orvcl::smx::event_queue& queue, const stream_allocation_info& info, tag_pod_thread_priority priority);
    virtual ~media_stream();
    media_stream(const media_stream&) = delete;
    media_stream& operator=(const media_stream&) = delete;

    virtual void destroy() = 0;
    virtual void start_local_discovery(media_connection_info_ptr remote, int timeout_ms);
    // Makes the medium's engine channel now, for a stream built ahead of its discovery; a stream
    // without one, or that makes it with its streams, does nothing.
    virtual void make_engine_channel() {}
    virtual media_connection_info get_local_connection_info();
    virtual void start_media() { media_started = true; }
    virtual void stop_media() { media_started = false; }
    virtual void update_stream_media(media_info_ptr media);
    virtual void update_codec_settings(bool) = 0;
    virtual void play_ringback(const media_connection_list&, const std::string&) {}
    virtual void stop_play_ringback() {}
    virtual void play_disconnect() {}
    virtual void stop_disconnect() {}
    virtual bool send_dtmf(prlsdk_dtmf_key) { return true; }
    virtual void on_read_rtp_data(unsigned long, char*) {}
    virtual void on_read_rtcp_data(unsigned long, char*) {}

    // How long past the discovery's own time-out a component's report is awaited before the
    // stream reports the component's failure itself.
    static constexpr int discovery_margin_ms = 5000;

    // The relay allocation's data for a stream built before it came: the stream takes it when its
    // network was made for the same servers and peer kind, handing the relay token on; false when
    // it cannot, and the stream is then of no use to the call.
    bool take_allocation(const stream_allocation_info& info);
    // The stream's local candidates do not wait for the relay allocation's token.
    bool gathers_without_relay_token() const;
    // Makes and starts both network services; throws when the RTP one cannot be made.
    void create_rm_network(bool caller);
    // Stops and drops both services; on return no report of either runs or can start.
    void destroy_rm_network();
    bool connect(media_connection_info_ptr remote);
    bool connect(const media_connection_list& list);
    rm_network_conn_mode get_connection_mode(const media_connection_info_ptr& remote) const;
    prlsdk_media_type get_type() const;
    tag_st_media_type get_signalling_type() const { return map_media_type(get_type()); }
    bool is_tcp_transport() const { return transport_type == 4; }
    void set_transport_type(int32_t type) { transport_type = type; }
    void on_rtp_event(int code, void* data) { on_event(true, code, data); }
    void on_rtcp_event(int code, void* data) { on_event(false, code, data); }
    void on_event(bool is_rtp, int code, void* data);

    stream_allocation_info allocation;
    tag_pod_thread_priority thread_priority;
    std::unique_ptr<network_connection_info> local_rtp;
    std::unique_ptr<network_connection_info> local_rtcp;
    orvcl::smx::event_queue& queue;
    bool media_started = false;
    bool discovery_started = false;
    // Set on the call's thread, read by the network thread for each packet received.
    std::atomic<bool> connected = false;
    tag_service_handle rtp_handle = nullptr;
    tag_service_handle rtcp_handle = nullptr;
    int32_t service_count = 0;
    std::shared_ptr<rm_network_w> rtp_service;
    std::shared_ptr<rm_network_w> rtcp_service;
    codec_list rcv_codecs;
    codec_list snd_codecs;
    int32_t ptime = 0;
    int32_t maxptime = 0;
    media_connection_info remote;
    rm_network_conn_mode connection_mode;
    int32_t transport_type = 4;

protected:
    // The two services of the stream's medium, as rm_network_create_rtp makes them.
    virtual tag_rm_network_rtp_services* create_rtp(const tag_rm_network_create_info& info)
    {
        return rm_network_create_rtp(&info);
    }

private:
    std::shared_ptr<rm_network_w> make_service(tag_service_handle handle, bool is_rtp);
    template <class Event>
    void post(const Event& event);
    // The bound of a discovery: each component still awaited is reported failed.
    static void discovery_overdue(void* self);

    enum class discovery { idle, awaited, overdue };
    std::atomic<discovery> discovery_[2] = {discovery::idle, discovery::idle}; // RTP, RTCP
    callback_gate gate_;
    std::unique_ptr<orvcl::sys::timer> discovery_bound_; // last: stopped before what it reads goes
};

// The stream of a custom-data medium: no network of its own, one receive codec.
class custom_stream : public media_stream {
public:
    custom_stream(orvcl::smx::event_queue& queue, const stream_allocation_info& info, tag_pod_thread_priority priority);

    void destroy() override {}
    void update_codec_settings(bool) override {}

private:
    void configure_rcv_codecs();
};

} // namespace prlsdk
