// The token login against a loopback HTTPS login service: the requests it sends, each kind of
// reply, TLS failures, time-outs on the manual clock, its events and its logs.

#include "tokenauth/TokenAuth.h"

#include "nyx/Errors/NyxCommonErrors.h"
#include "nyx/tests/ManualTimerClock.h"
#include "nyx/tests/NyxLogTestSupport.h"
#include "nyx/tests/NetworkTestSupport.h"
#include "platform/NyxSSL/NyxSSLLib.h"
#include "http/OrvHTTPConnectionConfig.h"
#include "testing/HttpPeers.h"
#include "testing/LoginService.h"
#include "tokenauth/TokenAuthErrors.h"

#include <cstdio>
#include <optional>

namespace {

using namespace net_test;
using peer_test::LoginService;
using End = LoginService::End;
using E = TokenAuthErrors;

// Generous, for a busy machine: a wait ends as soon as its event has come.
constexpr auto networkBound = 20s;

constexpr char const* tokenPath = "/config/pwtoken_get";
constexpr char const* cookiePath = "/config/pwtoken_login";

NyxSharedPtr<NyxString const> str(char const* utf8) { return NyxString::make(utf8); }

std::string text(NyxSharedPtr<NyxString> const& s) {
    if (!s)
        return "<none>";
    auto const utf8 = s->toUTF8();
    return utf8->data() ? std::string(utf8->data(), utf8->length()) : std::string();
}

// A whole HTTP answer with a length.
std::string answer(std::string const& body, std::string const& status = "200 OK") {
    return "HTTP/1.1 " + status + "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// One chunk of a chunked body.
std::string chunk(std::string const& data) {
    char size[16];
    std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    return size + data + "\r\n";
}

std::string const goodCookies = "0\r\nO=o-cookie\r\nT=t-cookie\r\ncrumb=the-crumb\r\npartnerid=partner\r\n";

// The test authority, trusted through the TLS library, and a login service with its valid
// certificate; started once per test program.
struct Services : peer_test::TrustedLoginService {
    static Services& shared() {
        TokenAuth::nyxInit();
        static Services services;
        return services;
    }
};

// Keeps every line, at every level, of the two libraries that handle the secrets: this one and
// the HTTP library under it. (The foundation's own Debug lines describe objects across threads,
// which the thread checker reports, so it stays at its level.)
class LogRecorder {
public:
    LogRecorder() : m_appender(new nyxlogtest::RecordingAppender()) {
        for (char const* name : names) {
            auto const logger = NyxLog::logger(NyxString::make(name));
            logger->setLevel(NyxLogLevel::All);
            logger->addAppender(m_appender);
        }
    }
    ~LogRecorder() {
        for (char const* name : names) {
            auto const logger = NyxLog::logger(NyxString::make(name));
            logger->removeAppender(m_appender);
            logger->setLevel(NyxLogLevel::Inherit);
        }
    }
    std::vector<std::string> lines() const { return m_appender->lines(); }
    std::size_t count(std::string const& part) const {
        std::size_t n = 0;
        for (auto const& line : lines())
            n += line.find(part) != std::string::npos;
        return n;
    }

private:
    static constexpr char const* names[] = {"NyxTokenAuth", "OrvHTTP"};
    NyxSharedPtr<nyxlogtest::RecordingAppender> m_appender;
};

class TokenAuthTest : public NetworkTest {
protected:
    void SetUp() override {
        if (!Services::shared().skipReason.empty())
            GTEST_SKIP() << Services::shared().skipReason;
        NetworkTest::SetUp();
        auth = authFor(service());
    }

    static LoginService& service() { return Services::shared().valid; }

    NyxSharedPtr<TokenAuth> authFor(LoginService const& login) {
        NyxSharedPtr<TokenAuth> made(new TokenAuth(str(login.host().c_str()), str("kalor")));
        made->setListener(log->weak());
        return made;
    }

    // The outcome of a run: the error, FND_none for success.
    NyxError signIn(char const* user, char const* password) {
        NyxError error;
        auth->authenticate(str(user), str(password), error);
        EXPECT_EQ(error, NyxError());
        return outcome();
    }
    NyxError signInWithToken(char const* token) {
        NyxError error;
        auth->authenticate(str(token), error);
        EXPECT_EQ(error, NyxError());
        return outcome();
    }
    NyxError outcome() {
        bool const ended = pumpUntil([&] {
            return log->has(TokenAuth::AuthenticateSuccessEvent) || log->has(TokenAuth::AuthenticateFailureEvent);
        }, networkBound);
        EXPECT_TRUE(ended) << "no result event";
        if (!ended)
            return NyxError(NyxCommonErrors::FND_commonUnknownError);
        auto const& last = log->events().back();
        if (last.code == TokenAuth::AuthenticateSuccessEvent)
            return NyxError();
        auto const holder = last.payload.dynamicCast<NyxEventDataHolder<NyxError>>();
        EXPECT_TRUE(holder);
        return holder ? holder->m_value : NyxError(NyxCommonErrors::FND_commonUnknownError);
    }
    std::size_t results() const {
        return log->count(TokenAuth::AuthenticateSuccessEvent) + log->count(TokenAuth::AuthenticateFailureEvent);
    }
    std::size_t requestsSoFar() const { return service().requestLines().size(); }

    NyxSharedPtr<EventLog> log{new EventLog};
    NyxSharedPtr<TokenAuth> auth;
};

TEST_F(TokenAuthTest, SendsBothRequestsEncodedAndPostsTheResults) {
    service().answer(tokenPath, {answer("0\r\nkalor=tok+en/1\r\n")});
    service().answer(cookiePath, {answer(goodCookies)});
    std::size_t const before = requestsSoFar();
    NyxError error;
    auth->authenticate(str("anna maria"), str("p&ss=w ord\xE2\x82\xAC"), error);
    EXPECT_EQ(error, NyxError());
    EXPECT_EQ(results(), 0u) << "a result is posted, never delivered inside the call";

    EXPECT_EQ(outcome(), NyxError());
    auto const lines = service().requestLines();
    ASSERT_EQ(lines.size(), before + 2);
    EXPECT_EQ(lines[before],
              "GET /config/pwtoken_get?src=kalor&login=anna%20maria&passwd=p%26ss%3Dw%20ord%E2%82%AC HTTP/1.1");
    EXPECT_EQ(lines[before + 1], "GET /config/pwtoken_login?src=kalor&token=tok%2Ben%2F1 HTTP/1.1");

    EXPECT_EQ(results(), 1u);
    auto const info = log->events().back().payload.dynamicCast<TokenAuthInfo>();
    ASSERT_TRUE(info);
    EXPECT_EQ(text(info->orvCookie), "o-cookie");
    EXPECT_EQ(text(info->tCookie), "t-cookie");
    EXPECT_EQ(text(info->token), "tok+en/1");
    EXPECT_EQ(text(info->crumb), "the-crumb");
    EXPECT_TRUE(auth->succeeded());
    EXPECT_EQ(text(auth->orvCookie()), "o-cookie");
    EXPECT_EQ(text(auth->tCookie()), "t-cookie");
    EXPECT_EQ(text(auth->crumb()), "the-crumb");
    EXPECT_EQ(text(auth->partnerID()), "partner");
    EXPECT_EQ(text(auth->token()), "tok+en/1");
}

TEST_F(TokenAuthTest, ASavedTokenRunsOnlyTheCookieRequest) {
    service().answer(cookiePath, {answer(goodCookies)});
    std::size_t const before = requestsSoFar();
    EXPECT_EQ(signInWithToken("saved.token-42"), NyxError());
    auto const lines = service().requestLines();
    ASSERT_EQ(lines.size(), before + 1);
    EXPECT_EQ(lines[before], "GET /config/pwtoken_login?src=kalor&token=saved.token-42 HTTP/1.1");
    EXPECT_EQ(text(auth->token()), "saved.token-42");
}

// The login server's status table, and numbers outside it.
struct StatusCase {
    char const* status;
    char const* const* error;
};

class TokenAuthStatusTest : public TokenAuthTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(TokenAuthStatusTest, AStatusLineFailsTheRunWithItsError) {
    LogRecorder logs;
    service().answer(tokenPath, {answer(std::string(GetParam().status) + "\r\nkalor=abc\r\n")});
    service().answer(cookiePath, {answer(goodCookies)});
    std::size_t const before = requestsSoFar();
    NyxError const error = signIn("anna", "secret");
    EXPECT_EQ(error, NyxError(*GetParam().error)) << error.nonLocalizedError();
    EXPECT_EQ(requestsSoFar(), before + 1) << "no cookie request after a failed token request";
    bool const unknown = *GetParam().error == E::TokenAuth_UnknownStatus;
    EXPECT_EQ(logs.count("unknown status code '"), unknown ? 1u : 0u);
    EXPECT_FALSE(auth->succeeded());
}

INSTANTIATE_TEST_SUITE_P(
    Table, TokenAuthStatusTest,
    ::testing::Values(StatusCase{"100", &E::TokenAuth_GeneralError}, StatusCase{"200", &E::TokenAuth_UDBIsDown},
                      StatusCase{"1205", &E::TokenAuth_PartnerSSLSubmit},
                      StatusCase{"1212", &E::TokenAuth_InvalidPassword}, StatusCase{"1213", &E::TokenAuth_Antibot},
                      StatusCase{"1214", &E::TokenAuth_Antibot_Max},
                      StatusCase{"1218", &E::TokenAuth_AccountIsLocked},
                      StatusCase{"1219", &E::TokenAuth_InvalidChallenge},
                      StatusCase{"1221", &E::TokenAuth_UnverifiedAccount},
                      StatusCase{"1235", &E::TokenAuth_IdDoesNotExist}, StatusCase{"1236", &E::TokenAuth_SystemIsDown},
                      StatusCase{"2210", &E::TokenAuth_AccountSuspended},
                      StatusCase{"2220", &E::TokenAuth_AccountBelongsToMinor},
                      StatusCase{"999", &E::TokenAuth_UnknownStatus},
                      StatusCase{"99999999999999999999", &E::TokenAuth_UnknownStatus}),
    [](auto const& info) { return std::string("Status") + std::to_string(info.index); });

TEST(TokenAuthErrorsTest, EachErrorIsItsMessage) {
    EXPECT_STREQ(TokenAuth::status2Error(1212).nonLocalizedError(), "ORVID/Alias or password is invalid");
    EXPECT_STREQ(TokenAuth::status2Error(2220).nonLocalizedError(), "Account belongs to a minor");
    EXPECT_STREQ(TokenAuth::status2Error(100).nonLocalizedError(), "General error");
    EXPECT_STREQ(TokenAuth::status2Error(7).nonLocalizedError(), "Unknown status");
}

// Whole runs against replies of every shape: what the login server may say, and what a server
// that is not it, or a broken connection, may deliver instead.
struct ReplyCase {
    char const* name;
    std::vector<std::string> tokenAnswer;
    std::vector<std::string> cookieAnswer;
    End end;  // of the cookie answer
    char const* const* error;  // none for success
    char const* token = "abc";
    char const* orvCookie = "o-cookie";
    char const* crumb = "the-crumb";
};

class TokenAuthReplyTest : public TokenAuthTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(TokenAuthReplyTest, ARunEndsAsTheReplyAllows) {
    ReplyCase const& reply = GetParam();
    service().answer(tokenPath, reply.tokenAnswer);
    service().answer(cookiePath, reply.cookieAnswer, reply.end);
    NyxError const error = signIn("anna", "secret");
    EXPECT_EQ(results(), 1u);
    if (reply.error) {
        EXPECT_EQ(error, NyxError(*reply.error)) << error.nonLocalizedError();
        EXPECT_FALSE(auth->succeeded());
        for (auto const& cleared : {auth->token(), auth->orvCookie(), auth->tCookie(), auth->crumb(), auth->partnerID()})
            EXPECT_FALSE(cleared) << "a failure clears every result";
        return;
    }
    EXPECT_EQ(error, NyxError()) << error.nonLocalizedError();
    EXPECT_EQ(text(auth->token()), reply.token);
    EXPECT_EQ(text(auth->orvCookie()), reply.orvCookie);
    EXPECT_EQ(text(auth->crumb()), reply.crumb);
}

std::string const tokenReply = answer("0\r\nkalor=abc\r\n");

INSTANTIATE_TEST_SUITE_P(
    Table, TokenAuthReplyTest,
    ::testing::Values(
        ReplyCase{"TokenLineOfTheSourceId", {answer("0\r\nother=x\r\nkalor= abc \r\n")}, {answer(goodCookies)},
                  End::Close, nullptr},
        ReplyCase{"NoKeyTakesTheFirstLine", {answer("0\r\nabc\r\nmore\r\n")}, {answer(goodCookies)}, End::Close,
                  nullptr},
        ReplyCase{"TokenWithoutLineEnd", {answer("0\r\nkalor=abc")}, {answer(goodCookies)}, End::Close,
                  &E::TokenAuth_GeneralError},
        ReplyCase{"EmptyToken", {answer("0\r\nkalor=  \r\n")}, {answer(goodCookies)}, End::Close,
                  &E::TokenAuth_GeneralError},
        ReplyCase{"StatusLineWithoutDigits", {answer("<html>Sign in to the hotel network</html>\r\nkalor=abc\r\n")},
                  {answer(goodCookies)}, End::Close, &E::TokenAuth_GeneralError},
        ReplyCase{"StatusOnly", {answer("0")}, {answer(goodCookies)}, End::Close, &E::TokenAuth_GeneralError},
        ReplyCase{"EmptyBody", {answer("")}, {answer(goodCookies)}, End::Close, &E::TokenAuth_GeneralError},
        ReplyCase{"Redirection",
                  {"HTTP/1.1 302 Found\r\nLocation: https://elsewhere/\r\nContent-Length: 14\r\n"
                   "Connection: close\r\n\r\n0\r\nkalor=abc\r\n"},
                  {answer(goodCookies)}, End::Close, &E::TokenAuth_GeneralError},
        ReplyCase{"ServerError", {answer("0\r\nkalor=abc\r\n", "500 Internal Server Error")}, {answer(goodCookies)},
                  End::Close, &E::TokenAuth_GeneralError},
        ReplyCase{"CookieStatusFails", {tokenReply}, {answer("1236\r\nO=o\r\nT=t\r\n")}, End::Close,
                  &E::TokenAuth_SystemIsDown},
        ReplyCase{"NoCrumbSucceeds", {tokenReply}, {answer("0\r\nO=o-cookie\r\nT=t\r\npartnerid=p\r\n")},
                  End::Close, nullptr, "abc", "o-cookie", "<none>"},
        ReplyCase{"NoTCookie", {tokenReply}, {answer("0\r\nO=o-cookie\r\ncrumb=c\r\n")}, End::Close,
                  &E::TokenAuth_GeneralError},
        ReplyCase{"CookieKeysOnlyAtLineStart", {tokenReply},
                  {answer("0\r\nXO=forged\r\nO=\to-cookie \r\nT=t\r\ncrumb= the-crumb")}, End::Close, nullptr},
        ReplyCase{"Chunked", {tokenReply},
                  {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n", chunk("0\r\nO="),
                   chunk("o-cookie\r\nT=t\r\ncrumb=the"), chunk("-crumb\r\n") + "0\r\n\r\n"},
                  End::Close, nullptr},
        ReplyCase{"CloseDelimited", {tokenReply},
                  {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n0\r\nO=o-cookie\r\n", "T=t\r\ncrumb=the-crumb\r\n"},
                  End::Close, nullptr},
        ReplyCase{"BodyOverTheLimit", {tokenReply},
                  {answer(goodCookies + std::string(TokenAuth::maxReplySize, 'x'))}, End::Close,
                  &E::TokenAuth_GeneralError},
        ReplyCase{"GarbageForAnAnswer", {tokenReply}, {"this is not HTTP at all\r\n\r\n"}, End::Close,
                  &E::TokenAuth_GeneralError}),
    [](auto const& info) { return std::string(info.param.name); });

// A connection dropped mid-body ends the run in one failure: from the HTTP library, or, should
// it not notice the end, from the time-out.
TEST_F(TokenAuthTest, AConnectionDroppedMidBodyEndsTheRunWithAGeneralError) {
    ManualTimerClock clock;
    service().answer(tokenPath, {tokenReply});
    service().answer(cookiePath,
                     {"HTTP/1.1 200 OK\r\nContent-Length: 80\r\nConnection: close\r\n\r\n0\r\nO=o-cookie\r\n"},
                     End::Drop);
    std::size_t const before = requestsSoFar();
    NyxError error;
    auth->authenticate(str("anna"), str("secret"), error);
    ASSERT_TRUE(pumpUntil([&] { return requestsSoFar() == before + 2 || results() > 0; }, networkBound));
    clock.advance(std::chrono::milliseconds(TokenAuth::defaultTimeout + 1000));
    EXPECT_EQ(outcome(), NyxError(E::TokenAuth_GeneralError));
    EXPECT_TRUE(staysFalse([&] { return results() > 1; }, 100ms));
    EXPECT_FALSE(auth->orvCookie());
    clock.restoreRealClock();
}

TEST_F(TokenAuthTest, EmptyArgumentsAreRefusedAtOnceAndSendNothing) {
    std::size_t const before = requestsSoFar();
    NyxSharedPtr<NyxString const> const none;
    struct {
        NyxSharedPtr<NyxString const> user, password;
    } const pairs[] = {{str(""), str("pw")}, {str("anna"), str("")}, {none, str("pw")}, {str("anna"), none}};
    for (auto const& pair : pairs) {
        NyxError error;
        auth->authenticate(pair.user, pair.password, error);
        EXPECT_EQ(error, NyxError(NyxCommonErrors::FND_commonInvalidParameter));
    }
    for (auto const& token : {str(""), none}) {
        NyxError error;
        auth->authenticate(token, error);
        EXPECT_EQ(error, NyxError(NyxCommonErrors::FND_commonInvalidParameter));
    }
    NyxError earlier(NyxCommonErrors::FND_commonUnknownError);
    auth->authenticate(str("anna"), str("pw"), earlier);
    auth->authenticate(str("token"), earlier);
    EXPECT_EQ(earlier, NyxError(NyxCommonErrors::FND_commonUnknownError)) << "an earlier error stays";
    EXPECT_TRUE(staysFalse([&] { return results() > 0; }));
    EXPECT_EQ(requestsSoFar(), before);
}

TEST_F(TokenAuthTest, ANewRunReplacesTheOutstandingOneAndEndsInOneEvent) {
    service().answer(tokenPath, {"HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n"}, End::Hold);
    service().answer(cookiePath, {answer(goodCookies)});
    std::size_t const before = requestsSoFar();
    NyxError error;
    auth->authenticate(str("anna"), str("secret"), error);
    ASSERT_TRUE(pumpUntil([&] { return requestsSoFar() == before + 1; }, networkBound));
    EXPECT_EQ(signInWithToken("fresh"), NyxError());
    EXPECT_TRUE(staysFalse([&] { return results() > 1; }));
    EXPECT_EQ(text(auth->token()), "fresh");
}

TEST_F(TokenAuthTest, AFailureAfterASuccessClearsTheResults) {
    service().answer(cookiePath, {answer(goodCookies)});
    ASSERT_EQ(signInWithToken("first"), NyxError());
    log->clear();
    service().answer(cookiePath, {answer("1212\r\n")});
    EXPECT_EQ(signInWithToken("second"), NyxError(E::TokenAuth_InvalidPassword));
    EXPECT_FALSE(auth->succeeded());
    EXPECT_FALSE(auth->orvCookie());
    EXPECT_FALSE(auth->tCookie());
    EXPECT_FALSE(auth->crumb());
    EXPECT_FALSE(auth->partnerID());
    EXPECT_FALSE(auth->token());
}

TEST_F(TokenAuthTest, ASlowAnswerTimesOutOnTheIntervalClock) {
    ManualTimerClock clock;
    LogRecorder logs;
    service().answer(tokenPath, {"HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n0\r\n"}, End::Hold);
    std::size_t const before = requestsSoFar();
    NyxError error;
    auth->authenticate(str("anna"), str("secret"), error);
    ASSERT_TRUE(pumpUntil([&] { return requestsSoFar() == before + 1; }, networkBound));
    clock.advance(std::chrono::milliseconds(TokenAuth::defaultTimeout - 1000));
    EXPECT_TRUE(staysFalse([&] { return results() > 0; }, 100ms));
    clock.advance(std::chrono::seconds(2));
    EXPECT_EQ(outcome(), NyxError(E::TokenAuth_GeneralError));
    EXPECT_EQ(logs.count("tokenRequest: no whole reply within"), 1u);
    clock.restoreRealClock();
}

TEST_F(TokenAuthTest, TheLogsShowNoPasswordTokenOrCookie) {
    LogRecorder logs;
    service().answer(tokenPath, {answer("0\r\nkalor=Tok3n-S3cret\r\n")});
    service().answer(cookiePath, {answer("0\r\nO=Orv-S3cret\r\nT=T-S3cret\r\ncrumb=Crumb-S3cret\r\n")});
    ASSERT_EQ(signIn("anna", "Pa55-S3cret"), NyxError());
    std::string const url = "https://" + service().host() + "/config/";
    EXPECT_EQ(logs.count("requestToken: " + url + "pwtoken_get?src=kalor&login=anna&passwd=XXX"), 1u);
    EXPECT_EQ(logs.count("requestCookies: " + url + "pwtoken_login?src=kalor&token=XXX"), 1u);
    EXPECT_EQ(logs.count("S3cret"), 0u);
}

// A certificate that does not prove the login server's identity ends the run before the
// password leaves.
class TokenAuthCertificateTest : public TokenAuthTest, public ::testing::WithParamInterface<bool> {};

TEST_P(TokenAuthCertificateTest, IsRefusedBeforeTheRequestIsSent) {
    auto const& certificates = Services::shared().certificates;
    LoginService impostor;
    ASSERT_TRUE(impostor.start(Services::shared().dir,
                               GetParam() ? certificates.wrongHost : certificates.expired, certificates.key));
    impostor.answer(tokenPath, {answer("0\r\nkalor=abc\r\n")});
    impostor.answer(cookiePath, {answer(goodCookies)});
    auth = authFor(impostor);
    LogRecorder logs;
    EXPECT_EQ(signIn("anna", "secret"), NyxError(E::TokenAuth_GeneralError));
    EXPECT_TRUE(impostor.requestLines().empty());
    EXPECT_EQ(logs.count("tokenRequest failed: "), 1u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, TokenAuthCertificateTest, ::testing::Bool(),
                         [](auto const& info) { return info.param ? "WrongHost" : "Expired"; });

}  // namespace

// The login through Debian's tinyproxy on loopback: plain, with Basic authentication, with the
// wrong credentials, and a proxy that refuses to reach the login service.
struct ProxyCase {
    char const* name;
    char const* proxyUser;     // the proxy demands these credentials; empty: none
    char const* givenUser;     // what the login is configured with
    bool reachesLoginService;  // the proxy lets CONNECT through to the login port
    bool succeeds;
};

class TokenAuthProxyTest : public TokenAuthTest, public ::testing::WithParamInterface<ProxyCase> {};

TEST_P(TokenAuthProxyTest, TheLoginGoesThroughTheProxyOrFailsWithAnError) {
    ProxyCase const& c = GetParam();
    peer_test::TempDir dir;
    peer_test::TinyProxy proxy;
    int const allowed = c.reachesLoginService ? service().port : service().port + 1;
    if (!proxy.start(dir, {allowed}, c.proxyUser, "pass-word"))
        GTEST_SKIP() << "tinyproxy is not installed";
    service().answer(cookiePath, {answer(goodCookies)});
    NyxSharedPtr<OrvHTTPConnectionConfig> config(new OrvHTTPConnectionConfig());
    config->proxyHost = NyxString::make("127.0.0.1");
    config->proxyPort = static_cast<unsigned short>(proxy.port);
    if (*c.givenUser) {
        config->proxyUserName = NyxString::make(c.givenUser);
        config->proxyPassword = NyxString::make("pass-word");
    }
    auth->setConnectionConfig(config);
    std::size_t const before = requestsSoFar();

    NyxError const error = signInWithToken("saved-token");
    if (c.succeeds) {
        EXPECT_EQ(error, NyxError());
        EXPECT_EQ(text(auth->tCookie()), "t-cookie");
        EXPECT_EQ(requestsSoFar(), before + 1);
    } else {
        EXPECT_EQ(error, NyxError(E::TokenAuth_GeneralError)) << "a refusal is an error, not a success";
        EXPECT_FALSE(auth->succeeded());
        EXPECT_EQ(requestsSoFar(), before) << "nothing reached the login service";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Proxies, TokenAuthProxyTest,
    ::testing::Values(ProxyCase{"Plain", "", "", true, true}, ProxyCase{"WithAuthentication", "proxy-user", "proxy-user", true, true},
                      ProxyCase{"WithoutTheCredentialsItDemands", "proxy-user", "", true, false},
                      ProxyCase{"WithTheWrongCredentials", "proxy-user", "someone-else", true, false},
                      ProxyCase{"ThatRefusesTheLoginPort", "", "", false, false}),
    [](::testing::TestParamInfo<ProxyCase> const& info) { return std::string(info.param.name); });
