// The dialogs of calls against a scripted server that plays a hostile or unusual peer: requests
// with another party's tags or another transaction's branch, in both roles and to a refused call,
// a call ended between its 200 and the ACK in both roles, 200s from two forks of our INVITE, and a
// second INVITE while the first is unanswered.
#include "prlsdk/tests/ScriptedCallFixture.h"

#include "orvcl/sys/clock.h"

namespace {

using namespace std::chrono_literals;
using signalling_test::branch;
using signalling_test::expect_nothing_more;
using signalling_test::first_line;
using signalling_test::header;
using signalling_test::reply;
using signalling_test::tag_of;
using signalling_test::ScriptedPeer;
using signalling_test::Session;

// A request of the answered incoming call's Call-ID from a party with other tags, then the same
// request with the call's own: the first is refused and the host hears nothing of it, the second
// is taken as ever. The call's own BYE ends each case, its code the next one reported.
enum class ToTag { own, foreign, none };

struct RequestCase {
    const char* name;
    const char* method;
    const char* from_tag;
    ToTag to;
    int refusal;    // 0 for an ACK, which has no answer
    int own_code;   // the code of the request with the call's tags
    bool answered;  // the request with the call's tags is answered 200 at once
    friend void PrintTo(const RequestCase& c, std::ostream* out) { *out << c.name; }
};

class ForeignRequest : public Session, public testing::WithParamInterface<RequestCase> {};

TEST_P(ForeignRequest, IsRefusedUnreportedAndTheCallsOwnIsTaken)
{
    const RequestCase& row = GetParam();
    const std::string method = row.method;
    auto [incoming, tag] = answer_incoming();
    ASSERT_NE(incoming, nullptr);
    if (method != "ACK") {
        peer.send(request("ACK", 1, tag));
        expect(ST_PROTOCOL_SESSION_ACKNOWLEDGE, incoming);
    }
    const bool invite = method == "INVITE";
    const int cseq = method == "ACK" ? 1 : 2;
    const std::string to = row.to == ToTag::own ? tag : row.to == ToTag::foreign ? "not-yours" : "";
    peer.send(request_from(row.from_tag, method, cseq, to, {}, invite));
    if (invite) {
        EXPECT_EQ(first_line(peer.next()), "SIP/2.0 100 Trying");
    }
    if (row.refusal != 0) {
        const std::string refused = peer.next();
        EXPECT_EQ(first_line(refused).substr(0, 11), "SIP/2.0 " + std::to_string(row.refusal));
        EXPECT_EQ(header(refused, "CSeq"), std::to_string(cseq) + " " + method);
    }

    peer.send(request(method, cseq + 1, tag, {}, invite));
    if (invite) {
        EXPECT_EQ(first_line(peer.next()), "SIP/2.0 100 Trying");
    }
    if (row.answered) {
        EXPECT_EQ(first_line(peer.next()), "SIP/2.0 200 OK") << "the first answer after the refusal";
    }
    expect(row.own_code, incoming);
    if (method != "BYE") {
        peer.send(request("BYE", cseq + 2, tag));
        EXPECT_EQ(first_line(peer.next()), "SIP/2.0 200 OK");
        expect(ST_PROTOCOL_SESSION_TERMINATE, incoming);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Requests, ForeignRequest,
    testing::Values(RequestCase{"ByeOfAnotherDialog", "BYE", "intruder", ToTag::foreign, 481, ST_PROTOCOL_SESSION_TERMINATE, true},
                    RequestCase{"ByeFromAnotherParty", "BYE", "intruder", ToTag::own, 481, ST_PROTOCOL_SESSION_TERMINATE, true},
                    RequestCase{"ByeToAnotherTag", "BYE", "carol1", ToTag::foreign, 481, ST_PROTOCOL_SESSION_TERMINATE, true},
                    RequestCase{"ByeOutsideADialog", "BYE", "carol1", ToTag::none, 481, ST_PROTOCOL_SESSION_TERMINATE, true},
                    RequestCase{"ReInviteOfAnotherDialog", "INVITE", "intruder", ToTag::foreign, 481, ST_PROTOCOL_SESSION_UPDATE, false},
                    RequestCase{"NewCallWithTheCallId", "INVITE", "intruder", ToTag::none, 482, ST_PROTOCOL_SESSION_UPDATE, false},
                    RequestCase{"UpdateOfAnotherDialog", "UPDATE", "intruder", ToTag::foreign, 481, ST_PROTOCOL_SESSION_TIMER, true},
                    RequestCase{"MessageOfAnotherDialog", "MESSAGE", "intruder", ToTag::foreign, 481, ST_PROTOCOL_SESSION_CUSTOM_MSG, true},
                    RequestCase{"AckOfAnotherDialog", "ACK", "intruder", ToTag::foreign, 0, ST_PROTOCOL_SESSION_ACKNOWLEDGE, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The same for our outgoing call, where the dialog's tags are the other way round: this end's is
// the From tag of its INVITE, the peer's the To tag of the 200; before the 200 there is no dialog.
TEST_F(Session, ByeToOurCallFromAnotherDialogIsRefusedUnreported)
{
    ASSERT_TRUE(st_protocol_create_outgoing_session(handle, call, &params));
    const std::string invite = peer.next();
    const std::string ours = tag_of(header(invite, "From"));
    const auto bye = [&](const std::string& from_tag, const std::string& to_tag, int cseq) {
        std::string to = header(invite, "From");
        to.replace(to.find(";tag="), std::string::npos, ";tag=" + to_tag);
        std::string from = header(invite, "To") + ";tag=" + from_tag;
        return "BYE sip:alice@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/TCP 127.0.0.1:" + std::to_string(peer.port) +
               ";branch=z9hG4bKbye" + std::to_string(cseq) + "\r\nFrom: " + from + "\r\nTo: " + to +
               "\r\nCall-ID: " + header(invite, "Call-ID") + "\r\nCSeq: " + std::to_string(cseq) +
               " BYE\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
    };
    peer.send(bye("peer", ours, 1)); // before the 200: no dialog yet
    EXPECT_EQ(first_line(peer.next()), "SIP/2.0 481 Call/Transaction Does Not Exist");
    peer.send(reply(invite, "200 OK", {}, true));
    expect(ST_PROTOCOL_SESSION_CONNECTED);
    ASSERT_TRUE(st_protocol_acknowledge_outgoing_session(handle, call));
    EXPECT_EQ(header(peer.next(), "CSeq"), "1 ACK");
    for (const auto& [from_tag, to_tag] : {std::pair{"intruder", ours}, std::pair{"peer", std::string("not-yours")}}) {
        peer.send(bye(from_tag, to_tag, 2));
        EXPECT_EQ(first_line(peer.next()), "SIP/2.0 481 Call/Transaction Does Not Exist") << from_tag;
    }
    peer.send(bye("peer", ours, 3));
    EXPECT_EQ(first_line(peer.next()), "SIP/2.0 200 OK");
    expect(ST_PROTOCOL_SESSION_TERMINATE);
}

// A CANCEL cancels the INVITE of its top Via branch and CSeq number only (RFC 3261 9.2).
TEST_F(Session, CancelOfAnotherTransactionIsRefusedAndTheRingingCallGoesOn)
{
    const std::string invite = request("INVITE", 1, {}, {}, true);
    peer.send(invite);
    auto announced = codes.next_of(ST_PROTOCOL_INCOMING_SESSION);
    ASSERT_TRUE(announced);
    EXPECT_EQ(first_line(peer.next()), "SIP/2.0 100 Trying");
    std::string other_number = cancel_of(invite);
    other_number.replace(other_number.find("CSeq: 1 "), 8, "CSeq: 2 ");
    for (const std::string& foreign : {request("CANCEL", 1, {}), other_number}) {
        SCOPED_TRACE(header(foreign, "Via") + " " + header(foreign, "CSeq"));
        peer.send(foreign);
        EXPECT_EQ(first_line(peer.next()), "SIP/2.0 481 Call/Transaction Does Not Exist");
    }
    ASSERT_TRUE(st_protocol_accept_incoming_session(handle, announced->call, &params));
    const std::string ok = peer.next();
    EXPECT_EQ(first_line(ok), "SIP/2.0 200 OK") << "no 487 before it";
    peer.send(request("ACK", 1, tag_of(header(ok, "To"))));
    expect(ST_PROTOCOL_SESSION_ACKNOWLEDGE, announced->call);
}

// A call refused before its answer made no dialog: the requests that name it find none, and the
// host hears nothing of them.
TEST_F(Session, RefusedCallHasNoDialog)
{
    peer.send(request("INVITE", 1, {}, {}, true));
    auto announced = codes.next_of(ST_PROTOCOL_INCOMING_SESSION);
    ASSERT_TRUE(announced);
    EXPECT_EQ(first_line(peer.next()), "SIP/2.0 100 Trying");
    ASSERT_TRUE(st_protocol_reject_incoming_session(handle, announced->call, 486));
    const std::string busy = peer.next();
    EXPECT_EQ(first_line(busy), "SIP/2.0 486 Busy Here");
    expect(ST_PROTOCOL_SESSION_TERMINATE_OK, announced->call);
    const std::string tag = tag_of(header(busy, "To"));
    peer.send(request("INVITE", 2, tag, {}, true));
    EXPECT_EQ(first_line(peer.next()), "SIP/2.0 100 Trying");
    EXPECT_EQ(first_line(peer.next()), "SIP/2.0 481 Call/Transaction Does Not Exist");
    peer.send(request("BYE", 3, tag));
    EXPECT_EQ(first_line(peer.next()), "SIP/2.0 481 Call/Transaction Does Not Exist");
    // The next code is that of an end, which sends nothing.
    ASSERT_TRUE(st_protocol_terminate_session(handle, announced->call, true));
    expect(ST_PROTOCOL_SESSION_TERMINATE_OK, announced->call);
    expect_nothing_more(peer);
}

// This end, callee, ends the call after its 200 and before the ACK: no final answer follows the
// 200; the BYE waits for the ACK (or for the end of its wait, RFC 3261 13.3.1.4), also when the
// client has destroyed the handle meanwhile, and the host hears nothing more of the call.
enum class AckWait { acknowledged, acknowledged_after_destroy, never_acknowledged };

class HangUpBeforeTheAck : public Session, public testing::WithParamInterface<AckWait> {
protected:
    orvcl::sys::scoped_manual_clock clock; // before the service: the wait for the ACK reads it
};

TEST_P(HangUpBeforeTheAck, CalleeSendsOneByeAfterTheAck)
{
    auto [incoming, tag] = answer_incoming();
    ASSERT_NE(incoming, nullptr);
    st_protocol_set_callstat_handle(handle, incoming, info.callstat_handle);
    ASSERT_TRUE(st_protocol_terminate_session(handle, incoming, true));
    expect(ST_PROTOCOL_SESSION_TERMINATE_OK, incoming);
    std::string bye;
    if (GetParam() == AckWait::never_acknowledged) {
        // Nothing goes out until the ACK's wait is over.
        for (int second = 0; second < 40 && bye.empty(); ++second) {
            clock.advance(1s);
            bye = peer.next(20);
            EXPECT_TRUE(bye.empty() || second >= 31) << "the BYE after " << second << " s: " << bye;
        }
    } else {
        if (GetParam() == AckWait::acknowledged_after_destroy)
            st_protocol_destroy_session_handle(handle, incoming);
        peer.send(request("ACK", 1, tag));
        bye = peer.next();
    }
    EXPECT_EQ(first_line(bye), "BYE sip:carol@127.0.0.1 SIP/2.0") << "the first message after the 200";
    EXPECT_EQ(header(bye, "CSeq"), "2 BYE");
    EXPECT_EQ(tag_of(header(bye, "To")), "carol1");
    EXPECT_EQ(tag_of(header(bye, "From")), tag);
    EXPECT_NE(bye.find("\r\nOrv-Call-Stats: "), std::string::npos) << "the statistics at the hang-up";
    peer.send(reply(bye, "200 OK"));
    // The host heard of no ACK: the next code is that of a second end, which sends nothing.
    if (GetParam() != AckWait::acknowledged_after_destroy) {
        ASSERT_TRUE(st_protocol_terminate_session(handle, incoming, true));
        expect(ST_PROTOCOL_SESSION_TERMINATE_OK, incoming);
    }
    peer.send(request("ACK", 1, tag)); // late or repeated: nothing more
    expect_nothing_more(peer);
}

INSTANTIATE_TEST_SUITE_P(Acks, HangUpBeforeTheAck,
                         testing::Values(AckWait::acknowledged, AckWait::acknowledged_after_destroy,
                                         AckWait::never_acknowledged),
                         [](const auto& info) {
                             switch (info.param) {
                             case AckWait::acknowledged: return "Acknowledged";
                             case AckWait::acknowledged_after_destroy: return "AcknowledgedAfterDestroy";
                             default: return "NeverAcknowledged";
                             }
                         });

// This end, caller, ends the call holding the 200 it has not acknowledged: too late to cancel,
// so the dialog's ACK, then its BYE.
TEST_F(Session, CallerEndingBeforeItsAckAcknowledgesAndEnds)
{
    ASSERT_TRUE(st_protocol_create_outgoing_session(handle, call, &params));
    const std::string invite = peer.next();
    const std::string ok = reply(invite, "200 OK", {}, true);
    peer.send(ok);
    expect(ST_PROTOCOL_SESSION_CONNECTED);
    ASSERT_TRUE(st_protocol_terminate_session(handle, call, true));
    expect(ST_PROTOCOL_SESSION_TERMINATE_OK);
    const std::string ack = peer.next();
    EXPECT_EQ(header(ack, "CSeq"), "1 ACK") << first_line(ack);
    EXPECT_EQ(tag_of(header(ack, "To")), "peer");
    EXPECT_NE(branch(ack), branch(invite));
    const std::string bye = peer.next();
    EXPECT_EQ(header(bye, "CSeq"), "2 BYE") << first_line(bye);
    EXPECT_EQ(tag_of(header(bye, "To")), "peer");
    // A repeat of the 200 gets the same ACK, and nothing else.
    peer.send(ok);
    EXPECT_EQ(peer.next(), ack);
    expect_nothing_more(peer);
}

// Our INVITE forked: a 200 of a second fork (another To tag) makes a dialog of its own, which gets
// its own ACK and a BYE (RFC 3261 13.2.2.4), whether it comes before the host acknowledges the
// first 200 or after; the first dialog's ACK never goes out for it, and the host hears of one call.
class ForkedAnswers : public Session, public testing::WithParamInterface<bool> {};

TEST_P(ForkedAnswers, SecondDialogIsAcknowledgedAndEnded)
{
    const bool second_before_ack = GetParam();
    ASSERT_TRUE(st_protocol_create_outgoing_session(handle, call, &params));
    const std::string invite = peer.next();
    std::string second = reply(invite, "200 OK", "Contact: <sip:bob@192.0.2.20:5070;transport=tcp>\r\n", true);
    second.replace(second.find(";tag=peer"), 9, ";tag=fork-b");
    peer.send(reply(invite, "200 OK", "Contact: <sip:bob@192.0.2.10:5070;transport=tcp>\r\n", true));
    expect(ST_PROTOCOL_SESSION_CONNECTED);

    const auto expect_second_ended = [&] {
        const std::string ack = peer.next();
        EXPECT_EQ(header(ack, "CSeq"), "1 ACK") << first_line(ack);
        EXPECT_EQ(tag_of(header(ack, "To")), "fork-b");
        const std::string bye = peer.next();
        EXPECT_EQ(header(bye, "CSeq"), "2 BYE") << first_line(bye);
        EXPECT_EQ(tag_of(header(bye, "To")), "fork-b");
        EXPECT_EQ(tag_of(header(bye, "From")), tag_of(header(invite, "From")));
        return ack;
    };
    std::string second_ack;
    if (second_before_ack) {
        peer.send(second);
        second_ack = expect_second_ended();
    }
    ASSERT_TRUE(st_protocol_acknowledge_outgoing_session(handle, call));
    const std::string first_ack = peer.next();
    EXPECT_EQ(header(first_ack, "CSeq"), "1 ACK");
    EXPECT_EQ(tag_of(header(first_ack, "To")), "peer");
    if (!second_before_ack) {
        peer.send(second);
        second_ack = expect_second_ended();
    }
    // A repeat of the second fork's 200 gets its ACK again (rebuilt: a branch of its own), no
    // second BYE.
    peer.send(second);
    const std::string again = peer.next();
    EXPECT_EQ(first_line(again), first_line(second_ack));
    EXPECT_EQ(header(again, "CSeq"), "1 ACK");
    EXPECT_EQ(header(again, "To"), header(second_ack, "To"));

    ASSERT_TRUE(st_protocol_terminate_session(handle, call, true));
    expect(ST_PROTOCOL_SESSION_TERMINATE_OK);
    const std::string bye = peer.next();
    EXPECT_EQ(header(bye, "CSeq"), "2 BYE");
    EXPECT_EQ(tag_of(header(bye, "To")), "peer");
}

INSTANTIATE_TEST_SUITE_P(Orders, ForkedAnswers, testing::Bool(),
                         [](const auto& info) { return info.param ? "BeforeTheFirstAck" : "AfterTheFirstAck"; });

// One INVITE of the peer's at a time: a second before the client answered the first is refused
// 500 with a Retry-After of up to ten seconds (RFC 3261 14.2), during ringing too; the client's
// answer goes to the first.
TEST_F(Session, SecondInviteWhileOneIsUnansweredIsRefused)
{
    const auto expect_refused = [this](const std::string& cseq) {
        EXPECT_EQ(first_line(peer.next()), "SIP/2.0 100 Trying");
        const std::string busy = peer.next();
        EXPECT_EQ(first_line(busy), "SIP/2.0 500 Server Internal Error");
        EXPECT_EQ(header(busy, "CSeq"), cseq);
        const std::string wait = header(busy, "Retry-After");
        ASSERT_FALSE(wait.empty());
        EXPECT_LE(std::stoul(wait), 10u);
    };
    const std::string invite = request("INVITE", 1, {}, {}, true);
    peer.send(invite);
    auto announced = codes.next_of(ST_PROTOCOL_INCOMING_SESSION);
    ASSERT_TRUE(announced);
    void* incoming = announced->call;
    EXPECT_EQ(first_line(peer.next()), "SIP/2.0 100 Trying");
    ASSERT_TRUE(st_protocol_alert_incoming_session(handle, incoming, &params, false));
    const std::string tag = tag_of(header(peer.next(), "To"));
    peer.send(request("INVITE", 2, tag, {}, true));
    expect_refused("2 INVITE");

    ASSERT_TRUE(st_protocol_accept_incoming_session(handle, incoming, &params));
    EXPECT_EQ(header(peer.next(), "CSeq"), "1 INVITE");
    peer.send(request("ACK", 1, tag));
    expect(ST_PROTOCOL_SESSION_ACKNOWLEDGE, incoming);
    peer.send(request("INVITE", 3, tag, {}, true));
    expect(ST_PROTOCOL_SESSION_UPDATE, incoming);
    EXPECT_EQ(first_line(peer.next()), "SIP/2.0 100 Trying");
    peer.send(request("INVITE", 4, tag, {}, true));
    expect_refused("4 INVITE");
    ASSERT_TRUE(st_protocol_accept_session_update(handle, incoming, &params));
    const std::string ok = peer.next();
    EXPECT_EQ(first_line(ok), "SIP/2.0 200 OK");
    EXPECT_EQ(header(ok, "CSeq"), "3 INVITE");
    // The refused one was not reported: the next code is the ACK's.
    peer.send(request("ACK", 3, tag));
    expect(ST_PROTOCOL_SESSION_UPDATE_ACKNOWLEDGE, incoming);
}

} // namespace
