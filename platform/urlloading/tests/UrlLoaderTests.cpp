// URL loads against nginx (plain and TLS with a private authority), through tinyproxy with Basic
// authentication, and against a peer that never answers.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

#include "platform/appframe/testing/AppTesting.h"
#include "platform/appframe/testing/ScratchFolder.h"
#include "platform/secrets/SecretStore.h"
#include "platform/urlloading/UrlLoader.h"
#include "testing/HttpPeers.h"
#include "testing/SmallFileSystem.h"

using namespace platform::urlloading;
using appframe::test::pumpUntil;

namespace {

// Whether the object has gone, once the deletions that wait for the main loop have run (the test
// pumps below the loop level at which they would run by themselves).
bool deletedLater(QPointer<UrlLoad> const& load)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return !load;
}

// At 2 MiB the body lies between the caps of 1 MiB and 4 MiB used below, so the same file serves
// both the loads that must fail and those that must pass. It also stays under the request's
// default limit of 16 MiB.
QByteArray const bigBody = QByteArray(2 * 1024 * 1024, 'x');

// nginx on loopback: a plain port with redirects and a streamed location (no length), and a TLS
// port with a certificate of the test authority.
class WebServer {
public:
    // Returns false when nginx is missing, the certificates can't be made or a port does not open;
    // the fixture then skips the test. The ports are chosen before the configuration is written,
    // because its text and the redirect targets contain them.
    bool start()
    {
        if (peer_test::findProgram("nginx").empty() || !certificates.make(m_dir))
            return false;
        m_dir.write("root/hello.txt", "");
        std::filesystem::create_directories(m_dir.path() / "root");
        m_dir.write("root/hello.txt", "hello");
        m_dir.write("root/big.bin", bigBody.toStdString());
        port = peer_test::freeLoopbackPort();
        tlsPort = peer_test::freeLoopbackPort();
        std::string const root = m_dir.file("root");
        std::string const plain = "http://127.0.0.1:" + std::to_string(port);
        // Both servers share these locations. The sub_filter text does not occur in the file, but
        // a filter that might change the length makes nginx leave out Content-Length, so the cap
        // there has to work on received bytes. sub_filter_types * is needed because the default
        // filters text/html only. /taken raises client_max_body_size, as nginx's default of 1 MiB
        // would refuse bigBody with a 413.
        std::string const locations =
            "    root " + root + ";\n"
            "    location /stream/ { alias " + root + "/; sub_filter 'XYZZY-never' 'x'; sub_filter_types *; }\n"
            "    location = /redirect/http { return 302 " + plain + "/hello.txt; }\n"
            "    location = /redirect/ftp { return 302 ftp://127.0.0.1/hello.txt; }\n"
            "    location = /redirect/loop { return 302 /redirect/loop; }\n"
            "    location = /taken { client_max_body_size 4m; return 200 'taken'; }\n";
        std::string const temp = m_dir.path().string();
        // With no daemon and no master process, the process started here is the one that serves,
        // so ending it ends the server. The temporary paths point into the test's own folder, so
        // nginx needs no write access to system folders.
        m_dir.write("nginx.conf",
                    "daemon off;\nmaster_process off;\nworker_processes 1;\npid " + m_dir.file("nginx.pid") + ";\n"
                    "error_log " + m_dir.file("error.log") + " warn;\nevents { worker_connections 64; }\n"
                    "http {\n  access_log off;\n  default_type application/octet-stream;\n"
                    "  client_body_temp_path " + temp + "/body;\n  proxy_temp_path " + temp + "/proxy;\n"
                    "  fastcgi_temp_path " + temp + "/fastcgi;\n  uwsgi_temp_path " + temp + "/uwsgi;\n"
                    "  scgi_temp_path " + temp + "/scgi;\n"
                    "  server { listen 127.0.0.1:" + std::to_string(port) + ";\n" + locations + "  }\n"
                    "  server { listen 127.0.0.1:" + std::to_string(tlsPort) + " ssl; server_name localhost;\n"
                    "    ssl_certificate " + certificates.serverCertificate + "; ssl_certificate_key " +
                        certificates.serverKey + ";\n" + locations +
                    "    location = /redirect/down { return 302 " + plain + "/hello.txt; }\n  }\n}\n");
        // The -e option sets the log nginx uses before it has read its configuration, which would
        // otherwise be a system path. Waiting for both ports keeps the first load from meeting a
        // refused connection.
        return m_process.start({peer_test::findProgram("nginx"), "-p", temp, "-c", m_dir.file("nginx.conf"), "-e",
                                m_dir.file("error.log")}) &&
               m_process.waitForPort(port) && m_process.waitForPort(tlsPort);
    }

    // Changes the file below the running nginx, which reads it anew for later requests; the cache
    // test uses this to tell a stored answer from a fresh one.
    void replace(std::string const& name, std::string const& content) const { m_dir.write("root/" + name, content); }
    QUrl url(QString const& path) const { return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)); }
    QUrl secureUrl(QString const& path) const
    {
        // Uses the name localhost rather than the address, since TLS compares the URL's host with
        // the names in the certificate.
        return QUrl(QStringLiteral("https://localhost:%1%2").arg(tlsPort).arg(path));
    }

    peer_test::TestCertificates certificates;
    int port = 0;
    int tlsPort = 0;

private:
    // Declared before m_process and so destroyed after it: the configuration and logs stay in
    // place until the process object has gone.
    peer_test::TempDir m_dir;
    peer_test::PeerProcess m_process;
};

// What a load reported, in order.
struct Outcome {
    std::optional<UrlResponse> response;
    QByteArray body;
    int pieces = 0;
    bool finished = false;
    std::optional<UrlLoadError> error;
    // Counts every callback of whatever kind, which lets a test show that nothing came besides the
    // expected reports.
    int calls = 0;

    bool ended() const { return finished || error; }
    // The callbacks hold this object's address, so the Outcome must stay where it is until the
    // load has ended or been cancelled.
    UrlLoadCallbacks callbacks()
    {
        return {[this](UrlResponse const& r) { response = r, calls++; },
                [this](QByteArray const& piece) { body += piece, pieces++, calls++; },
                [this] { finished = true, calls++; },
                [this](UrlLoadError const& e) { error = e, calls++; }};
    }
};

class UrlLoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!server.start())
            GTEST_SKIP() << "nginx (Debian package nginx-light) or openssl is not installed";
    }

    // Runs one load to its end and returns what it reported. The wait uses EXPECT_TRUE because
    // gtest's ASSERT macros work only in functions that return void.
    Outcome run(UrlRequest const& request)
    {
        Outcome outcome;
        loader.load(request, outcome.callbacks());
        EXPECT_TRUE(pumpUntil([&] { return outcome.ended(); }));
        return outcome;
    }

    WebServer server;
    // Given empty proxies rather than the captured ones, so a proxy set in the environment can't
    // come between the tests and nginx. As it is declared after the server, it is destroyed first.
    UrlLoader loader{platform::netstatus::SystemProxies(), nullptr};
};

TEST_F(UrlLoaderTest, LoadsAnswersFollowsWebRedirectsAndKeepsTheCap)
{
    struct Case {
        char const* path;
        qint64 cap;
        int status;  // 0: the load fails
        QByteArray body;
        UrlLoadError::Kind failure = UrlLoadError::Kind::Network;
    };
    // A 404 counts as an answer and finishes normally. The two TooLarge rows differ in how the
    // size shows: /big.bin has a Content-Length of 2 MiB, while /stream/big.bin announces none and
    // must be stopped by counting. The last row sends the same stream under a cap of 4 MiB, so the
    // missing length alone is no failure. The loop row has to stop at the redirect limit, as nginx
    // would answer it forever.
    Case const cases[] = {
        {"/hello.txt", 1024, 200, "hello"},
        {"/missing.txt", 1024, 404, {}},
        {"/redirect/http", 1024, 200, "hello"},
        {"/redirect/ftp", 1024, 0, {}, UrlLoadError::Kind::RefusedRedirect},
        {"/redirect/loop", 1024, 0, {}, UrlLoadError::Kind::RefusedRedirect},
        {"/big.bin", 1024 * 1024, 0, {}, UrlLoadError::Kind::TooLarge},
        {"/stream/big.bin", 1024 * 1024, 0, {}, UrlLoadError::Kind::TooLarge},
        {"/stream/big.bin", 4 * 1024 * 1024, 200, bigBody},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        UrlRequest request;
        request.url = server.url(QString::fromLatin1(c.path));
        request.bodyLimit = c.cap;
        Outcome const outcome = run(request);
        if (c.status == 0) {
            ASSERT_TRUE(outcome.error);
            EXPECT_EQ(outcome.error->kind, c.failure) << outcome.error->text.toStdString();
            EXPECT_FALSE(outcome.finished);
            continue;
        }
        ASSERT_FALSE(outcome.error) << outcome.error->text.toStdString();
        ASSERT_TRUE(outcome.response);
        EXPECT_EQ(outcome.response->status, c.status);
        // The body is compared for a 200 only, since nginx fills the 404 with an error page of its
        // own.
        if (c.status == 200) {
            EXPECT_EQ(outcome.body, c.body);
        }
        EXPECT_TRUE(outcome.finished);
    }
}

TEST_F(UrlLoaderTest, RedirectsEndUpAtTheirTarget)
{
    UrlRequest request;
    request.url = server.url(QStringLiteral("/redirect/http"));
    Outcome const outcome = run(request);
    ASSERT_TRUE(outcome.response);
    EXPECT_EQ(outcome.response->url, server.url(QStringLiteral("/hello.txt")));
    // The count of three relies on the small body: five bytes arrive as one piece, where a larger
    // file could come in several.
    EXPECT_EQ(outcome.calls, 3) << "one response, one piece, one end: the redirect's own answer is not passed on";
}

TEST_F(UrlLoaderTest, TrustsOnlyTheAddedAuthority)
{
    UrlRequest request;
    request.url = server.secureUrl(QStringLiteral("/hello.txt"));
    // The load that must be refused runs before the anchor is added, because
    // addTrustedCertificates works on the whole process and nothing here takes an anchor back.
    Outcome untrusted = run(request);
    ASSERT_TRUE(untrusted.error);
    EXPECT_EQ(untrusted.error->kind, UrlLoadError::Kind::Certificate);

    EXPECT_FALSE(UrlLoader::addTrustedCertificates(QStringLiteral("/nonexistent.pem")).isEmpty());
    ASSERT_EQ(UrlLoader::addTrustedCertificates(QString::fromStdString(server.certificates.authority)), QString());
    // This is the same loader that refused the certificate a moment ago, so an added anchor must
    // also reach loaders that already exist.
    Outcome const trusted = run(request);
    ASSERT_FALSE(trusted.error) << trusted.error->text.toStdString();
    EXPECT_EQ(trusted.body, "hello");

    // Runs after the authority is trusted; before that, the load would fail with Certificate and
    // never see the redirect. The plain server's redirect to the same target is followed in
    // another test, so it is the step from https to http that is refused here.
    request.url = server.secureUrl(QStringLiteral("/redirect/down"));
    Outcome const downgrade = run(request);
    ASSERT_TRUE(downgrade.error);
    EXPECT_EQ(downgrade.error->kind, UrlLoadError::Kind::RefusedRedirect);
}

// A request sent once goes whole, however large its body, and takes its answer, plain and over TLS.
TEST_F(UrlLoaderTest, ARequestSentOnceIsSentWholeAndAnswered)
{
    // Added here as well, so that the TLS half passes when this test runs alone or before the one
    // above.
    ASSERT_EQ(UrlLoader::addTrustedCertificates(QString::fromStdString(server.certificates.authority)), QString());
    for (QUrl const& url : {server.url(QStringLiteral("/taken")), server.secureUrl(QStringLiteral("/taken"))}) {
        SCOPED_TRACE(url.toString().toStdString());
        UrlRequest request;
        request.url = url;
        request.method = "POST";
        request.body = bigBody;
        request.sentOnce = true;
        Outcome const outcome = run(request);
        ASSERT_FALSE(outcome.error) << outcome.error->text.toStdString();
        EXPECT_EQ(outcome.response->status, 200);
        EXPECT_EQ(outcome.body, "taken");
    }
}

TEST_F(UrlLoaderTest, DownloadsIntoAFileOnlyWhenTheLoadSucceeds)
{
    ScratchFolder folder;
    UrlRequest request;
    request.url = server.url(QStringLiteral("/stream/big.bin"));
    request.bodyLimit = 4 * 1024 * 1024;
    request.downloadPath = folder.path("big.bin");
    Outcome const outcome = run(request);
    // The cap of 4 MiB leaves room for the 2 MiB file, so this first download must go through and
    // give the exact bytes.
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.pieces, 0) << "a download's body goes to its file";
    QFile file(request.downloadPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bigBody);

    // The second download uses a new name, so the file left by the first can't confuse the check
    // for existence. The stream announces no length, so the cap is passed only once body bytes are
    // arriving, and even then nothing may appear under the final name.
    request.bodyLimit = 1024;
    request.downloadPath = folder.path("capped.bin");
    EXPECT_TRUE(run(request).error);
    EXPECT_FALSE(QFile::exists(request.downloadPath));
}

// A download the disk has no room for, or whose folder is read-only, fails and leaves the file
// that was there.
TEST_F(UrlLoaderTest, ADownloadThatCannotBeWrittenFailsAndKeepsTheOldFile)
{
    parlane_test::SmallFileSystem fs;
    if (!fs.mounted())
        GTEST_SKIP() << fs.refusal();
    UrlRequest request;
    request.url = server.url(QStringLiteral("/hello.txt"));
    request.bodyLimit = 1024;
    request.downloadPath = QString::fromStdString(fs.root()) + "/hello.txt";
    QFile old(request.downloadPath);
    // The existing content differs from the server's "hello", so a file that was replaced, cut
    // short or emptied would show up in the comparison below.
    ASSERT_TRUE(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
    old.close();
    // Read-only first: a failed download's file stays open until its load is deleted, which keeps
    // the file system from being mounted read-only.
    for (auto const& refuse : {std::function<bool()>([&] { return fs.setReadOnly(true); }),
                               std::function<bool()>([&] { return fs.setReadOnly(false) && fs.fill(); })}) {
        // Each round first makes the disk refuse and then loads. The second round has to lift the
        // read-only state before it can fill the file system.
        ASSERT_TRUE(refuse());
        Outcome const outcome = run(request);
        EXPECT_FALSE(outcome.finished);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->kind, UrlLoadError::Kind::File);
        // Read back in both rounds, since a failure to create the new file and a failure to write
        // it may happen at different steps of the download.
        ASSERT_TRUE(old.open(QIODevice::ReadOnly));
        EXPECT_EQ(old.readAll(), "old");
        old.close();
    }
}

TEST_F(UrlLoaderTest, TheCachePolicyChoosesBetweenCacheAndNetwork)
{
    ScratchFolder cache;
    loader.setCacheFolder(cache.path());
    UrlRequest request;
    request.url = server.url(QStringLiteral("/hello.txt"));
    // The first load fills the cache with "hello"; from the replacement on, cache and server
    // disagree, and the body alone tells which of them answered.
    ASSERT_EQ(run(request).body, "hello");
    server.replace("hello.txt", "changed");

    struct Case {
        CachePolicy policy;
        QByteArray body;
    };
    // The stored copy is asked for first, while the cache can hold only the first answer; a reload
    // may put the new one in its place.
    for (Case const& c : {Case{CachePolicy::ReturnCacheElseLoad, "hello"}, Case{CachePolicy::ReloadIgnoringCache, "changed"}}) {
        request.cachePolicy = c.policy;
        EXPECT_EQ(run(request).body, c.body);
    }
}

TEST_F(UrlLoaderTest, OnlyWebUrlsLoad)
{
    UrlRequest request;
    // QNetworkAccessManager can read file URLs by itself, so the loader has to refuse this one.
    // The file exists on the usual Linux system, which keeps a missing file from being the cause.
    // The kind of error is left open.
    request.url = QUrl(QStringLiteral("file:///etc/passwd"));
    Outcome const outcome = run(request);
    ASSERT_TRUE(outcome.error);
    EXPECT_TRUE(outcome.body.isEmpty());
}

TEST_F(UrlLoaderTest, GoesThroughTheProxyWithStoredCredentials)
{
    peer_test::TempDir dir;
    peer_test::TinyProxy proxy;
    if (!proxy.start(dir, {}, "proxyuser", "proxy-pw"))
        GTEST_SKIP() << "tinyproxy is not installed";
    ScratchFolder secrets;
    auto const store = platform::secrets::SecretStore::file(secrets.path("Secrets"));
    platform::netstatus::SystemProxies proxies;
    // The web server is on loopback too, so this also needs the loader to use the proxy for
    // loopback addresses.
    proxies.http = {true, QStringLiteral("127.0.0.1"), static_cast<quint16>(proxy.port), {}, {}};

    UrlRequest request;
    request.url = server.url(QStringLiteral("/hello.txt"));
    {
        // The store is still empty here. A separate loader in its own block keeps its connections
        // and any login remembered by its QNetworkAccessManager away from the second attempt.
        UrlLoader withoutCredentials(proxies, store.get());
        Outcome outcome;
        withoutCredentials.load(request, outcome.callbacks());
        ASSERT_TRUE(pumpUntil([&] { return outcome.ended(); }));
        // A refusal may arrive as a failed load or as the proxy's own 407 answer; both are
        // accepted. Either one shows that the request went to the proxy, as nginx asked directly
        // would have answered 200.
        EXPECT_TRUE(outcome.error || (outcome.response && outcome.response->status == 407));
    }
    // The login is saved under the proxy's host, not the web server's port or path; the second
    // loader has to find it by that name.
    ASSERT_TRUE(store->saveInternetPassword(QStringLiteral("127.0.0.1"),
                                            {QStringLiteral("proxyuser"), QStringLiteral("proxy-pw")})
                    .ok());
    UrlLoader withCredentials(proxies, store.get());
    Outcome outcome;
    withCredentials.load(request, outcome.callbacks());
    ASSERT_TRUE(pumpUntil([&] { return outcome.ended(); }));
    ASSERT_FALSE(outcome.error) << outcome.error->text.toStdString();
    EXPECT_EQ(outcome.response->status, 200);
    EXPECT_EQ(outcome.body, "hello");
}

TEST(UrlLoad, APeerThatNeverAnswersRunsIntoTheTimeLimit)
{
    // The manual clock drives the time limit, so the test passes 30 seconds without waiting for
    // them.
    appframe::test::ManualClock clock;
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    UrlLoader loader{platform::netstatus::SystemProxies(), nullptr};
    UrlRequest request;
    request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort()));
    request.timeLimit = std::chrono::seconds(30);
    Outcome outcome;
    QPointer<UrlLoad> const load = loader.load(request, outcome.callbacks());
    // Waiting for the connection makes sure that the peer's silence is tested and not a failed
    // connect.
    ASSERT_TRUE(pumpUntil([&] { return silent.hasPendingConnections(); }));
    // Holds the accepted socket open; if it closed, the load would fail with Network before the
    // limit. Declared after the server, it is destroyed before the server that is its parent.
    std::unique_ptr<QTcpSocket> const held(silent.nextPendingConnection());
    // At 29 of 30 seconds the load must still run, and the next second reaches the limit exactly.
    // The error is checked without pumping in between, so the timer has to fire within advance().
    clock.advance(std::chrono::seconds(29));
    EXPECT_FALSE(outcome.ended());
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->kind, UrlLoadError::Kind::TimedOut);
    EXPECT_TRUE(pumpUntil([&] { return deletedLater(load); })) << "the load goes after its last callback";
    EXPECT_EQ(outcome.calls, 1);
}

TEST(UrlLoad, CancelledLoadsReportNothing)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    UrlLoader loader{platform::netstatus::SystemProxies(), nullptr};
    UrlRequest request;
    request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort()));
    Outcome outcome;
    QPointer<UrlLoad> const load = loader.load(request, outcome.callbacks());
    ASSERT_TRUE(pumpUntil([&] { return silent.hasPendingConnections(); }));
    // Cancelled while a connection is open and a request is under way. The load must still delete
    // itself, though no last callback marks its end.
    load->cancel();
    EXPECT_TRUE(pumpUntil([&] { return deletedLater(load); }));
    EXPECT_EQ(outcome.calls, 0);
}

} // namespace

// A peer that takes each request whole and closes the connection without answering, as a server
// whose answer is lost on the way: a request sent once reaches it once and its load fails.
TEST(UrlLoad, ARequestSentOnceIsNotSentAgainWhenItsAnswerIsLost)
{
    QTcpServer mute;
    ASSERT_TRUE(mute.listen(QHostAddress::LocalHost));
    int requests = 0;
    // Each connection gathers its bytes in a buffer of its own, held by the lambda, because
    // headers and body may arrive in separate reads. A request counts only once the body's text
    // ends the buffer. Closing after that, and not before, makes this a lost answer rather than a
    // request that never arrived.
    QObject::connect(&mute, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* const peer = mute.nextPendingConnection())
            QObject::connect(peer, &QTcpSocket::readyRead, peer, [&requests, peer, data = std::make_shared<QByteArray>()] {
                *data += peer->readAll();
                if (data->endsWith("the body")) {
                    ++requests;
                    peer->disconnectFromHost();
                }
            });
    });
    UrlLoader loader{platform::netstatus::SystemProxies(), nullptr};
    UrlRequest request;
    request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/make").arg(mute.serverPort()));
    request.method = "POST";
    request.body = "the body";
    request.sentOnce = true;
    Outcome outcome;
    loader.load(request, outcome.callbacks());
    ASSERT_TRUE(pumpUntil([&] { return outcome.ended(); }));
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->kind, UrlLoadError::Kind::Network);
    // A repeated request would come over a new connection, since the first is closed, and raise
    // the count to 2.
    EXPECT_EQ(requests, 1);
}
