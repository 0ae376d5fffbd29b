/*
 * Builds, uses and tears down one P2PCEConnection, and passes its callbacks on to the owning
 * system. startDetection creates the connection and publishes it in connection_, connect gives it
 * the peer's candidates, and close takes it out again. Gathering and connect results are posted to
 * the owner's queue, while path status and received data are signalled directly on the calling
 * thread. Methods copy the shared pointer or the candidate list under its lock and work on the
 * copy, so no lock is held during a call into the connection. Once close has cleared system_,
 * callbacks find it null and do nothing.
 */
#include "prlsdk/rm_network/connection_handler.h"

#include <utility>

#include "orvlog/orvlog.h"
#include "prldm/callstat/callstat.h"
#include "prlsdk/rm_network/rm_network_events.h"

namespace rm_network {

namespace {

#define HANDLER_DEBUG(...) orvlog_debug(s_log_module, __PRETTY_FUNCTION__, __VA_ARGS__)
#define HANDLER_ERROR(...) orvlog_error(s_log_module, __PRETTY_FUNCTION__, __VA_ARGS__)

// Media types other than 0 and 1 serve as the content type unchanged. For those two, component 2
// takes the value after the RTP one: media type 1 with component 2 gives PCCT_RtpVideo + 1.
int content_type_of(int media_type, tag_st_media_component_type component)
{
    if (media_type != 0 && media_type != 1)
        return media_type;
    const int rtp = media_type == 0 ? PCCT_RtpAudio : PCCT_RtpVideo;
    switch (component) {
    case 1:
        return rtp;
    case 2:
        return rtp + 1;
    default:
        return media_type == 0 ? PCCT_Unknown : PCCT_RtpAudio;
    }
}

int path_channel(P2PCEChannelType_ type)
{
    switch (type) {
    case PCT_localUdp:
        return 1;
    case PCT_Stun:
        return 2;
    case PCT_RelayUdp:
        return 3;
    case PCT_RelayTcp:
        return 4;
    default:
        return -1;
    }
}

} // namespace

// A null owner is accepted: the statistics handle is then null and post drops its events.
connection_handler::connection_handler(system* owner, tag_st_media_component_type component, int media_type,
                                       keep_alive ka)
    : system_(owner), component_(component), content_type_(content_type_of(media_type, component)),
      keep_alive_(std::move(ka)), stats_handle_(owner ? owner->stats_handle() : nullptr)
{
    HANDLER_DEBUG("content_type=%d", content_type_);
}

connection_handler::~connection_handler()
{
    close();
}

template <class Event>
void connection_handler::post(const Event& event)
{
    // One read of the atomic into a local: the pointer tested is the pointer used, even if close
    // clears system_ in between.
    if (system* owner = system_)
        owner->queue().post(event);
}

std::shared_ptr<P2PCEConnection> connection_handler::connection() const
{
    std::lock_guard guard(connection_lock_);
    return connection_;
}

bool connection_handler::startDetection(const P2PCEChannelList& channels, unsigned timeout_ms)
{
    channels_ = channels;
    P2PCESocketInfo_ socket;
    socket.delay = false;
    // Only the PCCT_RtpVideo content type gets the large buffers. Media type 1 gets 65536 bytes
    // for component 1 but 4096 for component 2, whose content type is one higher.
    socket.sendBufferSize = socket.recvBufferSize = content_type_ == PCCT_RtpVideo ? s_videoBufferSize : s_bufferSize;
    HANDLER_DEBUG("setting delay=%d, recv-buf-size=%d, send-buf-size=%d", socket.delay, socket.recvBufferSize,
                  socket.sendBufferSize);
    for (auto& channel : channels_)
        channel.socketInfo = socket;
    auto fresh = std::make_shared<P2PCEConnection>();
    // The connection calls back through this plain pointer, so it has to be closed before the
    // handler is destroyed; the destructor sees to that.
    fresh->setListener(this);
    bool ok = true;
    fresh->initConnection(&channels_, ok);
    fresh->setContentType(content_type_);
    // The division drops the remainder: 2500 ms becomes 2 seconds, and anything under 1000 ms
    // becomes 0.
    fresh->localConnectInfo(timeout_ms / 1000, ok);
    std::shared_ptr<P2PCEConnection> earlier;
    {
        // The new connection is published even when ok is false, so a later close still finds and
        // closes it. The earlier one is closed after the lock is released, because closing waits
        // for the poll thread.
        std::lock_guard guard(connection_lock_);
        earlier = std::exchange(connection_, fresh);
    }
    if (earlier)
        earlier->close();
    if (ok)
        return true;
    HANDLER_ERROR("error=%d", 0);
    post(fsm::event::detect_fail());
    return false;
}

void connection_handler::onLocalConnectInfo(const int& result, const P2PCEConnectInfoList* list)
{
    HANDLER_DEBUG("result=%d", result);
    if (!system_) {
        HANDLER_DEBUG("%s", "system_ null; ignoring callback");
        return;
    }
    if (result == 1 && list) {
        {
            // The list is kept for channelStatus, which looks up local addresses in it later. The
            // lock ends before the event is posted.
            std::lock_guard hold(lists_lock_);
            local_list_ = *list;
        }
        HANDLER_DEBUG("%s", "submitting detect ok");
        post(fsm::event::detect_ok(*list));
        return;
    }
    HANDLER_ERROR("%s", "posting detect error");
    post(fsm::event::detect_fail());
}

// Null remotes means connecting again with the list stored last. A failure is both returned and
// posted as connect_fail, so a caller may ignore the result and let the machine react to the
// event.
bool connection_handler::connect(const P2PCEConnectInfoList* remotes, bool ice, unsigned timeout_ms)
{
    P2PCEConnectInfoList candidates;
    {
        std::lock_guard hold(lists_lock_);
        if (remotes)
            remote_list_ = *remotes;
        candidates = remote_list_;
    }
    bool ok = true;
    if (const auto current = connection())
        current->connect(&candidates, timeout_ms / 1000, ice, ok);
    else
        ok = false;
    if (ok) {
        HANDLER_DEBUG("%s", "connect called successfuly");
        return true;
    }
    HANDLER_ERROR("posting connect error=%d", 0);
    post(fsm::event::connect_fail("UNKNOWN", 1));
    return false;
}

void connection_handler::onConnect(const int& result)
{
    if (!system_) {
        HANDLER_DEBUG("%s", "system_ null; ignoring callback");
        return;
    }
    HANDLER_DEBUG("result=%d", result);
    if (result == 1) {
        HANDLER_DEBUG("%s", "posting connect success");
        post(fsm::event::connect_ok());
        return;
    }
    HANDLER_ERROR("posting connect error=%d", result);
    // Code 2 marks a timeout and code 1 any other failure; both reach the client through the
    // disconnected state.
    if (result == P2PCEErrors::Timeout)
        post(fsm::event::connect_fail("TIMEOUT", 2));
    else
        post(fsm::event::connect_fail("UNKNOWN", 1));
}

P2PCEConnectInfoList connection_handler::remote_candidates() const
{
    std::lock_guard hold(lists_lock_);
    return remote_list_;
}

// The first entry of the given channel type wins. Without a match, ip and port stay untouched, so
// the caller's defaults stand.
void connection_handler::getAddressInfo(P2PCEChannelType_ type, bool local, std::string& ip,
                                        std::uint16_t& port) const
{
    std::lock_guard hold(lists_lock_);
    const P2PCEConnectInfoList& list = local ? local_list_ : remote_list_;
    for (const auto& info : list) {
        if (info.channelType == type) {
            ip = info.host;
            port = info.port;
            return;
        }
    }
}

void connection_handler::channelStatus(const int& /*id*/, const P2PCEChannelType_& type, bool connected, bool active)
{
    system* owner = system_;
    if (!owner)
        return;
    active_comp_info path;
    path.comp = component_;
    path.channel = path_channel(type);
    path.local_ip = path.dest_ip = "127.0.0.1";
    path.active = active;
    path.connected = connected;
    // Direct paths have their own entry in both lists. The other types are described by the
    // relay's address, which is reported as both the local and the remote end.
    if (type == PCT_localUdp || type == PCT_Stun) {
        getAddressInfo(type, true, path.local_ip, path.local_port);
        getAddressInfo(type, false, path.dest_ip, path.dest_port);
    } else {
        for (const auto& channel : channels_) {
            if (channel.channelType != PCT_RelayTcp)
                continue;
            path.local_ip = path.dest_ip = channel.host;
            // Relay UDP takes the local port of the first PCT_RelayTcp channel, other types its
            // port. With localPort 5000 and port 6000, a PCT_RelayUdp path reports 5000 at both
            // ends, unless the peer's entry below replaces it.
            path.local_port = path.dest_port = type == PCT_RelayUdp ? channel.localPort : channel.port;
            for (const auto& remote : remote_candidates()) {
                if (remote.channelType != PCT_RelayTcp)
                    continue;
                // Only the peer's first PCT_RelayTcp entry counts. Port 0 there keeps the values
                // taken from the channel.
                if (remote.port != 0) {
                    path.local_ip = path.dest_ip = remote.host;
                    path.local_port = path.dest_port = remote.port;
                }
                break;
            }
            break;
        }
    }
    const std::string text = path.getString();
    HANDLER_DEBUG("reporting connect information %s", text.c_str());
    callstat_addstats(stats_handle_, 801, text.c_str());
    if (connected && active && component_ == 1) {
        HANDLER_DEBUG("reporting active connection information %s", text.c_str());
        // The range test guards the table lookup: types outside 0 to 6 are filed as an empty
        // string.
        callstat_replacestats(stats_handle_, 802, type >= 0 && type < 7 ? P2PCEChannelTypeMap[type] : "");
    }
    // The record points into path's strings, so its addresses are valid only until signal returns.
    // An empty address is passed as length 0 with a null pointer.
    tag_rm_network_channel_status record{path.comp,
                                         path.channel,
                                         static_cast<int32_t>(path.local_ip.size()),
                                         path.local_ip.empty() ? nullptr : path.local_ip.c_str(),
                                         path.local_port,
                                         static_cast<int32_t>(path.dest_ip.size()),
                                         path.dest_ip.empty() ? nullptr : path.dest_ip.c_str(),
                                         path.dest_port,
                                         connected,
                                         active};
    owner->signal(rm_network_channel_status, &record);
}

void connection_handler::onDataRcvd(const char* data, int length)
{
    system* owner = system_;
    if (!owner)
        return;
    tag_rm_network_raw_data packet{length, data};
    owner->signal(rm_network_data_received, &packet);
}

int connection_handler::send(const tag_rm_network_raw_data& packet)
{
    // The copied pointer keeps the connection object alive through the write, even if close runs
    // on another thread meanwhile.
    const auto current = connection();
    if (!current)
        return -1;
    // exchange reads and clears the flag in one step, so one setKeepAlive leads to one keep-alive.
    // The flag is tested after the connection check, so a request made without a connection stays
    // pending.
    if (ka_pending_.exchange(false))
        current->sendKeepAlive(keep_alive_.bytes.data(), static_cast<int>(keep_alive_.bytes.size()));
    return current->write(packet.data, packet.length);
}

void connection_handler::sendKA()
{
    if (const auto current = connection())
        current->sendKeepAlive(keep_alive_.bytes.data(), static_cast<int>(keep_alive_.bytes.size()));
}

void connection_handler::close()
{
    std::shared_ptr<P2PCEConnection> closing;
    {
        std::lock_guard guard(connection_lock_);
        // Moving the pointer out makes later sends return -1 at once, and a second close finds
        // nothing to do.
        closing = std::move(connection_);
    }
    if (!closing)
        return;
    // Waits for the poll thread: a report in progress ends before the system is let go.
    closing->close();
    // Cleared only after the wait, since a callback still running may be using the system.
    system_ = nullptr;
}

} // namespace rm_network
