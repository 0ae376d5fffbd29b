// The HTTP client-server transport: request bodies and URLs, and whole sessions against the
// loopback responder (session id, hashes, server-post long poll, echoes, errors, retries on the
// manual clock), once through tinyproxy.

#include "kalo/Transport/KALOHttpCsTransport.h"
#include "kalo/Transport/KALONetworkController.h"

#include <regex>

#include "http/OrvHTTPClient.h"
#include "kalo/Configuration/KALOConfigurationDatabaseUniversal.h"
#include "kalo/Core/KALOErrors.h"
#include "kalo/Core/KALOProtocolConstants.h"
#include "kalo/Transport/KALOTransportConfigurator.h"
#include "kalo/Transport/KALOTransportEvents.h"
#include "kalo/tests/TestStrings.h"
#include "kalo/Util/KALOStringConversions.h"
#include "nyx/Errors/NyxCommonErrors.h"
#include "nyx/tests/ManualTimerClock.h"
#include "nyx/tests/NetworkTestSupport.h"
#include "testing/HttpPeers.h"
#include "testing/kalo/KaloHttpCsResponder.h"

#include <gtest/gtest.h>

namespace {

using namespace net_test;
using kalo_test::HttpCsAnswer;
using kalo_test::HttpCsRequest;
using kalo_test::kaloElement;
using kalo_test::KaloHttpCsResponder;

// A null buffer, which makeNetPacket returns for a refused message, reads as an empty string.
std::string bytesOf(NyxSharedPtr<NyxBuffer<char>> const& buffer)
{
    return buffer && buffer->data() ? std::string(buffer->data(), buffer->length()) : std::string();
}

NyxSharedPtr<KALOMessage> message(std::uint16_t service, std::vector<std::pair<unsigned, std::string>> const& fields = {})
{
    NyxSharedPtr<KALOMessage> made(new KALOMessage());
    // The header is replaced as a whole, so the service number must be set after it.
    made->header = KALOMessage::newHeader();
    made->header.service = service;
    for (auto const& [key, value] : fields)
        made->appendField(key, str(value));
    return made;
}

// The quote after the number keeps service 7 from matching 77.
bool carriesService(HttpCsRequest const& request, int service)
{
    return request.body.find("Command=\"" + std::to_string(service) + "\"") != std::string::npos;
}

std::string clientPostAnswer(std::string const& session, std::string const& elements = {})
{
    // The id goes in as it stands. A caller whose id holds XML special characters has to pass them
    // as entities already, as the escaping test does.
    return "<Session SessionId=\"" + session + "\" Channel=\"ClientPost\">" + elements + "</Session>";
}

// A server that holds every client-post answer ("s-1") until let go, at the latest when it goes.
class HeldServer {
public:
    HeldServer()
        : responder([this](HttpCsRequest const&) {
              std::unique_lock<std::mutex> locked(m_mutex);
              // Waiting gives up the lock, so several requests can be held at the same time. Once
              // m_open is set it stays set, and later requests are answered without delay.
              m_changed.wait_for(locked, std::chrono::seconds(20), [&] { return m_open; });
              return HttpCsAnswer{"200 OK", clientPostAnswer("s-1")};
          })
    {
    }
    // A destructor's body runs before the members are destroyed, so a handler still waiting is
    // released before the responder itself goes.
    ~HeldServer() { letGo(); }
    void letGo()
    {
        {
            // Changing the flag under the mutex closes the gap between a handler's look at it and
            // its going to sleep, in which the wake-up would be lost.
            std::lock_guard<std::mutex> locked(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;

public:
    // Last: it goes first, while what its handler waits on still lives.
    KaloHttpCsResponder responder;
};

// The first answer names the session and brings the user id, which opens the long poll.
HttpCsAnswer openingAnswer(HttpCsRequest const& request)
{
    // A request without a SessionId is taken as the first of its session. Later ones get an answer
    // without elements, so the user id is delivered once.
    std::string const elements =
        request.has("SessionId") ? std::string() : kaloElement(SVC_PRELOGIN_DATA, {{KALO_FLD_USER_ID, "someone"}});
    return {"200 OK", clientPostAnswer("s-42", elements)};
}

// Tests change the configuration first and then call transportTo, which builds the transport from
// it. Events from the transport collect in the base fixture's log, and received() filters the
// messages out of them.
class KALOHttpCsTransportTest : public ListeningTest {
protected:
    static void SetUpTestSuite()
    {
        ListeningTest::SetUpTestSuite();
        OrvHTTPClient::nyxInit();
    }
    void SetUp() override
    {
        ListeningTest::SetUp();
        configuration->setHttpConnectionServer(str("127.0.0.1"));
        configuration->setConnectionMode(ConnectionModeFirewall);
    }
    NyxSharedPtr<KALOHttpCsTransport> transportTo(unsigned short port)
    {
        configuration->setHttpConnectionServerPort(static_cast<short>(port));
        KALOTransportConfigurator configurator(configuration, {});
        // The configurator chooses the class from the connection mode; the firewall mode set in
        // SetUp leads to this transport.
        NyxSharedPtr<KALOHttpCsTransport> made = configurator.createTransport().dynamicCast<KALOHttpCsTransport>();
        made->setListener(log->weak());
        return made;
    }
    // Begins a session and hands the responder the secret of its greeting, which goes by HTTPS
    // elsewhere.
    void begin(KALOHttpCsTransport& transport, KaloHttpCsResponder& responder)
    {
        NyxError error;
        // The session has to begin first, so that the secret read next is the one its requests are
        // hashed with.
        transport.beginSession(error);
        ASSERT_EQ(error, NyxError());
        teachSecret(transport, responder);
    }
    void teachSecret(KALOHttpCsTransport& transport, KaloHttpCsResponder& responder)
    {
        std::smatch found;
        // The greeting is built for its text and not sent. Building it uses up counter 0, so the
        // first request that really goes out after begin() carries ClientCounter 1.
        std::string const greeting = bytesOf(transport.makeNetPacket(message(SVC_HELO)));
        // Sixteen hex digits are the eight bytes of the secret; the responder needs them to check
        // the ClientHash of later requests.
        ASSERT_TRUE(std::regex_search(greeting, found, std::regex("Secret=\"([0-9A-F]{16})\"")));
        responder.learnSecret(found[1]);
    }
    std::vector<NyxSharedPtr<KALOMessage>> received() const
    {
        std::vector<NyxSharedPtr<KALOMessage>> messages;
        // Events come in the order they were logged. The code is checked before the cast because
        // other events carry other payloads, such as MessageFailureInfo.
        for (auto const& event : log->events())
            if (event.code == ITransport::OrvTE_PacketReceived)
                messages.push_back(event.payload.dynamicCast<KALOMessage>());
        return messages;
    }

    NyxSharedPtr<KALOConfigurationDatabase> configuration{new KALOConfigurationDatabaseUniversal};
};

TEST_F(KALOHttpCsTransportTest, GreetingBodyCarriesTheSecretAndCountersFromZero)
{
    // Nothing listens on this port and nothing needs to: the test looks at the text of the packets
    // and sends none.
    NyxSharedPtr<KALOHttpCsTransport> const transport = transportTo(8080);
    NyxError error;
    transport->beginSession(error);
    std::string const body = bytesOf(transport->makeNetPacket(message(SVC_HELO, {{1, "a<b"}})));
    EXPECT_TRUE(std::regex_match(body, std::regex("<Session Payload=\"yes\" Channel=\"ClientPost\" Secret=\"[0-9A-F]{16}\" "
                                                  "ClientCounter=\"0\" ClientSeqno=\"0\" >"
                                                  "<Kalo Command=\"87\" [^>]* >1\\^\\$a&lt;b\\^\\$</Kalo></Session>")))
        << body;
    // Every secret digit is a decimal digit: the hex pairs all read 3x.
    EXPECT_TRUE(std::regex_search(body, std::regex("Secret=\"(3[0-9]){8}\""))) << body;
    // Building a packet moves the counter on, whether or not the packet is sent.
    EXPECT_EQ(transport->requestCounter(), 1);

    // The limit is 10000 raw bytes: 20 for the header, 1 for the key's digit and 4 for two
    // separators leave 9975 for the value. One more byte makes 10001, and no packet comes back.
    std::string const big(10000 - 20 - 1 - 4, 'x');
    EXPECT_TRUE(transport->makeNetPacket(message(6, {{1, big}})));
    EXPECT_FALSE(transport->makeNetPacket(message(6, {{1, big + "x"}})));
}

// A session id from the server cannot end its attribute or the tag of a later request: its XML
// special characters are written as entities, the text between them as it is.
TEST_F(KALOHttpCsTransportTest, ASessionIdIsEscapedInTheRequestsStartTag)
{
    NyxSharedPtr<KALOHttpCsTransport> const transport = transportTo(8080);
    NyxError error;
    transport->beginSession(error);
    std::string const answer = clientPostAnswer("&quot;x&apos;&gt;&lt;Kalo&gt; &amp;");
    // The answer is handed straight to the parser, without a server. Reading replaces the
    // entities, so the transport holds the bare characters and has to escape them anew when it
    // writes the id.
    transport->parseMessageData(answer.data(), answer.size());
    EXPECT_EQ(UTF8Text(transport->sessionIdString()), "\"x'><Kalo> &");
    std::string const body = bytesOf(transport->makeNetPacket(message(6)));
    // The pattern runs on into the next attribute, which shows that the value ends where it
    // should.
    EXPECT_NE(body.find(" SessionId=\"&quot;x&apos;&gt;&lt;Kalo&gt; &amp;\" ClientCounter="), std::string::npos) << body;
}

TEST_F(KALOHttpCsTransportTest, RequestsGoToTheConfiguredServerAndTheGreetingByHttps)
{
    NyxSharedPtr<KALOHttpCsTransport> const transport = transportTo(8080);
    struct Case {
        std::uint16_t service;
        char const* scheme;
        // Both requests come from one transport and one configuration; the service number alone
        // sends the greeting to https on its default port 443.
        int port;
    } const cases[] = {{6, "http", 8080}, {SVC_HELO, "https", 443}};
    for (Case const& c : cases) {
        NyxSharedPtr<OrvHTTPRequest> const request = transport->createHttpRequest(message(c.service));
        EXPECT_EQ(UTF8Text(request->URL()->scheme()), c.scheme);
        EXPECT_EQ(request->URL()->port(), c.port);
        EXPECT_EQ(UTF8Text(request->URL()->path()), "/");
        EXPECT_STREQ(request->method(), "POST");
    }
    // 8080 is not the default port of http, so the Host header has to name it.
    EXPECT_EQ(UTF8Text(transport->createHttpRequest(message(6))->header(str("Host"))), "127.0.0.1:8080");
    transport->setGreetingPort(8443);
    EXPECT_EQ(UTF8Text(transport->createHttpRequest(message(SVC_HELO))->URL()->generate()), "https://127.0.0.1:8443/");
}

TEST_F(KALOHttpCsTransportTest, CookieHeaderJoinsWhatIsSet)
{
    NyxSharedPtr<KALOHttpCsTransport> const transport = transportTo(80);
    // T comes before O, and the further cookies follow in the sorted order of the set. With
    // nothing set there is no Cookie header at all, rather than an empty one.
    struct Case {
        char const* t;
        char const* o;
        std::set<std::string> extra;
        char const* header;
    } const cases[] = {
        {"", "", {}, nullptr},
        {"", "oo", {}, "O=oo"},
        {"tt", "oo", {"X=1", "Y=2"}, "T=tt; O=oo; X=1; Y=2"},
    };
    for (Case const& c : cases) {
        transport->setCookies(NyxString::make(c.t), NyxString::make(c.o));
        transport->setCookieList(c.extra);
        NyxSharedPtr<NyxString> const header = transport->createHttpRequest(message(6))->header(str("Cookie"));
        if (c.header)
            EXPECT_EQ(UTF8Text(header), c.header);
        else
            EXPECT_FALSE(header);
    }
}

// The first answer names the session and brings the pre-login data, which opens the long poll;
// later requests carry the session id and a hash the responder checks; messages come back over
// the server-post channel in order.
TEST_F(KALOHttpCsTransportTest, SessionEndToEndWithLongPollEchoes)
{
    KaloHttpCsResponder responder([&](HttpCsRequest const& request) {
        std::string elements;
        // Just the first message is answered with the pre-login data; the second gets a bare
        // session. That makes exactly one received message before the echoes are queued.
        if (request.body.find("Command=\"6\"") != std::string::npos)
            elements = kaloElement(SVC_PRELOGIN_DATA, {{KALO_FLD_USER_ID, "someone"}, {KALO_FLD_COOKIE, "T\tteacake"}});
        return HttpCsAnswer{"200 OK", clientPostAnswer("s-42", elements)};
    });
    NyxSharedPtr<KALOHttpCsTransport> const transport = transportTo(responder.port);
    begin(*transport, responder);
    ASSERT_TRUE(transport->sendMessage(message(6, {{1, "someone"}})));
    ASSERT_TRUE(transport->sendMessage(message(7, {{1, "second"}})));
    // One client post is under way at a time, so the second message waits. This order matters: its
    // request needs the session id that the first answer brings.
    EXPECT_EQ(transport->queuedMessages(), 1u);
    ASSERT_TRUE(log->waitFor(ITransport::OrvTE_SendSucceeded, 2));
    EXPECT_EQ(transport->getSessionID(), 42u);
    EXPECT_EQ(UTF8Text(transport->sessionIdString()), "s-42");
    ASSERT_EQ(received().size(), 1u);
    EXPECT_EQ(received()[0]->header.service, SVC_PRELOGIN_DATA);
    EXPECT_EQ(UTF8Text(transport->mainUserId()), "someone");
    // The cookie from the pre-login field "T\tteacake" has been taken over and goes into each
    // request built from now on.
    EXPECT_EQ(UTF8Text(transport->createHttpRequest(message(6))->header(str("Cookie"))), "T=teacake");

    responder.queueForServerPost(kaloElement(8, {{1, "echo one"}}));
    responder.queueForServerPost(kaloElement(8, {{1, "echo two"}}));
    ASSERT_TRUE(pumpUntil([&] { return received().size() == 3; }));
    EXPECT_EQ(UTF8Text(received()[1]->getField(1)), "echo one");
    EXPECT_EQ(UTF8Text(received()[2]->getField(1)), "echo two");
    // The number is the one that ends "s-42"; the reader puts it into the header of each message
    // it delivers.
    EXPECT_EQ(received()[2]->header.sessionId, 42u);
    EXPECT_GE(transport->serverSequenceNumber(), 1);

    std::vector<HttpCsRequest> const requests = responder.requests();
    ASSERT_GE(requests.size(), 4u);
    // The hash covers the session id, and before the first answer there is none.
    EXPECT_FALSE(requests[0].has("ClientHash"));
    EXPECT_FALSE(requests[0].has("SessionId"));
    EXPECT_TRUE(requests[1].has("ClientHash"));
    // Both channels' start tags, byte for byte: a blank before each ">".
    std::regex const clientPost("<Session Payload=\"yes\" Channel=\"ClientPost\" ClientHash=\"[0-9A-F]{40}\" SessionId=\"s-42\" "
                                "ClientCounter=\"(\\d+)\" ClientSeqno=\"\\1\" ><Kalo Command=\"\\d+\" Status=\"0\" "
                                "Version=\"\\d+\" VendorId=\"\\d+\" SessionId=\"\\d+\" >.*</Kalo></Session>");
    // ServerSeqno is optional in the pattern, so a poll with it and one without it both match.
    // Unlike the client post, the hash stands last here.
    std::regex const serverPost("<Session Payload=\"no\" Channel=\"ServerPost\" SessionId=\"s-42\" ClientCounter=\"\\d+\" "
                                "(ServerSeqno=\"\\d+\" )?ClientHash=\"[0-9A-F]{40}\" ></Session>");
    auto const sent = [&](std::regex const& form) {
        // The search starts at the second request because the first has neither hash nor session
        // id and fits neither form. The whole body must match, so a missing blank before ">"
        // fails.
        return std::any_of(requests.begin() + 1, requests.end(),
                           [&](HttpCsRequest const& r) { return std::regex_match(r.body, form); });
    };
    EXPECT_TRUE(sent(clientPost)) << requests[1].body;
    EXPECT_TRUE(sent(serverPost)) << requests[1].body;
    EXPECT_EQ(responder.badRequests(), 0);
    for (auto const& request : requests)
        EXPECT_NE(request.head.find("Connection: Close\r\n"), std::string::npos) << request.head;
    transport->endSession();
}

// Request hashes worked out apart from this code: SHA-1 over counter, session id, secret and
// channel, written as upper-case hexadecimal.
TEST(KALOHttpCsRequestHash, MatchesFixedVectors)
{
    // The first two rows differ in the channel alone, so a hash that left it out would fail one of
    // them. The secret enters as its eight characters, not as the sixteen hex digits of the Secret
    // attribute; the 20 bytes of SHA-1 give 40 digits.
    struct Vector {
        int counter;
        char const* sessionId;
        char const* secret;
        char const* channel;
        char const* hash;
    } const vectors[] = {
        {7, "s-42", "12345678", "ClientPost", "4F2098723183FF7A517B944FFDE5DEEC4614CFC6"},
        {7, "s-42", "12345678", "ServerPost", "D59F7D1BC760BA92467B52BD5BF36B1ADC50B17F"},
        {1024, "AB12cd-9", "00000001", "ClientPost", "6A035E296CB914A2B508672D82B87FC0DBEA92C0"},
    };
    for (Vector const& v : vectors)
        EXPECT_EQ(KALOHttpCsTransport::requestHash(v.counter, v.sessionId, v.secret, v.channel), v.hash)
            << v.counter << " " << v.channel;
}

// The refused message is reported failed, never sent: it and the queued one are cancelled
// before the one disconnect.
TEST_F(KALOHttpCsTransportTest, InvalidRequestEndsTheSessionAndFailsEveryMessage)
{
    // The HTTP status is 200, so the refusal can be seen in the body alone.
    KaloHttpCsResponder responder(
        [](HttpCsRequest const&) { return HttpCsAnswer{"200 OK", "<Error Message=\"invalid request\"/>"}; });
    NyxSharedPtr<KALOHttpCsTransport> const transport = transportTo(responder.port);
    begin(*transport, responder);
    ASSERT_TRUE(transport->sendMessage(message(6)));
    // Sent while the first is still under way, so that one message in flight and one in the queue
    // are there when the session ends.
    ASSERT_TRUE(transport->sendMessage(message(7)));
    ASSERT_TRUE(log->waitFor(ITransport::OrvTE_Disconnect));
    // One disconnect is already counted, so a sum above 1 means a second disconnect or a message
    // reported as sent.
    EXPECT_TRUE(staysFalse([&] { return log->count(ITransport::OrvTE_SendSucceeded) + log->count(ITransport::OrvTE_Disconnect) > 1; }));
    EXPECT_FALSE(transport->isConnected());
    std::vector<int> failed;
    for (auto const& event : log->events()) {
        if (event.code != ITransport::OrvTE_SendFailed)
            continue;
        auto const info = event.payload.dynamicCast<MessageFailureInfo>();
        ASSERT_TRUE(info);
        EXPECT_EQ(info->error(), KALO_OperationCancelled);
        failed.push_back(info->message()->header.service);
    }
    // The message in flight fails before the queued one, which keeps the order of sending.
    EXPECT_EQ(failed, (std::vector<int>{6, 7}));
    EXPECT_EQ(log->events().back().code, ITransport::OrvTE_Disconnect);
    // A transport whose session has ended takes no further message.
    EXPECT_FALSE(transport->sendMessage(message(8)));
}

// Ending the session fails the POST in flight at once; its time-out is gone with it, so no
// second end of session follows.
TEST_F(KALOHttpCsTransportTest, EndSessionCancelsThePostInFlight)
{
    ManualTimerClock clock;
    HeldServer server;
    KaloHttpCsResponder& responder = server.responder;
    NyxSharedPtr<KALOHttpCsTransport> const transport = transportTo(responder.port);
    begin(*transport, responder);
    ASSERT_TRUE(transport->sendMessage(message(6)));
    // Waiting for the request to reach the server makes sure that the message is truly in flight
    // and not merely accepted by sendMessage.
    ASSERT_TRUE(pumpUntil([&] { return responder.requests().size() == 1; }));
    transport->endSession();
    // There is no wait here: the failure must be reported before endSession returns. It is also
    // the last event, so ending the session from this side brings no disconnect.
    ASSERT_TRUE(log->has(ITransport::OrvTE_SendFailed));
    auto const info = log->events().back().payload.dynamicCast<MessageFailureInfo>();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->error(), KALO_OperationCancelled);
    EXPECT_EQ(info->message()->header.service, 6);
    std::size_t const seen = log->events().size();
    // Goes to the full 3 s answer time-out, which would fire now if it were still armed.
    clock.advance(std::chrono::milliseconds(3000));
    EXPECT_TRUE(staysFalse([&] { return log->events().size() > seen; }));
    // The server's answer comes after all, to a session that is over, and must not raise an event
    // either.
    server.letGo();
    EXPECT_TRUE(staysFalse([&] { return log->events().size() > seen; }));
    clock.restoreRealClock();
}

// A retry runs on the holder's client again: the 503 page it got first must not stay in front
// of the good answer, whose session id and messages are taken.
TEST_F(KALOHttpCsTransportTest, RetryAfterAnErrorPageReadsOnlyTheNewAnswer)
{
    ManualTimerClock clock;
    // Atomic because the responder calls the handler on a thread other than the test's.
    std::atomic<int> answered{0};
    KaloHttpCsResponder responder([&](HttpCsRequest const& request) {
        if (answered++ == 0)
            return HttpCsAnswer{"503 Service Unavailable", "<html><body><h1>Busy</h1></body></html>"};
        // The error page named no session, so the retry still goes without a SessionId and
        // openingAnswer treats it as the first request.
        return openingAnswer(request);
    });
    NyxSharedPtr<KALOHttpCsTransport> const transport = transportTo(responder.port);
    begin(*transport, responder);
    ASSERT_TRUE(transport->sendMessage(message(6)));
    // Time moves on in steps until the retry has gone out, however long the 503 takes to read.
    ASSERT_TRUE(pumpUntil([&] {
        // Time stops once the second request is in, so the 3 s allowed for its answer cannot run
        // out on the manual clock.
        if (responder.requests().size() >= 2)
            return true;
        clock.advance(std::chrono::milliseconds(100));
        return false;
    }));
    ASSERT_TRUE(log->waitFor(ITransport::OrvTE_SendSucceeded));
    EXPECT_EQ(UTF8Text(transport->sessionIdString()), "s-42");
    ASSERT_EQ(received().size(), 1u);
    EXPECT_EQ(received()[0]->header.service, SVC_PRELOGIN_DATA);
    EXPECT_EQ(UTF8Text(transport->mainUserId()), "someone");
    transport->endSession();
    clock.restoreRealClock();
}

// Each attempt waits 3 s for an answer, then 2 s before the next; the fourth failure ends the
// session.
TEST_F(KALOHttpCsTransportTest, UnansweredClientPostIsRetriedThreeTimesThenFails)
{
    ManualTimerClock clock;
    KaloHttpCsResponder responder([](HttpCsRequest const&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // An error status fails the attempt as soon as it is read, so in this test the 2 s pauses
        // are the only time that has to pass on the clock.
        return HttpCsAnswer{"500 Internal Server Error", ""};
    });
    NyxSharedPtr<KALOHttpCsTransport> const transport = transportTo(responder.port);
    begin(*transport, responder);
    ASSERT_TRUE(transport->sendMessage(message(6)));
    for (std::size_t attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE(attempt);
        ASSERT_TRUE(pumpUntil([&] { return responder.requests().size() == attempt; }));
        // The 300 ms are real time with the manual clock standing still. They show that the retry
        // does not go out early, and they let the client read the error and arm its timer; a timer
        // armed after the clock had moved would not be due.
        ASSERT_TRUE(staysFalse([&] { return responder.requests().size() > attempt; }, 300ms));
        clock.advance(std::chrono::milliseconds(2000));
    }
    ASSERT_TRUE(pumpUntil([&] { return responder.requests().size() == 4; }));
    ASSERT_TRUE(log->waitFor(ITransport::OrvTE_Disconnect));
    // The disconnect is the last event, so the failed message stands just before it.
    auto const failure = log->events()[log->events().size() - 2];
    EXPECT_EQ(failure.code, ITransport::OrvTE_SendFailed);
    auto const info = failure.payload.dynamicCast<MessageFailureInfo>();
    ASSERT_TRUE(info);
    // An error answer is reported as a protocol error, whereas a server that stays silent gives
    // KALO_NetworkFailure.
    EXPECT_EQ(info->error(), NyxCommonErrors::FND_netProtocolError);
    EXPECT_EQ(responder.requests().size(), 4u);
    EXPECT_FALSE(transport->isConnected());
    clock.restoreRealClock();
}

// No answer within 3 s is a failure of the attempt; the holder's client runs the next attempt
// with a new counter. A keep-alive is never sent: it renews the long poll instead.
TEST_F(KALOHttpCsTransportTest, SilentServerTimesOutEachAttempt)
{
    ManualTimerClock clock;
    HeldServer server;
    KaloHttpCsResponder& responder = server.responder;
    NyxSharedPtr<KALOHttpCsTransport> const transport = transportTo(responder.port);
    begin(*transport, responder);
    // Accepted, but it leaves no request behind: the first one the responder sees is message 6. No
    // long poll is open at this point, as the server has not answered yet.
    EXPECT_TRUE(transport->sendMessage(message(SVC_KEEP_ALIVE)));
    ASSERT_TRUE(transport->sendMessage(message(6)));
    for (std::size_t attempt = 1; attempt <= 4; ++attempt) {
        SCOPED_TRACE(attempt);
        ASSERT_TRUE(pumpUntil([&] { return responder.requests().size() == attempt; }));
        // 2999 ms are still within the time allowed, and the one millisecond after the check
        // completes the 3 s. Four such waits and three pauses of 2 s add up to 18 s on the manual
        // clock.
        clock.advance(std::chrono::milliseconds(2999));
        EXPECT_TRUE(staysFalse([&] { return log->has(ITransport::OrvTE_Disconnect); }, 100ms));
        clock.advance(std::chrono::milliseconds(1));
        // After the fourth attempt there is no further pause; its time-out ends the session.
        if (attempt < 4) {
            ASSERT_TRUE(staysFalse([&] { return responder.requests().size() > attempt; }, 200ms));
            clock.advance(std::chrono::milliseconds(2000));
        }
    }
    ASSERT_TRUE(log->waitFor(ITransport::OrvTE_Disconnect));
    std::vector<HttpCsRequest> const requests = responder.requests();
    ASSERT_EQ(requests.size(), 4u);
    // The counters run from 1 to 4, since 0 went to the greeting built in begin(). Each attempt is
    // a newly built request and not a repeat of the old bytes.
    for (std::size_t i = 0; i < requests.size(); ++i)
        EXPECT_EQ(requests[i].attribute("ClientCounter"), std::to_string(i + 1));
    auto const info = log->events()[log->events().size() - 2].payload.dynamicCast<MessageFailureInfo>();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->error(), KALO_NetworkFailure);
    server.letGo();
    clock.restoreRealClock();
}

// Counts the long polls the responder has taken in so far, including those it failed.
std::size_t serverPosts(KaloHttpCsResponder const& responder)
{
    std::vector<HttpCsRequest> const requests = responder.requests();
    return std::size_t(std::count_if(requests.begin(), requests.end(),
                                     [](auto const& r) { return r.attribute("Channel") == "ServerPost"; }));
}

// A server-post answer other than 200 is no end of the session: the long poll stands again
// 2 s later, and a 200 answer renews it at once.
TEST_F(KALOHttpCsTransportTest, AServerPostAnswerOtherThan200IsRetriedTwoSecondsLater)
{
    ManualTimerClock clock;
    KaloHttpCsResponder responder(openingAnswer);
    // The first poll gets an error status. The hold limit of 0 then lets the responder answer the
    // later ones straight away instead of keeping them open until something is queued.
    responder.failServerPosts(1);
    responder.holdLimit = std::chrono::milliseconds(0);
    NyxSharedPtr<KALOHttpCsTransport> const transport = transportTo(responder.port);
    begin(*transport, responder);
    // The answer to this message brings the user id, and that opens the long poll the test is
    // about.
    ASSERT_TRUE(transport->sendMessage(message(6)));
    ASSERT_TRUE(pumpUntil([&] { return serverPosts(responder) == 1; }));
    EXPECT_TRUE(staysFalse([&] { return serverPosts(responder) > 1; }, 200ms));
    // One millisecond short of the pause no new poll may appear; the next step completes the 2 s.
    clock.advance(std::chrono::milliseconds(1999));
    EXPECT_TRUE(staysFalse([&] { return serverPosts(responder) > 1; }, 100ms));
    clock.advance(std::chrono::milliseconds(1));
    // Answered with 200 at once (nothing held), and renewed at once each time.
    ASSERT_TRUE(pumpUntil([&] { return serverPosts(responder) >= 4; }));
    EXPECT_TRUE(transport->isConnected());
    EXPECT_FALSE(log->has(ITransport::OrvTE_Disconnect));
    EXPECT_EQ(responder.badRequests(), 0);
    transport->endSession();
    clock.restoreRealClock();
}

// A whole route over the client-server form: the rate limiter, the transport and the long poll,
// with a message going out and its echo coming back.
TEST_F(KALOHttpCsTransportTest, ARouteCarriesMessagesBothWays)
{
    // The handler needs the responder it is itself passed to. The pointer is filled in right after
    // construction, before a transport exists that could send a request.
    KaloHttpCsResponder* self = nullptr;
    KaloHttpCsResponder responder([&](HttpCsRequest const& request) {
        // The echo is queued before message 7 itself is answered, and travels back over the long
        // poll rather than in that answer.
        if (carriesService(request, 7))
            self->queueForServerPost(kaloElement(8, {{1, "echo of seven"}}));
        return openingAnswer(request);
    });
    self = &responder;
    configuration->setHttpConnectionServerPort(static_cast<short>(responder.port));
    NyxSharedPtr<KALONetworkController> const route(new KALONetworkController(0));
    NyxError error;
    // The controller makes the transport from the configuration, so mode, server and port must be
    // set by now.
    route->createTransport(configuration, {}, 0, error);
    route->setListener(log->weak());
    route->beginSession(error);
    ASSERT_EQ(error, NyxError());
    // The session was begun through the route, so begin() cannot be used here; the cast reaches
    // the inner transport, whose secret the responder has to know.
    teachSecret(*route->transport().dynamicCast<KALOHttpCsTransport>(), responder);
    ASSERT_TRUE(route->sendMessage(message(6)));
    ASSERT_TRUE(route->sendMessage(message(7)));
    ASSERT_TRUE(log->waitFor(ITransport::OrvTE_SendSucceeded, 2));
    // Two messages: the pre-login data from the first answer and the echo from the server-post
    // channel.
    ASSERT_TRUE(pumpUntil([&] { return received().size() == 2; }));
    EXPECT_EQ(received()[0]->header.service, SVC_PRELOGIN_DATA);
    EXPECT_EQ(UTF8Text(received()[1]->getField(1)), "echo of seven");
    EXPECT_EQ(route->getSessionID(), 42u);
    EXPECT_EQ(responder.badRequests(), 0);
    route->endSession();
}

TEST_F(KALOHttpCsTransportTest, ThroughTinyproxy)
{
    KaloHttpCsResponder responder(
        [](HttpCsRequest const&) { return HttpCsAnswer{"200 OK", clientPostAnswer("s-7")}; });
    // Declared before the proxy, so the directory outlives the process that was started in it.
    peer_test::TempDir dir;
    peer_test::TinyProxy proxy;
    if (!proxy.start(dir, {responder.port}))
        GTEST_SKIP() << "tinyproxy is not installed";
    // The proxy settings go in before transportTo builds the transport from the configuration.
    configuration->setHttpProxyEnabled(1);
    configuration->setHttpProxyServer(str("127.0.0.1"));
    configuration->setHttpProxyPort(static_cast<short>(proxy.port));
    NyxSharedPtr<KALOHttpCsTransport> const transport = transportTo(responder.port);
    begin(*transport, responder);
    ASSERT_TRUE(transport->sendMessage(message(6)));
    ASSERT_TRUE(log->waitFor(ITransport::OrvTE_SendSucceeded));
    EXPECT_EQ(transport->getSessionID(), 7u);
    // Exactly one request: this answer brings no user id, so no long poll opens, and the greeting
    // built in begin() was not sent.
    ASSERT_EQ(responder.requests().size(), 1u);
    // The proxy rewrites the client's "Connection: Close" in its own spelling.
    std::string const head = responder.requests()[0].head;
    EXPECT_NE(head.find("Connection: close\r\n"), std::string::npos) << head;
    transport->endSession();
}

}  // namespace
