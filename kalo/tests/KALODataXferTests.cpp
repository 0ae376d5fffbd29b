// Two signed-in clients' data transfers moving files over loopback: directly through one
// client's embedded file server, both ways, and through a relay server of the test's own over
// HTTPS with the login cookies. A failed transfer leaves the save path as it was.
#include "kalo/FileTransfer/KALODataXfer.h"
#include "kalo/FileTransfer/KALOPartFileRemover.h"
#include "kalo/tests/RelayTestSupport.h"
#include "nyx/Errors/NyxCommonErrors.h"
#include "nyx/Network/NyxNetUtil.h"
#include "testing/kalo/FileRelayServer.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <fstream>

namespace {

using kalo_test::KaloFileRelay;
using kalo_test::KaloTestClient;
using net_test::pumpUntil;
using namespace std::chrono_literals;

// Records what one client's transfer object reports, so that tests can wait for a status or a
// failure by channel id. Both lists only grow, so a status stays findable after later ones have
// come.
class TransferLog : public KALODataXferObserver {
public:
    std::vector<std::pair<unsigned int, int>> reports;
    std::vector<unsigned int> errors;
    void OnDataTransferred(unsigned int id, int status, unsigned int, unsigned int, NyxSharedPtr<NyxString>) override
    {
        // A report equal to the last one is dropped, so a long run of progress on one channel
        // takes a single entry. Only neighbours are compared: two channels that report in turn
        // still add an entry each time.
        if (reports.empty() || reports.back() != std::make_pair(id, status))
            reports.emplace_back(id, status);
    }
    void OnDataTransferError(unsigned int id, int error) override
    {
        // One error code covers every failure, so tests learn that a channel failed but not why.
        EXPECT_EQ(error, KALODataXfer::XferError);
        errors.push_back(id);
    }
    bool has(unsigned int id, int status) const
    {
        return std::find(reports.begin(), reports.end(), std::make_pair(id, status)) != reports.end();
    }
    bool failed(unsigned int id) const { return std::count(errors.begin(), errors.end(), id) != 0; }
};

// One end of a transfer. The client is borrowed from the fixture, while the transfer object and
// its log are held here; the transfer object is given only weak pointers to the log and the
// service, so this has to keep the log alive.
struct Side {
    KaloTestClient* client = nullptr;
    NyxSharedPtr<KALODataXfer> xfer{new KALODataXfer};
    NyxSharedPtr<TransferLog> log{new TransferLog};
};

using file_relay_test::RelayServer;

// Reads the highest resident size the process has ever had, as Linux reports it in KiB. It never
// goes down, so callers take it before and after and compare the two. The answer is 0 where there
// is no such line.
long long peakResidentKiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoll(line.substr(6));
    return 0;
}

// Compares block by block, so that files of hundreds of megabytes need only two 64 KiB buffers.
bool sameContent(std::string const& a, std::string const& b)
{
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    std::vector<char> p(1 << 16), q(1 << 16);
    while (x && y) {
        x.read(p.data(), static_cast<std::streamsize>(p.size()));
        y.read(q.data(), static_cast<std::streamsize>(q.size()));
        // The byte counts are compared first: files of different length part here, at the latest
        // where one gives a short or empty block and the other does not.
        if (x.gcount() != y.gcount() || !std::equal(p.begin(), p.begin() + x.gcount(), q.begin()))
            return false;
    }
    // A file that could not be opened never reaches its end, so two missing files do not pass as
    // equal.
    return x.eof() && y.eof();
}

// A missing file reads as an empty string, which some tests use to show that a name was never
// taken.
std::string contentOf(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// An upload to the relay written by hand over TLS, so that the test decides when each part of its
// body goes.
class HandUpload {
public:
    // Connects, does the TLS handshake and sends the request head, but none of the body. The
    // length announced is that of the whole body, so the relay keeps expecting bytes until the
    // test has written them all.
    HandUpload(int port, std::string const& target, std::size_t length)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        // The chain stops at the first step that fails and leaves the upload not ready. The
        // session is stored as soon as it is made, so the destructor frees it even if the
        // handshake after it fails.
        m_ready = m_context && m_fd >= 0 && ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                  (m_tls = SSL_new(m_context)) && SSL_set_fd(m_tls, m_fd) == 1 && SSL_connect(m_tls) == 1 &&
                  write("POST " + target + " HTTP/1.1\r\nHost: localhost\r\nCookie: T=tee; O=orv\r\nContent-Length: " +
                        std::to_string(length) + "\r\n\r\n");
    }
    // Freeing the session does not close a descriptor set through SSL_set_fd, so the socket is
    // closed separately.
    ~HandUpload()
    {
        if (m_tls)
            SSL_free(m_tls);
        if (m_fd >= 0)
            ::close(m_fd);
        SSL_CTX_free(m_context);
    }
    // A copy would free the same session and close the same socket a second time.
    HandUpload(HandUpload const&) = delete;
    HandUpload& operator=(HandUpload const&) = delete;

    bool ready() const { return m_ready; }
    // Returns once TLS has taken all the bytes, or false at the first error. It does not wait for
    // the relay to have read them.
    bool write(std::string const& bytes)
    {
        for (std::size_t sent = 0; sent < bytes.size();) {
            // One call may take only part of the bytes, so the loop goes on from where the last
            // one stopped.
            int const n = SSL_write(m_tls, bytes.data() + sent, static_cast<int>(bytes.size() - sent));
            if (n <= 0)
                return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

private:
    SSL_CTX* m_context = SSL_CTX_new(TLS_client_method());
    int m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    SSL* m_tls = nullptr;
    bool m_ready = false;
};

class KALODataXferTest : public relay_test::RelayTest {
protected:
    // Signs in both clients and gives each a transfer object bound to its service and log, with
    // both pointed at the same shared relay server.
    void SetUp() override
    {
        RelayTest::SetUp();
        for (auto [side, name] : {std::pair{&alice, "alice"}, std::pair{&bob, "bob"}}) {
            side->client = &signedIn(name);
            side->client->configuration->setFileSharingPorts({0});
            side->client->configuration->setFileSharingRelayServer(NyxString::make(RelayServer::shared().host().c_str()));
            side->xfer->Initialize(NyxWeakPtr<KALOService>(side->client->service.get()));
            side->xfer->SetObserver(NyxWeakPtr<KALODataXferObserver>(side->log.get()));
        }
    }
    void TearDown() override
    {
        // The transfer objects go before the base class takes down the clients whose services they
        // were set up with.
        alice.xfer.reset();
        bob.xfer.reset();
        RelayTest::TearDown();
    }
    // The file, and a data source on it with the offered size.
    NyxSharedPtr<NyxFileDataSource> file(std::string const& name, long long offered = 0)
    {
        NyxSharedPtr<NyxFileDataSource> source(new NyxFileDataSource(NyxString::make(dir.file(name).c_str())));
        // The size given here is the one offered to the receiver, which may differ from the real
        // one; tests of short and overlong bodies depend on that.
        source->SetSize(offered);
        return source;
    }
    void writeLarge(std::string const& name, long long size) { file_relay_test::writeLarge(dir.file(name), size); }
    // The files in the folder once the part files given to the remover are gone.
    long filesLeft()
    {
        // Removals happen apart from the transfer that asked for them, so a count taken without
        // this wait could still see part files.
        KALOPartFileRemover::finish();
        // Counts every entry in the folder, including the files the test itself wrote, so callers
        // expect those to be in the number.
        return static_cast<long>(std::distance(std::filesystem::directory_iterator(dir.path()), {}));
    }
    NyxSharedPtr<NyxString> text(std::string const& s) { return NyxString::make(s.c_str()); }
    // Starts the sending end. When the sender is to serve the file itself, the url passed in is
    // empty and served receives the address that the other side must fetch from. Otherwise the url
    // says where the upload goes.
    bool send(Side& from, Side& to, KALODataXfer::DATAXFER_TYPE type, std::string const& name, std::string const& url,
              unsigned int& id, NyxSharedPtr<NyxString>& served, NyxError& error)
    {
        return from.xfer->SendFile(from.client->identity, to.client->identity, type, text(dir.file(name)), text(url),
                                   file(name), served, id, text("s1"), error);
    }
    // The mirror of send: name is the path to save under and offered the size the receiver has
    // been told. For a direct upload this end serves, so it fills served and has to start before
    // the sender.
    bool get(Side& into, Side& from, KALODataXfer::DATAXFER_TYPE type, std::string const& name, std::string const& url,
             long long offered, unsigned int& id, NyxSharedPtr<NyxString>& served, NyxError& error)
    {
        return into.xfer->GetFile(into.client->identity, from.client->identity, type, text(url), text(dir.file(name)),
                                  file(name, offered), served, id, text("s1"), error);
    }
    // A relay token of its own for every transfer, as the relay keeps every upload.
    static std::string newToken()
    {
        // The counter lives as long as the process, so tokens also differ between tests that share
        // the one relay: t1, t2 and so on.
        static int made = 0;
        return "t" + std::to_string(++made);
    }
    // Builds the request address by hand. The sender parameter names the client that makes the
    // request, so an upload by alice ends in /relay?token=t1&sender=alice&recver=bob, while bob's
    // download of the same file has the two names the other way round.
    std::string relayURL(char const* path, std::string const& token, char const* sender, char const* receiver)
    {
        return std::string("https://localhost:") + std::to_string(RelayServer::shared().relay.port) + path +
               "token=" + token + "&sender=" + sender + "&recver=" + receiver;
    }

    // Declared before the two sides, so it is destroyed after them.
    peer_test::TempDir dir;
    Side alice, bob;
};

TEST_F(KALODataXferTest, DirectTransfersMoveALargeFileBothWaysInBoundedMemory)
{
    long long const size = 256LL << 20;
    writeLarge("big.bin", size);
    // Taken once the big file is written, so that the writing does not count towards the growth
    // measured below.
    long long const before = peakResidentKiB();
    // The two types differ in who serves. In a direct download the sender does, so it starts first
    // and its address goes to the receiver; in a direct upload the receiver does, and the order is
    // reversed.
    for (auto type : {KALODataXfer::XferDirectDownload, KALODataXfer::XferDirectUpload}) {
        std::string const save = type == KALODataXfer::XferDirectDownload ? "down.bin" : "up.bin";
        NyxError error;
        unsigned int sent = 0, got = 0;
        NyxSharedPtr<NyxString> url;
        if (type == KALODataXfer::XferDirectDownload) {
            ASSERT_TRUE(send(alice, bob, type, "big.bin", "", sent, url, error));
            NyxSharedPtr<NyxString> none;
            ASSERT_TRUE(get(bob, alice, type, save, UTF8Text(url), size, got, none, error)) << error.error();
        } else {
            ASSERT_TRUE(get(bob, alice, type, save, "", size, got, url, error));
            NyxSharedPtr<NyxString> none;
            ASSERT_TRUE(send(alice, bob, type, "big.bin", UTF8Text(url), sent, none, error)) << error.error();
        }
        // The wait also ends on a failure, so a broken transfer is reported at once and not after
        // two minutes.
        ASSERT_TRUE(pumpUntil([&] { return bob.log->has(got, KALODataXfer::XferCompleted) || bob.log->failed(got); }, 120s))
            << "type " << type;
        EXPECT_FALSE(bob.log->failed(got));
        // The sender learns of the end separately, so its completion is awaited as well before the
        // channels are closed.
        ASSERT_TRUE(pumpUntil([&] { return alice.log->has(sent, KALODataXfer::XferCompleted); }));
        EXPECT_TRUE(sameContent(dir.file("big.bin"), dir.file(save))) << "type " << type;
        alice.xfer->CloseChannel(sent);
        bob.xfer->CloseChannel(got);
    }
    // The limit is 64 MiB for a file of 256 MiB moved twice, so holding even one whole copy in
    // memory would go past it.
    EXPECT_LT(peakResidentKiB() - before, 64 * 1024) << "file data is never held in memory";
    for (auto const& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().extension(), ".bin") << "no temporary file is left: " << entry.path();
}

// A received file is on the disk before it takes its name, and its folder's entry after: a crash
// just after the transfer completes finds the whole file or none. A file that does not sync fails
// the transfer and takes no name.
TEST_F(KALODataXferTest, AReceivedFileIsSyncedBeforeItTakesItsNameAndItsFolderAfter)
{
    dir.write("a.txt", std::string(100000, 'a'));
    for (bool const fileSyncs : {true, false}) {
        SCOPED_TRACE(fileSyncs ? "synced" : "the file's sync fails");
        std::string const save = fileSyncs ? "b.txt" : "c.txt";
        std::vector<std::string> synced;
        // Replaces the sync that transfers use, notes each path in order and fails the one for the
        // file when the case asks for it.
        KALODataXfer::setFileSyncForTesting([&](int fd, std::string const& path) {
            synced.push_back(path);
            // The folder's sync is let through in both cases, so the second case fails for the
            // file's sync alone.
            if (fileSyncs || path == dir.path().string())
                return ::fsync(fd);
            // Set as a failing fsync would leave it, for code that looks at the reason.
            errno = EIO;
            return -1;
        });
        NyxError error;
        unsigned int sent = 0, got = 0;
        NyxSharedPtr<NyxString> url, none;
        ASSERT_TRUE(send(alice, bob, KALODataXfer::XferDirectDownload, "a.txt", "", sent, url, error));
        ASSERT_TRUE(get(bob, alice, KALODataXfer::XferDirectDownload, save, UTF8Text(url), 100000, got, none, error)) << error.error();
        EXPECT_TRUE(pumpUntil([&] { return bob.log->has(got, KALODataXfer::XferCompleted) || bob.log->failed(got); }));
        // The hook refers to variables of this pass of the loop, so it is taken away before they
        // go out of scope.
        KALODataXfer::setFileSyncForTesting({});
        EXPECT_EQ(bob.log->failed(got), !fileSyncs);
        // Two syncs when all goes well, the part file and then the folder. When the first fails
        // there is no second, because no name was taken that the folder would have to record.
        ASSERT_EQ(synced.size(), fileSyncs ? 2u : 1u);
        // The part file's name is the save path, a dot, something in between and the ending .part.
        // The size check keeps the start of the last comparison from wrapping below zero.
        EXPECT_TRUE(synced[0].rfind(dir.file(save) + ".", 0) == 0 && synced[0].size() > 5 &&
                    synced[0].compare(synced[0].size() - 5, 5, ".part") == 0)
            << synced[0] << ": the part file, before it takes its name";
        if (fileSyncs) {
            EXPECT_EQ(synced[1], dir.path().string()) << "the folder, after";
        }
        // In the failing case the file must not exist, and a missing file reads as empty.
        EXPECT_EQ(contentOf(dir.file(save)), fileSyncs ? contentOf(dir.file("a.txt")) : std::string());
        alice.xfer->CloseChannel(sent);
        bob.xfer->CloseChannel(got);
    }
}

TEST_F(KALODataXferTest, TheRelayMovesAFileWithTheLoginCookies)
{
    KaloFileRelay& relay = RelayServer::shared().relay;
    if (!RelayServer::shared().skipReason.empty())
        GTEST_SKIP() << RelayServer::shared().skipReason;
    // The relay is shared by all tests of the process and keeps its mode, so each test that uses
    // it sets the one it needs.
    relay.download = KaloFileRelay::Download::Serve;
    dir.write("a.txt", std::string(300000, 'r'));
    // A link standing under the save path stays, and is never followed: the file takes the next
    // free name.
    dir.write("elsewhere.txt", "not to be written");
    std::filesystem::create_symlink(dir.file("elsewhere.txt"), dir.file("b.txt"));
    NyxError error;
    unsigned int sent = 0, got = 0;
    NyxSharedPtr<NyxString> none;
    std::string const token = newToken();
    ASSERT_TRUE(send(alice, bob, KALODataXfer::XferRelay, "a.txt", relayURL("/relay?", token, "alice", "bob"), sent, none,
                     error)) << error.error();
    // The download starts without waiting for the upload to finish, so the relay has to bring the
    // two together by their token.
    ASSERT_TRUE(get(bob, alice, KALODataXfer::XferRelay, "b.txt", relayURL("/?", token, "bob", "alice"), 300000, got, none,
                    error)) << error.error();
    ASSERT_TRUE(pumpUntil([&] { return bob.log->has(got, KALODataXfer::XferCompleted) || bob.log->failed(got); }));
    EXPECT_FALSE(bob.log->failed(got));
    EXPECT_TRUE(pumpUntil([&] { return alice.log->has(sent, KALODataXfer::XferCompleted); }));
    // The name b.txt is taken by the link, so the number goes in before the extension.
    EXPECT_EQ(contentOf(dir.file("b (1).txt")), contentOf(dir.file("a.txt")));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("b.txt")));
    EXPECT_EQ(contentOf(dir.file("elsewhere.txt")), "not to be written");
    std::vector<std::string> const heads = relay.heads();
    EXPECT_EQ(std::count_if(heads.begin(), heads.end(),
                            [&](std::string const& head) {
                                // The ampersand ends the token, so that t1 does not also match t12
                                // from another transfer.
                                return head.find("token=" + token + "&") != std::string::npos &&
                                       head.find("\r\nCookie: T=tee; O=orv\r\n") != std::string::npos;
                            }),
              2) << "the upload and the download carry the login cookies";
}

// The relay passes an upload on as it comes: a download that waits for it is answered with the
// first bytes while the sender is still uploading, so that an upload longer than the download's
// no-response limit does not fail the download.
TEST_F(KALODataXferTest, ARelayDownloadGetsTheUploadWhileItIsStillComing)
{
    if (!RelayServer::shared().skipReason.empty())
        GTEST_SKIP() << RelayServer::shared().skipReason;
    RelayServer::shared().relay.download = KaloFileRelay::Download::Serve;
    std::string const token = newToken();
    // The two halves hold different letters, so bytes lost, repeated or swapped between them would
    // show in the final comparison.
    std::string const body = std::string(100000, 'a') + std::string(100000, 'b');
    NyxError error;
    unsigned int got = 0;
    NyxSharedPtr<NyxString> none;
    // The download asks before any upload with this token exists, so it has to wait at the relay.
    ASSERT_TRUE(get(bob, alice, KALODataXfer::XferRelay, "b.txt", relayURL("/?", token, "bob", "alice"),
                    static_cast<long long>(body.size()), got, none, error));
    HandUpload upload(RelayServer::shared().relay.port, "/relay?token=" + token + "&sender=alice&recver=bob", body.size());
    ASSERT_TRUE(upload.ready());
    // Only the first half goes out. The rest is held back until the receiver has reported bytes.
    ASSERT_TRUE(upload.write(body.substr(0, 100000)));
    EXPECT_TRUE(pumpUntil([&] { return bob.log->has(got, KALODataXfer::XferReceiving); }, 30s))
        << "the download has bytes before the upload is whole";
    // Half the body has not been sent yet, so a completed report here would mean a short file was
    // accepted.
    EXPECT_FALSE(bob.log->has(got, KALODataXfer::XferCompleted));
    ASSERT_TRUE(upload.write(body.substr(100000)));
    ASSERT_TRUE(pumpUntil([&] { return bob.log->has(got, KALODataXfer::XferCompleted) || bob.log->failed(got); }, 30s));
    EXPECT_FALSE(bob.log->failed(got));
    EXPECT_EQ(contentOf(dir.file("b.txt")), body);
}

// Holds the part-file remover before each removal until it is let go, then waits for what it was
// given.
class HeldRemover {
public:
    HeldRemover()
    {
        // The hook runs before each removal and blocks until the flag is set. Because the wait
        // checks the flag, a removal that begins after the release goes straight through.
        KALOPartFileRemover::setHook([this] {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_released; });
        });
    }
    // The order matters: finishing before the release would wait for a removal that the hook still
    // holds, and clearing the hook is left for last, when no removal is using this object any
    // more.
    ~HeldRemover()
    {
        {
            // The flag changes under the mutex, so a waiter cannot miss it between its check and
            // its sleep. The lock is given up before the wake-up, so the woken thread need not
            // wait for it.
            std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_wake.notify_all();
        KALOPartFileRemover::finish();
        KALOPartFileRemover::setHook({});
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_released = false;
};

// A download stopped mid-body, however it is stopped, leaves the removal of its part file to the
// remover (the stop does not wait for the disk), and once that is done nothing of it is left.
TEST_F(KALODataXferTest, ADownloadStoppedMidBodyLeavesItsPartFileToTheRemoverAndNothingBehind)
{
    if (!RelayServer::shared().skipReason.empty())
        GTEST_SKIP() << RelayServer::shared().skipReason;
    RelayServer::shared().relay.download = KaloFileRelay::Download::Serve;
    std::string const half(100000, 'h');
    struct Row {
        char const* what;
        // Takes the channel id; the shutdown case ignores it, as it drops every channel at once.
        std::function<void(unsigned int)> stop;
    } const rows[] = {
        {"cancelled", [&](unsigned int id) { bob.xfer->Cancel(id); }},
        {"its channel closed", [&](unsigned int id) { bob.xfer->CloseChannel(id); }},
        {"every channel dropped", [&](unsigned int) { bob.xfer->Shutdown(); }},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        std::string const token = newToken();
        NyxError error;
        unsigned int got = 0;
        NyxSharedPtr<NyxString> none;
        ASSERT_TRUE(get(bob, alice, KALODataXfer::XferRelay, "b.txt", relayURL("/?", token, "bob", "alice"),
                        static_cast<long long>(2 * half.size()), got, none, error));
        // The head promises two halves and only one is written, so the download is certain to be
        // in the middle of its body when it is stopped.
        HandUpload upload(RelayServer::shared().relay.port, "/relay?token=" + token + "&sender=alice&recver=bob", 2 * half.size());
        ASSERT_TRUE(upload.ready() && upload.write(half));
        // Waiting for the first bytes makes sure there is a part file for the stop to leave
        // behind.
        ASSERT_TRUE(pumpUntil([&] { return bob.log->has(got, KALODataXfer::XferReceiving); }, 30s));
        {
            // Holds the remover before the stop, so that the folder can be looked at while the
            // removal is still waiting. The end of this block lets it go and waits for it.
            HeldRemover const held;
            row.stop(got);
            // The channel is gone as soon as the stop returns, although its file is still on the
            // disk.
            EXPECT_FALSE(bob.xfer->GetXferChannel(got));
            std::vector<std::string> waiting;
            for (auto const& entry : std::filesystem::directory_iterator(dir.path()))
                waiting.push_back(entry.path().filename().string());
            // The upload is written from memory, so the folder holds no source file and the part
            // file is the only entry.
            ASSERT_EQ(waiting.size(), 1u) << "the part file waits for the remover";
            EXPECT_EQ(waiting[0].rfind("b.txt.", 0), 0u) << waiting[0];
        }
        EXPECT_EQ(filesLeft(), 0) << "nothing of the file is left";
        EXPECT_FALSE(bob.log->has(got, KALODataXfer::XferCompleted));
    }
}

// The removals still waiting when the process ends are done before it is gone: a fresh process
// hands many to the held remover and exits, and the hold is let go only as the exit begins.
TEST(KALOPartFileRemoverTest, RemovalsStillWaitingAtExitAreDoneBeforeTheProcessEnds)
{
    // In this style the child is started as a new program and does not fork with the parent's
    // threads, so the remover in it starts from nothing.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The fresh process runs this test again from its start: it takes the parent's folder.
    char const* const variable = "KALO_REMOVER_TEST_FOLDER";
    peer_test::TempDir dir;
    char const* const given = std::getenv(variable);
    // The child also makes a folder of its own above, but works in the parent's, which it finds
    // through the environment variable it inherits.
    std::filesystem::path const folder = given ? given : dir.path();
    int const count = 500;
    // Only the parent fills the folder, and it does so before the child exists.
    if (!given) {
        for (int n = 0; n < count; ++n)
            dir.write(std::to_string(n) + ".part", "partial");
        ::setenv(variable, folder.c_str(), 1);
    }
    // The child queues 500 removals while the hook blocks on the flag, so they are still waiting
    // when it calls exit. Exit handlers run in the reverse of their registration: the one below
    // opens the hook first, and the remover's own then has to get through the whole queue.
    EXPECT_EXIT(
        {
            static std::atomic<bool> exiting{false};
            KALOPartFileRemover::setHook([] { exiting.wait(false); });
            for (int n = 0; n < count; ++n)
                KALOPartFileRemover::remove(folder / (std::to_string(n) + ".part"), {});
            // Registered after the remover's own, so run before it.
            std::atexit([] {
                // The value is changed before the notification, since a woken waiter looks at it
                // again and would go back to sleep if it were still false.
                exiting = true;
                exiting.notify_all();
            });
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    ::unsetenv(variable);
    // The parent looks once the child has ended; any of the 500 files still here was never
    // removed.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 0) << "removals were dropped at exit";
}

// A download that fails in any way leaves an existing file of the save path's name as it was and
// no temporary file beside it.
TEST_F(KALODataXferTest, AFailedDownloadLeavesTheSavePathAsItWas)
{
    if (!RelayServer::shared().skipReason.empty())
        GTEST_SKIP() << RelayServer::shared().skipReason;
    KaloFileRelay& relay = RelayServer::shared().relay;
    struct Row {
        char const* what;
        KaloFileRelay::Download download;
        // The size the receiver is told. The relay holds 300000 bytes in every case, so only the
        // last one, with 400000, fails by its length.
        long long offered;
    } const rows[] = {
        {"answered 404", KaloFileRelay::Download::NotFound, 300000},
        {"answered 500", KaloFileRelay::Download::ServerError, 300000},
        {"reset mid-body", KaloFileRelay::Download::CutMidBody, 300000},
        {"shorter than offered", KaloFileRelay::Download::Serve, 400000},
    };
    dir.write("a.txt", std::string(300000, 'r'));
    for (Row const& row : rows) {
        relay.download = row.download;
        std::string const token = newToken();
        // Written anew for each case, so that damage done by one would not be carried into the
        // next.
        dir.write("kept.txt", "an existing file");
        NyxError error;
        unsigned int sent = 0, got = 0;
        NyxSharedPtr<NyxString> none;
        ASSERT_TRUE(send(alice, bob, KALODataXfer::XferRelay, "a.txt", relayURL("/relay?", token, "alice", "bob"),
                         sent, none, error));
        // The upload is complete before the download starts, so what fails is the download and not
        // a missing file at the relay.
        ASSERT_TRUE(pumpUntil([&] { return alice.log->has(sent, KALODataXfer::XferCompleted); })) << row.what;
        ASSERT_TRUE(get(bob, alice, KALODataXfer::XferRelay, "kept.txt", relayURL("/?", token, "bob", "alice"),
                        row.offered, got, none, error));
        EXPECT_TRUE(pumpUntil([&] { return bob.log->failed(got); })) << row.what;
        EXPECT_FALSE(bob.log->has(got, KALODataXfer::XferCompleted)) << row.what;
        EXPECT_EQ(contentOf(dir.file("kept.txt")), "an existing file") << row.what;
        // The two are a.txt and kept.txt; a part file left behind would make three.
        EXPECT_EQ(filesLeft(), 2) << row.what;
    }
    // Puts the shared relay back to serving for whichever test comes next.
    relay.download = KaloFileRelay::Download::Serve;
}

// The part file takes no byte past the size offered: a longer body from the relay or the peer's
// file server fails the transfer, as does one posted to this client's file server (refused by its
// length; a body without one is refused whatever its size), and no file of more bytes than the
// offer is ever on disk.
TEST_F(KALODataXferTest, ABodyLongerThanTheOfferFailsAndThePartFileNeverGrowsPastIt)
{
    if (!RelayServer::shared().skipReason.empty())
        GTEST_SKIP() << RelayServer::shared().skipReason;
    RelayServer::shared().relay.download = KaloFileRelay::Download::Serve;
    long long const body = 8LL << 20;
    // Four bytes offered against a body of 8 MiB, so even the first block that arrives is likely
    // to be too long.
    long long const offered = 4;
    writeLarge("big.bin", body);
    enum class Way { Relay, Download, Upload };
    struct Row {
        char const* what;
        Way way;
    } const rows[] = {
        {"from the relay", Way::Relay},
        {"from the peer's file server", Way::Download},
        {"posted to this client", Way::Upload},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        NyxError error;
        unsigned int sent = 0, got = 0;
        NyxSharedPtr<NyxString> url, none;
        std::string const token = newToken();
        // Each way starts first the end that the other depends on: the upload to the relay, the
        // sender's file server, or the receiver's own.
        switch (row.way) {
        case Way::Relay:
            ASSERT_TRUE(send(alice, bob, KALODataXfer::XferRelay, "big.bin", relayURL("/relay?", token, "alice", "bob"), sent,
                             none, error));
            ASSERT_TRUE(pumpUntil([&] { return alice.log->has(sent, KALODataXfer::XferCompleted); }, 60s));
            ASSERT_TRUE(get(bob, alice, KALODataXfer::XferRelay, "got.bin", relayURL("/?", token, "bob", "alice"), offered,
                            got, none, error));
            break;
        case Way::Download:
            ASSERT_TRUE(send(alice, bob, KALODataXfer::XferDirectDownload, "big.bin", "", sent, url, error));
            ASSERT_TRUE(get(bob, alice, KALODataXfer::XferDirectDownload, "got.bin", UTF8Text(url), offered, got, none, error));
            break;
        case Way::Upload:
            ASSERT_TRUE(get(bob, alice, KALODataXfer::XferDirectUpload, "got.bin", "", offered, got, url, error));
            ASSERT_TRUE(send(alice, bob, KALODataXfer::XferDirectUpload, "big.bin", UTF8Text(url), sent, none, error));
            break;
        }
        // The largest size seen of anything but the source file. It is sampled each time the wait
        // below checks its condition, while the transfer is still running.
        long long largest = 0;
        ASSERT_TRUE(pumpUntil([&] {
            for (auto const& entry : std::filesystem::directory_iterator(dir.path()))
                if (entry.path().filename() != "big.bin")
                    largest = std::max<long long>(largest, static_cast<long long>(std::filesystem::file_size(entry.path())));
            // A failure may show as an error or as a failed status, and either ends the wait.
            // Completion ends it too, so that a wrongly accepted body is caught by the next check
            // and not by the time limit.
            return bob.log->failed(got) || bob.log->has(got, KALODataXfer::XferFailed) ||
                   bob.log->has(got, KALODataXfer::XferCompleted);
        }, 60s));
        EXPECT_FALSE(bob.log->has(got, KALODataXfer::XferCompleted));
        EXPECT_LE(largest, offered);
        // The one file left is big.bin, the source.
        EXPECT_EQ(filesLeft(), 1) << "nothing is left";
        alice.xfer->CloseChannel(sent);
        bob.xfer->CloseChannel(got);
    }
}

TEST_F(KALODataXferTest, ARelayThatNeverAnswersFailsTheDownloadOnTheIntervalClock)
{
    if (!RelayServer::shared().skipReason.empty())
        GTEST_SKIP() << RelayServer::shared().skipReason;
    KaloFileRelay& relay = RelayServer::shared().relay;
    relay.download = KaloFileRelay::Download::Silence;
    // From here the interval timers follow this clock, so the limit can be passed without really
    // waiting for it.
    ManualTimerClock clock;
    NyxError error;
    unsigned int got = 0;
    NyxSharedPtr<NyxString> none;
    std::string const token = newToken();
    ASSERT_TRUE(get(bob, alice, KALODataXfer::XferRelay, "b.txt", relayURL("/?", token, "bob", "alice"), 1000, got, none,
                    error));
    // The clock is not moved until the relay has seen the request, so the time that passes is time
    // spent waiting for an answer.
    ASSERT_TRUE(pumpUntil([&] {
        std::vector<std::string> const heads = relay.heads();
        return std::any_of(heads.begin(), heads.end(),
                           [&](std::string const& h) { return h.find("token=" + token + "&") != std::string::npos; });
    })) << "the request reached the relay";
    clock.advance(11s);
    // After 11 seconds nothing may have failed; the further 10 below make 21, and by then it must
    // have.
    EXPECT_TRUE(net_test::staysFalse([&] { return bob.log->failed(got); }, 50ms));
    clock.advance(10s);
    EXPECT_TRUE(pumpUntil([&] { return bob.log->failed(got); }));
    EXPECT_FALSE(std::filesystem::exists(dir.file("b.txt")));
    EXPECT_EQ(filesLeft(), 0) << "no temporary file is left";
    // Given back before the fixture is taken down, so that the sign-offs run on real time again.
    clock.restoreRealClock();
    relay.download = KaloFileRelay::Download::Serve;
}

// The login cookies go to the relay host alone, over HTTPS: a relay request anywhere else is
// refused before anything is sent.
TEST_F(KALODataXferTest, RelayRequestsToAnyOtherHostAreRefused)
{
    if (!RelayServer::shared().skipReason.empty())
        GTEST_SKIP() << RelayServer::shared().skipReason;
    std::string const port = std::to_string(RelayServer::shared().relay.port);
    // The number of requests seen so far. It must be the same at the end, which shows that the
    // refusals came before any request reached the relay.
    std::size_t const heads = RelayServer::shared().relay.heads().size();
    dir.write("a.txt", "x");
    // Each address differs from the configured relay in one respect: the first has the right port
    // and scheme but a numeric host, the second the right host and port but no TLS.
    for (std::string const& url : {"https://127.0.0.1:" + port + "/relay?token=x", "http://localhost:" + port + "/relay?token=x"}) {
        NyxError error;
        unsigned int id = 0;
        NyxSharedPtr<NyxString> none;
        EXPECT_FALSE(send(alice, bob, KALODataXfer::XferRelay, "a.txt", url, id, none, error)) << url;
        EXPECT_NE(error, NyxError()) << url;
        EXPECT_FALSE(get(bob, alice, KALODataXfer::XferRelay, "b.txt", url, 1, id, none, error = NyxError())) << url;
    }
    EXPECT_EQ(RelayServer::shared().relay.heads().size(), heads);
    EXPECT_FALSE(std::filesystem::exists(dir.file("b.txt")));
}

TEST_F(KALODataXferTest, ChannelIdsStartAt100AndAreNeverReused)
{
    dir.write("a.txt", "x");
    NyxError error;
    // A marker value that shows whether a refused call wrote to the id.
    unsigned int id = 7;
    NyxSharedPtr<NyxString> url;
    auto invalid = static_cast<KALODataXfer::DATAXFER_TYPE>(4);
    EXPECT_FALSE(send(alice, bob, invalid, "a.txt", "", id, url, error));
    EXPECT_EQ(error, NyxError(NyxCommonErrors::FND_commonInvalidParameter));
    // A refused send clears the id, whereas the refused get below leaves it alone.
    EXPECT_EQ(id, 0u);
    id = 7;
    EXPECT_FALSE(get(bob, alice, invalid, "b.txt", "", 0, id, url, error = NyxError()));
    EXPECT_EQ(id, 7u) << "an invalid type leaves the id as it was";
    EXPECT_TRUE(send(alice, bob, KALODataXfer::XferDirectDownload, "a.txt", "", id, url, error = NyxError()));
    // Numbers are counted by each transfer object for itself, so alice's first and bob's first are
    // both 100.
    EXPECT_EQ(id, 100u);
    EXPECT_FALSE(get(bob, alice, KALODataXfer::XferDirectDownload, "b.txt", "not a url", 1, id, url, error = NyxError()));
    EXPECT_EQ(id, 100u) << "bob's first";
    EXPECT_FALSE(get(bob, alice, KALODataXfer::XferDirectDownload, "b.txt", "not a url", 1, id, url, error = NyxError()));
    EXPECT_EQ(id, 101u) << "a channel whose start failed used its id";
    alice.xfer->CloseChannel(100);
    EXPECT_TRUE(send(alice, bob, KALODataXfer::XferDirectDownload, "a.txt", "", id, url, error = NyxError()));
    // Closing channel 100 does not free its number; the next one is still 101.
    EXPECT_EQ(id, 101u);
    // Closing or cancelling an id that does not exist counts as success.
    EXPECT_TRUE(alice.xfer->CloseChannel(999) && alice.xfer->Cancel(999));
}

// The no-response timer runs on the interval clock and stops with its channel's exchange.
TEST_F(KALODataXferTest, AChannelWithoutProgressFailsOnceAndAFinishedOneNever)
{
    dir.write("a.txt", "x");
    ManualTimerClock clock;
    NyxError error;
    unsigned int idle = 0, finished = 0;
    NyxSharedPtr<NyxString> url;
    ASSERT_TRUE(send(alice, bob, KALODataXfer::XferDirectDownload, "a.txt", "", idle, url, error));
    ASSERT_TRUE(send(alice, bob, KALODataXfer::XferDirectDownload, "a.txt", "", finished, url, error));
    // Marks the second channel as completed directly, without a peer fetching the file, so only
    // the first still has a timer that can run out.
    alice.xfer->updateFileTransferStatus(finished, FTStatus_Completed, 0, 0);
    clock.advance(11s);
    // Neither channel may fail after 11 seconds; at 21 the idle one does.
    EXPECT_TRUE(net_test::staysFalse([&] { return !alice.log->errors.empty(); }, 50ms));
    clock.advance(10s);
    EXPECT_TRUE(pumpUntil([&] { return alice.log->failed(idle); }));
    clock.advance(60s);
    // Another minute brings no second error: the idle channel does not fail again and the finished
    // one does not fail late.
    EXPECT_TRUE(net_test::staysFalse([&] { return alice.log->errors.size() > 1; }, 50ms));
    EXPECT_FALSE(alice.log->failed(finished));
    clock.restoreRealClock();
}

TEST_F(KALODataXferTest, WithoutPeerLinksTheTypeIsTheRelayAndTheStatusMapsAreComplete)
{
    KALODataXfer::DATAXFER_TYPE type = KALODataXfer::XferDirectDownload;
    // The value 2 is no direction, so the call answers false and leaves the type alone.
    EXPECT_FALSE(alice.xfer->GetXferType(alice.client->identity, bob.client->identity,
                                         static_cast<KALODataXfer::DATAXFER_DIRECTION>(2), type));
    EXPECT_EQ(type, KALODataXfer::XferDirectDownload) << "left as it was";
    EXPECT_TRUE(alice.xfer->GetXferType(alice.client->identity, bob.client->identity, KALODataXfer::XferSend, type));
    EXPECT_EQ(type, KALODataXfer::XferRelay) << "no peer-to-peer module";
    // Pairs of a status and what it maps to. The last, -1, is no status and shows where unknown
    // values end up: at 5, the same as 4 and 6.
    int const exchange[][2] = {{0, 0}, {1, 2}, {2, 3}, {3, 6}, {4, 5}, {5, 4}, {6, 5}, {-1, 5}};
    for (auto const& [from, to] : exchange)
        EXPECT_EQ(KALODataXfer::MapNyxHTTPMessageStatus(from), to) << from;
    // Several statuses share a result here, such as 1 and 2, which both give 1, so the mapping
    // cannot be turned back.
    int const transfer[][2] = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 5}, {5, 4}, {6, 3}, {7, 5}, {-1, 5}};
    for (auto const& [from, to] : transfer)
        EXPECT_EQ(KALODataXfer::MapXferStatus(static_cast<KALODataXfer::XFER_STATUS>(from)), to) << from;
}

// Two buddies with peer links: without a link both answer the relay and one is asked for; once
// linked, the sender and the receiver of a file choose the same direct type, whichever of them
// opened the link.
class KALODataXferLinkedTest : public relay_test::RelayTest {};

TEST_F(KALODataXferLinkedTest, BothSidesOfALinkChooseTheSameType)
{
    NyxError error;
    if (!NyxNetUtil::getLocalIP4Addresses(0, error) || error != NyxError())
        GTEST_SKIP() << "peer links offer the first IPv4 address other than loopback, and this host has none";
    relay->addBuddy("alice", "Friends", "bob");
    relay->addBuddy("bob", "Friends", "alice");
    std::vector<KaloTestClient*> pair;
    std::vector<NyxSharedPtr<KALODataXfer>> xfers;
    for (char const* name : {"alice", "bob"}) {
        KaloTestClient& c = client(name);
        // Peer links are switched on before the sign-in, which is why this test takes bare clients
        // and signs them in itself.
        c.enablePeerLinks();
        c.signIn();
        ASSERT_TRUE(pumpUntil([&] { return c.signedIn(); })) << name;
        pair.push_back(&c);
        xfers.emplace_back(new KALODataXfer);
        xfers.back()->Initialize(NyxWeakPtr<KALOService>(c.service.get()));
    }
    ASSERT_TRUE(waitFor(*pair[0], "signed in [bob online 0]"));
    // Each client is given the port the other really listens on, since both run on one host and
    // cannot share a number.
    pair[0]->configuration->setP2PConnectionPort(static_cast<short>(pair[1]->p2p->listeningPort()));
    pair[1]->configuration->setP2PConnectionPort(static_cast<short>(pair[0]->p2p->listeningPort()));
    // Asks one side for the type of a transfer with the other. With two clients the other's index
    // is always 1 minus this one's.
    auto const type = [&](int side, KALODataXfer::DATAXFER_DIRECTION direction) {
        KALODataXfer::DATAXFER_TYPE chosen = KALODataXfer::XferDirectDownload;
        EXPECT_TRUE(xfers[side]->GetXferType(pair[side]->identity, pair[1 - side]->identity, direction, chosen));
        return chosen;
    };
    // There is no link yet, so the answer is the relay. The call also has an effect: it asks for
    // the link that the next line waits for.
    EXPECT_EQ(type(0, KALODataXfer::XferSend), KALODataXfer::XferRelay);
    ASSERT_TRUE(waitFor(*pair[0], "link to bob")) << "asking for the type asked for a link";
    // Both ends must know of the link before their answers are compared; until then the second
    // could still choose the relay.
    ASSERT_TRUE(pumpUntil([&] { return pair[1]->p2p->getConnectionType(pair[0]->identity) != 0; }));
    EXPECT_NE(type(0, KALODataXfer::XferSend), KALODataXfer::XferRelay);
    EXPECT_EQ(type(0, KALODataXfer::XferSend), type(1, KALODataXfer::XferReceive));
    EXPECT_EQ(type(1, KALODataXfer::XferSend), type(0, KALODataXfer::XferReceive));
    // The same host serves in both directions, so one client sends by uploading to it and the
    // other by letting its file be downloaded.
    EXPECT_NE(type(0, KALODataXfer::XferSend), type(1, KALODataXfer::XferSend)) << "the server is the same host's";
    // The side that opened the link reached the other's port, so that one serves.
    int const opener = pair[0]->p2p->getConnectionType(pair[1]->identity) == 1 ? 0 : 1;
    EXPECT_EQ(type(opener, KALODataXfer::XferSend), KALODataXfer::XferDirectUpload);
    EXPECT_EQ(type(opener, KALODataXfer::XferReceive), KALODataXfer::XferDirectDownload);
}

TEST_F(KALODataXferTest, TheRelayUploadURLEncodesTokenAndNames)
{
    std::string const relay = "https://" + RelayServer::shared().host();
    // In the token the plus sign stays while the slash and the equals sign are escaped. In the
    // names a space becomes %20 and an ampersand %26, so that b&b does not start a new parameter.
    EXPECT_EQ(UTF8Text(alice.xfer->generateRelayServerUrl(text("al ice"), text("b&b"), text("a+b/c="))),
              relay + "/relay?token=a+b%2fc%3d&sender=al%20ice&recver=b%26b");
    // The path is an argument here, and the query that follows it is built in the same way as for
    // an upload.
    EXPECT_EQ(UTF8Text(alice.xfer->relayServerUrl("/?", text("al ice"), text("b"), text("t"))),
              relay + "/?token=t&sender=al%20ice&recver=b");
    // Without a port the relay is on the HTTPS port.
    alice.client->configuration->setFileSharingRelayServer(NyxString::make("localhost"));
    EXPECT_EQ(UTF8Text(alice.xfer->generateRelayServerUrl(text("a"), text("b"), text("t"))),
              "https://localhost/relay?token=t&sender=a&recver=b");
    alice.client->configuration->setFileSharingRelayServer(NyxString::make(""));
    EXPECT_EQ(UTF8Text(alice.xfer->generateRelayServerUrl(text("a"), text("b"), text("t"))), "");
}

}  // namespace
