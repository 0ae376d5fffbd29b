// Signing in end to end: the state machine asks the bridge, the protocol service asks for the
// token step, the token login runs against the loopback login service with the saved token, the
// typed password or the token kept in memory, and the session, its buddy list and its presences
// land in the registry and the account; a session ended by the server.

#include <QLoggingCategory>

#include <mutex>

#include "app/Services/PrlSessionCollaborators.h"
#include "app/tests/EverythingLogged.h"
#include "app/tests/ServiceBridgeFixture.h"
#include "kalo/Core/KALOErrors.h"
#include "nyx/Errors/NyxCommonErrors.h"
#include "tokenauth/TokenAuthErrors.h"

namespace {

// The friend list window as the sign-in sees it: the password is whatever a test puts in typed,
// and cleared records that the field was emptied. A buddy request is ignored.
struct SignInPane : PrlFriendListWindow {
    QString typed;
    bool cleared = false;
    QString password() override { return typed; }
    void clearPassword() override { cleared = true; }
    void addRequestFromUser(PrlUserPtr const&, PrlUserPtr const&, QString const&, QString const&, QString const&) override {}
};

// A test prepares the keychain, the typed password and the login answers, calls attempt(), then
// compares the order of the collected notes and the paths the login service was asked for. The
// relay of the bridge fixture carries the session; the login service handles only the token and
// cookie steps.
class SignInTest : public ::testing::Test, public ServiceBridgeFixture {
protected:
    void SetUp() override
    {
        // A failure or a skip in here leaves out the test body, but TearDown still runs, so it has
        // to cope with a SetUp that stopped halfway.
        ASSERT_TRUE(started);
        if (!LoginServices::shared().skipReason.empty())
            GTEST_SKIP() << LoginServices::shared().skipReason;
        prefs.setDefaultLoginServer(QString::fromStdString(login().host()));
        PrlKeyChain::setShared(&keyChain);
        PrlFriendListWindow::setShared(&pane);
        makeBridge();
        bridge->setTokenStep({});  // the real token login
        // The empty name and sender let notifications of other kinds through too, so the block
        // filters by prefix. Dropping the ten characters of PrlNetwork leaves the short names the
        // tests compare: PrlNetworkLoginFailed is noted as LoginFailed.
        appframe::NotificationCenter::defaultCenter().addObserver(this, {}, {}, [this](appframe::Notification const& n) {
            if (n.name.startsWith("PrlNetwork"))
                notes << n.name.mid(10);
            // Keeps the details of the latest failure only. Clearing notes does not reset it, so a
            // test that reads it also checks that LoginFailed was noted.
            if (n.name == kPrlNetworkLoginFailed)
                failure = n.userInfo;
        });
        // The login service is shared and may already hold requests of earlier tests; the count
        // taken here is where loginPaths() starts reading.
        requestsBefore = login().requestLines().size();
    }
    void TearDown() override
    {
        // The observer block captures this, and both shared pointers lead to members of this
        // object, so they are withdrawn before the object goes away.
        appframe::NotificationCenter::defaultCenter().removeObserver(this);
        PrlFriendListWindow::setShared(nullptr);
        PrlKeyChain::setShared(nullptr);
    }
    static peer_test::LoginService& login() { return LoginServices::shared().valid; }
    // The paths the login service was asked for since the test began.
    std::vector<std::string> loginPaths() const
    {
        std::vector<std::string> paths;
        auto const lines = login().requestLines();
        for (std::size_t i = requestsBefore; i < lines.size(); ++i)
            paths.push_back(lines[i].substr(4, lines[i].find('?') - 4));
        return paths;
    }
    // Signs alice in through the state machine; true once the attempt is over.
    bool attempt()
    {
        signInMachine->loginWithUser(alice);
        // A failed attempt notes LoginFailed first and LogoffCompleted last, so the wait is for
        // the latter. Notes left from an earlier attempt would satisfy it at once; a test that
        // signs in repeatedly clears them before each call.
        return appframe::test::pumpUntil([&] { return notes.contains("LoginSucceeded") || notes.contains("LogoffCompleted"); },
                                         std::chrono::seconds(30));
    }
    void answerCookies() const
    {
        // The first line of the reply is the status, 0 for success, and the name=value lines
        // follow it.
        login().answer("/config/pwtoken_login", {loginReply("0\r\nO=o,\r\nT=t\r\ncrumb=c\r\n")});
    }

    void signInWithPassword(bool save);

    MemoryKeyChain keyChain;
    SignInPane pane;
    QStringList notes;
    QVariantMap failure;
    std::size_t requestsBefore = 0;
};

} // namespace

// A password sign-in: the token stays in memory, and in the keychain only when the account's
// information is saved.
void SignInTest::signInWithPassword(bool save)
{
    // The empty token does not count as a saved one, so the sign-in goes on to the typed password.
    // The entry also gives the run without saving something to remove.
    keyChain.tokens.insert("alice", "");  // an entry without a token
    pane.typed = "secret";
    prefs.setSaveAccountInfo(save, alice);
    login().answer("/config/pwtoken_get", {loginReply("0\r\nkalor=fresh-token\r\n")});
    answerCookies();
    ASSERT_TRUE(attempt());
    EXPECT_EQ(notes, (QStringList{"LoginAttemptStarted", "LoginSucceeded"}));
    EXPECT_EQ(signInMachine->connectionState(), PrlNetworkStatusHelper::Connected);
    // Two steps in this order: the password is exchanged for a token, then the token for the
    // cookies.
    EXPECT_EQ(loginPaths(), (std::vector<std::string>{"/config/pwtoken_get", "/config/pwtoken_login"}));
    EXPECT_EQ(keyChain.tokens.contains("alice"), save);
    // A missing entry also reads as an empty string, so this line alone could not tell a removed
    // entry from the one inserted above; the contains() check before it does.
    EXPECT_EQ(keyChain.tokens.value("alice"), save ? "fresh-token" : "");
    EXPECT_EQ(pane.cleared, save);
    // Holds in both runs: the token stays in memory whether or not it was saved.
    EXPECT_EQ(signInMachine->tokenForUser(alice), "fresh-token");
    EXPECT_TRUE(account.primaryUser() && account.primaryUser()->isEqual(*alice));
}

TEST_F(SignInTest, APasswordSignInSavesTheTokenWhenAsked) { signInWithPassword(true); }
TEST_F(SignInTest, APasswordSignInWithoutSavingRemovesTheSavedToken) { signInWithPassword(false); }

TEST_F(SignInTest, ASavedTokenIsPreferredAndTheSessionReachesTheModel)
{
    // The relay needs the buddies before alice signs in, as her list comes with the session. Only
    // carol gets a client of her own, which makes her online and leaves bob offline.
    relay->addBuddy("alice", "Friends", "bob");
    relay->addBuddy("alice", "Friends", "carol");
    kalo_test::KaloTestClient carol("carol", server.port());
    carol.signIn();
    ASSERT_TRUE(appframe::test::pumpUntil([&] { return carol.signedIn(); }));
    keyChain.tokens.insert("alice", "saved");
    // Both a saved token and a typed password are on offer. Using the password would show as a
    // request for /config/pwtoken_get.
    pane.typed = "ignored";
    answerCookies();
    takePosted();
    ASSERT_TRUE(attempt());
    EXPECT_EQ(loginPaths(), std::vector<std::string>{"/config/pwtoken_login"}) << "only the cookie step";
    // The list and the presences may arrive after LoginSucceeded, so they get a wait of their own.
    ASSERT_TRUE(appframe::test::pumpUntil([&] { return registry.containsFriend(registry.userWithID("carol", 0)) &&
                                                       registry.userWithID("carol", 0)->isOnline(); }));
    EXPECT_TRUE(registry.containsFriend(registry.userWithID("bob", 0)));
    EXPECT_FALSE(registry.userWithID("bob", 0)->isOnline());
}

TEST_F(SignInTest, AFailedTokenRunEndsTheAttemptWithItsCode)
{
    keyChain.tokens.insert("alice", "stale");
    login().answer("/config/pwtoken_login", {loginReply("1235\r\n")});
    ASSERT_TRUE(attempt());
    EXPECT_EQ(notes, (QStringList{"LoginAttemptStarted", "LoginFailed", "LogoffCompleted"}));
    // The two entries differ in detail: AuthError holds what the login service's 1235 stands for,
    // Error the general code for refused credentials.
    EXPECT_EQ(failure.value("AuthError").value<NyxError>(), NyxError(TokenAuthErrors::TokenAuth_IdDoesNotExist));
    EXPECT_EQ(failure.value("Error").value<NyxError>(), NyxError(KALO_InvalidLoginCredentials));
    EXPECT_EQ(keyChain.tokens.value("alice"), "stale") << "a failed run removes no token";
}

TEST_F(SignInTest, NothingToSignInWithFailsAtOnceWithoutAskingTheLoginServer)
{
    // Another account's token in memory is not alice's.
    signInMachine->setToken("bobs-token", registry.userWithID("bob", 0));
    // The keychain is empty here. The second round types the placeholder that stands for a saved
    // token, which must not be sent as if it were a password.
    for (QString const& typed : {QString(), kPrlSavedTokenPlaceholder}) {
        // Without this the LogoffCompleted of the first round would end the second wait before its
        // attempt is over.
        notes.clear();
        pane.typed = typed;
        ASSERT_TRUE(attempt()) << typed.toStdString();
        EXPECT_EQ(notes, (QStringList{"LoginAttemptStarted", "LoginFailed", "LogoffCompleted"})) << typed.toStdString();
        EXPECT_EQ(failure.value("Error").value<NyxError>(), NyxError(KALO_InvalidLoginCredentials));
    }
    EXPECT_TRUE(loginPaths().empty());
}

TEST_F(SignInTest, ASessionEndedByTheServerSignsInAgainOnce)
{
    keyChain.tokens.insert("alice", "saved");
    answerCookies();
    ASSERT_TRUE(attempt());
    notes.clear();
    // The second sign-in runs the cookie step again by itself, so its answer has to be in place
    // before the connection is closed.
    answerCookies();
    server.closeConnection(aliceConnection());
    ASSERT_TRUE(appframe::test::pumpUntil([&] { return notes.count("LoginSucceeded") == 1; }, std::chrono::seconds(30)));
    // The old session is wound up completely before the new attempt starts. Only the first four
    // notes are compared.
    EXPECT_EQ(notes.mid(0, 4), (QStringList{"LogoffFailed", "LogoffCompleted", "LoginAttemptStarted", "LoginSucceeded"}));
}

// The server's logoff packet with its code: the final ones keep the account signed out, any other
// signs it in again once.
TEST_F(SignInTest, TheServersLogoffCodeDecidesWhetherItSignsInAgain)
{
    keyChain.tokens.insert("alice", "saved");
    QVariantMap ended;
    appframe::NotificationCenter::defaultCenter().addObserver(&ended, kPrlNetworkLogoffFailed, {},
                                                              [&](appframe::Notification const& n) { ended = n.userInfo; });
    struct Case {
        char const* code;
        char const* error;
        bool final;
    };
    // Codes 42 and 45 have errors of their own and are final. Code 7 stands for the rest: it is
    // reported as the unknown error and leads to a new sign-in.
    for (auto const& [code, error, final] : std::vector<Case>{{"42", KALO_LoginAtOtherPlace, true},
                                                              {"45", KALO_ParlaneSystemBusy, true},
                                                              {"7", NyxCommonErrors::FND_commonUnknownError, false}}) {
        answerCookies();
        notes.clear();
        ASSERT_TRUE(attempt()) << code;
        ASSERT_EQ(signInMachine->connectionState(), PrlNetworkStatusHelper::Connected) << code;
        notes.clear();
        answerCookies();
        // Field 66 carries the code and field 16 the text that comes back as ErrorMessage.
        server.sendPacket(aliceConnection(), kalo_test::packet(2, -1).field(66, code).field(16, "signed out by the server"));
        // Waits for the last note expected. For code 7 LogoffCompleted comes midway, so waiting
        // for it would compare the notes before the second sign-in is done.
        QString const last = final ? "LogoffCompleted" : "LoginSucceeded";
        ASSERT_TRUE(appframe::test::pumpUntil([&] { return notes.contains(last); }, std::chrono::seconds(30))) << code;
        QStringList expected{"LogoffFailed", "LogoffCompleted"};
        if (!final)
            expected << "LoginAttemptStarted" << "LoginSucceeded";
        EXPECT_EQ(notes, expected) << code;
        EXPECT_EQ(ended.value("Error").value<NyxError>(), NyxError(error)) << code;
        EXPECT_EQ(ended.value("ErrorMessage").toString(), "signed out by the server") << code;
        EXPECT_EQ(signInMachine->user() == nullptr, final) << code;
    }
    appframe::NotificationCenter::defaultCenter().removeObserver(&ended);
}

namespace {

// The relay, confirming each logoff as the service does.
struct ConfirmedLogoffs : kalo_test::PacketService {
    explicit ConfirmedLogoffs(std::shared_ptr<kalo_test::KaloRelay> relay) : relay(std::move(relay)) {}
    Outgoings onPacket(int connection, kalo_test::Packet const& p) override
    {
        // The relay handles the packet first, so the confirmation goes out after whatever it
        // answers.
        Outgoings out = relay->onPacket(connection, p);
        if (p.service == 2)
            out.push_back({connection, kalo_test::packet(2, 0)});
        return out;
    }
    Outgoings onClosed(int connection) override { return relay->onClosed(connection); }
    std::shared_ptr<kalo_test::KaloRelay> relay;
};

} // namespace

// The logoff before sleep ends with the server's confirmation, not with the bound.
TEST_F(SignInTest, ASynchronousLogoffEndsWhenTheServerConfirmsIt)
{
    server.setService(std::make_shared<ConfirmedLogoffs>(relay));
    keyChain.tokens.insert("alice", "saved");
    answerCookies();
    ASSERT_TRUE(attempt());
    notes.clear();
    // The notes are compared right after the call, with no pumping in between, so the whole logoff
    // has to take place inside it.
    signInMachine->logoffWithTimeout(4.0);
    EXPECT_EQ(notes, (QStringList{"LogoffStarted", "LogoffSucceeded", "LogoffCompleted"}));
    EXPECT_EQ(signInMachine->connectionState(), PrlNetworkStatusHelper::Disconnected);
}

TEST_F(SignInTest, TheMostVerboseLogHoldsNoSecret)
{
    NyxSharedPtr<EverythingLogged> const log(new EverythingLogged);
    // Each secret has a distinctive spelling, so a match in the log cannot be a chance word.
    // Saving is switched on so that the token takes the way through the keychain as well.
    pane.typed = "pw-Zq8-secret";
    prefs.setSaveAccountInfo(true, alice);
    login().answer("/config/pwtoken_get", {loginReply("0\r\nkalor=tok-Zq8-secret\r\n")});
    login().answer("/config/pwtoken_login", {loginReply("0\r\nO=ocookie-Zq8,\r\nT=tcookie-Zq8\r\ncrumb=crumb-Zq8\r\n")});
    ASSERT_TRUE(attempt());
    EXPECT_TRUE(notes.contains("LoginSucceeded"));
    log->stop();
    QString const text = log->text();
    // An empty log would pass the checks below without proving anything; this line makes sure that
    // the sign-in was recorded.
    EXPECT_TRUE(text.contains(QLatin1String("pwtoken"))) << "the log follows the sign-in";
    for (char const* secret : {"pw-Zq8-secret", "tok-Zq8-secret", "ocookie-Zq8", "tcookie-Zq8", "crumb-Zq8"})
        EXPECT_FALSE(text.contains(QLatin1String(secret))) << secret;
}
