// The embedded HTTP client against nginx, the embedded server, and scripted answers on loopback.

#include "kalo/HTTP/NyxHTTPClient.h"
#include "kalo/tests/NyxHTTPServerFixture.h"

#include "nyx/tests/NetworkTestSupport.h"
#include "testing/HttpPeers.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace net_test;
using namespace http_server_test;

// Upper bound for a wait on the peers; a passing test goes on as soon as its condition holds.
constexpr auto peerBound = 30s;

NyxSharedPtr<NyxString> str(std::string const& s) { return NyxString::make(s.c_str()); }

// One finished request. A result of 0 stands for a request that got no answer, and code is 0 when
// there was no response object.
struct Completion {
    unsigned int result;
    int code;
    std::string body;
};

// Keeps every completion with the body its target got.
class Completions : public NyxHTTPClientObserver {
public:
    std::vector<Completion> done;
    NyxSharedPtr<NyxDataSourceCache> cache;

    void OnConnect() override {}
    void OnDisconnect() override {}
    void OnRequestProgress(unsigned int, NyxHTTPMessageExchangeStatus, long long, long long) override {}
    void OnRequestComplete(unsigned int result, NyxSharedPtr<NyxHTTPResponse> response) override {
        // Stays empty when there is no response or when its content is not a buffer source.
        std::string body;
        // The qualified call picks the base class's GetContent whatever NyxHTTPResponse overrides.
        // A null buffer is replaced by an empty text, because assigning from a null pointer is
        // undefined.
        if (response)
            if (auto const buffer = response->NyxHTTPMessage::GetContent().dynamicCast<NyxBufferDataSource>())
                body.assign(buffer->GetBuffer() ? buffer->GetBuffer() : "", static_cast<std::size_t>(buffer->GetSize()));
        done.push_back({result, response ? response->GetResponseCode() : 0, body});
    }
};

// Gives each test a client with its own cache and one default observer. The client gets that
// observer as a weak pointer, so the fixture's own reference is what keeps it alive while requests
// run.
class NyxHTTPClientTest : public NetworkTest {
protected:
    void SetUp() override {
        NetworkTest::SetUp();
        client.reset(new NyxHTTPClient(cache));
        client->SetDefaultObserver(NyxWeakPtr<NyxHTTPClientObserver>(observer.get()));
    }
    void TearDown() override {
        // The client goes before the base class tears down, the reverse of SetUp, so it never
        // outlives what the base fixture set up for it.
        client.reset();
        NetworkTest::TearDown();
    }
    // Waits for at least count completions; a test that needs the exact number has to check the
    // size afterwards.
    bool waitForCompletions(std::size_t count) {
        return pumpUntil([&] { return observer->done.size() >= count; }, peerBound);
    }
    // Passes an empty observer, so the completion goes to the default one set in SetUp. With an
    // empty host the client takes the host from the url, while the port always comes from the
    // argument.
    unsigned int get(std::string const& url, unsigned short port, std::string const& host = "") {
        return client->Get(str(url), str(host), nullptr, 0, NyxWeakPtr<NyxHTTPClientObserver>(), port);
    }
    // A python server answering every connection with the bytes; the heads it received.
    bool scripted(peer_test::ScriptedServer& server, std::vector<std::string> const& pieces) {
        return server.start(m_dir, pieces);
    }

    NyxSharedPtr<NyxDataSourceCache> cache{new NyxDataSourceCache()};
    NyxSharedPtr<Completions> observer{new Completions()};
    NyxSharedPtr<NyxHTTPClient> client;
    peer_test::TempDir m_dir;
};

TEST(NyxHTTPClientURLTest, ParsesHostPortAndPath) {
    // The defaults let a row that must not parse name only its url. The rows show that a scheme,
    // both slashes and a path are required, that the scheme may be any text, and that a missing
    // port means 80.
    struct {
        char const* url;
        bool parses;
        char const* host = "";
        unsigned short port = 0;
        char const* path = "";
    } const cases[] = {
        {"http://h:8080/a?b", true, "h", 8080, "/a?b"},
        {"x://h/p", true, "h", 80, "/p"},
        {"http://h:/p", true, "h", 7, "/p"},  // an empty port leaves the port as it was
        {"http://h", false},
        {"http://h:81", false},
        {"://h/", false},
        {"http:/h/", false},
        {"", false},
    };
    for (auto const& c : cases) {
        NyxSharedPtr<NyxString> host, path;
        // Starts at 7, a value no url here contains, so the row with the empty port can prove that
        // ParseURL left it untouched.
        unsigned short port = 7;
        ASSERT_EQ(NyxHTTPClient::ParseURL(str(c.url), host, port, path), c.parses) << c.url;
        // What a failed parse leaves in the outputs is not part of the contract tested here.
        if (!c.parses)
            continue;
        EXPECT_EQ(text(host), c.host) << c.url;
        EXPECT_EQ(port, c.port) << c.url;
        EXPECT_EQ(text(path), c.path) << c.url;
    }
}

TEST_F(NyxHTTPClientTest, QueuedRequestsGoOneAfterTheOtherAndTheirPairsAreRemoved) {
    NyxSharedPtr<Listener> const server(new Listener());
    ASSERT_TRUE(server->listen());
    server->delegate->files["/f"] = "hello";
    server->delegate->files["/g"] = "world";
    unsigned short const port = static_cast<unsigned short>(server->port);
    EXPECT_EQ(get("http://127.0.0.1/f", port), 1u);
    EXPECT_EQ(get("http://127.0.0.1/g", port), 2u);
    EXPECT_EQ(get("http://127.0.0.1/none", port), 3u);
    // A refused url gets number 0, which no queued request has, and produces no completion: three
    // are awaited below, not four.
    EXPECT_EQ(get("http://127.0.0.1", port), 0u) << "no path: nothing is queued";
    ASSERT_TRUE(waitForCompletions(3));
    ASSERT_EQ(observer->done.size(), 3u);
    EXPECT_EQ(observer->done[0].body, "hello");
    EXPECT_EQ(observer->done[1].body, "world");
    EXPECT_EQ(observer->done[2].code, 404);
    EXPECT_EQ(observer->done[2].body, "") << "only a 200's body reaches the target";
    // The server saw the paths in the order of the Get calls.
    EXPECT_EQ(server->delegate->paths, (std::vector<std::string>{"/f", "/g", "/none"}));
    // Once a request is complete its number no longer leads to a target, so the body has to be
    // taken in the completion callback, as Completions does.
    for (unsigned int id : {1u, 2u, 3u})
        EXPECT_FALSE(cache->GetTarget(id)) << id;
}

TEST_F(NyxHTTPClientTest, SendsTheRequestLineLengthConnectionAndHost) {
    peer_test::ScriptedServer server;
    // Eight body bytes follow a declared length of 3, so a client that read until the close would
    // deliver abcEXTRA.
    ASSERT_TRUE(scripted(server, {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcEXTRA"}));
    get("http://h:8080/a?b", static_cast<unsigned short>(server.port), "127.0.0.1");
    ASSERT_TRUE(waitForCompletions(1));
    // The Host field names the port connected to, not the 8080 written in the url.
    EXPECT_EQ(server.received(), "GET http://h:8080/a?b HTTP/1.1\r\nContent-Length: 0\r\nConnection: close\r\nHost: "
                                 "127.0.0.1:" + std::to_string(server.port) + "\r\n\r\n")
        << "with a host argument the url is the target as it stands";
    EXPECT_EQ(observer->done[0].body, "abc") << "read to its length, not to the close";
}

TEST_F(NyxHTTPClientTest, AProxyGetsTheWholeURLAndOnlyTheHostsCookiesAreSent) {
    peer_test::ScriptedServer proxy;
    ASSERT_TRUE(scripted(proxy, {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}));
    client->SetProxy(str("127.0.0.1"), static_cast<unsigned short>(proxy.port));
    client->AddCookie(str("O=abc; path=/; domain=.elsewhere"), str(".origin.test"));
    client->AddCookie(str("X=other"), str(".other.test"));
    get("http://www.origin.test/x", 80);
    ASSERT_TRUE(waitForCompletions(1));
    // The request line keeps the full url and Host names the origin, although the connection goes
    // to the proxy. Port 80 is left out of Host.
    EXPECT_EQ(proxy.received(), "GET http://www.origin.test/x HTTP/1.1\r\nContent-Length: 0\r\nConnection: close\r\n"
                                "Cookie: O=abc\r\nHost: www.origin.test\r\n\r\n");
    EXPECT_EQ(observer->done[0].body, "ok");
}

TEST_F(NyxHTTPClientTest, ARequestWhoseConnectionEndsUnansweredEndsAndTheQueueGoesOn) {
    peer_test::ScriptedServer silent;
    // With no pieces to send, the server ends each connection without a single answer byte.
    ASSERT_TRUE(scripted(silent, {}));
    unsigned short const port = static_cast<unsigned short>(silent.port);
    get("http://127.0.0.1/a", port);
    get("http://127.0.0.1/b", port);
    ASSERT_TRUE(waitForCompletions(2));
    EXPECT_EQ(observer->done[0].result, 0u);
    EXPECT_EQ(observer->done[1].result, 0u);
    // The second request must really have been sent, not merely reported as failed together with
    // the first.
    EXPECT_NE(silent.received().find("GET /b HTTP/1.1"), std::string::npos);
}

TEST_F(NyxHTTPClientTest, ReadsChunkedAndCloseDelimitedBodiesFromNginx) {
    peer_test::TempDir dir;
    std::filesystem::create_directories(dir.path() / "www");
    // The repeating alphabet ties each byte to its position, so a piece lost, doubled or swapped
    // is likely to show in the comparison, which equal bytes would hide.
    std::string body;
    for (int i = 0; i < 50000; ++i)
        body += static_cast<char>('a' + i % 26);
    dir.write("www/big.txt", body);
    peer_test::NginxServer nginx;
    if (!nginx.start(dir, dir.file("www")))
        GTEST_SKIP() << "nginx (Debian package nginx-light) is not installed or did not start";
    unsigned short const port = static_cast<unsigned short>(nginx.port);
    get("http://127.0.0.1/chunked/big.txt", port);
    get("http://127.0.0.1/big.txt", port);
    // The same file is fetched by two paths, so both ways of framing the body must give identical
    // bytes.
    ASSERT_TRUE(waitForCompletions(2));
    EXPECT_EQ(observer->done[0].code, 200);
    EXPECT_EQ(observer->done[0].body, body);
    EXPECT_EQ(observer->done[1].body, body);
}

// A server that takes an upload as fast as it is sent (socat, here keeping what it gets) would
// keep the socket from ever filling: the body goes out in slices of the loop's time.
TEST_F(NyxHTTPClientTest, ABodyTheServerKeepsTakingIsSentInSlicesOfTheLoop) {
    std::string const socat = peer_test::findProgram("socat");
    // A missing tool skips the test instead of failing it.
    if (socat.empty())
        GTEST_SKIP() << "socat is not installed";
    int const port = peer_test::freeLoopbackPort();
    peer_test::PeerProcess server;
    // A process for each connection (the probe of the port is one), all writing to the one output.
    ASSERT_TRUE(server.start({socat, "-u", "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork", "STDOUT"},
                             m_dir.file("taken")));
    // The port is only known to be free beforehand; the request must wait until socat really
    // listens, or it could be refused.
    ASSERT_TRUE(server.waitForPort(port));
    orvcl::sys::scoped_manual_clock clock;
    // The source and mostReadsInAPass share this counter, which is how reads are matched to passes
    // of the loop.
    int reads = 0;
    std::string const body = slowBody();
    client->Post(str("http://127.0.0.1/upload"), str(""), NyxSharedPtr<NyxDataSource>(new SlowSource(body, clock, reads)), 0,
                 NyxWeakPtr<NyxHTTPClientObserver>(), static_cast<unsigned short>(port));
    // The head, then the whole body.
    auto const arrived = [&] {
        std::error_code missing;
        // On an error file_size returns the largest value of its type, which passes the size
        // comparison; the error code has to be tested as well.
        if (std::filesystem::file_size(m_dir.file("taken"), missing) <= body.size() || missing)
            return false;
        std::ifstream in(m_dir.file("taken"), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {}).ends_with(body);
    };
    // The helper returns a count and not whether the body came, so arrival is checked separately
    // below. Without that check a transfer that stalled early could pass with a low count.
    int const longest = mostReadsInAPass(reads, arrived);
    EXPECT_TRUE(arrived()) << "the body did not arrive whole";
    EXPECT_LE(longest, maxReadsInASlice);
}

}  // namespace
