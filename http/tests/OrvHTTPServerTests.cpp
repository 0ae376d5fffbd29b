/*
 * Drives an HTTP server and its file and status handlers over real loopback sockets and compares
 * the bytes that clients read back. Requests come from curl, run as a child process, or from a raw
 * non-blocking socket, and in both cases the test pumps the run loop while it waits, because the
 * server answers from that loop. The fixture binds a server during SetUp; a test then mounts
 * handlers and sets limits, starts the server and connects. Scripted handlers answer by sending an
 * event that carries the request's id. Many tests end by waiting until the server's lists of
 * connections and transactions are empty.
 */
#include "http/OrvHTTPFileHandler.h"
#include "http/OrvHTTPResponseCode.h"
#include "http/OrvHTTPServer.h"
#include "http/OrvHTTPStatusHandler.h"
#include "http/tests/HttpPeerTestSupport.h"
#include "nyx/Errors/NyxCommonErrors.h"
#include "nyx/Streams/NyxBufferStream.h"
#include "nyx/tests/ManualTimerClock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

namespace {

using namespace http_test;

// The text must be a valid pattern: a compile error stays in the local variable and the caller
// does not hear of it.
NyxSharedPtr<PatmatchRegex> pattern(char const* text) {
    NyxSharedPtr<PatmatchRegex> regex(new PatmatchRegex());
    NyxError error;
    regex->compile(text, 0, error, nullptr);
    return regex;
}

NyxSharedPtr<NyxBuffer<char>> bytesOf(std::string const& text) {
    NyxSharedPtr<NyxBuffer<char>> bytes(new NyxBuffer<char>());
    bytes->append(text.data(), static_cast<unsigned int>(text.size()));
    return bytes;
}

// A body that cannot tell its length.
class UnsizedStream : public NyxBufferStream<char> {
public:
    // NyxStream is a virtual base, so this most derived class has to construct it itself.
    explicit UnsizedStream(std::string const& text) : NyxStream(), NyxBufferStream<char>(bytesOf(text)) {}

protected:
    // Returns -1 without setting the error, so an unknown length is a normal state and not a
    // failure. The server must then mark the end of the body by chunks or by closing the
    // connection.
    int lengthImpl(NyxError&) override { return -1; }
};

// A handler whose answer the test writes.
class ScriptedHandler : public virtual OrvHTTPHandler {
public:
    // Must be set before a request arrives, since calling an empty std::function throws. It gets
    // the handler itself, so that one lambda can call respond() zero, one or several times.
    std::function<void(ScriptedHandler&, unsigned int, NyxSharedPtr<OrvHTTPRequest>, NyxError&)> answer;
    unsigned int calls = 0;

    // The caller's error goes straight to the lambda, which can make the request fail by setting
    // it.
    void handleRequest(unsigned int id, NyxSharedPtr<OrvHTTPRequest> request, NyxError& error) override {
        ++calls;
        answer(*this, id, request, error);
    }
    void timeoutReached(unsigned int, NyxError&) override {}
    // The answer travels as an event whose parameter is the request id, which ties it to its
    // transaction. The payload is a plain NyxObject pointer so that a test can also send null.
    void respond(unsigned int id, NyxSharedPtr<NyxObject> payload) { sendEvent(ResponseReadyEvent, payload, id); }
};

// Numbers the bodies from 0: saying("first") answers with the six bytes "first0", and with times =
// 2 the same id is answered twice, by "answer0" and then "answer1". The text is captured by value
// because the handler outlives this call.
NyxSharedPtr<ScriptedHandler> saying(std::string const& text, int times = 1) {
    NyxSharedPtr<ScriptedHandler> handler(new ScriptedHandler());
    handler->answer = [text, times](ScriptedHandler& self, unsigned int id, NyxSharedPtr<OrvHTTPRequest>, NyxError&) {
        for (int i = 0; i < times; ++i)
            self.respond(id, OrvHTTPResponseCode::pageResponse(200, bytesOf(text + std::to_string(i)), "text/plain"));
    };
    return handler;
}

// A raw loopback client for what curl will not send: requests in pieces, pipelined, malformed.
class RawClient {
public:
    // Connects while the socket still blocks, so the result is final when the constructor returns.
    // With O_NONBLOCK set first, connect could report that it is still in progress and m_connected
    // would be false. The kernel completes the handshake for a listening socket, so the run loop
    // need not be pumped here.
    explicit RawClient(int port) : m_fd(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<unsigned short>(port));
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::fcntl(m_fd, F_SETFL, O_NONBLOCK);
    }
    ~RawClient() { ::close(m_fd); }
    bool connected() const { return m_connected; }
    // Expects the kernel to take the whole string in one call. The socket does not block, so the
    // text has to fit in the send buffer.
    void send(std::string const& bytes) { EXPECT_EQ(::send(m_fd, bytes.data(), bytes.size(), 0), ssize_t(bytes.size())); }
    // Half-closes: the server reads the end, this side can still read.
    void endSending() { ::shutdown(m_fd, SHUT_WR); }
    // Pumps until the server closes the connection (or the bound); everything that arrived.
    std::string readToEnd() {
        // When the bound runs out first, the caller gets what arrived until then, with no sign
        // that the connection is still open.
        pumpUntil([&] { return drain(); });
        return m_received;
    }
    // Pumps until the text has arrived (or the bound).
    bool waitFor(std::string const& text) {
        // Searches everything received so far, so text split over several reads is found and text
        // that came earlier matches at once. The result of drain() is ignored: a close before the
        // text arrives does not end the wait early.
        return pumpUntil([&] {
            drain();
            return m_received.find(text) != std::string::npos;
        });
    }
    std::string const& received() const { return m_received; }
    // What has arrived so far, without waiting.
    std::string const& receivedNow() {
        drain();
        return m_received;
    }

private:
    // Reads until the socket has nothing more to give. Returns true when the connection is over,
    // by an orderly end (0) or an error such as a reset, and false when there is just nothing to
    // read yet (EAGAIN). The test for 0 comes first because errno has a meaning only after a
    // failed call.
    bool drain() {
        char chunk[65536];
        for (;;) {
            ssize_t const n = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (n > 0)
                m_received.append(chunk, static_cast<std::size_t>(n));
            else
                return n == 0 || errno != EAGAIN;
        }
    }
    int m_fd;
    bool m_connected = false;
    std::string m_received;
};

class OrvHTTPServerTest : public PeerTest {
protected:
    void SetUp() override {
        // A skip in the base SetUp returns from that function alone, so it has to be checked here
        // before anything is built on it.
        PeerTest::SetUp();
        if (IsSkipped())
            return;
        m_server.reset(new OrvHTTPServer());
        NyxError error;
        // Port 0 lets the system choose a free port, which is read back from the bound address.
        auto const address = m_server->bind(mstr("127.0.0.1"), 0, error);
        ASSERT_TRUE(address);
        m_port = address->port();
    }
    // Kept apart from SetUp so that a test can mount handlers and set limits before the server
    // runs.
    void start() {
        NyxError error;
        m_server->start(error);
        ASSERT_EQ(error, NyxError());
    }
    // curl's output with the response heads (-i), run while the test pumps the run loop.
    std::string curl(std::vector<std::string> arguments) {
        // The counter gives each run of this test its own file, so a later run cannot be mistaken
        // for an earlier one.
        std::string const output = peers().dir.file("curl-" + std::to_string(m_curls++) + ".out");
        // curl gives up after 10 seconds, before the 15 seconds allowed for pumping below, so a
        // stuck request normally ends with curl's own exit.
        std::vector<std::string> command = {peer_test::findProgram("curl"), "-s", "-i", "--max-time", "10", "-o", output};
        command.insert(command.end(), arguments.begin(), arguments.end());
        peer_test::PeerProcess process;
        EXPECT_TRUE(process.start(command));
        // Polls with a zero wait, where -1 means still running, so that the loop keeps turning and
        // the server can answer. A blocking wait would hold up the very server that curl is
        // waiting for. The exit status is not examined: a failed transfer shows as missing output.
        EXPECT_TRUE(pumpUntil([&] { return process.wait(std::chrono::milliseconds(0)) != -1; }, std::chrono::seconds(15)));
        std::ifstream in(output, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    std::string at(char const* path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    // Waits until every connection and transaction of the server is gone.
    bool settles() {
        return pumpUntil([&] { return m_server->streams().empty() && m_server->transactions().empty(); });
    }

    NyxSharedPtr<OrvHTTPServer> m_server;
    int m_port = 0;
    int m_curls = 0;
};

TEST_F(OrvHTTPServerTest, RoutesToTheFirstMatchingHandler) {
    NyxError error;
    // Both patterns match /a/b, and the earlier mount has to win although the later one is more
    // specific. The returned ids are pinned too: 7777 for the first mount, then one more for the
    // next.
    EXPECT_EQ(m_server->mount(pattern("^/a"), saying("first"), error), 7777u);
    EXPECT_EQ(m_server->mount(pattern("^/a/b"), saying("second"), error), 7778u);
    start();
    std::string const routed = curl({at("/a/b")});
    // Searching backwards from position 0 can match only at the start, so a result of 0 means
    // "begins with". The same idiom checks status lines throughout these tests.
    EXPECT_EQ(routed.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << routed;
    EXPECT_NE(routed.find("Content-Length: 6\r\n"), std::string::npos);
    EXPECT_NE(routed.find("\r\n\r\nfirst0"), std::string::npos);
    // No pattern matches this path, so the 404 page comes from the server and not from a handler.
    std::string const missing = curl({at("/nothing")});
    EXPECT_EQ(missing.rfind("HTTP/1.1 404 Not found\r\n", 0), 0u) << missing;
    EXPECT_NE(missing.find("Server Response 404"), std::string::npos);
    EXPECT_TRUE(settles());
}

TEST_F(OrvHTTPServerTest, AFailingOrMisbehavingHandlerGets500AndASecondAnswerIsRefused) {
    NyxSharedPtr<ScriptedHandler> failing(new ScriptedHandler());
    // Sets the error and sends no answer, so the server has to make the response itself.
    failing->answer = [](ScriptedHandler&, unsigned int, NyxSharedPtr<OrvHTTPRequest>, NyxError& error) {
        error = NyxError(NyxCommonErrors::FND_commonUnknownError);
    };
    NyxSharedPtr<ScriptedHandler> empty(new ScriptedHandler());
    empty->answer = [](ScriptedHandler& self, unsigned int id, NyxSharedPtr<OrvHTTPRequest>, NyxError&) {
        // Answers without an error but with a null payload, which must also end in a 500 and not
        // leave the client waiting.
        self.respond(id, nullptr);
    };
    NyxError error;
    m_server->mount(pattern("^/fail"), failing, error);
    m_server->mount(pattern("^/empty"), empty, error);
    m_server->mount(pattern("^/twice"), saying("answer", 2), error);
    start();
    EXPECT_EQ(curl({at("/fail")}).rfind("HTTP/1.1 500 Internal error\r\n", 0), 0u);
    EXPECT_EQ(curl({at("/empty")}).rfind("HTTP/1.1 500 Internal error\r\n", 0), 0u);
    // Both answers carry the same id. The first one completes the response, and nothing of the
    // second may reach the client.
    std::string const twice = curl({at("/twice")});
    EXPECT_NE(twice.find("\r\n\r\nanswer0"), std::string::npos) << twice;
    EXPECT_EQ(twice.find("answer1"), std::string::npos);
    EXPECT_TRUE(settles());
}

TEST_F(OrvHTTPServerTest, FramesBodiesByLengthOrChunksAndHeadGetsNone) {
    NyxSharedPtr<ScriptedHandler> unsized(new ScriptedHandler());
    unsized->answer = [](ScriptedHandler& self, unsigned int id, NyxSharedPtr<OrvHTTPRequest>, NyxError&) {
        // Sets neither a status nor a content type, so the text/plain expected below comes from
        // the defaults.
        NyxSharedPtr<OrvHTTPResponse> response(new OrvHTTPResponse());
        response->setBody(NyxSharedPtr<NyxStream>(new UnsizedStream("streamed body")));
        self.respond(id, response);
    };
    NyxError error;
    m_server->mount(pattern("^/unsized"), unsized, error);
    m_server->mount(pattern("^/sized"), saying("sized"), error);
    start();
    // curl removes the chunk framing before it writes the body, so the text appears whole here and
    // the header alone shows how it was sent.
    std::string const chunked = curl({at("/unsized")});
    EXPECT_NE(chunked.find("Transfer-Encoding: chunked\r\n"), std::string::npos) << chunked;
    EXPECT_NE(chunked.find("Content-Type: text/plain\r\n"), std::string::npos);
    EXPECT_NE(chunked.find("\r\n\r\nstreamed body"), std::string::npos);
    // The option -0 makes curl speak HTTP/1.0, which has no chunked coding. With no length known
    // either, closing the connection is what marks the end of the body.
    std::string const old = curl({"-0", at("/unsized")});
    EXPECT_EQ(old.find("Transfer-Encoding"), std::string::npos) << old;
    EXPECT_NE(old.find("Connection: close\r\n"), std::string::npos);
    EXPECT_NE(old.find("\r\n\r\nstreamed body"), std::string::npos);
    // The option -I sends HEAD: the length is the one GET would give, 6 for "sized0", but the body
    // itself must be absent.
    std::string const head = curl({"-I", at("/sized")});
    EXPECT_NE(head.find("Content-Length: 6\r\n"), std::string::npos) << head;
    EXPECT_EQ(head.find("sized0"), std::string::npos);
    EXPECT_TRUE(settles());
}

TEST_F(OrvHTTPServerTest, ReadsRequestsInPiecesAndInTurn) {
    NyxError error;
    m_server->mount(pattern("^/"), saying("ok"), error);
    start();
    {
        RawClient split(m_port);
        ASSERT_TRUE(split.connected());
        split.send("GET /x HT");
        // Half a request line must not open a transaction. The pause also makes it likely that the
        // server reads this piece by itself before the next one is sent.
        EXPECT_TRUE(staysFalse([&] { return !m_server->transactions().empty(); }, std::chrono::milliseconds(100)));
        split.send("TP/1.1\r\nHost: h\r\n");
        // The blank line that ends the head is sent separately, so its recognition may not depend
        // on arriving together with the last header.
        split.send("\r\n");
        EXPECT_TRUE(split.waitFor("ok0"));
        EXPECT_EQ(split.received().rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    }
    {
        RawClient pipelined(m_port);
        // Both requests go out in one send. The second asks for the connection to be closed, which
        // is what lets readToEnd() finish before its bound.
        pipelined.send("GET /1 HTTP/1.1\r\nHost: h\r\n\r\nGET /2 HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
        std::string const both = pipelined.readToEnd();
        std::size_t const first = both.find("ok0");
        ASSERT_NE(first, std::string::npos) << both;
        // The search starts at the first body, so it can find only a status line that comes after
        // it.
        EXPECT_NE(both.find("HTTP/1.1 200 OK", first), std::string::npos) << "the second answer follows the first";
    }
    EXPECT_TRUE(settles());
}

TEST_F(OrvHTTPServerTest, MalformedRequestsGet400AndIdleConnectionsAreDropped) {
    NyxError error;
    m_server->mount(pattern("^/"), saying("ok"), error);
    // Short enough for the silent client below to be dropped while the test waits.
    m_server->setIdleTimeout(200);
    start();
    // In turn: a request line without its parts, a header line without a colon, and a length that
    // is not a number.
    for (char const* bad : {"garbage\r\n\r\n", "GET / HTTP/1.1\r\nNo colon here\r\n\r\n",
                            "POST / HTTP/1.1\r\nContent-Length: many\r\n\r\n"}) {
        RawClient client(m_port);
        client.send(bad);
        std::string const answer = client.readToEnd();
        EXPECT_EQ(answer.rfind("HTTP/1.1 400 Bad request\r\n", 0), 0u) << bad;
    }
    // This client sends nothing and stays open until the test ends, so settles() can succeed only
    // if the server dropped the connection itself. The empty text shows that it was dropped
    // without a response.
    RawClient silent(m_port);
    ASSERT_TRUE(silent.connected());
    EXPECT_EQ(silent.readToEnd(), "");
    EXPECT_TRUE(settles());
}

TEST_F(OrvHTTPServerTest, HostileHeadsAreRefusedAsNginxRefusesThem) {
    NyxError error;
    m_server->mount(pattern("^/"), saying("ok"), error);
    // This is 1048576 bytes, less than the 2000000 declared in the last case, so the 413 has to
    // come from the declared length: no body is sent.
    m_server->setMaxBodySize(1024 * 1024);
    start();
    // The slash and the filler are one character over the limit even before the method is counted.
    std::string const longTarget = "/" + std::string(OrvHTTPServer::maxRequestLineLength, 'a');
    // One table serves both servers, so an expected status has to hold for nginx as well.
    // Conflicting lengths, or a length beside chunked coding, leave the end of the body ambiguous
    // and get 400. Bare line feeds and a blank line before the request are tolerated; those two
    // cases ask for a close so that reading ends.
    struct {
        std::string request;
        char const* status;
    } const cases[] = {
        {"POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\nContent-Length: 30\r\n\r\nabc", "400"},
        {"GET / HTTP/1.1\r\nHost : h\r\n\r\n", "400"},
        {"GET / HTTP/1.1\r\nHost: h\r\nX-A: 1\r\n folded\r\n\r\n", "400"},
        {"GET / HTTP/1.1\r\n\r\n", "400"},
        {"GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", "400"},
        {"GET / HTTP/1.1\r\nHost: h\r\n   \r\n\r\n", "400"},
        {"POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n", "400"},
        {"GET /hello.txt HTTP/1.1\nHost: h\nConnection: close\n\n", "200"},
        {"\r\nGET /hello.txt HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n", "200"},
        {"GET " + longTarget + " HTTP/1.1\r\nHost: h\r\n\r\n", "414"},
        {"POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 2000000\r\n\r\n", "413"},
    };
    for (int const port : {m_port, peers().nginx.closePort}) {
        for (auto const& c : cases) {
            RawClient client(port);
            client.send(c.request);
            std::string const answer = client.readToEnd();
            // Thirteen characters cover "HTTP/1.1 ", three digits and a space. The reason phrase
            // is left out because servers word it differently.
            EXPECT_EQ(answer.substr(0, 13), std::string("HTTP/1.1 ") + c.status + " ")
                << (port == m_port ? "ours: " : "nginx: ") << c.request.substr(0, 80);
        }
    }
    // Ours also refuses an over-long line before its end has come.
    RawClient client(m_port);
    // No line end follows, so the refusal has to come from the length of the unfinished line.
    client.send("GET " + longTarget);
    EXPECT_EQ(client.readToEnd().rfind("HTTP/1.1 414 URI too long\r\n", 0), 0u);
    EXPECT_TRUE(settles());
}

TEST_F(OrvHTTPServerTest, APeerThatStopsSendingStillGetsItsAnswer) {
    NyxError error;
    m_server->mount(pattern("^/"), saying("ok"), error);
    start();
    RawClient client(m_port);
    client.send("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
    // The request does not ask for a close, so the end of input is what lets the server close
    // after answering. That end must not be taken for a client that has gone away.
    client.endSending();
    std::string const answer = client.readToEnd();
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
    EXPECT_NE(answer.find("ok0"), std::string::npos);
    EXPECT_TRUE(settles());
}

TEST_F(OrvHTTPServerTest, AHeadTrickledByteByByteMeetsItsDeadline) {
    ManualTimerClock clock;
    NyxError error;
    m_server->mount(pattern("^/"), saying("ok"), error);
    m_server->setHeadTimeout(1000);
    start();
    RawClient client(m_port);
    // The blank line that would end the head is missing, so this request cannot complete. It has
    // 235 bytes, and at 100 ms of manual time per byte the 1000 ms deadline passes after about ten
    // of them, long before the loop runs out.
    std::string const head = "GET / HTTP/1.1\r\nHost: h\r\nX-Filler: " + std::string(200, 'x');
    // Each byte keeps the connection busy, yet the whole head has only its deadline: a tenth of
    // it passes with each byte.
    bool refused = false;
    for (std::size_t i = 0; i < head.size() && !refused; ++i) {
        client.send(head.substr(i, 1));
        refused = pumpUntil([&] { return !client.receivedNow().empty(); }, std::chrono::milliseconds(20));
        clock.advance(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(refused);
    EXPECT_EQ(client.readToEnd().rfind("HTTP/1.1 408 Request timeout\r\n", 0), 0u) << client.received();
    // Puts timers back on real time before waiting for the connection to go.
    clock.restoreRealClock();
    EXPECT_TRUE(settles());
}

class OrvHTTPFileHandlerTest : public OrvHTTPServerTest {
protected:
    void SetUp() override {
        OrvHTTPServerTest::SetUp();
        if (IsSkipped())
            return;
        namespace fs = std::filesystem;
        // The port in the name keeps this tree apart from one made by a test on another port in
        // the same shared directory.
        m_root = peers().dir.path() / ("files-" + std::to_string(m_port));
        fs::create_directories(m_root / "docs" / "deep");
        // A real directory named like a host, which the redirect test needs in order to get a
        // redirect at all.
        fs::create_directories(m_root / "evil.example");
        std::ofstream(m_root / "a.txt") << "alpha";
        std::ofstream(m_root / "has blank.txt") << "b";
        // Has characters that are special in both HTML and URLs, for the listing test.
        std::ofstream(m_root / "<b>&amp.txt") << "c";
        std::ofstream(m_root / "docs" / "d.html") << "<p>d</p>";
        // Lies beside the root and not in it. The link below sits inside the root but leads to it,
        // so checking the requested path as text would not be enough.
        std::ofstream(peers().dir.path() / "secret.txt") << "outside";
        fs::create_symlink(peers().dir.path() / "secret.txt", m_root / "link.txt");
        m_handler.reset(new OrvHTTPFileHandler(NyxSharedPtr<NyxPath>(new NyxPath(mstr(m_root.c_str())))));
        NyxError error;
        // The handler mounts itself on the server, and this happens before start().
        m_handler->mount(pattern("^/files"), m_server, error);
        start();
    }
    std::filesystem::path m_root;
    NyxSharedPtr<OrvHTTPFileHandler> m_handler;
};

TEST_F(OrvHTTPFileHandlerTest, ServesFilesWithTheirTypeAndRedirectsDirectories) {
    std::string const file = curl({at("/files/a.txt")});
    EXPECT_EQ(file.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << file;
    EXPECT_NE(file.find("Content-Type: text/plain\r\n"), std::string::npos);
    EXPECT_NE(file.find("Content-Length: 5\r\n"), std::string::npos);
    EXPECT_NE(file.find("\r\n\r\nalpha"), std::string::npos);
    EXPECT_NE(curl({at("/files/docs/d.html")}).find("Content-Type: text/html\r\n"), std::string::npos);
    // Without the final slash, relative links in a listing would resolve against the parent, so
    // the client is sent to the path with the slash.
    std::string const moved = curl({at("/files")});
    EXPECT_EQ(moved.rfind("HTTP/1.1 301 Moved\r\n", 0), 0u) << moved;
    EXPECT_NE(moved.find("Location: /files/\r\n"), std::string::npos);
}

TEST_F(OrvHTTPFileHandlerTest, ServesOnlyGetAndHead) {
    std::string const head = curl({"-I", at("/files/a.txt")});
    EXPECT_EQ(head.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << head;
    EXPECT_NE(head.find("Content-Length: 5\r\n"), std::string::npos);
    for (char const* method : {"POST", "PUT", "DELETE"}) {
        std::string const refused = curl({"-X", method, at("/files/a.txt")});
        EXPECT_EQ(refused.rfind("HTTP/1.1 405 Method not allowed\r\n", 0), 0u) << method << refused;
        EXPECT_NE(refused.find("Allow: GET, HEAD\r\n"), std::string::npos);
    }
}

TEST_F(OrvHTTPFileHandlerTest, ListsDirectoriesWithEscapedNames) {
    std::string const top = curl({at("/files/")});
    EXPECT_NE(top.find("<a href=\"has%20blank.txt\">has blank.txt</a>"), std::string::npos) << top;
    // The same name is escaped in two ways: percent codes in the link and HTML entities in the
    // visible text. The ampersand must be escaped as well, or a browser could read it and the
    // "amp" after it as an entity.
    EXPECT_NE(top.find("<a href=\"%3Cb%3E%26amp.txt\">&lt;b&gt;&amp;amp.txt</a>"), std::string::npos) << top;
    EXPECT_NE(top.find("<a href=\"docs/\">docs/</a>"), std::string::npos);
    // The top listing has no parent link because its parent is outside the served tree; the
    // listing of docs has one.
    EXPECT_EQ(top.find("\"../\""), std::string::npos);
    std::string const docs = curl({at("/files/docs/")});
    EXPECT_NE(docs.find("<a href=\"../\">../</a>"), std::string::npos) << docs;
    EXPECT_NE(docs.find("<a href=\"deep/\">deep/</a>"), std::string::npos);
}

TEST_F(OrvHTTPFileHandlerTest, NeverServesOutsideItsRoot) {
    // Covers plain dot segments, encoded dots, encoded slashes, a symbolic link and an encoded
    // null byte. For example, docs/..%2f..%2fsecret.txt decodes to docs/../../secret.txt, which
    // names the file beside the root.
    for (char const* path : {"/files/../secret.txt", "/files/%2e%2e/secret.txt", "/files/docs/..%2f..%2fsecret.txt",
                             "/files/link.txt", "/files/a.txt%00.png"}) {
        // Without --path-as-is curl would resolve the dot segments itself and the server would not
        // see them.
        std::string const answer = curl({"--path-as-is", at(path)});
        EXPECT_EQ(answer.rfind("HTTP/1.1 404 Not found\r\n", 0), 0u) << path << "\n" << answer;
        EXPECT_EQ(answer.find("outside"), std::string::npos) << path;
    }
}

TEST_F(OrvHTTPFileHandlerTest, ARedirectStaysOnThisServer) {
    NyxSharedPtr<OrvHTTPFileHandler> top(new OrvHTTPFileHandler(NyxSharedPtr<NyxPath>(new NyxPath(mstr(m_root.c_str())))));
    NyxError error;
    // Mounted after "^/files", so it receives the paths that the first handler's pattern does not
    // match.
    top->mount(pattern("^/"), m_server, error);
    // A Location that began with two slashes would name another host to the client, so the answer
    // must have just one.
    std::string const moved = curl({"--path-as-is", at("//evil.example")});
    EXPECT_NE(moved.find("Location: /evil.example/\r\n"), std::string::npos) << moved;
}

TEST_F(OrvHTTPFileHandlerTest, UnreadableFilesAre403) {
    // Permission bits do not stop the super-user from reading, so the refusal could not be
    // provoked.
    if (::geteuid() == 0)
        GTEST_SKIP() << "the super-user reads every file";
    std::ofstream(m_root / "locked.txt") << "x";
    std::filesystem::permissions(m_root / "locked.txt", std::filesystem::perms::none);
    EXPECT_EQ(curl({at("/files/locked.txt")}).rfind("HTTP/1.1 403 Forbidden\r\n", 0), 0u);
}

TEST_F(OrvHTTPServerTest, StatusPageListsItselfAndAGoneServerGets500) {
    NyxError error;
    // The status handler gets a weak pointer, so it does not keep alive the server it is mounted
    // on.
    m_server->mount(pattern("^/status"), NyxSharedPtr<OrvHTTPHandler>(new OrvHTTPStatusHandler(m_server.makeWeak())),
                    error);
    start();
    std::string const status = curl({at("/status")});
    EXPECT_NE(status.find("Listening on 1 connection(s):\n  -> 127.0.0.1:" + std::to_string(m_port)), std::string::npos)
        << status;
    // The page is built while its own request is being served, so that connection and transaction
    // are the ones counted here.
    EXPECT_NE(status.find("1 streams are established:"), std::string::npos);
    EXPECT_NE(status.find("1 HTTP transactions are running:\n  -> id:"), std::string::npos);
    EXPECT_NE(status.find(" [/status]"), std::string::npos);
    EXPECT_NE(status.find("\"^/status\""), std::string::npos);

    // Once the server is released there is nothing left to route a request, so the handler is
    // called directly. It must report an error through its weak pointer's loss and not use the
    // server; an error set by a handler is what becomes a 500.
    NyxSharedPtr<OrvHTTPServer> gone(new OrvHTTPServer());
    NyxSharedPtr<OrvHTTPStatusHandler> orphan(new OrvHTTPStatusHandler(gone.makeWeak()));
    gone.reset();
    NyxError orphanError;
    orphan->handleRequest(1, NyxSharedPtr<OrvHTTPRequest>(new OrvHTTPRequest()), orphanError);
    EXPECT_EQ(orphanError, NyxError(NyxCommonErrors::FND_commonUnknownError));
}

}  // namespace
