// Outgoing calls against a scripted server, on the manual clock: a call and a re-INVITE that ring
// past the transaction time-out before they are answered, an INVITE that no answer reaches and
// the 200 that comes after the stack gave it up, hang-ups after each kind of final answer, and a
// call that rings unanswered until the call session's set-up timer cancels it.
#include "prlsdk/st_session/st_session.h"
#include "prlsdk/tests/CallSessionFixture.h"
#include "prlsdk/tests/ScriptedCallFixture.h"

#include "platform/resip/Timer.h"

#include <tuple>

namespace {

using namespace std::chrono_literals;
using namespace signalling_test;

using Ringing = ClockedSession;

struct LateAnswer {
    const char* name;
    bool reinvite; // this end's re-INVITE of a connected call, else its initial INVITE
    std::chrono::seconds ringing;
    friend void PrintTo(const LateAnswer& row, std::ostream* out) { *out << row.name; }
};

class AnsweredAfterRinging : public Ringing, public testing::WithParamInterface<LateAnswer> {};

// The peer rings at once and answers once the ring is over: the call connects (its ACK goes), the
// re-INVITE's answer is taken and the call stays up, however long past the 32 s of the
// transaction time-out the ring lasted.
TEST_P(AnsweredAfterRinging, ConnectsAndStaysUp)
{
    const LateAnswer& row = GetParam();
    if (row.reinvite) {
        connect();
        ASSERT_TRUE(st_protocol_update_session_media(handle, call, &params));
    } else {
        ASSERT_TRUE(st_protocol_create_outgoing_session(handle, call, &params));
    }
    const std::string invite = peer.next();
    ASSERT_EQ(first_line(invite).substr(0, 7), "INVITE ");
    peer.send(reply(invite, "180 Ringing"));
    expect(ST_PROTOCOL_SESSION_RINGING);
    ASSERT_NO_FATAL_FAILURE(ring_for(row.ringing));
    peer.send(reply(invite, "200 OK", {}, true));
    const std::string sequence = header(invite, "CSeq").substr(0, 2);
    if (row.reinvite) {
        expect(ST_PROTOCOL_SESSION_UPDATE_OK);
        ASSERT_TRUE(st_protocol_acknowledge_session_update(handle, call));
    } else {
        expect(ST_PROTOCOL_SESSION_CONNECTED);
        ASSERT_TRUE(st_protocol_acknowledge_outgoing_session(handle, call));
    }
    EXPECT_EQ(header(peer.next(), "CSeq"), sequence + "ACK");
    expect_nothing_more(peer);
    EXPECT_FALSE(codes.next(0ms)) << "the call is up: no end, no failure";
}

INSTANTIATE_TEST_SUITE_P(Ring, AnsweredAfterRinging,
                         testing::Values(LateAnswer{"CallAfter1s", false, 1s}, LateAnswer{"CallAfter36s", false, 36s},
                                         LateAnswer{"ReInviteAfter1s", true, 1s},
                                         LateAnswer{"ReInviteAfter36s", true, 36s}),
                         [](const auto& info) { return std::string(info.param.name); });

// No answer at all reaches the INVITE: the stack gives it up with a 408 of its own, the call fails,
// and the hang-up sends nothing (there is nothing to cancel); a 200 that still comes gets its ACK
// and BYE and is reported to no one, before the hang-up and after it.
TEST_F(Ringing, AnOkAfterTheStacksTimeOutIsAcknowledgedAndEnded)
{
    for (const bool hung_up : {false, true}) {
        SCOPED_TRACE(hung_up ? "hung up before the 200" : "200 before the hang-up");
        void* attempt = st_protocol_create_session_handle(handle);
        ASSERT_TRUE(st_protocol_create_outgoing_session(handle, attempt, &params));
        const std::string invite = peer.next();
        const auto failed = next_code_as_time_passes(40s);
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->code, ST_PROTOCOL_SESSION_CONNECT_FAIL);
        EXPECT_EQ(failed->status, 408);
        if (hung_up) {
            ASSERT_TRUE(st_protocol_terminate_session(handle, attempt, true));
            expect(ST_PROTOCOL_SESSION_TERMINATE_OK, attempt);
            expect_nothing_more(peer);
        }
        peer.send(reply(invite, "200 OK", {}, true));
        EXPECT_EQ(header(peer.next(), "CSeq"), "1 ACK");
        const std::string bye = peer.next();
        EXPECT_EQ(header(bye, "CSeq"), "2 BYE") << first_line(bye);
        EXPECT_EQ(header(bye, "Call-ID"), header(invite, "Call-ID"));
        peer.send(reply(bye, "200 OK"));
        expect_nothing_more(peer);
        EXPECT_FALSE(codes.next(0ms)) << "the client heard of the late 200";
        st_protocol_destroy_session_handle(handle, attempt);
    }
}

// A ringing call is hung up and its INVITE never gets the 487 that its CANCEL asks for: the stack
// gives it up the transaction time-out after the CANCEL, the client hears nothing more, and a 200
// that still comes gets its ACK and BYE.
TEST_F(Ringing, ACancelledInviteLeftUnansweredStillHasItsLateOkEnded)
{
    ASSERT_TRUE(st_protocol_create_outgoing_session(handle, call, &params));
    const std::string invite = peer.next();
    peer.send(reply(invite, "180 Ringing"));
    expect(ST_PROTOCOL_SESSION_RINGING);
    ASSERT_TRUE(st_protocol_terminate_session(handle, call, true));
    expect(ST_PROTOCOL_SESSION_TERMINATE_OK);
    const std::string cancel = peer.next();
    ASSERT_EQ(header(cancel, "CSeq"), "1 CANCEL");
    peer.send(reply(cancel, "200 OK"));
    ASSERT_NO_FATAL_FAILURE(ring_for(std::chrono::seconds(resip::Timer::transactionTimeout() / 1000 + 1)));
    peer.send(reply(invite, "200 OK", {}, true));
    EXPECT_EQ(header(peer.next(), "CSeq"), "1 ACK");
    EXPECT_EQ(header(peer.next(), "CSeq"), "2 BYE");
    EXPECT_FALSE(codes.next(0ms));
}

struct FinalAnswer {
    const char* name;
    const char* status;
    int reported; // the code the client hears of the answer
    friend void PrintTo(const FinalAnswer& row, std::ostream* out) { *out << row.name; }
};

class HungUpAfter : public Ringing, public testing::WithParamInterface<FinalAnswer> {};

// A call whose INVITE has its final error answer is over: the client's hang-up sends nothing (no
// answer to this end's own INVITE, no CANCEL); a ringing call's hang-up cancels it.
TEST_P(HungUpAfter, SendsOnlyTheCancelOfARingingCall)
{
    const FinalAnswer& row = GetParam();
    const bool ringing = row.reported == ST_PROTOCOL_SESSION_RINGING;
    ASSERT_TRUE(st_protocol_create_outgoing_session(handle, call, &params));
    const std::string invite = peer.next();
    const std::string challenge = "WWW-Authenticate: Digest realm=\"parlane.test\", nonce=\"n1\", algorithm=MD5\r\n";
    peer.send(reply(invite, row.status, std::string(row.status).starts_with("401") ? challenge : ""));
    if (!ringing) {
        EXPECT_EQ(header(peer.next(), "CSeq"), "1 ACK") << "the stack's, of the error answer";
    }
    expect(row.reported);
    ASSERT_TRUE(st_protocol_terminate_session(handle, call, true));
    expect(ST_PROTOCOL_SESSION_TERMINATE_OK);
    if (ringing) {
        const std::string cancel = peer.next();
        EXPECT_EQ(header(cancel, "CSeq"), "1 CANCEL") << first_line(cancel);
        peer.send(reply(cancel, "200 OK") + reply(invite, "487 Request Terminated"));
        EXPECT_EQ(header(peer.next(), "CSeq"), "1 ACK");
    }
    expect_nothing_more(peer);
    EXPECT_FALSE(codes.next(0ms));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, HungUpAfter,
    testing::Values(FinalAnswer{"Busy", "486 Busy Here", ST_PROTOCOL_SESSION_CONNECT_FAIL},
                    FinalAnswer{"NotFound", "404 Not Found", ST_PROTOCOL_SESSION_CONNECT_FAIL},
                    FinalAnswer{"Declined", "603 Decline", ST_PROTOCOL_SESSION_CONNECT_FAIL},
                    FinalAnswer{"UnansweredChallenge", "401 Unauthorized", ST_PROTOCOL_SESSION_AUTHENTICATING},
                    FinalAnswer{"Ringing", "180 Ringing", ST_PROTOCOL_SESSION_RINGING}),
    [](const auto& info) { return std::string(info.param.name); });

// The relay allocation INVITE, which a proxy that does not allocate hands on to the callee: the
// callee's phone rings for it, and a 200 that comes after the call gave it up makes a dialog that
// nobody wants.
struct AllocationEnd {
    const char* name;
    bool rung;       // the callee's 180 came first
    bool by_release; // the call released it, else it was given up unanswered
    friend void PrintTo(const AllocationEnd& row, std::ostream* out) { *out << row.name; }
};

class AllocationGivenUp : public Ringing, public testing::WithParamInterface<AllocationEnd> {
protected:
    // The CANCEL of the allocation INVITE, which the peer answers.
    void expect_cancel(const std::string& invite)
    {
        const std::string cancel = peer.next();
        EXPECT_EQ(header(cancel, "CSeq"), "1 CANCEL") << first_line(cancel);
        EXPECT_EQ(branch(cancel), branch(invite));
        peer.send(reply(cancel, "200 OK"));
    }
};

// Released while it rings, the allocation INVITE is cancelled; released before any answer, it is
// cancelled at its first one. Unanswered, it fails with 408: at the call's set-up time (60 s) when
// it rings, and is cancelled then; at the stack's time-out when nothing answers it at all. Either
// way the callee's late 200 gets the ACK and the BYE (a repeat the ACK alone), and the client hears
// nothing of it.
TEST_P(AllocationGivenUp, ItsLateOkIsAcknowledgedAndEnded)
{
    const AllocationEnd& row = GetParam();
    ASSERT_TRUE(st_protocol_get_allocation_info(handle, call, &params));
    const std::string invite = peer.next();
    ASSERT_EQ(first_line(invite).substr(0, 7), "INVITE ");
    if (row.rung)
        peer.send(reply(invite, "180 Ringing"));
    if (row.by_release) {
        st_protocol_destroy_session_handle(handle, call);
        if (!row.rung)
            peer.send(reply(invite, "180 Ringing"));
        expect_cancel(invite);
    } else {
        std::optional<Codes::Seen> failed;
        int seconds = 0;
        for (; !failed && seconds < 200; ++seconds) {
            clock.advance(1s);
            failed = codes.next(20ms);
        }
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->code, ST_PROTOCOL_ALLOCATION_FAIL);
        EXPECT_EQ(failed->status, 408);
        if (row.rung) {
            EXPECT_EQ(seconds, 60) << "not at the set-up time";
            expect_cancel(invite);
        } else {
            EXPECT_EQ(seconds, resip::Timer::transactionTimeout() / 1000) << "not at the stack's time-out";
        }
        st_protocol_destroy_session_handle(handle, call);
    }
    const std::string ok = reply(invite, "200 OK", "Contact: <sip:bob@127.0.0.1:5070>\r\n", true);
    peer.send(ok);
    EXPECT_EQ(header(peer.next(), "CSeq"), "1 ACK");
    const std::string bye = peer.next();
    EXPECT_EQ(header(bye, "CSeq"), "2 BYE") << first_line(bye);
    EXPECT_EQ(header(bye, "Call-ID"), header(invite, "Call-ID"));
    peer.send(reply(bye, "200 OK") + ok);
    EXPECT_EQ(header(peer.next(), "CSeq"), "1 ACK") << "the repeat of the 200";
    expect_nothing_more(peer);
    EXPECT_FALSE(codes.next(0ms)) << "the client heard of the late 200";
}

INSTANTIATE_TEST_SUITE_P(Allocation, AllocationGivenUp,
                         testing::Values(AllocationEnd{"ReleasedWhileRinging", true, true},
                                         AllocationEnd{"ReleasedBeforeAnyAnswer", false, true},
                                         AllocationEnd{"RungPastTheSetUpTime", true, false},
                                         AllocationEnd{"NeverAnswered", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A call whose update, from the session it keeps to a held one, rings until the stack gives it up.
class GivenUp : public Ringing {
protected:
    // The call up, this end the caller or the callee; its update sent, rung and given up: the
    // update has failed with 408, and its CANCEL has gone.
    void update_given_up(bool caller)
    {
        params.media = kept.media;
        if (caller) {
            connect();
        } else {
            std::tie(call, tag) = acknowledged_incoming();
            ASSERT_NE(call, nullptr);
        }
        params.media = held.media;
        ASSERT_TRUE(st_protocol_update_session_media(handle, call, &params));
        reinvite = peer.next();
        peer.send(reply(reinvite, "180 Ringing"));
        expect(ST_PROTOCOL_SESSION_RINGING);
        const auto failed = next_code_as_time_passes(200s);
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->code, ST_PROTOCOL_SESSION_UPDATE_FAIL);
        EXPECT_EQ(failed->status, 408);
        cancel = peer.next();
        ASSERT_EQ(header(cancel, "CSeq"), "2 CANCEL") << first_line(cancel);
        EXPECT_EQ(branch(cancel), branch(reinvite));
        params.media = kept.media;
    }
    // This end's re-INVITE that offers the kept session again.
    void expect_restore(const std::string& sent, const char* cseq)
    {
        EXPECT_EQ(header(sent, "CSeq"), cseq) << first_line(sent);
        EXPECT_NE(sent.find("c=IN IP4 192.0.2.1\r\n"), std::string::npos) << sent;
        EXPECT_NE(sent.find("a=sendrecv\r\n"), std::string::npos) << sent;
    }

    const AudioSession kept{"192.0.2.1", ST_MEDIA_SENDRECV}, held{"192.0.2.2", ST_MEDIA_SENDONLY};
    std::string reinvite, cancel, tag; // tag: this end's, of an incoming call
};

struct GivenUpUpdate {
    const char* name;
    bool caller;             // this end placed the call
    const char* last_answer; // the peer's answer after the CANCEL
    const char* then;        // what this end sends for it: the stack's ACK of the 487, the ACK of the 200
    bool restored;           // the peer took the update, so this end offers the session it kept again
    friend void PrintTo(const GivenUpUpdate& row, std::ostream* out) { *out << row.name; }
};

class UpdateGivenUp : public GivenUp, public testing::WithParamInterface<GivenUpUpdate> {};

// This end's re-INVITE rings and is never answered: when the stack gives it up, it is cancelled and
// fails, and the call stays up as it was. A 200 that crossed the CANCEL gets its ACK, each repeat
// too, and the session that the client kept goes again at once, as this end's own re-INVITE whose
// answers the client never hears.
TEST_P(UpdateGivenUp, IsCancelledAndLeavesTheCallUp)
{
    const GivenUpUpdate& row = GetParam();
    ASSERT_NO_FATAL_FAILURE(update_given_up(row.caller));
    peer.send(reply(cancel, "200 OK") + reply(reinvite, row.last_answer, {}, true));
    EXPECT_EQ(header(peer.next(), "CSeq"), row.then);
    if (row.restored) {
        const std::string again = peer.next();
        expect_restore(again, "3 INVITE");
        peer.send(reply(reinvite, row.last_answer, {}, true));
        EXPECT_EQ(header(peer.next(), "CSeq"), "2 ACK") << "the repeat of the crossed 200";
        peer.send(reply(again, "180 Ringing") + reply(again, "200 OK", {}, true));
        EXPECT_EQ(header(peer.next(), "CSeq"), "3 ACK");
    }
    expect_nothing_more(peer);
    EXPECT_FALSE(codes.next(0ms)) << "the call did not end";
    ASSERT_TRUE(st_protocol_terminate_session(handle, call, true));
    EXPECT_EQ(header(peer.next(), "CSeq"), row.restored ? "4 BYE" : "3 BYE");
}

INSTANTIATE_TEST_SUITE_P(
    Ring, UpdateGivenUp,
    testing::Values(GivenUpUpdate{"Terminated", true, "487 Request Terminated", "2 ACK", false},
                    GivenUpUpdate{"OkCrossedTheCancel", true, "200 OK", "2 ACK", true},
                    GivenUpUpdate{"OkCrossedTheCalleesCancel", false, "200 OK", "2 ACK", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The peer refuses the restore 491, its own update crossing it: the restore goes again after the
// random wait, and the client hears nothing of either.
TEST_F(GivenUp, ARestoreRefusedPendingGoesAgainUnheard)
{
    ASSERT_NO_FATAL_FAILURE(update_given_up(true));
    peer.send(reply(cancel, "200 OK") + reply(reinvite, "200 OK", {}, true));
    EXPECT_EQ(header(peer.next(), "CSeq"), "2 ACK");
    const std::string first = peer.next();
    expect_restore(first, "3 INVITE");
    peer.send(reply(first, "491 Request Pending"));
    EXPECT_EQ(header(peer.next(), "CSeq"), "3 ACK") << "the stack's, of the 491";
    const std::string again = next_sent_as_time_passes(5s).first;
    expect_restore(again, "4 INVITE");
    peer.send(reply(again, "200 OK", {}, true));
    EXPECT_EQ(header(peer.next(), "CSeq"), "4 ACK");
    expect_nothing_more(peer);
    EXPECT_FALSE(codes.next(0ms));
}

class PeerUpdatesBeforeTheCrossedOk : public GivenUp, public testing::WithParamInterface<bool> {};

// The peer's own re-INVITE comes while this end's given-up update waits for the answer to its
// CANCEL: the 200 that crossed the CANCEL is acknowledged and nothing more goes while the client
// has the peer's update. The client's answer decides: accepted, it settles the session; refused,
// it leaves the peer on the given-up offer, and the session the client kept goes again.
TEST_P(PeerUpdatesBeforeTheCrossedOk, TheClientsAnswerToItDecides)
{
    const bool accepted = GetParam();
    ASSERT_NO_FATAL_FAILURE(update_given_up(false));
    peer.send(request("INVITE", 2, tag, {}, true));
    EXPECT_EQ(first_line(peer.next()), "SIP/2.0 100 Trying");
    expect(ST_PROTOCOL_SESSION_UPDATE);
    peer.send(reply(cancel, "200 OK") + reply(reinvite, "200 OK", {}, true));
    EXPECT_EQ(header(peer.next(), "CSeq"), "2 ACK");
    expect_nothing_more(peer);
    if (accepted) {
        ASSERT_TRUE(st_protocol_accept_session_update(handle, call, &params));
        EXPECT_EQ(first_line(peer.next()), "SIP/2.0 200 OK");
        peer.send(request("ACK", 2, tag));
        expect(ST_PROTOCOL_SESSION_UPDATE_ACKNOWLEDGE);
    } else {
        ASSERT_TRUE(st_protocol_reject_session_update(handle, call, 488));
        EXPECT_EQ(first_line(peer.next()), "SIP/2.0 488 Not Acceptable Here");
        const std::string again = peer.next();
        expect_restore(again, "3 INVITE");
        peer.send(reply(again, "200 OK", {}, true));
        EXPECT_EQ(header(peer.next(), "CSeq"), "3 ACK");
    }
    expect_nothing_more(peer);
    EXPECT_FALSE(codes.next(0ms));
}

INSTANTIATE_TEST_SUITE_P(Ring, PeerUpdatesBeforeTheCrossedOk, testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Accepted" : "Refused"); });

// A re-INVITE that nothing answered at all is the dialog's end (RFC 3261 12.2.1.2): its BYE goes
// and the client hears that the call ended.
TEST_F(Ringing, AnUpdateWithNoAnswerAtAllEndsTheCall)
{
    connect();
    ASSERT_TRUE(st_protocol_update_session_media(handle, call, &params));
    const std::string reinvite = peer.next();
    const auto ended = next_code_as_time_passes(40s);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->code, ST_PROTOCOL_SESSION_TERMINATE);
    EXPECT_EQ(header(peer.next(), "CSeq"), "3 BYE");
}

// The call session service over the signalling service: an outgoing call that rings and is never
// answered is ended by the session's own set-up timer, with a CANCEL, not by the stack.
class RingingSession : public Ringing {
protected:
    void TearDown() override
    {
        if (session != nullptr) {
            st_session_stop(session);
            st_session_release(session);
        }
        Ringing::TearDown();
    }

    tag_service_handle* session = nullptr;
    call_session_test::Actions calls;
};

TEST_F(RingingSession, AnUnansweredCallIsCancelledAtTheSetUpTimer)
{
    const std::string local = "alice", remote_user = "bob";
    tag_st_session_create_info create{};
    create.thread_priority = 1;
    create.version_major = 1;
    create.protocol = handle;
    create.direction = ST_SESSION_DIR_OUTGOING;
    create.local_user = pod(local);
    create.remote_user = pod(remote_user);
    create.callstat = info.callstat_handle;
    session = st_session_create(&create);
    ASSERT_NE(session, nullptr);
    ASSERT_NE(st_session_register_callback(session, &call_session_test::add_code, &calls), nullptr);
    st_session_start(session);
    const st_session_media_params media{};
    ASSERT_TRUE(st_session_make_outgoing(session, &media));
    const std::string invite = peer.next();
    ASSERT_EQ(first_line(invite).substr(0, 7), "INVITE ");
    peer.send(reply(invite, "180 Ringing"));
    ASSERT_TRUE(calls.wait_for("code 3", 1, 10s));

    // The set-up timer runs 60 s from the last ringing answer; nothing goes before it.
    std::string cancel;
    int seconds = 0;
    while (cancel.empty() && seconds < 70) {
        clock.advance(1s);
        ++seconds;
        cancel = peer.next(20);
    }
    EXPECT_EQ(header(cancel, "CSeq"), "1 CANCEL") << first_line(cancel);
    EXPECT_GE(seconds, 60) << "cancelled before the set-up timer";
    peer.send(reply(cancel, "200 OK") + reply(invite, "487 Request Terminated"));
    EXPECT_EQ(header(peer.next(), "CSeq"), "1 ACK");
    EXPECT_TRUE(calls.wait_for("code 8 (5,0)", 1, 10s)) << "released on the time-out";
}

} // namespace
