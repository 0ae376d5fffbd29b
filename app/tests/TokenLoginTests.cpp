// The token login through the bridge: the authenticator's events reach the bridge through the
// handler, which saves the token and continues the logon, or ends it; and the crumb hash of the
// voice login.

#include "app/Network/KALORTokenAuthHelper.h"
#include "app/Services/PrlKeyChain.h"
#include "app/tests/ServiceBridgeFixture.h"
#include "kalo/Util/KALOStringConversions.h"

namespace {


// Points the bridge at a test login service and keeps tokens in memory. When asked for a token,
// the token step hands saved-token to the authenticator at once, so a test steers the outcome by
// the service's reply and the settings.
class TokenLoginTest : public ::testing::Test, public ServiceBridgeFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(started);
        if (!LoginServices::shared().skipReason.empty())
            GTEST_SKIP() << LoginServices::shared().skipReason;
        prefs.setDefaultLoginServer(QString::fromStdString(login().host()));
        PrlKeyChain::setShared(&keyChain);
        makeBridge();
        tokenStep->answer = [this] {
            NyxError error;
            bridge->tokenAuthenticator()->authenticate(NyxString::make("saved-token"), error);
        };
    }
    // The key chain is a member, so the shared pointer must not outlive the fixture.
    void TearDown() override { PrlKeyChain::setShared(nullptr); }
    static peer_test::LoginService& login() { return LoginServices::shared().valid; }

    MemoryKeyChain keyChain;
};

} // namespace

TEST_F(TokenLoginTest, ASuccessfulTokenLoginSavesTheTokenAndSignsIn)
{
    login().answer("/config/pwtoken_login", {loginReply("0\r\nO=o-cookie\r\nT=t-cookie\r\ncrumb=crumb\r\npartnerid=p\r\n")});
    // Saving is switched on for this account, otherwise the token would be removed from the key
    // chain instead of stored.
    prefs.setSaveAccountInfo(true, alice);
    EXPECT_EQ(bridge->mediaControllerWillCompleteLoginWithCredentials({}), std::nullopt) << "not connected yet";
    account.setCurrentUser(alice);
    ASSERT_TRUE(bridge->logonUser(alice));
    // The login finishes later on the event loop, so the test pumps until the step notes it.
    ASSERT_TRUE(appframe::test::pumpUntil([&] { return tokenStep->has("login"); }, std::chrono::seconds(30)));
    EXPECT_EQ(keyChain.tokens.value("alice"), "saved-token");

    // The voice login's credentials: the cookies and the crumb hash of its challenge, the
    // protocol library's own hash of "crumb" and "chal".
    std::optional<QVariantMap> const credentials =
        bridge->mediaControllerWillCompleteLoginWithCredentials({{"username", "alice"}, {"challenge", "chal"}});
    ASSERT_TRUE(credentials);
    EXPECT_EQ(credentials->value("crumbHash"), "idvGU96AGxa4fVmYMM8ntw--");
    EXPECT_EQ(credentials->value("token"), "O=o-cookie; T=t-cookie");
    EXPECT_EQ(credentials->value("username"), "alice");

    NyxSharedPtr<TokenAuth> const tokenAuth = bridge->tokenAuthenticator();
    NyxSharedPtr<KALORTokenAuthHelper> const helper(new KALORTokenAuthHelper(tokenAuth));
    EXPECT_FALSE(helper->crumbHash()) << "no challenge yet";
    NyxSharedPtr<NyxString> const challenge = NyxString::make("chal");
    helper->setChallenge(challenge);
    challenge->append(NyxString::make("later"));
    EXPECT_EQ(UTF8Text(helper->challenge()), "chal") << "the helper keeps its own copy";
    std::string const hash = UTF8Text(helper->crumbHash());
    EXPECT_EQ(hash, "idvGU96AGxa4fVmYMM8ntw--");
    // None of the signs of plain base64 that a URL would need escaped, such as + / =, may occur.
    EXPECT_EQ(hash.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-"), std::string::npos);
    // An empty challenge clears the old one, and the hash with it.
    helper->setChallenge({});
    EXPECT_FALSE(helper->challenge());
    EXPECT_FALSE(helper->crumbHash());
}

TEST_F(TokenLoginTest, WithoutSavingTheAccountTheTokenIsRemoved)
{
    login().answer("/config/pwtoken_login", {loginReply("0\r\nO=o\r\nT=t\r\ncrumb=c\r\n")});
    // An older entry shows that the login clears the account's token, not merely that it stores
    // none.
    keyChain.tokens.insert("alice", "old");
    account.setCurrentUser(alice);
    ASSERT_TRUE(bridge->logonUser(alice));
    ASSERT_TRUE(appframe::test::pumpUntil([&] { return tokenStep->has("login"); }, std::chrono::seconds(30)));
    EXPECT_FALSE(keyChain.tokens.contains("alice"));
}

TEST_F(TokenLoginTest, AFailedTokenLoginEndsTheLogonWithInvalidCredentials)
{
    // A challenge alone gives no hash: the crumb arrives only with a successful login.
    NyxSharedPtr<KALORTokenAuthHelper> const early(new KALORTokenAuthHelper(bridge->tokenAuthenticator()));
    early->setChallenge(NyxString::make("chal"));
    EXPECT_FALSE(early->crumbHash()) << "before the authenticator's success";
    login().answer("/config/pwtoken_login", {loginReply("1235\r\n")});
    account.setCurrentUser(alice);
    ASSERT_TRUE(bridge->logonUser(alice));
    ASSERT_TRUE(appframe::test::pumpUntil([&] { return tokenStep->has("login failure KALO.InvalidLoginCredentials"); },
                                          std::chrono::seconds(30)));
    // Events beginning with login include the plain success event, so a count of 1 rules out both
    // a success beside the failure and a repeated failure.
    EXPECT_EQ(std::count_if(tokenStep->events.begin(), tokenStep->events.end(),
                            [](std::string const& e) { return e.starts_with("login"); }),
              1);
}
