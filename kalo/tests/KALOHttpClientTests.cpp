// The one-request HTTP client: immediate errors, answers in memory and into a stream, progress of
// the request body, the body cap and refused connections, against scripted answers on loopback.

#include "kalo/Transport/KALOHttpClient.h"

#include "http/OrvHTTPErrors.h"
#include "nyx/Errors/NyxCommonErrors.h"
#include "nyx/tests/NetworkTestSupport.h"
#include "testing/HttpPeers.h"

#include <gtest/gtest.h>

namespace {

using namespace net_test;

NyxSharedPtr<NyxString> str(std::string const& text) { return NyxString::make(text.c_str()); }

std::string bytesOf(NyxSharedPtr<NyxBuffer<char>> const& buffer)
{
    return buffer && buffer->data() ? std::string(buffer->data(), buffer->length()) : std::string();
}

std::string answer(std::string const& body, std::string const& status = "200 OK")
{
    return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

NyxSharedPtr<OrvHTTPRequest> request(std::string const& url, std::string const& body = {})
{
    NyxSharedPtr<OrvHTTPRequest> made(new OrvHTTPRequest());
    NyxSharedPtr<OrvHTTPURL> parsed(new OrvHTTPURL());
    NyxError error;
    parsed->parse(str(url), error);
    made->setURL(parsed);
    made->setHost(parsed->host());
    if (!body.empty()) {
        made->setMethod("POST");
        NyxSharedPtr<NyxBuffer<char>> const bytes(new NyxBuffer<char>());
        bytes->append(body.data(), static_cast<std::uint32_t>(body.size()));
        made->setBody(NyxSharedPtr<NyxStream>(new KALOBufferStream(bytes)));
    }
    return made;
}

class KALOHttpClientTest : public ListeningTest {
protected:
    static void SetUpTestSuite()
    {
        ListeningTest::SetUpTestSuite();
        OrvHTTPClient::nyxInit();
    }
    void SetUp() override
    {
        ListeningTest::SetUp();
        client = listened(new KALOHttpClient(NyxSharedPtr<NyxLogLogger>()));
    }
    std::string urlOf(peer_test::ScriptedServer const& server) const
    {
        return "http://127.0.0.1:" + std::to_string(server.port) + "/path?q=1";
    }
    bool ended() const { return log->has(KALOHttpClient::SuccessEvent) || log->has(KALOHttpClient::FailureEvent); }

    NyxSharedPtr<KALOHttpClient> client;
    peer_test::TempDir m_dir;
};

TEST_F(KALOHttpClientTest, ImmediateErrorsPostNoEvent)
{
    struct Case {
        char const* url;
        char const* proxy;
        NyxError error;
    } const cases[] = {
        {"/no-scheme", nullptr, NyxCommonErrors::FND_commonInvalidParameter},
        {"http://127.0.0.1:9/", "no-colon", NyxCommonErrors::FND_netInvalidConnectionString},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.url);
        client->setProxyConnectionString(c.proxy ? str(c.proxy) : NyxSharedPtr<NyxString>());
        NyxError error;
        client->execute(request(c.url), error);
        EXPECT_EQ(error, c.error);
        EXPECT_FALSE(client->request());
    }
    NyxError error;
    client->execute(NyxSharedPtr<OrvHTTPRequest>(), error);
    EXPECT_EQ(error, NyxCommonErrors::FND_commonInvalidParameter);
    EXPECT_TRUE(staysFalse([&] { return !log->events().empty(); }, 100ms));
}

TEST_F(KALOHttpClientTest, AnswerInMemoryWithItsStatusAndProgressOfTheRequestBody)
{
    peer_test::ScriptedServer server;
    ASSERT_TRUE(server.start(m_dir, {answer("not here", "404 Not Found")}));
    NyxSharedPtr<OrvHTTPRequest> const sent = request(urlOf(server), "0123456789");
    NyxError error;
    client->execute(sent, error);
    ASSERT_EQ(error, NyxError());
    EXPECT_TRUE(sent->body().dynamicCast<KALOProgressWrapperStream>());
    ASSERT_TRUE(pumpUntil([&] { return ended(); }, 30s));
    ASSERT_TRUE(log->has(KALOHttpClient::SuccessEvent));
    EXPECT_TRUE(log->has(KALOHttpClient::ResponseEvent));
    EXPECT_EQ(client->code(error), 404);
    EXPECT_EQ(client->codeString(error)->toUTF8()->data(), std::string("Not Found"));
    EXPECT_EQ(bytesOf(client->body(error)), "not here");
    EXPECT_EQ(error, NyxError());
    EXPECT_EQ(log->count(KALOHttpClient::ReceiveProgressEvent), 0u);
    unsigned int lastRead = 0;
    for (auto const& event : log->events())
        if (event.code == KALOHttpClient::SendProgressEvent)
            lastRead = event.parameter;
    EXPECT_EQ(lastRead, 10u);
    std::string const head = server.received();
    EXPECT_NE(head.find("POST /path?q=1 HTTP/1.1\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("Connection: Close"), std::string::npos) << head;

    // A request already wrapped is not wrapped again.
    NyxSharedPtr<NyxStream> const wrapper = sent->body();
    client->execute(sent, error);
    EXPECT_EQ(sent->body().get(), wrapper.get());
    ASSERT_TRUE(pumpUntil([&] { return log->count(KALOHttpClient::SuccessEvent) == 2; }, 30s));
}

// The answer's body comes in two parts and fills the cap exactly.
TEST_F(KALOHttpClientTest, WithoutProgressNeitherBodyIsWrappedAndOnlyTheEndIsPosted)
{
    peer_test::ScriptedServer server;
    ASSERT_TRUE(server.start(m_dir, {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nplain", "-more"}));
    client->setReportsProgress(false);
    client->setMaxBodySize(10);
    NyxSharedPtr<OrvHTTPRequest> const sent = request(urlOf(server), "0123456789");
    NyxSharedPtr<NyxStream> const body = sent->body();
    NyxError error;
    client->execute(sent, error);
    ASSERT_TRUE(pumpUntil([&] { return ended(); }, 30s));
    ASSERT_TRUE(log->has(KALOHttpClient::SuccessEvent));
    EXPECT_EQ(sent->body().get(), body.get());
    EXPECT_EQ(bytesOf(client->body(error)), "plain-more");
    for (char const* const progress :
         {KALOHttpClient::ResponseEvent, KALOHttpClient::SendProgressEvent, KALOHttpClient::ReceiveProgressEvent})
        EXPECT_FALSE(log->has(progress)) << progress;
    EXPECT_NE(server.received().find("\r\n\r\n0123456789"), std::string::npos);
}

TEST_F(KALOHttpClientTest, BodyStreamTakesTheAnswerAndMemoryHasNone)
{
    peer_test::ScriptedServer server;
    ASSERT_TRUE(server.start(m_dir, {answer("into the stream")}));
    NyxSharedPtr<NyxBuffer<char>> const target(new NyxBuffer<char>());
    client->setBodyStream(NyxSharedPtr<NyxStream>(new KALOBufferStream(target)));
    NyxError error;
    client->execute(request(urlOf(server)), error);
    ASSERT_TRUE(pumpUntil([&] { return ended(); }, 30s));
    ASSERT_TRUE(log->has(KALOHttpClient::SuccessEvent));
    EXPECT_EQ(bytesOf(target), "into the stream");
    EXPECT_EQ(client->code(error), 200);
    EXPECT_FALSE(client->body(error));
    EXPECT_EQ(error, OrvHTTPErrors::InvalidState);
}

// A refused connection reports the library's failure as an unknown error, and so does a body cut
// short; a body over the cap fails with the error of a refused write. The same holds whether the
// body is copied through a progress wrapper or read straight into memory.
TEST_F(KALOHttpClientTest, FailuresEndWithOneFailureEventAndNoAnswer)
{
    peer_test::ScriptedServer big;
    ASSERT_TRUE(big.start(m_dir, {answer(std::string(200, 'x'))}));
    peer_test::ScriptedServer cut;
    ASSERT_TRUE(cut.start(m_dir, {"HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nshort"}));
    int const refusedPort = peer_test::freeLoopbackPort();
    struct Case {
        std::string url;
        bool progress;
        NyxError expected;
    } const cases[] = {
        {urlOf(big), true, NyxCommonErrors::FND_streamWriteError},
        {urlOf(big), false, NyxCommonErrors::FND_streamWriteError},
        {urlOf(cut), true, NyxCommonErrors::FND_commonUnknownError},
        {urlOf(cut), false, NyxCommonErrors::FND_commonUnknownError},
        {"http://127.0.0.1:" + std::to_string(refusedPort) + "/", true, NyxCommonErrors::FND_commonUnknownError},
    };
    for (auto const& [url, progress, expected] : cases) {
        SCOPED_TRACE(url + (progress ? " with progress" : " without progress"));
        NyxSharedPtr<EventLog> const events(new EventLog);
        client->setListener(events->weak());
        client->setReportsProgress(progress);
        client->setMaxBodySize(100);
        NyxError error;
        client->execute(request(url), error);
        ASSERT_EQ(error, NyxError());
        ASSERT_TRUE(events->waitFor(KALOHttpClient::FailureEvent));
        EXPECT_TRUE(staysFalse([&] { return events->count(KALOHttpClient::FailureEvent) > 1; }, 100ms));
        EXPECT_FALSE(events->has(KALOHttpClient::SuccessEvent));
        auto const& failure = events->events().back();
        auto const reason = failure.payload.dynamicCast<NyxEventDataHolder<NyxError>>();
        ASSERT_TRUE(reason);
        EXPECT_EQ(reason->m_value, expected);
        EXPECT_EQ(client->code(error), 0);
        EXPECT_EQ(error, OrvHTTPErrors::InvalidState);
    }
}

TEST(KALOCookieJarTest, ValueEndsAtTheFirstSemicolon)
{
    for (auto const& [text, value] : std::vector<std::pair<std::string, std::string>>{
             {"a=b", "a=b"}, {"a=b; path=/", "a=b"}, {";x", ""}, {"", ""}}) {
        auto const got = KALOCookieJar::getCookieValue(str(text))->toUTF8();
        EXPECT_EQ(std::string(got->data() ? got->data() : "", got->length()), value) << text;
    }
}

}  // namespace
