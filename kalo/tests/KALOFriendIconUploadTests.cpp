/*
 * Tests the icon upload from the bytes of the packet up to a real HTTPS request. The first tests
 * build messages and look at the wire form the transport gives them. The others sign a client in
 * to a loopback service, let the module post to a local icon server, and read either the request
 * that server stored or the failures the observer noted. The icon servers and their certificates
 * are made once and shared by the tests, so stored requests and the chosen answer carry over from
 * one test to the next. Network work moves on only while a test pumps.
 */
#include "kalo/Core/KALOProtocolConstants.h"
#include "kalo/Modules/FriendIcon/KALOFriendIconModule.h"
#include "kalo/Modules/FriendIcon/KALOFriendIconTransport.h"
#include "kalo/Modules/FriendIcon/KALOFriendIconUpload.h"
#include "nyx/Errors/NyxCommonErrors.h"
#include "nyx/tests/ManualTimerClock.h"
#include "nyx/tests/NetworkTestSupport.h"
#include "platform/NyxSSL/NyxSSLLib.h"
#include "testing/kalo/KaloIconServer.h"
#include "testing/kalo/KaloRelay.h"
#include "testing/kalo/KaloTestClient.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using kalo_test::KaloTestClient;
using net_test::pumpUntil;

// The two bytes that stand after each key and after each value, except after the file bytes at the
// end.
std::string const sep = "\xC0\x80";

// The session id is fixed at 77 so that a test can find it in the header. The fields keep the
// order given, which matters because the file has to be last.
NyxSharedPtr<KALOMessage> upload(std::vector<std::pair<unsigned, std::string>> const& fields)
{
    NyxSharedPtr<KALOMessage> m(new KALOMessage);
    m->header.service = SVC_FRIEND_ICON_FT;
    m->header.sessionId = 77;
    for (auto const& [key, value] : fields)
        m->appendFieldBytes(key, value);
    return m;
}

// No buffer means the transport refused the message. The length is passed on because icon bytes
// may include zeros.
std::string packetOf(NyxSharedPtr<KALOMessage> const& m)
{
    NyxSharedPtr<NyxBuffer<char>> bytes = NyxSharedPtr<KALOFriendIconTransport>(new KALOFriendIconTransport)->makeNetPacket(m);
    return bytes ? std::string(bytes->data(), bytes->length()) : "<refused>";
}

// In the first row the fields take 8 + 12 + 8 + 11 + 7 bytes and "29" with its separator 4 more,
// 50 in all. The header says 50 although 53 bytes follow it. Leaving the file out is what lets a
// large icon go with a 16-bit length: the last row says 12 and sends 20012.
TEST(KALOFriendIconTransport, FileBytesFollowTheFieldsRawAndOutsideThePayloadLength)
{
    struct Case {
        std::vector<std::pair<unsigned, std::string>> fields;
        std::string payload;  // after the header
        std::size_t fileLength;  // left out of the header's payload length
    } const cases[] = {
        {{{1, "joe"}, {38, "604800"}, {0, "joe"}, {27, "a.png"}, {28, "3"}, {29, "\x01\x02\x03"}},
         "1" + sep + "joe" + sep + "38" + sep + "604800" + sep + "0" + sep + "joe" + sep + "27" + sep + "a.png" + sep + "28" +
             sep + "3" + sep + "29" + sep + "\x01\x02\x03",
         3},
        {{{1, "joe"}, {38, "0"}, {0, "joe"}, {27, ""}, {28, "0"}, {29, ""}},
         "1" + sep + "joe" + sep + "38" + sep + "0" + sep + "0" + sep + "joe" + sep + "27" + sep + sep + "28" + sep + "0" + sep +
             "29" + sep,
         0},
        {{{5, "bob"}, {29, std::string(20000, 'x')}}, "5" + sep + "bob" + sep + "29" + sep + std::string(20000, 'x'), 20000},
    };
    for (Case const& c : cases) {
        std::string const packet = packetOf(upload(c.fields));
        // Ends the test here on a short packet, since the header is read straight from its bytes.
        ASSERT_GE(packet.size(), KALOMessageHeader::SIZE);
        KALOMessageHeader const header = KALOMessageHeader::readWire(reinterpret_cast<unsigned char const*>(packet.data()));
        EXPECT_EQ(std::string(header.signature, 4), "KALO");
        EXPECT_EQ(header.service, SVC_FRIEND_ICON_FT);
        EXPECT_EQ(header.sessionId, 77u);
        EXPECT_EQ(header.length, c.payload.size() - c.fileLength);
        EXPECT_EQ(packet.substr(KALOMessageHeader::SIZE), c.payload);
    }
}

// The size limit itself is still accepted and one byte more is refused. In the last case the
// fields come to 65536 + 10 bytes, which in 16 bits would read as 10.
TEST(KALOFriendIconTransport, PacketsThatCannotBeSaidAreRefused)
{
    EXPECT_EQ(packetOf(upload({{29, "abc"}, {27, "late"}})), "<refused>");  // the file must come last
    EXPECT_EQ(packetOf(upload({{29, std::string(KALOFriendIconPacketBuilder::s_maxFileSize + 1, 'x')}})), "<refused>");
    EXPECT_NE(packetOf(upload({{29, std::string(KALOFriendIconPacketBuilder::s_maxFileSize, 'x')}})), "<refused>");
    // Fields that would wrap the 16-bit length.
    EXPECT_EQ(packetOf(upload({{27, std::string(65536, 'n')}, {29, ""}})), "<refused>");
}

// Notes only uploads that failed on the client's side, as user, file and error; the other
// callbacks are left empty.
class UploadObserver : public KALOFriendIconObserver {
public:
    std::vector<std::string> failures;
    void onReceiveIcon(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOBuffer>) override {}
    void onReceiveIconDownloadRequest(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity>) override {}
    void onReceiveIconDownloadResponse(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString>,
                                       NyxSharedPtr<KALOBuffer>) override {}
    void onReceiveIconDownloadRefresh(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString>) override {}
    void onReceiveFriendIconFT(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString>, NyxSharedPtr<NyxString>, unsigned int) override {}
    void onReceiveFriendIconFTError() override {}
    void onFriendIconUploadFailed(NyxSharedPtr<KALOIdentity> who, NyxSharedPtr<NyxString> file, NyxError error) override
    {
        failures.push_back(kalo_test::nameOf(who) + " " + UTF8Text(file) + " " + error.error());
    }
};

// The test authority, trusted by the TLS library, and icon servers with its certificate for
// this host and one for another host; made once per test program.
struct IconServers {
    // Declared first, so it is made before the certificates and servers that use it and destroyed
    // after them.
    peer_test::TempDir dir;
    peer_test::LoginCertificates certificates;
    kalo_test::KaloIconServer valid;
    kalo_test::KaloIconServer wrongHost;
    // Stays empty when everything is ready; otherwise the fixture skips its tests with this text.
    std::string skipReason;

    // Each step needs the one before, so the chain stops at the first failure and keeps its
    // reason. In the second condition the comma runs the call first and then tests the error it
    // set.
    IconServers()
    {
        NyxSSLLib::nyxInit();
        NyxError error;
        if (!certificates.make(dir))
            skipReason = "the test certificates could not be made (openssl)";
        else if (NyxSSLLib::addTrustedCertificates(certificates.authority.c_str(), error), error != NyxError())
            skipReason = "the test authority could not be trusted";
        else if (!valid.start(dir, certificates.valid, certificates.key) ||
                 !wrongHost.start(dir, certificates.wrongHost, certificates.key))
            skipReason = "the icon server did not start (python3)";
    }
    static IconServers& shared()
    {
        // Built on first use and kept until the program ends, so the costly setup runs once.
        static IconServers servers;
        return servers;
    }
};

// Alice, signed in to the loopback service, uploads her icon to the HTTPS icon server.
class KALOFriendIconUploadTest : public net_test::NetworkTest {
protected:
    void SetUp() override
    {
        NetworkTest::SetUp();
        // Skipping leaves SetUp at this point, so alice is still null when TearDown runs;
        // resetting a null pointer does no harm.
        if (!servers.skipReason.empty())
            GTEST_SKIP() << servers.skipReason;
        server.setService(relay);
        ASSERT_TRUE(server.start());
        alice = std::make_unique<KaloTestClient>("alice", server.port());
        // The module is registered and observed before sign-in, so it is in place for the whole
        // session.
        alice->service->registerModule(icons);
        icons->addObserver(NyxWeakPtr<KALOFriendIconObserver>(observer.get()));
        alice->signIn();
        // The upload sends the cookies of the login, so the tests must not begin before it is
        // complete.
        ASSERT_TRUE(pumpUntil([&] { return alice->signedIn(); }));
        useServer(servers.valid);
    }
    void TearDown() override
    {
        // The client goes first, while the server it is connected to is still running.
        alice.reset();
        server.stop();
        NetworkTest::TearDown();
    }
    void useServer(kalo_test::KaloIconServer const& icon)
    {
        alice->configuration->setFriendIconServer(NyxString::make("localhost"));
        // A port above 32767 turns negative in a short: 50000 is stored as -15536, with the same
        // 16 bits.
        alice->configuration->setFriendIconPort(static_cast<short>(icon.port));
        alice->configuration->setFriendIconServerPath(NyxString::make("/notifyft"));
    }
    void send(char const* file, std::string const& bytes)
    {
        // No recipient is given, so field 0 is expected to hold the user's own name. The last
        // number goes out in field 38.
        icons->sendFriendIconFT(alice->identity, {}, NyxString::make(file), static_cast<unsigned>(bytes.size()), bytes.data(),
                                604800);
    }
    // Waits until there is any failure and then compares the latest. That suits the first failure
    // of a test only; for later ones the wait would end at once, so tests wait for the count
    // instead.
    bool failedWith(std::string const& failure)
    {
        return pumpUntil([&] { return !observer->failures.empty(); }) && observer->failures.back() == failure;
    }

    IconServers& servers = IconServers::shared();
    std::shared_ptr<kalo_test::KaloRelay> relay = std::make_shared<kalo_test::KaloRelay>();
    kalo_test::KaloLoopbackServer server;
    std::unique_ptr<KaloTestClient> alice;
    NyxSharedPtr<KALOFriendIconModule> icons{new KALOFriendIconModule};
    NyxSharedPtr<UploadObserver> observer{new UploadObserver};
};

TEST_F(KALOFriendIconUploadTest, TheIconGoesOverHttpsWithTheLoginCookiesOnly)
{
    servers.valid.answer("200");
    // The server is shared, so it may hold requests from earlier tests. Counting from 1 up to the
    // first empty one gives the number the next request will have.
    int const n = [&] {
        int i = 1;
        while (!servers.valid.request(i).empty())
            ++i;
        return i;
    }();
    send("a.png", "\x89PNG");
    ASSERT_TRUE(pumpUntil([&] { return !servers.valid.request(n).empty(); }));
    std::string const request = servers.valid.request(n);
    std::string const head = request.substr(0, request.find("\r\n\r\n"));
    EXPECT_EQ(head.substr(0, head.find("\r\n")), "POST /notifyft HTTP/1.1");
    EXPECT_NE(head.find("\r\nHost: localhost:" + std::to_string(servers.valid.port)), std::string::npos) << head;
    // The line break right after the second cookie shows that no other cookie follows. The head
    // was cut before its closing blank line, so this also needs another header after the cookies.
    EXPECT_NE(head.find("\r\nCookie: O=orv; T=tee\r\n"), std::string::npos) << head;
    std::string const expected = packetOf(upload({{1, "alice"}, {38, "604800"}, {0, "alice"}, {27, "a.png"}, {28, "4"},
                                                  {29, "\x89PNG"}}));
    std::string const body = request.substr(request.find("\r\n\r\n") + 4);
    // Sizes first, since substr throws if the body is shorter than a header. The header itself
    // isn't compared: the expected packet was built with the made-up session id 77.
    ASSERT_EQ(body.size(), expected.size());
    EXPECT_EQ(body.substr(KALOMessageHeader::SIZE), expected.substr(KALOMessageHeader::SIZE));
    EXPECT_TRUE(observer->failures.empty());
}

TEST_F(KALOFriendIconUploadTest, AnUploadThatCannotBeDeliveredIsReportedWithItsFile)
{
    servers.valid.answer("500");
    send("refused.png", "x");
    EXPECT_TRUE(failedWith("alice refused.png " + std::string(NyxCommonErrors::FND_netProtocolError)));

    useServer(servers.wrongHost);  // a certificate for another host: nothing is sent
    send("elsewhere.png", "x");
    // One failure is already noted, so the wait is for the second.
    ASSERT_TRUE(pumpUntil([&] { return observer->failures.size() == 2; }));
    // Only the beginning is compared: the user and the file are fixed, and the exact error text is
    // left open.
    EXPECT_EQ(observer->failures.back().rfind("alice elsewhere.png ", 0), 0u) << observer->failures.back();
    // Number 1 is enough to ask for, as no other test here sends to this server.
    EXPECT_TRUE(servers.wrongHost.request(1).empty());

    // A host with a path or query in it is refused before any connection. This failure and the
    // next are expected without pumping, so both must be reported during the call.
    alice->configuration->setFriendIconServer(NyxString::make("localhost/evil?"));
    send("bad-host.png", "x");
    // The good host is put back, so that the next upload can fail only because of its size.
    alice->configuration->setFriendIconServer(NyxString::make("localhost"));
    send("too-big.png", std::string(KALOFriendIconPacketBuilder::s_maxFileSize + 1, 'x'));
    std::string const invalid = NyxCommonErrors::FND_commonInvalidParameter;
    EXPECT_EQ(std::vector<std::string>(observer->failures.begin() + 2, observer->failures.end()),
              (std::vector<std::string>{"alice bad-host.png " + invalid, "alice too-big.png " + invalid}));
}

TEST_F(KALOFriendIconUploadTest, AnUnansweredUploadTimesOutAndACancelledOneEndsQuietly)
{
    // The server takes the request but gives no answer, which leaves the timeout as the only way
    // to end.
    servers.valid.answer("hold");
    ManualTimerClock clock;
    send("slow.png", "x");
    // One second past the limit, so the timeout is due without really waiting for it.
    clock.advance(std::chrono::seconds(static_cast<int>(KALOFriendIconFTClient::s_timeoutSeconds) + 1));
    EXPECT_TRUE(failedWith("alice slow.png " + std::string(NyxCommonErrors::FND_netConnectionTimeout)));

    send("cancelled.png", "x");
    // A new identity object with the same name must find the upload: it is matched by value, not
    // by pointer.
    icons->cancelFriendIconUpload(KALOIdentity::make("alice"));
    // Goes past the limit again, so a timer left over from the cancelled upload would fire now and
    // be seen.
    clock.advance(std::chrono::seconds(static_cast<int>(KALOFriendIconFTClient::s_timeoutSeconds) + 1));
    // The first failure is still in the list, so a second one would be the fault. The wait is
    // expected to run its full 200 ms for nothing.
    EXPECT_FALSE(pumpUntil([&] { return observer->failures.size() > 1; }, std::chrono::milliseconds(200)));
    clock.restoreRealClock();
    // The server outlives this test, so it is set to answer again for whichever test runs next.
    servers.valid.answer("200");
}

}  // namespace
