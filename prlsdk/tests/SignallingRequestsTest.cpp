// Requests of a scripted server that plays an unusual peer: one that sends no tags, requests that
// no handler takes (each gets its final answer, however many come), an UPDATE with an offer, a
// BYE or CANCEL that leaves an INVITE of the peer's pending, and a 481 or 408 to our re-INVITE.
#include "prlsdk/tests/ScriptedCallFixture.h"

namespace {

using signalling_test::first_line;
using signalling_test::header;
using signalling_test::reply;
using signalling_test::tag_of;
using signalling_test::Session;

// The message with the tag of its header line of that name taken out.
std::string without_tag(std::string message, const std::string& name)
{
    const size_t line = message.find("\r\n" + name + ": ");
    const size_t at = message.find(";tag=", line);
    message.erase(at, message.find("\r\n", at) - at);
    return message;
}

// A request of the callee to our outgoing call of that INVITE: From its To (with that tag, or none),
// To its From (with that tag).
std::string request_to_our_call(const std::string& invite, const std::string& method, int cseq,
                                const std::string& from_tag, const std::string& to_tag)
{
    std::string to = header(invite, "From");
    to.replace(to.find(";tag="), std::string::npos, ";tag=" + to_tag);
    const std::string from = header(invite, "To") + (from_tag.empty() ? "" : ";tag=" + from_tag);
    return method + " sip:alice@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/TCP 127.0.0.1:5060;branch=z9hG4bKcallee" +
           std::to_string(cseq) + "\r\nFrom: " + from + "\r\nTo: " + to + "\r\nCall-ID: " + header(invite, "Call-ID") +
           "\r\nCSeq: " + std::to_string(cseq) + " " + method + "\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
}

constexpr const char* no_dialog = "SIP/2.0 481 Call/Transaction Does Not Exist";

// A caller that sends no From tag (RFC 2543) has a null tag, which its requests match: its ACK and
// BYE are taken. A request with a tag is not of its dialog, nor one without this end's own tag.
TEST_F(Session, TaglessCallerEndsItsCall)
{
    peer.send(without_tag(request("INVITE", 1, {}, {}, true), "From"));
    auto announced = codes.next_of(ST_PROTOCOL_INCOMING_SESSION);
    ASSERT_TRUE(announced);
    EXPECT_EQ(first_line(peer.next()), "SIP/2.0 100 Trying");
    ASSERT_TRUE(st_protocol_accept_incoming_session(handle, announced->call, &params));
    const std::string ok = peer.next();
    ASSERT_EQ(first_line(ok), "SIP/2.0 200 OK");
    EXPECT_EQ(tag_of(header(ok, "From")), "");
    const std::string tag = tag_of(header(ok, "To"));
    peer.send(without_tag(request("ACK", 1, tag), "From"));
    expect(ST_PROTOCOL_SESSION_ACKNOWLEDGE, announced->call);

    peer.send(without_tag(request("BYE", 2, "not-yours"), "From"));
    EXPECT_EQ(first_line(peer.next()), no_dialog);
    peer.send(request("BYE", 3, tag));
    EXPECT_EQ(first_line(peer.next()), no_dialog) << "a tag where the peer has none";
    peer.send(without_tag(request("BYE", 4, tag), "From"));
    EXPECT_EQ(first_line(peer.next()), "SIP/2.0 200 OK");
    expect(ST_PROTOCOL_SESSION_TERMINATE, announced->call);
}

// A callee whose 200 has no To tag: the same, the other way round.
TEST_F(Session, TaglessCalleeEndsItsCall)
{
    ASSERT_TRUE(st_protocol_create_outgoing_session(handle, call, &params));
    const std::string invite = peer.next();
    const std::string ours = tag_of(header(invite, "From"));
    peer.send(without_tag(reply(invite, "200 OK", {}, true), "To"));
    expect(ST_PROTOCOL_SESSION_CONNECTED);
    ASSERT_TRUE(st_protocol_acknowledge_outgoing_session(handle, call));
    const std::string ack = peer.next();
    EXPECT_EQ(header(ack, "CSeq"), "1 ACK");
    EXPECT_EQ(tag_of(header(ack, "To")), "");

    peer.send(request_to_our_call(invite, "BYE", 1, {}, "not-yours"));
    EXPECT_EQ(first_line(peer.next()), no_dialog);
    peer.send(request_to_our_call(invite, "BYE", 2, "peer", ours));
    EXPECT_EQ(first_line(peer.next()), no_dialog) << "a tag where the peer has none";
    peer.send(request_to_our_call(invite, "BYE", 3, {}, ours));
    EXPECT_EQ(first_line(peer.next()), "SIP/2.0 200 OK");
    expect(ST_PROTOCOL_SESSION_TERMINATE);
}

// Before its 200 an outgoing call has no dialog, and a tagless request does not make one.
TEST_F(Session, TaglessRequestBeforeTheAnswerFindsNoDialog)
{
    ASSERT_TRUE(st_protocol_create_outgoing_session(handle, call, &params));
    const std::string invite = peer.next();
    peer.send(request_to_our_call(invite, "BYE", 1, {}, tag_of(header(invite, "From"))));
    EXPECT_EQ(first_line(peer.next()), no_dialog);
    peer.send(reply(invite, "200 OK", {}, true));
    expect(ST_PROTOCOL_SESSION_CONNECTED);
}

// Requests that no handler takes, of no call or of the answered incoming call, each get a final
// answer, however many come: none stays in the stack.
struct UnhandledCase {
    const char* name;
    const char* method;
    bool in_call;
    const char* answer;
    friend void PrintTo(const UnhandledCase& c, std::ostream* out) { *out << c.name; }
};

class UnhandledRequests : public Session, public testing::WithParamInterface<UnhandledCase> {};

TEST_P(UnhandledRequests, EachGetsItsFinalAnswer)
{
    const UnhandledCase& row = GetParam();
    std::string tag;
    if (row.in_call) {
        void* incoming = nullptr;
        std::tie(incoming, tag) = acknowledged_incoming();
        ASSERT_NE(incoming, nullptr);
    }
    // In batches, each written at once, so that the link reads many requests a pass.
    constexpr int batches = 10, batch = 250;
    for (int round = 0; round < batches; ++round) {
        std::string bytes;
        for (int i = 0; i < batch; ++i) {
            std::string one = request(row.method, 2 + round * batch + i, tag);
            if (!row.in_call)
                one.replace(one.find("Call-ID: incoming-1"), 19, "Call-ID: nobody-" + std::to_string(i));
            bytes += one;
        }
        peer.send(bytes);
        for (int i = 0; i < batch; ++i) {
            const std::string answer = peer.next();
            ASSERT_EQ(first_line(answer), row.answer) << "request " << round * batch + i;
            ASSERT_EQ(header(answer, "CSeq"), std::to_string(2 + round * batch + i) + " " + row.method);
            ASSERT_EQ(header(answer, "Allow"), "INVITE, ACK, CANCEL, INFO, UPDATE, BYE");
        }
    }
    // The host heard of none of them: the first code after them is that of the next INVITE.
    peer.send(request("INVITE", 2 + batches * batch, tag, {}, true));
    auto seen = codes.next();
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->code, row.in_call ? ST_PROTOCOL_SESSION_UPDATE : ST_PROTOCOL_INCOMING_SESSION);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, UnhandledRequests,
    testing::Values(UnhandledCase{"OptionsOfNoCall", "OPTIONS", false, "SIP/2.0 200 OK"},
                    UnhandledCase{"ByeOfNoCall", "BYE", false, no_dialog},
                    UnhandledCase{"CancelOfNoCall", "CANCEL", false, no_dialog},
                    UnhandledCase{"MessageOfNoCall", "MESSAGE", false, no_dialog},
                    UnhandledCase{"UpdateOfNoCall", "UPDATE", false, no_dialog},
                    UnhandledCase{"Prack", "PRACK", true, no_dialog},
                    UnhandledCase{"ReferInTheCall", "REFER", true, "SIP/2.0 405 Method Not Allowed"},
                    UnhandledCase{"OptionsInTheCall", "OPTIONS", true, "SIP/2.0 200 OK"}),
    [](const auto& info) { return std::string(info.param.name); });

// A method that this end does not know is not implemented; an option that it does not support is
// refused 420 naming it (RFC 3261 8.2.2.3), one that it does (the session timer) is taken.
TEST_F(Session, UnknownMethodsAndOptionsAreRefused)
{
    peer.send(request("FROB", 1, {}));
    const std::string unknown = peer.next();
    EXPECT_EQ(first_line(unknown), "SIP/2.0 501 Not Implemented");
    EXPECT_EQ(header(unknown, "Allow"), "INVITE, ACK, CANCEL, INFO, UPDATE, BYE");
    peer.send(request("INVITE", 1, {}, "Require: timer, 100rel, foo\r\n", true));
    EXPECT_EQ(first_line(peer.next()), "SIP/2.0 100 Trying");
    const std::string refused = peer.next();
    EXPECT_EQ(first_line(refused), "SIP/2.0 420 Bad Extension");
    EXPECT_EQ(header(refused, "Unsupported"), "100rel, foo");
    peer.send(request("INVITE", 2, {}, "Require: timer\r\nSession-Expires: 1800\r\n", true));
    auto announced = codes.next();
    ASSERT_TRUE(announced);
    EXPECT_EQ(announced->code, ST_PROTOCOL_INCOMING_SESSION);
}

// An UPDATE with an offer wants the answer in its 2xx (RFC 3311 5.2), which this end does not
// make: refused 488, unreported; one without is the session refresh it was.
TEST_F(Session, UpdateWithAnOfferIsRefused)
{
    auto [incoming, tag] = acknowledged_incoming();
    ASSERT_NE(incoming, nullptr);
    peer.send(request("UPDATE", 2, tag, {}, true));
    const std::string refused = peer.next();
    EXPECT_EQ(first_line(refused), "SIP/2.0 488 Not Acceptable Here");
    EXPECT_EQ(header(refused, "Content-Length"), "0");
    peer.send(request("UPDATE", 3, tag));
    EXPECT_EQ(first_line(peer.next()), "SIP/2.0 200 OK");
    expect(ST_PROTOCOL_SESSION_TIMER, incoming);
}

// The peer's INVITE that its BYE or CANCEL leaves pending is answered 487 (RFC 3261 15.1.2, 9.2):
// the ringing call's after a BYE in the early dialog (which ends the call), a re-INVITE's after a
// CANCEL (the call goes on).
TEST_F(Session, ByeInTheEarlyDialogAnswersTheInvite)
{
    peer.send(request("INVITE", 1, {}, {}, true));
    auto announced = codes.next_of(ST_PROTOCOL_INCOMING_SESSION);
    ASSERT_TRUE(announced);
    EXPECT_EQ(first_line(peer.next()), "SIP/2.0 100 Trying");
    ASSERT_TRUE(st_protocol_alert_incoming_session(handle, announced->call, &params, true));
    const std::string progress = peer.next();
    ASSERT_EQ(first_line(progress), "SIP/2.0 183 Session Progress");
    peer.send(request("BYE", 2, tag_of(header(progress, "To"))));
    EXPECT_EQ(first_line(peer.next()), "SIP/2.0 200 OK");
    const std::string ended = peer.next();
    EXPECT_EQ(first_line(ended), "SIP/2.0 487 Request Terminated");
    EXPECT_EQ(header(ended, "CSeq"), "1 INVITE");
    EXPECT_EQ(tag_of(header(ended, "To")), tag_of(header(progress, "To")));
    expect(ST_PROTOCOL_SESSION_TERMINATE, announced->call);
}

TEST_F(Session, CancelOfTheReInviteAnswersIt)
{
    auto [incoming, tag] = acknowledged_incoming();
    ASSERT_NE(incoming, nullptr);
    const std::string reinvite = request("INVITE", 2, tag, {}, true);
    peer.send(reinvite);
    expect(ST_PROTOCOL_SESSION_UPDATE, incoming);
    EXPECT_EQ(first_line(peer.next()), "SIP/2.0 100 Trying");
    peer.send(cancel_of(reinvite));
    const std::string cancelled = peer.next();
    EXPECT_EQ(first_line(cancelled), "SIP/2.0 200 OK");
    EXPECT_EQ(header(cancelled, "CSeq"), "2 CANCEL");
    const std::string ended = peer.next();
    EXPECT_EQ(first_line(ended), "SIP/2.0 487 Request Terminated");
    EXPECT_EQ(header(ended, "CSeq"), "2 INVITE");
    expect(ST_PROTOCOL_SESSION_CANCEL, incoming); // the client hears that the update is over
    // The client's answer comes too late: nothing goes out for it (the next message is the next
    // re-INVITE's 100), and the call goes on.
    ASSERT_TRUE(st_protocol_accept_session_update(handle, incoming, &params));
    peer.send(request("INVITE", 3, tag, {}, true));
    expect(ST_PROTOCOL_SESSION_UPDATE, incoming);
    EXPECT_EQ(first_line(peer.next()), "SIP/2.0 100 Trying");
    ASSERT_TRUE(st_protocol_accept_session_update(handle, incoming, &params));
    EXPECT_EQ(header(peer.next(), "CSeq"), "3 INVITE");
}

// A 481 or 408 to this end's request of the call (a re-INVITE, a session refresh, a custom
// message): the dialog is gone, so the call ends with its BYE and the host hears of its end (RFC
// 3261 12.2.1.2), after the request's own failure where it has one.
struct RefusedCase {
    const char* name;
    const char* method;
    const char* status;
    int failure; // the code of the request's failure; 0 for the re-INVITE's, which the end replaces
    friend void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }
};

class RequestRefused : public Session, public testing::WithParamInterface<RefusedCase> {};

TEST_P(RequestRefused, EndsTheCall)
{
    const RefusedCase& row = GetParam();
    connect();
    const std::string method = row.method;
    int context = 7;
    st_custom_params custom{};
    if (method == "INVITE")
        ASSERT_TRUE(st_protocol_update_session_media(handle, call, &params));
    else if (method == "UPDATE")
        ASSERT_TRUE(st_protocol_send_session_timer(handle, call));
    else
        ASSERT_TRUE(st_protocol_send_session_custom_msg(handle, call, &custom, &context));
    const std::string request = peer.next();
    ASSERT_EQ(header(request, "CSeq"), "2 " + method);
    peer.send(reply(request, row.status));
    if (row.failure == 0)
        EXPECT_EQ(header(peer.next(), "CSeq"), "2 ACK") << "the stack's ACK of the error answer";
    else
        EXPECT_EQ(expect(row.failure).status, std::stoi(row.status));
    const std::string bye = peer.next();
    EXPECT_EQ(header(bye, "CSeq"), "3 BYE") << first_line(bye);
    EXPECT_EQ(tag_of(header(bye, "To")), "peer");
    expect(ST_PROTOCOL_SESSION_TERMINATE);
    peer.send(reply(bye, "200 OK"));
    ASSERT_TRUE(st_protocol_terminate_session(handle, call, true));
    expect(ST_PROTOCOL_SESSION_TERMINATE_OK);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, RequestRefused,
    testing::Values(RefusedCase{"ReInvite481", "INVITE", "481 Call/Transaction Does Not Exist", 0},
                    RefusedCase{"ReInvite408", "INVITE", "408 Request Timeout", 0},
                    RefusedCase{"Refresh481", "UPDATE", "481 Call/Transaction Does Not Exist",
                                ST_PROTOCOL_SESSION_TIMER_FAIL},
                    RefusedCase{"Message408", "MESSAGE", "408 Request Timeout", ST_PROTOCOL_SESSION_CUSTOM_MSG_FAIL}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
