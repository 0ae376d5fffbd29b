/*
 * Carries out the entry work of each state of the media network service; a state's constructor
 * does the work and receives the event that led to it. What later states need is kept in the
 * system: building saves the time limit, detecting stores the channels and the handler, and
 * connect events refresh the remote list. The handler answers through the queue, so a constructor
 * starts an operation and the resulting event selects the next state. The client hears of progress
 * through signals sent on entry. The final constructors end by stopping the system and then
 * setting its final event.
 */
#include "prlsdk/rm_network/fsm.h"

#include "orvlog/orvlog.h"
#include "prlsdk/rm_network/connection_handler.h"
#include "prlsdk/rm_network/rtp_helper.h"

namespace rm_network::fsm {
namespace {

// Needs at least one argument after the format, which is why plain texts are passed through "%s".
#define STATE_LOG(format, ...) orvlog_status(s_log_module, __PRETTY_FUNCTION__, format, __VA_ARGS__)

constexpr const char* s_relay_failed = "Failed to allocate relay";
constexpr const char* s_detect_failed = "Failed to gather a local candidate";
constexpr const char* s_not_owner = "Cant re-connect. Not the relay owner";

// The result borrows the text's memory, so the string must outlive the signal that carries it.
// Empty text becomes length 0 with a null pointer.
tag_pod_string view(const std::string& text)
{
    return {static_cast<std::uint32_t>(text.size()), text.empty() ? nullptr : text.c_str()};
}

void report_status(system& s, const std::string& reason, int code)
{
    tag_rm_network_connection_status status{s.status_tag_, view(reason), code};
    s.signal(rm_network_connection_status, &status);
}

// Rebuilds the remote list from the peer's info; true when the handler should connect.
bool take_remote(system& s, const event::connect& e)
{
    // The new time limit is stored even when the candidates turn out unchanged.
    s.timeout_ = static_cast<int>(e.timeout);
    return s.set_remote_component_list(e.info, e.status_tag);
}

void connect_handler(system& s)
{
    STATE_LOG("relay_owner=%d; calling re-connect", s.relay_owner);
    // The result of connect is ignored because a failure also arrives as connect_fail, which moves
    // the machine to disconnected.
    if (const auto handler = s.handler_.load())
        handler->connect(&s.remote_list_, s.ice_, static_cast<unsigned>(s.timeout_));
}

// The owner waits for local connection data: it hears that there is none, and why.
void report_no_local_info(system& s, const std::string& error)
{
    tag_rm_network_local_connection_info report{1, view(error), {0, nullptr}, 0, {0, nullptr}};
    s.signal(rm_network_local_connection_info, &report);
}

void enter_final(system& s)
{
    s.stop();
    // Set last, so whoever waits on the event wakes only after stop has returned.
    s.final_event().set();
}

} // namespace

void base::on_event(system& s, const event::change_conn_mode& e)
{
    STATE_LOG("on_event change connection mode=%d", e.mode);
    s.conn_mode_ = e.mode;
    // Completed after the mode is stored, so a released waiter finds the new mode in force. The
    // completion is optional.
    if (e.completion)
        e.completion->complete(true);
}

ready::ready(system& s, const event::start& e) : base(s, "ready", e)
{
    STATE_LOG("%s", "start service -- begin");
    s.start();
    STATE_LOG("%s", "start service -- end");
}

building::building(system& s, const event::build_channel& e) : base(s, "building", e)
{
    STATE_LOG("%s", e.event_name.c_str());
    // Kept for detecting, whose own event is not used for a time limit.
    s.timeout_ = static_cast<int>(e.timeout);
    // Without a helper nothing is started here; the machine stays in building until a
    // build_channel_ok, build_channel_fail or stop event arrives.
    if (!s.rtp_helper_) {
        STATE_LOG("%s", "no RTP helper: waiting for the channel list");
        return;
    }
    if (s.component_ == 1) {
        STATE_LOG("%s", "calling detect rtp");
        s.rtp_helper_->buildRtp(e.timeout, e.remote_ice);
    } else if (s.component_ == 2) {
        STATE_LOG("%s", "calling detect rtcp");
        s.rtp_helper_->buildRtcp(e.timeout, e.remote_ice);
    } else {
        STATE_LOG("%s", "rtp mux/other media type");
        s.rtp_helper_->build(e.timeout, e.remote_ice);
    }
}

detecting::detecting(system& s, const event::build_channel_ok& e) : base(s, "detecting", e)
{
    STATE_LOG("%s", e.event_name.c_str());
    s.channels_ = e.channels;
    auto handler = std::make_shared<connection_handler>(&s, s.component_, s.create_info_.media_type,
                                                        s.create_info_.ka);
    // The new handler is in place before the previous one is closed, and the previous one has
    // ended before detection starts. A failed start needs no check here, since it posts
    // detect_fail, which leads to final.
    if (const auto previous = s.handler_.exchange(handler))
        previous->close();
    handler->startDetection(s.channels_, static_cast<unsigned>(s.timeout_));
}

available::available(system& s, const event::detect_ok& e) : base(s, "available", e)
{
    STATE_LOG("%s connlist has %zu entries", e.event_name.c_str(), e.list.size());
    comp_info info;
    s.build_component_list(e.list, info);
    // A leading 0 reports success, where report_no_local_info sends 1. The report borrows info.ip,
    // so info has to live until signal returns.
    tag_rm_network_local_connection_info report{0, {0, nullptr}, view(info.ip), info.port, info.attributes.getList()};
    s.signal(rm_network_local_connection_info, &report);
}

connecting::connecting(system& s, const event::connect& e, bool always) : base(s, "connecting", e)
{
    STATE_LOG("%s", "");
    // Evaluated before the test so that the stored list and time limit are refreshed on a retry
    // too, where always forces the connect anyway.
    const bool changed = take_remote(s, e);
    if (changed || always)
        connect_handler(s);
}

connected::connected(system& s, const event::connect_ok& e) : base(s, "connected", e)
{
    STATE_LOG("%s", "Enter");
    report_status(s, {}, 0);
    const int interval = s.create_info_.ka.interval;
    // An interval of 0 means no keep-alives. Otherwise the timer belongs to this state object and
    // ends with it.
    if (interval != 0) {
        STATE_LOG("Starting keep alive timer %d", interval);
        orvlog_status(s_log_module, s_log_context, "firing event: %s", event::ka_timer::name);
        ka_timer_ = std::make_unique<orvcl::sf::event_timer<event::ka_timer>>(s.queue(), event::ka_timer{},
                                                                             interval, true);
    }
}

void connected::on_event(system& s, const event::ka_timer&)
{
    STATE_LOG("%s", "Enter");
    STATE_LOG("%s", "Sending keep alive message");
    const auto handler = s.handler_.load();
    if (!handler)
        return;
    // In these two modes no outgoing media is expected, so the keep-alive is sent at once. In the
    // other modes it is only flagged, and the handler's send puts it ahead of the next packet on
    // the sending thread.
    if (s.conn_mode_ == rm_network_conn_receive_only || s.conn_mode_ == rm_network_conn_inactive)
        handler->sendKA();
    else
        handler->setKeepAlive();
}

disconnected::disconnected(system& s, const event::connect_fail& e) : base(s, "disconnected", e)
{
    STATE_LOG("%s", "");
    report_status(s, e.reason, e.code);
}

// Unchanged candidates leave the connection alone: the posted connect_ok returns the machine to
// connected, which reports status 0 again. With changed candidates the relay owner connects anew
// on the existing handler, while a side that is not the owner goes to disconnected with code 1.
reconnecting::reconnecting(system& s, const event::connect& e) : base(s, "connecting", e)
{
    STATE_LOG("%s", "");
    if (!take_remote(s, e)) {
        s.queue().post(event::connect_ok());
    } else if (s.relay_owner) {
        connect_handler(s);
    } else {
        STATE_LOG("relay_owner=%d; report re-connect error", 0);
        s.queue().post(event::connect_fail(s_not_owner, 1));
    }
}

final::final(system& s, const event::stop& e) : base(s, "final", e)
{
    if (s.rtp_helper_)
        s.rtp_helper_->close();
    // The handler's close waits for its callbacks to end, so it comes before enter_final stops the
    // system those callbacks use.
    if (const auto handler = s.handler_.load())
        handler->close();
    enter_final(s);
}

// The handler is not closed on this path. final accepts a later stop, which enters it again
// through the constructor above and closes the handler, so enter_final may run more than once.
final::final(system& s, const event::detect_fail& e) : base(s, "final", e)
{
    report_no_local_info(s, s_detect_failed);
    enter_final(s);
}

final::final(system& s, const event::build_channel_fail& e) : base(s, "final", e)
{
    report_no_local_info(s, s_relay_failed);
    enter_final(s);
}

} // namespace rm_network::fsm
