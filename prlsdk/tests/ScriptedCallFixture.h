#pragma once
// Calls through the signalling service against a scripted server on loopback: a service signed in
// at the scripted peer, the server's requests and answers as text, and the steps of a call.
#include "prlsdk/tests/SignallingFixture.h"

#include "orvcl/sys/clock.h"

#include <utility>

namespace signalling_test {

inline std::string first_line(const std::string& message) { return message.substr(0, message.find("\r\n")); }

// The values of every header line of that name, joined by ", ".
inline std::string headers(const std::string& message, const std::string& name)
{
    std::string all;
    const std::string field = "\r\n" + name + ": ";
    for (size_t start = message.find(field); start != std::string::npos; start = message.find(field, start + 1)) {
        const size_t from = start + field.size();
        all += (all.empty() ? "" : ", ") + message.substr(from, message.find("\r\n", from) - from);
    }
    return all;
}

inline std::string branch(const std::string& message)
{
    const std::string via = header(message, "Via");
    const size_t at = via.find(";branch=");
    return at == std::string::npos ? std::string() : via.substr(at + 8, via.find(';', at + 8) - at - 8);
}

// The tag of a From or To value; empty for none.
inline std::string tag_of(const std::string& value)
{
    const size_t at = value.find(";tag=");
    return at == std::string::npos ? std::string() : value.substr(at + 5, value.find(';', at + 5) - at - 5);
}

inline const std::string sdp = "v=0\r\no=bob 1 1 IN IP4 127.0.0.2\r\ns=-\r\nc=IN IP4 127.0.0.2\r\nt=0 0\r\n"
                        "m=audio 40000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n";

// An answer of the scripted server: the request's Via, From, To (with the server's tag),
// Call-ID and CSeq, then the extra headers and an SDP body when asked.
inline std::string reply(const std::string& request, const std::string& status, const std::string& extra = {},
                  bool with_sdp = false)
{
    std::string to = header(request, "To");
    if (to.find(";tag=") == std::string::npos)
        to += ";tag=peer";
    std::string text = "SIP/2.0 " + status + "\r\nVia: " + header(request, "Via") + "\r\nFrom: " +
                       header(request, "From") + "\r\nTo: " + to + "\r\nCall-ID: " + header(request, "Call-ID") +
                       "\r\nCSeq: " + header(request, "CSeq") + "\r\n" + extra;
    if (with_sdp)
        return text + "Content-Type: application/sdp\r\nContent-Length: " + std::to_string(sdp.size()) + "\r\n\r\n" +
               sdp;
    return text + "Content-Length: 0\r\n\r\n";
}

// One audio stream at an address, in the records that the service takes.
struct AudioSession {
    AudioSession(const char* at, tag_st_media_sendrecv_type mode) : address(at)
    {
        medium = {ST_MEDIA_TYPE_AUDIO, {1, sizeof codec, &codec}, {0, nullptr}, mode, pod(address), 40000, 0, 0, 0};
        media = {pod(address), 0, {1, sizeof medium, &medium}};
    }
    AudioSession(const AudioSession&) = delete;
    AudioSession& operator=(const AudioSession&) = delete;

    std::string address, codec_name = "PCMU";
    tag_st_audio_codec_info codec{0, pod(codec_name), 8000, 1, {0, nullptr}};
    tag_st_media_info medium{};
    tag_st_media_data media{};
};

// Nothing more was sent before the answer to a request that the service always answers at once
// (416 to a Request-URI of another scheme): the service has handled all that was sent before it.
inline void expect_nothing_more(ScriptedPeer& peer)
{
    peer.send("OPTIONS nobodyKnowsThisScheme:x SIP/2.0\r\nVia: SIP/2.0/TCP 127.0.0.1:5060;branch=z9hG4bKlast\r\n"
              "From: <sip:carol@127.0.0.1>;tag=last\r\nTo: <sip:alice@127.0.0.1>\r\nCall-ID: last\r\n"
              "CSeq: 1 OPTIONS\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(first_line(peer.next()), "SIP/2.0 416 Unsupported URI Scheme");
}

class Session : public Signalling {
protected:
    void SetUp() override
    {
        Signalling::SetUp();
        info.session_expires = 1800;
        info.min_se = 90;
        create();
        ASSERT_TRUE(st_protocol_register_notification_callback(handle, &Codes::record, &codes));
        login(peer.port);
        ASSERT_TRUE(peer.accept());
        const std::string reg = peer.next();
        peer.send(ScriptedPeer::answer(reg, registered ? "200 OK" : "403 Forbidden"));
        ASSERT_TRUE(codes.next_of(registered ? ST_PROTOCOL_REGISTER_OK : ST_PROTOCOL_REGISTER_FAIL));
        call = st_protocol_create_session_handle(handle);
        ASSERT_NE(call, nullptr);
        remote = "bob smith";
        params.remote_user = pod(remote);
    }

    // Code `code` for this call next, skipping nothing.
    signalling_test::Codes::Seen expect(int code, void* of = nullptr)
    {
        auto seen = codes.next();
        EXPECT_TRUE(seen) << "no code " << code;
        if (!seen)
            return {};
        EXPECT_EQ(seen->code, code);
        EXPECT_EQ(seen->call, of != nullptr ? of : call);
        return *seen;
    }

    // An outgoing call up to its acknowledged 200; gives the INVITE.
    std::string connect()
    {
        EXPECT_TRUE(st_protocol_create_outgoing_session(handle, call, &params));
        const std::string invite = peer.next();
        peer.send(reply(invite, "200 OK", "Session-Expires: 1800;refresher=uac\r\n", true));
        expect(ST_PROTOCOL_SESSION_CONNECTED);
        EXPECT_TRUE(st_protocol_acknowledge_outgoing_session(handle, call));
        EXPECT_EQ(first_line(peer.next()).substr(0, 4), "ACK ");
        return invite;
    }

    // A request of the server's to this end, from the caller of the incoming call.
    std::string request(const std::string& method, int cseq, const std::string& to_tag, const std::string& extra = {},
                        bool with_sdp = false)
    {
        return request_from("carol1", method, cseq, to_tag, extra, with_sdp);
    }
    // The same from the party of that From tag.
    std::string request_from(const std::string& from_tag, const std::string& method, int cseq,
                             const std::string& to_tag, const std::string& extra = {}, bool with_sdp = false)
    {
        std::string text = method + " sip:alice@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/TCP 127.0.0.1:" +
                           std::to_string(peer.port) + ";branch=z9hG4bKpeer" + std::to_string(++branches) +
                           "\r\nFrom: \"Carol\" <sip:carol@127.0.0.1>;tag=" + from_tag + "\r\nTo: <sip:alice@127.0.0.1>" +
                           (to_tag.empty() ? "" : ";tag=" + to_tag) + "\r\nCall-ID: incoming-1\r\nCSeq: " +
                           std::to_string(cseq) + " " + method + "\r\nMax-Forwards: 70\r\n" + extra;
        if (with_sdp)
            return text + "Content-Type: application/sdp\r\nContent-Length: " + std::to_string(sdp.size()) +
                   "\r\n\r\n" + sdp;
        return text + "Content-Length: 0\r\n\r\n";
    }

    // The CANCEL of a request of the server's: its Request-URI, top Via, From, To, Call-ID and CSeq
    // number (RFC 3261 9.1).
    static std::string cancel_of(const std::string& invite)
    {
        const std::string line = first_line(invite), cseq = header(invite, "CSeq");
        return "CANCEL" + line.substr(line.find(' ')) + "\r\nVia: " + header(invite, "Via") +
               "\r\nFrom: " + header(invite, "From") + "\r\nTo: " + header(invite, "To") +
               "\r\nCall-ID: " + header(invite, "Call-ID") + "\r\nCSeq: " + cseq.substr(0, cseq.find(' ')) +
               " CANCEL\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
    }

    // An incoming call announced and answered 200; gives its handle and this end's To tag.
    std::pair<void*, std::string> answer_incoming(const std::string& extra = {})
    {
        incoming_invite = request("INVITE", 1, {}, "Session-Expires: 1800\r\n" + extra, true);
        peer.send(incoming_invite);
        auto announced = codes.next();
        EXPECT_TRUE(announced);
        if (!announced)
            return {};
        EXPECT_EQ(announced->code, ST_PROTOCOL_INCOMING_SESSION);
        EXPECT_EQ(announced->remote_user, "carol");
        EXPECT_EQ(announced->interval, 900u);
        EXPECT_FALSE(announced->refresher);
        EXPECT_EQ(announced->media_address, "127.0.0.2");
        EXPECT_EQ(first_line(peer.next()), "SIP/2.0 100 Trying");
        EXPECT_TRUE(st_protocol_accept_incoming_session(handle, announced->call, &params));
        const std::string ok = peer.next();
        EXPECT_EQ(first_line(ok), "SIP/2.0 200 OK");
        EXPECT_EQ(header(ok, "Session-Expires"), "1800;refresher=uac");
        EXPECT_EQ(header(ok, "Min-SE"), "90");
        const std::string to = header(ok, "To");
        return {announced->call, to.substr(to.find(";tag=") + 5)};
    }

    // The same, with the caller's ACK reported.
    std::pair<void*, std::string> acknowledged_incoming(const std::string& extra = {})
    {
        auto answered = answer_incoming(extra);
        if (answered.first == nullptr)
            return answered;
        peer.send(request("ACK", 1, answered.second));
        expect(ST_PROTOCOL_SESSION_ACKNOWLEDGE, answered.first);
        return answered;
    }

    bool registered = true;
    ScriptedPeer peer;
    void* call = nullptr;
    std::string remote;
    tag_st_session_params params{};
    int branches = 0;
    std::string incoming_invite; // the INVITE of answer_incoming
};

// The same on the manual clock, which the service's stack and timers read.
class ClockedSession : public Session {
protected:
    // Moves the manual clock on a second at a time; after each second the service has a moment
    // to report, and it must report nothing.
    void ring_for(std::chrono::seconds span)
    {
        for (auto passed = 0s; passed < span; passed += 1s) {
            clock.advance(1s);
            ASSERT_FALSE(codes.next(20ms)) << "a report after " << (passed + 1s).count() << " s";
        }
    }
    // Moves the clock on a second at a time until the service reports, for at most the bound.
    std::optional<Codes::Seen> next_code_as_time_passes(std::chrono::seconds bound)
    {
        std::optional<Codes::Seen> seen;
        for (auto passed = 0s; passed < bound && !seen; passed += 1s) {
            clock.advance(1s);
            seen = codes.next(20ms);
        }
        return seen;
    }

    // Moves the clock on by 10 ms steps until this end sends something, for at most the bound;
    // gives what it sent and the time that passed.
    std::pair<std::string, std::chrono::milliseconds> next_sent_as_time_passes(std::chrono::milliseconds bound)
    {
        for (auto passed = 0ms; passed < bound;) {
            clock.advance(10ms);
            passed += 10ms;
            if (std::string sent = peer.next(5); !sent.empty())
                return {sent, passed};
        }
        return {};
    }

    orvcl::sys::scoped_manual_clock clock; // before the service: its stack's timers read it
};

} // namespace signalling_test
