#include "kalo/Configuration/KALOConfigurationDatabaseUniversal.h"
#include "kalo/Core/KALOErrors.h"
#include "kalo/Core/KALOProtocolConstants.h"
#include "kalo/Service/KALOService.h"
#include "kalo/tests/SigningInObserver.h"
#include "kalo/tests/TestStrings.h"
#include "nyx/Errors/NyxCommonErrors.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using Fields = std::vector<std::pair<unsigned int, std::string>>;

// Keeps what the service writes instead of sending it.
class CapturingClient : public KALOClient {
public:
    CapturingClient() : KALOClient(0) {}
    std::vector<NyxSharedPtr<KALOMessage>> sent;
    void sendMessage(NyxSharedPtr<KALOMessage> message) override { sent.push_back(message); }
};

Fields fields(NyxSharedPtr<KALOMessage> const& message)
{
    Fields out;
    for (unsigned int i = 0; i < message->fieldCount(); ++i)
        out.emplace_back(message->getFieldTypeAt(i), utf8(message->getFieldValueAt(i)));
    return out;
}

class KALOLoginModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        service->setClient(client);
        service->initialize();
        service->setIdentity(KALOIdentity::make("alice"));
        service->setConnectionState(PrlS_LoggingIn);
    }
    KALOLoginModule& login() { return service->loginModule(); }
    NyxSharedPtr<KALOMessage> last() const { return client->sent.back(); }

    NyxSharedPtr<KALOService> service{new KALOService(NyxSharedPtr<KALOConfigurationDatabase>(new KALOConfigurationDatabaseUniversal))};
    NyxSharedPtr<CapturingClient> client{new CapturingClient};
    // A fresh matrix; bit 21 joins at the first change, since the service has reliable messaging.
    std::string const fresh = "786432";
    std::string const matrix = std::to_string(KALOLoginModule::s_initialCapabilities | KALOLoginModule::s_reliableMessagingBit);
};

TEST_F(KALOLoginModuleTest, TheGreetingNamesTheAccount)
{
    login().sendHELO(KALOIdentity::make("alice"));
    ASSERT_EQ(client->sent.size(), 1u);
    EXPECT_EQ(last()->header.service, SVC_HELO);
    EXPECT_EQ(fields(last()), (Fields{{1, "alice"}}));
}

TEST_F(KALOLoginModuleTest, TheSecondStageLoginCarriesCookiesCrumbHashCapabilitiesAndLoginInfo)
{
    NyxSharedPtr<KALOStringList> cookies(new KALOStringList);
    cookies->loadCommaString(NyxString::make("Y=v=1,=nameless,plain,B=x"));
    NyxSharedPtr<KALOUserLogin2Info> info(new KALOUserLogin2Info);
    info->setCountryCode(str(""));
    info->setCobrandCode(str(""));
    login().sendUserLogon2(KALOIdentity::make("alice"), str("orv"), str("tee"), str("hash"), info, 0, cookies);
    EXPECT_EQ(last()->header.service, SVC_USER_LOGIN_2);
    EXPECT_EQ(last()->header.status, 0x5A55AA55);
    EXPECT_EQ(fields(last()), (Fields{{1, "alice"}, {0, "alice"}, {277, "orv"}, {278, "tee"}, {307, "hash"},
                                      {244, fresh}, {2, "alice"}, {2, "1"}, {59, "Y\tv=1"}, {59, "B\tx"},
                                      {98, "us"}}));

    login().sendUserLogon2(KALOIdentity::make("alice"), {}, {}, {}, {}, 1, {});
    EXPECT_EQ(last()->header.status, 12);
    EXPECT_EQ(fields(last()), (Fields{{1, "alice"}, {0, "alice"}, {244, fresh}, {2, "alice"}, {2, "1"}}));
}

TEST_F(KALOLoginModuleTest, CapabilityChangesAreAnnouncedOnlyOnlineAndOnlyWhenTheyChangeSomething)
{
    NyxError error;
    service->setConnectionState(PrlS_Offline);
    service->setCapability(0x8, error);
    EXPECT_TRUE(client->sent.empty());

    service->setConnectionState(PrlS_Online);
    service->setCapability(0x8, error);
    EXPECT_TRUE(client->sent.empty());
    service->unsetCapability(0x8, error);
    ASSERT_EQ(client->sent.size(), 1u);
    EXPECT_EQ(last()->header.service, SVC_UPDATE_CAPABILITY);
    EXPECT_EQ(fields(last()), (Fields{{244, matrix}, {4, "alice"}, {1, "alice"}}));
    // Bit 21 follows reliable messaging, whatever is asked for it.
    service->unsetCapability(KALOLoginModule::s_reliableMessagingBit, error);
    EXPECT_EQ(service->capabilities(), KALOLoginModule::s_initialCapabilities | KALOLoginModule::s_reliableMessagingBit);
    EXPECT_EQ(error, NyxError(NyxCommonErrors::FND_none));
}

TEST_F(KALOLoginModuleTest, TheLogoffStatusCarriesTheFlag)
{
    login().sendUserLogoff(KALOIdentity::make("alice"), 1);
    login().sendUserLogoff(KALOIdentity::make("alice"), 0);
    ASSERT_EQ(client->sent.size(), 2u);
    EXPECT_EQ(client->sent[0]->header.status, 748);
    EXPECT_EQ(client->sent[1]->header.status, 0);
    EXPECT_TRUE(fields(client->sent[0]).empty());
}

TEST_F(KALOLoginModuleTest, NothingIsSentOutsideSigningInAndOnline)
{
    for (KALO_ConnectionState state : {PrlS_Offline, PrlS_Connecting, PrlS_LoggingOff}) {
        service->setConnectionState(state);
        login().sendHELO(KALOIdentity::make("alice"));
    }
    EXPECT_TRUE(client->sent.empty());
}

class RecordingLoginObserver : public KALOLoginObserver {
public:
    std::vector<std::string> reports;
    NyxSharedPtr<KALOPreloginData> prelogin;

    void onHELO(NyxSharedPtr<KALOIdentity> identity, NyxSharedPtr<NyxString> challenge, unsigned int flag) override
    {
        reports.push_back("helo " + utf8(identity->username()) + " " + utf8(challenge) + " " + std::to_string(flag));
    }
    void onUserLoginFailure(NyxError error) override { reports.push_back(std::string("failure ") + error.error()); }
    void onPreloginData(NyxSharedPtr<KALOPreloginData> data) override
    {
        prelogin = data;
        reports.push_back("prelogin");
    }
    void onUserLogin(NyxSharedPtr<KALOIdentity> current, NyxSharedPtr<KALOIdentity> user) override
    {
        reports.push_back("login " + utf8(current->username()) + " " + utf8(user->username()));
    }
    void onUserLoginData(std::vector<NyxSharedPtr<KALOUserInfo>> const&) override {}
    void onUserLogoff() override { reports.push_back("logoff"); }
    void onUserLogoffError(NyxSharedPtr<NyxString> text, int code) override
    {
        reports.push_back("logoff error " + utf8(text) + " " + std::to_string(code));
    }
    void onNewUser() override { reports.push_back("new user"); }
};

NyxSharedPtr<KALOMessage> answer(unsigned int service, std::int32_t status, Fields const& values)
{
    NyxSharedPtr<KALOMessage> message(new KALOMessage);
    message->header.service = static_cast<std::uint16_t>(service);
    message->header.status = status;
    for (auto const& [key, value] : values)
        message->appendField(key, str(value));
    return message;
}

TEST_F(KALOLoginModuleTest, AnswersBecomeReportsOnlyWithTheStatusAndFieldsTheyNeed)
{
    NyxSharedPtr<RecordingLoginObserver> observer(new RecordingLoginObserver);
    login().processMessage(answer(SVC_HELO, 1, {{1, "alice"}, {94, "chal"}, {13, "3"}}));  // nobody listens yet
    login().addObserver(NyxWeakPtr<KALOLoginObserver>(observer.get()));
    struct Case {
        NyxSharedPtr<KALOMessage> message;
        std::vector<std::string> reports;
    };
    // The confirmations first: the service's own relay also listens, and a refusal closes its
    // session, which forgets the account that an empty confirmation falls back to.
    std::vector<Case> const cases = {
        {answer(SVC_BUDDY_INFO, 0, {{0, "alice"}, {1, "alias"}}), {"login alias alice"}},
        {answer(SVC_BUDDY_INFO, 0, {{0, "alice"}}), {"login alice alice"}},
        {answer(SVC_BUDDY_INFO, 0, {}), {"login alice alice"}},
        {answer(SVC_BUDDY_INFO, 0, {{0, ""}, {1, "alias"}}), {"login alias alias"}},  // an empty name is a missing one
        {answer(SVC_BUDDY_INFO, 1, {{0, "alice"}}), {}},
        {answer(SVC_HELO, 1, {{1, "alice"}, {94, "chal"}, {13, "3"}}), {"helo alice chal 3"}},
        {answer(SVC_HELO, 1, {{1, "alice"}, {94, "chal"}}), {}},
        {answer(SVC_HELO, 1, {{1, "alice"}, {94, ""}, {13, "3"}}), {}},
        {answer(SVC_HELO, 0, {{1, "alice"}, {94, "chal"}, {13, "3"}}), {}},
        {answer(SVC_USER_LOGIN_2, -1, {{66, "50"}}), {"failure KALO.HiddenAliasOnlyLoginError"}},
        {answer(SVC_USER_LOGIN_2, -1, {{66, "51"}}), {"failure KALO.HiddenAliasWithORVIDLoginError"}},
        {answer(SVC_USER_LOGIN_2, -1, {{66, "7"}}), {"failure KALO.InternalServerError"}},
        {answer(SVC_USER_LOGIN_2, -1, {}), {}},
        {answer(SVC_USER_LOGOFF, 0, {}), {"logoff"}},
        {answer(SVC_USER_LOGOFF, -1, {{16, "elsewhere"}, {66, "42"}}), {"logoff error elsewhere 42"}},
        {answer(SVC_USER_LOGOFF, 1, {}), {}},
        {answer(SVC_NEW_USER, 1, {}), {"new user"}},
        {answer(SVC_NEW_USER, 0, {}), {}},
    };
    for (auto const& c : cases) {
        observer->reports.clear();
        login().processMessage(c.message);
        EXPECT_EQ(observer->reports, c.reports) << c.message->header.service << "/" << c.message->header.status;
    }
}

TEST_F(KALOLoginModuleTest, PreloginDataKeepsCookiesAvatarsAndProfileFacts)
{
    NyxSharedPtr<RecordingLoginObserver> observer(new RecordingLoginObserver);
    login().addObserver(NyxWeakPtr<KALOLoginObserver>(observer.get()));
    login().processMessage(answer(SVC_PRELOGIN_DATA, 1,
                                  {{197, "orphan"}, {59, "Y\tv=1&n=2"}, {59, "x"}, {2, "alias"}, {197, "hash"},
                                   {213, "1"}, {216, "Alice"}, {208, "tee"}}));
    ASSERT_TRUE(observer->prelogin);
    auto& data = *observer->prelogin;
    ASSERT_TRUE(data.cookieList());
    EXPECT_EQ(utf8(data.cookieList()->createCommaString()), "Y=v=1&n=2");
    ASSERT_EQ(data.avatarIdList().size(), 1u);
    EXPECT_EQ(utf8(data.avatarInfoList()[0]->avatarHash()), "hash");
    EXPECT_EQ(data.showAvatarInList(), 1);
    EXPECT_EQ(utf8(data.firstName()), "Alice");
    EXPECT_EQ(utf8(data.tCookie()), "tee");
}

// Sign-in and logoff answers are the server's alone. The same packets arriving over a peer link,
// with or without the link's contact as sender, never reach the login module: a contact can
// neither sign the account in or out nor raise a login event. Each packet is shown to act when
// the server sends it.
TEST_F(KALOLoginModuleTest, SignInAndLogoffPacketsFromAPeerLinkSignNobodyInOrOut)
{
    NyxSharedPtr<signin_test::SigningInObserver> application(new signin_test::SigningInObserver);
    application->answerChallenge = false;
    service->addObserver(NyxWeakPtr<KALOServiceObserver>(application.get()));
    NyxSharedPtr<IServiceAccess> access = service->serviceAccess();
    std::vector<std::function<void(NyxSharedPtr<KALOMessage>)>> const peerLinks = {
        [&](NyxSharedPtr<KALOMessage> m) { access->processMessage(m); },
        [&](NyxSharedPtr<KALOMessage> m) { access->processPeerMessage(m, KALOIdentity::make("alice")); },
    };
    struct Case {
        KALO_ConnectionState state;
        unsigned int service;
        std::int32_t status;
        Fields fields;
        std::string fromServer;
    };
    std::vector<Case> const cases = {
        {PrlS_LoggingIn, SVC_HELO, 1, {{1, "alice"}, {94, "chal"}, {13, "1"}}, "token alice chal"},
        {PrlS_LoggingIn, SVC_PRELOGIN_DATA, 1, {{59, "Y\tv=1"}}, "prelogin Y=v=1"},
        // Not even the server signs in a connection that has not sent its login.
        {PrlS_LoggingIn, SVC_BUDDY_INFO, 0, {{0, "alice"}, {1, "alice"}}, ""},
        {PrlS_LoggingIn, SVC_USER_LOGIN_2, -1, {{66, "50"}}, "failure KALO.HiddenAliasOnlyLoginError"},
        {PrlS_LoggingIn, SVC_USER_LOGOFF, -1, {{66, "42"}}, "failure KALO.LoginAtOtherPlace"},
        {PrlS_Online, SVC_USER_LOGOFF, 0, {}, "logoff"},
        {PrlS_Online, SVC_USER_LOGOFF, -1, {{66, "42"}, {16, "elsewhere"}}, "logoff error KALO.LoginAtOtherPlace elsewhere"},
        {PrlS_Online, SVC_NEW_USER, 1, {}, "new user"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.fromServer);
        // A refusal before closes the session, which forgets the account.
        service->initialize();
        service->setIdentity(KALOIdentity::make("alice"));
        service->setConnectionState(c.state);
        application->events.clear();
        for (auto const& deliver : peerLinks)
            deliver(answer(c.service, c.status, c.fields));
        EXPECT_TRUE(application->events.empty());
        EXPECT_EQ(service->connectionState(), c.state);

        service->onReceiveMessage(answer(c.service, c.status, c.fields));
        EXPECT_EQ(application->events, c.fromServer.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.fromServer});
    }
}

} // namespace
