// Calls through the signalling service against a scripted server on loopback: an outgoing call
// answered, acknowledged and ended; the answers that must not be reported twice or as failures;
// CANCEL crossing a 200; session-timer refusals; an incoming call rung, answered, updated and
// cancelled too late; crossing re-INVITEs; in-call custom messages; call handles; escaped callers
// and Request-URIs of other schemes; the requests of a dialog, with and without a route set; the
// relay allocation answered by a callee.
#include "prlsdk/tests/ScriptedCallFixture.h"

#include <regex>
#include <set>

namespace {

using namespace std::chrono_literals;
using signalling_test::Codes;
using signalling_test::pod;
using signalling_test::header;
using signalling_test::ScriptedPeer;
using signalling_test::Signalling;
using signalling_test::SippRegistrar;
using signalling_test::Session;
using signalling_test::first_line;
using signalling_test::headers;
using signalling_test::branch;
using signalling_test::reply;

TEST_F(Session, OutgoingCallIsAnsweredAcknowledgedAndEndedWithItsStatistics)
{
    ASSERT_TRUE(st_protocol_create_outgoing_session(handle, call, &params));
    const std::string invite = peer.next();
    const std::string port = std::to_string(peer.port);
    EXPECT_EQ(first_line(invite), "INVITE sip:bob%20smith@127.0.0.1:" + port + ";transport=tcp SIP/2.0");
    EXPECT_NE(header(invite, "From").find("<sip:alice@127.0.0.1:" + port + ";transport=tcp>;tag="), std::string::npos);
    EXPECT_EQ(header(invite, "Contact"), "<sip:alice@127.0.0.1:" + std::to_string(peer.client_port) + ";transport=tcp;ob>")
        << "this end of the link";
    EXPECT_EQ(header(invite, "Via").rfind("SIP/2.0/TCP 127.0.0.1:" + std::to_string(peer.client_port) + ";", 0), 0u);
    EXPECT_EQ(header(invite, "CSeq"), "1 INVITE");
    EXPECT_EQ(header(invite, "Session-Expires"), "1800;refresher=uac");
    EXPECT_EQ(header(invite, "Min-SE"), "90");
    EXPECT_EQ(header(invite, "Supported"), "timer");
    EXPECT_NE(invite.find("Allow: INVITE, ACK, CANCEL, INFO, UPDATE, BYE\r\n"), std::string::npos) << invite;
    EXPECT_TRUE(std::regex_search(header(invite, "Via"), std::regex(";branch=z9hG4bK[0-9a-f-]{36}$")))
        << header(invite, "Via");

    peer.send(reply(invite, "100 Trying"));
    expect(ST_PROTOCOL_SESSION_TRYING);
    peer.send(reply(invite, "180 Ringing", {}, true));
    EXPECT_EQ(expect(ST_PROTOCOL_SESSION_RINGING).media_address, "127.0.0.2");
    const std::string ok = reply(invite, "200 OK", "Session-Expires: 1800;refresher=uac\r\n", true);
    peer.send(ok);
    auto connected = expect(ST_PROTOCOL_SESSION_CONNECTED);
    EXPECT_TRUE(connected.refresher);
    EXPECT_EQ(connected.interval, 900u);

    ASSERT_TRUE(st_protocol_acknowledge_outgoing_session(handle, call));
    const std::string ack = peer.next();
    EXPECT_EQ(first_line(ack), "ACK sip:bob%20smith@127.0.0.1:" + port + ";transport=tcp SIP/2.0")
        << "a 200 without Contact leaves the address of record the target";
    EXPECT_NE(branch(ack), branch(invite)) << "the ACK of a 2xx is a transaction of its own";
    EXPECT_NE(header(ack, "To").find(";tag=peer"), std::string::npos);
    EXPECT_EQ(header(ack, "CSeq"), "1 ACK");
    // Once acknowledged, a repeated 200 is acknowledged again, not reported.
    peer.send(ok);
    EXPECT_EQ(peer.next(), ack);

    st_protocol_set_callstat_handle(handle, call, info.callstat_handle);
    ASSERT_TRUE(st_protocol_terminate_session(handle, call, true));
    const std::string bye = peer.next();
    EXPECT_EQ(first_line(bye).substr(0, 4), "BYE ");
    EXPECT_EQ(header(bye, "CSeq"), "2 BYE");
    EXPECT_EQ(header(bye, "Call-ID"), header(invite, "Call-ID"));
    EXPECT_NE(header(bye, "To").find(";tag=peer"), std::string::npos);
    EXPECT_NE(bye.find("\r\nOrv-Call-Stats: "), std::string::npos);
    expect(ST_PROTOCOL_SESSION_TERMINATE_OK);
    peer.send(reply(bye, "200 OK"));
    // A second end reports again and sends nothing.
    ASSERT_TRUE(st_protocol_terminate_session(handle, call, true));
    expect(ST_PROTOCOL_SESSION_TERMINATE_OK);
}

TEST_F(Session, ChallengeIsAnsweredWithCredentialsAndErrorsAreReportedOnce)
{
    ASSERT_TRUE(st_protocol_create_outgoing_session(handle, call, &params));
    const std::string invite = peer.next();
    peer.send(reply(invite, "401 Unauthorized", "WWW-Authenticate: Digest realm=\"parlane.test\", nonce=\"n1\"\r\n"));
    EXPECT_EQ(header(peer.next(), "CSeq"), "1 ACK") << "the stack acknowledges an error answer itself";
    expect(ST_PROTOCOL_SESSION_AUTHENTICATING);
    ASSERT_TRUE(st_protocol_session_auth_response(handle, call, &params));
    const std::string again = peer.next();
    EXPECT_EQ(header(again, "CSeq"), "2 INVITE");
    EXPECT_EQ(header(again, "Call-ID"), header(invite, "Call-ID"));
    EXPECT_EQ(header(again, "From"), header(invite, "From"));
    EXPECT_NE(header(again, "Via"), header(invite, "Via"));
    EXPECT_NE(header(again, "Authorization").find("uri=\"sip:bob%20smith@127.0.0.1:"), std::string::npos);
    peer.send(reply(again, "486 Busy Here"));
    auto busy = expect(ST_PROTOCOL_SESSION_CONNECT_FAIL);
    EXPECT_EQ(busy.status, 486);
    EXPECT_EQ(busy.reason, ST_MID_SESSION_FAIL_ANSWER);
}

TEST_F(Session, ProvisionalAnswersToReInviteAreNoFailureAndItsOkIsAcknowledgedOnce)
{
    connect();
    ASSERT_TRUE(st_protocol_update_session_media(handle, call, &params));
    const std::string reinvite = peer.next();
    EXPECT_EQ(header(reinvite, "CSeq"), "2 INVITE");
    EXPECT_EQ(header(reinvite, "Session-Expires"), "1800;refresher=uac");
    // The update's progress is reported like the call's; 182 is not progress of either.
    peer.send(reply(reinvite, "100 Trying") + reply(reinvite, "182 Queued") + reply(reinvite, "180 Ringing") +
              reply(reinvite, "183 Session Progress", {}, true));
    expect(ST_PROTOCOL_SESSION_TRYING);
    expect(ST_PROTOCOL_SESSION_RINGING);
    EXPECT_EQ(expect(ST_PROTOCOL_SESSION_PROGRESS).media_address, "127.0.0.2");
    const std::string ok = reply(reinvite, "200 OK", {}, true);
    peer.send(ok);
    expect(ST_PROTOCOL_SESSION_UPDATE_OK);
    peer.send(ok);
    ASSERT_TRUE(st_protocol_acknowledge_session_update(handle, call));
    const std::string ack = peer.next();
    EXPECT_EQ(header(ack, "CSeq"), "2 ACK");
    EXPECT_NE(branch(ack), branch(reinvite));

    // The same for a refresh and a custom message: 1xx is not their outcome.
    ASSERT_TRUE(st_protocol_send_session_timer(handle, call));
    const std::string update = peer.next();
    EXPECT_EQ(header(update, "CSeq"), "3 UPDATE");
    peer.send(reply(update, "100 Trying") + reply(update, "200 OK"));
    expect(ST_PROTOCOL_SESSION_TIMER_OK);
    int context = 7;
    st_custom_params custom{};
    ASSERT_TRUE(st_protocol_send_session_custom_msg(handle, call, &custom, &context));
    const std::string message = peer.next();
    EXPECT_EQ(header(message, "CSeq"), "4 MESSAGE");
    peer.send(reply(message, "180 Ringing") + reply(message, "200 OK") + reply(message, "200 OK"));
    EXPECT_EQ(expect(ST_PROTOCOL_SESSION_CUSTOM_MSG_OK).context, &context);
    // Nothing more for either: the next code is the end's.
    ASSERT_TRUE(st_protocol_terminate_session(handle, call, true));
    expect(ST_PROTOCOL_SESSION_TERMINATE_OK);
}

TEST_F(Session, ChallengedReInviteIsSentAgainWithCredentials)
{
    connect();
    ASSERT_TRUE(st_protocol_update_session_media(handle, call, &params));
    const std::string reinvite = peer.next();
    const std::string challenge = reply(reinvite, "401 Unauthorized",
                                        "WWW-Authenticate: Digest realm=\"parlane.test\", nonce=\"n2\"\r\n");
    peer.send(challenge);
    expect(ST_PROTOCOL_SESSION_AUTHENTICATING);
    EXPECT_EQ(header(peer.next(), "CSeq"), "2 ACK"); // the stack's, of the error answer
    ASSERT_TRUE(st_protocol_session_auth_response(handle, call, &params));
    const std::string again = peer.next();
    EXPECT_EQ(first_line(again), first_line(reinvite));
    EXPECT_EQ(header(again, "CSeq"), "3 INVITE");
    EXPECT_EQ(header(again, "To"), header(reinvite, "To"));
    EXPECT_NE(header(again, "Via"), header(reinvite, "Via"));
    EXPECT_NE(header(again, "Authorization").find("nonce=\"n2\""), std::string::npos);
    peer.send(reply(again, "200 OK", {}, true));
    expect(ST_PROTOCOL_SESSION_UPDATE_OK);
    ASSERT_TRUE(st_protocol_acknowledge_session_update(handle, call));
    EXPECT_EQ(header(peer.next(), "CSeq"), "3 ACK");
    ASSERT_TRUE(st_protocol_terminate_session(handle, call, true));
    expect(ST_PROTOCOL_SESSION_TERMINATE_OK);
    EXPECT_EQ(first_line(peer.next()).substr(0, 4), "BYE ");
}

TEST_F(Session, OkCrossingOurCancelIsAcknowledgedAndEnded)
{
    ASSERT_TRUE(st_protocol_create_outgoing_session(handle, call, &params));
    const std::string invite = peer.next();
    peer.send(reply(invite, "100 Trying"));
    expect(ST_PROTOCOL_SESSION_TRYING);
    ASSERT_TRUE(st_protocol_terminate_session(handle, call, true));
    const std::string cancel = peer.next();
    EXPECT_EQ(header(cancel, "CSeq"), "1 CANCEL");
    EXPECT_EQ(header(cancel, "Via"), header(invite, "Via"));
    EXPECT_EQ(header(cancel, "Authorization"), "");
    expect(ST_PROTOCOL_SESSION_TERMINATE_OK);
    peer.send(reply(invite, "200 OK", {}, true));
    const std::string ack = peer.next();
    EXPECT_EQ(header(ack, "CSeq"), "1 ACK");
    const std::string bye = peer.next();
    EXPECT_EQ(header(bye, "CSeq"), "2 BYE");
    EXPECT_NE(header(bye, "To").find(";tag=peer"), std::string::npos);
}

TEST_F(Session, RefusedSessionTimerIsRaisedThenDroppedThenGivenUp)
{
    ASSERT_TRUE(st_protocol_create_outgoing_session(handle, call, &params));
    const std::string invite = peer.next();
    peer.send(reply(invite, "422 Session Interval Too Small", "Min-SE: 3600\r\n"));
    EXPECT_EQ(header(peer.next(), "CSeq"), "1 ACK");
    const std::string raised = peer.next();
    EXPECT_EQ(header(raised, "CSeq"), "2 INVITE");
    EXPECT_EQ(header(raised, "Session-Expires"), "3600;refresher=uac");
    EXPECT_EQ(header(raised, "Min-SE"), "3600");
    // Each re-send is a transaction of its own, which a stateful proxy tells from the refused one.
    EXPECT_NE(branch(raised), branch(invite));
    // Not above what we already offer: the timer goes.
    peer.send(reply(raised, "422 Session Interval Too Small", "Min-SE: 3600\r\n"));
    EXPECT_EQ(header(peer.next(), "CSeq"), "2 ACK");
    const std::string bare = peer.next();
    EXPECT_EQ(header(bare, "CSeq"), "3 INVITE");
    EXPECT_EQ(header(bare, "Session-Expires"), "");
    EXPECT_EQ(header(bare, "Min-SE"), "");
    EXPECT_EQ(header(bare, "Supported"), "");
    EXPECT_NE(branch(bare), branch(raised));
    EXPECT_NE(branch(bare), branch(invite));
    peer.send(reply(bare, "422 Session Interval Too Small", "Min-SE: 3600\r\n"));
    EXPECT_EQ(expect(ST_PROTOCOL_SESSION_CONNECT_FAIL).status, 422);
}

TEST_F(Session, IncomingCallIsAnsweredUpdatedAndNotCancelledAfterItsOk)
{
    auto [incoming, tag] = answer_incoming();
    ASSERT_NE(incoming, nullptr);
    // Too late to cancel: 200 to the CANCEL, nothing else.
    peer.send(cancel_of(incoming_invite));
    EXPECT_EQ(first_line(peer.next()), "SIP/2.0 200 OK");
    peer.send(request("ACK", 1, tag));
    expect(ST_PROTOCOL_SESSION_ACKNOWLEDGE, incoming);

    peer.send(request("INVITE", 2, tag, {}, true));
    EXPECT_EQ(expect(ST_PROTOCOL_SESSION_UPDATE, incoming).media_address, "127.0.0.2");
    EXPECT_EQ(first_line(peer.next()), "SIP/2.0 100 Trying");
    ASSERT_TRUE(st_protocol_accept_session_update(handle, incoming, &params));
    const std::string ok = peer.next();
    EXPECT_EQ(first_line(ok), "SIP/2.0 200 OK");
    EXPECT_EQ(header(ok, "CSeq"), "2 INVITE");
    peer.send(request("ACK", 2, tag));
    expect(ST_PROTOCOL_SESSION_UPDATE_ACKNOWLEDGE, incoming);

    peer.send(request("UPDATE", 3, tag));
    EXPECT_EQ(first_line(peer.next()), "SIP/2.0 200 OK");
    expect(ST_PROTOCOL_SESSION_TIMER, incoming);
    peer.send(request("BYE", 4, tag));
    EXPECT_EQ(first_line(peer.next()), "SIP/2.0 200 OK");
    expect(ST_PROTOCOL_SESSION_TERMINATE, incoming);
}

TEST_F(Session, RingingIncomingCallIsCancelled)
{
    const std::string invite = request("INVITE", 1, {}, {}, true);
    peer.send(invite);
    auto announced = codes.next();
    ASSERT_TRUE(announced);
    EXPECT_EQ(announced->interval, 0u);
    EXPECT_EQ(first_line(peer.next()), "SIP/2.0 100 Trying");
    ASSERT_TRUE(st_protocol_alert_incoming_session(handle, announced->call, &params, true));
    const std::string progress = peer.next();
    EXPECT_EQ(first_line(progress), "SIP/2.0 183 Session Progress");
    EXPECT_EQ(header(progress, "Session-Expires"), "");
    peer.send(cancel_of(invite));
    EXPECT_EQ(first_line(peer.next()), "SIP/2.0 200 OK");
    const std::string terminated = peer.next();
    EXPECT_EQ(first_line(terminated), "SIP/2.0 487 Request Terminated");
    EXPECT_EQ(header(terminated, "To"), header(progress, "To")) << "the local tag";
    expect(ST_PROTOCOL_SESSION_CANCEL, announced->call);
}

TEST_F(Session, CrossingReInviteIsRefusedAndOurOwnIsAcknowledged)
{
    auto [incoming, tag] = answer_incoming();
    ASSERT_NE(incoming, nullptr);
    peer.send(request("ACK", 1, tag));
    expect(ST_PROTOCOL_SESSION_ACKNOWLEDGE, incoming);
    ASSERT_TRUE(st_protocol_update_session_media(handle, incoming, &params));
    const std::string ours = peer.next();
    EXPECT_EQ(first_line(ours), "INVITE sip:carol@127.0.0.1 SIP/2.0");
    EXPECT_EQ(header(ours, "Session-Expires"), "1800;refresher=uas");
    EXPECT_EQ(header(ours, "CSeq"), "2 INVITE");
    peer.send(request("INVITE", 2, tag, {}, true));
    EXPECT_EQ(first_line(peer.next()), "SIP/2.0 100 Trying");
    EXPECT_EQ(first_line(peer.next()), "SIP/2.0 491 Request Pending");
    peer.send(reply(ours, "200 OK", {}, true));
    expect(ST_PROTOCOL_SESSION_UPDATE_OK, incoming);
    ASSERT_TRUE(st_protocol_acknowledge_session_update(handle, incoming));
    const std::string ack = peer.next();
    EXPECT_EQ(header(ack, "CSeq"), "2 ACK");
    EXPECT_NE(branch(ack), branch(ours));
}

TEST_F(Session, InCallMessageIsAnsweredAndReported)
{
    auto [incoming, tag] = answer_incoming();
    ASSERT_NE(incoming, nullptr);
    peer.send(request("MESSAGE", 2, tag, "Orv-Note: hello\r\n"));
    const std::string ok = peer.next();
    EXPECT_EQ(first_line(ok), "SIP/2.0 200 OK");
    EXPECT_EQ(header(ok, "Content-Length"), "0");
    EXPECT_EQ(expect(ST_PROTOCOL_SESSION_CUSTOM_MSG, incoming).headers, "Orv-Note=hello;");
}

// The caller's user part reaches the host as the SIP layer unescaped it, once.
TEST_F(Session, IncomingCallerIsUnescapedOnce)
{
    std::string invite = request("INVITE", 1, {}, {}, true);
    invite.replace(invite.find("sip:carol@"), 10, "sip:car%2541ol@");
    peer.send(invite);
    auto announced = codes.next_of(ST_PROTOCOL_INCOMING_SESSION);
    ASSERT_TRUE(announced);
    EXPECT_EQ(announced->remote_user, "car%41ol");
}

// RFC 3261 8.2.2.1: a Request-URI of another scheme is answered 416 and reaches no utility.
TEST_F(Session, RequestOfAnotherSchemeIsAnswered416)
{
    for (const char* uri : {"soap.beep://192.0.2.103:3002", "nobodyKnowsThisScheme:totallyopaquecontent"}) {
        std::string options = request("OPTIONS", 1, {});
        options.replace(options.find("sip:alice@127.0.0.1"), 19, uri);
        peer.send(options);
        EXPECT_EQ(first_line(peer.next()), "SIP/2.0 416 Unsupported URI Scheme") << uri;
    }
    // The link goes on, and the first code the host sees is that of the next SIP request.
    peer.send(request("INVITE", 2, {}, {}, true));
    auto first = codes.next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->code, ST_PROTOCOL_INCOMING_SESSION);
}

TEST_F(Session, CallHandlesAreCheckedAndDestroyedWithTheirRecords)
{
    connect();
    st_protocol_destroy_session_handle(handle, call);
    // A destroyed or made-up handle names nothing: no code, nothing sent.
    ASSERT_TRUE(st_protocol_terminate_session(handle, call, true));
    ASSERT_TRUE(st_protocol_terminate_session(handle, reinterpret_cast<void*>(0x1234), true));
    void* fresh = st_protocol_create_session_handle(handle);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, call);
    // A handle never used in a call has no record: ending it only reports.
    ASSERT_TRUE(st_protocol_terminate_session(handle, fresh, true));
    expect(ST_PROTOCOL_SESSION_TERMINATE_OK, fresh);
}

// The requests of a call's dialog as they leave, for this end as caller and as callee, through a
// proxy that record-routes and one that does not: the ACK of the 200, a re-INVITE, the ACK of its
// 200, which moves the peer (a target refresh), and the BYE.
struct DialogCase {
    const char* name;
    bool caller;
    bool record_routed;
    friend void PrintTo(const DialogCase& c, std::ostream* out) { *out << c.name; }
};

class DialogRequests : public Session, public testing::WithParamInterface<DialogCase> {
protected:
    // Two proxies record-routed the call; "near" is this end's.
    const std::string record_route = GetParam().caller ? "Record-Route: <sip:far.test;lr>, <sip:near.test;lr>\r\n"
                                                       : "Record-Route: <sip:near.test;lr>\r\nRecord-Route: <sip:far.test;lr>\r\n";
    const std::string first_target = "sip:peer@192.0.2.9:5070;transport=tcp",
                      moved_target = "sip:peer@192.0.2.9:5080;transport=tcp";
};

TEST_P(DialogRequests, FollowTheRouteSetAndTheRemoteTarget)
{
    const DialogCase& row = GetParam();
    const std::string dialog = "Contact: <" + first_target + ">\r\n" + (row.record_routed ? record_route : "");
    std::vector<std::string> sent; // this end's requests of the dialog, in order
    std::string invite;
    void* ours = call;
    if (row.caller) {
        ASSERT_TRUE(st_protocol_create_outgoing_session(handle, call, &params));
        invite = peer.next();
        peer.send(reply(invite, "200 OK", dialog, true));
        expect(ST_PROTOCOL_SESSION_CONNECTED);
        ASSERT_TRUE(st_protocol_acknowledge_outgoing_session(handle, call));
        sent.push_back(peer.next());
    } else {
        auto [incoming, tag] = answer_incoming(dialog);
        ASSERT_NE(incoming, nullptr);
        ours = incoming;
        peer.send(request("ACK", 1, tag));
        expect(ST_PROTOCOL_SESSION_ACKNOWLEDGE, incoming);
    }
    ASSERT_TRUE(st_protocol_update_session_media(handle, ours, &params));
    const std::string reinvite = peer.next();
    sent.push_back(reinvite);
    peer.send(reply(reinvite, "200 OK", "Contact: <" + moved_target + ">\r\n", true));
    expect(ST_PROTOCOL_SESSION_UPDATE_OK, ours);
    ASSERT_TRUE(st_protocol_acknowledge_session_update(handle, ours));
    sent.push_back(peer.next());
    ASSERT_TRUE(st_protocol_terminate_session(handle, ours, true));
    sent.push_back(peer.next());
    expect(ST_PROTOCOL_SESSION_TERMINATE_OK, ours);

    // Without a route set the peer's address of record at the server stays the target.
    const std::string record = row.caller ? "sip:bob%20smith@127.0.0.1:" + std::to_string(peer.port) + ";transport=tcp"
                                          : "sip:carol@127.0.0.1";
    const std::string contact = row.record_routed
                                    ? "<sip:alice@127.0.0.1:" + std::to_string(peer.client_port) + ";transport=tcp;ob>"
                                    : "<sip:alice@127.0.0.1:" + std::to_string(peer.port) + ";transport=tcp>";
    std::set<std::string> branches{branch(invite)};
    for (size_t at = 0; at < sent.size(); ++at) {
        const std::string& message = sent[at];
        SCOPED_TRACE(first_line(message));
        // The caller's ACK of the first 200 comes before the peer moved; the ACK of the re-INVITE's
        // 200 and the BYE after.
        const bool moved = at + 2 >= sent.size();
        const std::string target = !row.record_routed ? record : moved ? moved_target : first_target;
        EXPECT_EQ(first_line(message).substr(first_line(message).find(' ') + 1), target + " SIP/2.0");
        EXPECT_EQ(headers(message, "Route"), row.record_routed ? "<sip:near.test;lr>, <sip:far.test;lr>" : "");
        EXPECT_TRUE(branches.insert(branch(message)).second) << "a branch of its own";
        EXPECT_EQ(header(message, "Via").rfind("SIP/2.0/TCP 127.0.0.1:" + std::to_string(peer.client_port) + ";", 0), 0u);
        if (message.starts_with("INVITE") || message.starts_with("BYE")) {
            EXPECT_EQ(header(message, "Contact"), contact);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sides, DialogRequests,
                         testing::Values(DialogCase{"CallerRecordRouted", true, true},
                                         DialogCase{"CallerNotRecordRouted", true, false},
                                         DialogCase{"CalleeRecordRouted", false, true},
                                         DialogCase{"CalleeNotRecordRouted", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A proxy that does not answer the relay allocation INVITE passes it to the callee, whose 200
// makes a dialog: it is acknowledged and ended at once, within the dialog, and the allocation
// fails with the status.
TEST_F(Session, AllocationAnsweredByTheCalleeIsAcknowledgedAndEnded)
{
    ASSERT_TRUE(st_protocol_get_allocation_info(handle, call, &params));
    const std::string allocation = peer.next();
    ASSERT_EQ(first_line(allocation).substr(0, 7), "INVITE ");
    peer.send(reply(allocation, "200 OK",
                    "Contact: <sip:bob@192.0.2.9:5070;transport=tcp>\r\nRecord-Route: <sip:127.0.0.1;lr>\r\n", true));
    EXPECT_EQ(expect(ST_PROTOCOL_ALLOCATION_FAIL).status, 200);
    const std::string cseq = header(allocation, "CSeq");
    const std::string number = cseq.substr(0, cseq.find(' '));
    for (const char* method : {"ACK", "BYE"}) {
        const std::string ending = peer.next();
        EXPECT_EQ(first_line(ending), std::string(method) + " sip:bob@192.0.2.9:5070;transport=tcp SIP/2.0");
        EXPECT_EQ(header(ending, "Route"), "<sip:127.0.0.1;lr>");
        EXPECT_EQ(header(ending, "Call-ID"), header(allocation, "Call-ID"));
        EXPECT_NE(header(ending, "To").find(";tag=peer"), std::string::npos);
        EXPECT_NE(branch(ending), branch(allocation));
        EXPECT_EQ(header(ending, "CSeq"),
                  (std::string(method) == "ACK" ? number : std::to_string(std::stoul(number) + 1)) + " " + method);
    }
}

class SessionUnregistered : public Session {
protected:
    void SetUp() override
    {
        registered = false;
        Session::SetUp();
    }
};

TEST_F(SessionUnregistered, IncomingCallIsRefused)
{
    peer.send(request("INVITE", 1, {}, {}, true));
    EXPECT_EQ(first_line(peer.next()), "SIP/2.0 100 Trying");
    EXPECT_EQ(first_line(peer.next()), "SIP/2.0 480 Temporarily Unavailable");
}

// SIPp as the server: it answers our call with 100, 180 and 200 with SDP and a session timer,
// checks the ACK's tag and the BYE; and it calls us on the registered connection.
class SippCall : public SippRegistrar {
protected:
    void start(const char* scenario, int calls)
    {
        info.session_expires = 1800;
        info.min_se = 90;
        startSipp(scenario, calls);
        ASSERT_TRUE(st_protocol_register_notification_callback(handle, &Codes::record, &codes));
        login(port);
        ASSERT_TRUE(codes.next_of(ST_PROTOCOL_REGISTER_OK)) << sippErrors();
    }
    tag_st_session_params params{};
};

TEST_F(SippCall, OutgoingCallToSippCallee)
{
    start("callee.xml", 2);
    void* call = st_protocol_create_session_handle(handle);
    ASSERT_NE(call, nullptr);
    const std::string bob = "bob";
    params.remote_user = pod(bob);
    ASSERT_TRUE(st_protocol_create_outgoing_session(handle, call, &params));
    auto trying = codes.next();
    ASSERT_TRUE(trying) << sippErrors();
    EXPECT_EQ(trying->code, ST_PROTOCOL_SESSION_TRYING);
    auto ringing = codes.next();
    ASSERT_TRUE(ringing) << sippErrors();
    EXPECT_EQ(ringing->code, ST_PROTOCOL_SESSION_RINGING);
    auto connected = codes.next();
    ASSERT_TRUE(connected) << sippErrors();
    ASSERT_EQ(connected->code, ST_PROTOCOL_SESSION_CONNECTED);
    EXPECT_EQ(connected->media_address, "127.0.0.2");
    EXPECT_TRUE(connected->refresher);
    EXPECT_EQ(connected->interval, 900u);
    ASSERT_TRUE(st_protocol_acknowledge_outgoing_session(handle, call));
    ASSERT_TRUE(st_protocol_terminate_session(handle, call, true));
    // As SIPp ends after its 200 to our BYE, the link's end may be reported first.
    EXPECT_TRUE(codes.next_of(ST_PROTOCOL_SESSION_TERMINATE_OK)) << sippErrors();
    EXPECT_EQ(sipp_process.wait(10s), 0) << sippErrors();
    st_protocol_destroy_session_handle(handle, call);
}

TEST_F(SippCall, IncomingCallFromSippCaller)
{
    start("caller.xml", 1);
    auto announced = codes.next();
    ASSERT_TRUE(announced) << sippErrors();
    ASSERT_EQ(announced->code, ST_PROTOCOL_INCOMING_SESSION);
    EXPECT_EQ(announced->remote_user, "carol");
    EXPECT_EQ(announced->interval, 900u);
    EXPECT_EQ(announced->media_address, "127.0.0.3");
    ASSERT_TRUE(st_protocol_alert_incoming_session(handle, announced->call, &params, false));
    ASSERT_TRUE(st_protocol_accept_incoming_session(handle, announced->call, &params));
    auto ack = codes.next();
    ASSERT_TRUE(ack) << sippErrors();
    EXPECT_EQ(ack->code, ST_PROTOCOL_SESSION_ACKNOWLEDGE);
    // SIPp closes the link after our 200 to its BYE; the link may report that first.
    EXPECT_TRUE(codes.next_of(ST_PROTOCOL_SESSION_TERMINATE)) << sippErrors();
    EXPECT_EQ(sipp_process.wait(10s), 0) << sippErrors();
}

} // namespace
