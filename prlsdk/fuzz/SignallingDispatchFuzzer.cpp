// SIP messages from the signalling server, dispatched by a started, signed-in service to its
// session, registration and subscription handling, with a call in the state that the first byte
// picks: none, an incoming call ringing, an incoming call answered, an outgoing call waiting for
// its answer, an outgoing call connected. The rest of the input is one or more messages, split at
// NUL bytes; in each, @CALLID@, @LTAG@ and @RTAG@ (this end's and the server's tags of the call),
// @BRANCH@ (of the call's INVITE) and @PORT@ (the server's) are replaced by the call's own, and
// whatever parses is written to the link as the SIP layer prints it. Whatever they hold, the
// service answers the server's next request: a new call's INVITE after them is answered. No wait
// here has a bound of its own, which a loaded machine could overrun: each waits for an answer of
// the service's, and one that never comes is the run's time-out.

#include "platform/resip/BaseException.h"
#include "platform/resip/SipMessage.h"
#include "prldm/callstat/callstat.h"
#include "prlsdk/st_rsip_protocol/st_protocol.h"
#include "testing/ScriptedSipPeer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

using signalling_test::header;
using signalling_test::ScriptedPeer;

// A wait on the link that only an answer or the link's end ends.
constexpr int forever = -1;

tag_pod_string pod(const std::string& text) { return {static_cast<uint32_t>(text.size()), text.data()}; }


std::string tag_of(const std::string& value)
{
    const size_t at = value.find(";tag=");
    return at == std::string::npos ? std::string() : value.substr(at + 5, value.find(';', at + 5) - at - 5);
}

void replace_all(std::string& text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

const std::string sdp = "v=0\r\no=bob 1 1 IN IP4 127.0.0.2\r\ns=-\r\nc=IN IP4 127.0.0.2\r\nt=0 0\r\n"
                        "m=audio 40000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n";

// The codes that matter here, as the service thread reports them.
class Codes {
public:
    static void record(int code, void* data, void* user)
    {
        auto* self = static_cast<Codes*>(user);
        std::lock_guard guard(self->lock_);
        if (code == ST_PROTOCOL_INCOMING_SESSION)
            self->incoming_.push_back(static_cast<tag_st_protocol_incoming_session_info*>(data)->call);
        ++self->count_[code == ST_PROTOCOL_REGISTER_OK ? 0 : code == ST_PROTOCOL_SESSION_CONNECTED ? 1 : 2];
    }
    int count(int code)
    {
        std::lock_guard guard(lock_);
        return count_[code == ST_PROTOCOL_REGISTER_OK ? 0 : 1];
    }
    // The handle of the next incoming call announced, or null.
    void* take_incoming()
    {
        std::lock_guard guard(lock_);
        if (incoming_.empty())
            return nullptr;
        void* call = incoming_.front();
        incoming_.erase(incoming_.begin());
        return call;
    }
    // The handles of every incoming call announced and not taken.
    std::vector<void*> take_every_incoming()
    {
        std::lock_guard guard(lock_);
        return std::exchange(incoming_, {});
    }

private:
    std::mutex lock_;
    std::vector<void*> incoming_;
    int count_[3] = {};
};

enum class State { None, Ringing, Answered, Calling, Connected, Count };

// The service signed in to the scripted server; made again when it can no longer reach a state.
class Service {
public:
    Service()
    {
        domain_ = "parlane.test";
        info_.thread_priority = 1;
        info_.version_major = 1;
        info_.server_domain = pod(domain_);
        info_.session_expires = 1800;
        info_.min_se = 90;
        callstat_ = callstat_create();
        info_.callstat_handle = reinterpret_cast<tag_service_handle*>(callstat_);
        handle_ = st_protocol_create(&info_);
        if (handle_ == nullptr || st_protocol_register_callback(handle_, &Codes::record, &codes_) == nullptr ||
            !st_protocol_register_notification_callback(handle_, &Codes::record, &codes_))
            std::abort();
        st_protocol_start(handle_);
        login_.user_name = pod(user_);
        login_.password = pod(password_);
        login_.server_address = pod(address_);
        login_.server_port = static_cast<uint16_t>(peer_.port);
        login_.expiry = 3600;
        if (!st_protocol_register(handle_, &login_, nullptr) || !peer_.accept(forever))
            std::abort();
        peer_.send(ScriptedPeer::answer(peer_.next(forever), "200 OK"));
        if (!settled() || codes_.count(ST_PROTOCOL_REGISTER_OK) == 0)
            std::abort();
        remote_ = "bob";
        params_.remote_user = pod(remote_);
    }
    ~Service()
    {
        st_protocol_stop(handle_);
        st_protocol_release(handle_);
        callstat_destroy(callstat_);
    }
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Puts a fresh call in that state; false when the service would not take it there.
    bool enter(State state)
    {
        ++calls_;
        call_ = nullptr;
        call_id_ = "none-" + std::to_string(calls_);
        local_tag_ = remote_tag_ = "none";
        branch_ = "z9hG4bKnone";
        switch (state) {
        case State::Ringing: case State::Answered: return incoming(state == State::Answered);
        case State::Calling: case State::Connected: return outgoing(state == State::Connected);
        default: return true;
        }
    }

    // The input's messages with the call's values in place, as the SIP layer prints what parses.
    void deliver(std::string text)
    {
        for (auto [from, to] : {std::pair<const char*, const std::string&>{"@CALLID@", call_id_}, {"@LTAG@", local_tag_},
                                {"@RTAG@", remote_tag_}, {"@BRANCH@", branch_}})
            replace_all(text, from, to);
        replace_all(text, "@PORT@", std::to_string(peer_.port));
        for (size_t at = 0; at <= text.size();) {
            const size_t end = std::min(text.find('\0', at), text.size());
            try {
                peer_.send(resip::SipMessage::parse(std::string_view(text).substr(at, end - at))->encode());
            } catch (const resip::BaseException&) {
            }
            at = end + 1;
        }
    }

    // Whether the service answers a new call's INVITE sent after everything else: its session
    // handling takes the messages in order, so every message before it has been handled by then.
    bool answers()
    {
        const std::string id = "probe-" + std::to_string(calls_) + "@127.0.0.1";
        peer_.send(request("INVITE", id, 1, {}, true));
        return next_answer_of(id);
    }

    // Ends the call of the state and every incoming call announced meanwhile, and gives back
    // their handles: nothing of an input stays for the next. An outgoing call's INVITE gets its
    // 487, as the server answers a cancelled one, so that the released call goes at once (one that
    // had its 2xx stays for the window after it).
    void leave()
    {
        std::vector<void*> calls = codes_.take_every_incoming();
        if (call_ != nullptr)
            calls.push_back(call_);
        for (void* call : calls) {
            st_protocol_terminate_session(handle_, call, true);
            st_protocol_destroy_session_handle(handle_, call);
        }
        if (!invite_.empty())
            peer_.send(ScriptedPeer::answer(invite_, "487 Request Terminated"));
        invite_.clear();
        call_ = nullptr;
    }

private:
    // A request of the server's; a new branch unless one is given.
    std::string request(const std::string& method, const std::string& call_id, int cseq, const std::string& to_tag,
                        bool with_sdp = false, std::string branch = {})
    {
        if (branch.empty())
            branch = "z9hG4bKpeer" + std::to_string(++branches_);
        std::string text = method + " sip:alice@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/TCP 127.0.0.1:" +
                           std::to_string(peer_.port) + ";branch=" + branch +
                           "\r\nFrom: \"Carol\" <sip:carol@127.0.0.1>;tag=carol1\r\nTo: <sip:alice@127.0.0.1>" +
                           (to_tag.empty() ? "" : ";tag=" + to_tag) + "\r\nCall-ID: " + call_id + "\r\nCSeq: " +
                           std::to_string(cseq) + " " + method + "\r\nMax-Forwards: 70\r\n";
        if (with_sdp)
            return text + "Content-Type: application/sdp\r\nContent-Length: " + std::to_string(sdp.size()) +
                   "\r\n\r\n" + sdp;
        return text + "Content-Length: 0\r\n\r\n";
    }

    // The next message the service writes that starts so, passing over others; empty once the
    // link is closed.
    std::string next_starting(const std::string& start)
    {
        for (std::string seen = peer_.next(forever); !seen.empty(); seen = peer_.next(forever))
            if (seen.rfind(start, 0) == 0)
                return seen;
        return {};
    }
    // Whether an answer of that Call-ID comes, passing over other messages.
    bool next_answer_of(const std::string& call_id)
    {
        for (std::string seen = peer_.next(forever); !seen.empty(); seen = peer_.next(forever))
            if (seen.rfind("SIP/2.0 ", 0) == 0 && header(seen, "Call-ID") == call_id)
                return true;
        return false;
    }
    // Whether the service has handled all that was sent before: its own thread takes what the
    // link brings in order, and answers an OPTIONS of no call there, after reporting what came
    // before it.
    bool settled()
    {
        const std::string id = "settled-" + std::to_string(++probes_);
        peer_.send(request("OPTIONS", id, 1, {}));
        return next_answer_of(id);
    }

    bool incoming(bool answer)
    {
        call_id_ = "incoming-" + std::to_string(calls_);
        remote_tag_ = "carol1";
        branch_ = "z9hG4bKincoming" + std::to_string(calls_);
        peer_.send(request("INVITE", call_id_, 1, {}, true, branch_));
        if (!settled())
            return false;
        call_ = codes_.take_incoming();
        if (call_ == nullptr)
            return false;
        const bool sent = answer ? st_protocol_accept_incoming_session(handle_, call_, &params_)
                                 : st_protocol_alert_incoming_session(handle_, call_, &params_, true);
        const std::string reply = sent ? next_starting(answer ? "SIP/2.0 200" : "SIP/2.0 183") : std::string();
        local_tag_ = tag_of(header(reply, "To"));
        if (local_tag_.empty())
            return false;
        if (answer)
            peer_.send(request("ACK", call_id_, 1, local_tag_));
        return true;
    }

    bool outgoing(bool connect)
    {
        call_ = st_protocol_create_session_handle(handle_);
        if (call_ == nullptr || !st_protocol_create_outgoing_session(handle_, call_, &params_))
            return false;
        invite_ = next_starting("INVITE ");
        const std::string& invite = invite_;
        call_id_ = header(invite, "Call-ID");
        local_tag_ = tag_of(header(invite, "From"));
        remote_tag_ = "peer";
        const std::string via = header(invite, "Via");
        const size_t at = via.find(";branch=");
        if (call_id_.empty() || at == std::string::npos)
            return false;
        branch_ = via.substr(at + 8, via.find(';', at + 8) - at - 8);
        if (!connect)
            return true;
        const int before = codes_.count(ST_PROTOCOL_SESSION_CONNECTED);
        peer_.send("SIP/2.0 200 OK\r\nVia: " + via + "\r\nFrom: " + header(invite, "From") + "\r\nTo: " +
                   header(invite, "To") + ";tag=peer\r\nCall-ID: " + call_id_ + "\r\nCSeq: " + header(invite, "CSeq") +
                   "\r\nContact: <sip:bob@127.0.0.1:" + std::to_string(peer_.port) +
                   ";transport=tcp>\r\nContent-Type: application/sdp\r\nContent-Length: " + std::to_string(sdp.size()) +
                   "\r\n\r\n" + sdp);
        return settled() && codes_.count(ST_PROTOCOL_SESSION_CONNECTED) > before &&
               st_protocol_acknowledge_outgoing_session(handle_, call_);
    }

    ScriptedPeer peer_;
    Codes codes_;
    std::string domain_, user_ = "alice", password_ = "fuzz-password", address_ = "127.0.0.1", remote_;
    tag_st_protocol_create_info info_{};
    tag_st_login_info login_{};
    tag_st_session_params params_{};
    tag_service_handle callstat_ = nullptr;
    tag_service_handle* handle_ = nullptr;
    void* call_ = nullptr;
    std::string call_id_, local_tag_, remote_tag_, branch_;
    std::string invite_; // of the outgoing call
    int calls_ = 0, branches_ = 0, probes_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Service* service = nullptr;
    if (size < 1)
        return 0;
    if (service == nullptr) {
        service = new Service;
        // Stopped before the libraries' own statics go, which its thread uses.
        std::atexit([] { delete service; });
    }
    const auto state = static_cast<State>(data[0] % static_cast<int>(State::Count));
    if (!service->enter(state)) {
        // The input before this one left the service unable to take a call: start over.
        delete service;
        service = new Service;
        if (!service->enter(state))
            std::abort();
    }
    service->deliver(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    if (!service->answers())
        std::abort();
    service->leave();
    return 0;
}
