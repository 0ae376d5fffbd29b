// The embedded file-sharing server against real curl: shared files fetched under their
// shortcuts, at most twice each, accepted files written by POST, and refusals of everything else.
#include "kalo/FileTransfer/KALOFileTransferService.h"
#include "kalo/HTTP/NyxHTTPMessage.h"
#include "kalo/Util/KALOStringConversions.h"
#include "testing/CurlRunner.h"

#include <gtest/gtest.h>

#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <memory>
#include <regex>

namespace {

using net_test::pumpUntil;

class ProgressLog : public KALOFileTransferServiceObserver {
public:
    std::vector<std::pair<unsigned int, int>> reports;
    void OnFileTransferProgress(unsigned int id, NyxHTTPMessageExchangeStatus status, unsigned int, unsigned int) override
    {
        reports.emplace_back(id, static_cast<int>(status));
    }
    void OnFileTransferDownloadComplete(unsigned int) override {}
    void OnFileTransferUploadComplete(unsigned int) override {}
    void OnFileTransferTimeout(unsigned int) override {}
    bool has(unsigned int id, int status) const
    {
        return std::find(reports.begin(), reports.end(), std::make_pair(id, status)) != reports.end();
    }
};

sockaddr_in loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A plain client socket that never blocks: it connects, sends, takes what has arrived, and ends
// with a close or a reset.
struct RawClient {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    bool ended = false;
    explicit RawClient(int port)
    {
        sockaddr_in const address = loopback(port);
        ::connect(fd, reinterpret_cast<sockaddr const*>(&address), sizeof address);
    }
    ~RawClient() { ::close(fd); }
    void send(std::string const& bytes)
    {
        EXPECT_TRUE(pumpUntil([&] { return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size()); }));
    }
    std::string take()
    {
        std::string taken;
        char buffer[65536];
        ssize_t count;
        while ((count = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
            taken.append(buffer, static_cast<std::size_t>(count));
        ended = ended || count == 0 || (count < 0 && errno != EAGAIN);
        return taken;
    }
    void reset()
    {
        linger const abort{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        ::close(fd);
        fd = -1;
    }
};

// A loopback port held by a listener of the test's own.
struct RawListener {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int port = 0;
    RawListener()
    {
        sockaddr_in address = loopback(0);
        socklen_t length = sizeof address;
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd, 1);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~RawListener() { close(); }
    void close()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

std::string requestFor(NyxSharedPtr<NyxString> const& shortcut)
{
    return "GET /" + UTF8Text(NyxHTTPMessage::URLEncode(UTF8Text(shortcut).c_str())) + " HTTP/1.1\r\nHost: x\r\n\r\n";
}

class KALOFileTransferServiceTest : public net_test::NetworkTest {
protected:
    void SetUp() override
    {
        NetworkTest::SetUp();
        if (!peer_test::CurlRunner::installed())
            GTEST_SKIP() << "curl is not installed";
        service->SetObserver(NyxWeakPtr<KALOFileTransferServiceObserver>(log.get()));
        service->Startup({0});
        curl.dir.write("a.txt", "hello, peer");
    }
    // A file to serve, open for reading, or one to be written (the server opens it).
    NyxSharedPtr<NyxFileDataSource> source(std::string const& name, bool forReading = true)
    {
        NyxSharedPtr<NyxFileDataSource> file(new NyxFileDataSource(NyxString::make(curl.dir.file(name).c_str())));
        if (forReading) {
            EXPECT_TRUE(file->Open(DS_OpenFlag_Read));
        }
        return file;
    }
    std::string downloadURL(NyxSharedPtr<NyxString> const& shortcut)
    {
        NyxSharedPtr<NyxString> url;
        service->GetDownloadURLForShortcut(shortcut, url);
        return UTF8Text(url);
    }
    std::string uploadURL(NyxSharedPtr<NyxString> const& shortcut)
    {
        NyxSharedPtr<NyxString> url;
        service->GetUploadURLForShortcut(shortcut, url);
        return UTF8Text(url);
    }
    // The status line's code of curl's answer.
    std::string statusOf(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), {"-o", "/dev/null", "-w", "%{http_code}"});
        return curl(arguments);
    }

    NyxSharedPtr<KALOFileTransferService> service{new KALOFileTransferService};
    NyxSharedPtr<ProgressLog> log{new ProgressLog};
    peer_test::CurlRunner curl;
    NyxSharedPtr<KALOIdentity> alice = KALOIdentity::make("alice");
    NyxSharedPtr<KALOIdentity> bob = KALOIdentity::make("bob");
};

TEST_F(KALOFileTransferServiceTest, AShortcutNamesTheSenderTheTimeARandomPartAndTheFile)
{
    NyxSharedPtr<NyxString> const first = service->ShareFileForUser(source("a.txt"), alice, bob, 101);
    NyxSharedPtr<NyxString> const second = service->ShareFileForUser(source("a.txt"), alice, bob, 102);
    ASSERT_TRUE(first && second);
    std::regex const form("Parlane\\.alice\\.[0-9]+\\.[A-Za-z0-9_-]{22}\\.a\\.txt");
    EXPECT_TRUE(std::regex_match(UTF8Text(first), form)) << UTF8Text(first);
    EXPECT_NE(UTF8Text(first), UTF8Text(second)) << "two shares within a second differ";
    std::string const url = downloadURL(first);
    EXPECT_EQ(url.rfind("http://", 0), 0u);
    EXPECT_NE(url.find(":" + std::to_string(service->listeningPort()) + "/Parlane.alice."), std::string::npos) << url;
    NyxSharedPtr<NyxString> untouched = NyxString::make("as it was");
    service->GetDownloadURLForShortcut(NyxString::make("unknown"), untouched);
    EXPECT_EQ(UTF8Text(untouched), "as it was");
}

TEST_F(KALOFileTransferServiceTest, ASharedFileIsServedTwiceAndNoMore)
{
    NyxSharedPtr<NyxString> const shortcut = service->ShareFileForUser(source("a.txt"), alice, bob, 7);
    ASSERT_TRUE(shortcut);
    std::string const url = downloadURL(shortcut);
    EXPECT_EQ(statusOf({"-I", url}), "200");  // a HEAD uses one grant
    EXPECT_EQ(curl({url}), "hello, peer");
    EXPECT_NE(curl({url}), "hello, peer") << "both grants are used";
    EXPECT_TRUE(log->has(7, FTStatus_Started));
    EXPECT_TRUE(log->has(7, FTStatus_Completed));
}

TEST_F(KALOFileTransferServiceTest, RequestsForNoRegisteredFileAreRefused)
{
    NyxSharedPtr<NyxString> const shared = service->ShareFileForUser(source("a.txt"), alice, bob, 1);
    curl.dir.write("in.bin", "");
    NyxSharedPtr<NyxString> const accepted = service->AcceptFileFromUser(source("in.bin", false), bob, alice, 2);
    ASSERT_TRUE(shared && accepted);
    std::string const base = "http://127.0.0.1:" + std::to_string(service->listeningPort()) + "/";
    // A guess of the shortcut's predictable part: the sender, the seconds and the file's name.
    std::string const guessed = base + UTF8Text(shared).substr(0, UTF8Text(shared).find('.', 14)) + ".a.txt";
    struct Row {
        char const* what;
        std::vector<std::string> arguments;
        char const* status;
    } const rows[] = {
        {"a guessed shortcut", {guessed}, "404"},
        {"the root", {base}, "404"},
        {"an accepted shortcut fetched", {uploadURL(accepted)}, "404"},
        {"a path climbing out", {"--path-as-is", base + "../" + UTF8Text(shared)}, "404"},
        {"a POST to a shared shortcut", {"--data-binary", "x", downloadURL(shared)}, "405"},
        {"a POST to a guessed shortcut", {"--data-binary", "x", guessed}, "405"},
    };
    for (Row const& row : rows)
        EXPECT_EQ(statusOf(row.arguments), row.status) << row.what;
    std::ifstream written(curl.dir.file("in.bin"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "") << "nothing reached the accepted file";
}

TEST_F(KALOFileTransferServiceTest, AnAcceptedFileTakesThePostedBody)
{
    curl.dir.write("in.bin", "");
    NyxSharedPtr<NyxFileDataSource> const target = source("in.bin", false);
    NyxSharedPtr<NyxString> const accepted = service->AcceptFileFromUser(target, bob, alice, 9);
    ASSERT_TRUE(accepted);
    std::string body;
    for (int i = 0; i < 200000; ++i)
        body += static_cast<char>('a' + i % 26);
    curl.dir.write("body.bin", body);
    EXPECT_EQ(statusOf({"--data-binary", "@" + curl.dir.file("body.bin"), uploadURL(accepted)}), "200");
    ASSERT_TRUE(pumpUntil([&] { return log->has(9, FTStatus_Completed); }));
    target->Close();
    std::ifstream written(curl.dir.file("in.bin"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), body);
}

TEST_F(KALOFileTransferServiceTest, AnUploadLongerThanTheOfferIsRefusedBeforeAByteIsWritten)
{
    curl.dir.write("in.bin", "");
    NyxSharedPtr<NyxFileDataSource> const target = source("in.bin", false);
    target->SetSize(5);
    NyxSharedPtr<NyxString> const accepted = service->AcceptFileFromUser(target, bob, alice, 3);
    EXPECT_EQ(statusOf({"--data-binary", "hello!", uploadURL(accepted)}), "413");
    std::ifstream written(curl.dir.file("in.bin"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "");
    EXPECT_EQ(statusOf({"--data-binary", "hello", uploadURL(accepted)}), "200") << "the offered length is taken";
}

// A downloader that resets its connection mid-body is a failure that the server hears at once.
TEST_F(KALOFileTransferServiceTest, ADownloadResetMidBodyIsAFailure)
{
    curl.dir.write("big.bin", std::string(32 << 20, 'b'));
    NyxSharedPtr<NyxString> const shared = service->ShareFileForUser(source("big.bin"), alice, bob, 4);
    RawClient client(service->listeningPort());
    client.send(requestFor(shared));
    ASSERT_TRUE(pumpUntil([&] { return client.take().size() > (1u << 20); }));
    client.reset();
    EXPECT_TRUE(pumpUntil([&] { return log->has(4, FTStatus_Failed); }, std::chrono::seconds(5)));
    EXPECT_FALSE(log->has(4, FTStatus_Completed));
}

// Connections beyond the bound are closed at once; those that have gone make room again.
TEST_F(KALOFileTransferServiceTest, TheConnectionsServedAtOnceAreBoundedAndReleased)
{
    NyxSharedPtr<NyxString> const shared = service->ShareFileForUser(source("a.txt"), alice, bob, 1);
    std::vector<std::unique_ptr<RawClient>> quiet;
    for (std::size_t i = 0; i < KALOFileTransferService::s_maxConnections; ++i)
        quiet.push_back(std::make_unique<RawClient>(service->listeningPort()));
    RawClient extra(service->listeningPort());
    EXPECT_TRUE(pumpUntil([&] { return extra.take(), extra.ended; })) << "one over the bound is closed";
    EXPECT_TRUE(std::none_of(quiet.begin(), quiet.end(), [](auto const& c) { return c->take(), c->ended; }));
    log->reports.clear();
    quiet.clear();
    // Each connection that went is reported, without a transfer, as it is released.
    EXPECT_TRUE(pumpUntil([&] {
        return std::count(log->reports.begin(), log->reports.end(), std::make_pair(0u, int(FTStatus_Failed))) ==
               static_cast<long>(KALOFileTransferService::s_maxConnections);
    }));
    RawClient later(service->listeningPort());
    later.send(requestFor(shared));
    std::string answer;
    EXPECT_TRUE(pumpUntil([&] { return (answer += later.take()), later.ended; }));
    EXPECT_NE(answer.find("hello, peer"), std::string::npos) << "served once the others had gone";
}

TEST_F(KALOFileTransferServiceTest, ThePortsAreTriedInOrder)
{
    RawListener taken;
    RawListener freed;
    int const free = freed.port;
    freed.close();
    NyxSharedPtr<KALOFileTransferService> const other(new KALOFileTransferService);
    other->Startup({static_cast<short>(taken.port), static_cast<short>(free)});
    EXPECT_EQ(other->listeningPort(), 0) << "not before the first file";
    other->ShareFileForUser(source("a.txt"), alice, bob, 1);
    EXPECT_EQ(other->listeningPort(), free);
}

TEST_F(KALOFileTransferServiceTest, TheListenerRunsWhileAnyFileIsRegistered)
{
    NyxSharedPtr<NyxString> const shared = service->ShareFileForUser(source("a.txt"), alice, bob, 1);
    curl.dir.write("in.bin", "");
    NyxSharedPtr<NyxString> const accepted = service->AcceptFileFromUser(source("in.bin", false), bob, alice, 2);
    service->StopSharingFile(shared);
    EXPECT_NE(service->listeningPort(), 0);
    service->StopFileAccept(accepted);
    EXPECT_EQ(service->listeningPort(), 0);
}

// A connection that closes before its request completed is a failed transfer, not a finished one.
TEST_F(KALOFileTransferServiceTest, AConnectionClosedBeforeItsRequestCompletedIsAFailure)
{
    NyxSharedPtr<NyxHTTPServerInstance> const instance(new NyxHTTPServerInstance(NyxWeakPtr<NyxHTTPServerDelegate>()));
    service->OnNewRequest(instance, {}, 5);
    service->OnDisconnect(5, instance);
    service->OnNewRequest(instance, {}, 6);
    service->OnRequestComplete(6, instance, 0);
    log->reports.clear();
    service->OnDisconnect(6, instance);
    EXPECT_TRUE(log->has(6, FTStatus_Completed));
    EXPECT_EQ(log->reports.size(), 1u);
    log->reports.clear();
    service->OnNewRequest(instance, {}, 5);
    service->OnDisconnect(5, instance);
    EXPECT_TRUE(log->has(5, FTStatus_Failed));
    EXPECT_FALSE(log->has(5, FTStatus_Completed));
}

}  // namespace
