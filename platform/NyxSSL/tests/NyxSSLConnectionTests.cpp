/*
 * Runs NyxSSLConnection over loopback sockets against OpenSSL servers and checks what a caller
 * sees: the bytes, the events and the failure codes. The suite set-up points the TLS library's
 * trust settings into its own directory, starts NyxSSLLib and launches two server processes that
 * the tests share. connectTo joins a connection to a server and sends its events to m_log;
 * exchange then sets off the handshake by writing a request and reads to the end. Kept sessions
 * and the loaded trust anchors outlast a single test, so the tests are not wholly independent of
 * each other.
 */
#include "nyx/Network/NyxNetworkConnectionFactory.h"
#include "nyx/Network/NyxTCPConnection.h"
#include "nyx/tests/NetworkTestSupport.h"
#include "platform/NyxSSL/NyxSSLConnection.h"
#include "platform/NyxSSL/NyxSSLErrors.h"
#include "platform/NyxSSL/NyxSSLLib.h"
#include "testing/LoopbackPeer.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

namespace {

using namespace net_test;

// One TLS server of the openssl program on a loopback port, answering a request with its status
// page; started for the whole suite.
struct TLSServer {
    peer_test::PeerProcess process;
    int port = 0;

    bool start(std::string const& certificate, std::string const& key) {
        // The child gets its port as an argument, so the port is chosen first. With -www, s_server
        // answers a GET with a page whose "New," or "Reused," line the resumption test looks for.
        port = peer_test::freeLoopbackPort();
        return process.start({peer_test::findProgram("openssl"), "s_server", "-accept",
                              "127.0.0.1:" + std::to_string(port), "-cert", certificate, "-key", key, "-www",
                              "-quiet"}) &&
               process.waitForPort(port);
    }
};

// A TLS server on a loopback port that writes the bytes to its one client at once, then closes
// the session and the socket.
class OneShotTLSServer {
public:
    int port = 0;

    bool start(std::string const& certificate, std::string const& key, std::string bytes) {
        m_context = SSL_CTX_new(TLS_server_method());
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        // sin_port stays 0, so bind takes a free port and getsockname reads it back into the same
        // structure.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (!m_context || SSL_CTX_use_certificate_chain_file(m_context, certificate.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(m_context, key.c_str(), SSL_FILETYPE_PEM) != 1 ||
            ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 1) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return false;
        port = ntohs(address.sin_port);
        // The socket already listens here, so a client may connect as soon as start returns, even
        // before the thread reaches accept. The thread owns its copy of the bytes.
        m_thread = std::thread([this, bytes = std::move(bytes)] { serve(bytes); });
        return true;
    }
    // The order matters: shutdown wakes a thread still blocked in accept when no client came, join
    // waits for it, and only then are the descriptor and the context released, since serve uses
    // both. It also cleans up after a start that failed halfway.
    ~OneShotTLSServer() {
        if (m_listener >= 0)
            ::shutdown(m_listener, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        if (m_listener >= 0)
            ::close(m_listener);
        SSL_CTX_free(m_context);
    }

private:
    void serve(std::string const& bytes) {
        int const peer = ::accept(m_listener, nullptr, nullptr);
        if (peer < 0)
            return;
        SSL* const tls = SSL_new(m_context);
        SSL_set_fd(tls, peer);
        // The socket blocks, so SSL_write returns only after the whole body is written, and the
        // close-notify follows the last record. One SSL_shutdown call sends it without waiting for
        // the client's own.
        if (SSL_accept(tls) == 1 && SSL_write(tls, bytes.data(), static_cast<int>(bytes.size())) > 0)
            SSL_shutdown(tls);
        // SSL_set_fd leaves the descriptor with the caller, so freeing the session does not close
        // it.
        SSL_free(tls);
        ::close(peer);
    }

    SSL_CTX* m_context = nullptr;
    int m_listener = -1;
    std::thread m_thread;
};

class NyxSSLConnectionTest : public NetworkTest {
protected:
    static void SetUpTestSuite() {
        NetworkTest::SetUpTestSuite();
        s_dir = std::make_unique<peer_test::TempDir>();
        // The system's anchors are the suite's own: an empty folder and a bundle not yet written.
        s_systemBundle = s_dir->file("system-bundle.pem");
        std::filesystem::create_directory(s_dir->file("system-anchors"));
        ::setenv("SSL_CERT_DIR", s_dir->file("system-anchors").c_str(), 1);
        ::setenv("SSL_CERT_FILE", s_systemBundle.c_str(), 1);
        // The context takes the anchor folder from SSL_CERT_DIR while it is being made, so the
        // variables must be set before this call. SSL_CERT_FILE is looked up later, when a chain
        // first needs the bundle.
        NyxSSLLib::nyxInit();
        s_certificates = std::make_unique<peer_test::TestCertificates>();
        // Returning early leaves s_ready false, and SetUp then skips each test instead of failing
        // it.
        if (peer_test::findProgram("openssl").empty() || !s_certificates->make(*s_dir))
            return;
        NyxError error;
        // Only this authority is added; the stranger's certificate is left without an anchor.
        NyxSSLLib::addTrustedCertificates(s_certificates->authority.c_str(), error);
        s_trusted = std::make_unique<TLSServer>();
        s_stranger = std::make_unique<TLSServer>();
        s_ready = error == NyxError() &&
                  s_trusted->start(s_certificates->serverCertificate, s_certificates->serverKey) &&
                  s_stranger->start(s_certificates->strangerCertificate, s_certificates->strangerKey);
    }
    static void TearDownTestSuite() {
        s_trusted.reset();
        s_stranger.reset();
        s_certificates.reset();
        s_dir.reset();
    }
    void SetUp() override {
        if (!s_ready)
            GTEST_SKIP() << "the openssl program is missing or its test servers did not start";
        NetworkTest::SetUp();
    }

    // A TLS connection made by class name over a new TCP connection, connected to the port.
    NyxSharedPtr<NyxNetworkConnection> connectTo(int port, char const* peerName) {
        NyxSharedPtr<NyxNetworkConnection> tls = NyxNetworkConnectionFactory::createConnection("NyxSSLConnection");
        EXPECT_TRUE(tls);
        if (!tls)
            return tls;
        // The name must be in place before the first read or write, which starts the handshake.
        dynamic_cast<NyxTLSPeer&>(*tls).setPeerName(NyxString::make(peerName));
        tls->setTransport(NyxSharedPtr<NyxNetworkConnection>(new NyxTCPConnection()));
        tls->setListener(m_log->weak());
        NyxError error;
        tls->connect(NyxString::make(("127.0.0.1:" + std::to_string(port)).c_str()), 1, error);
        EXPECT_EQ(error, NyxError());
        // ConnectEvent reports the transport alone, before any TLS byte. A wrong or empty peer
        // name therefore still passes here and shows up only at the first read or write.
        EXPECT_TRUE(m_log->waitFor(NyxNetworkConnection::ConnectEvent));
        return tls;
    }

    // Writes a request and reads until the end of the stream (or a failure); what was read.
    std::string exchange(NyxSharedPtr<NyxNetworkConnection> const& tls) {
        std::string const request = "GET / HTTP/1.0\r\n\r\n";
        // The handshake has not run yet, so the 18 bytes are queued and the full count comes back,
        // even for a server that is about to be rejected.
        EXPECT_EQ(tls->write(request.data(), static_cast<int>(request.size())), static_cast<int>(request.size()));
        std::string answer;
        bool ended = false;
        pumpUntil([&] {
            char buffer[4096];
            int count;
            // Drains what is ready: a positive count is data, 0 means nothing yet and lets pumping
            // go on, and a negative count ends the loop. The end of the stream and a failure both
            // give -1, so callers tell them apart by the log or failure().
            while ((count = tls->read(buffer, sizeof buffer)) > 0)
                answer.append(buffer, static_cast<std::size_t>(count));
            ended = count < 0;
            return ended;
        });
        EXPECT_TRUE(ended);
        return answer;
    }

    NyxSharedPtr<EventLog> m_log{new EventLog()};
    static inline std::unique_ptr<peer_test::TempDir> s_dir;
    static inline std::unique_ptr<peer_test::TestCertificates> s_certificates;
    static inline std::unique_ptr<TLSServer> s_trusted;
    static inline std::unique_ptr<TLSServer> s_stranger;
    static inline std::string s_systemBundle;
    static inline bool s_ready = false;
};

TEST_F(NyxSSLConnectionTest, TalksToAServerWhoseCertificateNamesTheHost) {
    for (char const* name : {"localhost", "127.0.0.1"}) {
        // Clears the previous round's events, so that its ConnectEvent cannot stand in for this
        // one's.
        m_log->clear();
        auto const tls = connectTo(s_trusted->port, name);
        std::string const answer = exchange(tls);
        EXPECT_EQ(answer.rfind("HTTP/1.0 200 ok", 0), 0u) << name << ": " << answer.substr(0, 80);
        EXPECT_FALSE(m_log->has(NyxNetworkConnection::ErrorEvent)) << name;
        tls->shutdown();
    }
}

TEST_F(NyxSSLConnectionTest, RejectsAWrongNameOrAnUntrustedChainWithoutPlaintext) {
    // Each case breaks one check: the first has a trusted chain but the wrong name, the second an
    // untrusted chain. The detail is sought in the TLS library's own words; the reason must match
    // both the event's payload and failure().
    struct {
        int port;
        char const* name;
        char const* detail;
        char const* reason;
    } const cases[] = {
        {s_trusted->port, "wrong.example", "hostname mismatch", NyxSSLErrors::HostNameMismatch},
        {s_stranger->port, "localhost", "self-signed certificate", NyxSSLErrors::CertificateRejected},
    };
    for (auto const& c : cases) {
        m_log->clear();
        auto const tls = connectTo(c.port, c.name);
        EXPECT_EQ(exchange(tls), "") << c.name;
        ASSERT_TRUE(m_log->waitFor(NyxNetworkConnection::ErrorEvent)) << c.name;
        auto const& events = m_log->events();
        auto const failure = std::find_if(events.begin(), events.end(),
                                          [](Recorded const& e) { return e.code == NyxNetworkConnection::ErrorEvent; });
        auto const text = failure->payload.dynamicCast<NyxString>();
        ASSERT_TRUE(text);
        EXPECT_STREQ(text->toUTF8()->data(), c.reason);
        auto const& ssl = dynamic_cast<NyxSSLConnection&>(*tls);
        EXPECT_EQ(ssl.failure(), NyxError(c.reason));
        EXPECT_NE(ssl.failureDetail().find(c.detail), std::string::npos) << ssl.failureDetail();
        // A failed connection stays failed: a write now gives -1 instead of queueing the byte as
        // it did before the handshake.
        char byte;
        EXPECT_EQ(tls->read(&byte, 1), -1);
        EXPECT_EQ(tls->write("x", 1), -1);
        tls->shutdown();
    }
}

// The system's bundle is read at the first verification that needs it, not when the library
// starts: an authority written to it after the start vouches for a server's chain.
TEST_F(NyxSSLConnectionTest, TrustsTheSystemBundleAsItIsWhenAChainFirstNeedsIt) {
    peer_test::TempDir dir;
    peer_test::TestCertificates system;
    TLSServer server;
    ASSERT_TRUE(system.make(dir, "Parlane System Authority") &&
                server.start(system.serverCertificate, system.serverKey));
    // This authority is never passed to addTrustedCertificates, so only the bundle can vouch for
    // the server. An earlier lookup that found no file did not mark the bundle as read, so it is
    // tried again; once loaded it is not read again, and later changes to the file would go
    // unseen.
    std::filesystem::copy_file(system.authority, s_systemBundle, std::filesystem::copy_options::overwrite_existing);
    auto const tls = connectTo(server.port, "localhost");
    std::string const answer = exchange(tls);
    EXPECT_EQ(answer.rfind("HTTP/1.0 200 ok", 0), 0u) << answer.substr(0, 80);
    EXPECT_FALSE(m_log->has(NyxNetworkConnection::ErrorEvent));
    tls->shutdown();
}

// A reader that reads once per read event, as a stream copier does, gets every byte of a body of
// many records, also when the peer has closed by the time they are decrypted: the transport has
// handed over all it had and signals nothing more.
// Also a body far past what the connection holds undecrypted at a time: what it leaves in the
// transport is signalled again, up to the end.
TEST_F(NyxSSLConnectionTest, AReaderThatReadsOncePerEventGetsEveryRecord) {
    // A TLS record holds at most 16384 bytes, so 300000 bytes need at least 19 records and at
    // least five reads of 64 KiB; the second size is 8388608 bytes.
    for (std::size_t const size : {std::size_t(300000), std::size_t(8) << 20}) {
        std::string body;
        // Counting numbers make a lost or swapped piece visible. The last number may overshoot the
        // size, so the checks below compare with the body itself.
        for (int i = 0; body.size() < size; ++i)
            body += std::to_string(i) + ' ';
        OneShotTLSServer server;
        ASSERT_TRUE(server.start(s_certificates->serverCertificate, s_certificates->serverKey, body));
        m_log->clear();
        std::string received;
        bool ended = false;
        NyxSharedPtr<NyxNetworkConnection> tls;
        auto const readOnce = [&] {
            std::vector<char> buffer(64 * 1024);
            int const count = tls->read(buffer.data(), static_cast<int>(buffer.size()));
            if (count > 0)
                received.append(buffer.data(), static_cast<std::size_t>(count));
            ended = count < 0;
        };
        m_log->react = [&](NyxSharedPtr<NyxEvent> const& event) {
            // Events that arrive inside connectTo find tls still null and are passed over.
            if (tls && event->eventCode() == NyxNetworkConnection::ReadEvent && !ended)
                readOnce();
        };
        tls = connectTo(server.port, "localhost");
        readOnce();  // starts the handshake
        EXPECT_TRUE(pumpUntil([&] { return ended; })) << size;
        EXPECT_EQ(received.size(), body.size());
        EXPECT_TRUE(received == body) << size;
        // The lambda refers to this round's locals, while m_log lives on, so it must go before
        // they do.
        m_log->react = nullptr;
        tls->shutdown();
    }
}

// The server's status page says whether the session was new or resumed.
TEST_F(NyxSSLConnectionTest, ResumesASessionOnlyWithTheNameItWasVerifiedFor) {
    auto const handshake = [&](char const* name) {
        m_log->clear();
        auto const tls = connectTo(s_trusted->port, name);
        std::string const answer = exchange(tls);
        tls->shutdown();
        // The line break before each word ties the match to the start of a line. A rejected
        // handshake yields an empty answer and so "failed".
        return answer.find("\nReused,") != std::string::npos ? "reused"
               : answer.find("\nNew,") != std::string::npos  ? "new"
                                                              : "failed";
    };
    // The result is not checked, because an earlier test may already have left a session for this
    // name and port.
    handshake("localhost");
    EXPECT_STREQ(handshake("localhost"), "reused");
    EXPECT_STREQ(handshake("localhost"), "reused");
    // The name is part of the session's key, so this attempt finds nothing to resume and must face
    // the certificate check. The last call shows that its failure left the session for localhost
    // in place.
    EXPECT_STREQ(handshake("wrong.example"), "failed");
    EXPECT_TRUE(m_log->has(NyxNetworkConnection::ErrorEvent));
    EXPECT_STREQ(handshake("localhost"), "reused");
}

TEST_F(NyxSSLConnectionTest, RefusesToStartWithoutAPeerNameOrTransport) {
    NyxSharedPtr<NyxSSLConnection> tls(new NyxSSLConnection());
    NyxError error;
    tls->connect(NyxString::make("127.0.0.1:1"), 1, error);
    EXPECT_EQ(error, NyxError(NyxSSLErrors::NoTransport));

    auto const unnamed = connectTo(s_trusted->port, "");
    // Without a name the handshake cannot begin, so the write fails at once instead of queueing.
    EXPECT_EQ(unnamed->write("x", 1), -1);
    EXPECT_EQ(dynamic_cast<NyxSSLConnection&>(*unnamed).failure(), NyxError(NyxSSLErrors::NoPeerName));
    unnamed->shutdown();
}

}  // namespace
