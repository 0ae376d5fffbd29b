// The sign-in and sign-out sequence of the service: connection attempts with retries, the
// greeting and its challenge, the hand-off to the token login, the second-stage login with the
// crumb hash, and the logoff with its time-out.

#include "kalo/Core/KALOErrors.h"
#include "kalo/Core/KALOProtocolConstants.h"
#include "kalo/Service/KALOService.h"
#include "kalo/Transport/KALOTransportConfigurator.h"
#include "kalo/Util/KALOLogging.h"
#include "nyx/Common/NyxBase64.h"
#include "nyx/Errors/NyxCommonErrors.h"
#include "nyx/Log/NyxLog.h"
#include "platform/NyxSSL/NyxSSLHash.h"

#include <algorithm>
#include <string>
#include <string_view>

char const* const KALOService::LogoffTimer = "KALOService::LogoffTimer";

namespace {

bool failed(NyxError const& error)
{
    return error != NyxError(NyxCommonErrors::FND_none);
}

std::string utf8(NyxSharedPtr<NyxString const> const& text)
{
    return text ? text->toUTF8()->data() : "";
}

bool isAscii(std::string_view text)
{
    return std::none_of(text.begin(), text.end(), [](char byte) { return static_cast<unsigned char>(byte) > 0x7F; });
}

// Base64 (Orv64) of the digest of the ASCII bytes of the crumb followed at once by the challenge.
// Null with the error set when no digest could be made (FND_commonOutOfMemory), or when the text
// holds a character outside ASCII (FND_commonInvalidParameter): the conversion would put its
// substitute byte there, and a hash of a text the server never sent would go out as the answer.
NyxSharedPtr<NyxString> crumbHash(NyxSharedPtr<NyxString const> const& crumb, NyxSharedPtr<NyxString const> const& challenge,
                                  NyxError& error)
{
    // ASCII text is its own ASCII form: its UTF-8 bytes are the ones hashed.
    std::string ascii;
    for (NyxString const* part : {crumb.get(), challenge.get()})
        if (part)
            ascii.append(part->utf8View());
    if (!isAscii(ascii)) {
        error = NyxError(NyxCommonErrors::FND_commonInvalidParameter);
        return {};
    }
    NyxSharedPtr<NyxBuffer<unsigned char>> digest =
        NyxSSLHash::hash(reinterpret_cast<unsigned char const*>(ascii.data()), static_cast<unsigned int>(ascii.size()),
                         NyxSSLHash::MD5, error);
    NyxSharedPtr<NyxBuffer<char>> encoded;
    if (!failed(error) && digest && digest->length() > 0)
        encoded = NyxBase64::encode(digest->data(), digest->length(), NyxBase64::Orv64, error);
    if (failed(error) || !encoded) {
        error = NyxError(NyxCommonErrors::FND_commonOutOfMemory);
        return {};
    }
    return NyxString::make(encoded->data());
}

}  // namespace

bool KALOService::rawTransport() const
{
    return KALOTransportConfigurator(m_configuration, m_logger).transportType() == KALOTransportConfigurator::RawTransport;
}

void KALOService::logon(NyxSharedPtr<KALOIdentity> account, int flags, NyxError& error)
{
    if (KALOLogEnabled(m_logger, NyxLogLevel::Info))
        KALOLogFormat(m_logger, NyxLogLevel::Info, "Logon: user \"%s\"", utf8(account ? account->username() : nullptr).c_str());
    if (failed(error))
        return;
    if (!account || m_state != PrlS_Offline) {
        error = NyxError(KALO_InvalidState);
        return;
    }
    // Setting up reads the reliable-messaging settings; a service set up earlier reads them again.
    if (m_initialized)
        m_reliableMessaging->initLogger(m_logger, account->username());
    else
        initialize();
    NyxSharedPtr<NyxString> userName = account->username();
    // The account's logger stays from one sign-in of the account to the next.
    std::string const loggerName = "com.kalo.service:" + utf8(userName);
    if (!m_logger || m_logger->name()->utf8View() != loggerName)
        m_logger = KALONamedLogger(loggerName, NyxLog::logger(std::string_view("com.kalo.service")));
    m_retryLimit = rawTransport() ? static_cast<unsigned int>(m_configuration->getRetryCount()) : 0;
    m_client = new KALOClient(m_instanceId);
    m_client->initLogger(m_logger, userName);
    m_client->setObserver(NyxWeakPtr<KALOClientObserver>(this));
    m_retryAttempt = 0;
    m_identity = account;
    m_logonFlags = flags;
    connect(error);
}

void KALOService::connect(NyxError& error)
{
    KALOLogFormat(m_logger, NyxLogLevel::Info, "Starting to connect...");
    if (failed(error))
        return;
    setConnectionState(PrlS_Connecting);
    bool const raw = rawTransport();
    KALOColoList regular;
    KALOColoList backup;
    if (raw) {
        m_configuration->getColoList(regular);
        m_configuration->getBackupColoList(backup);
    } else {
        m_configuration->getHttpColoList(regular);
        m_configuration->getBackupHttpColoList(backup);
    }
    if (regular.empty() && backup.empty()) {
        connectTo({}, error);
    } else {
        KALOColoList filteredRegular = m_sanitizer->filterColos(regular);
        KALOColoList filteredBackup = m_sanitizer->filterColos(backup);
        if (filteredRegular.empty() && backup.empty()) {
            m_sanitizer->clearAllColos();
            filteredRegular = regular;
            filteredBackup = backup;
        }
        dropColoSelector();
        m_coloSelector = new KALOColoSelector(m_configuration, NyxWeakPtr<KALOColoSelectorObserver>(m_eventRelay.get()),
                                              m_logger);
        m_coloSelector->pollColos(filteredRegular, filteredBackup, error);
    }
    if (failed(error))
        setConnectionState(PrlS_Offline);
}

// Raw TCP finds its port through the port selector; the client-server form connects directly.
// A null server is the configured one.
void KALOService::connectTo(NyxSharedPtr<NyxString const> server, NyxError& error)
{
    if (rawTransport())
        m_client->startPortRotation(m_configuration, server, error);
    else
        m_client->connect(m_configuration, server, m_retryAttempt, error);
}

void KALOService::dropColoSelector()
{
    if (m_coloSelector)
        m_coloSelector->cleanUp();
    m_coloSelector.reset();
}

void KALOService::onColoSelected(NyxSharedPtr<NyxString const> server, NyxSharedPtr<NyxString const> colo)
{
    if (m_state != PrlS_Connecting)
        return;
    m_sanitizer->watch(colo);
    dropColoSelector();
    KALOLogFormat(m_logger, NyxLogLevel::Info, "Colo selected with server address %s, connecting...", utf8(server).c_str());
    NyxError error;
    connectTo(server, error);
    if (!failed(error))
        return;
    KALOLogFormat(m_logger, NyxLogLevel::Error, "Failed to connect after selecting a colo, error given: \"%s\", retrying...",
                  error.nonLocalizedError());
    autoLogonRetry(error);
}

void KALOService::onColoSelectionFailed(NyxError const& error)
{
    if (m_state != PrlS_Connecting)
        return;
    m_sanitizer->clearAllColos();
    dropColoSelector();
    KALOLogFormat(m_logger, NyxLogLevel::Error, "Failed to select colo, error given: \"%s\"", error.nonLocalizedError());
    autoLogonRetry(error);
}

// The ping and keep-alive timers are made again at once, so that the session that the next
// attempt may bring online is kept alive like any other.
void KALOService::kaloSanitizerRelogin(NyxError const& error)
{
    if (m_client)
        m_client->disconnect();
    cleanUpTimers();
    makeKeepAliveTimers();
    m_sanitizer->banWatchedColo();
    autoLogonRetry(error);
}

void KALOService::autoLogonRetry(NyxError error)
{
    ++m_retryAttempt;
    if (m_retryAttempt <= m_retryLimit) {
        KALOLogFormat(m_logger, NyxLogLevel::Info, "Retrying connection (attempt %d)", m_retryAttempt);
        error = NyxError();
        connect(error);
    }
    if (!failed(error))
        return;
    setConnectionState(PrlS_Offline);
    if (error == NyxError(NyxCommonErrors::FND_netConnectionRefused))
        error = NyxError(KALO_ParlaneSystemBusy);
    fireEvent([&](KALOServiceObserver& observer) { observer.onLoginFailure(error); });
}

// A sign-in that cannot go on: the connection is closed and the observers are told.
void KALOService::failLogon(NyxError const& error)
{
    setConnectionState(PrlS_Offline);
    cleanUpAndClose();
    KALOLogFormat(m_logger, NyxLogLevel::Error, "Login failure, error given: \"%s\"", error.nonLocalizedError());
    fireEvent([&](KALOServiceObserver& observer) { observer.onLoginFailure(error); });
}

void KALOService::onConnectionError(NyxError error)
{
    if (m_state != PrlS_Connecting)
        return;
    KALOLogFormat(m_logger, NyxLogLevel::Error, "Failed to connect to server, error given: \"%s\"", error.nonLocalizedError());
    setConnectionState(PrlS_Offline);
    autoLogonRetry(error);
}

// A connection that arrives after a logoff or a failure is not ours any more.
void KALOService::onConnect(short port)
{
    if (m_state != PrlS_Connecting)
        return;
    if (rawTransport())
        fireEvent([&](KALOServiceObserver& observer) { observer.onCsPortSelected(port); });
    setConnectionState(PrlS_LoggingIn);
    m_loginSent = false;
    m_loginModule->sendHELO(m_identity);
}

void KALOService::onHELO(NyxSharedPtr<KALOIdentity> identity, NyxSharedPtr<NyxString> challenge, unsigned int)
{
    if (m_state != PrlS_LoggingIn) {
        KALOLogFormat(m_logger, NyxLogLevel::Error, "Greeting answer in connection state %d, ignored", m_state);
        return;
    }
    m_challenge = challenge;
    m_greetingIdentity = identity;
    fireEvent([&](KALOServiceObserver& observer) { observer.onTokenAuthenticationNeeded(identity, challenge); });
}

void KALOService::continueLogon(NyxSharedPtr<NyxString const> orvCookie, NyxSharedPtr<NyxString const> tCookie,
                                NyxSharedPtr<NyxString const> crumb)
{
    if (m_state != PrlS_LoggingIn || !m_greetingIdentity)
        return;
    NyxError error;
    NyxSharedPtr<NyxString> hash = crumbHash(crumb, m_challenge, error);
    if (!hash) {
        KALOLogFormat(m_logger, NyxLogLevel::Error, "Continue logon: invalid hash");
        failLogon(error);
        return;
    }
    std::string const t = utf8(tCookie);
    std::string const orv = utf8(orvCookie);
    m_client->setCookies(NyxString::make(tCookie), NyxString::make(orvCookie));
    NyxSharedPtr<KALOStringList> cookies(new KALOStringList);
    for (auto const& cookie : m_cookieList)
        cookies->pushBack(NyxString::make(cookie));
    m_loginModule->sendUserLogon2(m_greetingIdentity, orvCookie, tCookie, hash, m_configuration->getLoginInfo(),
                                  m_logonFlags, cookies);
    m_loginSent = true;
    m_cookieList.clear();
    // For the prelogin data that the answer brings; made while the service works on the login.
    m_tCookieText = NyxString::make(("T=" + t).c_str());
    m_orvCookieText = NyxString::make(("O=" + orv).c_str());
}

void KALOService::onPreloginData(NyxSharedPtr<KALOPreloginData> data)
{
    if (m_state != PrlS_LoggingIn)
        return;
    NyxSharedPtr<KALOStringList> received = data->cookieList();
    if (!received || received->numStrings() == 0) {
        NyxSharedPtr<KALOStringList> kept(new KALOStringList);
        for (auto const& cookie : m_cookieList)
            kept->pushBack(NyxString::make(cookie));
        data->setCookieList(kept);
    } else {
        m_cookieList.clear();
        for (int i = 0; i < received->numStrings(); ++i)
            m_cookieList.insert(received->getString(i));
    }
    if (m_tCookieText) {
        data->setTCookie(m_tCookieText);
        data->setTCookieExpiry(0);
    }
    fireEvent([&](KALOServiceObserver& observer) { observer.onPreloginData(data); });
}

void KALOService::onUserLogin(NyxSharedPtr<KALOIdentity> current, NyxSharedPtr<KALOIdentity> user)
{
    if (m_state == PrlS_Online)
        return;
    // A confirmation is believed only as the answer to this connection's login.
    if (m_state != PrlS_LoggingIn || !m_loginSent) {
        KALOLogFormat(m_logger, NyxLogLevel::Error, "Login confirmation unasked for (connection state %d), ignored", m_state);
        return;
    }
    setConnectionState(PrlS_Online);
    m_sanitizer->unwatch();
    startKeepAliveTimers();
    fireEvent([&](KALOServiceObserver& observer) { observer.onLogin(current, user); });
}

void KALOService::onUserLoginFailure(NyxError error)
{
    if (m_state != PrlS_LoggingIn) {
        KALOLogFormat(m_logger, NyxLogLevel::Error, "Login refusal in connection state %d, ignored", m_state);
        return;
    }
    if (m_sanitizer->isOnWatch() && error == NyxError(KALO_InternalServerError)) {
        setConnectionState(PrlS_Offline);
        kaloSanitizerRelogin(error);
        return;
    }
    failLogon(error);
}

void KALOService::tokenLoginFailed(NyxError error)
{
    failLogon(error);
}

void KALOService::logoff(int flag)
{
    KALOLogFormat(m_logger, NyxLogLevel::Info, "Logoff");
    dropColoSelector();
    switch (m_state) {
    case PrlS_Offline:
    case PrlS_LoggingOff:
        break;
    case PrlS_Connecting:
    case PrlS_LoggingIn:
        onUserLogoff();
        break;
    case PrlS_Online:
        if (!m_client)
            break;
        m_loginModule->sendUserLogoff(m_identity, flag);
        setConnectionState(PrlS_LoggingOff);
        stopKeepAliveTimers();
        stopTimer(m_logoffTimer);
        m_logoffTimer = makeTimer(LogoffTimer, s_logoffSeconds, 0);
        m_logoffTimer->start();
        break;
    }
}

// The relay serves every session, so an event that a sign-out overtook in the queue may come from
// a timer the service no longer has: it belongs to a session that is gone.
void KALOService::onTimerEvent(NyxEvent const& event)
{
    NyxEventEmitter const* const source = event.eventSource().unsafeGet();
    auto const isOwn = [source](NyxSharedPtr<NyxTimer> const& timer) { return timer && source == timer.get(); };
    if (isOwn(m_logoffTimer))
        onLogoffTimer();
    else if (isOwn(m_pingTimer) || isOwn(m_keepAliveTimer))
        onKeepAliveTimer(event.eventCode());
}

void KALOService::onLogoffTimer()
{
    if (!m_logoffTimer)
        return;
    KALOLogFormat(m_logger, NyxLogLevel::Info,
                  "Server has not responded to logoff request within %d ms, shutting down connection anyway...",
                  static_cast<int>(s_logoffSeconds * 1000));
    onUserLogoff();
}

void KALOService::onUserLogoff()
{
    if (m_state == PrlS_Offline)
        return;
    setConnectionState(PrlS_Offline);
    cleanUpAndClose();
    m_cookieList.clear();
    fireEvent([](KALOServiceObserver& observer) { observer.onLogoff(); });
}

void KALOService::onUserLogoffError(NyxSharedPtr<NyxString> text, int code)
{
    KALO_ConnectionState const previous = m_state;
    if (previous == PrlS_Offline)
        return;
    setConnectionState(PrlS_Offline);
    cleanUpAndClose();
    NyxError const error(code == 42   ? KALO_LoginAtOtherPlace
                         : code == 45 ? KALO_ParlaneSystemBusy
                                      : NyxCommonErrors::FND_commonUnknownError);
    if (previous == PrlS_LoggingIn) {
        KALOLogFormat(m_logger, NyxLogLevel::Error, "Login failure, error given: \"%s\"", error.nonLocalizedError());
        fireEvent([&](KALOServiceObserver& observer) { observer.onLoginFailure(error); });
    } else {
        KALOLogFormat(m_logger, NyxLogLevel::Error, "Logoff error, code %d, error \"%s\"", code, error.nonLocalizedError());
        fireEvent([&](KALOServiceObserver& observer) { observer.onLogoffError(error, text); });
    }
}

void KALOService::onDisconnect(NyxError error)
{
    KALO_ConnectionState const previous = m_state;
    setConnectionState(PrlS_Offline);
    cleanUpAndClose();
    if (previous == PrlS_LoggingOff)
        fireEvent([](KALOServiceObserver& observer) { observer.onLogoff(); });
    else if (previous == PrlS_Connecting || previous == PrlS_LoggingIn)
        fireEvent([&](KALOServiceObserver& observer) { observer.onLoginFailure(error); });
    else if (previous == PrlS_Online)
        fireEvent([&](KALOServiceObserver& observer) { observer.onLogoffError(error, NyxString::make("")); });
}

void KALOService::onMessageFailed(NyxSharedPtr<KALOMessage> message, NyxError const& error)
{
    // A sign-in message that could not be written fails the sign-in, not the message.
    bool const signIn = message->header.service == SVC_HELO || message->header.service == SVC_USER_LOGIN_2;
    if (!signIn || (m_state != PrlS_Connecting && m_state != PrlS_LoggingIn)) {
        fireEvent([&](KALOServiceObserver& observer) { observer.onMessageFailed(message, error); });
        return;
    }
    if (m_sanitizer->isOnWatch()) {
        setConnectionState(PrlS_Offline);
        kaloSanitizerRelogin(error);
        return;
    }
    KALOLogFormat(m_logger, NyxLogLevel::Error, "Sending login message failed, notifying observers of login failure");
    failLogon(error);
}

void KALOService::onReceiveAddressBookChanged(NyxSharedPtr<KALOIdentity> identity, NyxSharedPtr<NyxString> data, int flag)
{
    fireEvent([&](KALOServiceObserver& observer) { observer.onReceiveAddressBookChanged(identity, data, flag); });
}

void KALOService::onNewUser()
{
    fireEvent([](KALOServiceObserver& observer) { observer.onNewUser(); });
}

void KALOService::stopTimer(NyxSharedPtr<NyxTimer>& timer)
{
    if (timer)
        timer->stop();
    timer.reset();
}

void KALOService::cleanUpAndClose()
{
    if (m_client)
        m_client->disconnect();
    cleanUpTimers();
    dropColoSelector();
    m_identity = KALOIdentity::make("");
    m_initialized = 0;
}

void KALOService_EventRelay::onHELO(NyxSharedPtr<KALOIdentity> identity, NyxSharedPtr<NyxString> challenge, unsigned int flag)
{
    if (auto service = m_service.makeStrong())
        service->onHELO(identity, challenge, flag);
}

void KALOService_EventRelay::onUserLoginFailure(NyxError error)
{
    if (auto service = m_service.makeStrong())
        service->onUserLoginFailure(error);
}

void KALOService_EventRelay::onPreloginData(NyxSharedPtr<KALOPreloginData> data)
{
    if (auto service = m_service.makeStrong())
        service->onPreloginData(data);
}

void KALOService_EventRelay::onUserLogin(NyxSharedPtr<KALOIdentity> current, NyxSharedPtr<KALOIdentity> user)
{
    if (auto service = m_service.makeStrong())
        service->onUserLogin(current, user);
}

void KALOService_EventRelay::onUserLogoff()
{
    if (auto service = m_service.makeStrong())
        service->onUserLogoff();
}

void KALOService_EventRelay::onUserLogoffError(NyxSharedPtr<NyxString> text, int code)
{
    if (auto service = m_service.makeStrong())
        service->onUserLogoffError(text, code);
}

void KALOService_EventRelay::onNewUser()
{
    if (auto service = m_service.makeStrong())
        service->onNewUser();
}

void KALOService_EventRelay::onColoSelected(NyxSharedPtr<NyxString const> server, NyxSharedPtr<NyxString const> colo)
{
    if (auto service = m_service.makeStrong())
        service->onColoSelected(server, colo);
}

void KALOService_EventRelay::onColoSelectionFailed(NyxError const& error)
{
    if (auto service = m_service.makeStrong())
        service->onColoSelectionFailed(error);
}

void KALOService_EventRelay::processEvent(NyxSharedPtr<NyxEvent> event)
{
    if (auto service = m_service.makeStrong(); service && event)
        service->onTimerEvent(*event);
}
