/*
 * Drives the HTTP client's convenience calls against live peers on the loopback interface:
 * one-shot requests that report by event, a collector that turns a request into a single outcome,
 * and a client that blocks its caller. The first two hand back control at once, so a test pumps
 * the run loop before it looks at the event log. The blocking calls that reach a peer go to a
 * worker thread while the test thread pumps, because a call made on the loop's own thread is
 * refused. Error objects start out clear, and comparing one with NyxError() is the test for
 * success.
 */
#include "http/OrvHTTPErrors.h"
#include "http/OrvHTTPSimple.h"
#include "http/OrvHTTPSyncClient.h"
#include "http/tests/HttpPeerTestSupport.h"
#include "nyx/Errors/NyxCommonErrors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace http_test;

std::string url(int port, char const* path, char const* scheme = "http") {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port) + path;
}

using OrvHTTPSingleRequestTest = PeerTest;

// A URL that can't be used is refused inside the call: the returned id is 0, the error is set and
// no event follows later.
TEST_F(OrvHTTPSingleRequestTest, RefusesUnusableURLs) {
    NyxSharedPtr<EventLog> log(new EventLog());
    for (char const* text : {"ftp://127.0.0.1/x", "not a url"}) {
        NyxError error;
        EXPECT_EQ(OrvHTTPClient::executeSingleRequest(str(text), nullptr, log, error), 0u) << text;
        EXPECT_NE(error, NyxError());
    }
    NyxError error;
    OrvHTTPClient::executeSingleRequest(str("ftp://h/"), nullptr, log, error);
    EXPECT_EQ(error, NyxError(OrvHTTPErrors::InvalidScheme));
    // This call runs on the test thread, where a usable URL would end in WrongThread (see
    // ACallOnItsOwnRunLoopFailsAtOnce). Getting InvalidScheme here shows that the scheme is
    // checked before the thread.
    NyxError blocking;
    EXPECT_FALSE(OrvHTTPSyncClient::executeSingleRequest(str("ftp://h/"), nullptr, 100, blocking));
    EXPECT_EQ(blocking, NyxError(OrvHTTPErrors::InvalidScheme));
    // Events could still arrive after the calls have returned, so the log is watched for 50 ms
    // instead of being read once.
    EXPECT_TRUE(staysFalse([&] { return !log->events().empty(); }, std::chrono::milliseconds(50)));
}

TEST_F(OrvHTTPSingleRequestTest, HandsTheFirstEventToTheListenerFromTheClient) {
    NyxSharedPtr<EventLog> log(new EventLog());
    NyxError error;
    // The scheme is spelled "Http" to show that its letter case does not stop a request. The port
    // is written out in the URL, so no default port has to be found for that spelling.
    unsigned int const first =
        OrvHTTPClient::executeSingleRequest(str(url(peers().nginx.port, "/hello.txt", "Http").c_str()), nullptr, log, error);
    unsigned int const second =
        OrvHTTPClient::executeSingleRequest(str(url(peers().nginx.port, "/missing").c_str()), nullptr, log, error);
    ASSERT_EQ(error, NyxError());
    // Both requests are under way at this point, so their ids must differ for a listener to tell
    // them apart.
    EXPECT_NE(first, second);
    EXPECT_TRUE(log->events().empty()) << "never inside the call";
    // The events come in only while the loop is pumped. Waiting for two of them covers both
    // requests, whichever finishes first.
    ASSERT_TRUE(log->waitFor(OrvHTTPClient::ResponseEvent, 2));
    // Each source is the client whose id the call returned.
    std::set<unsigned int> codes;
    // The answers may be logged in either order, so the status codes go into a set. An event whose
    // payload is not a response makes the cast null and fails the test.
    for (auto const& event : log->events()) {
        auto const response = event.payload.dynamicCast<OrvHTTPResponse>();
        ASSERT_TRUE(response);
        codes.insert(response->code());
    }
    EXPECT_EQ(codes, (std::set<unsigned int>{200, 404}));
}

using OrvHTTPSimpleTest = PeerTest;

// Runs one OrvHTTPSimple request to its outcome.
struct SimpleRun {
    NyxSharedPtr<OrvHTTPSimple> simple{new OrvHTTPSimple()};
    // The request is given log->weak() as its listener, while this member holds the log for as
    // long as the run is looked at.
    NyxSharedPtr<EventLog> log{new EventLog()};

    // Returns the code of the first event, or null if none came before the wait gave up. Callers
    // assert on the result first, since the other helpers read the first event without checking
    // that there is one.
    char const* run(std::string const& target, NyxSharedPtr<OrvHTTPConnectionConfig> config = nullptr) {
        simple->setListener(log->weak());
        NyxError error;
        simple->execute(str(target.c_str()), nullptr, config, error);
        EXPECT_EQ(error, NyxError());
        // Before the loop is pumped there is no outcome, so code() gives 0 and InvalidState. That
        // expected error goes into an object of its own, apart from the one that reports on
        // execute().
        NyxError early;
        EXPECT_EQ(simple->code(early), 0);
        EXPECT_EQ(early, NyxError(OrvHTTPErrors::InvalidState));
        // Either outcome ends the wait, so a request that fails unexpectedly shows up at once and
        // not after the full waiting time.
        pumpUntil([&] { return log->has(OrvHTTPSimple::SuccessEvent) || log->has(OrvHTTPSimple::FailureEvent); });
        return log->events().empty() ? nullptr : log->events().front().code;
    }
    // Needs a logged event: call it after run() has returned FailureEvent.
    std::string failure() const { return errorIn(log->events().front().payload); }
};

// Success means that a complete response arrived, whatever its status. A 404 is therefore a
// SuccessEvent, with the status in the event's parameter as well as in code().
TEST_F(OrvHTTPSimpleTest, CollectsTheWholeBodyForAnyStatus) {
    SimpleRun ok;
    ASSERT_EQ(ok.run(url(peers().nginx.port, "/chunked/one.txt")), OrvHTTPSimple::SuccessEvent);
    NyxError error;
    EXPECT_EQ(ok.simple->code(error), 200);
    // The body is compared byte for byte, so chunk markers left in it or a missing last piece
    // would show.
    EXPECT_EQ(bytes(ok.simple->body(error)), peers().oneKiB);
    EXPECT_EQ(ok.log->events().front().parameter, 200u);

    SimpleRun missing;
    ASSERT_EQ(missing.run(url(peers().nginx.port, "/missing")), OrvHTTPSimple::SuccessEvent);
    EXPECT_EQ(missing.log->events().front().parameter, 404u);
    EXPECT_EQ(missing.simple->code(error), 404);
    // The wording of the error page belongs to the server, so the test looks just for the status
    // number in it.
    EXPECT_NE(bytes(missing.simple->body(error)).find("404"), std::string::npos);
}

TEST_F(OrvHTTPSimpleTest, FailuresLeaveNoResults) {
    SimpleRun refused;
    // Nothing is expected to listen on a port that was just found free, so the connection itself
    // fails and no response exists.
    ASSERT_EQ(refused.run(url(peer_test::freeLoopbackPort(), "/")), OrvHTTPSimple::FailureEvent);
    NyxError error;
    // After a failure code() answers as it did before the outcome: 0 with InvalidState, not a
    // status left half set.
    EXPECT_EQ(refused.simple->code(error), 0);
    EXPECT_EQ(error, NyxError(OrvHTTPErrors::InvalidState));

    // A body beyond the configured limit is refused, not cut.
    NyxSharedPtr<OrvHTTPConnectionConfig> small(new OrvHTTPConnectionConfig());
    // A limit of 100 bytes lies below the size of the file asked for, so the request must end in a
    // failure even though the server answers properly.
    small->maxBodySize = 100;
    SimpleRun large;
    ASSERT_EQ(large.run(url(peers().nginx.port, "/one.txt"), small), OrvHTTPSimple::FailureEvent);
    EXPECT_EQ(large.failure(), OrvHTTPErrors::BodyTooLarge);
}

TEST_F(OrvHTTPSimpleTest, ABrokenBodyIsOneFailure) {
    // The first case promises 50 bytes and delivers the 9 of "only this", so the body is cut
    // short. The second delivers a good 3-byte chunk and then the marker "zz", which is no hex
    // number, so it fails after part of the body has arrived. The third has the bad marker right
    // at the start.
    struct {
        std::vector<std::string> pieces;
        char const* reason;
    } const cases[] = {
        {{"HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nonly this", "", ""}, OrvHTTPErrors::TruncatedBody},
        {{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\nzz\r\n", ""}, OrvHTTPErrors::MalformedBody},
        {{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"}, OrvHTTPErrors::MalformedBody},
    };
    for (auto const& c : cases) {
        peer_test::ScriptedServer server;
        ASSERT_TRUE(server.start(peers().dir, c.pieces));
        SimpleRun cut;
        ASSERT_EQ(cut.run(url(server.port, "/")), OrvHTTPSimple::FailureEvent) << c.pieces[0];
        EXPECT_EQ(cut.failure(), c.reason) << c.pieces[0];
        // A broken body could be reported once for its content and again when the connection ends.
        // The log is watched for another 100 ms to show that the first failure is the last event.
        EXPECT_TRUE(staysFalse([&] { return cut.log->events().size() > 1; }, std::chrono::milliseconds(100)))
            << c.pieces[0];
    }
}

using OrvHTTPSyncClientTest = PeerTest;

// Runs the call on a thread of its own while the test thread pumps the main run loop.
template <class Call>
void onAnotherThread(Call call) {
    // Written by the worker and read by the test thread, hence atomic.
    std::atomic<bool> done{false};
    std::thread worker([&] {
        call();
        done = true;
    });
    // The pumping lets the blocked call make progress: without it the worker would wait for work
    // that nobody runs. The 20 seconds bound the pumping, not the join, so a call that never
    // returns still holds the test here.
    pumpUntil([&] { return done.load(); }, std::chrono::seconds(20));
    worker.join();
}

TEST_F(OrvHTTPSyncClientTest, ReturnsOnlyOnceTheWholeBodyIsInMemory) {
    NyxSharedPtr<OrvHTTPResponse> response;
    NyxError error;
    onAnotherThread([&] {
        // The time-out argument is 0 and the call still completes, so 0 does not mean giving up at
        // once.
        response = OrvHTTPSyncClient::executeSingleRequest(str(url(peers().nginx.port, "/chunked/one.txt").c_str()),
                                                           nullptr, 0, error);
    });
    ASSERT_EQ(error, NyxError());
    ASSERT_TRUE(response);
    EXPECT_EQ(response->code(), 200u);
    // The buffer is larger than the 1 KiB expected, so surplus bytes would be seen too.
    std::string body(4096, '\0');
    NyxError readError;
    // A single read with no pumping in between must deliver everything, which works just when the
    // body is already in memory.
    int const count = response->body()->read(body.data(), static_cast<unsigned int>(body.size()), readError);
    // A negative count would turn into a huge length in substr and compare the whole buffer, so it
    // is replaced by 0.
    EXPECT_EQ(body.substr(0, count > 0 ? count : 0), peers().oneKiB);
}

TEST_F(OrvHTTPSyncClientTest, ATimeOutIsAnErrorWithoutResponse) {
    // A peer that accepts the connection and never answers.
    int const silent = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so the system picks a free one when the socket is bound; getsockname()
    // then reads it back for the URL.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The socket listens but accept() is never called. The system completes the connection from
    // its backlog, so connecting succeeds and just the answer is missing.
    ASSERT_EQ(::listen(silent, 4), 0);
    ::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &size);
    NyxSharedPtr<OrvHTTPResponse> response;
    NyxError error;
    auto const started = std::chrono::steady_clock::now();
    onAnotherThread([&] {
        // The time-out is 200 ms. The port is stored in network byte order and has to be converted
        // for the URL.
        response = OrvHTTPSyncClient::executeSingleRequest(str(url(ntohs(address.sin_port), "/").c_str()), nullptr, 200,
                                                           error);
    });
    // Five seconds leave room for a slow machine and stay well below the 20 seconds of
    // onAnotherThread, so returning in time is the call's own doing.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_FALSE(response);
    EXPECT_EQ(error, NyxError(OrvHTTPErrors::TimedOut));
    ::close(silent);
}

TEST_F(OrvHTTPSyncClientTest, AFailureComesWithItsReasonAndTheClientServesTheNextCall) {
    NyxSharedPtr<OrvHTTPSyncClient> client;
    NyxSharedPtr<OrvHTTPResponse> refused;
    NyxSharedPtr<OrvHTTPResponse> served;
    // Each attempt has its own error, so the first failure can't be mistaken for a result of the
    // second.
    NyxError refusal;
    NyxError error;
    onAnotherThread([&] {
        // The client is created on the worker, the thread that then makes its blocking calls.
        client.reset(new OrvHTTPSyncClient());
        // The refused connection may be noticed by connect() or by the request after it. Both
        // write to the same error, so the test does not depend on which.
        client->connect(str("127.0.0.1"), static_cast<unsigned short>(peer_test::freeLoopbackPort()), refusal);
        refused = client->executeRequest(str("/"), nullptr, 0, refusal);
        // The same client object is pointed at a working peer, which shows that a failed call
        // leaves nothing behind that blocks the next.
        client->connect(str("127.0.0.1"), static_cast<unsigned short>(peers().nginx.port), error);
        served = client->executeRequest(str("/hello.txt"), nullptr, 0, error);
    });
    EXPECT_FALSE(refused);
    EXPECT_EQ(refusal, NyxError(NyxCommonErrors::FND_netConnectionFailure));
    ASSERT_EQ(error, NyxError());
    ASSERT_TRUE(served);
    EXPECT_EQ(served->code(), 200u);
}

TEST_F(OrvHTTPSyncClientTest, ACallOnItsOwnRunLoopFailsAtOnce) {
    NyxError error;
    auto const started = std::chrono::steady_clock::now();
    // Called on the test thread, whose loop would have to carry the request. Blocking it would
    // wait for itself, so the call has to fail before it starts waiting.
    EXPECT_FALSE(OrvHTTPSyncClient::executeSingleRequest(str(url(peers().nginx.port, "/hello.txt").c_str()), nullptr,
                                                         0, error));
    EXPECT_EQ(error, NyxError(OrvHTTPErrors::WrongThread));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));

    NyxError streaming;
    // The overload with more arguments answers NotSupported on this same thread, so that refusal
    // comes ahead of the thread check.
    EXPECT_FALSE(OrvHTTPSyncClient::executeSingleRequest(str("http://h/"), nullptr, nullptr, nullptr, 0, streaming));
    EXPECT_EQ(streaming, NyxError(NyxCommonErrors::FND_commonNotSupported));
}

}  // namespace
