// The display-image upload of the bridge reaches the HTTPS friend-icon server with its lifetime:
// seven days for a file, none for a profile's request without data.

#include "app/tests/ServiceBridgeFixture.h"
#include "platform/NyxSSL/NyxSSLLib.h"
#include "testing/LoginService.h"
#include "testing/kalo/KaloIconServer.h"

namespace {

// Construction does the whole setup in order: make the certificates, trust their authority, start
// the server. The first step that fails leaves its reason in skipReason and the later ones are not
// tried; an empty skipReason means the server has started.
struct IconServer {
    peer_test::TempDir dir;
    peer_test::LoginCertificates certificates;
    kalo_test::KaloIconServer server;
    std::string skipReason;

    IconServer()
    {
        NyxError error;
        if (!certificates.make(dir))
            skipReason = "the test certificates could not be made (openssl)";
        else if (NyxSSLLib::addTrustedCertificates(certificates.authority.c_str(), error), error != NyxError())
            skipReason = "the test authority could not be trusted";
        else if (!server.start(dir, certificates.valid, certificates.key))
            skipReason = "the icon server did not start (python3)";
    }
};

class DisplayImageUploadTest : public ::testing::Test, public ServiceBridgeFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(started);
        // GTEST_SKIP returns from SetUp and gtest then leaves out the test body, so a machine
        // without the tools reports a skip, not a failure.
        if (!icons.skipReason.empty())
            GTEST_SKIP() << icons.skipReason;
        prefs.setFriendIconServer("localhost");
        ASSERT_TRUE(signIn());
        NyxSharedPtr<KALOConfigurationDatabase> const configuration = bridge->kaloServicePtr()->configuration();
        configuration->setFriendIconPort(static_cast<short>(icons.server.port));
        configuration->setFriendIconServerPath(NyxString::make("/notifyft"));
    }

    // The fields of the next upload's packet.
    std::vector<std::pair<std::uint32_t, std::string>> upload(std::function<void()> const& send)
    {
        // Requests count from 1 and an unused number reads as empty, so after two requests n is 3.
        // It must be found before send(), or a quick request would pass for an old one.
        int n = 1;
        while (!icons.server.request(n).empty())
            ++n;
        send();
        // A request that does not arrive in time gives an empty list, which the test's
        // expectations reject.
        if (!appframe::test::pumpUntil([&] { return !icons.server.request(n).empty(); }))
            return {};
        std::string const request = icons.server.request(n);
        kalo_test::Decoder decoder;
        std::string const body = request.substr(request.find("\r\n\r\n") + 4);
        decoder.feed(body.data(), body.size());
        std::optional<kalo_test::Packet> const packet = decoder.next();
        return packet ? packet->fields : std::vector<std::pair<std::uint32_t, std::string>>{};
    }

    IconServer icons;
};

} // namespace

TEST_F(DisplayImageUploadTest, AFileGoesWithSevenDaysAndAProfilesRequestWithNone)
{
    using Fields = std::vector<std::pair<std::uint32_t, std::string>>;
    Fields file = upload([&] { bridge->sendFriendIconFileTransferFromData(QByteArray("\x89PNG", 4), nullptr, "a.png", alice); });
    // The min keeps resize from padding a shorter list with empty fields. Field 38 is the lifetime
    // in seconds: 7 * 24 * 3600 = 604800.
    file.resize(std::min<std::size_t>(file.size(), 5));  // the data field follows
    EXPECT_EQ(file, (Fields{{1, "alice"}, {38, "604800"}, {0, "alice"}, {27, "a.png"}, {28, "4"}}));
    Fields const profile = upload([&] { bridge->sendFriendIconRequestForPersonalProfile(alice); });
    ASSERT_FALSE(profile.empty());
    EXPECT_NE(std::find(profile.begin(), profile.end(), std::pair<std::uint32_t, std::string>{38, "0"}), profile.end());
}
