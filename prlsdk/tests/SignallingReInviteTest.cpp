// The peer's re-INVITEs against a scripted server: one that the peer cancels leaves the call
// session connected at once and takes the next, one of a call this end has ended is refused and
// rings nothing, one refused leaves the dialog's target where it was; and a caller's CANCEL just
// before the client's answer is the INVITE's only final answer.
#include "prlsdk/tests/ScriptedCallFixture.h"

#include "orvcl/sys/clock.h"
#include "prlsdk/st_session/st_session.h"

namespace {

using namespace signalling_test;

// The call session service's codes for the incoming call: "20", and "22 (reason)" for the failure
// of the peer's update.
struct SessionCodes : parlane_test::Recorder<std::string> {
    static void record(int code, void* data, void* user)
    {
        std::string text = std::to_string(code);
        if (code == ST_SESSION_REMOTE_UPDATE_FAIL || code == ST_SESSION_RELEASED)
            text += " (" + std::to_string(static_cast<tag_st_session_event_fail*>(data)->reason) + ")";
        static_cast<SessionCodes*>(user)->push(text);
    }
};

class PeerUpdate : public Session {
protected:
    void TearDown() override
    {
        if (session != nullptr) {
            st_session_stop(session);
            st_session_release(session);
        }
        Session::TearDown();
    }

    // An incoming call answered by a call session and acknowledged: the session connected.
    void connect_session()
    {
        peer.send(request("INVITE", 1, {}, {}, true));
        auto announced = codes.next_of(ST_PROTOCOL_INCOMING_SESSION);
        ASSERT_TRUE(announced);
        incoming = announced->call;
        EXPECT_EQ(first_line(peer.next()), "SIP/2.0 100 Trying");
        tag_st_session_create_info create{};
        create.thread_priority = 1;
        create.version_major = 1;
        create.protocol = handle;
        create.direction = ST_SESSION_DIR_INCOMING;
        create.call = incoming;
        session = st_session_create(&create);
        ASSERT_NE(session, nullptr);
        session_codes = std::make_unique<SessionCodes>();
        ASSERT_NE(st_session_register_callback(session, &SessionCodes::record, session_codes.get()), nullptr);
        st_session_start(session);
        ASSERT_TRUE(st_session_accept_incoming(session, &media));
        const std::string ok = peer.next();
        ASSERT_EQ(first_line(ok), "SIP/2.0 200 OK");
        tag = tag_of(header(ok, "To"));
        peer.send(request("ACK", 1, tag));
        ASSERT_EQ(session_codes->next(), std::to_string(ST_SESSION_IN_ACKNOWLEDGED));
    }

    // The peer's re-INVITE, its 100 and the session's report of it; gives the request.
    std::string reinvite(int cseq)
    {
        const std::string update = request("INVITE", cseq, tag, {}, true);
        peer.send(update);
        EXPECT_EQ(first_line(peer.next()), "SIP/2.0 100 Trying");
        EXPECT_EQ(session_codes->next(), std::to_string(ST_SESSION_REMOTE_UPDATE));
        return update;
    }

    // The peer's re-INVITE accepted and acknowledged.
    void update_taken(int cseq)
    {
        SCOPED_TRACE("re-INVITE " + std::to_string(cseq));
        reinvite(cseq);
        st_session_accept_update(session, &media);
        const std::string ok = peer.next();
        EXPECT_EQ(first_line(ok), "SIP/2.0 200 OK");
        EXPECT_EQ(header(ok, "CSeq"), std::to_string(cseq) + " INVITE");
        peer.send(request("ACK", cseq, tag));
        EXPECT_EQ(session_codes->next(), std::to_string(ST_SESSION_REMOTE_UPDATE_OK));
    }

    orvcl::sys::scoped_manual_clock clock; // no timer of the call's runs unless a test moves it
    std::unique_ptr<SessionCodes> session_codes; // the codes of the current session
    tag_service_handle* session = nullptr;
    void* incoming = nullptr;
    std::string tag; // this end's of the dialog
    const st_session_media_params media{};
};

// The peer cancels its re-INVITE, then the client accepts or refuses it (or, uncancelled, takes
// it): the update is over at once, the client sends nothing more for it, and the peer's retry and
// the update after are taken.
TEST_F(PeerUpdate, CancelledReInviteEndsTheUpdateAtOnceAndTheNextAreTaken)
{
    const struct {
        const char* name;
        bool cancelled, accepted;
    } cases[] = {{"cancelled, then accepted", true, true},
                 {"cancelled, then refused", true, false},
                 {"not cancelled", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(connect_session());
        const std::string update = reinvite(2);
        if (c.cancelled) {
            peer.send(cancel_of(update));
            EXPECT_EQ(first_line(peer.next()), "SIP/2.0 200 OK");
            const std::string terminated = peer.next();
            EXPECT_EQ(first_line(terminated), "SIP/2.0 487 Request Terminated");
            EXPECT_EQ(header(terminated, "CSeq"), "2 INVITE");
        }
        if (c.accepted)
            st_session_accept_update(session, &media);
        else
            st_session_reject_update(session, 3);
        if (c.cancelled) {
            EXPECT_EQ(session_codes->next(), std::to_string(ST_SESSION_REMOTE_UPDATE_FAIL) + " (" +
                                                 std::to_string(ST_SESSION_RELEASED_TIMEOUT) + ")");
            expect_nothing_more(peer);
        } else {
            EXPECT_EQ(first_line(peer.next()), "SIP/2.0 200 OK");
            peer.send(request("ACK", 2, tag));
            EXPECT_EQ(session_codes->next(), std::to_string(ST_SESSION_REMOTE_UPDATE_OK));
        }
        update_taken(3);
        update_taken(4);

        st_session_terminate(session);
        const std::string bye = peer.next();
        EXPECT_EQ(first_line(bye).substr(0, 4), "BYE ");
        peer.send(reply(bye, "200 OK"));
        st_session_stop(session);
        st_session_release(session);
        session = nullptr;
        st_protocol_destroy_session_handle(handle, incoming);
        expect_nothing_more(peer);
    }
}

// A peer that sends its next re-INVITE while this end's 2xx to the last waits for its ACK has it
// refused, not held: the one after its ACK is taken.
TEST_F(PeerUpdate, ReInviteBeforeTheAckOfTheLastIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(connect_session());
    reinvite(2);
    st_session_accept_update(session, &media);
    EXPECT_EQ(first_line(peer.next()), "SIP/2.0 200 OK");
    peer.send(request("INVITE", 3, tag, {}, true));
    EXPECT_EQ(first_line(peer.next()), "SIP/2.0 100 Trying");
    const std::string refused = peer.next();
    EXPECT_EQ(first_line(refused), "SIP/2.0 491 Request Pending");
    EXPECT_EQ(header(refused, "CSeq"), "3 INVITE");
    peer.send(request("ACK", 2, tag));
    EXPECT_EQ(session_codes->next(), std::to_string(ST_SESSION_REMOTE_UPDATE_OK));
    update_taken(4);
}

// A re-INVITE of a call this end has ended, incoming or outgoing (released while its INVITE may
// still be answered), is refused 481 with its own To tag and rings nothing; a new INVITE beside
// them rings.
TEST_F(Session, ReInviteOfAnEndedCallIsRefusedAndRingsNothing)
{
    const auto end = [&](void* ended) {
        ASSERT_TRUE(st_protocol_terminate_session(handle, ended, true));
        const std::string bye = peer.next();
        ASSERT_EQ(first_line(bye).substr(0, 4), "BYE ");
        peer.send(reply(bye, "200 OK"));
        expect(ST_PROTOCOL_SESSION_TERMINATE_OK, ended);
        st_protocol_destroy_session_handle(handle, ended);
    };
    std::vector<std::string> reinvites;
    {
        auto [incoming, tag] = acknowledged_incoming();
        ASSERT_NE(incoming, nullptr);
        ASSERT_NO_FATAL_FAILURE(end(incoming));
        reinvites.push_back(request("INVITE", 2, tag, {}, true));
    }
    {
        const std::string invite = connect();
        ASSERT_NO_FATAL_FAILURE(end(call));
        // The callee's request of the dialog: From and To swapped.
        std::string update = "INVITE " + first_line(invite).substr(7) + "\r\nVia: SIP/2.0/TCP 127.0.0.1:" +
                             std::to_string(peer.port) + ";branch=z9hG4bKcallee\r\nFrom: " + header(invite, "To") +
                             ";tag=peer\r\nTo: " + header(invite, "From") + "\r\nCall-ID: " + header(invite, "Call-ID") +
                             "\r\nCSeq: 7 INVITE\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
        reinvites.push_back(update);
    }
    for (const std::string& update : reinvites) {
        SCOPED_TRACE(first_line(update) + " " + header(update, "Call-ID"));
        peer.send(update);
        EXPECT_EQ(first_line(peer.next()), "SIP/2.0 100 Trying"); // the stack's, at once
        const std::string refused = peer.next();
        EXPECT_EQ(first_line(refused), "SIP/2.0 481 Call/Transaction Does Not Exist");
        EXPECT_EQ(header(refused, "To"), header(update, "To"));
    }
    expect_nothing_more(peer);
    EXPECT_EQ(codes.next(100ms), std::nullopt) << "nothing rings";

    const std::string fresh = request("INVITE", 1, {}, {}, true);
    peer.send(fresh);
    EXPECT_EQ(first_line(peer.next()), "SIP/2.0 100 Trying");
    auto announced = codes.next();
    ASSERT_TRUE(announced);
    EXPECT_EQ(announced->code, ST_PROTOCOL_INCOMING_SESSION);
}

// A hang-up while the peer's re-INVITE waits for the client's answer answers it first.
TEST_F(Session, HangUpAnswersTheHeldReInvite)
{
    auto [incoming, tag] = acknowledged_incoming();
    ASSERT_NE(incoming, nullptr);
    peer.send(request("INVITE", 2, tag, {}, true));
    expect(ST_PROTOCOL_SESSION_UPDATE, incoming);
    EXPECT_EQ(first_line(peer.next()), "SIP/2.0 100 Trying");
    ASSERT_TRUE(st_protocol_terminate_session(handle, incoming, true));
    const std::string ended = peer.next();
    EXPECT_EQ(first_line(ended), "SIP/2.0 487 Request Terminated");
    EXPECT_EQ(header(ended, "CSeq"), "2 INVITE");
    EXPECT_EQ(first_line(peer.next()).substr(0, 4), "BYE ");
}

// The caller's CANCEL reaches the service just before the client's answer: 487 is the INVITE's
// final answer, and the answer sends nothing.
TEST_F(Session, AnswerAfterTheCallersCancelSendsNothing)
{
    const std::string invite = request("INVITE", 1, {}, {}, true);
    peer.send(invite);
    auto announced = codes.next();
    ASSERT_TRUE(announced);
    EXPECT_EQ(first_line(peer.next()), "SIP/2.0 100 Trying");
    peer.send(cancel_of(invite));
    EXPECT_EQ(first_line(peer.next()), "SIP/2.0 200 OK");
    EXPECT_EQ(first_line(peer.next()), "SIP/2.0 487 Request Terminated");
    expect(ST_PROTOCOL_SESSION_CANCEL, announced->call);
    ASSERT_TRUE(st_protocol_accept_incoming_session(handle, announced->call, &params));
    ASSERT_TRUE(st_protocol_alert_incoming_session(handle, announced->call, &params, false));
    expect_nothing_more(peer);
    EXPECT_EQ(codes.next(100ms), std::nullopt);
}

// Only a 2xx that this end sends makes the peer's re-INVITE a target refresh: one refused or
// cancelled leaves this end's next request going where it went.
TEST_F(Session, RefusedOrCancelledReInviteLeavesTheTarget)
{
    const std::string first = "sip:carol@192.0.2.9:5070;transport=tcp";
    auto [incoming, tag] = acknowledged_incoming("Contact: <" + first + ">\r\nRecord-Route: <sip:near.test;lr>\r\n");
    ASSERT_NE(incoming, nullptr);
    const auto moving = [&](int cseq, int port) {
        return request("INVITE", cseq, tag, "Contact: <sip:carol@192.0.2.9:" + std::to_string(port) + ";transport=tcp>\r\n",
                       true);
    };
    const auto next_target = [&] {
        EXPECT_TRUE(st_protocol_send_session_timer(handle, incoming));
        const std::string refresh = peer.next();
        peer.send(reply(refresh, "200 OK"));
        expect(ST_PROTOCOL_SESSION_TIMER_OK, incoming);
        const std::string line = first_line(refresh);
        return line.substr(line.find(' ') + 1, line.rfind(' ') - line.find(' ') - 1);
    };

    peer.send(moving(2, 5080));
    expect(ST_PROTOCOL_SESSION_UPDATE, incoming);
    EXPECT_EQ(first_line(peer.next()), "SIP/2.0 100 Trying");
    ASSERT_TRUE(st_protocol_reject_session_update(handle, incoming, 488));
    EXPECT_EQ(first_line(peer.next()), "SIP/2.0 488 Not Acceptable Here");
    EXPECT_EQ(next_target(), first) << "refused";

    const std::string cancelled = moving(3, 5090);
    peer.send(cancelled);
    expect(ST_PROTOCOL_SESSION_UPDATE, incoming);
    EXPECT_EQ(first_line(peer.next()), "SIP/2.0 100 Trying");
    peer.send(cancel_of(cancelled));
    EXPECT_EQ(first_line(peer.next()), "SIP/2.0 200 OK");
    EXPECT_EQ(first_line(peer.next()), "SIP/2.0 487 Request Terminated");
    expect(ST_PROTOCOL_SESSION_CANCEL, incoming);
    ASSERT_TRUE(st_protocol_accept_session_update(handle, incoming, &params));
    EXPECT_EQ(next_target(), first) << "cancelled, then accepted";

    peer.send(moving(4, 5100));
    expect(ST_PROTOCOL_SESSION_UPDATE, incoming);
    EXPECT_EQ(first_line(peer.next()), "SIP/2.0 100 Trying");
    ASSERT_TRUE(st_protocol_accept_session_update(handle, incoming, &params));
    EXPECT_EQ(first_line(peer.next()), "SIP/2.0 200 OK");
    peer.send(request("ACK", 4, tag));
    expect(ST_PROTOCOL_SESSION_UPDATE_ACKNOWLEDGE, incoming);
    EXPECT_EQ(next_target(), "sip:carol@192.0.2.9:5100;transport=tcp") << "accepted";
}

} // namespace
