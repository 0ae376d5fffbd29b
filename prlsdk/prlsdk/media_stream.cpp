/*
 * Runs one call medium's network side: creates its RTP and RTCP services, gathers local addresses,
 * connects to the peer and turns network reports into events on the call's queue. The usual path
 * is create_rm_network, start_local_discovery, get_local_connection_info once results are stored,
 * then connect. Reports arrive through callbacks holding a raw pointer to the stream, so
 * callback_gate counts them and teardown waits until none is running. For each component, an
 * atomic discovery state settles whether the network's report or the timer answers first.
 */
#include "prlsdk/prlsdk/media_stream.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "orvlog/orvlog.h"
#include "prlsdk/rm_network/relay_token.h"

namespace prlsdk {
namespace {

constexpr int s_ice_version = 1;
constexpr int s_relay_ice_version = 0;
constexpr int s_unknown_nat = 7;
constexpr int s_network_all = 2;      // local UDP, STUN and relay
constexpr int s_network_relayed = 0; // relay only, for a peer of the old kind
constexpr int s_keep_alive_interval = 25000;
const char s_keep_alive[12] = {};
// Taken by connect when the allocation has no settings to supply a timeout.
constexpr int s_default_timeout = 10000;
constexpr int32_t s_remote_dest_tag = 1;

// The stream's own direction as the network's: none (-1) when it sends nothing it names.
int own_direction(prlsdk_media_mode mode)
{
    // The result doubles as a row number in get_connection_mode's table, so the network enum's
    // values must follow the order of the rows.
    switch (mode) {
    case PRLSDK_MEDIA_MODE_SENDRECV: return rm_network_conn_send_receive;
    case PRLSDK_MEDIA_MODE_SENDONLY: return rm_network_conn_send_only;
    case PRLSDK_MEDIA_MODE_RECVONLY: return rm_network_conn_receive_only;
    default: return -1;
    }
}

int component_kind(prlsdk_media_type type)
{
    return type == PRLSDK_MEDIA_TYPE_AUDIO ? 0 : type == PRLSDK_MEDIA_TYPE_VIDEO ? 1 : 3;
}

tag_rm_network_remote_dest_info destination_of(const media_connection_info& remote)
{
    // The address is passed as a view, so the description must outlive the use of this record.
    return {s_remote_dest_tag, orvcl::pod::view(remote.address), remote.port, remote.extensions.getList()};
}

// The two allocations give the same network services, but for the relay token.
bool same_network(const stream_allocation_info& a, const stream_allocation_info& b)
{
    // media is compared by pointer: an equal description in a new object counts as a different
    // network. The peer kind is left to take_allocation, which checks it separately.
    return a.relay == b.relay && a.relay_port == b.relay_port && a.stun == b.stun && a.stun_port == b.stun_port &&
           a.local_ip == b.local_ip && a.nat_type == b.nat_type && a.force_relay == b.force_relay &&
           a.old_peer == b.old_peer && a.caller == b.caller && a.media == b.media;
}

} // namespace

namespace fsm::event::rmnet {

// Logs on construction, before the event is queued, so the line alone does not prove delivery.
base::base(const char* name) { orvlog_status(s_log_module, "*", "firing event: %s", name); }

} // namespace fsm::event::rmnet

// Every access is sequentially consistent: a callback that counts itself in after close has
// seen no callback running finds the gate closed.
bool callback_gate::enter()
{
    // Counting must come before the test. If closed_ were read first, close could set it and find
    // a count of zero between the two steps, then return while this callback went on.
    running_.fetch_add(1);
    if (!closed_.load())
        return true;
    // The refused entry is uncounted through leave, which also wakes a close that saw the brief
    // increment.
    leave();
    return false;
}

void callback_gate::leave()
{
    // Only the last one out of a closed gate notifies. With one callback running, close reads 1
    // and waits; leave takes the count to 0, sees closed_ and wakes it.
    if (running_.fetch_sub(1) == 1 && closed_.load())
        running_.notify_all(); // close waits
}

// Must not be called from inside a callback the gate let in: it would wait for its own caller to
// leave.
void callback_gate::close()
{
    closed_.store(true);
    // Each wait ends once the count differs from the value read, which may still not be zero, so
    // the loop reads it again.
    for (int running = running_.load(); running != 0; running = running_.load())
        running_.wait(running);
}

media_stream::media_stream(orvcl::smx::event_queue& queue, const stream_allocation_info& info,
                           tag_pod_thread_priority priority)
    : allocation(info), thread_priority(priority), queue(queue), rcv_codecs(get_signalling_type()),
      snd_codecs(get_signalling_type()), connection_mode(get_connection_mode(nullptr))
{
}

media_stream::~media_stream()
{
    // Runs before the members are destroyed, because the service callbacks use this stream.
    if (rtp_service || rtcp_service)
        destroy_rm_network();
}

prlsdk_media_type media_stream::get_type() const
{
    const media_info_ptr media = allocation.media;
    return media ? media->type : PRLSDK_MEDIA_TYPE_NONE;
}

std::shared_ptr<rm_network_w> media_stream::make_service(tag_service_handle handle, bool is_rtp)
{
    // The lambda holds a plain this, so the gate check has to precede any use of the stream. Every
    // successful enter needs its leave, or close would wait for ever.
    return std::make_shared<rm_network_w>(handle, [this, is_rtp](int code, void* data) {
        if (!gate_.enter())
            return;
        is_rtp ? on_rtp_event(code, data) : on_rtcp_event(code, data);
        gate_.leave();
    });
}

void media_stream::create_rm_network(bool caller)
{
    const int ice = allocation.force_relay ? s_relay_ice_version : s_ice_version;
    tag_rm_network_create_info info{};
    info.thread_priority = thread_priority;
    // The second field is opposite in the two profiles: for the caller it is false here and true
    // in the remote one.
    info.local_profile = {ice, !caller, orvcl::pod::view(allocation.token), allocation.nat_type};
    info.remote_profile = {ice, caller, {0, nullptr}, s_unknown_nat};
    info.relay_vip = orvcl::pod::view(allocation.relay);
    info.relay_port = allocation.relay_port;
    info.stun_vip = orvcl::pod::view(allocation.stun);
    info.stun_port = allocation.stun_port;
    info.local_ip = orvcl::pod::view(allocation.local_ip);
    // "CsForceRelay" carries the media through the relay: with every path allowed the peers'
    // checks would move the call onto their own addresses. The caller allocates the relay and
    // takes no other path; the callee, which answers on the caller's relay session, keeps its
    // candidates, or it would offer none.
    const bool relayed = allocation.old_peer || (allocation.force_relay && allocation.caller);
    // A forced relay therefore gives the caller the relay alone and the callee every path, unless
    // the peer is of the old kind, which restricts both sides.
    info.network_choice = relayed ? s_network_relayed : s_network_all;
    // Without settings the proxy fields keep the zeros from the record's initialisation.
    if (const settings* s = allocation.sdk_settings) {
        info.proxy_type = static_cast<int32_t>(s->proxy.kind);
        info.proxy_ip = orvcl::pod::view(s->proxy.host);
        info.proxy_port = s->proxy.port;
        info.proxy_user = orvcl::pod::view(s->proxy.user);
        info.proxy_password = orvcl::pod::view(s->proxy.password);
    }
    info.keep_alive_length = sizeof s_keep_alive;
    // The payload has static storage, so the pointer stays valid after this method returns.
    info.keep_alive_data = s_keep_alive;
    info.keep_alive_interval = s_keep_alive_interval;
    info.media_type = component_kind(get_type());
    info.stats_handle = allocation.callstat;

    if (tag_rm_network_rtp_services* made = create_rtp(info)) {
        rtp_handle = made->rtp;
        rtcp_handle = made->rtcp;
        service_count = made->count;
        // Frees just the record that carried the handles; the services live on.
        std::free(made);
    }
    if (rtp_handle == nullptr) {
        // An RTCP service without RTP is of no use, and no wrapper owns it yet, so it is released
        // by hand before the throw.
        if (rtcp_handle != nullptr)
            rm_network_release(rtcp_handle);
        rtcp_handle = nullptr;
        ORVCL_THROW_LOGGED(s_log_module, "Unable to create RTP service");
    }
    try {
        rtp_service = make_service(rtp_handle, true);
    } catch (...) {
        if (rtcp_handle != nullptr)
            rm_network_release(rtcp_handle); // the wrapper released the RTP one
        rtp_handle = rtcp_handle = nullptr;
        throw;
    }
    // Started only once the wrapper and its callback are in place, so the first report already has
    // a receiver.
    rm_network_start(rtp_handle);
    if (rtcp_handle != nullptr) {
        rtcp_service = make_service(rtcp_handle, false);
        rm_network_start(rtcp_handle);
    }
}

// Tries to adopt new allocation data without rebuilding the network. The stored allocation changes
// only after every check and the token update have succeeded, so on false the old one still
// stands. Before discovery a changed peer kind is accepted; afterwards it is refused.
bool media_stream::take_allocation(const stream_allocation_info& info)
{
    if (!same_network(allocation, info))
        return false;
    // Candidates gathered already were offered with codecs chosen for the peer kind.
    if (discovery_started && info.end_point_type != allocation.end_point_type)
        return false;
    // The running service gets the token only when it differs; with no service yet, storing it is
    // enough for create_rm_network to use later.
    if (rtp_service && info.token != allocation.token && !rm_network::set_relay_token(rtp_handle, info.token))
        return false;
    allocation = info;
    return true;
}

bool media_stream::gathers_without_relay_token() const
{
    // A stream without an RTP service has nothing that could need the token, so it counts as
    // ready.
    return !rtp_service || !rm_network::relay_token_needed(rtp_handle);
}

void media_stream::destroy_rm_network()
{
    orvlog_status(s_log_module, __PRETTY_FUNCTION__, "enter");
    // The order matters: the timer goes first because its callback uses this stream, then the gate
    // drains running reports, and only then are the services stopped and dropped. Nothing here or
    // in create_rm_network reopens the gate, so reports from services created afterwards would be
    // turned away.
    discovery_bound_.reset();
    gate_.close();
    for (auto* service : {&rtcp_service, &rtp_service}) {
        if (*service) {
            rm_network_stop((*service)->handle());
            service->reset();
        }
    }
    rtp_handle = rtcp_handle = nullptr;
    orvlog_status(s_log_module, __PRETTY_FUNCTION__, "exit");
}

void media_stream::start_local_discovery(media_connection_info_ptr peer, int timeout_ms)
{
    discovery_started = true;
    if (get_type() == PRLSDK_MEDIA_TYPE_CUSTOM) {
        // Nothing to gather: an empty description lets the call's wait for every stream end.
        post(fsm::event::rmnet::connection_info(this, 0, {}));
        return;
    }
    tag_rm_network_remote_dest_info destination{};
    if (peer) {
        // Copied into the member first, so the destination's view refers to the stream's own data
        // and not to the caller's object.
        remote = *peer;
        destination = destination_of(remote);
    }
    // The previous timer must be gone before the states are reset, or it could mark the new round
    // overdue.
    discovery_bound_.reset();
    // Set before the requests go out, since a report can arrive as soon as one is made. A
    // component without a service stays idle and the timer skips it.
    discovery_[0] = rtp_service ? discovery::awaited : discovery::idle;
    discovery_[1] = rtcp_service ? discovery::awaited : discovery::idle;
    // The margin lets the network's own timeout report come first. A negative timeout counts as 0
    // here, leaving the margin alone.
    discovery_bound_ = std::make_unique<orvcl::sys::timer>(std::max(timeout_ms, 0) + discovery_margin_ms,
                                                           &media_stream::discovery_overdue, this, false);
    // The braces hold copies of the shared pointers, which keep both services alive through the
    // loop.
    for (const auto& service : {rtp_service, rtcp_service})
        if (service)
            rm_network_get_local_connection_info(service->handle(), peer ? &destination : nullptr,
                                                 static_cast<uint32_t>(timeout_ms));
}

void media_stream::discovery_overdue(void* self)
{
    auto& stream = *static_cast<media_stream*>(self);
    for (int component = 0; component < 2; ++component) {
        auto expected = discovery::awaited;
        // Only a component still awaited is changed, in one atomic step; one that has just
        // reported is idle, so the exchange fails and no second answer is posted.
        if (!stream.discovery_[component].compare_exchange_strong(expected, discovery::overdue))
            continue;
        orvlog_error(s_log_module, __PRETTY_FUNCTION__, "no local connection report for component %d in time", component);
        // Posts a failure with status 1 and no address, so whoever waits for this component still
        // gets an answer.
        stream.post(fsm::event::rmnet::connection_info(&stream, component, {1, "no local connection in time", {}, 0, {}}));
    }
}

media_connection_info media_stream::get_local_connection_info()
{
    media_connection_info local;
    local.media_type = get_signalling_type();
    local.codecs = rcv_codecs;
    if (rcv_codecs.codecs.empty())
        orvlog_status(s_log_module, __PRETTY_FUNCTION__, "empty rcv codec list");
    local.mode = map_media_mode(connection_mode);
    // Address and port come from RTP alone; RTCP only adds its extensions. Without an RTP result
    // the address is empty and the port 0, while codecs and mode are still filled in.
    if (local_rtp) {
        local.extensions = local_rtp->extensions;
        if (local_rtcp)
            local.extensions += local_rtcp->extensions;
        local.address = local_rtp->address;
        local.port = local_rtp->port;
    }
    local.ptime = ptime;
    local.maxptime = maxptime;
    return local;
}

bool media_stream::connect(media_connection_info_ptr peer)
{
    connected = false;
    if (!peer || peer->media_type != get_signalling_type())
        return false;
    // A custom stream has no network destination to set, so a matching type is all it takes.
    if (get_type() == PRLSDK_MEDIA_TYPE_CUSTOM)
        return true;
    try {
        const rm_network_conn_mode mode = get_connection_mode(peer);
        const int timeout = allocation.sdk_settings ? allocation.sdk_settings->p2p_connect_timeout : s_default_timeout;
        if (rtp_service)
            rm_network_set_connection_mode(rtp_service->handle(), mode);
        const tag_rm_network_remote_dest_info destination = destination_of(*peer);
        for (const auto& service : {rtp_service, rtcp_service})
            if (service)
                rm_network_set_remote_dest(service->handle(), &destination, static_cast<uint32_t>(timeout));
        // Stored after the network calls, so if one of them throws, the previous mode and peer
        // remain.
        connection_mode = mode;
        remote = *peer;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool media_stream::connect(const media_connection_list& list)
{
    // The local description serves only as a probe for its media type. If the list has no such
    // entry, the result is false and connected keeps its value, as the other overload is not
    // reached.
    const auto entry = list.find_media_by_type(get_local_connection_info());
    return entry && connect(entry);
}

rm_network_conn_mode media_stream::get_connection_mode(const media_connection_info_ptr& peer) const
{
    // Rows: the stream's own direction (send only, receive only, both, none); columns: the peer's
    // ("sendonly", "recvonly", "sendrecv", anything else).
    static constexpr rm_network_conn_mode table[4][4] = {
        {rm_network_conn_send_only, rm_network_conn_inactive, rm_network_conn_inactive, rm_network_conn_send_only},
        {rm_network_conn_inactive, rm_network_conn_receive_only, rm_network_conn_receive_only,
         rm_network_conn_receive_only},
        {rm_network_conn_send_only, rm_network_conn_inactive, rm_network_conn_send_receive,
         rm_network_conn_send_receive},
        {rm_network_conn_send_only, rm_network_conn_receive_only, rm_network_conn_inactive, rm_network_conn_inactive},
    };
    const media_info_ptr media = allocation.media;
    const int own = own_direction(media ? media->mode : PRLSDK_MEDIA_MODE_NONE);
    // With no peer the stream's own direction is used for both sides, which selects the diagonal:
    // both directions gives table[2][2], send and receive.
    const int theirs = peer ? static_cast<int>(peer->mode) : own;
    const int row = own < 0 ? 3 : own;
    // An unspecified peer direction falls in the last column, which gives the stream its own
    // direction back: a receive-only stream gets table[1][3], receive only.
    const int column = theirs >= 0 && theirs <= 2 ? theirs : 3;
    return table[row][column];
}

void media_stream::update_stream_media(media_info_ptr media)
{
    // Read before stop_media, which may change it. The description is swapped while the media is
    // stopped; connection_mode is not recomputed here but on the next connect.
    const bool was_started = media_started;
    stop_media();
    allocation.media = std::move(media);
    if (was_started)
        start_media();
}

template <class Event>
void media_stream::post(const Event& event)
{
    // Once the queue is closing the event is dropped with a warning, and the caller is not told.
    if (queue.is_exiting()) {
        orvlog_warning(s_log_module, __PRETTY_FUNCTION__, "the call's queue is closed: %s dropped", Event::name);
        return;
    }
    queue.post(event);
}

void media_stream::on_event(bool is_rtp, int code, void* data)
{
    if (data == nullptr)
        return;
    const int component = is_rtp ? 0 : 1;
    // The service callback reaches gate_.leave() only when its handler returns normally, so
    // failures while copying or posting a report are logged here and go no further.
    try {
        switch (code) {
        case rm_network_local_connection_info: {
            // Taking the state and clearing it is one step, so it cannot cross with the timer. If
            // the timer has already posted a failure, this late report is discarded and the
            // component returns to idle.
            if (discovery_[component].exchange(discovery::idle) == discovery::overdue) {
                orvlog_status(s_log_module, __PRETTY_FUNCTION__, "component %d reported after its failure: dropped", component);
                break;
            }
            const auto& r = *static_cast<const tag_rm_network_local_connection_info*>(data);
            // The strings are copied because the event is handled later from the queue, after the
            // network's record may be gone.
            post(fsm::event::rmnet::connection_info(
                this, component,
                {r.status, orvcl::pod::copy(r.error), orvcl::pod::copy(r.ip), r.port,
                 orvane_extension_helper(r.attributes)}));
            break;
        }
        case rm_network_connection_status: {
            const auto& r = *static_cast<const tag_rm_network_connection_status*>(data);
            post(fsm::event::rmnet::connection_status(this, component,
                                                      {r.status_tag, orvcl::pod::copy(r.reason), r.code}));
            break;
        }
        case rm_network_channel_status: {
            const auto& r = *static_cast<const tag_rm_network_channel_status*>(data);
            // Just an active, connected RTP channel is announced; RTCP channels and other states
            // post nothing.
            if (is_rtp && r.active && r.connected)
                post(fsm::event::rmnet::comp_status(this, 0, r.channel));
            break;
        }
        case rm_network_data_received: {
            const auto& r = *static_cast<const tag_rm_network_raw_data*>(data);
            // A negative length becomes 0 before the conversion; as unsigned, -1 would turn into a
            // huge size.
            const auto length = static_cast<unsigned long>(r.length < 0 ? 0 : r.length);
            char* packet = const_cast<char*>(r.data);
            // Packets skip the queue and are handled at once within this callback, so a slow
            // reader holds up the reporting thread and any close waiting on the gate.
            is_rtp ? on_read_rtp_data(length, packet) : on_read_rtcp_data(length, packet);
            break;
        }
        default: break;
        }
    } catch (const std::exception& error) {
        orvlog_error(s_log_module, __PRETTY_FUNCTION__, "report %d not delivered: %s", code, error.what());
    } catch (...) {
        orvlog_error(s_log_module, __PRETTY_FUNCTION__, "report %d not delivered", code);
    }
}

custom_stream::custom_stream(orvcl::smx::event_queue& queue, const stream_allocation_info& info,
                             tag_pod_thread_priority priority)
    : media_stream(queue, info, priority)
{
    configure_rcv_codecs();
}

void custom_stream::configure_rcv_codecs()
{
    // The cast gives null both for an absent description and for one of another kind; either way
    // the constructor fails and no stream is made.
    const auto* media = dynamic_cast<const custom_media_info*>(allocation.media.get());
    if (media == nullptr)
        ORVCL_THROW_LOGGED(s_log_module, "custom stream without a custom media description");
    // The medium's payload type becomes the only codec added, so the local description can offer
    // it without any network service.
    rcv_codecs.codecs.push_back(std::make_shared<custom_codec>(media->value, 0));
}

} // namespace prlsdk
