// The embedded HTTP server answering real curl and hand-made, hostile requests on loopback.

#include "kalo/tests/NyxHTTPServerFixture.h"

#include "nyx/Network/NyxTCPConnection.h"
#include "nyx/tests/ManualTimerClock.h"
#include "nyx/tests/NetworkTestSupport.h"
#include "testing/CurlRunner.h"
#include "testing/LoopbackPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace net_test;
using namespace http_server_test;

// A limit for failure, not a delay: a wait ends as soon as its condition holds, so a passing test
// takes as long as the server needs.
constexpr auto peerBound = 30s;

// A client of our own on a plain socket, for requests no real client sends.
class RawClient {
public:
    // The kernel completes the handshake from the listening socket's backlog, so this blocking
    // connect returns although the server has not accepted yet. The accept happens once the loop
    // is pumped; a test that needs the instance must wait for it first.
    explicit RawClient(int port) : m_fd(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<unsigned short>(port));
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawClient() { ::close(m_fd); }
    bool connected() const { return m_connected; }

    // Sends the pieces, letting the server read between them.
    void send(std::vector<std::string> const& pieces) {
        // MSG_NOSIGNAL turns a write to a closed connection into a failed assertion in place of a
        // SIGPIPE that would end the test program. The pump's condition stays false, so the loop
        // runs for the whole 30 ms and the server meets each piece as a separate read.
        for (auto const& piece : pieces) {
            ASSERT_EQ(::send(m_fd, piece.data(), piece.size(), MSG_NOSIGNAL), static_cast<ssize_t>(piece.size()));
            pumpUntil([] { return false; }, 30ms);
        }
    }
    void endWriting() { ::shutdown(m_fd, SHUT_WR); }
    // Everything the server sends until it closes; false when it did not close in time.
    bool answer(std::string& received, std::chrono::milliseconds limit = peerBound) {
        // The condition must not block, as the loop could then not run the server to send more:
        // EAGAIN means nothing yet and keeps the wait going. An end of stream (0) or another
        // error, such as a reset, counts as closed.
        return pumpUntil([&] {
            char buffer[8192];
            ssize_t const n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0)
                received.append(buffer, static_cast<std::size_t>(n));
            return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
        }, limit);
    }

private:
    int m_fd;
    bool m_connected = false;
};

class NyxHTTPServerTest : public NetworkTest {
protected:
    void SetUp() override {
        NetworkTest::SetUp();
        listener.reset(new Listener());
        ASSERT_TRUE(listener->listen());
        listener->delegate->files["/f"] = "hello";
    }
    void TearDown() override {
        listener.reset();
        NetworkTest::TearDown();
    }

    // The whole answer to the pieces of a request.
    std::string exchange(std::vector<std::string> const& pieces) {
        // Relies on the server closing after its answer: without that, answer() waits out
        // peerBound and the expectation below fails.
        RawClient client(listener->port);
        EXPECT_TRUE(client.connected());
        client.send(pieces);
        std::string received;
        EXPECT_TRUE(client.answer(received)) << "the server did not close";
        return received;
    }

    std::string curl(std::vector<std::string> arguments, int* exitStatus = nullptr) { return m_curl(arguments, exitStatus); }
    void requireCurl() {
        if (!peer_test::CurlRunner::installed())
            GTEST_SKIP() << "curl is not installed";
    }

    NyxSharedPtr<Listener> listener;
    peer_test::CurlRunner m_curl;
    // Refers into m_curl, so it must be declared after it: members are initialised in the order of
    // their declaration.
    peer_test::TempDir& m_dir = m_curl.dir;
};

std::string const okHead = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Type: application/octet-stream\r\n"
                           "Connection: close\r\n\r\n";

TEST_F(NyxHTTPServerTest, CurlGetsAFileAndItsHead) {
    requireCurl();
    EXPECT_EQ(curl({"-i", listener->url("/f")}), okHead + "hello");
    EXPECT_EQ(curl({"-I", listener->url("/f")}), okHead);
    // ValidateRequest numbers the GET 1 and the HEAD 2, yet the HEAD reaches GetResourceForRequest
    // with 0: the delegate cannot match that call to the id it gave.
    EXPECT_EQ(listener->delegate->resourceIds, (std::vector<unsigned int>{1, 0})) << "HEAD hands the delegate id 0";
    EXPECT_EQ(listener->recorder->completed, 2);
    EXPECT_EQ(listener->recorder->newRequests, 2);
}

TEST_F(NyxHTTPServerTest, CurlUploadsABodyExactly) {
    requireCurl();
    std::string body;
    // Multiplying by the odd 7 steps through all 256 byte values, zero bytes and line ends among
    // them, before repeating. --data-binary sends them untouched, where curl's --data would strip
    // line ends from a file.
    for (int i = 0; i < 100000; ++i)
        body += static_cast<char>(i * 7);
    m_dir.write("body.bin", body);
    int status = -1;
    std::string const answer =
        curl({"-i", "--data-binary", "@" + m_dir.file("body.bin"), listener->url("/upload")}, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 200 OK");
    EXPECT_NE(answer.find("Content-Length: 0\r\n"), std::string::npos);
    ASSERT_EQ(listener->delegate->uploads.size(), 1u);
    EXPECT_EQ(listener->delegate->upload(0), body);
}

TEST_F(NyxHTTPServerTest, CurlOverHTTP10GetsTheErrorPageInItsVersion) {
    requireCurl();
    std::string const answer = curl({"-0", "-i", listener->url("/missing")});
    std::string const page = "<HTML><HEAD><TITLE>404 Not Found</TITLE></HEAD><BODY><H1>Not Found</H1><P>There was "
                             "an error processing your request.</BODY></HTML>";
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.0 404 Not Found");
    EXPECT_NE(answer.find("Content-Type: application/octet-stream\r\nConnection: close\r\nContent-Type: text/html\r\n"
                          "Date: "),
              std::string::npos);
    EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4), page);
}

TEST_F(NyxHTTPServerTest, PathsReachOnlyTheDelegateAsSent) {
    requireCurl();
    listener->delegate->files["/../etc/passwd"] = "served by the delegate's own table";
    EXPECT_EQ(curl({"--path-as-is", listener->url("/../etc/passwd")}), "served by the delegate's own table");
    // Without --path-as-is curl would fold the dots itself. The delegate is asked for "/a/../f x":
    // the escape decoded, the query cut off, the dots kept. Its table has no such key, hence the
    // 404.
    EXPECT_EQ(curl({"--path-as-is", listener->url("/a/../f%20x?q=1")}).find("404 Not Found") != std::string::npos,
              true);
    EXPECT_EQ(listener->delegate->paths, (std::vector<std::string>{"/../etc/passwd", "/a/../f x"}));
}

TEST_F(NyxHTTPServerTest, ServesManyConnectionsAtOnce) {
    requireCurl();
    std::vector<std::string> arguments = {"-Z", "--parallel-max", "25", "-o", "/dev/null", "-w", "%{http_code}\\n"};
    constexpr int count = 50;
    // curl pairs each -o with a URL in order: the first pair stands in the initial arguments, the
    // others follow their URL. A URL without one would print "hello" among the status codes and
    // spoil the comparison.
    for (int i = 0; i < count; ++i) {
        arguments.push_back(listener->url("/f"));
        if (i > 0)
            arguments.insert(arguments.end(), {"-o", "/dev/null"});
    }
    std::string const codes = curl(arguments);
    std::string expected;
    for (int i = 0; i < count; ++i)
        expected += "200\n";
    EXPECT_EQ(codes, expected);
    EXPECT_EQ(listener->recorder->completed, count);
}

class SlowDelegate : public FileDelegate {
public:
    SlowDelegate(orvcl::sys::scoped_manual_clock& clock, int& reads) : m_clock(clock), m_reads(reads) {}
    void GetResourceForRequest(NyxSharedPtr<NyxHTTPRequest> request, NyxSharedPtr<NyxDataSource>& resource,
                               unsigned int) override {
        resource.reset(new SlowSource(files.at(text(request->GetPath())), m_clock, m_reads));
    }

private:
    orvcl::sys::scoped_manual_clock& m_clock;
    int& m_reads;
};

// A downloader that takes the body as fast as it is sent (curl) would keep the socket from ever
// filling: the body goes out in slices of the loop's time, with the loop's other work between.
TEST_F(NyxHTTPServerTest, ABodyTheClientKeepsTakingIsSentInSlicesOfTheLoop) {
    requireCurl();
    orvcl::sys::scoped_manual_clock clock;
    int reads = 0;
    // Must come before the client connects: an instance gets the delegate that the listener holds
    // when it accepts. The replacement starts with an empty table, so "/big" is its one file.
    listener->delegate.reset(new SlowDelegate(clock, reads));
    std::string const body = slowBody();
    listener->delegate->files["/big"] = body;
    peer_test::PeerProcess download;
    ASSERT_TRUE(download.start({peer_test::findProgram("curl"), "-s", "--max-time", "60", "-o", m_dir.file("big"),
                                listener->url("/big")}));
    int status = -1;
    int const longest = mostReadsInAPass(reads, [&] { return (status = download.wait(0ms)) != -1; });
    EXPECT_EQ(status, 0);
    std::ifstream in(m_dir.file("big"), std::ios::binary);
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == body) << "the body arrived changed";
    // 8 MiB in reads of 16 KiB are 512, far more than one slice may hold. Each read moves the
    // clock by 1 ms, so a slice of 20 ms ends at the 21st read.
    EXPECT_GT(reads, 500) << "16 KiB a read";
    EXPECT_LE(longest, maxReadsInASlice);
}

TEST_F(NyxHTTPServerTest, ARequestSplitOverManyWritesIsServedOnce) {
    // The cuts fall inside the method, the protocol's name and both line ends that close the head,
    // so the server has to join what it read before with what comes next.
    EXPECT_EQ(exchange({"GE", "T /f HT", "TP/1.1\r\nHost: x\r", "\n", "\r", "\n"}), okHead + "hello");
    EXPECT_EQ(listener->recorder->newRequests, 1);
}

// Requests the server must refuse, and the answer's status line.
struct HostileCase {
    char const* name;
    std::string request;
    char const* statusLine;
};

class NyxHTTPServerHostileTest : public NyxHTTPServerTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(NyxHTTPServerHostileTest, IsAnsweredAndClosed) {
    std::string const answer = exchange({GetParam().request});
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), GetParam().statusLine);
    // The delegate may have been asked for storage before the refusal, so an empty buffer passes
    // too; upload(0) is reached when there is one to read.
    EXPECT_TRUE(listener->delegate->uploads.empty() || listener->delegate->upload(0).empty())
        << "nothing of a refused body is stored";
    EXPECT_TRUE(listener->delegate->resourceIds.empty()) << "nothing is served";
}

std::string const post = "POST /upload HTTP/1.1\r\n";

// Malformed heads and lengths get 400, as does the unknown BREW, while PUT is recognised but not
// served: 501. The 404 is the delegate's own status. The answer takes the request's version, as
// the HTTP/1.0 row shows. HugeLength is beyond what 64 bits hold, so it must be refused, not
// wrapped.
INSTANTIATE_TEST_SUITE_P(
    Table, NyxHTTPServerHostileTest,
    ::testing::Values(
        HostileCase{"HeadOverTheLimit", "GET /f HTTP/1.1\r\nX-Big: " + std::string(20000, 'x') + "\r\n\r\n",
                    "HTTP/1.1 400 Bad Request"},
        HostileCase{"UnknownMethod", "BREW /f HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        HostileCase{"LineWithoutColon", "GET /f HTTP/1.1\r\nbroken line\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        HostileCase{"EmptyStartLine", "\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        HostileCase{"AbsoluteTargetInHTTP10", "GET http://h/f HTTP/1.0\r\n\r\n", "HTTP/1.0 400 Bad Request"},
        HostileCase{"LengthAndCoding", post + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\nhello",
                    "HTTP/1.1 400 Bad Request"},
        HostileCase{"ChunkedUpload", post + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
                    "HTTP/1.1 400 Bad Request"},
        HostileCase{"TwoLengths", post + "Content-Length: 5\r\nContent-Length: 6\r\n\r\nhello",
                    "HTTP/1.1 400 Bad Request"},
        HostileCase{"NegativeLength", post + "Content-Length: -5\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        HostileCase{"SignedLength", post + "Content-Length: +5\r\n\r\nhello", "HTTP/1.1 400 Bad Request"},
        HostileCase{"LengthWithJunk", post + "Content-Length: 5x\r\n\r\nhello", "HTTP/1.1 400 Bad Request"},
        HostileCase{"HugeLength", post + "Content-Length: 99999999999999999999\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        HostileCase{"Put", "PUT /f HTTP/1.1\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 501 Not Implemented"},
        HostileCase{"RefusedPath", "GET /secret HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"}),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(NyxHTTPServerTest, NoByteBeyondTheLengthReachesTheUpload) {
    // The 16 bytes behind the head arrive in one write, so the surplus of 11 may be at hand when
    // the body ends after 5; it must neither be stored nor upset the answer.
    std::string const answer = exchange({post + "Content-Length: 5\r\n\r\nhelloEXTRA-BYTES"});
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 200 OK");
    ASSERT_EQ(listener->delegate->uploads.size(), 1u);
    EXPECT_EQ(listener->delegate->upload(0), "hello");
}

TEST_F(NyxHTTPServerTest, AFailedRequestIsNeverServedWithAnEarlierOnesFields) {
    // The first request parses; the second, on a new connection, does not: it must not be served
    // as the first one's path.
    EXPECT_EQ(exchange({"GET /f HTTP/1.1\r\n\r\n"}), okHead + "hello");
    std::string const answer = exchange({"GET /f HTTP/1.1\r\nbad\r\n\r\n"});
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 400 Bad Request");
    // One id is left from the first request; a second would mean that the bad one was served.
    EXPECT_EQ(listener->delegate->resourceIds.size(), 1u);
}

TEST_F(NyxHTTPServerTest, AnUploadCutShortGetsNoAnswer) {
    RawClient client(listener->port);
    // Three of the ten promised bytes, then the end of input. The server closes without a status
    // line, and the observer hears of no completion.
    client.send({post + "Content-Length: 10\r\n\r\nhel"});
    client.endWriting();
    std::string received;
    EXPECT_TRUE(client.answer(received));
    EXPECT_EQ(received, "");
    EXPECT_EQ(listener->recorder->completed, 0);
}

TEST_F(NyxHTTPServerTest, AnIdleConnectionIsClosedOnTheIntervalClock) {
    ManualTimerClock clock;
    RawClient client(listener->port);
    ASSERT_TRUE(pumpUntil([&] { return !listener->instances.empty(); }, peerBound));
    client.send({"GET /f HTTP/1.1\r\n"});
    std::string received;
    // 100 ms of real time pass while the manual clock stands still, so the half-sent head stays
    // waiting. The advance below then goes a second past the idle limit.
    EXPECT_FALSE(client.answer(received, 100ms)) << "still open before the time-out";
    clock.advance(std::chrono::milliseconds(NyxHTTPMessageTransport::defaultIdleTimeout + 1000));
    EXPECT_TRUE(client.answer(received));
    EXPECT_EQ(received, "");
    clock.restoreRealClock();
}

TEST_F(NyxHTTPServerTest, ASecondAcceptIsIgnored) {
    NyxSharedPtr<NyxHTTPServerInstance> const instance(
        new NyxHTTPServerInstance(NyxWeakPtr<NyxHTTPServerDelegate>(listener->delegate.get())));
    // Neither connection is open, so nothing is exchanged: what counts is which of the two the
    // instance keeps.
    NyxSharedPtr<NyxNetworkConnection> const first = NyxTCPConnection::createNetworkConnection();
    NyxSharedPtr<NyxNetworkConnection> const second = NyxTCPConnection::createNetworkConnection();
    instance->AcceptIncoming(first);
    instance->AcceptIncoming(second);
    EXPECT_EQ(instance->connection().get(), first.get());
    EXPECT_FALSE(instance->SendResponse(nullptr));
}

}  // namespace
