/*
 * Runs OrvHTTPClient against real servers and proxies first, then against scripted peers and bare
 * sockets where the exact bytes or their timing matter. Most tests call run(), which gives back an
 * Exchange with the event, the response, the body and the body's error. A request that breaks
 * before its head is complete ends in a FailureEvent; one that breaks later has already given its
 * ResponseEvent, and the error comes with the end of the body. Tests that step in midway call
 * start() and pump events themselves, with m_client and m_log as the shared state between the
 * steps.
 */
#include "http/OrvHTTPClient.h"
#include "http/OrvHTTPErrors.h"
#include "http/tests/HttpPeerTestSupport.h"
#include "http/tests/HttpTestSupport.h"
#include "nyx/Errors/NyxCommonErrors.h"
#include "nyx/Network/NyxTCPConnection.h"
#include "nyx/Streams/NyxBufferStream.h"
#include "nyx/tests/ManualTimerClock.h"
#include "platform/NyxSSL/NyxSSLErrors.h"
#include "testing/LoginService.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <fstream>

#include <gtest/gtest.h>

namespace {

using namespace http_test;

using OrvHTTPClientTest = PeerTest;

TEST_F(OrvHTTPClientTest, GetsLengthFramedAndChunkedBodiesWithAndWithoutKeepAlive) {
    // The second target has no leading slash, yet has to reach the same file as the first.
    struct {
        int port;
        char const* target;
        bool chunked;
    } const cases[] = {
        {peers().nginx.port, "/one.txt", false},
        {peers().nginx.closePort, "one.txt", false},
        {peers().nginx.port, "/chunked/one.txt", true},
        {peers().nginx.closePort, "/chunked/one.txt", true},
    };
    for (auto const& c : cases) {
        Exchange const exchange = run("127.0.0.1", c.port, c.target);
        ASSERT_EQ(exchange.code, OrvHTTPClient::ResponseEvent) << c.target;
        EXPECT_EQ(exchange.response->code(), 200u);
        EXPECT_EQ(exchange.body, peers().oneKiB) << c.target;
        EXPECT_TRUE(exchange.bodyEnded);
        EXPECT_EQ(exchange.bodyError, NyxError());
        // The header proves that the chunked cases really were chunked; otherwise equal bodies
        // would say nothing about the decoder.
        EXPECT_EQ(static_cast<bool>(exchange.response->header(str("transfer-encoding"))), c.chunked) << c.target;
    }
}

TEST_F(OrvHTTPClientTest, DeliversErrorStatusesAsResponses) {
    Exchange const exchange = run("localhost", peers().nginx.port, "/missing.txt");
    ASSERT_EQ(exchange.code, OrvHTTPClient::ResponseEvent);
    EXPECT_EQ(exchange.response->code(), 404u);
    EXPECT_NE(exchange.body.find("404"), std::string::npos);
}

// The test sets no length. The client counts the three bytes of the stream and puts the header
// into the caller's own request object, where it is read back at the end.
TEST_F(OrvHTTPClientTest, SendsABodyWithItsLength) {
    NyxSharedPtr<OrvHTTPRequest> request(new OrvHTTPRequest());
    request->setMethod("POST");
    NyxSharedPtr<NyxBuffer<char>> body(new NyxBuffer<char>());
    body->append("abc", 3);
    request->setBody(NyxSharedPtr<NyxStream>(new NyxBufferStream<char>(body)));
    // nginx refuses POST to a static file with 405 after reading the body.
    Exchange const exchange = run("127.0.0.1", peers().nginx.port, "/hello.txt", request);
    ASSERT_EQ(exchange.code, OrvHTTPClient::ResponseEvent);
    EXPECT_EQ(exchange.response->code(), 405u);
    EXPECT_EQ(text(request->header(str("Content-Length"))), "3");
}

// A refused connection has to come back as an event like other failures, so that a caller waiting
// for one is not left hanging.
TEST_F(OrvHTTPClientTest, FailsWhenNothingListens) {
    Exchange const exchange = run("127.0.0.1", peer_test::freeLoopbackPort(), "/");
    EXPECT_EQ(exchange.code, OrvHTTPClient::FailureEvent);
}

TEST_F(OrvHTTPClientTest, SpeaksTLSToAVerifiedServer) {
    Exchange const exchange = run("localhost", peers().nginx.tlsPort, "/one.txt", secureRequest());
    ASSERT_EQ(exchange.code, OrvHTTPClient::ResponseEvent);
    EXPECT_EQ(exchange.response->code(), 200u);
    EXPECT_EQ(exchange.body, peers().oneKiB);
}

// Both servers are reached as "localhost". The first certificate is signed by the trusted
// authority but names elsewhere.example, so only the name check can reject it; the second fails on
// its issuer. The two reasons must stay distinct up to the listener.
TEST_F(OrvHTTPClientTest, ATLSFailureKeepsItsReason) {
    // A certificate from the trusted authority for another name, and one from no authority.
    peer_test::TempDir const& dir = peers().dir;
    std::string const openssl = peer_test::findProgram("openssl");
    // The alternative name is added at signing through -extfile, since the signing request carries
    // only the subject.
    dir.write("elsewhere.ext", "subjectAltName=DNS:elsewhere.example\n");
    ASSERT_EQ(peer_test::runToEnd({openssl, "req", "-newkey", "rsa:2048", "-nodes", "-keyout", dir.file("elsewhere.key"),
                                   "-out", dir.file("elsewhere.csr"), "-subj", "/CN=elsewhere.example"}), 0);
    ASSERT_EQ(peer_test::runToEnd({openssl, "x509", "-req", "-in", dir.file("elsewhere.csr"), "-CA",
                                   peers().certificates.authority, "-CAkey", dir.file("ca.key"), "-CAcreateserial",
                                   "-out", dir.file("elsewhere.pem"), "-days", "2", "-extfile", dir.file("elsewhere.ext")}),
              0);
    struct {
        std::string certificate;
        std::string key;
        char const* reason;
    } const cases[] = {
        {dir.file("elsewhere.pem"), dir.file("elsewhere.key"), NyxSSLErrors::HostNameMismatch},
        {peers().certificates.strangerCertificate, peers().certificates.strangerKey, NyxSSLErrors::CertificateRejected},
    };
    for (auto const& c : cases) {
        peer_test::PeerProcess server;
        int const port = peer_test::freeLoopbackPort();
        // Connecting before the server listens would also give a FailureEvent, but with the reason
        // of a refused connection, so the port is awaited first.
        ASSERT_TRUE(server.start({openssl, "s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-cert",
                                  c.certificate, "-key", c.key, "-www", "-quiet"}) &&
                    server.waitForPort(port));
        Exchange const exchange = run("localhost", port, "/", secureRequest());
        ASSERT_EQ(exchange.code, OrvHTTPClient::FailureEvent) << c.reason;
        // The payload of a FailureEvent is a holder around the error. The cast gives an empty
        // reference for another payload type, hence the check before m_value is read.
        auto const holder = exchange.payload.dynamicCast<NyxEventDataHolder<NyxError>>();
        ASSERT_TRUE(holder);
        EXPECT_EQ(holder->m_value, NyxError(c.reason));
    }
}

TEST_F(OrvHTTPClientTest, ATLSSessionThatStopsInsideABodyFailsIt) {
    // A TLS peer over OpenSSL that sends the answer and then closes the session, or only drops
    // the connection beneath it.
    using End = peer_test::LoginService::End;
    if (peer_test::findProgram("python3").empty())
        GTEST_SKIP() << "python3 is missing";
    peer_test::LoginService peer;
    ASSERT_TRUE(peer.start(peers().dir, peers().certificates.serverCertificate, peers().certificates.serverKey));
    // The head stops before its empty line, so that each case can add its own framing header. A
    // case that adds just the empty line has a body that lasts until the connection ends.
    std::string const head = "HTTP/1.1 200 OK\r\n";
    // Whether a drop matters depends on the framing. With 10 of 100 bytes, or no last chunk, the
    // body is plainly short. With no framing at all, only a proper TLS close marks the end, so
    // "/dropped" fails where "/closed" succeeds. With a length of 3 and "abc" received, the body
    // is already whole and the drop means nothing.
    struct {
        char const* path;
        std::vector<std::string> pieces;
        End end;
        char const* error;
        char const* body;
    } const cases[] = {
        {"/short", {head + "Content-Length: 100\r\n\r\n", "0123456789"}, End::Drop, OrvHTTPErrors::TruncatedBody, "0123456789"},
        {"/unfinished", {head + "Transfer-Encoding: chunked\r\n\r\n", "5\r\nhello\r\n"}, End::Drop,
         OrvHTTPErrors::TruncatedBody, "hello"},
        {"/dropped", {head + "\r\n", "to the"}, End::Drop, OrvHTTPErrors::TruncatedBody, "to the"},
        {"/closed", {head + "\r\n", "to the end"}, End::Close, nullptr, "to the end"},
        {"/whole", {head + "Content-Length: 3\r\n\r\n", "abc"}, End::Drop, nullptr, "abc"},
    };
    for (auto const& c : cases) {
        peer.answer(c.path, c.pieces, c.end);
        Exchange const exchange = run("localhost", peer.port, c.path, secureRequest());
        ASSERT_EQ(exchange.code, OrvHTTPClient::ResponseEvent) << c.path;
        // The head was complete in each case, so the response is delivered and the bytes that came
        // before the break are kept; the error arrives with the end of the body.
        EXPECT_TRUE(exchange.bodyEnded) << c.path;
        EXPECT_EQ(exchange.body, c.body) << c.path;
        EXPECT_EQ(exchange.bodyError, c.error ? NyxError(c.error) : NyxError()) << c.path;
    }
}

TEST_F(OrvHTTPClientTest, ThroughAProxyKeepsThePortAndTunnelsTLS) {
    // For plain HTTP the proxy gets the whole address in the request line. nginx listens on a port
    // of its own choosing here, so a client that left the port out would not reach it.
    Exchange plain = run("127.0.0.1", peers().nginx.port, "/hello.txt", nullptr, through(peers().proxy));
    ASSERT_EQ(plain.code, OrvHTTPClient::ResponseEvent);
    EXPECT_EQ(plain.response->code(), 200u);
    EXPECT_EQ(plain.body, "hello, world\n");

    Exchange secure = run("localhost", peers().nginx.tlsPort, "/one.txt", secureRequest(), through(peers().proxy));
    ASSERT_EQ(secure.code, OrvHTTPClient::ResponseEvent);
    EXPECT_EQ(secure.response->code(), 200u);
    EXPECT_EQ(secure.body, peers().oneKiB);
    // The proxy's answer that opens the tunnel is a complete HTTP response too, but it belongs to
    // the client alone: the listener must see just the one from the server inside.
    EXPECT_EQ(secure.responses, 1u);
}

// The recorder is set up before the first request, so the check at the end covers the plain
// request, the tunnel and the refused attempt.
TEST_F(OrvHTTPClientTest, AnswersAProxyChallengeOnceWithBasicCredentials) {
    LogRecorder log;
    auto const config = through(peers().guardedProxy, Peers::proxyUser, Peers::proxyPassword);
    Exchange const right = run("127.0.0.1", peers().nginx.port, "/hello.txt", nullptr, config);
    ASSERT_EQ(right.code, OrvHTTPClient::ResponseEvent);
    EXPECT_EQ(right.response->code(), 200u);
    // The first round trip ends in the proxy's challenge. The client answers that itself, so the
    // listener sees one response, the final one.
    EXPECT_EQ(right.responses, 1u);

    Exchange const tunnel = run("localhost", peers().nginx.tlsPort, "/hello.txt", secureRequest(), config);
    ASSERT_EQ(tunnel.code, OrvHTTPClient::ResponseEvent);
    EXPECT_EQ(tunnel.response->code(), 200u);

    Exchange const wrong = run("127.0.0.1", peers().nginx.port, "/hello.txt", nullptr,
                               through(peers().guardedProxy, Peers::proxyUser, "wrong"));
    // Refused credentials are not sent again: the proxy's refusal (tinyproxy says 401) is delivered.
    ASSERT_EQ(wrong.code, OrvHTTPClient::ResponseEvent);
    EXPECT_TRUE(wrong.response->code() == 401u || wrong.response->code() == 407u) << wrong.response->code();
    EXPECT_EQ(wrong.responses, 1u);

    // The password travels as base64, in which its plain text would not be found. The search for
    // "Basic " catches a logged header in that form.
    for (auto const& line : log.lines()) {
        EXPECT_EQ(line.find(Peers::proxyPassword), std::string::npos) << line;
        EXPECT_EQ(line.find("Basic "), std::string::npos) << line;
    }
}

// A scripted peer, for the wire form the client writes and for answers no real server gives.
class OrvHTTPClientScriptedTest : public PeerTest {
protected:
    // Without a config the client goes straight to the scripted server. With one, the server plays
    // the proxy: its address goes into the config, and the request names port 8080, where this
    // test runs nothing. A test that needs a config but no proxy has to call run() itself.
    Exchange answer(std::vector<std::string> const& pieces, char const* target = "/x",
                    NyxSharedPtr<OrvHTTPConnectionConfig> config = nullptr, char const* host = "127.0.0.1") {
        // Each call replaces the server of the one before, so received() tells only of the latest
        // exchange.
        m_server = std::make_unique<peer_test::ScriptedServer>();
        EXPECT_TRUE(m_server->start(peers().dir, pieces));
        if (config)
            config->setProxyConnectionString(str(("127.0.0.1:" + std::to_string(m_server->port)).c_str()), m_error);
        return run(host, config ? 8080 : m_server->port, target, nullptr, config);
    }
    std::string received() const { return m_server->received(); }

    std::unique_ptr<peer_test::ScriptedServer> m_server;
    NyxError m_error;
};

// The length is fixed, so a body sent after this head must have five bytes, as "hello", "first"
// and "other" do.
std::string const okHead = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n";

TEST_F(OrvHTTPClientScriptedTest, WritesTheRequestHeadByteForByte) {
    // The comparison is exact: a slash is put before the target, Host carries the port because it
    // is not the default one, and no other header goes out. Any header the client starts to send
    // by default will fail here.
    Exchange const exchange = answer({okHead + "hello"}, "index.html?q=1");
    ASSERT_EQ(exchange.code, OrvHTTPClient::ResponseEvent);
    EXPECT_EQ(exchange.body, "hello");
    EXPECT_EQ(received(), "GET /index.html?q=1 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(m_server->port) + "\r\n\r\n");
}

// A short body leaves in the head's write, so that the server has it in the read that ends the
// head; a body too long for that follows the head whole, its writes going out without waiting for
// the acknowledgement of the earlier ones.
TEST_F(OrvHTTPClientScriptedTest, AShortBodyArrivesWithItsHead) {
    for (std::size_t const size : {std::size_t(3), std::size_t(200 * 1024)}) {
        std::string const payload(size, 'b');
        NyxSharedPtr<OrvHTTPRequest> request(new OrvHTTPRequest());
        request->setMethod("POST");
        request->setBody(NyxSharedPtr<NyxStream>(new NyxBufferStream<char>(payload.data(), std::uint32_t(size))));
        m_server = std::make_unique<peer_test::ScriptedServer>();
        ASSERT_TRUE(m_server->start(peers().dir, {okHead + "hello"}));
        // The test makes the connection itself and hands it over in the config, so that it can
        // still ask for the socket's option after the exchange.
        NyxSharedPtr<OrvHTTPConnectionConfig> config(new OrvHTTPConnectionConfig());
        NyxSharedPtr<NyxTCPConnection> const connection = NyxTCPConnection::createNetworkConnection();
        config->connection = connection;
        Exchange const exchange = run("127.0.0.1", m_server->port, "/x", request, config);
        ASSERT_EQ(exchange.code, OrvHTTPClient::ResponseEvent) << size;
        NyxError error;
        // 1000 merely separates the two sizes of this test; it is not the client's own limit. For
        // the long body the option must be on, since otherwise the system may hold back a small
        // write until earlier data is acknowledged. For the short one there is a single write and
        // nothing to hurry.
        EXPECT_EQ(connection->noDelay(error), size > 1000 ? 1 : 0) << size;
        std::string const head = "POST /x HTTP/1.1\r\nContent-Length: " + std::to_string(size) +
                                 "\r\nHost: 127.0.0.1:" + std::to_string(m_server->port) + "\r\n\r\n";
        // Of the long body just the head is compared: what counts is that it comes first and in
        // one piece.
        if (size < 1000)
            EXPECT_EQ(received(), head + payload);
        else
            EXPECT_EQ(received().substr(0, head.size()), head);
    }
}

// One client, request after request, as a caller that reuses it: each request reaches the server
// that its own host and port name, whether the last one went to the same address or not.
TEST_F(OrvHTTPClientScriptedTest, RequestsOfOneClientReachTheServerEachNames) {
    peer_test::ScriptedServer first;
    peer_test::ScriptedServer second;
    ASSERT_TRUE(first.start(peers().dir, {okHead + "first"}));
    ASSERT_TRUE(second.start(peers().dir, {okHead + "other"}));
    // The steps repeat an address, change the port, reach the first server under another name and
    // then return to the second. A connection or address kept from the step before would lead to
    // the wrong body.
    struct {
        char const* host;
        int port;
        char const* body;
    } const steps[] = {
        {"127.0.0.1", first.port, "first"}, {"127.0.0.1", first.port, "first"}, {"127.0.0.1", second.port, "other"},
        {"localhost", first.port, "first"}, {"127.0.0.1", second.port, "other"},
    };
    m_client.reset(new OrvHTTPClient());
    for (auto const& step : steps) {
        // A new log for each step keeps events of the previous request from being taken for this
        // one's. The client gets a weak reference, so m_log has to hold the log for as long as
        // events are awaited.
        m_log.reset(new EventLog());
        m_client->setListener(m_log->weak());
        m_client->disconnect();
        NyxError error;
        m_client->connect(str(step.host), static_cast<unsigned short>(step.port), error);
        m_client->executeRequest(str("/x"), nullptr, error);
        ASSERT_EQ(error, NyxError()) << step.host << ":" << step.port;
        Exchange const exchange = awaitExchange(m_log);
        ASSERT_EQ(exchange.code, OrvHTTPClient::ResponseEvent) << step.host << ":" << step.port;
        EXPECT_EQ(exchange.body, step.body) << step.host << ":" << step.port;
    }
    // Counts request lines in what a server received. Three steps name the first server and two
    // the second, so a request that was repeated or went astray changes a count even where the
    // bodies match.
    auto const requests = [](std::string const& received) {
        std::size_t count = 0;
        for (std::size_t at = received.find("GET /x "); at != std::string::npos; at = received.find("GET /x ", at + 1))
            ++count;
        return count;
    };
    EXPECT_EQ(requests(first.received()), 3u);
    EXPECT_EQ(requests(second.received()), 2u);
}

TEST_F(OrvHTTPClientScriptedTest, LogsTargetsMaskedAndTakesANewIdOnDisconnect) {
    LogRecorder log;
    Exchange const exchange = answer({okHead + "hello"}, "/login?user=bob&passwd=hunter2&token=t0ken");
    ASSERT_EQ(exchange.code, OrvHTTPClient::ResponseEvent);
    // This comes before the searches for the secrets, which would also succeed if the target were
    // not logged at all.
    EXPECT_TRUE(log.contains("passwd=XXX&token=XXX")) << "the target is logged, masked";
    for (auto const& line : log.lines()) {
        EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
        EXPECT_EQ(line.find("t0ken"), std::string::npos) << line;
    }
    // The id is read after the exchange has ended, so the change can come only from the
    // disconnect.
    unsigned int const before = m_client->id();
    m_client->disconnect();
    EXPECT_NE(m_client->id(), before);
}

TEST_F(OrvHTTPClientScriptedTest, ThroughAProxyTheTargetKeepsItsPortAndTheHostIsNotLookedUp) {
    // The name is the proxy's to resolve: this machine does not know it.
    NyxSharedPtr<OrvHTTPConnectionConfig> config(new OrvHTTPConnectionConfig());
    // Names under .invalid are reserved and never resolve, so a lookup on this machine would end
    // the request before it reached the proxy. The port 8080 that answer() passes must appear both
    // in the address and in Host.
    Exchange const exchange = answer({okHead + "hello"}, "/a", config, "only-the-proxy-knows.invalid");
    ASSERT_EQ(exchange.code, OrvHTTPClient::ResponseEvent);
    EXPECT_EQ(received(), "GET http://only-the-proxy-knows.invalid:8080/a HTTP/1.1\r\n"
                          "Host: only-the-proxy-knows.invalid:8080\r\n\r\n");
}

TEST_F(OrvHTTPClientScriptedTest, AServersOwn407IsDeliveredAndGetsNoCredentials) {
    // This config has credentials but no proxy. run() is called directly, because answer() would
    // turn the server into the proxy and make its 407 a challenge worth answering.
    NyxSharedPtr<OrvHTTPConnectionConfig> direct(new OrvHTTPConnectionConfig());
    direct->proxyUserName = mstr("user");
    direct->proxyPassword = mstr("password");
    m_server = std::make_unique<peer_test::ScriptedServer>();
    ASSERT_TRUE(m_server->start(peers().dir, {"HTTP/1.1 407 Auth\r\nProxy-Authenticate: Basic realm=\"r\"\r\n"
                                              "Content-Length: 0\r\n\r\n"}));
    Exchange const exchange = run("127.0.0.1", m_server->port, "/", nullptr, direct);
    ASSERT_EQ(exchange.code, OrvHTTPClient::ResponseEvent);
    EXPECT_EQ(exchange.response->code(), 407u);
    EXPECT_EQ(received().find("Proxy-Authorization"), std::string::npos);
    // The first and the last match are at the same place when the text occurs once.
    EXPECT_EQ(received().find("GET"), received().rfind("GET")) << "sent once";
}

TEST_F(OrvHTTPClientScriptedTest, CredentialsAreForgottenWhenTheProxyChanges) {
    std::string const challenge =
        "HTTP/1.1 407 Auth\r\nProxy-Authenticate: basic realm=\"r\"\r\nContent-Length: 0\r\n\r\n";
    NyxSharedPtr<OrvHTTPConnectionConfig> config(new OrvHTTPConnectionConfig());
    // Joined by a colon these make 43 + 1 + 42 = 86 bytes, or 116 characters of base64. Encoders
    // that follow MIME break lines after 76, and a break inside the value would cut the header in
    // two.
    config->proxyUserName = mstr("a-rather-long-user-name-for-one-base64-line");
    config->proxyPassword = mstr("and-an-equally-long-password-to-go-with-it");
    Exchange first = answer({challenge}, "/a", config);
    ASSERT_EQ(first.code, OrvHTTPClient::ResponseEvent);
    // Answered once, on one header line, then the second 407 is delivered.
    EXPECT_EQ(received().find("Proxy-Authorization: Basic YS1yYXRoZXItbG9uZy"), received().rfind("Proxy-Authorization"));
    // The comparison above would also hold if neither text were found; this line rules that out.
    EXPECT_NE(received().find("Proxy-Authorization: Basic "), std::string::npos);

    // The same client through another proxy starts without them.
    peer_test::ScriptedServer other;
    ASSERT_TRUE(other.start(peers().dir, {okHead + "hello"}));
    // The client is not given a new config: the proxy changes inside the object it was given for
    // the first request.
    config->setProxyConnectionString(str(("127.0.0.1:" + std::to_string(other.port)).c_str()), m_error);
    m_client->disconnect();
    // The log is emptied rather than replaced, so the client's listener stays valid, and
    // awaitExchange cannot pick up the first 407 again.
    m_log->clear();
    NyxError error;
    m_client->connect(str("127.0.0.1"), 8080, error);
    m_client->executeRequest(str("/b"), nullptr, error);
    Exchange const second = awaitExchange(m_log);
    ASSERT_EQ(second.code, OrvHTTPClient::ResponseEvent);
    EXPECT_EQ(other.received().find("Proxy-Authorization"), std::string::npos);
}

TEST_F(OrvHTTPClientScriptedTest, AHeadInPiecesIsParsedOnceComplete) {
    LogRecorder log;
    // The head ends at the start of the third piece, which also carries "hel". Those bytes have
    // been read along with the head and must still become the beginning of the body.
    Exchange const exchange = answer({"HTTP/1.1 200 OK\r\nCont", "ent-Length: 5\r\n", "\r\nhel", "lo"});
    ASSERT_EQ(exchange.code, OrvHTTPClient::ResponseEvent);
    EXPECT_EQ(exchange.body, "hello");
    EXPECT_EQ(exchange.responses, 1u);
    // Two pieces arrive before the head is whole. The count is a lower bound because TCP may hand
    // over a piece in several reads.
    EXPECT_GE(log.count("(complete: NO)"), 2u);
    EXPECT_EQ(log.count("(complete: YES)"), 1u);
}

TEST_F(OrvHTTPClientScriptedTest, BrokenAnswersAreFailures) {
    std::string const bigHeader = "X-Filler: " + std::string(70 * 1024, 'f') + "\r\n";
    // Most of these break the head, where guessing at the meaning could make client and server
    // disagree on where the body ends. The last one has a sound head and breaks in its first chunk
    // size.
    struct {
        std::vector<std::string> pieces;
        char const* what;
    } const cases[] = {
        {{"HTTP/1.1 200 OK\r\nContent-Le"}, "closed inside the head"},
        {{""}, "closed before any byte"},
        {{"garbage without a status line\r\n\r\n"}, "no status line"},
        {{"HTTP/1.1 200 OK\r\nContent-Length: 12abc\r\n\r\n"}, "a length that is no number"},
        {{"HTTP/1.1 200 OK\r\n" + bigHeader + "\r\n"}, "a head beyond its limit"},
        {{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 12\r\n\r\nhello"}, "two lengths"},
        {{"HTTP/1.1 200 OK\r\nContent-Length : 5\r\n\r\nhello"}, "a space before the colon"},
        {{"HTTP/1.1 200 OK\r\nX-A: 1\r\n folded\r\nContent-Length: 5\r\n\r\nhello"}, "a folded line"},
        {{"HTTP/1.1 200 OK\r\n  \r\nContent-Length: 5\r\n\r\nhello"}, "a line of blanks in the head"},
        {{"XYZ/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"}, "no HTTP version"},
        {{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"}, "a chunk size that is no number"},
    };
    for (auto const& c : cases) {
        Exchange const exchange = answer(c.pieces);
        // A body that breaks is a failure of the body, after the one ResponseEvent.
        bool const failed = exchange.code == OrvHTTPClient::FailureEvent ||
                            (exchange.code == OrvHTTPClient::ResponseEvent && exchange.bodyError != NyxError());
        EXPECT_TRUE(failed) << c.what;
        // A failure reported twice would arrive after the exchange has been collected, so the log
        // is watched a little longer for a second event.
        EXPECT_TRUE(staysFalse([&] { return m_log->events().size() > 1; }, std::chrono::milliseconds(50))) << c.what;
    }
}

TEST_F(OrvHTTPClientScriptedTest, AcceptsWhatTheRulesAllow) {
    // Interim answers with a 1xx code come before the real one and are skipped, once in a piece of
    // their own and once with the final head right behind them in the same bytes. A repeated
    // length is accepted because both values agree; differing ones are refused in the test above.
    struct {
        std::vector<std::string> pieces;
        char const* what;
    } const cases[] = {
        {{"HTTP/1.1 200 OK\nContent-Length: 5\n\nhello"}, "line feeds alone"},
        {{"HTTP/1.1 100 Continue\r\n\r\n", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"}, "an interim answer"},
        {{"HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"},
         "an interim answer in the same read"},
        {{"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\nhello"}, "one length twice"},
    };
    for (auto const& c : cases) {
        Exchange const exchange = answer(c.pieces);
        ASSERT_EQ(exchange.code, OrvHTTPClient::ResponseEvent) << c.what;
        EXPECT_EQ(exchange.response->code(), 200u) << c.what;
        EXPECT_EQ(exchange.body, "hello") << c.what;
        EXPECT_EQ(exchange.responses, 1u) << c.what;
    }
}

// A peer that takes connections (through the backlog) and sends only what the test writes.
class QuietServer {
public:
    int port = 0;
    // Binding to port 0 lets the system choose one. getsockname writes it back into m_address,
    // which fillBacklog() later connects to. The socket does not block, so take() and send()
    // return at once when nobody waits, instead of stopping the thread that also has to pump the
    // client.
    explicit QuietServer(int backlog = 4) : m_fd(::socket(AF_INET, SOCK_STREAM, 0)) {
        m_address.sin_family = AF_INET;
        m_address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof m_address;
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&m_address), sizeof m_address);
        ::listen(m_fd, backlog);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&m_address), &size);
        ::fcntl(m_fd, F_SETFL, O_NONBLOCK);
        port = ntohs(m_address.sin_port);
    }
    ~QuietServer() {
        for (int const filler : m_fillers)
            ::close(filler);
        for (int const taken : m_taken)
            ::close(taken);
        if (m_peer >= 0)
            ::close(m_peer);
        ::close(m_fd);
    }
    // The next connection waiting, if one waits; the server keeps it open.
    int take() {
        // Gives -1 when no connection waits. One that is returned remains owned by the server,
        // which closes it in its destructor, so the caller must not close it.
        int const peer = ::accept(m_fd, nullptr, nullptr);
        if (peer >= 0)
            m_taken.push_back(peer);
        return peer;
    }
    // Connects from here until the accept queue is full, so that the system drops the opening of
    // any later connection and its connect stays unanswered. False where the queue cannot be
    // read, or where a full queue refuses connections instead of dropping them.
    bool fillBacklog() {
        std::ifstream abortOnOverflow("/proc/sys/net/ipv4/tcp_abort_on_overflow");
        int refuses = 0;
        // When this setting is on, a full queue answers with a reset, and the connect would fail
        // at once instead of staying unanswered.
        if (!(abortOnOverflow >> refuses) || refuses)
            return false;
        for (int attempt = 0; attempt < 16; ++attempt) {
            tcp_info queue{};  // of a listener: tcpi_unacked is the queue's length, tcpi_sacked its limit
            socklen_t size = sizeof queue;
            if (::getsockopt(m_fd, IPPROTO_TCP, TCP_INFO, &queue, &size) != 0)
                return false;
            // Linux accepts one connection more than the limit, so the queue is full only above
            // it. With a backlog of 0 the first round sees 0 > 0 and connects a filler; the second
            // sees 1 > 0 and is done.
            if (queue.tcpi_unacked > queue.tcpi_sacked)
                return true;
            int const filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            m_fillers.push_back(filler);
            ::connect(filler, reinterpret_cast<sockaddr const*>(&m_address), sizeof m_address);
            // Waits until the filler is connected, so that the next round finds it counted in the
            // queue. The time limit covers a filler whose own connect goes unanswered.
            pollfd connected{filler, POLLOUT, 0};
            ::poll(&connected, 1, 5000);
        }
        return false;
    }
    // Takes the waiting connection, once there is one, and writes to it.
    bool send(std::string const& bytes) {
        // The connection is accepted on the first call that finds one and then kept. Until then
        // the result is false, so a caller can simply try again while it pumps. take() draws from
        // the same queue, so a connection it has returned is no longer available here.
        if (m_peer < 0)
            m_peer = ::accept(m_fd, nullptr, nullptr);
        return m_peer >= 0 && ::send(m_peer, bytes.data(), bytes.size(), 0) == ssize_t(bytes.size());
    }

private:
    int m_fd;
    int m_peer = -1;
    sockaddr_in m_address{};
    // Held open until the destructor runs, so that the queue stays full during the test.
    std::vector<int> m_fillers;
    std::vector<int> m_taken;
};

// The bytes that arrive on a connection, read until the peer closes it (true) or for at most the
// time given (false).
bool readToEnd(int connection, std::chrono::milliseconds bound, std::string& received) {
    // The bytes are added to what the string already holds, so repeated calls with a bound of zero
    // collect a head bit by bit.
    auto const deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd readable{connection, POLLIN, 0};
        // A negative timeout would make poll wait without end, so the time left is raised to 0.
        // With a bound of 0 this still takes in whatever has already arrived.
        if (::poll(&readable, 1, static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0))) <= 0)
            return false;
        char chunk[4096];
        ssize_t const count = ::recv(connection, chunk, sizeof chunk, 0);
        // A count of 0 means that the peer closed in order. An error such as a reset gives false,
        // just like running out of time.
        if (count <= 0)
            return count == 0;
        received.append(chunk, static_cast<std::size_t>(count));
    }
}

// A request after an ended one (endRequest) does not wait for the ended one's connection: that
// closes once the new request has gone out, and what it still reports meanwhile reaches nobody.
// A disconnect closes the connection at once.
TEST_F(OrvHTTPClientScriptedTest, AnEndedRequestsConnectionClosesOnceTheNextRequestHasGoneOut) {
    QuietServer server;
    std::string const answer = okHead + "hello";
    NyxSharedPtr<OrvHTTPConnectionConfig> config(new OrvHTTPConnectionConfig());
    // The vector keeps a reference to each connection the test makes. None can therefore close
    // just because its last owner let go of it; a close seen by the server is the client's doing.
    std::vector<NyxSharedPtr<NyxNetworkConnection>> connections{NyxTCPConnection::createNetworkConnection()};
    config->connection = connections.back();
    start("127.0.0.1", server.port, "/1", nullptr, config);
    int const first = server.take();
    ASSERT_GE(first, 0);
    ASSERT_EQ(::send(first, answer.data(), answer.size(), 0), ssize_t(answer.size()));
    ASSERT_EQ(awaitExchange(m_log).body, "hello");

    // Ends the request and makes the next over a connection of its own.
    auto const next = [&](char const* target) {
        // The old log is dropped along with the request, so anything the ended connection still
        // reports has no listener left, and awaitExchange sees events of the new request alone.
        m_log.reset(new EventLog());
        m_client->setListener(m_log->weak());
        m_client->endRequest();
        connections.push_back(NyxTCPConnection::createNetworkConnection());
        config->connection = connections.back();
        NyxError error;
        // There is no new connect call: the host and port given to start() still hold for the
        // requests that follow.
        m_client->executeRequest(str(target), nullptr, error);
        EXPECT_EQ(error, NyxError()) << target;
        return server.take();
    };
    int const second = next("/2");
    ASSERT_GE(second, 0);
    std::string firstHead;
    // Nothing has been pumped since the second request was made, so its head is still to be sent
    // and the first connection must be open. The call also collects the first head, which is
    // checked further down.
    EXPECT_FALSE(readToEnd(first, std::chrono::milliseconds(0), firstHead)) << "closed before the next request left";
    std::string secondHead;
    ASSERT_TRUE(pumpUntil([&] {
        readToEnd(second, std::chrono::milliseconds(0), secondHead);
        return secondHead.find("\r\n\r\n") != std::string::npos;
    }));
    EXPECT_EQ(secondHead.rfind("GET /2 ", 0), 0u) << secondHead;
    EXPECT_TRUE(readToEnd(first, std::chrono::seconds(5), firstHead)) << "the ended connection stays open";
    EXPECT_EQ(firstHead.rfind("GET /1 ", 0), 0u) << firstHead;
    ASSERT_EQ(::send(second, answer.data(), answer.size(), 0), ssize_t(answer.size()));
    ASSERT_EQ(awaitExchange(m_log).body, "hello");

    // A request ended before its connection was made: the connect it still reports is nobody's.
    int const abandoned = next("/3");
    int const fourth = next("/4");
    ASSERT_GE(abandoned, 0);
    ASSERT_GE(fourth, 0);
    std::string fourthHead;
    ASSERT_TRUE(pumpUntil([&] {
        readToEnd(fourth, std::chrono::milliseconds(0), fourthHead);
        return fourthHead.find("\r\n\r\n") != std::string::npos;
    }));
    std::string nothing;
    EXPECT_TRUE(readToEnd(abandoned, std::chrono::seconds(5), nothing));
    // The server sees the abandoned connection open and close without a byte: an ended request
    // must not be written after all.
    EXPECT_EQ(nothing, "");
    ASSERT_EQ(::send(fourth, answer.data(), answer.size(), 0), ssize_t(answer.size()));
    Exchange const exchange = awaitExchange(m_log);
    EXPECT_EQ(exchange.code, OrvHTTPClient::ResponseEvent);
    EXPECT_EQ(exchange.body, "hello");

    m_client->disconnect();
    // Nothing pumps the client between the disconnect and this read, so the close cannot depend on
    // a later event. The string already holds the head from before, which is why the request line
    // can be checked afterwards.
    EXPECT_TRUE(readToEnd(fourth, std::chrono::seconds(5), fourthHead)) << "a disconnect closes at once";
    EXPECT_EQ(fourthHead.rfind("GET /4 ", 0), 0u) << fourthHead;
}

TEST_F(OrvHTTPClientScriptedTest, TimeLimitsEndRequestsThatStall) {
    ManualTimerClock clock;
    // Each case sets one of the two limits and leaves the other at 0, so it is clear which one
    // ended the request. Both report the same error.
    struct {
        unsigned int lowSpeedLimit;
        unsigned int requestTimeout;
        char const* sent;  // null: nothing at all
        char const* what;
    } const cases[] = {
        {1000, 0, nullptr, "too slow, nothing sent"},
        {0, 5000, nullptr, "the whole request, nothing sent"},
        {1000, 0, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nhello", "too slow inside the body"},
        {0, 5000, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nhello", "the whole request, inside the body"},
    };
    for (auto const& c : cases) {
        QuietServer quiet;
        NyxSharedPtr<OrvHTTPConnectionConfig> config(new OrvHTTPConnectionConfig());
        config->lowSpeedLimit = c.lowSpeedLimit;
        config->lowSpeedTime = 1000;
        config->requestTimeout = c.requestTimeout;
        start("127.0.0.1", quiet.port, "/", nullptr, config);
        if (c.sent) {
            // The connection may not have reached the server yet, so sending is tried again while
            // events are pumped.
            ASSERT_TRUE(pumpUntil([&] { return quiet.send(c.sent); })) << c.what;
        }
        NyxSharedPtr<BodyReader> reader(new BodyReader());
        // Time passes a little at a time until the limit has ended the request or its body.
        bool const ended = pumpUntil([&] {
            // Advancing inside the condition lets the client handle its events between steps. A
            // single large jump could pass the limit before the response or its first bytes were
            // handled.
            clock.advance(std::chrono::milliseconds(200));
            // The body can be read only once the response has arrived, and reading is not started
            // again after bytes have come in.
            if (!reader->ended && m_log->has(OrvHTTPClient::ResponseEvent) && !reader->body.size())
                reader->start(m_log->events().front().payload.dynamicCast<OrvHTTPResponse>()->body());
            return m_log->has(OrvHTTPClient::FailureEvent) || reader->ended;
        });
        ASSERT_TRUE(ended) << c.what;
        // A limit reached inside the body ends the body, not the request a second time: the
        // ResponseEvent remains the single event, and "hello" stays delivered.
        EXPECT_EQ(m_log->events().size(), 1u) << c.what;
        if (c.sent) {
            EXPECT_EQ(reader->body, "hello") << c.what;
            EXPECT_EQ(reader->error, NyxError(OrvHTTPErrors::TimedOut)) << c.what;
        } else {
            auto const holder = m_log->events().front().payload.dynamicCast<NyxEventDataHolder<NyxError>>();
            ASSERT_TRUE(holder) << c.what;
            EXPECT_EQ(holder->m_value, NyxError(OrvHTTPErrors::TimedOut)) << c.what;
        }
    }
    // The client goes first, so that it no longer exists when timers follow the real clock again.
    m_client.reset();
    clock.restoreRealClock();
}

TEST_F(OrvHTTPClientScriptedTest, AConnectNobodyAnswersEndsByTheConnectTimeLimit) {
    // A backlog of 0 keeps the number of fillers small. The queue is filled before the manual
    // clock is set up.
    QuietServer full(0);
    if (!full.fillBacklog())
        GTEST_SKIP() << "the listener's queue cannot be filled here";
    ManualTimerClock clock;
    NyxSharedPtr<OrvHTTPConnectionConfig> config(new OrvHTTPConnectionConfig());
    config->connectTimeout = 5000;
    start("127.0.0.1", full.port, "/", nullptr, config);
    // Adds the given time to the clock in steps of 250 ms, counting from zero at each call. After
    // each step events are pumped for up to 5 ms of real time, so that a timer that came due can
    // report; finding no event is no failure here.
    auto const advanceTo = [&](std::chrono::milliseconds until) {
        for (std::chrono::milliseconds at(0); at < until; at += std::chrono::milliseconds(250)) {
            clock.advance(std::chrono::milliseconds(250));
            pumpUntil([&] { return !m_log->events().empty(); }, std::chrono::milliseconds(5));
        }
    };
    // 19 steps bring the clock to 4750 ms, still short of the limit of 5000. The two steps that
    // follow take it to 5250, past the limit.
    advanceTo(std::chrono::milliseconds(4750));
    EXPECT_TRUE(m_log->events().empty()) << "ended before its time";
    advanceTo(std::chrono::milliseconds(500));
    ASSERT_TRUE(pumpUntil([&] { return m_log->has(OrvHTTPClient::FailureEvent); }));
    EXPECT_EQ(m_log->events().size(), 1u);
    auto const holder = m_log->events().front().payload.dynamicCast<NyxEventDataHolder<NyxError>>();
    ASSERT_TRUE(holder);
    // The connect limit has an error of its own, different from the TimedOut that the request
    // limits give.
    EXPECT_EQ(holder->m_value, NyxError(NyxCommonErrors::FND_netConnectionTimeout));
    m_client.reset();
    clock.restoreRealClock();
}

TEST_F(OrvHTTPClientScriptedTest, BodiesCutShortEndWithAnError) {
    // A close before the promised end is a truncated body, while bytes that cannot be a chunk size
    // make it malformed. Bytes beyond a length of 3 are left out, so "abcdef" gives "abc". A body
    // without framing ends with the connection, and over plain TCP that close is a normal end.
    struct {
        std::vector<std::string> pieces;
        char const* error;
        char const* body;
    } const cases[] = {
        {{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789"}, OrvHTTPErrors::TruncatedBody, "0123456789"},
        {{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n"}, OrvHTTPErrors::TruncatedBody,
         "hello"},
        {{"HTTP/1.1 200 OK\r\ntransfer-encoding: Chunked\r\n\r\n5\r\nhello\r\nzz\r\n"}, OrvHTTPErrors::MalformedBody,
         "hello"},
        {{"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcdef"}, nullptr, "abc"},
        {{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n", "0\r\n\r\n"}, nullptr, "abc"},
        {{"HTTP/1.1 200 OK\r\n\r\nto the end"}, nullptr, "to the end"},
    };
    for (auto const& c : cases) {
        Exchange const exchange = answer(c.pieces);
        // The head is complete in each case, so even a broken body comes after a ResponseEvent,
        // with the bytes decoded before the break.
        ASSERT_EQ(exchange.code, OrvHTTPClient::ResponseEvent) << c.pieces[0];
        EXPECT_TRUE(exchange.bodyEnded);
        EXPECT_EQ(exchange.body, c.body) << c.pieces[0];
        EXPECT_EQ(exchange.bodyError, c.error ? NyxError(c.error) : NyxError()) << c.pieces[0];
    }
}

}  // namespace
