/*
 * Runs the SIP side of voice calls: client requests become INVITE, ACK, CANCEL and BYE messages,
 * and what arrives becomes signals for the client. Client calls enter with a handle that
 * enter_call resolves; received messages enter at process_cb, which finds the call by Call-ID and
 * picks a handler. Both paths share handles_, which owns a call's INVITE, and call_records_, which
 * holds its state. Handlers work on a copy of that state and must store it with update_call_info.
 * A destroyed call stays until its open transactions end; then forget drops it.
 */
#include "prlsdk/st_rsip_protocol/st_protocol_rsip_sess_utl.h"

#include "orvcl/sys/text.h"
#include "orvlog/orvlog.h"
#include "platform/resip/Helper.h"
#include "platform/resip/Timer.h"
#include "prlsdk/st_rsip_protocol/st_protocol_custom.h"
#include "prlsdk/st_rsip_protocol/st_protocol_service.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

using resip::SipMessage;

namespace {

const char* module() { return st_protocol::get_service_name(); }
const char* user_agent = "Orvane Voice,2.0";
// The status of a call request that found no server to go to.
constexpr int s_no_server_status = 503;
// How long a call's set-up may take, as the call session's set-up timer counts it.
constexpr int s_set_up_seconds = 60;
// The longer bound, taken when orvane_extension_is_pstn says so for the request's custom headers;
// send_allocation_invite picks between the two.
constexpr int s_pstn_set_up_seconds = 120;

// Compares without regard to case. The size test must come first, since std::equal gets no end for
// b and would read past a shorter one. The casts to unsigned char matter too: std::tolower is
// undefined for the negative values that a plain char can hold.
bool iequals(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The record key of a message; empty for a call handle not yet used in a call.
std::string call_id_of(const SipMessage& message) { return message.exists("Call-ID") ? message.callId() : std::string(); }

// Adds the option tag of session timers (RFC 4028) once at most: a message that lists it already
// is left as it is, so calling this twice on the same INVITE does no harm.
void add_supported_timer(SipMessage& message)
{
    for (const std::string& token : message.tokens("Supported"))
        if (token == "timer")
            return;
    message.add("Supported", "timer");
}

} // namespace

// Gives the log form of a record, for example inv=0x5;connected=1;seq=2;terminated=0;caller=1. It
// leaves out the dialog, the stored messages and the released flag, so two records that log alike
// can still differ.
std::string st_protocol_rsip_sess_utl::tag_call_info::getString() const
{
    // The longest text, with a 64-bit handle and a ten-digit negative seq, takes 72 characters, so
    // nothing is cut. A new field must fit in what is left.
    char text[128];
    std::snprintf(text, sizeof text, "inv=%#lx;connected=%d;seq=%d;terminated=%d;caller=%d",
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(inv)), connected ? 1 : 0, seq,
                  terminated ? 1 : 0, caller ? 1 : 0);
    return text;
}

st_protocol_rsip_sess_utl::st_protocol_rsip_sess_utl(st_protocol_rsip_runloop& runloop, st_protocol::service& service)
    : allow_methods_{"INVITE", "ACK", "CANCEL", "INFO", "UPDATE", "BYE"}, protocol_service_(service), runloop_(runloop)
{
    // From here on the run loop can hand messages to this object. The destructor takes the
    // registration back, so that the run loop holds no pointer to a session object that is gone.
    runloop_.set_session_cb(this);
    // The stack's timer bases are the process's: set once, before the first stack runs, even when
    // two SDK instances start together.
    static std::once_flag timers_set;
    std::call_once(timers_set, [] {
        resip::Timer::T1 = 32000;
        resip::Timer::T2 = 16000;
    });
}

st_protocol_rsip_sess_utl::~st_protocol_rsip_sess_utl() { runloop_.set_session_cb(nullptr); }

// Resolves a client's handle by lookup alone, without dereferencing it. The pointer returned
// belongs to handles_: it stays good while other calls come and go, but ends with forget(call), so
// nothing may use it after a step that can forget the call.
SipMessage* st_protocol_rsip_sess_utl::message_of(void* call) const
{
    auto found = handles_.find(call);
    return found != handles_.end() ? found->second.get() : nullptr;
}

void st_protocol_rsip_sess_utl::raise(int code, void* data) { protocol_service_.get_system().signal(code, data); }

// Makes a handle with an empty message behind it. No record exists yet: send_invite adds one once
// the message has a Call-ID, and until then get_call_info finds nothing for the handle. When the
// service is null, *call has already been set to null.
bool st_protocol_rsip_sess_utl::create(tag_service_handle* service, void** call)
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "%s", "entering function");
    if (call == nullptr)
        return false;
    *call = nullptr;
    if (service == nullptr)
        return false;
    // An id, not an address: a stale or forged handle finds nothing instead of freed memory.
    *call = reinterpret_cast<void*>(++next_handle_);
    handles_.emplace(*call, std::make_unique<SipMessage>());
    orvlog_status(module(), __PRETTY_FUNCTION__, "username=%s Call=[%p]",
                  protocol_service_.get_system().login.user_name.c_str(), *call);
    return true;
}

// Takes the client's handle back. The call is ended first if the client did not do so, then either
// forgotten at once or marked released and kept until its transactions settle. A released handle
// is treated as unknown by enter_call, although its record still takes messages from the network.
void st_protocol_rsip_sess_utl::destroy(tag_service_handle*, void* call)
{
    SipMessage* message = message_of(call);
    tag_call_info info;
    const bool found = message != nullptr && get_call_info(*message, info);
    // Destroying a call a second time while it waits to settle stops here, so its BYE or CANCEL is
    // not sent again.
    if (message == nullptr || (found && info.released)) {
        orvlog_status(module(), __PRETTY_FUNCTION__, "%s", "invalid session handle");
        return;
    }
    // A call the client did not end is ended as it stands, so that the peer is not left in it.
    if (found && !info.terminated)
        end_call(*message, info);
    // Must come after end_call, because the BYE built there reads the statistics through this
    // handle. A BYE that waits for an ACK has its statistics in it by now.
    callstat_handles_.erase(call);
    // The client is done with the call, yet the peer may not be: a call ended before the ACK of its
    // 2xx stays until its BYE is sent, one whose BYE is out until it has its answer (a crossing BYE
    // of the peer's gets 200), an outgoing call until its INVITE is settled, and each 2xx that comes
    // meanwhile gets its ACK and BYE (RFC 3261 9.1, 15, 15.1.1, 13.2.2.4).
    if (!settled(info)) {
        // end_call has changed this same info, so storing it again keeps what it set, such as
        // bye_open, and adds the released mark.
        info.released = true;
        update_call_info(*message, info);
        return;
    }
    forget(call);
}

// Tells whether a call can be dropped without leaving the peer in it. A cancelled outgoing call
// shows how: invite_open stays true after the CANCEL, so destroy keeps the call; the 487 to the
// INVITE clears it, and forget_if_settled then drops the call. For an incoming call invite_open
// plays no part.
bool st_protocol_rsip_sess_utl::settled(const tag_call_info& info)
{
    return !info.bye_after_ack.isRequest() && !info.bye_open && !(info.caller && info.invite_open);
}

// To be called wherever a step may have closed the last open transaction. It judges the info
// passed in, not the stored record, so the caller must hand over its newest copy. After it the
// handle, the record and pointers into them may be gone.
void st_protocol_rsip_sess_utl::forget_if_settled(const tag_call_info& info)
{
    if (!info.released || !settled(info))
        return;
    orvlog_status(module(), __PRETTY_FUNCTION__, "released call settled Call=[%p]", info.inv);
    forget(info.inv);
}

// Drops everything kept for a call, whether or not it is settled; that question is the caller's.
// Nothing is sent for the call itself here, though an allocation INVITE still ringing for it gets
// its CANCEL. An unknown handle is ignored.
void st_protocol_rsip_sess_utl::forget(void* call)
{
    const SipMessage* message = message_of(call);
    if (message == nullptr)
        return;
    // The call takes its record, the answers it saw and any allocation in flight with it.
    const std::string call_id = call_id_of(*message);
    // The record goes while the message still exists, since its key is read from the message. For
    // the same reason the entry in handles_ is erased last.
    remove_call_info(*message);
    std::erase_if(transactions_, [&](const auto& entry) { return entry.second == call_id; });
    for (auto& [id, request] : allocations_)
        if (request.call == call) {
            // Releasing marks the allocation as ended but leaves it in the map for its timer to
            // erase, so this loop's iterator stays valid. Clearing the call afterwards keeps a
            // late answer from pointing at a dead handle.
            release_allocation(id, request);
            request.call = nullptr;
        }
    callstat_handles_.erase(call);
    ack_waits_.erase(call);
    answer_windows_.erase(call);
    update_retries_.erase(call);
    local_sessions_.erase(call);
    fork_tags_.erase(call);
    handles_.erase(call);
}

// Ties a statistics handle to a call; a later one replaces it. It is read when a BYE is built or
// answered, so it has to be set before the call ends for the statistics to go out.
void st_protocol_rsip_sess_utl::set_callstat_handle(tag_service_handle* service, void* call,
                                                    tag_service_handle* callstat)
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "Call=[%p]", call);
    if (service == nullptr) {
        orvlog_status(module(), __PRETTY_FUNCTION__, "invalid service handle Call=[%p]", call);
        return;
    }
    orvlog_status(module(), __PRETTY_FUNCTION__, "username=%s", protocol_service_.get_system().login.user_name.c_str());
    if (message_of(call) == nullptr) {
        orvlog_status(module(), __PRETTY_FUNCTION__, "invalid session handle Call=[%p]", nullptr);
        return;
    }
    callstat_handles_[call] = callstat;
}

// Copies the record out, so changes to info count only after update_call_info. That call writes
// the whole record back: a method that stores an older copy after another has stored a newer one
// would undo the newer changes. This is why the helpers here pass one info on by reference.
bool st_protocol_rsip_sess_utl::get_call_info(const SipMessage& message, tag_call_info& info) const
{
    const std::string call_id = call_id_of(message);
    auto found = call_records_.find(call_id);
    if (found == call_records_.end()) {
        orvlog_status(module(), __PRETTY_FUNCTION__, "match not found callid=[%s]", call_id.c_str());
        return false;
    }
    info = found->second;
    orvlog_status(module(), __PRETTY_FUNCTION__, "match found callid=[%s], info=[%s]", call_id.c_str(),
                  info.getString().c_str());
    return true;
}

// Files a new record under the message's Call-ID. emplace leaves an existing record of that
// Call-ID untouched, so changes to a known call have to go through update_call_info.
void st_protocol_rsip_sess_utl::add_call_info(const SipMessage& message, const tag_call_info& info)
{
    const std::string call_id = call_id_of(message);
    call_records_.emplace(call_id, info);
    orvlog_status(module(), __PRETTY_FUNCTION__, "added map for callid callid=[%s], info=[%s]", call_id.c_str(),
                  info.getString().c_str());
}

// Overwrites an existing record and creates none, so a late step for a call that was forgotten
// meanwhile cannot bring its record back. The message serves for its Call-ID alone: the INVITE, an
// answer or a request of the call will do equally.
bool st_protocol_rsip_sess_utl::update_call_info(const SipMessage& message, const tag_call_info& info)
{
    const std::string call_id = call_id_of(message);
    auto found = call_records_.find(call_id);
    if (found == call_records_.end()) {
        orvlog_status(module(), __PRETTY_FUNCTION__, "updated map failed for callid callid=[%s], info=[%s]",
                      call_id.c_str(), info.getString().c_str());
        return false;
    }
    found->second = info;
    orvlog_status(module(), __PRETTY_FUNCTION__, "updated map for callid callid=[%s], info=[%s]", call_id.c_str(),
                  info.getString().c_str());
    return true;
}

void st_protocol_rsip_sess_utl::remove_call_info(const SipMessage& message)
{
    const std::string call_id = call_id_of(message);
    call_records_.erase(call_id);
    orvlog_status(module(), __PRETTY_FUNCTION__, "removed from map callid=[%s]", call_id.c_str());
}

// Gives a request a new transaction by giving it a new branch. The prefix z9hG4bK marks the branch
// as unique in the sense of RFC 3261. A request sent again with changes needs this call, while a
// CANCEL must keep the branch of the INVITE that it cancels.
void st_protocol_rsip_sess_utl::add_branch(SipMessage& request)
{
    resip::Via via = request.topVia();
    via.removeParam("rport");
    via.setParam("branch", "z9hG4bK" + st_protocol::generate_uuid());
    // topVia was taken into a local, so the changed Via has to be written back.
    request.setTopVia(via);
}

// Joins the methods in the order the constructor lists them: INVITE, ACK, CANCEL, INFO, UPDATE,
// BYE. An Allow header already in the message is replaced, not added to, so a re-sent INVITE
// carries one list.
void st_protocol_rsip_sess_utl::set_allow(SipMessage& message) const
{
    std::string list;
    for (const std::string& method : allow_methods_)
        list += (list.empty() ? "" : ", ") + method;
    message.set("Allow", list);
}

resip::NameAddr st_protocol_rsip_sess_utl::contact_of(const st_protocol::login_info& login, bool link_end)
{
    resip::Uri uri;
    uri.setScheme("sip");
    uri.setUser(login.user_name);
    uri.setHost("127.0.0.1");
    uri.setPort(login.server_port);
    uri.setParam("transport", "tcp");
    // The ob parameter comes from SIP outbound (RFC 5626) and asks that later requests of the
    // dialog reach this end over the connection it opened.
    if (link_end)
        uri.setParam("ob");
    return resip::NameAddr(uri);
}

// The ob parameter goes into the Contact only when the dialog has a route set, that is, when a
// proxy has asked to stay in its path.
resip::NameAddr st_protocol_rsip_sess_utl::dialog_contact(const tag_call_info& info) const
{
    return contact_of(protocol_service_.get_system().login, !info.route_set.empty());
}

// Takes the first Contact as the address for later requests in the dialog. A message with no
// Contact, or one that cannot be parsed, leaves the earlier target in force, and the exception
// goes no further, so the call goes on.
void st_protocol_rsip_sess_utl::learn_target(tag_call_info& info, const SipMessage& message)
{
    try {
        const std::vector<resip::NameAddr> contacts = message.contacts();
        if (!contacts.empty())
            info.remote_target = contacts.front().uri();
    } catch (const resip::BaseException& error) {
        orvlog_error(module(), __PRETTY_FUNCTION__, "unreadable Contact kept out of the dialog: %s", error.what());
    }
}

void st_protocol_rsip_sess_utl::learn_caller_dialog(tag_call_info& info, const SipMessage& answer)
{
    // The caller's route set is the 2xx's Record-Route in reverse (RFC 3261 12.1.2).
    const std::vector<resip::NameAddr> routes = answer.nameAddrs("Record-Route");
    // With Record-Route P2, P1 in the 2xx, the route set becomes P1, P2: the proxy nearest to this
    // end comes first. Assigning, rather than appending, drops any earlier set.
    info.route_set.assign(routes.rbegin(), routes.rend());
    learn_target(info, answer);
}

// Builds an ACK, BYE or other request inside a dialog from the dialog state alone. The sequence is
// the caller's to choose: an ACK repeats the number of its INVITE, other requests need a higher
// one. Nothing is sent or stored here.
std::unique_ptr<SipMessage> st_protocol_rsip_sess_utl::dialog_request(const tag_call_info& info,
                                                                     const std::string& call_id,
                                                                     const resip::Uri& fallback,
                                                                     resip::MethodTypes method,
                                                                     unsigned long sequence) const
{
    // Without a route set no proxy stays in the dialog's path, yet every request leaves over the
    // one link to the server: it goes to the peer's address of record there, which the service's
    // proxy routes by, as any registrar finds the peer from it.
    resip::Uri target = info.route_set.empty() ? fallback : info.remote_target.value_or(fallback);
    std::vector<resip::NameAddr> routes = info.route_set;
    // A strict router first in the route set takes the Request-URI; the remote target goes last.
    if (!routes.empty() && !routes.front().uri().param("lr")) {
        // With routes A, B, where A has no lr, and target T, the request goes to A with Route B,
        // T. If A does have lr, the Request-URI stays T and the Route stays A, B.
        routes.emplace_back(target);
        target = routes.front().uri();
        routes.erase(routes.begin());
    }
    auto request = resip::Helper::makeRequest(resip::NameAddr(target), info.local, dialog_contact(info), method);
    request->setCallId(call_id);
    // makeRequest was given the routing target, which may be a proxy. Both ends are set again from
    // the dialog, so that the tags by which the peer finds it are in place.
    request->setTo(info.remote);
    request->setFrom(info.local);
    if (!routes.empty())
        request->setNameAddrs("Route", routes);
    request->setCSeq(sequence, std::string(resip::getMethodName(method)));
    add_branch(*request);
    return request;
}

// Gives the peer's address of record: an outgoing call takes it from the To of its INVITE, an
// incoming one from the remote end of the dialog. dialog_request uses it when there is no route
// set or no remote target is known.
resip::Uri st_protocol_rsip_sess_utl::fallback_target(const SipMessage& inv, const tag_call_info& info)
{
    return (info.caller ? inv.to() : info.remote).uri();
}

// Ends a dialog that a 2xx made but no call wants, using a temporary tag_call_info filled from the
// answer; no record is read or changed. With an INVITE of CSeq 1, the ACK has CSeq 1 and the BYE
// 2. For a repeated 2xx just the ACK goes out, since the BYE was sent the first time.
void st_protocol_rsip_sess_utl::end_unwanted_dialog(const SipMessage& answer, bool repeated)
{
    tag_call_info dialog;
    dialog.local = answer.from();
    dialog.remote = answer.to();
    learn_caller_dialog(dialog, answer);
    const unsigned long sequence = answer.cseq().sequence;
    const resip::Uri fallback = answer.to().uri();
    runloop_.send(*dialog_request(dialog, answer.callId(), fallback, resip::ACK, sequence));
    if (!repeated)
        runloop_.send(*dialog_request(dialog, answer.callId(), fallback, resip::BYE, sequence + 1));
}

// Handles a 2xx whose To tag differs from that of the answer the call took. The tags seen are kept
// per call, so a fork's first 2xx gets ACK and BYE and its repeats get an ACK.
void st_protocol_rsip_sess_utl::end_fork(const SipMessage& answer, void* call)
{
    std::vector<std::string>& tags = fork_tags_[call];
    const std::string tag = answer.to().tag();
    if (std::find(tags.begin(), tags.end(), tag) != tags.end()) {
        end_unwanted_dialog(answer, true);
        return;
    }
    // Caps what one call can make this end store and send. A known tag was dealt with above, so
    // repeats from forks already listed still get their ACK when the list is full.
    if (tags.size() >= max_forks) {
        orvlog_status(module(), __PRETTY_FUNCTION__, "200 of a fork beyond the %zu ended Call=[%p]; dropped", max_forks,
                      call);
        return;
    }
    orvlog_status(module(), __PRETTY_FUNCTION__, "200 of another fork Call=[%p]; sending its ACK and BYE", call);
    tags.push_back(tag);
    end_unwanted_dialog(answer);
}

// Builds a first request outside any dialog, with a new Call-ID and a new branch. It sends nothing
// and makes no record; the caller decides whether the request starts a call or an allocation.
std::unique_ptr<SipMessage> st_protocol_rsip_sess_utl::create_message(const st_protocol::login_info& login,
                                                                      const st_protocol::session_params& params,
                                                                      resip::MethodTypes method) const
{
    // The URI escapes its user part itself; display names go out URL-escaped.
    const std::string local_display = orvcl::sys::escape_url(params.local_display_name);
    const std::string& remote_user = params.remote_user;
    const std::string remote_display = orvcl::sys::escape_url(params.remote_display_name);

    resip::Uri uri;
    uri.setScheme("sip");
    uri.setUser(remote_user);
    uri.setHost(login.server_address);
    uri.setPort(login.server_port);
    uri.setParam("transport", "tcp");
    const resip::NameAddr target(uri);

    // From and To differ in the user part and the display name: both take the server's address and
    // port, since the two users are named by their addresses at that server.
    resip::Uri from_uri = uri;
    from_uri.setUser(login.user_name);
    resip::NameAddr from(from_uri);
    if (!local_display.empty())
        from.setDisplayName(local_display);
    resip::NameAddr to(uri);
    if (!remote_display.empty())
        to.setDisplayName(remote_display);

    auto message = resip::Helper::makeRequest(target, from, contact_of(login, true), method);
    message->setCallId(st_protocol::generate_uuid());
    message->setTo(to);
    message->set("User-Agent", user_agent);
    add_branch(*message);
    return message;
}

// Sorts each received message. A message of a recorded call is checked by takes_answer or
// refusal_of before a handler sees it. One without a record can be a new INVITE, an answer to an
// allocation INVITE, a request to turn down, or a stray answer to drop. The order matters: a known
// Call-ID must not start a second call.
void st_protocol_rsip_sess_utl::process_cb(SipMessage* received, orvcl::sf::service* service)
{
    // Ownership passes in with the pointer, so the message is freed on each way out. A handler
    // that needs it later has to store a copy.
    const std::unique_ptr<SipMessage> message(received);
    orvlog_status(module(), __PRETTY_FUNCTION__, "%s", "recd message");
    if (!message)
        return;
    if (service == nullptr) {
        orvlog_error(module(), __PRETTY_FUNCTION__, "%s", "***error*** service handle cast failed");
        return;
    }
    tag_call_info info;
    if (get_call_info(*message, info)) {
        if (message->isResponse()) {
            if (takes_answer(*message, info))
                dispatch_answer(*message, info);
            else
                orvlog_status(module(), __PRETTY_FUNCTION__, "answer outside the call dropped callid=[%s]",
                              message->callId().c_str());
        } else if (const int refusal = refusal_of(*message, info)) {
            orvlog_status(module(), __PRETTY_FUNCTION__, "request outside the call refused %d callid=[%s]", refusal,
                          message->callId().c_str());
            // An ACK gets no response in SIP, so a refused one is dropped in silence.
            if (message->method() != resip::ACK)
                runloop_.send(*resip::Helper::makeResponse(*message, refusal));
        } else {
            dispatch_request(*message, info);
        }
        return;
    }
    // An INVITE with a To tag belongs to a dialog, and this end has none alive of that Call-ID:
    // it is refused below, and only one without starts a call (RFC 3261 12.2.2).
    if (message->isRequest() && message->method() == resip::INVITE && message->to().tag().empty()) {
        orvlog_status(module(), __PRETTY_FUNCTION__, "%s", "Incoming invite");
        handleInInvite(*message);
        return;
    }
    // Only the INVITE's own answers: the BYE of a dialog its 2xx made has the same Call-ID.
    auto allocation = allocations_.find(message->callId());
    if (allocation != allocations_.end() && message->isResponse() &&
        message->cseq().sequence == allocation->second.invite.cseq().sequence &&
        resip::getMethodType(message->cseq().method) == resip::INVITE) {
        orvlog_status(module(), __PRETTY_FUNCTION__, "%s", "Allocate response");
        handleAllocateResponse(*message, allocation->second);
        return;
    }
    if (message->isRequest()) {
        answer_unhandled(*message, false);
        return;
    }
    orvlog_error(module(), __PRETTY_FUNCTION__, "%s", "***error*** couldnt find session service handle dropping message ");
}

// Returns 0 when the request may go to its handler, otherwise the status to refuse it with. It
// checks, in order, a CANCEL against its INVITE, the presence of a To tag, whether this end has
// ended the call, and the dialog's two tags.
int st_protocol_rsip_sess_utl::refusal_of(const SipMessage& request, const tag_call_info& info) const
{
    const auto cancels = [&request](const SipMessage& invite) {
        return invite.isRequest() && invite.getTransactionId() == request.getTransactionId() &&
               invite.cseq().sequence == request.cseq().sequence;
    };
    // A CANCEL is matched by transaction and CSeq, not by tags, and so comes before the tag test:
    // it repeats the To of the INVITE, which has no tag for a first INVITE. It may aim at the
    // call's incoming INVITE or at a re-INVITE held in received_request.
    if (request.method() == resip::CANCEL) {
        const SipMessage* inv = message_of(info.inv);
        const bool of_call = !info.caller && inv != nullptr && cancels(*inv);
        return of_call || cancels(info.received_request) ? 0 : 481;
    }
    const std::string to_tag = request.to().tag();
    if (to_tag.empty())
        return request.method() == resip::INVITE ? 482 : 481;
    // A dialog this end has ended takes only the ACK of its 2xx and a BYE that crossed its own.
    const bool ended = info.terminated || info.released;
    if (ended && request.method() != resip::ACK && request.method() != resip::BYE)
        return 481;
    // A refused incoming call made no dialog; an outgoing one has none before its 200. A peer
    // that sends no tag (RFC 2543) has a null one, which only a missing tag matches (RFC 3261
    // 12.2.2); this end's own tag is never null.
    const bool refused = !info.caller && info.answer_status >= 300;
    // While an outgoing call still rings, final_answer is empty, so a BYE from the callee gets 481
    // even if its tags look right.
    const bool has_dialog = !info.caller || info.final_answer.isResponse();
    const bool of_dialog = to_tag == info.local.tag() && request.from().tag() == info.remote.tag();
    return has_dialog && of_dialog && !refused ? 0 : 481;
}

// Answers what has no handler of its own. An INFO gets 200 within a call and 481 outside one, a
// MESSAGE outside a call 481, a method the stack does not know 501, and a known one not listed
// here, such as REGISTER, 405.
void st_protocol_rsip_sess_utl::answer_unhandled(const SipMessage& request, bool in_call)
{
    const resip::MethodTypes method = request.method();
    if (method == resip::ACK) {
        orvlog_status(module(), __PRETTY_FUNCTION__, "ACK of no call dropped callid=[%s]", request.callId().c_str());
        return;
    }
    int code = 405;
    switch (method) {
    case resip::OPTIONS: code = 200; break;
    // A call's INFO carries nothing that this end reads.
    case resip::INFO: code = in_call ? 200 : 481; break;
    // No reliable provisional answer of this end's ever waits for a PRACK (RFC 3262 3).
    case resip::BYE: case resip::CANCEL: case resip::INVITE: case resip::MESSAGE: case resip::PRACK:
    case resip::UPDATE: code = 481; break;
    case resip::UNKNOWN: code = 501; break;
    default: break;
    }
    orvlog_status(module(), __PRETTY_FUNCTION__, "request no handler takes answered %d callid=[%s]", code,
                  request.callId().c_str());
    auto answer = resip::Helper::makeResponse(request, code);
    // A 405 must name the methods that are allowed (RFC 3261 21.4.6); the other answers built here
    // carry the list too.
    set_allow(*answer);
    if (method == resip::OPTIONS) {
        // What this end takes (RFC 3261 11.2).
        add_accept(*answer, reinterpret_cast<tag_service_handle*>(&protocol_service_));
        add_supported_timer(*answer);
    }
    runloop_.send(*answer);
}

// Tells whether an answer belongs to something this end sent in the call. Its From tag must be
// this end's, since an answer copies From from the request. An INVITE answer must also match a
// known CSeq, and once a dialog exists the To tag must be the peer's, except for a 2xx to the
// initial INVITE.
bool st_protocol_rsip_sess_utl::takes_answer(const SipMessage& answer, const tag_call_info& info) const
{
    if (answer.from().tag() != info.local.tag())
        return false;
    const SipMessage* inv = message_of(info.inv);
    const unsigned long sequence = answer.cseq().sequence;
    const bool invite = resip::getMethodType(answer.cseq().method) == resip::INVITE;
    // The CSeq is compared with that of the INVITE as last sent. After a 401 to CSeq 1 and a new
    // INVITE with CSeq 2, a repeat of the old 401 no longer matches and cannot be reported again.
    const bool initial = invite && info.caller && inv != nullptr && sequence == inv->cseq().sequence;
    const bool of_update =
        info.update_pending && info.mid_call_request.isRequest() && sequence == info.mid_call_request.cseq().sequence;
    // A 2xx to an update that was given up is still let through, because the peer took the change
    // as made. An abandoned_update of 0 stands for none.
    const bool crossed_cancel = info.abandoned_update != 0 && sequence == info.abandoned_update &&
                                answer.statusCode() / 100 == 2;
    if (invite && !initial && !of_update && !crossed_cancel)
        return false;
    const bool dialog = !info.caller || info.final_answer.isResponse();
    // Another fork's 2xx carries a To tag unlike the one the call took. It has to pass here so
    // that handle_invite_ok can send it to end_fork; otherwise that phone would stay in a call
    // nobody holds.
    return !dialog || answer.to().tag() == info.remote.tag() || (initial && answer.statusCode() / 100 == 2);
}

void st_protocol_rsip_sess_utl::dispatch_request(SipMessage& message, const tag_call_info& info)
{
    void* call = info.inv;
    const resip::MethodTypes method = message.method();
    orvlog_status(module(), __PRETTY_FUNCTION__, "recd message = %d Call=[%p]", method, call);
    switch (method) {
    // The same method means two things: before the call is connected an ACK confirms this end's
    // 2xx to the initial INVITE, afterwards it belongs to a re-INVITE.
    case resip::ACK: info.connected ? handleReInviteAck(message, call) : handleInviteAck(message, call); break;
    case resip::BYE: handleBye(message, call); break;
    case resip::CANCEL: handleCancel(message, call); break;
    case resip::INVITE: handleReInvite(message, call); break;
    case resip::MESSAGE: handleMessage(message, call); break;
    case resip::UPDATE: handleUpdate(message, call); break;
    default: answer_unhandled(message, true); break;
    }
}

// Picks the handler by the method in CSeq, which names the request being answered. The answer to a
// CANCEL changes nothing, because the cancelled INVITE gets a final answer of its own, and that
// one settles the call.
void st_protocol_rsip_sess_utl::dispatch_answer(SipMessage& message, const tag_call_info& info)
{
    void* call = info.inv;
    const resip::MethodTypes method = resip::getMethodType(message.cseq().method);
    orvlog_status(module(), __PRETTY_FUNCTION__, "recd response for message = %d Call=[%p]", method, call);
    switch (method) {
    case resip::BYE: handleByeResponse(message, call); break;
    case resip::CANCEL:
        orvlog_status(module(), __PRETTY_FUNCTION__, "entering function Call=[%p]", call);
        break;
    case resip::INVITE: {
        // By CSeq: the initial INVITE's answers (its 2xx repeated or from another fork after the
        // ACK too) and those of the re-INVITEs.
        const SipMessage* inv = message_of(call);
        const bool initial = info.caller && inv != nullptr && message.cseq().sequence == inv->cseq().sequence;
        initial ? handleInviteResponse(message, call) : handleReInviteResponse(message, call);
        break;
    }
    case resip::MESSAGE: handleMessageResponse(message, call); break;
    case resip::UPDATE: handleUpdateResponse(message, call); break;
    default: break;
    }
}

std::vector<resip::Mime> st_protocol_rsip_sess_utl::getSupportedMimeTypes(tag_service_handle* service) const
{
    std::vector<resip::Mime> types;
    if (service == nullptr) {
        orvlog_status(module(), __PRETTY_FUNCTION__, "invalid service handle =[%x]", 0);
        return types;
    }
    for (const std::string& text : protocol_service_.get_system().supported_types) {
        // One unreadable entry in the configured list is logged and skipped; the readable ones
        // still count. A null service gives an empty list.
        try {
            types.push_back(resip::Mime::parse(text));
        } catch (const resip::BaseException&) {
            orvlog_error(module(), __PRETTY_FUNCTION__, "unreadable body type %s", text.c_str());
        }
    }
    return types;
}

bool st_protocol_rsip_sess_utl::isMimeTypeSupported(tag_service_handle* service, const resip::Mime& type) const
{
    if (service == nullptr) {
        orvlog_status(module(), __PRETTY_FUNCTION__, "invalid service handle =[%x]", 0);
        return false;
    }
    // Parameters are left out of the comparison: application/sdp;version=1 is looked up as
    // application/sdp.
    const std::string text = type.type() + "/" + type.subType();
    for (const std::string& supported : protocol_service_.get_system().supported_types)
        if (supported == text)
            return true;
    return false;
}

void st_protocol_rsip_sess_utl::add_accept(SipMessage& answer, tag_service_handle* service) const
{
    for (const resip::Mime& type : getSupportedMimeTypes(service))
        answer.add("Accept", type.type() + "/" + type.subType());
}

void st_protocol_rsip_sess_utl::send_with_accept(const SipMessage& request, int code, tag_service_handle* service)
{
    auto answer = resip::Helper::makeResponse(request, code);
    add_accept(*answer, service);
    runloop_.send(*answer);
}

// Checks that the peer can read at least one body type this end supports. When it returns false
// the 406 has gone out already, so the caller must not answer the request again.
bool st_protocol_rsip_sess_utl::validateAccept(tag_service_handle* service, const SipMessage& request)
{
    const std::vector<std::string> accepts = request.values("Accept");
    if (!accepts.empty()) {
        for (const std::string& text : accepts) {
            try {
                // One supported type is enough. An entry that cannot be parsed counts as
                // unsupported, and the search goes on with the next.
                if (isMimeTypeSupported(service, resip::Mime::parse(text)))
                    return true;
            } catch (const resip::BaseException&) {
            }
        }
    } else {
        // Without an Accept header, RFC 3261 takes application/sdp as accepted for requests such
        // as INVITE and OPTIONS. So these four methods pass only if this end supports that type,
        // and others pass outright.
        const resip::MethodTypes method = request.method();
        if (method != resip::INVITE && method != resip::OPTIONS && method != resip::PRACK && method != resip::UPDATE)
            return true;
        if (isMimeTypeSupported(service, resip::Mime("application", "sdp")))
            return true;
    }
    orvlog_status(module(), __PRETTY_FUNCTION__, "%s", "Accept header names no supported type");
    send_with_accept(request, 406, service);
    return false;
}

// Checks the type of a request's body. As in validateAccept, false means that the refusal, here a
// 415 listing the supported types, is already sent. A request without a Content-Type passes.
bool st_protocol_rsip_sess_utl::validateContent(tag_service_handle* service, const SipMessage& request)
{
    // A body marked handling=optional may be ignored by its receiver, so its type is not checked
    // at all. The word is matched in any case.
    const auto handling = request.headerParam("Content-Disposition", "handling");
    if (handling && iequals(*handling, "optional"))
        return true;
    const auto type = request.contentType();
    if (type && !isMimeTypeSupported(service, *type)) {
        send_with_accept(request, 415, service);
        orvlog_status(module(), __PRETTY_FUNCTION__, "%s", "Invalid mime; Sent failure message");
        return false;
    }
    return true;
}

// ---- outgoing calls and teardown

namespace {

uint32_t now_seconds() { return static_cast<uint32_t>(std::time(nullptr)); }

// For 1800 and 90 this writes Session-Expires: 1800;refresher=uac and Min-SE: 90, which names the
// sender of the request as the one to refresh. Both headers are replaced, so it can be used again
// on an INVITE that is re-sent with new values.
void set_timer_headers(SipMessage& message, int32_t session_expires, int32_t min_se)
{
    message.set("Session-Expires", std::to_string(session_expires) + ";refresher=uac");
    message.set("Min-SE", std::to_string(min_se));
}

} // namespace

// The shared entry check of the client's calls. A null inv in the result means stop: the service
// is null, the handle unknown or destroyed, or a required record missing. On success info is a
// copy of the record, and found says whether there was one.
st_protocol_rsip_sess_utl::SipMessageAndRecord
st_protocol_rsip_sess_utl::enter_call(const char* function, tag_service_handle* service, void* call,
                                      const char* no_record)
{
    SipMessageAndRecord target;
    orvlog_status(module(), function, "Call=[%p]", call);
    if (service == nullptr) {
        orvlog_status(module(), function, "invalid service handle Call=[%p]", call);
        return target;
    }
    orvlog_status(module(), function, "username=%s", protocol_service_.get_system().login.user_name.c_str());
    SipMessage* inv = message_of(call);
    if (inv == nullptr) {
        orvlog_status(module(), function, "invalid session handle Call=[%p]", nullptr);
        return target;
    }
    target.found = get_call_info(*inv, target.info);
    if (target.found && target.info.released) {
        orvlog_status(module(), function, "destroyed session handle Call=[%p]", call);
        return target;
    }
    if (no_record != nullptr && !target.found) {
        // no_record serves as the format string, so it must hold exactly one %p, for the call.
        // Passing it is also what makes a record compulsory; left null, a handle without a record
        // gets through with found false.
        orvlog_error(module(), function, no_record, call);
        return target;
    }
    target.inv = inv;
    return target;
}

bool st_protocol_rsip_sess_utl::has_server(const char* function, void* call) const
{
    if (!protocol_service_.get_system().login.server_address.empty())
        return true;
    orvlog_error(module(), function, "***error*** never signed in: no server for Call=[%p]", call);
    return false;
}

// Starts an outgoing call on a handle from create. The new INVITE is written into the handle's own
// message, so its Call-ID becomes the key of the record added here. True means that the INVITE was
// handed to the run loop; how the call fares is reported later through signals.
bool st_protocol_rsip_sess_utl::send_invite(tag_service_handle* service, void* call,
                                            const st_protocol::session_params& params)
{
    auto target = enter_call(__PRETTY_FUNCTION__, service, call);
    if (target.inv == nullptr)
        return false;
    if (!has_server(__PRETTY_FUNCTION__, call)) {
        // No answer exists to report from, so an empty message with status 503 stands in for one,
        // and the client gets the same failure signal as for a server's refusal.
        SipMessage unsent;
        unsent.setStatusLine(s_no_server_status, {});
        report_failure(ST_PROTOCOL_SESSION_CONNECT_FAIL, ST_MID_SESSION_FAIL_ANSWER, unsent, call, nullptr);
        return false;
    }
    st_protocol::system& system = protocol_service_.get_system();
    *target.inv = *create_message(system.login, params, resip::INVITE);
    SipMessage& inv = *target.inv;

    tag_call_info info;
    info.inv = call;
    info.seq = 1;
    info.caller = true;
    info.local = inv.from();
    info.remote = inv.to();
    info.session_expires = system.session_expires;
    info.min_se = system.min_se;
    // Stays true until the INVITE gets a final error, or until the wait after a 2xx or a time-out
    // is over. end_call and settled rely on it.
    info.invite_open = true;
    // The record is filed before the INVITE is sent, because process_cb would treat an answer
    // without one as a stray and drop it.
    add_call_info(inv, info);
    local_sessions_[call].kept = params;

    st_protocol::add_session_params(inv, params, now_seconds());
    set_timer_headers(inv, system.session_expires, system.min_se);
    add_supported_timer(inv);
    set_allow(inv);
    runloop_.send(inv);
    orvlog_status(module(), __PRETTY_FUNCTION__, "Sent Invite message Call=[%p]", call);
    return true;
}

// Sends the challenged INVITE again with credentials, after the client was told of the 401 by
// report_challenge. The stored request is changed and reused, so the Call-ID and the dialog's ends
// stay the same, while CSeq and branch are new.
bool st_protocol_rsip_sess_utl::send_invite_auth(tag_service_handle* service, void* call,
                                                 const st_protocol::session_params& params)
{
    auto target = enter_call(__PRETTY_FUNCTION__, service, call);
    if (target.inv == nullptr)
        return false;
    tag_call_info& info = target.info;
    // The challenged request: the initial INVITE, or once the call is up this end's re-INVITE.
    SipMessage& request = info.connected ? info.mid_call_request : *target.inv;
    // Each challenge can be used once. After a 401 to CSeq 1 the request goes out as CSeq 2;
    // calling again with the same stored challenge compares 1 with 2 and stops.
    if (!target.found || info.challenge.statusCode() != 401 || !request.isRequest() ||
        info.challenge.cseq().sequence != request.cseq().sequence) {
        orvlog_status(module(), __PRETTY_FUNCTION__, "invalid session handle Call=[%p]", call);
        return false;
    }
    const st_protocol::login_info& login = protocol_service_.get_system().login;
    request.setCSeqSequence(static_cast<unsigned long>(++info.seq));
    for (const std::string& name : request.removeExtensionHeaders())
        orvlog_status(module(), __PRETTY_FUNCTION__, "removed Header %s", name.c_str());
    // Credentials from an earlier round must go before new ones are added, or the request would
    // carry both.
    request.remove("Authorization");
    unsigned nonce_count = 0;
    try {
        resip::Helper::addAuthorization(request, info.challenge, login.user_name, login.password, "0", nonce_count);
    } catch (const resip::BaseException& error) {
        orvlog_error(module(), __PRETTY_FUNCTION__, "unusable challenge Call=[%p]: %s", call, error.what());
        return false;
    }
    add_branch(request);
    st_protocol::add_session_params(request, params, now_seconds());
    local_session& session = local_sessions_[call];
    (info.connected ? session.offered : session.kept) = params;
    // The 401 closed the initial INVITE, and sending it again opens it once more, so that ending
    // the call can still cancel it. A re-INVITE leaves the flag as it was.
    info.invite_open = info.invite_open || !info.connected;
    update_call_info(*target.inv, info);
    runloop_.send(request);
    orvlog_status(module(), __PRETTY_FUNCTION__, "Sent Invite message Call=[%p]", call);
    return true;
}

// Sends an INVITE of its own to obtain an allocation for a call. It has its own Call-ID and leaves
// the handle's message and record untouched, so the same handle can still be used for send_invite.
// A 401 is the answer hoped for; see handleAllocateResponse.
bool st_protocol_rsip_sess_utl::send_allocation_invite(tag_service_handle* service, void* call,
                                                       const st_protocol::session_params& params)
{
    auto target = enter_call(__PRETTY_FUNCTION__, service, call);
    if (target.inv == nullptr)
        return false;
    if (!has_server(__PRETTY_FUNCTION__, call)) {
        tag_st_protocol_call_value_info failed{call, s_no_server_status};
        raise(ST_PROTOCOL_ALLOCATION_FAIL, &failed);
        return false;
    }
    auto request = create_message(protocol_service_.get_system().login, params, resip::INVITE);
    st_protocol::add_session_params(*request, params, now_seconds());
    const std::string id = request->callId();
    allocation& sent = allocations_[id];
    sent.call = call;
    sent.invite = *request;
    // A proxy that hands the INVITE on lets the callee ring for it: it is bounded as a call's
    // set-up is, not by the stack's wait after the last provisional answer.
    const bool pstn = orvane_extension_is_pstn(orvane_extension_helper(params.custom.headers));
    // The timer gets 60000 ms, or 120000 for PSTN. It captures the Call-ID rather than a pointer
    // to the allocation, so firing late merely finds no entry.
    sent.timer = std::make_unique<st_protocol::posted_timer>(
        protocol_service_, (pstn ? s_pstn_set_up_seconds : s_set_up_seconds) * 1000,
        [this, id] { allocation_unanswered(id); });
    runloop_.send(*request);
    orvlog_status(module(), __PRETTY_FUNCTION__, "Sent Allocation Invite message Call=[%p]", call);
    return true;
}

// Acknowledges a 200 once the client has taken it. For the initial INVITE this is the step that
// makes the call connected; until then terminate goes by final_answer and sends the ACK itself
// ahead of the BYE. For a re-INVITE the record's connected and ack fields stay as they are.
bool st_protocol_rsip_sess_utl::ack_invite_response(tag_service_handle* service, void* call, bool reinvite)
{
    auto target = enter_call(__PRETTY_FUNCTION__, service, call,
                             "***error*** couldnt find session service handle dropping message Call=[%p]");
    if (target.inv == nullptr)
        return false;
    tag_call_info& info = target.info;
    const SipMessage& request = reinvite ? info.mid_call_request : *target.inv;
    const SipMessage& answer = reinvite ? info.mid_call_request : info.final_answer;
    if (!request.isRequest() || !answer.exists("To")) {
        orvlog_error(module(), __PRETTY_FUNCTION__, "nothing to acknowledge Call=[%p]", call);
        return false;
    }
    // The ACK of a 2xx is a request of the dialog, not of the INVITE's transaction (RFC 3261
    // 13.2.2.4).
    auto ack = dialog_request(info, target.inv->callId(), fallback_target(*target.inv, info), resip::ACK,
                              request.cseq().sequence);
    runloop_.send(*ack);
    orvlog_status(module(), __PRETTY_FUNCTION__, "Sent ACK message Call=[%p]", call);
    if (!reinvite) {
        info.connected = true;
        // Kept so that handle_invite_ok can send the very same ACK again for each repeat of the
        // 200.
        info.ack = *ack;
    }
    update_call_info(*target.inv, info);
    if (!reinvite)
        restore_session(*target.inv, info); // a target refresh that waited for the ACK
    return true;
}

// Ends a call for the client and reports it as ended at once, without waiting for the peer's
// answer. The signal is raised even for a call already ended, or one with no record; the latter
// returns false. The last argument has no effect.
bool st_protocol_rsip_sess_utl::terminate(tag_service_handle* service, void* call, bool)
{
    auto target = enter_call(__PRETTY_FUNCTION__, service, call);
    if (target.inv == nullptr)
        return false;
    tag_st_protocol_call_value_info done{call, 0};
    if (!target.found) {
        orvlog_debug(module(), __PRETTY_FUNCTION__, "Nothing to do for Call=[%p]", call);
        raise(ST_PROTOCOL_SESSION_TERMINATE_OK, &done);
        return false;
    }
    tag_call_info& info = target.info;
    if (info.terminated) {
        orvlog_status(module(), __PRETTY_FUNCTION__, "already terminated Call=[%p]", call);
        raise(ST_PROTOCOL_SESSION_TERMINATE_OK, &done);
        return true;
    }
    end_call(*target.inv, info);
    orvlog_status(module(), __PRETTY_FUNCTION__, "reporting  st_protocol_session_terminate_ok for Call=[%p]", call);
    raise(ST_PROTOCOL_SESSION_TERMINATE_OK, &done);
    return true;
}

// Chooses how to leave a call by how far it got: BYE if connected, ACK and BYE if a 200 waits for
// the client, CANCEL while the INVITE is open, 486 for an incoming call with no final answer. An
// incoming call already refused needs nothing sent. It raises no signal; the caller does that.
void st_protocol_rsip_sess_utl::end_call(SipMessage& inv, tag_call_info& info)
{
    void* call = info.inv;
    if (info.connected) {
        send_bye(inv, info);
    } else if (info.caller) {
        if (info.final_answer.isResponse()) {
            // The 200 is in and the client ends the call instead of acknowledging it: too late to
            // cancel, so the dialog is acknowledged and ended.
            acknowledge_and_end(inv, info);
        } else if (info.invite_open) {
            // invite_open stays true after the CANCEL. The INVITE still has a final answer to
            // come, normally 487, or a 200 that crossed the CANCEL and then has to be acknowledged
            // and ended.
            send_cancel(inv);
            orvlog_status(module(), __PRETTY_FUNCTION__, "Sent CANCEL message Call=[%p]", call);
        }
        // Otherwise the INVITE has its final error answer: it is over, and nothing goes.
    } else if (info.answer_status / 100 == 2) {
        // Our 2xx is out: the BYE may follow only its ACK (RFC 3261 15), or the end of its wait.
        orvlog_status(module(), __PRETTY_FUNCTION__, "ended before the ACK of its 2xx Call=[%p]", call);
        // The BYE is built now, while the call's statistics handle is still there, and held. As
        // long as it is held, settled returns false and the record stays.
        info.bye_after_ack = make_bye(inv, info);
        ack_waits_[call] = std::make_unique<st_protocol::posted_timer>(
            protocol_service_, static_cast<int>(resip::Timer::transactionTimeout()), [this, call] { ack_wait_over(call); });
    } else if (info.answer_status == 0) {
        answer_invite(inv, info, 486, nullptr, false);
        orvlog_status(module(), __PRETTY_FUNCTION__, "Sent 486 message Call=[%p]", call);
    }
    // Set for each branch, including those that send nothing, so that a second terminate sends no
    // more and a late 200 is taken down in handle_invite_ok.
    info.terminated = true;
    update_call_info(inv, info);
}

// Works for a call's INVITE and for an allocation's. The CANCEL is derived from the INVITE exactly
// as last sent, because the server matches it by branch and CSeq; changing either here would leave
// the phone ringing.
void st_protocol_rsip_sess_utl::send_cancel(const SipMessage& inv)
{
    auto cancel = resip::Helper::makeCancel(inv);
    cancel->remove("Authentication-Info");
    cancel->remove("Authorization");
    add_supported_timer(*cancel);
    set_allow(*cancel);
    runloop_.send(*cancel);
}

// For a dialog that exists at the peer but that the client does not want. The ACK goes first, then
// the call counts as connected, then the BYE. The ACK is stored as well, so that a repeated 200 is
// still acknowledged after the BYE.
void st_protocol_rsip_sess_utl::acknowledge_and_end(const SipMessage& inv, tag_call_info& info)
{
    info.ack = *dialog_request(info, inv.callId(), fallback_target(inv, info), resip::ACK, inv.cseq().sequence);
    runloop_.send(info.ack);
    info.connected = true;
    send_bye(inv, info);
}

// Sends the BYE that waited for the ACK of this end's 2xx. The call moves from bye_after_ack to
// bye_open in one update, so at no stored moment does it look settled while its BYE is unanswered.
void st_protocol_rsip_sess_utl::end_after_ack(const SipMessage& inv, tag_call_info& info)
{
    void* call = info.inv;
    runloop_.send(info.bye_after_ack);
    orvlog_status(module(), __PRETTY_FUNCTION__, "Sent BYE message Call=[%p]", call);
    info.bye_after_ack = SipMessage();
    info.bye_open = true;
    info.connected = true;
    update_call_info(inv, info);
    ack_waits_.erase(call);
}

void st_protocol_rsip_sess_utl::ack_wait_over(void* call)
{
    const SipMessage* inv = message_of(call);
    tag_call_info info;
    // The wait may end for a call that is gone or whose BYE has been sent or cancelled by the
    // peer's own BYE; both of these empty bye_after_ack, and then nothing is done.
    if (inv == nullptr || !get_call_info(*inv, info) || !info.bye_after_ack.isRequest())
        return;
    orvlog_status(module(), __PRETTY_FUNCTION__, "no ACK of the 2xx came Call=[%p]; sending BYE", call);
    end_after_ack(*inv, info);
}

// Builds the BYE and closes what is open in the call, but does not send it: send_bye sends at
// once, end_call keeps it for after the ACK. bye_open is left to the one who sends it.
SipMessage st_protocol_rsip_sess_utl::make_bye(const SipMessage& inv, tag_call_info& info)
{
    // A re-INVITE of the peer's that the client has not answered ends with the call, and nothing
    // more is offered in it.
    info.terminated = true;
    if (info.received_request.isRequest())
        answer_invite(inv, info, 487, nullptr, true);
    orvlog_status(module(), __PRETTY_FUNCTION__, "BYE callid=%s", inv.callId().c_str());
    auto bye = create_in_call_request(inv, info, resip::BYE);
    add_supported_timer(*bye);
    set_allow(*bye);
    add_call_stats(*bye, info.inv);
    update_call_info(inv, info);
    return *bye;
}

void st_protocol_rsip_sess_utl::send_bye(const SipMessage& inv, tag_call_info& info)
{
    SipMessage bye = make_bye(inv, info);
    info.bye_open = true;
    // Stored before the BYE goes out, since handleByeResponse ignores an answer while bye_open is
    // false, and a released call would then stay on record.
    update_call_info(inv, info);
    runloop_.send(bye);
    orvlog_status(module(), __PRETTY_FUNCTION__, "Sent BYE message Call=[%p]", info.inv);
}

void st_protocol_rsip_sess_utl::add_call_stats(SipMessage& message, void* call) const
{
    auto found = callstat_handles_.find(call);
    if (found == callstat_handles_.end()) {
        // A call without a statistics handle is no obstacle: the message goes out without the
        // header.
        orvlog_error(module(), __PRETTY_FUNCTION__, "%s", "Couldn't find stats handle in map ***error adding callstats");
        return;
    }
    std::string stats;
    protocol_service_.get_system().get_call_stats(found->second, stats);
    message.addFront("Orv-Call-Stats", stats);
    orvlog_status(module(), __PRETTY_FUNCTION__, "Added callstats=%s", stats.c_str());
}

// Reports ringing, progress or connection with the media and custom values taken from the answer.
// Ringing and progress pass false and 0, as no session timer has been agreed on by then.
void st_protocol_rsip_sess_utl::report_invite_answer(int code, const SipMessage& answer, void* call, bool refresher,
                                                     uint32_t interval)
{
    st_protocol::media_data media;
    rmp::custom_params custom;
    st_protocol::extract_sdp_params(answer, media);
    st_protocol::extract_custom_params(answer, custom);
    tag_st_protocol_mid_session_info info{};
    info.call = call;
    media.get(info.media);
    custom.get(info.custom);
    info.is_refresher = refresher;
    info.refresh_interval = interval;
    raise(code, &info);
}

void st_protocol_rsip_sess_utl::report_failure(int code, int32_t reason, const SipMessage& answer, void* call,
                                               void* context)
{
    rmp::custom_params custom;
    st_protocol::extract_custom_params(answer, custom);
    tag_st_protocol_mid_session_fail_info info{};
    info.call = call;
    info.reason = reason;
    info.status = answer.statusCode();
    custom.get(info.custom);
    info.context = context;
    raise(code, &info);
}

// Takes each answer to the initial INVITE. The record is brought up to date first, then a released
// call is handled apart, and only after that is anything reported to the client.
void st_protocol_rsip_sess_utl::handleInviteResponse(const SipMessage& answer, void* call)
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "entering function Call=[%p]", call);
    SipMessage* inv = message_of(call);
    tag_call_info info;
    if (inv == nullptr || !get_call_info(answer, info)) {
        orvlog_error(module(), __PRETTY_FUNCTION__, "***error*** couldnt find session service handle dropping message Call=[%p]", call);
        return;
    }
    const int status = answer.statusCode();
    // Read before timed_out sets terminated. Otherwise a call that the stack gave up would look
    // like one the client had ended, and its failure would go unreported.
    const bool ended_here = info.terminated;
    // A 408 made by the stack leaves invite_open true, because the server may still answer within
    // the window. A 408 from the wire is a real final answer and closes the INVITE like any other
    // error.
    if (status == 408 && !answer.isFromWire()) {
        timed_out(*inv, info);
    } else if (status >= 300) {
        info.invite_open = false;
        update_call_info(answer, info);
    }
    if (info.released) {
        handle_released_answer(answer, *inv, info);
        return;
    }
    if (status == 100) {
        orvlog_status(module(), __PRETTY_FUNCTION__, "ST_SIP_RESPONSE_TRYING Call=[%p]", call);
        tag_st_protocol_call_value_info trying{call, 0};
        raise(ST_PROTOCOL_SESSION_TRYING, &trying);
    } else if (status == 180 || status == 181 || status == 183) {
        orvlog_status(module(), __PRETTY_FUNCTION__,
                      "Received [%d ST_SIP_RESPONSE_INPROGRESS/ST_SIP_RESPONSE_OFFERING] Call=[%p]", status, call);
        report_invite_answer(status == 183 ? ST_PROTOCOL_SESSION_PROGRESS : ST_PROTOCOL_SESSION_RINGING, answer, call,
                             false, 0);
    } else if (status == 200) {
        handle_invite_ok(answer, *inv, info);
    } else if (status >= 300 && ended_here) {
        // The client has ended the call already: the final answer to its CANCEL, or one that
        // crossed it, is neither reported nor taken up.
        orvlog_status(module(), __PRETTY_FUNCTION__, "Cancel terminated Call=[%p]", call);
    } else if (status == 401) {
        report_challenge(answer, call, info);
    } else if (status == 422) {
        handle_interval_too_brief(answer, *inv, info);
    } else if (status >= 300) {
        orvlog_status(module(), __PRETTY_FUNCTION__, "Received [%d error response] Call=[%p]", status, call);
        report_failure(ST_PROTOCOL_SESSION_CONNECT_FAIL, ST_MID_SESSION_FAIL_ANSWER, answer, call, nullptr);
    }
}

void st_protocol_rsip_sess_utl::timed_out(const SipMessage& inv, tag_call_info& info)
{
    // The stack gave up this end's INVITE: the call is over, with nothing left to cancel, yet a
    // 2xx that still comes within the window gets its ACK and BYE (RFC 3261 13.2.2.4).
    void* call = info.inv;
    orvlog_status(module(), __PRETTY_FUNCTION__, "INVITE timed out Call=[%p]", call);
    info.terminated = true;
    update_call_info(inv, info);
    open_answer_window(call);
}

// Keeps an INVITE open for one transaction time-out after its first 2xx or its time-out here,
// during which more 2xx may come. A new window replaces the old one for the call; invite_settled
// runs at its end.
void st_protocol_rsip_sess_utl::open_answer_window(void* call)
{
    answer_windows_[call] = std::make_unique<st_protocol::posted_timer>(
        protocol_service_, static_cast<int>(resip::Timer::transactionTimeout()), [this, call] { invite_settled(call); });
}

void st_protocol_rsip_sess_utl::handle_released_answer(const SipMessage& answer, const SipMessage& inv,
                                                       tag_call_info& info)
{
    // The client hears nothing more of the call.
    if (answer.statusCode() / 100 == 2)
        handle_invite_ok(answer, inv, info);
    // handle_invite_ok works on this same info, so a BYE that it has just sent shows here as
    // bye_open and holds the record. The inv reference may be dead after this line.
    forget_if_settled(info);
}

// The end of the answer window: no further 2xx is expected, so the INVITE counts as closed. For a
// released call with no BYE out, this is the step that finally drops it.
void st_protocol_rsip_sess_utl::invite_settled(void* call)
{
    answer_windows_.erase(call);
    const SipMessage* inv = message_of(call);
    tag_call_info info;
    if (inv == nullptr || !get_call_info(*inv, info))
        return;
    info.invite_open = false;
    update_call_info(*inv, info);
    forget_if_settled(info);
}

void st_protocol_rsip_sess_utl::report_challenge(const SipMessage& answer, void* call, tag_call_info& info)
{
    info.challenge = answer;
    // Stored before the signal is raised, so that a client answering it straight away with
    // send_invite_auth finds the challenge in the record.
    update_call_info(answer, info);
    rmp::custom_params custom;
    st_protocol::extract_custom_params(answer, custom);
    tag_st_protocol_session_authenticating_info challenge{call, {}};
    custom.get(challenge.custom);
    raise(ST_PROTOCOL_SESSION_AUTHENTICATING, &challenge);
}

// Takes a 2xx to the initial INVITE. The first one sets up the dialog and is reported, or is
// acknowledged and ended if the client has left. With one already taken, the same To tag means a
// repeat and another tag means a further fork.
void st_protocol_rsip_sess_utl::handle_invite_ok(const SipMessage& answer, const SipMessage& inv, tag_call_info& info)
{
    void* call = info.inv;
    if (info.final_answer.isResponse()) {
        const std::string tag = answer.to().tag();
        if (tag == info.final_answer.to().tag()) {
            orvlog_status(module(), __PRETTY_FUNCTION__,
                          "Retransmission Received [%d ST_SIP_RESPONSE_INPROGRESS/ST_SIP_RESPONSE_OFFERING] Call=[%p]",
                          200, call);
            // Once acknowledged, each repeat is acknowledged again.
            if (info.ack.isRequest())
                runloop_.send(info.ack);
            return;
        }
        end_fork(answer, call);
        return;
    }
    // Repeats and other forks' 2xx may follow for the transaction time-out (RFC 6026 7.2).
    open_answer_window(call);
    // These three must be in place before an ACK or BYE is built: the peer's tag is known only
    // from this answer, and so are the route set and the remote target.
    info.final_answer = answer;
    info.remote = answer.to();
    learn_caller_dialog(info, answer);
    update_call_info(inv, info);
    if (info.terminated) {
        // Our CANCEL crossed the peer's 200: the call is up at the server, so take it down.
        orvlog_status(module(), __PRETTY_FUNCTION__, "200 after the call was ended Call=[%p]; sending ACK and BYE", call);
        acknowledge_and_end(inv, info);
        return;
    }
    orvlog_status(module(), __PRETTY_FUNCTION__,
                  "Received [%d ST_SIP_RESPONSE_INPROGRESS/ST_SIP_RESPONSE_OFFERING] Call=[%p]", 200, call);
    uint32_t interval = 0;
    bool refresher = false;
    if (const auto expires = answer.number("Session-Expires")) {
        info.session_expires = static_cast<int32_t>(*expires);
        info.min_se = protocol_service_.get_system().min_se;
        update_call_info(inv, info);
        // A refresh is due at half the agreed time: Session-Expires 1800 gives an interval of 900
        // seconds. Without the header the client gets 0, and is not the refresher.
        interval = static_cast<uint32_t>(*expires) >> 1;
        refresher = answer.headerParam("Session-Expires", "refresher").value_or("") == "uac";
    }
    report_invite_answer(ST_PROTOCOL_SESSION_CONNECTED, answer, call, refresher, interval);
}

// Answers a 422 by sending the INVITE again, with the interval the server asked for or without a
// session timer. Each try counts towards max_timer_retries; once that is reached, the 422 is
// reported as a failed connection.
void st_protocol_rsip_sess_utl::handle_interval_too_brief(const SipMessage& answer, SipMessage& inv,
                                                          tag_call_info& info)
{
    void* call = info.inv;
    const int32_t asked = static_cast<int32_t>(answer.number("Min-SE").value_or(0));
    orvlog_status(module(), __PRETTY_FUNCTION__, "Session timer value rejected suggested value=%d", asked);
    // A server that keeps refusing would otherwise make us re-send for ever.
    if (info.timer_retries >= max_timer_retries) {
        orvlog_status(module(), __PRETTY_FUNCTION__, "Received [%d error response] Call=[%p]", 422, call);
        report_failure(ST_PROTOCOL_SESSION_CONNECT_FAIL, ST_MID_SESSION_FAIL_ANSWER, answer, call, nullptr);
        return;
    }
    ++info.timer_retries;
    const bool has_timer = inv.exists("Session-Expires");
    // With 90 offered and a Min-SE of 120, both headers become 120. If the 422 names 60, or has no
    // Min-SE and so counts as 0, raising the value cannot help, and the timer headers are removed
    // instead.
    if (has_timer && asked > info.session_expires) {
        orvlog_status(module(), __PRETTY_FUNCTION__, "%s", "Accepting Server specified session timer value");
        set_timer_headers(inv, asked, asked);
        info.session_expires = asked;
        info.min_se = asked;
    } else {
        orvlog_status(module(), __PRETTY_FUNCTION__,
                      "Cant negotiate session timer removing session timer attributes Call=[%p]", call);
        inv.remove("Supported");
        inv.remove("Session-Expires");
        inv.remove("Min-SE");
        set_allow(inv);
    }
    // A new request, so a new transaction: a stateful proxy takes the refused INVITE's branch for
    // its ended transaction (RFC 3261 8.1.1.7, RFC 4028 7.4).
    inv.setCSeqSequence(static_cast<unsigned long>(++info.seq));
    add_branch(inv);
    // handleInviteResponse closed the INVITE on the 422. The new one is open again, so ending the
    // call from here on sends a CANCEL.
    info.invite_open = true;
    update_call_info(inv, info);
    runloop_.send(inv);
}

// Takes the answers to an allocation INVITE. A 401 is the success case and carries the allocation
// in its custom values; other final answers, a 200 included, are reported as a failure with their
// status. Answers can still come after the allocation has ended, and these raise no signal.
void st_protocol_rsip_sess_utl::handleAllocateResponse(const SipMessage& answer, allocation& request)
{
    void* call = request.call;
    orvlog_status(module(), __PRETTY_FUNCTION__, "entering function Call=[%p]", call);
    const int status = answer.statusCode();
    if (status < 200) {
        orvlog_status(module(), __PRETTY_FUNCTION__,
                      "Received provisional allocation response=[%x] for Call=[%p]; ignoring response", status, call);
        // Released before anything answered it: the CANCEL could go only now.
        if (request.ended && !request.answered)
            send_cancel(request.invite);
        request.answered = true;
        return;
    }
    // A proxy that does not allocate relayed the INVITE to the callee, whose 2xx made a dialog:
    // acknowledged and ended at once (RFC 3261 13.2.2.4).
    if (status / 100 == 2)
        end_allocation_dialog(answer, request);
    if (request.ended)
        return; // the call heard of its end already, or is gone
    end_allocation(answer.callId(), request);
    if (status == 401) {
        orvlog_status(module(), __PRETTY_FUNCTION__, "Received 401 allocation response for Call=[%p]", call);
        rmp::custom_params custom;
        st_protocol::extract_custom_params(answer, custom);
        tag_st_protocol_call_custom_info info{call, {}};
        custom.get(info.custom);
        raise(ST_PROTOCOL_ALLOCATION_OK, &info);
        return;
    }
    orvlog_error(module(), __PRETTY_FUNCTION__,
                 "Received final allocation response=[%x] for Call=[%p]; reporing allocation fail", status, call);
    tag_st_protocol_call_value_info info{call, status};
    raise(ST_PROTOCOL_ALLOCATION_FAIL, &info);
}

// Marks an allocation as over but keeps it for one transaction time-out, so that late answers are
// still recognised by process_cb. The new timer takes the place of the set-up timer and erases the
// entry when it fires.
void st_protocol_rsip_sess_utl::end_allocation(const std::string& call_id, allocation& request)
{
    request.ended = true;
    request.timer = std::make_unique<st_protocol::posted_timer>(
        protocol_service_, static_cast<int>(resip::Timer::transactionTimeout()),
        [this, call_id] { allocations_.erase(call_id); });
}

// Gives up an allocation INVITE that has no final answer. It raises no signal, as the caller may
// be forgetting the call. An allocation that has ended already is left alone, so its timer is not
// started again.
void st_protocol_rsip_sess_utl::release_allocation(const std::string& call_id, allocation& request)
{
    if (request.ended)
        return;
    // Still ringing: cancelled now; not answered yet: at its first provisional answer (RFC 3261
    // 9.1). The callee's phone stops either way.
    if (request.answered) {
        orvlog_status(module(), __PRETTY_FUNCTION__, "cancelling the allocation INVITE Call=[%p]", request.call);
        send_cancel(request.invite);
    }
    end_allocation(call_id, request);
}

// The set-up time ran out. The allocation is released first, so that a later answer is not
// reported as well, and the client then gets a failure with 408, the SIP status for a time-out.
void st_protocol_rsip_sess_utl::allocation_unanswered(const std::string& call_id)
{
    auto found = allocations_.find(call_id);
    if (found == allocations_.end() || found->second.ended)
        return;
    void* call = found->second.call;
    orvlog_status(module(), __PRETTY_FUNCTION__, "allocation INVITE unanswered Call=[%p]; giving it up", call);
    release_allocation(call_id, found->second);
    tag_st_protocol_call_value_info info{call, 408};
    raise(ST_PROTOCOL_ALLOCATION_FAIL, &info);
}

// Applies the rule of end_fork to an allocation: the first 2xx of a tag gets ACK and BYE, its
// repeats an ACK, and tags beyond max_forks nothing. The tags live in the allocation because it
// has no call record.
void st_protocol_rsip_sess_utl::end_allocation_dialog(const SipMessage& answer, allocation& request)
{
    const std::string tag = answer.to().tag();
    const bool repeated = std::find(request.ended_tags.begin(), request.ended_tags.end(), tag) != request.ended_tags.end();
    if (!repeated && request.ended_tags.size() >= max_forks) {
        orvlog_status(module(), __PRETTY_FUNCTION__, "200 of an allocation fork beyond the %zu ended; dropped", max_forks);
        return;
    }
    orvlog_status(module(), __PRETTY_FUNCTION__, "200 to the allocation INVITE Call=[%p]; sending its ACK%s",
                  request.call, repeated ? "" : " and BYE");
    if (!repeated)
        request.ended_tags.push_back(tag);
    end_unwanted_dialog(answer, repeated);
}

// The peer ends the call. The order is: store the end, answer the BYE with 200, close INVITEs
// still unanswered with 487, then tell the client. For a released call nobody is left to tell, and
// it is forgotten instead.
void st_protocol_rsip_sess_utl::handleBye(const SipMessage& request, void* call)
{
    tag_call_info info;
    const SipMessage* inv = message_of(call);
    if (inv == nullptr || !get_call_info(request, info))
        return;
    info.terminated = true;
    // The peer ends the call first: no BYE of ours waits any more.
    info.bye_after_ack = SipMessage();
    ack_waits_.erase(call);
    update_call_info(request, info);
    orvlog_status(module(), __PRETTY_FUNCTION__, "creating %d response Call=[%p]", 200, call);
    auto ok = resip::Helper::makeResponse(request, 200);
    add_call_stats(*ok, call);
    runloop_.send(*ok);
    orvlog_status(module(), __PRETTY_FUNCTION__, "sent bye response %d message for Call=[%p]", 200, call);
    // The peer's INVITEs of the dialog that it ends are answered still (RFC 3261 15.1.2): the
    // initial one of an early dialog, and a re-INVITE.
    if (!info.caller && info.answer_status == 0)
        answer_invite(*inv, info, 487, nullptr, false);
    if (info.received_request.isRequest())
        answer_invite(*inv, info, 487, nullptr, true);
    rmp::custom_params custom;
    st_protocol::extract_custom_params(request, custom);
    tag_st_protocol_session_terminate_info ended{call, {}};
    custom.get(ended.custom);
    if (info.released) {
        forget(call);
        return;
    }
    raise(ST_PROTOCOL_SESSION_TERMINATE, &ended);
}

// Any final answer closes the BYE, an error as well: a 481 shows that the peer does not have the
// call either. Provisional answers leave it open. For a released call this is usually the last
// step before it is forgotten.
void st_protocol_rsip_sess_utl::handleByeResponse(const SipMessage& answer, void* call)
{
    tag_call_info info;
    if (answer.statusCode() < 200 || !get_call_info(answer, info) || !info.bye_open)
        return;
    orvlog_status(module(), __PRETTY_FUNCTION__, "BYE answered %d Call=[%p]", answer.statusCode(), call);
    info.bye_open = false;
    update_call_info(answer, info);
    forget_if_settled(info);
}

// To be asked about the answer to a request within the call. True means that the call has been
// ended here and the client told, so the caller must not report the answer again. A call already
// ended returns false, which prevents a second BYE.
bool st_protocol_rsip_sess_utl::ends_dialog(const SipMessage& answer, tag_call_info& info)
{
    const int status = answer.statusCode();
    const SipMessage* inv = message_of(info.inv);
    if ((status != 481 && status != 408) || info.terminated || inv == nullptr)
        return false;
    // The peer knows the dialog no more, or cannot be reached in it: the call ends with its BYE
    // (RFC 3261 12.2.1.2), as if the peer had ended it.
    orvlog_status(module(), __PRETTY_FUNCTION__, "%d to a request of the call: ending it Call=[%p]", status, info.inv);
    // No update can be pending in a call that is over; send_bye stores this change along with its
    // own.
    info.update_pending = false;
    send_bye(*inv, info);
    tag_st_protocol_session_terminate_info ended{info.inv, {}};
    raise(ST_PROTOCOL_SESSION_TERMINATE, &ended);
    return true;
}
