// The keychain over the secret store's two backends: tokens per account under the program's
// name, proxy credentials by host, and failures that reach the caller and the log without the
// token.

#include <gtest/gtest.h>

#include <QFile>

#include "app/Services/PrlSecretKeyChain.h"
#include "app/tests/ModelFixture.h"
#include "platform/secrets/SecretStore.h"
#include "testing/secrets/Keyring.h"

namespace {

using platform::secrets::SecretStore;

// Picks the store a parameterised test runs on: SetUp builds it from this value, and the
// instantiation turns the same value into the test's name suffix.
enum class Backend { SecretService, File };

// The log lines written while it lives.
class LogCapture {
public:
    // The list is published through s_lines before the handler goes in, so the first message has
    // somewhere to go. One capture at a time: a second would take over the shared pointer.
    LogCapture() { s_lines = &m_lines; m_previous = qInstallMessageHandler(&LogCapture::handle); }
    ~LogCapture()
    {
        // The previous handler returns before the pointer is cleared, so no later message looks
        // for this object's list.
        qInstallMessageHandler(m_previous);
        s_lines = nullptr;
    }
    QString text() const { return m_lines.join(u'\n'); }

private:
    // Qt takes a plain function pointer, hence a static function that finds its list through
    // s_lines. The append takes no lock, so captured messages have to come from one thread.
    static void handle(QtMsgType, QMessageLogContext const&, QString const& line)
    {
        if (s_lines)
            s_lines->append(line);
    }
    static inline QStringList* s_lines = nullptr;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

class KeyChainBackends : public ::testing::TestWithParam<Backend>, public ModelFixture {
protected:
    void SetUp() override
    {
        if (GetParam() == Backend::File) {
            store = SecretStore::file(scratch.path("Secrets"));
        } else {
            // A skip in SetUp also keeps the test body from running, so the null store and
            // keychain are not touched.
            if (!keyring.start())
                GTEST_SKIP() << "no gnome-keyring-daemon (Debian package gnome-keyring) on a private bus";
            store = SecretStore::secretService();
        }
        ASSERT_TRUE(store);
        keyChain = std::make_unique<PrlSecretKeyChain>(*store);
    }

    // Declared in order of need: the keychain is destroyed first, then its store, then the keyring
    // beneath them.
    secrets_test::Keyring keyring;
    std::unique_ptr<SecretStore> store;
    std::unique_ptr<PrlSecretKeyChain> keyChain;
};

} // namespace

TEST_P(KeyChainBackends, TokensAreKeptPerAccountUnderTheProgramsName)
{
    EXPECT_TRUE(keyChain->setToken("t-anna-1", "anna"));
    EXPECT_TRUE(keyChain->setToken("t-anna-2", "anna"));
    EXPECT_TRUE(keyChain->setToken("tök€n 🙂", "jörg 東京"));
    EXPECT_EQ(keyChain->tokenForUserName("anna"), "t-anna-2") << "saving again replaces";
    EXPECT_EQ(keyChain->tokenForUserName("jörg 東京"), "tök€n 🙂");
    // Reads the store directly, past the keychain, to pin the service name and account the token
    // is filed under.
    EXPECT_EQ(store->read(PrlSecretKeyChain::serviceName, "anna").value, QString("t-anna-2"));
    EXPECT_EQ(keyChain->tokenForUserName("never saved"), "");
    EXPECT_EQ(keyChain->tokenForUserName(""), "");

    EXPECT_TRUE(keyChain->setToken("", "anna")) << "an empty token removes";
    EXPECT_EQ(keyChain->tokenForUserName("anna"), "");
    EXPECT_EQ(keyChain->tokenForUserName("jörg 東京"), "tök€n 🙂") << "accounts are independent";
    EXPECT_TRUE(keyChain->removeTokenForUserName("jörg 東京"));
    EXPECT_EQ(keyChain->tokenForUserName("jörg 東京"), "");
    EXPECT_FALSE(keyChain->setToken("t", "")) << "no account, nothing saved";
}

TEST_P(KeyChainBackends, ProxyCredentialsComeFromTheHostsInternetPassword)
{
    ASSERT_TRUE(store->saveInternetPassword("proxy.lan", {"pat", "pässword"}).ok());
    PrlKeyChain::Credentials const found = keyChain->credentialsForServer("proxy.lan");
    EXPECT_EQ(found.userName, "pat");
    EXPECT_EQ(found.password, "pässword");
    PrlKeyChain::Credentials const none = keyChain->credentialsForServer("other.lan");
    EXPECT_TRUE(none.userName.isEmpty() && none.password.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(, KeyChainBackends, ::testing::Values(Backend::SecretService, Backend::File),
                         [](auto const& info) { return info.param == Backend::File ? "File" : "SecretService"; });

TEST(KeyChainFailures, AFailedSaveIsReportedAndLoggedWithoutTheToken)
{
    ModelFixture model;
    // A plain file takes the place of the store's parent folder, so the save fails whatever the
    // user's permissions are.
    QFile blocker(model.scratch.path("not a folder"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    std::unique_ptr<SecretStore> const store = SecretStore::file(model.scratch.path("not a folder/Secrets"));
    PrlSecretKeyChain keyChain(*store);
    PrlKeyChain::setShared(&keyChain);
    PrlUserPtr const anna = PrlUser::initWithID("anna", 0);
    // An older token in the preferences: the empty answer further down shows that setToken does
    // not leave it there even when the keychain refuses the new one.
    model.prefs.setObject("legacy-token", kPrlPrefKey_Token, model.prefs.appUserDomain(anna));
    LogCapture log;
    EXPECT_FALSE(model.prefs.setToken(QStringLiteral("secret-token-123"), anna));
    EXPECT_EQ(model.prefs.tokenForUser(anna), "") << "neither saved nor kept in the clear";
    // The shared pointer refers to a local, so it is cleared before the keychain goes out of
    // scope.
    PrlKeyChain::setShared(nullptr);
    EXPECT_TRUE(log.text().contains("anna")) << log.text().toStdString();
    EXPECT_FALSE(log.text().contains("secret-token-123"));
}
