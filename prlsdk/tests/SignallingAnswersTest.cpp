// Answers to this end's requests against a scripted server that plays a hostile peer too: answers
// forged with other tags, another branch or a new To tag beside the real ones; a flood of forked
// 200s; and the 200s that come after the client released an outgoing call.
#include "prlsdk/tests/ScriptedCallFixture.h"

#include "orvcl/sys/clock.h"
#include "platform/resip/Timer.h"
#include "testing/Slowdown.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

using namespace std::chrono_literals;
using signalling_test::expect_nothing_more;
using signalling_test::first_line;
using signalling_test::header;
using signalling_test::reply;
using signalling_test::tag_of;
using signalling_test::Session;

const std::string record_route = "Record-Route: <sip:proxy.test;lr>\r\n";
const std::string real_target = "sip:peer@192.0.2.30:5070;transport=tcp";
const std::string real_contact = "Contact: <" + real_target + ">\r\n";

// The message with the first header line of that name set to the value.
std::string with_header(std::string message, const std::string& name, const std::string& value)
{
    const std::string field = "\r\n" + name + ": ";
    const size_t from = message.find(field) + field.size();
    return message.replace(from, message.find("\r\n", from) - from, value);
}

std::string with_tag(const std::string& message, const std::string& name, const std::string& tag)
{
    const std::string value = header(message, name);
    return with_header(message, name, value.substr(0, value.find(";tag=")) + ";tag=" + tag);
}

// The answer as another party writes it: the forgery, its own Contact and media (an address as
// long as the real one's, so that the body keeps its length).
enum class Forgery { foreign_tags, foreign_branch, new_to_tag };

std::string forged(std::string answer, Forgery forgery)
{
    switch (forgery) {
    case Forgery::foreign_tags: answer = with_tag(with_tag(answer, "From", "intruder"), "To", "forger"); break;
    case Forgery::foreign_branch: answer = with_header(answer, "Via", "SIP/2.0/TCP 127.0.0.1:5060;branch=z9hG4bKforged"); break;
    case Forgery::new_to_tag: answer = with_tag(answer, "To", "forger"); break;
    }
    answer.insert(answer.find("\r\n") + 2, "Contact: <sip:mallory@192.0.2.66:5070;transport=tcp>\r\n");
    for (size_t at = answer.find("127.0.0.2"); at != std::string::npos; at = answer.find("127.0.0.2", at))
        answer.replace(at, 9, "127.0.0.9");
    return answer;
}

// Where an answer is forged: an answered incoming call (a 200 of its INVITE's CSeq, which this end
// never sent), this end's re-INVITE outstanding, and this end's INVITE ringing (183). Each call is
// record-routed, so that its requests go to the remote target that a 2xx could move.
enum class Scene { answered_incoming, reinvite_outstanding, ringing_outgoing };

struct ForgedCase {
    const char* name;
    Scene scene;
    Forgery forgery;
    friend void PrintTo(const ForgedCase& c, std::ostream* out) { *out << c.name; }
};

class ForgedAnswer : public Session, public testing::WithParamInterface<ForgedCase> {
protected:
    // This end's requests of the call go to the real peer.
    void expect_to_real_peer(const std::string& request, const std::string& method)
    {
        EXPECT_EQ(first_line(request), method + " " + real_target + " SIP/2.0");
        EXPECT_EQ(header(request, "Route"), "<sip:proxy.test;lr>");
    }
    // Sends the forged answer: nothing answers it and the host hears nothing of it.
    void forge(const std::string& real)
    {
        peer.send(forged(real, GetParam().forgery));
        expect_nothing_more(peer);
    }
    // Ends the call: its BYE goes to the real peer.
    void hang_up(void* of)
    {
        ASSERT_TRUE(st_protocol_terminate_session(handle, of, true));
        expect(ST_PROTOCOL_SESSION_TERMINATE_OK, of);
        expect_to_real_peer(peer.next(), "BYE");
    }
};

TEST_P(ForgedAnswer, IsDroppedAndTheRealAnswerIsTaken)
{
    switch (GetParam().scene) {
    case Scene::answered_incoming: {
        auto [incoming, tag] = acknowledged_incoming(record_route + real_contact);
        ASSERT_NE(incoming, nullptr);
        const std::string ours = "INVITE sip:carol@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/TCP 127.0.0.1:" +
                                 std::to_string(peer.client_port) + ";branch=z9hG4bKnever\r\nFrom: <sip:alice@127.0.0.1>;tag=" +
                                 tag + "\r\nTo: \"Carol\" <sip:carol@127.0.0.1>;tag=carol1\r\nCall-ID: incoming-1\r\n"
                                 "CSeq: 1 INVITE\r\nContent-Length: 0\r\n\r\n";
        forge(reply(ours, "200 OK", {}, true));
        hang_up(incoming);
        break;
    }
    case Scene::reinvite_outstanding: {
        ASSERT_TRUE(st_protocol_create_outgoing_session(handle, call, &params));
        const std::string invite = peer.next();
        peer.send(reply(invite, "200 OK", record_route + real_contact, true));
        expect(ST_PROTOCOL_SESSION_CONNECTED);
        ASSERT_TRUE(st_protocol_acknowledge_outgoing_session(handle, call));
        expect_to_real_peer(peer.next(), "ACK");
        ASSERT_TRUE(st_protocol_update_session_media(handle, call, &params));
        const std::string reinvite = peer.next();
        forge(reply(reinvite, "200 OK", {}, true));
        peer.send(reply(reinvite, "200 OK", real_contact, true));
        EXPECT_EQ(expect(ST_PROTOCOL_SESSION_UPDATE_OK).media_address, "127.0.0.2");
        ASSERT_TRUE(st_protocol_acknowledge_session_update(handle, call));
        const std::string ack = peer.next();
        expect_to_real_peer(ack, "ACK");
        EXPECT_EQ(header(ack, "CSeq"), "2 ACK");
        hang_up(call);
        break;
    }
    case Scene::ringing_outgoing: {
        ASSERT_TRUE(st_protocol_create_outgoing_session(handle, call, &params));
        const std::string invite = peer.next();
        peer.send(reply(invite, "183 Session Progress", {}, true));
        expect(ST_PROTOCOL_SESSION_PROGRESS);
        forge(reply(invite, "200 OK", {}, true));
        peer.send(reply(invite, "200 OK", record_route + real_contact, true));
        EXPECT_EQ(expect(ST_PROTOCOL_SESSION_CONNECTED).media_address, "127.0.0.2");
        ASSERT_TRUE(st_protocol_acknowledge_outgoing_session(handle, call));
        const std::string ack = peer.next();
        expect_to_real_peer(ack, "ACK");
        EXPECT_EQ(tag_of(header(ack, "To")), "peer");
        hang_up(call);
        break;
    }
    }
    expect_nothing_more(peer);
}

// Before the first 200 of this end's INVITE, a 200 of its branch with a new To tag is the call's
// (the callee's fork that answered first): no forgery of the ringing call.
INSTANTIATE_TEST_SUITE_P(
    Answers, ForgedAnswer,
    testing::Values(ForgedCase{"AnsweredIncomingForeignTags", Scene::answered_incoming, Forgery::foreign_tags},
                    ForgedCase{"AnsweredIncomingForeignBranch", Scene::answered_incoming, Forgery::foreign_branch},
                    ForgedCase{"AnsweredIncomingNewToTag", Scene::answered_incoming, Forgery::new_to_tag},
                    ForgedCase{"ReInviteForeignTags", Scene::reinvite_outstanding, Forgery::foreign_tags},
                    ForgedCase{"ReInviteForeignBranch", Scene::reinvite_outstanding, Forgery::foreign_branch},
                    ForgedCase{"ReInviteNewToTag", Scene::reinvite_outstanding, Forgery::new_to_tag},
                    ForgedCase{"RingingForeignTags", Scene::ringing_outgoing, Forgery::foreign_tags},
                    ForgedCase{"RingingForeignBranch", Scene::ringing_outgoing, Forgery::foreign_branch}),
    [](const auto& info) { return std::string(info.param.name); });

// A re-INVITE's 200 once its final answer is in moves nothing: the BYE still goes to the peer's
// first target.
TEST_F(Session, AnswersOfSettledRequestsMoveNothing)
{
    ASSERT_TRUE(st_protocol_create_outgoing_session(handle, call, &params));
    const std::string invite = peer.next();
    peer.send(reply(invite, "200 OK", record_route + real_contact, true));
    expect(ST_PROTOCOL_SESSION_CONNECTED);
    ASSERT_TRUE(st_protocol_acknowledge_outgoing_session(handle, call));
    peer.next();
    ASSERT_TRUE(st_protocol_update_session_media(handle, call, &params));
    const std::string reinvite = peer.next();
    peer.send(reply(reinvite, "488 Not Acceptable Here"));
    EXPECT_EQ(expect(ST_PROTOCOL_SESSION_UPDATE_FAIL).status, 488);
    EXPECT_EQ(header(peer.next(), "CSeq"), "2 ACK") << "the stack's, of the error answer";
    const std::string moved = "Contact: <sip:peer@192.0.2.31:5070;transport=tcp>\r\n";
    peer.send(reply(reinvite, "200 OK", moved, true));
    expect_nothing_more(peer);
    ASSERT_TRUE(st_protocol_terminate_session(handle, call, true));
    expect(ST_PROTOCOL_SESSION_TERMINATE_OK);
    EXPECT_EQ(first_line(peer.next()), "BYE " + real_target + " SIP/2.0");
}

// This process's resident memory.
size_t resident_bytes()
{
    size_t pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

// 200s of ever new forks of our INVITE: the first few dialogs are acknowledged and ended, the rest
// get nothing and cost the same each, and the signalling thread stays free for other calls.
TEST_F(Session, FloodOfForkedOksCostsTheSameForEachAndKeepsNothing)
{
    const std::string ok = reply(connect(), "200 OK", {}, true);
    int forks = 0;
    const auto fork = [&] { return with_tag(ok, "To", "fork-" + std::to_string(++forks)); };
    for (int ended = 0; ended < 4; ++ended) {
        peer.send(fork());
        EXPECT_EQ(header(peer.next(), "CSeq"), "1 ACK");
        EXPECT_EQ(header(peer.next(), "CSeq"), "2 BYE");
    }
    // Each batch ends with a repeat of the call's 200, whose ACK comes back once the batch is done.
    const auto batch = [&](int count) {
        std::string bytes;
        for (int i = 0; i < count; ++i)
            bytes += fork();
        const auto start = std::chrono::steady_clock::now();
        peer.send(bytes + ok);
        EXPECT_EQ(header(peer.next(), "CSeq"), "1 ACK") << "the first message after " << forks << " forks";
        return std::chrono::steady_clock::now() - start;
    };
    std::vector<std::chrono::steady_clock::duration> times;
    size_t resident_before = 0;
    for (int i = 0; i < 10; ++i) {
        times.push_back(batch(300));
        if (i == 1)
            resident_before = resident_bytes();
    }
    const size_t growth = resident_bytes() - std::min(resident_before, resident_bytes());
    const auto first = *std::min_element(times.begin(), times.begin() + 3);
    const auto last = *std::max_element(times.end() - 3, times.end());
    EXPECT_LT(last, first * 4 + parlane_test::scaled(100ms))
        << std::chrono::duration_cast<std::chrono::milliseconds>(first).count() << " ms, then "
        << std::chrono::duration_cast<std::chrono::milliseconds>(last).count() << " ms";
    if (!parlane_test::sanitized) {
        EXPECT_LT(growth, 4u << 20) << "resident memory grew by " << growth << " bytes over 2,400 forks";
    }

    // A new call behind 3,000 more is reported at once.
    std::string bytes;
    for (int i = 0; i < 3000; ++i)
        bytes += fork();
    const auto start = std::chrono::steady_clock::now();
    peer.send(bytes + request("INVITE", 1, {}, {}, true));
    ASSERT_TRUE(codes.next_of(ST_PROTOCOL_INCOMING_SESSION, parlane_test::scaled(10s)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, parlane_test::scaled(2s));
}

// The client released an outgoing call (its handle destroyed) whose INVITE may still be answered:
// the 200 that crossed its CANCEL, or a fork's late 200, gets one ACK and one BYE, a repeat its ACK
// again, and the host hears nothing; the record goes once the INVITE's window after its first 2xx
// is over (the transaction time-out).
class ReleasedCall : public Session {
protected:
    // The service's log once it tells the record of this Call-ID removed; bounded.
    bool record_removed(const std::string& call_id)
    {
        const std::string line = "removed from map callid=[" + call_id + "]";
        for (const auto& entry : std::filesystem::directory_iterator(logs.path()))
            if (peer_test::logOnceItHolds(entry.path().string(), [&](const std::string& text) {
                    return text.find(line) != std::string::npos;
                }).find(line) != std::string::npos)
                return true;
        return false;
    }
    // The 200's ACK and then its BYE, of that To tag, which the peer answers; gives the ACK.
    std::string expect_ended(const std::string& to_tag)
    {
        const std::string ack = peer.next();
        EXPECT_EQ(header(ack, "CSeq"), "1 ACK") << first_line(ack);
        EXPECT_EQ(tag_of(header(ack, "To")), to_tag);
        const std::string bye = peer.next();
        EXPECT_EQ(header(bye, "CSeq"), "2 BYE") << first_line(bye);
        EXPECT_EQ(tag_of(header(bye, "To")), to_tag);
        peer.send(reply(bye, "200 OK"));
        return ack;
    }
    // The window after the first 2xx passes; the record goes, and a 200 after it gets nothing.
    void expect_gone_after_window(const std::string& late)
    {
        const std::string call_id = header(late, "Call-ID");
        expect_nothing_more(peer);
        EXPECT_FALSE(logs.all_text().find("removed from map callid=[" + call_id + "]") != std::string::npos)
            << "the record went before its window";
        clock.advance(std::chrono::milliseconds(resip::Timer::transactionTimeout()));
        EXPECT_TRUE(record_removed(call_id));
        peer.send(late);
        expect_nothing_more(peer);
        EXPECT_FALSE(codes.next(0ms)) << "the host heard of the released call";
    }

    orvcl::sys::scoped_manual_clock clock; // before the service: the window's timer reads it
};

TEST_F(ReleasedCall, OkCrossingTheCancelIsAcknowledgedAndEnded)
{
    ASSERT_TRUE(st_protocol_create_outgoing_session(handle, call, &params));
    const std::string invite = peer.next();
    peer.send(reply(invite, "180 Ringing"));
    expect(ST_PROTOCOL_SESSION_RINGING);
    ASSERT_TRUE(st_protocol_terminate_session(handle, call, true));
    EXPECT_EQ(header(peer.next(), "CSeq"), "1 CANCEL");
    expect(ST_PROTOCOL_SESSION_TERMINATE_OK);
    st_protocol_destroy_session_handle(handle, call);
    const std::string ok = reply(invite, "200 OK", {}, true);
    peer.send(ok);
    expect_ended("peer");
    peer.send(ok);
    EXPECT_EQ(header(peer.next(), "CSeq"), "1 ACK") << "a repeat: its ACK alone";
    expect_gone_after_window(ok);
}

TEST_F(ReleasedCall, LateForkIsAcknowledgedAndEnded)
{
    const std::string ok = reply(connect(), "200 OK", {}, true);
    ASSERT_TRUE(st_protocol_terminate_session(handle, call, true));
    expect(ST_PROTOCOL_SESSION_TERMINATE_OK);
    const std::string bye = peer.next();
    EXPECT_EQ(header(bye, "CSeq"), "2 BYE");
    peer.send(reply(bye, "200 OK"));
    st_protocol_destroy_session_handle(handle, call);
    peer.send(with_tag(ok, "To", "fork-b"));
    expect_ended("fork-b");
    expect_gone_after_window(with_tag(ok, "To", "fork-c"));
}

// A call that the client destroys without ending it is ended as it stands: the CANCEL of a ringing
// one, the ACK and BYE of a 200 not acknowledged yet.
TEST_F(ReleasedCall, DestroyedWithoutHangingUpIsEnded)
{
    ASSERT_TRUE(st_protocol_create_outgoing_session(handle, call, &params));
    peer.send(reply(peer.next(), "180 Ringing"));
    expect(ST_PROTOCOL_SESSION_RINGING);
    st_protocol_destroy_session_handle(handle, call);
    EXPECT_EQ(header(peer.next(), "CSeq"), "1 CANCEL");

    void* answered = st_protocol_create_session_handle(handle);
    ASSERT_TRUE(st_protocol_create_outgoing_session(handle, answered, &params));
    peer.send(reply(peer.next(), "200 OK", {}, true));
    expect(ST_PROTOCOL_SESSION_CONNECTED, answered);
    st_protocol_destroy_session_handle(handle, answered);
    expect_ended("peer");
    expect_nothing_more(peer);
    EXPECT_FALSE(codes.next(0ms));
}

// A released call whose INVITE got its final error answer goes at once.
TEST_F(ReleasedCall, CancelledCallGoesWithItsFinalAnswer)
{
    ASSERT_TRUE(st_protocol_create_outgoing_session(handle, call, &params));
    const std::string invite = peer.next();
    peer.send(reply(invite, "180 Ringing"));
    expect(ST_PROTOCOL_SESSION_RINGING);
    ASSERT_TRUE(st_protocol_terminate_session(handle, call, true));
    const std::string cancel = peer.next();
    expect(ST_PROTOCOL_SESSION_TERMINATE_OK);
    st_protocol_destroy_session_handle(handle, call);
    peer.send(reply(cancel, "200 OK") + reply(invite, "487 Request Terminated"));
    EXPECT_EQ(header(peer.next(), "CSeq"), "1 ACK") << "the stack's, of the error answer";
    EXPECT_TRUE(record_removed(header(invite, "Call-ID")));
    EXPECT_FALSE(codes.next(0ms));
}

} // namespace
