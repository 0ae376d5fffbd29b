// Requests of both ends that cross, against a scripted server on the manual clock: updates asked
// for at once (glare, refused 491 and tried again after a random wait), and hang-ups at once.
#include "prlsdk/tests/ScriptedCallFixture.h"

#include "platform/resip/Timer.h"

#include <tuple>

namespace {

using namespace std::chrono_literals;
using namespace signalling_test;

class Crossing : public ClockedSession {
protected:
    // The peer's in-dialog request of this end's outgoing call of that INVITE.
    std::string peer_request(const std::string& invite, const std::string& method, int cseq)
    {
        std::string to = header(invite, "From");
        return method + " sip:alice@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/TCP 127.0.0.1:" + std::to_string(peer.port) +
               ";branch=z9hG4bKcross" + std::to_string(++branches) + "\r\nFrom: " + header(invite, "To") +
               ";tag=peer\r\nTo: " + to + "\r\nCall-ID: " + header(invite, "Call-ID") + "\r\nCSeq: " +
               std::to_string(cseq) + " " + method + "\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
    }
    // The peer refuses this end's request 491; the stack acknowledges that.
    void refuse(const std::string& request)
    {
        peer.send(reply(request, "491 Request Pending"));
        const std::string ack = peer.next();
        EXPECT_EQ(header(ack, "CSeq"), header(request, "CSeq").substr(0, header(request, "CSeq").find(' ')) + " ACK");
    }
};

struct Glare {
    const char* name;
    bool caller;                           // this end placed the call, so it chose the Call-ID
    std::chrono::milliseconds least, most; // of the wait before this end's update goes again
    friend void PrintTo(const Glare& row, std::ostream* out) { *out << row.name; }
};

class UpdateRefusedPending : public Crossing, public testing::WithParamInterface<Glare> {
protected:
    void call_up()
    {
        if (GetParam().caller) {
            invite = connect();
        } else {
            auto [incoming, tag] = acknowledged_incoming();
            call = incoming;
            local_tag = tag;
        }
    }
    // This end's call up, and its update sent; gives the re-INVITE.
    std::string update()
    {
        call_up();
        EXPECT_TRUE(st_protocol_update_session_media(handle, call, &params));
        return peer.next();
    }
    // The client's update fails at once as refused, and nothing goes.
    void update_refused()
    {
        EXPECT_TRUE(st_protocol_update_session_media(handle, call, &params));
        EXPECT_EQ(expect(ST_PROTOCOL_SESSION_UPDATE_FAIL).status, 491);
        expect_nothing_more(peer);
    }
    // The client's update goes, and the peer's 200 is its outcome.
    void update_taken()
    {
        EXPECT_TRUE(st_protocol_update_session_media(handle, call, &params));
        const std::string ours = peer.next();
        ASSERT_EQ(first_line(ours).substr(0, 7), "INVITE ");
        peer.send(reply(ours, "200 OK", {}, true));
        expect(ST_PROTOCOL_SESSION_UPDATE_OK);
    }
    // The peer's request of the call.
    std::string theirs(const std::string& method, int cseq)
    {
        return GetParam().caller ? peer_request(invite, method, cseq) : request(method, cseq, local_tag, {}, true);
    }

    std::string invite, local_tag; // this end's INVITE of its call, its tag of the incoming one
};

// The peer refuses this end's update 491: the client hears nothing yet, the update goes again as a
// new request after the random wait of RFC 3261 14.2 (2.1 to 4 s for the end that chose the
// Call-ID, up to 2 s for the other) and its 200 is the update's outcome.
TEST_P(UpdateRefusedPending, GoesAgainAfterTheRandomWait)
{
    const Glare& row = GetParam();
    const std::string first = update();
    refuse(first);
    const auto [again, waited] = next_sent_as_time_passes(5s);
    ASSERT_FALSE(again.empty()) << "the update never went again";
    EXPECT_FALSE(codes.next(0ms)) << "the client heard of the 491";
    EXPECT_GE(waited, row.least);
    EXPECT_LE(waited, row.most + 10ms);
    EXPECT_EQ(first_line(again), first_line(first));
    EXPECT_NE(header(again, "CSeq"), header(first, "CSeq"));
    EXPECT_NE(branch(again), branch(first));
    peer.send(reply(again, "200 OK", {}, true));
    expect(ST_PROTOCOL_SESSION_UPDATE_OK);
}

// The peer's own update comes while this end waits to try again: the peer's goes on (the client is
// asked for it) and this end's fails as refused, and is not sent again.
TEST_P(UpdateRefusedPending, GivesWayToThePeersUpdate)
{
    const std::string first = update();
    refuse(first);
    ASSERT_TRUE(codes.next(20ms) == std::nullopt);
    peer.send(theirs("INVITE", 2));
    EXPECT_EQ(first_line(peer.next()), "SIP/2.0 100 Trying");
    const auto failed = expect(ST_PROTOCOL_SESSION_UPDATE_FAIL);
    EXPECT_EQ(failed.status, 491);
    expect(ST_PROTOCOL_SESSION_UPDATE);
    clock.advance(5s);
    EXPECT_EQ(peer.next(50), "") << "this end's update went again";
    ASSERT_TRUE(st_protocol_accept_session_update(handle, call, &params));
    EXPECT_EQ(first_line(peer.next()), "SIP/2.0 200 OK");
}

// A peer that keeps refusing is given up after three more tries: the update fails.
TEST_P(UpdateRefusedPending, FailsWhenRefusedEveryTime)
{
    std::string sent = update();
    for (int tries = 0; tries < 3; ++tries) {
        refuse(sent);
        sent = next_sent_as_time_passes(5s).first;
        ASSERT_EQ(first_line(sent).substr(0, 7), "INVITE ") << "try " << tries + 1;
    }
    refuse(sent);
    EXPECT_EQ(expect(ST_PROTOCOL_SESSION_UPDATE_FAIL).status, 491);
    clock.advance(5s);
    expect_nothing_more(peer);
}

// The client asks for an update while the peer's, handed to it, has no answer: nothing goes (one
// INVITE of the dialog at a time, RFC 3261 14.1) and the update fails as refused; once the client
// has answered the peer's, its update goes and is taken.
TEST_P(UpdateRefusedPending, WaitsForTheAnswerToThePeersUpdate)
{
    call_up();
    peer.send(theirs("INVITE", 2));
    EXPECT_EQ(first_line(peer.next()), "SIP/2.0 100 Trying");
    expect(ST_PROTOCOL_SESSION_UPDATE);
    update_refused();
    ASSERT_TRUE(st_protocol_accept_session_update(handle, call, &params));
    EXPECT_EQ(first_line(peer.next()), "SIP/2.0 200 OK");
    peer.send(theirs("ACK", 2));
    expect(ST_PROTOCOL_SESSION_UPDATE_ACKNOWLEDGE);
    update_taken();
}

// The client asks for an update before the ACK of its call's 2xx, sent or awaited: the call's
// INVITE is still in progress, so nothing goes and the update fails as refused; after the ACK it
// goes and is taken.
TEST_P(UpdateRefusedPending, WaitsForTheAckOfTheCallsInvite)
{
    if (GetParam().caller) {
        ASSERT_TRUE(st_protocol_create_outgoing_session(handle, call, &params));
        peer.send(reply(peer.next(), "200 OK", {}, true));
        expect(ST_PROTOCOL_SESSION_CONNECTED);
    } else {
        std::tie(call, local_tag) = answer_incoming();
        ASSERT_NE(call, nullptr);
    }
    update_refused();
    if (GetParam().caller) {
        ASSERT_TRUE(st_protocol_acknowledge_outgoing_session(handle, call));
        EXPECT_EQ(first_line(peer.next()).substr(0, 4), "ACK ");
    } else {
        peer.send(request("ACK", 1, local_tag));
        expect(ST_PROTOCOL_SESSION_ACKNOWLEDGE);
    }
    update_taken();
}

// A second update while this end's first has no outcome, unanswered or waiting to go again after a
// 491, is refused at once and sends nothing: the first goes on, and its 200 is the one taken.
TEST_P(UpdateRefusedPending, ASecondUpdateWhileTheFirstIsOpenIsRefused)
{
    const std::string first = update();
    EXPECT_TRUE(st_protocol_update_session_media(handle, call, &params));
    EXPECT_EQ(expect(ST_PROTOCOL_SESSION_UPDATE_FAIL).status, 491) << "while unanswered";
    refuse(first);
    EXPECT_TRUE(st_protocol_update_session_media(handle, call, &params));
    EXPECT_EQ(expect(ST_PROTOCOL_SESSION_UPDATE_FAIL).status, 491) << "while it waits";
    const std::string again = next_sent_as_time_passes(5s).first;
    ASSERT_EQ(header(again, "CSeq"), "3 INVITE") << "the first, once" << again;
    peer.send(reply(again, "200 OK", {}, true));
    expect(ST_PROTOCOL_SESSION_UPDATE_OK);
    clock.advance(5s);
    expect_nothing_more(peer);
}

INSTANTIATE_TEST_SUITE_P(Ends, UpdateRefusedPending,
                         testing::Values(Glare{"Caller", true, 2100ms, 4000ms}, Glare{"Callee", false, 0ms, 2000ms}),
                         [](const auto& info) { return std::string(info.param.name); });

class HangUpsCross : public Crossing, public testing::WithParamInterface<bool> {};

// Both ends hang up at once: the client releases the call while its BYE waits for its answer, and
// the peer's BYE that crossed it is answered 200 (RFC 3261 15.1.1); once this end's BYE has its
// answer the dialog is gone, and a request of it is refused 481.
TEST_P(HangUpsCross, TheCrossingByeIsAnsweredOk)
{
    const bool incoming = GetParam();
    std::string theirs, again;
    if (incoming) {
        auto [answered, tag] = acknowledged_incoming();
        call = answered;
        theirs = request("BYE", 2, tag);
        again = request("BYE", 3, tag);
    } else {
        const std::string invite = connect();
        // Past the window in which the INVITE's 2xx may still come.
        clock.advance(std::chrono::milliseconds(resip::Timer::transactionTimeout() + 1000));
        expect_nothing_more(peer);
        theirs = peer_request(invite, "BYE", 1);
        again = peer_request(invite, "BYE", 2);
    }
    ASSERT_TRUE(st_protocol_terminate_session(handle, call, true));
    expect(ST_PROTOCOL_SESSION_TERMINATE_OK);
    const std::string ours = peer.next();
    ASSERT_EQ(first_line(ours).substr(0, 4), "BYE ");
    st_protocol_destroy_session_handle(handle, call);
    peer.send(theirs);
    EXPECT_EQ(first_line(peer.next()), "SIP/2.0 200 OK");
    peer.send(reply(ours, "200 OK"));
    expect_nothing_more(peer);
    peer.send(again);
    EXPECT_EQ(first_line(peer.next()), "SIP/2.0 481 Call/Transaction Does Not Exist");
    EXPECT_FALSE(codes.next(0ms)) << "the released call was reported";
}

INSTANTIATE_TEST_SUITE_P(Calls, HangUpsCross, testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Incoming" : "Outgoing"); });

} // namespace
