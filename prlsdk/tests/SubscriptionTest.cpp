// Event subscriptions through the signalling service's C interface: the SUBSCRIBE it builds, the
// answers it accepts, the in-dialog refresh, NOTIFYs answered and reported only for live ids, and
// ids refused once destroyed. The server is a scripted TCP peer; timers run on the manual clock.
#include "prlsdk/st_rsip_protocol/st_protocol_rsip_sub_utl.h"
#include "testing/prlsdk/CallServiceSupport.h"
#include "prlsdk/tests/SignallingFixture.h"

#include "platform/resip/SipMessage.h"

namespace {

using namespace signalling_test;
using call_service_test::ClockTicker;

// The answer with the server's dialog tag on its To.
std::string tagged_answer(const std::string& request, const std::string& status, const std::string& extra = {})
{
    std::string text = ScriptedPeer::answer(request, status, extra);
    // The newline in the search makes the match start a header line, so "To:" inside another
    // header is passed over. The tag goes in just before that line's CR: "To: <sip:a@b>" becomes
    // "To: <sip:a@b>;tag=srv1". An answer with no To line would make the insert throw.
    const size_t to = text.find("\nTo:");
    text.insert(text.find('\r', to), ";tag=srv1");
    return text;
}

// The branch is built from the CSeq and the first four characters of the Call-ID, so
// notify("not-a-subscription", 2) sends z9hG4bKn2not-. Use a fresh CSeq for each NOTIFY of a test,
// or it reads as a retransmission of the one before.
std::string notify(const std::string& call_id, int cseq)
{
    return "NOTIFY sip:alice@127.0.0.1;transport=tcp SIP/2.0\r\n"
           "Via: SIP/2.0/TCP 127.0.0.1:5060;branch=z9hG4bKn" + std::to_string(cseq) + call_id.substr(0, 4) + "\r\n"
           "From: <sip:alice@127.0.0.1>;tag=srv1\r\nTo: <sip:alice@127.0.0.1>;tag=cli\r\n"
           "Call-ID: " + call_id + "\r\nCSeq: " + std::to_string(cseq) + " NOTIFY\r\nMax-Forwards: 70\r\n"
           "Event: billing\r\nSubscription-State: active\r\nOrv-Account: plan=prepaid\r\nContent-Length: 0\r\n\r\n";
}

// Text that does not parse is recorded as a failure, but the null pointer is still returned, so
// callers assert on the result before they read from it.
std::unique_ptr<resip::SipMessage> parsed(const std::string& text)
{
    auto message = resip::SipMessage::parse(text);
    EXPECT_TRUE(message) << text;
    return message;
}

class Subscriptions : public Signalling {
protected:
    void SetUp() override
    {
        Signalling::SetUp();
        create();
        login(peer.port);
        // A fatal failure here keeps the test body from running, so no test goes on without its
        // connection.
        ASSERT_TRUE(peer.accept());
        peer.send(ScriptedPeer::answer(peer.next(), "200 OK"));
        // Takes the registration's code off the queue, so that a later codes.next() yields the
        // subscription's own.
        ASSERT_TRUE(codes.next_of(ST_PROTOCOL_REGISTER_OK));
    }

    void* subscription(const char* package = "billing", int32_t expiry = 3600)
    {
        const std::string name = package;
        const tag_st_subscribe_params params{pod(name), expiry};
        return st_protocol_create_subscription(handle, &params);
    }

    // A member, so it is in place before SetUp() creates the service.
    orvcl::sys::scoped_manual_clock clock;
    ScriptedPeer peer;
};

TEST_F(Subscriptions, SubscribeCarriesTheRequestBuiltAtCreation)
{
    EXPECT_EQ(subscription(""), nullptr) << "no package";
    const tag_st_subscribe_params params{pod("billing"), 60};
    EXPECT_EQ(st_protocol_create_subscription(nullptr, &params), nullptr);

    void* id = subscription("billing", 3600);
    ASSERT_NE(id, nullptr);
    ASSERT_TRUE(st_protocol_subscribe(handle, id));
    const auto request = parsed(peer.next());
    ASSERT_TRUE(request);
    const std::string target = "sip:alice@127.0.0.1:" + std::to_string(peer.port) + ";transport=tcp";
    EXPECT_EQ(request->methodName(), "SUBSCRIBE");
    EXPECT_EQ(request->requestUriText(), target);
    // The URI is sought with its angle brackets: ";transport=tcp" has to stand inside them as part
    // of the URI, while a tag may still follow outside.
    for (const char* name : {"To", "From", "Contact"})
        EXPECT_NE(request->value(name).value_or("").find("<" + target + ">"), std::string::npos) << name;
    EXPECT_EQ(request->value("Event"), "billing");
    EXPECT_EQ(request->value("Expires"), "3600");
    EXPECT_EQ(request->value("User-Agent"), "Orvane Voice,2.0");
    EXPECT_EQ(request->callId().size(), 36u) << "a uuid text";
    // rfind with position 0 tests for a prefix. z9hG4bK is the cookie with which RFC 3261 branches
    // begin.
    EXPECT_EQ(request->topVia().param("branch").value_or("").rfind("z9hG4bK", 0), 0u);
    EXPECT_FALSE(request->topVia().param("rport"));
}

// PrintTo makes a failing case show its status line instead of the raw bytes of the struct.
struct Answer {
    const char* status;
    int code;
    friend void PrintTo(const Answer& c, std::ostream* out) { *out << c.status; }
};

class SubscriptionAnswers : public Subscriptions, public testing::WithParamInterface<Answer> {};

TEST_P(SubscriptionAnswers, EveryTwoHundredAcceptsAndIsRefreshedInItsDialog)
{
    void* id = subscription("billing", 60);
    ASSERT_TRUE(st_protocol_subscribe(handle, id));
    const std::string first = peer.next();
    // The 4 s granted differ from the 60 s asked for, so a refresh timed by the request would come
    // after 30 s instead of 2 s.
    peer.send(tagged_answer(first, GetParam().status, "Expires: 4\r\n"));
    auto answer = codes.next();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->code, GetParam().code);
    EXPECT_EQ(answer->call, id);
    // A refused subscription has no dialog to refresh, so the 403 and 489 cases end here.
    if (GetParam().code != ST_PROTOCOL_SUBSCRIBE_OK)
        return;

    std::string again;
    {
        ClockTicker ticker(clock, 250ms, 10s); // the refresh is due after half the 4 s granted
        again = peer.next();
    }
    const auto before = parsed(first), refresh = parsed(again);
    ASSERT_TRUE(before && refresh);
    EXPECT_EQ(refresh->methodName(), "SUBSCRIBE");
    // The refresh stays in the dialog by keeping the Call-ID and both tags. It is still a new
    // transaction, which is why the CSeq grows by one and the branch changes.
    EXPECT_EQ(refresh->callId(), before->callId());
    EXPECT_EQ(refresh->to().tag(), "srv1");
    EXPECT_EQ(refresh->from().tag(), before->from().tag());
    EXPECT_EQ(refresh->cseq().sequence, before->cseq().sequence + 1);
    EXPECT_NE(refresh->topVia().param("branch"), before->topVia().param("branch"));
    // The plain answer will do here, because the To of the refresh already carries srv1.
    peer.send(ScriptedPeer::answer(again, "200 OK", "Expires: 4\r\n"));
    EXPECT_TRUE(codes.next_of(ST_PROTOCOL_SUBSCRIBE_OK));
}

INSTANTIATE_TEST_SUITE_P(Statuses, SubscriptionAnswers,
                         testing::Values(Answer{"200 OK", ST_PROTOCOL_SUBSCRIBE_OK},
                                         Answer{"202 Accepted", ST_PROTOCOL_SUBSCRIBE_OK},
                                         Answer{"403 Forbidden", ST_PROTOCOL_SUBSCRIBE_FAIL},
                                         Answer{"489 Bad Event", ST_PROTOCOL_SUBSCRIBE_FAIL}));

TEST_F(Subscriptions, NotifyIsAnsweredAndReportedOnlyWhileTheIdLives)
{
    void* id = subscription();
    ASSERT_TRUE(st_protocol_subscribe(handle, id));
    const auto request = parsed(peer.next());
    ASSERT_TRUE(request);
    const std::string call_id = request->callId();

    // The SUBSCRIBE has had no answer yet, so a NOTIFY that overtakes it must be accepted too.
    peer.send(notify(call_id, 1));
    EXPECT_EQ(peer.next().rfind("SIP/2.0 200", 0), 0u);
    auto reported = codes.next();
    ASSERT_TRUE(reported);
    EXPECT_EQ(reported->code, ST_PROTOCOL_SUBSCRIBE_NOTIFICATION);
    EXPECT_EQ(reported->call, id);
    // Headers are reported as name=value; and the value may hold an equals sign itself, so the
    // name ends at the first one.
    EXPECT_NE(reported->headers.find("Orv-Account=plan=prepaid;"), std::string::npos) << reported->headers;

    // Differs from the first NOTIFY in its Call-ID, CSeq and branch only, and the unknown Call-ID
    // is what earns the 481.
    peer.send(notify("not-a-subscription", 2));
    EXPECT_EQ(peer.next().rfind("SIP/2.0 481", 0), 0u);

    ASSERT_TRUE(st_protocol_unsubscribe(handle, id));
    // This code arrives although the server was sent nothing and answered nothing. The id itself
    // still exists, since destroying it below succeeds.
    auto ended = codes.next();
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->code, ST_PROTOCOL_UNSUBSCRIBE_OK);
    EXPECT_EQ(ended->call, id);
    peer.send(notify(call_id, 3));
    EXPECT_EQ(peer.next().rfind("SIP/2.0 481", 0), 0u) << "nothing went out for the unsubscription";

    // Once destroyed the id is refused: no SUBSCRIBE goes out and no code 11 comes back.
    ASSERT_TRUE(st_protocol_destroy_subscription(handle, id));
    st_protocol_subscribe(handle, id);
    st_protocol_unsubscribe(handle, id);
    st_protocol_destroy_subscription(handle, id);
    peer.send(notify(call_id, 4));
    // The peer reads in order, so a SUBSCRIBE sent by the calls above would turn up here in place
    // of the 481.
    EXPECT_EQ(peer.next().rfind("SIP/2.0 481", 0), 0u);
    // Equal counts mean that no code is left unread, so the refused calls and the last NOTIFY
    // reported nothing.
    EXPECT_EQ(codes.count(), codes.taken());
}

TEST(SubscriptionRefresh, DelayIsHalfTheGrantBoundedToOneDay)
{
    struct Case {
        uint64_t granted;
        int64_t delay_ms;
    };
    // Half of 0 or 1 s would fall under the floor of 1000 ms. At the top the grant is what is
    // capped at a day, so the longest delay is 12 hours: 86400 s gives 43200000 ms, and UINT64_MAX
    // gives the same without overflowing.
    for (const Case& c : {Case{0, 1000}, Case{1, 1000}, Case{60, 30000}, Case{3600, 1800000},
                          Case{86400, 43200000}, Case{UINT64_MAX, 43200000}})
        EXPECT_EQ(st_protocol_rsip_sub_utl::refresh_delay_ms(c.granted), c.delay_ms) << c.granted;
}

} // namespace
