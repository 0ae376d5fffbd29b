// Incoming calls, mid-call updates (re-INVITE, UPDATE) and in-call custom messages of the
// session utility.
#include "orvcl/sys/text.h"
#include "orvlog/orvlog.h"
#include "platform/resip/Helper.h"
#include "platform/resip/Random.h"
#include "prlsdk/st_rsip_protocol/st_protocol_custom.h"
#include "prlsdk/st_rsip_protocol/st_protocol_rsip_sess_utl.h"
#include "prlsdk/st_rsip_protocol/st_protocol_service.h"

#include <ctime>

using resip::SipMessage;

namespace {

const char* module() { return st_protocol::get_service_name(); }

bool has_timer(const SipMessage& inv) { return inv.exists("Session-Expires"); }

} // namespace

void st_protocol_rsip_sess_utl::report_call(int code, void* call)
{
    tag_st_protocol_call_value_info info{call, 0};
    raise(code, &info);
}

void st_protocol_rsip_sess_utl::add_session_timer(SipMessage& message, const SipMessage& inv,
                                                  const tag_call_info& info, const char* refresher) const
{
    if (!has_timer(inv))
        return;
    bool supported = false;
    for (const std::string& token : message.tokens("Supported"))
        supported = supported || token == "timer";
    if (!supported)
        message.add("Supported", "timer");
    message.set("Session-Expires", std::to_string(info.session_expires) + ";refresher=" + refresher);
    message.set("Min-SE", std::to_string(info.min_se));
}

void st_protocol_rsip_sess_utl::send_answer(const SipMessage& request, int code, const char* function, void* call)
{
    orvlog_status(module(), function, " creating %d response Call=[%p]", code, call);
    auto answer = resip::Helper::makeResponse(request, code);
    set_allow(*answer);
    runloop_.send(*answer);
    orvlog_status(module(), function, "Sent Invite response %d message for Call=[%p]", code, call);
}

bool st_protocol_rsip_sess_utl::seen_before(const SipMessage& answer, const std::string& call_id)
{
    const std::string id =
        answer.getTransactionId() + ";" + std::to_string(answer.statusCode()) + ";" + answer.to().tag();
    if (checkTransaction(id))
        return true;
    addTransaction(id, call_id);
    return false;
}

// ---- answers to the peer's INVITEs

bool st_protocol_rsip_sess_utl::answer_invite(const SipMessage& inv, tag_call_info& info, int code,
                                              const st_protocol::session_params* params, bool in_dialog)
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "creating %d response", code);
    const SipMessage& request = in_dialog ? info.received_request : inv;
    if (!request.isRequest()) {
        orvlog_error(module(), __PRETTY_FUNCTION__, "no re-INVITE to answer Call=[%p]", info.inv);
        return false;
    }
    // An INVITE has one final answer: the caller's CANCEL or BYE may have had it given first.
    if (!in_dialog && info.answer_status != 0) {
        orvlog_status(module(), __PRETTY_FUNCTION__, "INVITE answered %d already Call=[%p]", info.answer_status,
                      info.inv);
        return false;
    }
    auto answer = resip::Helper::makeResponse(request, code);
    if (!in_dialog) {
        resip::NameAddr to = answer->to();
        to.setParam("tag", info.local.tag());
        answer->setTo(to);
    }
    // An answer that makes or refreshes the dialog names where this end is reached: a peer that
    // keeps to the standard refuses a 2xx without it.
    if (code > 100 && code < 300)
        answer->setNameAddrs("Contact", {dialog_contact(info)});
    if (params != nullptr)
        st_protocol::add_session_params(*answer, *params, static_cast<uint32_t>(std::time(nullptr)));
    if (code == 200)
        add_session_timer(*answer, inv, info, "uac");
    set_allow(*answer);
    runloop_.send(*answer);
    if (code / 100 == 2 && params != nullptr)
        local_sessions_[info.inv].kept = *params;
    if (code >= 200) {
        if (in_dialog) {
            // Only a 2xx of this end's makes the re-INVITE a target refresh (RFC 3261 12.2.2), and
            // its answer settles the session as the client keeps it.
            if (code < 300) {
                learn_target(info, request);
                info.session_astray = false;
                info.target_stale = false;
            }
            info.received_request = SipMessage();
        } else
            info.answer_status = code;
        update_call_info(inv, info);
        if (in_dialog)
            restore_session(inv, info);
    }
    orvlog_status(module(), __PRETTY_FUNCTION__, "Sent Invite response %d message for Call=[%p]", code, info.inv);
    return true;
}

bool st_protocol_rsip_sess_utl::send_invite_resp(tag_service_handle* service, void* call, uint16_t code,
                                                 const st_protocol::session_params* params, bool in_dialog)
{
    auto target = enter_call(__PRETTY_FUNCTION__, service, call,
                             "***error*** couldnt find session service handle dropping message Call=[%p]");
    if (target.inv == nullptr)
        return false;
    return answer_invite(*target.inv, target.info, code, params, in_dialog);
}

bool st_protocol_rsip_sess_utl::accept_invite(tag_service_handle* service, void* call,
                                              const st_protocol::session_params& params)
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "Call=[%p]", call);
    return send_invite_resp(service, call, 200, &params, false);
}

bool st_protocol_rsip_sess_utl::reject_invite(tag_service_handle* service, void* call, uint16_t code)
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "Call=[%p]", call);
    if (service == nullptr) {
        orvlog_status(module(), __PRETTY_FUNCTION__, "invalid service handle Call=[%p]", call);
        return false;
    }
    const bool sent = send_invite_resp(service, call, code, nullptr, false);
    report_call(ST_PROTOCOL_SESSION_TERMINATE_OK, call);
    return sent;
}

bool st_protocol_rsip_sess_utl::alert_invite(tag_service_handle* service, void* call,
                                             const st_protocol::session_params& params, bool early_media)
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "Call=[%p]", call);
    return send_invite_resp(service, call, early_media ? 183 : 180, &params, false);
}

bool st_protocol_rsip_sess_utl::accept_session_update(tag_service_handle* service, void* call,
                                                      const st_protocol::session_params& params)
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "Call=[%p]", call);
    return send_invite_resp(service, call, 200, &params, true);
}

bool st_protocol_rsip_sess_utl::reject_session_update(tag_service_handle* service, void* call, uint16_t code)
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "Call=[%p]", call);
    return send_invite_resp(service, call, code, nullptr, true);
}

bool st_protocol_rsip_sess_utl::ack_session_update(tag_service_handle* service, void* call)
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "Call=[%p]", call);
    return ack_invite_response(service, call, true);
}

// ---- this end's in-call requests

std::unique_ptr<SipMessage> st_protocol_rsip_sess_utl::create_in_call_request(const SipMessage& inv,
                                                                              tag_call_info& info,
                                                                              resip::MethodTypes method) const
{
    return dialog_request(info, inv.callId(), fallback_target(inv, info), method,
                          static_cast<unsigned long>(++info.seq));
}

bool st_protocol_rsip_sess_utl::update_session(tag_service_handle* service, void* call,
                                               const st_protocol::session_params& params)
{
    auto target = enter_call(__PRETTY_FUNCTION__, service, call, "invalid session handle Call=[%p]");
    if (target.inv == nullptr)
        return false;
    tag_call_info& info = target.info;
    if (invite_in_progress(info)) {
        orvlog_status(module(), __PRETTY_FUNCTION__, "an INVITE of the call is in progress: refused Call=[%p]", call);
        report_update_refused(call);
        return false;
    }
    if (info.update_retry) {
        // A restore waits to go again: the client's own offer takes its place.
        info.update_retry = false;
        update_retries_.erase(call);
    }
    local_sessions_[call].offered = params;
    send_reinvite(*target.inv, info, params, false);
    orvlog_status(module(), __PRETTY_FUNCTION__, "Sent Invite message Call=[%p]", call);
    return true;
}

void st_protocol_rsip_sess_utl::send_reinvite(const SipMessage& inv, tag_call_info& info,
                                              const st_protocol::session_params& params, bool restoring)
{
    auto request = create_in_call_request(inv, info, resip::INVITE);
    orvlog_status(module(), __PRETTY_FUNCTION__, "REINVITE calid=%s%s", inv.callId().c_str(),
                  restoring ? " restoring the session" : "");
    set_allow(*request);
    add_session_timer(*request, inv, info, info.caller ? "uac" : "uas");
    st_protocol::add_session_params(*request, params, static_cast<uint32_t>(std::time(nullptr)));
    info.mid_call_request = *request;
    info.update_pending = true;
    info.update_rung = false;
    info.restoring = restoring;
    info.glare_retries = 0;
    update_call_info(inv, info);
    runloop_.send(*request);
}

bool st_protocol_rsip_sess_utl::invite_in_progress(const tag_call_info& info)
{
    return !info.connected || info.received_request.isRequest() || info.update_pending ||
           (info.update_retry && !info.restoring);
}

void st_protocol_rsip_sess_utl::restore_session(const SipMessage& inv, tag_call_info& info)
{
    if (!(info.session_astray || info.target_stale) || info.terminated || info.update_retry ||
        invite_in_progress(info))
        return;
    // Without media there is no offer to make: an INVITE without one would ask the peer for its
    // offer, for an ACK to answer.
    const st_protocol::session_params& kept = local_sessions_[info.inv].kept;
    if (!kept.media.media_list.values.empty())
        send_reinvite(inv, info, kept, true);
}

bool st_protocol_rsip_sess_utl::names_link_end(const tag_call_info& info)
{
    const bool dialog = info.connected || info.final_answer.isResponse() || info.answer_status / 100 == 2;
    return dialog && !info.route_set.empty() && !info.terminated && !info.released;
}

void st_protocol_rsip_sess_utl::local_end_moved()
{
    std::vector<void*> calls;
    for (const auto& [call_id, info] : call_records_)
        if (names_link_end(info))
            calls.push_back(info.inv);
    for (void* call : calls) {
        const SipMessage* inv = message_of(call);
        tag_call_info info;
        if (inv == nullptr || !get_call_info(*inv, info))
            continue;
        orvlog_status(module(), __PRETTY_FUNCTION__, "the peer knows a former end: refreshing Call=[%p]", call);
        if (info.update_pending)
            lose_update(info);
        info.target_stale = true;
        update_call_info(*inv, info);
        restore_session(*inv, info);
    }
}

void st_protocol_rsip_sess_utl::lose_update(tag_call_info& info)
{
    info.update_pending = false;
    info.abandoned_update = 0;
    if (info.restoring) {
        info.restoring = false;
        return;
    }
    SipMessage lost;
    lost.setStatusLine(408, {});
    report_failure(ST_PROTOCOL_SESSION_UPDATE_FAIL, ST_MID_SESSION_FAIL_UPDATE, lost, info.inv, nullptr);
}

void st_protocol_rsip_sess_utl::report_update_refused(void* call)
{
    SipMessage refused;
    refused.setStatusLine(491, {});
    report_failure(ST_PROTOCOL_SESSION_UPDATE_FAIL, ST_MID_SESSION_FAIL_UPDATE, refused, call, nullptr);
}

bool st_protocol_rsip_sess_utl::refresh_session(tag_service_handle* service, void* call)
{
    auto target = enter_call(__PRETTY_FUNCTION__, service, call, "invalid session handle Call=[%p]");
    if (target.inv == nullptr)
        return false;
    tag_call_info& info = target.info;
    const SipMessage& inv = *target.inv;
    // Built anew for every refresh: a target refresh since the last one may have moved the peer.
    info.refresh_request = *create_in_call_request(inv, info, resip::UPDATE);
    set_allow(info.refresh_request);
    add_session_timer(info.refresh_request, inv, info, "uac");
    orvlog_status(module(), __PRETTY_FUNCTION__, "UPDATE callid=%s", inv.callId().c_str());
    update_call_info(inv, info);
    runloop_.send(info.refresh_request);
    orvlog_status(module(), __PRETTY_FUNCTION__, "Sent Session Refresh message Call=[%p]", call);
    return true;
}

bool st_protocol_rsip_sess_utl::send_custom_message(tag_service_handle* service, void* call,
                                                    rmp::custom_params custom, void* context)
{
    auto target = enter_call(__PRETTY_FUNCTION__, service, call, "invalid session handle Call=[%p]");
    if (target.inv == nullptr)
        return false;
    tag_call_info& info = target.info;
    auto request = create_in_call_request(*target.inv, info, resip::MESSAGE);
    st_protocol::add_custom_params(*request, custom);
    info.message_contexts[info.seq] = context;
    update_call_info(*target.inv, info);
    runloop_.send(*request);
    orvlog_status(module(), __PRETTY_FUNCTION__, "Sent Session Custom message Call=[%p]", call);
    return true;
}

// ---- received requests and answers

void st_protocol_rsip_sess_utl::handleInInvite(const SipMessage& request)
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "%s", "entering function");
    const void* id = &request;
    st_protocol::system& system = protocol_service_.get_system();
    // Nobody to ring, or not signed in (the call could never be answered through the server).
    if (!system.has_notification_callback() || !system.registered) {
        send_answer(request, 480, __PRETTY_FUNCTION__, const_cast<void*>(id));
        orvlog_error(module(), __PRETTY_FUNCTION__, "%s", " couldnt find service/callback for incoming session");
        return;
    }
    const auto expires = request.number("Session-Expires");
    if (expires && static_cast<int64_t>(*expires) < system.min_se) {
        orvlog_status(module(), __PRETTY_FUNCTION__, " creating %d response Call=[%p]", 422, id);
        auto answer = resip::Helper::makeResponse(request, 422);
        answer->set("Min-SE", std::to_string(system.min_se));
        runloop_.send(*answer);
        orvlog_status(module(), __PRETTY_FUNCTION__, "Sent Invite response %d message for Call=[%p]", 422, id);
        return;
    }
    void* call = nullptr;
    create(reinterpret_cast<tag_service_handle*>(&protocol_service_), &call);
    SipMessage& inv = *message_of(call);
    inv = request;

    tag_call_info info;
    info.inv = call;
    info.seq = static_cast<int32_t>(request.cseq().sequence);
    info.local = request.to();
    info.local.setParam("tag", st_protocol::generate_uuid());
    info.remote = request.from();
    // The callee's route set is the INVITE's Record-Route as it stands (RFC 3261 12.1.1).
    info.route_set = request.nameAddrs("Record-Route");
    learn_target(info, request);
    tag_st_protocol_incoming_session_info announced{};
    if (expires) {
        orvlog_status(module(), __PRETTY_FUNCTION__, "Reporting session timer value %d for Call=[%p]",
                      static_cast<int>(*expires >> 1), call);
        announced.refresh_interval = static_cast<uint32_t>(*expires >> 1);
        info.session_expires = static_cast<int32_t>(*expires);
        info.min_se = system.min_se;
    }
    add_call_info(inv, info);

    st_protocol::session_params params;
    const resip::NameAddr to = request.to();
    const resip::NameAddr from = request.from();
    // The SIP layer has unescaped the user parts once already; display names come URL-escaped.
    params.local_user = to.uri().user();
    params.local_display_name = orvcl::sys::unescape_url(to.displayName());
    params.remote_user = from.uri().user();
    params.remote_display_name = orvcl::sys::unescape_url(from.displayName());
    st_protocol::extract_custom_params(request, params.custom);
    st_protocol::extract_sdp_params(request, params.media);
    announced.call = call;
    params.get(announced.params);
    orvlog_status(module(), __PRETTY_FUNCTION__, " reporting incoming session Call=[%p]", call);
    system.notify(ST_PROTOCOL_INCOMING_SESSION, &announced);
    // The stack's INVITE server transaction has answered 100 Trying already.
}

void st_protocol_rsip_sess_utl::handleInviteAck(const SipMessage& request, void* call)
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "entering function Call=[%p]", call);
    tag_call_info info;
    if (!get_call_info(request, info))
        return;
    if (info.caller)
        return; // an ACK of our own outgoing call's answers is none of ours to report
    if (info.bye_after_ack.isRequest()) {
        // The client ended the call already; it hears nothing more of it.
        if (const SipMessage* inv = message_of(call))
            end_after_ack(*inv, info);
        return;
    }
    info.connected = true;
    update_call_info(request, info);
    report_call(ST_PROTOCOL_SESSION_ACKNOWLEDGE, call);
    if (const SipMessage* inv = message_of(call))
        restore_session(*inv, info);
}

void st_protocol_rsip_sess_utl::handleReInviteAck(const SipMessage&, void* call)
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "entering function Call=[%p]", call);
    report_call(ST_PROTOCOL_SESSION_UPDATE_ACKNOWLEDGE, call);
}

void st_protocol_rsip_sess_utl::handleCancel(const SipMessage& request, void* call)
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "entering function Call=[%p]", call);
    orvlog_status(module(), __PRETTY_FUNCTION__, "creating %d response Call=[%p]", 200, call);
    runloop_.send(*resip::Helper::makeResponse(request, 200));
    orvlog_status(module(), __PRETTY_FUNCTION__, "sent cancel response %d message for Call=[%p]", 200, call);
    tag_call_info info;
    SipMessage* inv = message_of(call);
    if (inv == nullptr || !get_call_info(request, info))
        return;
    // A cancelled re-INVITE is answered 487 at once (RFC 3261 9.2) and the call goes on as before.
    // The client hears first that the update is over, so that an answer of its own that comes
    // after the peer's 487 is late: it sends nothing.
    if (info.received_request.isRequest() &&
        info.received_request.getTransactionId() == request.getTransactionId()) {
        report_call(ST_PROTOCOL_SESSION_CANCEL, call);
        if (get_call_info(request, info))
            answer_invite(*inv, info, 487, nullptr, true);
        return;
    }
    // Only a ringing incoming call can be cancelled; after its final answer it changes nothing.
    if (info.caller || info.answer_status != 0 || info.terminated) {
        orvlog_status(module(), __PRETTY_FUNCTION__, "nothing to cancel Call=[%p]", call);
        return;
    }
    answer_invite(*inv, info, 487, nullptr, false);
    info.terminated = true;
    update_call_info(request, info);
    report_call(ST_PROTOCOL_SESSION_CANCEL, call);
}

void st_protocol_rsip_sess_utl::handleReInvite(const SipMessage& request, void* call)
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "entering function Call=[%p]", call);
    tag_call_info info;
    if (!get_call_info(request, info))
        return;
    if (info.update_pending) {
        // Both ends re-INVITEd at once: ours goes on, the peer retries later.
        send_answer(request, 491, __PRETTY_FUNCTION__, call);
        return;
    }
    if (info.received_request.isRequest() || !info.connected) {
        // An INVITE of the peer's is still unanswered, or the call's own INVITE not acknowledged:
        // the client takes one at a time, and the peer may try again after a random wait of up to
        // ten seconds (RFC 3261 14.2).
        auto busy = resip::Helper::makeResponse(request, 500);
        busy->set("Retry-After", std::to_string(std::stoul(resip::randomHex(1), nullptr, 16) % 11));
        set_allow(*busy);
        runloop_.send(*busy);
        orvlog_status(module(), __PRETTY_FUNCTION__, "an INVITE is still unanswered: 500 Call=[%p]", call);
        return;
    }
    if (info.update_retry) {
        // This end waits to send its update again after the peer's 491: the peer's came first
        // and goes on, and ours fails as refused (RFC 3261 14.2); a restore waits for the
        // client's answer to it.
        info.update_retry = false;
        update_retries_.erase(call);
        if (!info.restoring)
            report_update_refused(call);
    }
    info.received_request = request;
    update_call_info(request, info);
    st_protocol::media_data media;
    rmp::custom_params custom;
    st_protocol::extract_sdp_params(request, media);
    st_protocol::extract_custom_params(request, custom);
    tag_st_protocol_mid_session_info update{};
    update.call = call;
    media.get(update.media);
    custom.get(update.custom);
    orvlog_status(module(), __PRETTY_FUNCTION__, "reporting update session Call=[%p]", call);
    raise(ST_PROTOCOL_SESSION_UPDATE, &update);
}

void st_protocol_rsip_sess_utl::handleReInviteResponse(const SipMessage& answer, void* call)
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "entering function Call=[%p]", call);
    const int status = answer.statusCode();
    orvlog_status(module(), __PRETTY_FUNCTION__, "%d response received Call=[%p]", status, call);
    tag_call_info info;
    if (!get_call_info(answer, info))
        return;
    if (answer.cseq().sequence == info.abandoned_update) {
        take_crossed_ok(answer, info);
        return;
    }
    if (status < 200) {
        // Answered at all: from here on the re-INVITE can be cancelled (RFC 3261 9.1).
        info.update_rung = true;
        update_call_info(answer, info);
        // The update's progress is reported as the initial INVITE's is, a restore's not; the final
        // answer follows.
        if (info.restoring)
            return;
        if (status == 100)
            report_call(ST_PROTOCOL_SESSION_TRYING, call);
        else if (status == 180 || status == 181 || status == 183)
            report_invite_answer(status == 183 ? ST_PROTOCOL_SESSION_PROGRESS : ST_PROTOCOL_SESSION_RINGING, answer,
                                 call, false, 0);
        return;
    }
    if (seen_before(answer, answer.callId())) {
        orvlog_status(module(), __PRETTY_FUNCTION__, "dropping reinvite resp=%d retransmission Call=[%p]", status, call);
        return;
    }
    if (status == 401 && !info.restoring) {
        // The update waits for the client's credentials (send_invite_auth).
        report_challenge(answer, call, info);
        return;
    }
    if (status == 408 && !answer.isFromWire() && info.update_rung) {
        // The stack gave up the rung re-INVITE: it is cancelled, and its failure leaves the call as
        // it was (RFC 3261 9.1, 14.1). Only the peer's own 481 or 408 ends the dialog.
        send_cancel(info.mid_call_request);
        info.abandoned_update = info.mid_call_request.cseq().sequence;
        info.abandoned_restore = info.restoring;
        orvlog_status(module(), __PRETTY_FUNCTION__, "re-INVITE given up; sent its CANCEL Call=[%p]", call);
    } else if (ends_dialog(answer, info)) {
        return;
    }
    info.update_pending = false;
    if (status == 491 && info.glare_retries < max_glare_retries) {
        // The peer's update crossed ours: ours goes again after a random wait, unless the peer's
        // comes first (RFC 3261 14.2).
        ++info.glare_retries;
        info.update_retry = true;
        update_call_info(answer, info);
        wait_to_retry_update(call, info.caller);
        return;
    }
    if (status / 100 == 2)
        learn_target(info, answer);
    if (info.restoring) {
        settle_restore(answer, info);
        return;
    }
    if (status == 200) {
        local_sessions_[call].kept = local_sessions_[call].offered;
        info.session_astray = false;
        info.target_stale = false;
        update_call_info(answer, info);
        orvlog_status(module(), __PRETTY_FUNCTION__, "reporting update session ok Call=[%p]", call);
        report_invite_answer(ST_PROTOCOL_SESSION_UPDATE_OK, answer, call, false, 0);
        return;
    }
    update_call_info(answer, info);
    orvlog_status(module(), __PRETTY_FUNCTION__, "reporting update session fail Call=[%p]", call);
    report_failure(ST_PROTOCOL_SESSION_UPDATE_FAIL, ST_MID_SESSION_FAIL_UPDATE, answer, call, nullptr);
    if (const SipMessage* inv = message_of(call); inv != nullptr && get_call_info(answer, info))
        restore_session(*inv, info);
}

void st_protocol_rsip_sess_utl::take_crossed_ok(const SipMessage& answer, tag_call_info& info)
{
    acknowledge_reinvite(answer, info);
    if (seen_before(answer, answer.callId()))
        return;
    // The peer took that offer: unless it was the client's session offered again, the client,
    // which heard that the update failed, keeps another one.
    orvlog_status(module(), __PRETTY_FUNCTION__, "2xx to the re-INVITE given up Call=[%p]", info.inv);
    learn_target(info, answer);
    info.session_astray = !info.abandoned_restore;
    update_call_info(answer, info);
    if (const SipMessage* inv = message_of(info.inv))
        restore_session(*inv, info);
}

void st_protocol_rsip_sess_utl::settle_restore(const SipMessage& answer, tag_call_info& info)
{
    // Taken, or refused by the peer: it is not offered again either way.
    orvlog_status(module(), __PRETTY_FUNCTION__, "restore answered %d Call=[%p]", answer.statusCode(), info.inv);
    const bool taken = answer.statusCode() / 100 == 2;
    const bool refreshed_target = info.target_stale;
    info.restoring = false;
    info.session_astray = false;
    info.target_stale = info.target_stale && !taken;
    update_call_info(answer, info);
    if (taken) {
        acknowledge_reinvite(answer, info);
    } else if (refreshed_target) {
        // The peer keeps sending the call's requests where this end is no more: the call ends,
        // the client hearing the refusal as the reason.
        orvlog_status(module(), __PRETTY_FUNCTION__, "target refresh refused: ending Call=[%p]", info.inv);
        report_failure(ST_PROTOCOL_SESSION_CONNECT_FAIL, ST_MID_SESSION_FAIL_ANSWER, answer, info.inv, nullptr);
    }
}

void st_protocol_rsip_sess_utl::acknowledge_reinvite(const SipMessage& answer, const tag_call_info& info)
{
    if (const SipMessage* inv = message_of(info.inv))
        runloop_.send(
            *dialog_request(info, answer.callId(), fallback_target(*inv, info), resip::ACK, answer.cseq().sequence));
}

void st_protocol_rsip_sess_utl::wait_to_retry_update(void* call, bool owns_call_id)
{
    // In units of 10 ms: 2.1 to 4 s for the end that chose the Call-ID, else 0 to 2 s.
    const unsigned long units = std::stoul(resip::randomHex(2), nullptr, 16);
    const int wait_ms = owns_call_id ? 2100 + static_cast<int>(units % 191) * 10 : static_cast<int>(units % 201) * 10;
    orvlog_status(module(), __PRETTY_FUNCTION__, "update refused 491; again in %d ms Call=[%p]", wait_ms, call);
    update_retries_[call] =
        std::make_unique<st_protocol::posted_timer>(protocol_service_, wait_ms, [this, call] { retry_update(call); });
}

void st_protocol_rsip_sess_utl::retry_update(void* call)
{
    update_retries_.erase(call);
    const SipMessage* inv = message_of(call);
    tag_call_info info;
    if (inv == nullptr || !get_call_info(*inv, info) || !info.update_retry || info.terminated)
        return;
    info.update_retry = false;
    info.update_pending = true;
    info.update_rung = false;
    SipMessage& request = info.mid_call_request;
    request.setCSeqSequence(static_cast<unsigned long>(++info.seq));
    add_branch(request);
    update_call_info(*inv, info);
    runloop_.send(request);
    orvlog_status(module(), __PRETTY_FUNCTION__, "re-INVITE sent again Call=[%p]", call);
}

void st_protocol_rsip_sess_utl::answer_in_call(const SipMessage& request, const SipMessage& inv,
                                               const tag_call_info& info)
{
    auto ok = resip::Helper::makeResponse(request, 200);
    ok->remove("Supported");
    // The 2xx of a target refresh names where this end is reached.
    if (request.method() == resip::UPDATE)
        ok->setNameAddrs("Contact", {dialog_contact(info)});
    add_session_timer(*ok, inv, info, "uac");
    set_allow(*ok);
    runloop_.send(*ok);
}

void st_protocol_rsip_sess_utl::handleUpdate(const SipMessage& request, void* call)
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "entering function Call=[%p]", call);
    tag_call_info info;
    SipMessage* inv = message_of(call);
    if (inv == nullptr || !get_call_info(request, info))
        return;
    if (st_protocol::has_session_description(request)) {
        // An offer needs its answer in the 2xx (RFC 3311 5.2), which this end does not make: the
        // media of a call change by re-INVITE, which the client answers.
        send_answer(request, 488, __PRETTY_FUNCTION__, call);
        return;
    }
    learn_target(info, request);
    info.target_stale = false; // the 2xx names where this end is now
    update_call_info(request, info);
    orvlog_status(module(), __PRETTY_FUNCTION__, "creating %d response Call=[%p]", 200, call);
    answer_in_call(request, *inv, info);
    orvlog_status(module(), __PRETTY_FUNCTION__, "sent update response %d message for Call=[%p]", 200, call);
    report_call(ST_PROTOCOL_SESSION_TIMER, call);
}

void st_protocol_rsip_sess_utl::handleUpdateResponse(const SipMessage& answer, void* call)
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "entering function Call=[%p]", call);
    const int status = answer.statusCode();
    orvlog_status(module(), __PRETTY_FUNCTION__, "Session refresh response=%d Call=[%p]", status, call);
    // A provisional answer is not the refresh's outcome; a repeated final one was reported.
    if (status < 200 || seen_before(answer, answer.callId()))
        return;
    tag_call_info info;
    // Only the 2xx of the dialog's own refresh moves the peer.
    if (status / 100 == 2 && get_call_info(answer, info) && info.refresh_request.isRequest() &&
        answer.cseq().sequence == info.refresh_request.cseq().sequence) {
        learn_target(info, answer);
        update_call_info(answer, info);
    }
    if (status == 200) {
        report_call(ST_PROTOCOL_SESSION_TIMER_OK, call);
        return;
    }
    report_failure(ST_PROTOCOL_SESSION_TIMER_FAIL, ST_MID_SESSION_FAIL_TIMER, answer, call, nullptr);
    if (get_call_info(answer, info))
        ends_dialog(answer, info);
}

void st_protocol_rsip_sess_utl::handleMessage(const SipMessage& request, void* call)
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "entering function Call=[%p]", call);
    tag_call_info info;
    SipMessage* inv = message_of(call);
    if (inv == nullptr || !get_call_info(request, info))
        return;
    orvlog_status(module(), __PRETTY_FUNCTION__, "creating %d response Call=[%p]", 200, call);
    answer_in_call(request, *inv, info);
    rmp::custom_params custom;
    st_protocol::extract_custom_params(request, custom);
    tag_st_protocol_call_custom_info message{call, {}};
    custom.get(message.custom);
    raise(ST_PROTOCOL_SESSION_CUSTOM_MSG, &message);
}

void st_protocol_rsip_sess_utl::handleMessageResponse(const SipMessage& answer, void* call)
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "entering function Call=[%p]", call);
    const int status = answer.statusCode();
    if (status < 200)
        return; // provisional: the final answer follows
    tag_call_info info;
    if (!get_call_info(answer, info))
        return;
    auto found = info.message_contexts.find(static_cast<int32_t>(answer.cseq().sequence));
    if (found == info.message_contexts.end() || found->second == nullptr) {
        orvlog_error(module(), __PRETTY_FUNCTION__, "***error*** couldnt find context for the message for Call=[%p]",
                     call);
        return;
    }
    // The context is handed back once: the client may free it as soon as it hears the outcome.
    void* context = found->second;
    info.message_contexts.erase(found);
    update_call_info(answer, info);
    orvlog_status(module(), __PRETTY_FUNCTION__, "Message response=%d Call=[%p]", status, call);
    if (status == 200) {
        tag_st_protocol_call_context_info ok{call, context};
        raise(ST_PROTOCOL_SESSION_CUSTOM_MSG_OK, &ok);
        return;
    }
    SipMessage bare; // the failure carries no custom data
    bare.setStatusLine(status, {});
    report_failure(ST_PROTOCOL_SESSION_CUSTOM_MSG_FAIL, ST_MID_SESSION_FAIL_ANSWER, bare, call, context);
    if (get_call_info(answer, info))
        ends_dialog(answer, info);
}
