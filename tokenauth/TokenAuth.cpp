#include "tokenauth/TokenAuth.h"

#include "http/OrvHTTPClient.h"
#include "http/OrvHTTPUtil.h"
#include "nyx/Common/NyxInitializers.h"
#include "nyx/Errors/NyxCommonErrors.h"
#include "nyx/Log/NyxLog.h"
#include "platform/NyxSSL/NyxSSLLib.h"
#include "tokenauth/TokenAuthErrors.h"
#include "tokenauth/TokenAuthReply.h"

#include <algorithm>
#include <cstring>
#include <mutex>

char const* const TokenAuth::AuthenticateSuccessEvent = "TokenAuth::AuthenticateSuccessEvent";
char const* const TokenAuth::AuthenticateFailureEvent = "TokenAuth::AuthenticateFailureEvent";

int TokenAuth::s_initialized = 0;
int TokenAuth::s_destroyed = 0;

namespace {

char const* const TimeoutEvent = "TokenAuth::TimeoutEvent";
char const* const tokenStep = "tokenRequest";
char const* const cookieStep = "cookieRequest";

NyxSharedPtr<NyxLogLogger> logger() {
    // Kept weakly, so that a registry shut down and started again hands out its new logger.
    static std::mutex guard;
    static NyxWeakPtr<NyxLogLogger> cached;
    std::lock_guard lock(guard);
    NyxSharedPtr<NyxLogLogger> found = cached.makeStrong();
    if (!found) {
        found = NyxLog::logger(NyxString::make("NyxTokenAuth"));
        cached = found.makeWeak();
    }
    return found;
}

bool isEmpty(NyxSharedPtr<NyxString const> const& text) { return !text || text->isEmpty(); }

std::string utf8(NyxSharedPtr<NyxString const> const& text) {
    NyxSharedPtr<NyxBuffer<char> const> const bytes = text->toUTF8();
    return bytes->data() ? std::string(bytes->data(), bytes->length()) : std::string();
}

std::string encoded(NyxSharedPtr<NyxString const> const& text) {
    NyxSharedPtr<NyxBuffer<char>> const bytes = OrvHTTPUtil::URLEncode(utf8(text).c_str());
    return bytes && bytes->data() ? std::string(bytes->data(), bytes->length()) : std::string();
}

NyxSharedPtr<NyxString> stringOf(std::optional<std::string_view> value) {
    if (!value)
        return nullptr;
    return NyxString::make(value->data(), static_cast<unsigned int>(value->size()));
}

NyxSharedPtr<NyxString> copyOf(NyxSharedPtr<NyxString> const& text) {
    return text ? NyxString::make(*text) : nullptr;
}

struct StatusError {
    unsigned int status;
    char const* const* error;
};

constexpr StatusError statusErrors[] = {
    {100, &TokenAuthErrors::TokenAuth_GeneralError},
    {200, &TokenAuthErrors::TokenAuth_UDBIsDown},
    {1205, &TokenAuthErrors::TokenAuth_PartnerSSLSubmit},
    {1212, &TokenAuthErrors::TokenAuth_InvalidPassword},
    {1213, &TokenAuthErrors::TokenAuth_Antibot},
    {1214, &TokenAuthErrors::TokenAuth_Antibot_Max},
    {1218, &TokenAuthErrors::TokenAuth_AccountIsLocked},
    {1219, &TokenAuthErrors::TokenAuth_InvalidChallenge},
    {1221, &TokenAuthErrors::TokenAuth_UnverifiedAccount},
    {1235, &TokenAuthErrors::TokenAuth_IdDoesNotExist},
    {1236, &TokenAuthErrors::TokenAuth_SystemIsDown},
    {2210, &TokenAuthErrors::TokenAuth_AccountSuspended},
    {2220, &TokenAuthErrors::TokenAuth_AccountBelongsToMinor},
};

}  // namespace

TokenAuthInfo::TokenAuthInfo(NyxSharedPtr<NyxString> orvCookie, NyxSharedPtr<NyxString> tCookie,
                             NyxSharedPtr<NyxString> token, NyxSharedPtr<NyxString> crumb)
    : orvCookie(orvCookie), tCookie(tCookie), token(token), crumb(crumb) {}

TokenAuthInfo::~TokenAuthInfo() = default;

TokenAuth::TokenAuth(NyxSharedPtr<NyxString const> loginServer, NyxSharedPtr<NyxString const> sourceID)
    : m_loginServer(NyxString::make(loginServer)),
      m_sourceID(NyxString::make(sourceID)),
      m_token(NyxString::make("")),
      m_tokenKey(utf8(m_sourceID) + "=") {}

TokenAuth::~TokenAuth() = default;

void TokenAuth::authenticate(NyxSharedPtr<NyxString const> user, NyxSharedPtr<NyxString const> password,
                             NyxError& error) {
    if (error != NyxError())
        return;
    if (isEmpty(user) || isEmpty(password)) {
        error = NyxError(NyxCommonErrors::FND_commonInvalidParameter);
        return;
    }
    endRun();
    std::string const url = "https://" + utf8(m_loginServer) + "/config/pwtoken_get?src=" + utf8(m_sourceID) +
                            "&login=" + encoded(user) + "&passwd=" + encoded(password);
    send(Step::Token, NyxString::make(url.c_str()));
}

void TokenAuth::authenticate(NyxSharedPtr<NyxString const> token, NyxError& error) {
    if (error != NyxError())
        return;
    if (isEmpty(token)) {
        error = NyxError(NyxCommonErrors::FND_commonInvalidParameter);
        return;
    }
    endRun();
    m_token = NyxString::make(token);
    // Encoded, so that a token can neither end its parameter nor add one.
    std::string const url = "https://" + utf8(m_loginServer) + "/config/pwtoken_login?src=" + utf8(m_sourceID) +
                            "&token=" + encoded(m_token);
    send(Step::Cookie, NyxString::make(url.c_str()));
}

void TokenAuth::send(Step step, NyxSharedPtr<NyxString const> url) {
    logger()->logFormat(NyxLogLevel::Debug, step == Step::Token ? "requestToken: %s" : "requestCookies: %s",
                        utf8(OrvHTTPUtil::maskPrivateUserInfoForUrl(url)).c_str());
    NyxSharedPtr<OrvHTTPSimple> const request(new OrvHTTPSimple());
    (step == Step::Token ? m_tokenRequest : m_cookieRequest) = request;
    request->setListener(NyxWeakPtr<NyxEventListener>(this));
    NyxError error;
    request->execute(url, nullptr, requestConfig(), error);
    if (error != NyxError()) {
        logger()->logFormat(NyxLogLevel::Error, "%s could not be sent: %s", step == Step::Token ? tokenStep : cookieStep,
                            error.nonLocalizedError());
        fail(error);
        return;
    }
    if (m_timeout == 0)
        return;
    m_timer.reset(new NyxTimer(NyxWeakPtr<NyxEventListener>(this), TimeoutEvent, 0));
    m_timer->setIntervalSeconds(m_timeout / 1000.0);
    m_timer->start();
}

// The caller's settings with the body limited to what a reply may be.
NyxSharedPtr<OrvHTTPConnectionConfig> TokenAuth::requestConfig() const {
    NyxSharedPtr<OrvHTTPConnectionConfig> const config(
        m_connectionConfig ? new OrvHTTPConnectionConfig(*m_connectionConfig) : new OrvHTTPConnectionConfig());
    config->maxBodySize = std::min(config->maxBodySize, maxReplySize);
    return config;
}

void TokenAuth::processEvent(NyxSharedPtr<NyxEvent> event) {
    NyxSharedPtr<NyxEventEmitter> const source = event->eventSource().makeStrong();
    if (!source)
        return;
    if (m_timer && source.get() == static_cast<NyxEventEmitter*>(m_timer.get())) {
        logger()->logFormat(NyxLogLevel::Error, "%s: no whole reply within %u ms",
                            m_tokenRequest ? tokenStep : cookieStep, m_timeout);
        fail(NyxError(TokenAuthErrors::TokenAuth_GeneralError));
        return;
    }
    NyxSharedPtr<OrvHTTPSimple> const request = source.dynamicCast<OrvHTTPSimple>();
    if (!request)
        return;
    if (request.get() == m_tokenRequest.get())
        tokenReplied(event);
    else if (request.get() == m_cookieRequest.get())
        cookieReplied(event);
}

NyxSharedPtr<NyxBuffer<char>> TokenAuth::replyBody(NyxSharedPtr<NyxEvent> const& event,
                                                   NyxSharedPtr<OrvHTTPSimple> const& request,
                                                   char const* step, NyxError& error) {
    if (event->eventCode() != OrvHTTPSimple::SuccessEvent) {
        NyxError reason;
        if (auto const holder = event->eventData().dynamicCast<NyxEventDataHolder<NyxError>>())
            reason = holder->m_value;
        logger()->logFormat(NyxLogLevel::Error, "%s failed: %s", step, reason.nonLocalizedError());
        error = NyxError(TokenAuthErrors::TokenAuth_GeneralError);
        return nullptr;
    }
    int const code = request->code(error);
    if (error != NyxError())
        return nullptr;
    if (code != 200) {
        logger()->logFormat(NyxLogLevel::Error, "%s: the login server answered HTTP %d", step, code);
        error = NyxError(TokenAuthErrors::TokenAuth_GeneralError);
        return nullptr;
    }
    if (logger()->isDebugEnabled())
        dump(request, step);
    NyxSharedPtr<NyxBuffer<char>> body = request->body(error);
    if (error == NyxError() && (!body || !body->data() || body->length() == 0)) {
        logger()->logFormat(NyxLogLevel::Error, "%s: the login server's reply is empty", step);
        error = NyxError(TokenAuthErrors::TokenAuth_GeneralError);
    }
    return error == NyxError() ? body : nullptr;
}

namespace {

// The reply of a body, which ends at its first zero byte; none with the error that ends the run
// when it is malformed or carries a non-zero status.
std::optional<TokenAuthReply> parsedReply(NyxBuffer<char> const& body, char const* step, NyxError& error) {
    std::string_view const text(body.data(), ::strnlen(body.data(), body.length()));
    std::optional<TokenAuthReply> reply = TokenAuthReply::parse(text);
    if (!reply) {
        logger()->logFormat(NyxLogLevel::Error, "%s: the reply has no status line", step);
        error = NyxError(TokenAuthErrors::TokenAuth_GeneralError);
    } else if (reply->status() != 0) {
        error = TokenAuth::status2Error(reply->status());
        reply.reset();
    }
    return reply;
}

}  // namespace

void TokenAuth::tokenReplied(NyxSharedPtr<NyxEvent> const& event) {
    NyxSharedPtr<OrvHTTPSimple> const request = m_tokenRequest;
    NyxError error;
    NyxSharedPtr<NyxBuffer<char>> const body = replyBody(event, request, tokenStep, error);
    std::optional<TokenAuthReply> const reply = body ? parsedReply(*body, tokenStep, error) : std::nullopt;
    std::optional<std::string_view> const token = reply ? reply->token(m_tokenKey) : std::nullopt;
    if (reply && !token) {
        logger()->logFormat(NyxLogLevel::Error, "%s: the reply holds no token line", tokenStep);
        error = NyxError(TokenAuthErrors::TokenAuth_GeneralError);
    }
    if (error != NyxError()) {
        fail(error);
        return;
    }
    m_tokenRequest.reset();
    NyxError ignored;
    authenticate(stringOf(token), ignored);
}

void TokenAuth::cookieReplied(NyxSharedPtr<NyxEvent> const& event) {
    NyxSharedPtr<OrvHTTPSimple> const request = m_cookieRequest;
    NyxError error;
    NyxSharedPtr<NyxBuffer<char>> const body = replyBody(event, request, cookieStep, error);
    std::optional<TokenAuthReply> const reply = body ? parsedReply(*body, cookieStep, error) : std::nullopt;
    if (reply && !request->response(error) && error == NyxError())
        error = NyxError(TokenAuthErrors::TokenAuth_GeneralError);
    if (error != NyxError()) {
        fail(error);
        return;
    }
    m_orvCookie = stringOf(reply->value("O="));
    m_tCookie = stringOf(reply->value("T="));
    m_crumb = stringOf(reply->value("crumb="));
    m_partnerID = stringOf(reply->value("partnerid="));
    if (!m_orvCookie || !m_tCookie) {
        logger()->logFormat(NyxLogLevel::Error, "%s: the reply lacks the %s cookie", cookieStep,
                            m_orvCookie ? "T" : "O");
        fail(NyxError(TokenAuthErrors::TokenAuth_GeneralError));
        return;
    }
    succeed();
}

void TokenAuth::succeed() {
    endRun();
    m_succeeded = 1;
    postEvent(AuthenticateSuccessEvent,
              NyxSharedPtr<NyxObject>(
                  new TokenAuthInfo(copyOf(m_orvCookie), copyOf(m_tCookie), copyOf(m_token), copyOf(m_crumb))),
              0);
}

void TokenAuth::fail(NyxError const& error) {
    endRun();
    m_succeeded = 0;
    m_token.reset();
    m_orvCookie.reset();
    m_tCookie.reset();
    m_crumb.reset();
    m_partnerID.reset();
    postEvent(AuthenticateFailureEvent, NyxSharedPtr<NyxObject>(new NyxEventDataHolder<NyxError>(error)), 0);
}

void TokenAuth::endRun() {
    m_tokenRequest.reset();
    m_cookieRequest.reset();
    if (m_timer)
        m_timer->stop();
    m_timer.reset();
}

NyxError TokenAuth::status2Error(unsigned int status) {
    for (StatusError const& entry : statusErrors)
        if (entry.status == status)
            return NyxError(*entry.error);
    logger()->logFormat(NyxLogLevel::Error, "Error: login server returned unknown status code '%u'\n", status);
    return NyxError(TokenAuthErrors::TokenAuth_UnknownStatus);
}

void TokenAuth::dump(NyxSharedPtr<OrvHTTPSimple>, char const*) {}

void TokenAuth::nyxInit() {
    NyxInitializers::startLibrary(s_initialized, [] {
        OrvHTTPClient::nyxInit();
        NyxSSLLib::nyxInit();
    }, nyxDestroy);
}

void TokenAuth::nyxDestroy(int join) {
    NyxInitializers::stopLibrary(s_destroyed, nyxDestroy, [](int) {}, join);
}
