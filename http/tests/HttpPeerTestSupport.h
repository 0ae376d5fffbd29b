/*
 * Carries a request from a fresh client to a finished result that a test can check.
 * PeerTest::start makes the client and its event log and sends the request; awaitExchange pumps
 * until the log holds a response or a failure, then lets a BodyReader collect the body. Listeners
 * are handed over as weak references, so the fixture holds the log and awaitExchange holds the
 * reader while events may still come. Peers is built once, at first use, and its skipReason
 * decides whether the tests run at all.
 */
#pragma once
// Fixtures of the client and server tests: the real peers started once per test program, a
// reader that collects a body stream, and a recorder of the library's log lines.

#include "http/OrvHTTPClient.h"
#include "http/tests/HttpTestSupport.h"
#include "http/OrvHTTPLog.h"
#include "http/OrvHTTPResponse.h"
#include "nyx/Log/NyxLogAppender.h"
#include "nyx/Log/NyxLogSimpleLayout.h"
#include "nyx/tests/NetworkTestSupport.h"
#include "platform/NyxSSL/NyxSSLLib.h"
#include "testing/HttpPeers.h"

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace http_test {

using namespace net_test;

// Reads a stream to its end as its events come; what it read and how it ended.
class BodyReader : public virtual NyxEventListener {
public:
    std::string body;
    bool ended = false;
    // Written by the stream's read; it tells a body that was cut short from one that ended
    // soundly, as ended is true for both.
    NyxError error;

    // The stream is stored before the listener is set, because an event drains through m_stream.
    // The drain at the end picks up bytes that were there before anyone listened. The stream gets
    // only a weak reference, so the caller must hold the reader until ended is true.
    void start(NyxSharedPtr<NyxStream> stream) {
        m_stream = stream;
        stream->setListener(NyxWeakPtr<NyxEventListener>(this));
        drain();
    }
    void processEvent(NyxSharedPtr<NyxEvent>) override { drain(); }

private:
    void drain() {
        char buffer[8192];
        // Reads until the stream has nothing for now (0) or has ended (negative). Once ended is
        // set, later events do not read again.
        while (!ended) {
            int const count = m_stream->read(buffer, sizeof buffer, error);
            if (count > 0)
                body.append(buffer, static_cast<std::size_t>(count));
            else if (count < 0)
                ended = true;
            else
                return;
        }
    }
    NyxSharedPtr<NyxStream> m_stream;
};

// A finished exchange: the client's event, its response and the whole body.
struct Exchange {
    // Null when no outcome came within the wait; the other fields then keep their defaults too.
    char const* code = nullptr;
    NyxSharedPtr<OrvHTTPResponse> response;
    // The outcome's payload as it came, kept for failures as well, where response is null.
    NyxSharedPtr<NyxObject> payload;
    std::string body;
    NyxError bodyError;
    // False when there was no body to read or when it had not ended by the time the wait gave up.
    bool bodyEnded = false;
    // Counted when the outcome is seen, before the body is read; a value above 1 shows a response
    // reported more than once.
    unsigned int responses = 0;
};

// Waits for the client's outcome and reads the body of a response.
inline Exchange awaitExchange(NyxSharedPtr<EventLog> const& log) {
    Exchange exchange;
    bool const arrived = pumpUntil([&] {
        return log->has(OrvHTTPClient::ResponseEvent) || log->has(OrvHTTPClient::FailureEvent);
    });
    if (!arrived)
        return exchange;
    // The first event of the log is taken as the outcome, so the log must be fresh for each
    // request, as PeerTest::start makes it.
    auto const& outcome = log->events().front();
    exchange.code = outcome.code;
    exchange.payload = outcome.payload;
    exchange.responses = static_cast<unsigned int>(log->count(OrvHTTPClient::ResponseEvent));
    // The cast gives null for a payload that is not a response, and the body is then left out.
    exchange.response = outcome.payload.dynamicCast<OrvHTTPResponse>();
    if (exchange.response && exchange.response->body()) {
        // Held here during the pumping, since the stream's weak reference would not keep the
        // reader alive.
        NyxSharedPtr<BodyReader> reader(new BodyReader());
        reader->start(exchange.response->body());
        pumpUntil([&] { return reader->ended; });
        exchange.body = reader->body;
        exchange.bodyError = reader->error;
        exchange.bodyEnded = reader->ended;
    }
    return exchange;
}

// Keeps the lines logged through the library's logger while it exists (Debug and up).
class LogRecorder {
public:
    LogRecorder() : m_appender(new Appender()) {
        auto const logger = orvHTTPLogger();
        // Changes the library's one logger, so lines from all its users are recorded while this
        // object lives, not just those of one client.
        logger->setLevel(NyxLogLevel::Debug);
        logger->addAppender(m_appender);
    }
    ~LogRecorder() {
        auto const logger = orvHTTPLogger();
        logger->removeAppender(m_appender);
        // Sets Inherit whatever the level was before, so an inner recorder that ends also takes
        // the Debug level from an outer one.
        logger->setLevel(NyxLogLevel::Inherit);
    }
    std::vector<std::string> lines() const { return m_appender->lines(); }
    bool contains(std::string const& part) const {
        // Goes through a copy of the lines, so logging may go on during the search.
        for (auto const& line : lines())
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }
    std::size_t count(std::string const& part) const {
        std::size_t n = 0;
        // Adds 1 for each line that holds the part, however often it occurs there: "retry, retry"
        // counts once for "retry".
        for (auto const& line : lines())
            n += line.find(part) != std::string::npos;
        return n;
    }

private:
    class Appender : public NyxLogAppender {
    public:
        Appender() { setLayout(new NyxLogSimpleLayout()); }
        void close() override {}
        void append(NyxSharedPtr<NyxBuffer<char> const> bytes) override {
            // Lines may be logged on one thread while the test reads them on another; the mutex
            // guards the vector for both.
            std::lock_guard lock(m_mutex);
            // Copies by length, so the recorded line does not depend on a terminator or on the
            // buffer's later life.
            m_lines.emplace_back(bytes->data(), bytes->length());
        }
        std::vector<std::string> lines() const {
            std::lock_guard lock(m_mutex);
            return m_lines;
        }

    private:
        mutable std::mutex m_mutex;
        std::vector<std::string> m_lines;
    };
    // Shared with the logger; the recorder keeps its own reference to read the lines and to remove
    // this same appender at the end.
    NyxSharedPtr<Appender> m_appender;
};

// The peers every client test may use, started once per test program: nginx over files in a
// temporary root (plain, closing and TLS ports), tinyproxy with and without authentication, and
// the library and the TLS library started.
struct Peers {
    // Declared first and so destroyed last, after the certificates and servers that were made with
    // it.
    peer_test::TempDir dir;
    peer_test::TestCertificates certificates;
    peer_test::NginxServer nginx;
    peer_test::TinyProxy proxy;
    peer_test::TinyProxy guardedProxy;
    std::string oneKiB;
    // Empty when everything started; otherwise the first thing that was missing or failed, which
    // each test then gives as its reason to skip.
    std::string skipReason;

    static constexpr char const* proxyUser = "parlane";
    static constexpr char const* proxyPassword = "s3cret-Pa55";

    Peers() {
        OrvHTTPClient::nyxInit();
        NyxSSLLib::nyxInit();
        // Looks for all programs before anything is started and stops at the first one missing, so
        // the message can name its package.
        for (auto const& [program, package] : {std::pair{"nginx", "nginx-light"}, std::pair{"tinyproxy", "tinyproxy"},
                                               std::pair{"openssl", "openssl"}, std::pair{"python3", "python3"}})
            if (peer_test::findProgram(program).empty()) {
                skipReason = std::string("the program ") + program + " (Debian package " + package + ") is not installed";
                return;
            }
        // Repeats the alphabet, so lost or shifted bytes show up in a comparison: 1024 is 39 times
        // 26 plus 10, and the text ends in j. The same string is the expected body of one.txt.
        for (int i = 0; i < 1024; ++i)
            oneKiB += static_cast<char>('a' + i % 26);
        std::filesystem::create_directories(dir.path() / "www" / "docs");
        dir.write("www/one.txt", oneKiB);
        dir.write("www/hello.txt", "hello, world\n");
        NyxError error;
        // The order matters: nginx needs the certificates, and both proxies need nginx's TLS port.
        // Each branch runs only if those before it succeeded. In the second, the comma operator
        // makes the call first and then tests the error it left.
        if (!certificates.make(dir))
            skipReason = "the test certificates could not be made";
        else if (NyxSSLLib::addTrustedCertificates(certificates.authority.c_str(), error), error != NyxError())
            skipReason = "the test authority could not be trusted";
        else if (!nginx.start(dir, dir.file("www"), &certificates))
            skipReason = "nginx did not start";
        else if (!proxy.start(dir, {nginx.tlsPort}))
            skipReason = "tinyproxy did not start";
        else if (!guardedProxy.start(dir, {nginx.tlsPort}, proxyUser, proxyPassword))
            skipReason = "tinyproxy with authentication did not start";
    }

    static Peers& shared() {
        static Peers peers;
        return peers;
    }
};

// Tests that run requests against the shared peers.
class PeerTest : public NetworkTest {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp, so the base fixture is not set up and the test body does
        // not run.
        if (!Peers::shared().skipReason.empty())
            GTEST_SKIP() << Peers::shared().skipReason;
        NetworkTest::SetUp();
    }
    static Peers& peers() { return Peers::shared(); }

    // One request on a fresh client; the config, when given, is handed over first.
    Exchange run(char const* host, int port, char const* target, NyxSharedPtr<OrvHTTPRequest> request = nullptr,
                 NyxSharedPtr<OrvHTTPConnectionConfig> config = nullptr) {
        start(host, port, target, request, config);
        return awaitExchange(m_log);
    }
    // The same, its outcome left to come into m_log.
    void start(char const* host, int port, char const* target, NyxSharedPtr<OrvHTTPRequest> request = nullptr,
               NyxSharedPtr<OrvHTTPConnectionConfig> config = nullptr) {
        // Each start replaces the client and the log, so events of an earlier request cannot be
        // taken for this one's outcome. The listener is set before connect, so that early events
        // are logged as well.
        m_client.reset(new OrvHTTPClient());
        m_log.reset(new EventLog());
        m_client->setListener(m_log->weak());
        if (config)
            m_client->setConnectionConfig(config);
        NyxError error;
        m_client->connect(str(host), static_cast<unsigned short>(port), error);
        // A null request is passed on as it is, for tests that need only a host and a target.
        m_client->executeRequest(str(target), request, error);
        EXPECT_EQ(error, NyxError()) << target;
    }
    // Its URL has only the scheme set; host, port and target still come from run or start.
    static NyxSharedPtr<OrvHTTPRequest> secureRequest() {
        NyxSharedPtr<OrvHTTPRequest> request(new OrvHTTPRequest());
        NyxSharedPtr<OrvHTTPURL> url(new OrvHTTPURL());
        url->setScheme(str("HTTPS"));
        request->setURL(url);
        return request;
    }
    // Without a user or password the matching field is left untouched, which suits the open proxy;
    // the guarded one is given both.
    static NyxSharedPtr<OrvHTTPConnectionConfig> through(peer_test::TinyProxy const& proxy, char const* user = nullptr,
                                                          char const* password = nullptr) {
        NyxSharedPtr<OrvHTTPConnectionConfig> config(new OrvHTTPConnectionConfig());
        NyxError error;
        config->setProxyConnectionString(str(("127.0.0.1:" + std::to_string(proxy.port)).c_str()), error);
        if (user)
            config->proxyUserName = mstr(user);
        if (password)
            config->proxyPassword = mstr(password);
        return config;
    }

    // Kept after run returns, so a test can go on to look at the client or wait for more events in
    // the log.
    NyxSharedPtr<OrvHTTPClient> m_client;
    NyxSharedPtr<EventLog> m_log;
};

}  // namespace http_test
