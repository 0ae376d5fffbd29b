/*
 * Runs sign-in and sign-out as a state machine over the service bridge. A login request stores the
 * account in m_user and goes through performLogin(), which asks the service to log on or, without
 * a network, waits on a timer that tries again. The service's reports then settle the state, and
 * address changes and waking lead back into the same path. m_user is the account to sign in again:
 * while it is set, a returning network can start a login, and clearing it stops that.
 */
#include "app/Network/PrlNetworkStatusHelper.h"

#include <QGuiApplication>

#include <cmath>

#include "app/Network/PrlService.h"
#include "app/Preferences/PrlPreferences.h"
#include "app/Users/PrlAppUser.h"
#include "kalo/Core/KALOErrors.h"
#include "platform/appframe/Constants.h"
#include "platform/appframe/NotificationCenter.h"
#include "platform/appframe/RunLoop.h"
#include "platform/netstatus/Reachability.h"
#include "platform/session/SleepWatcher.h"

QString const kPrlNetworkLoginAttemptStarted APPFRAME_CONSTANT = QStringLiteral("PrlNetworkLoginAttemptStarted");
QString const kPrlNetworkLoginSucceeded APPFRAME_CONSTANT = QStringLiteral("PrlNetworkLoginSucceeded");
QString const kPrlNetworkLoginFailed APPFRAME_CONSTANT = QStringLiteral("PrlNetworkLoginFailed");
QString const kPrlNetworkLoginCancelled APPFRAME_CONSTANT = QStringLiteral("PrlNetworkLoginCancelled");
QString const kPrlNetworkConnectionFailed APPFRAME_CONSTANT = QStringLiteral("PrlNetworkConnectionFailed");
QString const kPrlNetworkConnectionClosed APPFRAME_CONSTANT = QStringLiteral("PrlNetworkConnectionClosed");
QString const kPrlNetworkLogoffStarted APPFRAME_CONSTANT = QStringLiteral("PrlNetworkLogoffStarted");
QString const kPrlNetworkLogoffSucceeded APPFRAME_CONSTANT = QStringLiteral("PrlNetworkLogoffSucceeded");
QString const kPrlNetworkLogoffFailed APPFRAME_CONSTANT = QStringLiteral("PrlNetworkLogoffFailed");

namespace {

constexpr double kSleepLogoffSeconds = 4.0;

appframe::Duration secondsOf(float seconds)
{
    return std::chrono::duration_cast<appframe::Duration>(std::chrono::duration<double>(seconds));
}

QVariant boxed(NyxError const& error)
{
    return QVariant::fromValue(error);
}

} // namespace

PrlNetworkStatusHelper& PrlNetworkStatusHelper::sharedHelper()
{
    // The helper is not deleted at exit. The bridge is given it before monitoring starts, so a
    // login set off by an address change finds it there.
    static PrlNetworkStatusHelper* const helper = [] {
        auto* made = new PrlNetworkStatusHelper(PrlService::sharedService(), PrlPreferences::sharedPreferences(),
                                                PrlAppUser::currentAppUser(), PrlAppUser::lastLoggedInUser());
        PrlService::sharedService().setNetworkStatusHelper(made);
        made->watchSleep(*new platform::session::SleepWatcher);  // kept for the run, as the helper is
        made->startMonitoring();
        return made;
    }();
    return *helper;
}

bool PrlNetworkStatusHelper::isNetworkAvailable(PrlPreferences& preferences)
{
    QVariantList const colocation = preferences.colocationServers();
    // An empty first colocation entry does not fall back to the default server: it counts as no
    // network, without a probe.
    QString const server = colocation.isEmpty() ? preferences.defaultConnectionServer() : colocation.first().toString();
    return !server.isEmpty() && platform::netstatus::isServerReachable(server.toStdString());
}

PrlNetworkStatusHelper::PrlNetworkStatusHelper(PrlSignInService& service, PrlPreferences& preferences, PrlAppUser& account,
                                               PrlAppUser& lastLoggedIn, NetworkCheck networkAvailable)
    : m_service(service), m_preferences(preferences), m_account(account), m_lastLoggedIn(lastLoggedIn),
      m_networkAvailable(std::move(networkAvailable))
{
    if (!m_networkAvailable)
        m_networkAvailable = [&preferences] { return isNetworkAvailable(preferences); };
}

PrlNetworkStatusHelper::~PrlNetworkStatusHelper()
{
    // The timer and the sleep connections hold lambdas that capture this, and the connections have
    // no context object to end them, so both are ended here.
    stopTimer();
    for (QMetaObject::Connection const& connection : m_sleepConnections)
        QObject::disconnect(connection);
}

void PrlNetworkStatusHelper::watchSleep(platform::session::SleepWatcher& watcher)
{
    m_sleepWatcher = &watcher;
    m_sleepConnections = {
        QObject::connect(&watcher, &platform::session::SleepWatcher::willSleep, [this] { onSystemSleep(); }),
        QObject::connect(&watcher, &platform::session::SleepWatcher::didWake, [this] { onSystemWake(); })};
}

void PrlNetworkStatusHelper::startMonitoring()
{
    if (m_addressWatch)
        return;
    m_addressWatch = std::make_unique<platform::netstatus::AddressWatch>(
        [this](std::vector<platform::netstatus::NetworkInterface> const& changed, platform::netstatus::NetworkState const& now) {
            if (addressChangeMatters(changed, now))
                ipAddressListDidChange();
        });
}

bool PrlNetworkStatusHelper::networkAvailable() const
{
    return m_networkAvailable();
}

void PrlNetworkStatusHelper::post(QString const& name, QVariantMap const& userInfo) const
{
    appframe::NotificationCenter::defaultCenter().post(name, QVariant(), userInfo);
}

void PrlNetworkStatusHelper::stopTimer()
{
    if (m_timer)
        m_timer->invalidate();
    m_timer.reset();
}

void PrlNetworkStatusHelper::armTimer(float seconds)
{
    // One timer at a time, firing once: each further try has to be armed again.
    stopTimer();
    m_timer = appframe::Timer::scheduled(secondsOf(seconds), false, [this](appframe::Timer&) { timerCallback(); });
}

// ---- requests

void PrlNetworkStatusHelper::loginWithUser(PrlUserPtr const& user)
{
    if (!user)
        return;
    // A live attempt or session is closed and its logoff announced first, since performLogin()
    // starts from Disconnected alone. When waiting for the network there is only the timer to
    // stop.
    if (m_state == Connecting || m_state == Connected || m_state == Disconnecting) {
        post(kPrlNetworkLogoffCompleted);
        m_service.closeAndCleanup();
    }
    m_state = Disconnected;
    stopTimer();
    m_retryCounter = 0;
    m_user = user;
    performLogin();
}

void PrlNetworkStatusHelper::performLogin()
{
    // Without an account this does nothing, so a timer or address change that comes after a
    // requested sign-out cannot sign in again.
    if (m_state != Disconnected || !m_user)
        return;
    m_account.setCurrentUser(m_user);
    // The first retry comes after 0.3 s with the counter at 1. The attempt is announced here
    // already, and once more when the logon really starts.
    if (!networkAvailable()) {
        m_state = WaitingForNetwork;
        m_retryCounter = 1;
        armTimer(kPrlNetworkLoginDelay);
        post(kPrlNetworkLoginAttemptStarted);
        return;
    }
    m_state = Connecting;
    // An earlier attempt's authentication error must not travel with this one's failure.
    m_authErrorCode = NyxError();
    m_preferences.setCurrentUser(m_user);
    m_account.setIsInvisible(m_preferences.invisibleSignInFlagForUser(m_user));
    // A logon refused at once ends as a failed login with an empty error. The state is still
    // Connecting, which loginFailed() requires.
    if (!m_service.logonUser(m_user)) {
        loginFailed(NyxError());
        return;
    }
    post(kPrlNetworkLoginAttemptStarted);
}

void PrlNetworkStatusHelper::timerCallback()
{
    stopTimer();
    if (m_state != WaitingForNetwork)
        return;
    if (networkAvailable()) {
        m_state = Disconnected;
        m_retryCounter = 0;
        performLogin();
    } else if (m_retryCounter > kPrlNetworkMaxRetries) {
        // Giving up keeps m_user, so a later address change that finds the network can still start
        // a login.
        m_state = Disconnected;
        post(kPrlNetworkConnectionFailed);
        post(kPrlNetworkLogoffCompleted);
    } else {
        // The delay grows with the square of the counter: after the first 0.3 s come 4 x 0.3 = 1.2
        // s and 9 x 0.3 = 2.7 s. The counter is then 3, above the limit of 2, and the next miss
        // gives up, so the 15 s cap is not reached with these constants.
        int const n = ++m_retryCounter;
        armTimer(std::min(static_cast<float>(n * n) * kPrlNetworkLoginDelay, kPrlNetworkMaxLoginDelay));
    }
}

bool PrlNetworkStatusHelper::loginAutomatically()
{
    return loginAutomatically(QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier));
}

bool PrlNetworkStatusHelper::loginAutomatically(bool shiftHeld)
{
    if (shiftHeld || !autoLoginUser())
        return false;
    PrlUserPtr const user = m_preferences.autoConnectUser();
    if (!user)
        return false;
    loginWithUser(user);
    return true;
}

PrlUserPtr PrlNetworkStatusHelper::autoLoginUser() const
{
    // The last logged-in account comes before the auto-connect one. It counts only with a token,
    // looked for first in this run's and then in the preferences.
    PrlUserPtr candidate = m_lastLoggedIn.currentUser();
    if (!candidate)
        candidate = m_preferences.autoConnectUser();
    if (!candidate)
        return nullptr;
    QString token = tokenForUser(candidate);
    if (token.isEmpty())
        token = m_preferences.tokenForUser(candidate);
    return token.isEmpty() ? nullptr : candidate;
}

QString PrlNetworkStatusHelper::tokenForUser(PrlUserPtr const& user) const
{
    return user && m_tokenUser && user->isEqual(*m_tokenUser) ? m_token : QString();
}

void PrlNetworkStatusHelper::setToken(QString const& token, PrlUserPtr const& forUser)
{
    m_token = token;
    m_tokenUser = token.isEmpty() ? nullptr : forUser;
}

void PrlNetworkStatusHelper::logoffWithTimeout(double seconds)
{
    // Forgetting the account marks the sign-out as wanted, so nothing signs it in again. The
    // logoff before sleep skips this step, which lets waking restore the session.
    m_user.reset();
    performLogoffWithTimeout(seconds);
}

void PrlNetworkStatusHelper::performLogoffWithTimeout(double seconds)
{
    if (m_state != Connected)
        return;
    bool const goMobile = m_account.goMobileOnExitFlag() && !m_account.mobilePhone().isEmpty();
    m_state = Disconnecting;
    stopTimer();
    post(kPrlNetworkLogoffStarted);
    // Zero sends the request and returns, leaving the state at Disconnecting until a report comes.
    // Other values wait for the close, and only a timeout is settled here.
    if (seconds == 0) {
        m_service.logoff(goMobile);
    } else if (!m_service.synchronousLogoffWithTimeout(seconds, goMobile)) {
        // Out of time: the connection goes, and the session's state with it.
        m_service.closeAndCleanup();
        m_state = Disconnected;
        post(kPrlNetworkLogoffCompleted);
    }
}

void PrlNetworkStatusHelper::loginWithMobilePhone()
{
    if (m_state != Connected)
        return;
    // The exit flag is not asked here, unlike in performLogoffWithTimeout(): having a phone number
    // is enough to go mobile.
    bool const goMobile = !m_account.mobilePhone().isEmpty();
    m_state = Disconnecting;
    stopTimer();
    m_user.reset();
    post(kPrlNetworkLogoffStarted);
    m_service.logoff(goMobile);
}

void PrlNetworkStatusHelper::cancelLogin()
{
    if (m_state == Connecting || m_state == Connected || m_state == WaitingForNetwork) {
        m_state = Disconnected;
        stopTimer();
        m_service.closeAndCleanup();
    }
    post(kPrlNetworkLoginCancelled);
    post(kPrlNetworkLogoffCompleted);
}

// ---- reports

void PrlNetworkStatusHelper::loginSucceeded()
{
    if (!m_user)
        return;
    startMonitoring();
    m_state = Connected;
    m_lastLoggedIn.setCurrentUser(m_user);
    stopTimer();
    post(kPrlNetworkLoginSucceeded);
}

void PrlNetworkStatusHelper::loginFailed(NyxError const& error)
{
    // Only a running attempt can fail, so a late or second report changes nothing.
    if (m_state != Connecting)
        return;
    m_state = Disconnected;
    stopTimer();
    post(kPrlNetworkLoginFailed, {{"Error", boxed(error)}, {"AuthError", boxed(m_authErrorCode)}});
    post(kPrlNetworkLogoffCompleted);
}

void PrlNetworkStatusHelper::authenticationFailed(NyxError const& error)
{
    m_authErrorCode = error;
}

void PrlNetworkStatusHelper::logoffSucceded()
{
    m_state = Disconnected;
    post(kPrlNetworkLogoffSucceeded);
    post(kPrlNetworkLogoffCompleted);
}

void PrlNetworkStatusHelper::logoffFailed(NyxError const& error, QString const& message)
{
    // The former state tells a dropped session from a failed request: after Connected nobody asked
    // for the end, so signing in again is considered; after Disconnecting it stops here.
    int const old = m_state;
    m_state = Disconnected;
    QVariantMap info{{"Error", boxed(error)}};
    if (!message.isNull())
        info.insert("ErrorMessage", message);
    post(kPrlNetworkLogoffFailed, info);
    post(kPrlNetworkLogoffCompleted);
    if (old != Connected)
        return;
    // These end the account's session for good.
    for (char const* final : {KALO_HiddenAliasOnlyLoginError, KALO_HiddenAliasWithORVIDLoginError, KALO_InvalidLoginCredentials,
                              KALO_UserAccountIsLocked, KALO_LoginAtOtherPlace, KALO_ParlaneSystemBusy}) {
        // Without the account, waking and address changes cannot start another login either.
        if (error == NyxError(final)) {
            m_user.reset();
            return;
        }
    }
    // With no network nothing is armed: the account is kept, and the next address change that
    // matters tries again.
    if (networkAvailable())
        performLogin();
}

// ---- sleep, wake and addresses

void PrlNetworkStatusHelper::onSystemSleep()
{
    // Blocks for up to 4 s. The watcher is released even when no session was open, so sleep is not
    // held up.
    performLogoffWithTimeout(kSleepLogoffSeconds);
    if (m_sleepWatcher)
        m_sleepWatcher->readyToSleep();
}

void PrlNetworkStatusHelper::onSystemWake()
{
    // A live attempt or session is left alone.
    if (m_state != Disconnected && m_state != WaitingForNetwork)
        return;
    // Entering the waiting state makes the timer check the network before any logon: after 3 s,
    // then 1.2 s and 2.7 s later while it is missing.
    m_state = WaitingForNetwork;
    m_retryCounter = 1;
    armTimer(kPrlSystemWakeLoginDelay);
}

bool PrlNetworkStatusHelper::addressChangeMatters(std::vector<platform::netstatus::NetworkInterface> const& changed,
                                                  platform::netstatus::NetworkState const& now)
{
    if (changed.empty())
        return false;
    // Only the first changed interface is judged. If it holds the default route and a gateway is
    // known, a first address starting with "10." counts and one starting with "169." does not; off
    // that route, only a VPN link counts.
    platform::netstatus::NetworkInterface const& first = changed.front();
    bool const routed = now.defaultRouteInterface == first.name && !now.defaultGateway.empty();
    if (routed && !first.addresses.empty() && !QString::fromStdString(first.addresses.front()).startsWith("169."))
        return true;
    return first.isVPN;
}

void PrlNetworkStatusHelper::ipAddressListDidChange()
{
    if (m_state == Disconnected) {
        if (networkAvailable())
            performLogin();
    } else if (m_state == WaitingForNetwork && networkAvailable()) {
        // The rest of the delay is skipped: the callback runs at once and, with the network there,
        // goes on to performLogin().
        stopTimer();
        timerCallback();
    }
}
