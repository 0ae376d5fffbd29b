// echo's side of file transfers in the demo world: files that demo's file-transfer module offers
// to echo come back whole under their names through the demo's relay server for file data, which
// names its files by plain tokens alone; and, as plain logic, echo without a relay declines, and
// answers a direct offer with a request for the relay.

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/tests/ServiceBridgeFixture.h"
#include "kalo/tests/FileTransferTestSupport.h"
#include "nyx/Events/NyxApplication.h"
#include "platform/appframe/testing/AppTesting.h"
#include "testing/kalo/FileRelayServer.h"
#include "testing/kalo/KaloDemoService.h"
#include "testing/kalo/KaloTestClient.h"

namespace {

using namespace std::chrono_literals;
using file_relay_test::RelayServer;

// The demo service with echo's relay beside it, and demo as a client with the file-transfer
// module, saving what it accepts in a folder of its own.
class DemoEchoFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!RelayServer::shared().skipReason.empty())  // the test authority, trusted
            GTEST_SKIP() << RelayServer::shared().skipReason;
        attachProtocolLibrary();
        relay.expectedCookie = "T=tee; O=orv";  // the test client's login cookies
        demo->attachFileRelay(relay, "127.0.0.1");
        ASSERT_TRUE(relay.start(RelayServer::shared().certificates.valid, RelayServer::shared().certificates.key));
        server.setService(demo);
        ASSERT_TRUE(server.start());
        demo->start([this](int connection, kalo_test::Packet p) { server.sendPacket(connection, std::move(p)); });
        client = std::make_unique<kalo_test::KaloTestClient>("demo", server.port());
        client->configuration->setFileSharingPorts({0});
        client->configuration->setFileSharingRelayServer(NyxString::make(("localhost:" + std::to_string(relay.port)).c_str()));
        files->addObserver(NyxWeakPtr<KALOFileTransferObserver>(log.get()));
        client->service->registerModule(files);
        client->signIn();
        ASSERT_TRUE(appframe::test::pumpUntil([&] { return client->signedIn(); }));
        std::filesystem::create_directories(dir.file("in"));
    }
    void TearDown() override
    {
        files.reset();
        client.reset();
        relay.stop();
        demo->stop();
        server.stop();
        appframe::test::pumpUntil([] { return false; }, 20ms);
        NyxApplication::shutdown();
    }
    std::string written(std::string const& name, std::string const& content) const
    {
        std::ofstream(dir.file(name), std::ios::binary) << content;
        return dir.file(name);
    }

    peer_test::TempDir dir;
    kalo_test::KaloFileRelay relay;
    std::shared_ptr<kalo_test::KaloDemoService> demo =
        std::make_shared<kalo_test::KaloDemoService>(kalo_test::KaloDemoSettings{"pw", "token-0123456789ab", 60s, 50ms});
    kalo_test::KaloLoopbackServer server;
    std::unique_ptr<kalo_test::KaloTestClient> client;
    NyxSharedPtr<KALOFileTransferModule> files{new KALOFileTransferModule};
    NyxSharedPtr<file_transfer_test::FTObserver> log{new file_transfer_test::FTObserver};
};

// Two files, so that echo tells demo when the first has arrived and demo offers the second; echo
// offers both back once both are in, and demo's copies are the files it sent.
TEST_F(DemoEchoFilesTest, FilesOfferedToEchoComeBackWholeThroughTheRelay)
{
    std::string const first(150 * 1024, 'a'), second = "the second file";
    NyxSharedPtr<NyxString> const sent = files->sendFileTransferInvitation(
        client->identity, KALOIdentity::make("echo"),
        {NyxString::make(written("a.bin", first).c_str()), NyxString::make(written("b.txt", second).c_str())}, nullptr);
    ASSERT_TRUE(sent);
    std::string const id = utf8(sent);
    ASSERT_TRUE(appframe::test::pumpUntil([&] { return log->has("state " + id + " echo@0 1"); })) << "echo accepts";
    ASSERT_TRUE(appframe::test::pumpUntil([&] { return log->count("progress " + id + " 5") == 2; }, 30s)) << "both files went";

    std::string const offered =
        " from echo@0 to demo@0: a.bin=" + std::to_string(first.size()) + " b.txt=" + std::to_string(second.size());
    ASSERT_TRUE(appframe::test::pumpUntil([&] {
        return std::any_of(log->events.begin(), log->events.end(), [&](std::string const& event) {
            return event.starts_with("invitation ") && event.ends_with(offered);
        });
    })) << "echo offers the same files back";
    NyxSharedPtr<NyxString> const back = log->lastSession;
    files->sendFileTransferInvitationReply(back, FTSession_Accepted, NyxString::make(dir.file("in").c_str()), nullptr);
    ASSERT_TRUE(appframe::test::pumpUntil([&] { return log->count("progress " + utf8(back) + " 5") == 2; }, 30s));
    EXPECT_EQ(file_relay_test::sha256Of(dir.file("in/a.bin")), file_relay_test::sha256Of(dir.file("a.bin")));
    std::ifstream copy(dir.file("in/b.txt"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), second);
    for (std::string const& session : {id, utf8(back)})
        EXPECT_FALSE(log->has("progress " + session + " 4")) << "no file failed";
}

// The relay keeps each upload in a file named by its token: a token that is not plain letters,
// digits, "-" and "_" is refused, so that no upload is written outside the relay's folder.
TEST_F(DemoEchoFilesTest, TheRelayRefusesTokensThatAreNotPlainNames)
{
    QString const curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (curl.isEmpty())
        GTEST_SKIP() << "curl missing";
    auto const upload = [&](std::string const& token) {
        QProcess request;
        request.start(curl, {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-w"),
                             QStringLiteral("%{http_code}"), QStringLiteral("--cacert"),
                             QString::fromStdString(RelayServer::shared().certificates.authority), QStringLiteral("-H"),
                             QStringLiteral("Cookie: T=tee; O=orv"), QStringLiteral("--data-binary"), QStringLiteral("bytes"),
                             QString::fromStdString("https://localhost:" + std::to_string(relay.port) + "/relay?token=" + token +
                                                    "&sender=demo&recver=echo")});
        request.waitForFinished(20000);
        return request.readAllStandardOutput().toStdString();
    };
    EXPECT_EQ(upload("plain-token_1"), "200");
    std::string const escaped = "demo-relay-escape-" + std::to_string(::getpid());
    EXPECT_EQ(upload("../" + escaped), "403");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::temp_directory_path() / escaped));
}

// An invitation of demo's to echo as the service hands it on, with one file.
kalo_test::Packet invitation(std::string const& id)
{
    return kalo_test::packet(220, 1).field(4, "demo").field(5, "echo").field(265, id).field(222, "1").field(266, "1")
        .field(302, "268").field(300, "268").field(27, "a.txt").field(28, "5").field(301, "268").field(303, "268");
}

TEST(DemoEchoFiles, WithoutARelayEchoDeclinesEveryOffer)
{
    kalo_test::KaloDemoEchoFiles echo;
    std::vector<kalo_test::Packet> const answer = echo.onPacket(invitation("s1"));
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0].service, 220);
    EXPECT_EQ(answer[0].value(5), "demo");
    EXPECT_EQ(answer[0].value(265), "s1");
    EXPECT_EQ(answer[0].value(222), "4");
}

// echo has no file server: an offer from the sender's (type 1) or to the receiver's (type 2) gets
// the request for the relay, with the offer's token; an offer of a file not in the session, none.
TEST(DemoEchoFiles, ADirectOfferGetsARequestForTheRelay)
{
    kalo_test::KaloFileRelay relay;  // not started: echo only needs to have one
    kalo_test::KaloDemoEchoFiles echo;
    echo.setRelay(&relay, "127.0.0.1");
    ASSERT_EQ(echo.onPacket(invitation("s1")).at(0).value(222), "3");
    for (char const* type : {"1", "2"}) {
        std::vector<kalo_test::Packet> const answer = echo.onPacket(
            kalo_test::packet(221, 1).field(4, "demo").field(5, "echo").field(265, "s1").field(27, "a.txt").field(249, type)
                .field(250, "http://127.0.0.1:5100/a").field(251, "tk"));
        ASSERT_EQ(answer.size(), 1u) << type;
        EXPECT_EQ(answer[0].service, 222);
        EXPECT_EQ(answer[0].status, -1);
        EXPECT_EQ(answer[0].value(66), "-3");
        EXPECT_EQ(answer[0].value(251), "tk");
    }
    EXPECT_TRUE(echo.onPacket(kalo_test::packet(221, 1).field(4, "demo").field(5, "echo").field(265, "s1").field(27, "other.txt")
                                  .field(249, "3").field(251, "tk")).empty());
}

// echo's copy comes back, and is taken whole, for every file, however often demo has signed out
// and in again between the sends: nothing of an earlier sign-in stands in the way of a later offer.
TEST_F(DemoEchoFilesTest, EachFileComesBackAcrossSignOutsAndSignIns)
{
    auto const count = [&](std::string const& event) {
        return std::count(client->recorder->events.begin(), client->recorder->events.end(), event);
    };
    for (int round = 1; round <= 4; ++round) {
        SCOPED_TRACE(round);
        std::string const name = "round" + std::to_string(round) + ".txt", content = "round " + std::to_string(round);
        NyxSharedPtr<NyxString> const sent = files->sendFileTransferInvitation(
            client->identity, KALOIdentity::make("echo"), {NyxString::make(written(name, content).c_str())}, nullptr);
        ASSERT_TRUE(sent);
        ASSERT_TRUE(appframe::test::pumpUntil([&] { return log->count("progress " + utf8(sent) + " 5") == 1; }, 30s)) << "sent";
        std::string const offered = " from echo@0 to demo@0: " + name + "=" + std::to_string(content.size());
        ASSERT_TRUE(appframe::test::pumpUntil([&] {
            return std::any_of(log->events.begin(), log->events.end(), [&](std::string const& event) {
                return event.starts_with("invitation ") && event.ends_with(offered);
            });
        })) << "echo offers it back";
        // The data channels of every sign-in are numbered from the same first number again.
        NyxSharedPtr<NyxString> const back = log->lastSession;
        files->sendFileTransferInvitationReply(back, FTSession_Accepted, NyxString::make(dir.file("in").c_str()), nullptr);
        ASSERT_TRUE(appframe::test::pumpUntil([&] { return log->count("progress " + utf8(back) + " 5") == 1; }, 30s)) << "copy";
        std::ifstream copy(dir.file("in/" + name));
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), content);
        client->service->logoff(0);
        ASSERT_TRUE(appframe::test::pumpUntil([&] { return count("logoff") == round; }, 30s));
        client->signIn();
        ASSERT_TRUE(appframe::test::pumpUntil([&] { return count("login demo") == round + 1; }, 30s));
    }
}

} // namespace
