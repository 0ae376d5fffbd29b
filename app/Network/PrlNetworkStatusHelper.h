#pragma once
// The one object that decides when the application signs in and out: it asks the service bridge
// to log on or off, waits for the network when it is missing, signs off before the machine
// sleeps and in again after it wakes, watches the local addresses, and announces every step as a
// notification of the default centre (object none). The service callbacks report each outcome
// back. Main thread only; timers run on the interval clock.
//
// States: 0 Disconnected, 1 Connecting, 2 Connected, 3 Disconnecting, 4 WaitingForNetwork.

#include <QList>
#include <QMetaType>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

#include "app/Users/PrlUserController.h"
#include "nyx/Errors/NyxError.h"
#include "platform/netstatus/AddressWatch.h"
#include "platform/session/SleepWatcher.h"

Q_DECLARE_METATYPE(NyxError)

class PrlAppUser;
class PrlPreferences;
namespace appframe { class Timer; }

extern QString const kPrlNetworkLoginAttemptStarted;
extern QString const kPrlNetworkLoginSucceeded;
extern QString const kPrlNetworkLoginFailed;
extern QString const kPrlNetworkLoginCancelled;
extern QString const kPrlNetworkConnectionFailed;
extern QString const kPrlNetworkConnectionClosed;  // never posted
extern QString const kPrlNetworkLogoffStarted;
extern QString const kPrlNetworkLogoffSucceeded;
extern QString const kPrlNetworkLogoffFailed;


inline constexpr int kPrlNetworkMaxRetries = 2;
inline constexpr float kPrlNetworkLoginDelay = 0.3f;
inline constexpr float kPrlNetworkMaxLoginDelay = 15.0f;
inline constexpr float kPrlSystemWakeLoginDelay = 3.0f;

// What the helper asks of the service bridge.
class PrlSignInService {
public:
    virtual ~PrlSignInService() = default;
    virtual bool logonUser(PrlUserPtr const& user) = 0;
    virtual void logoff(bool goMobile) = 0;
    virtual bool synchronousLogoffWithTimeout(double seconds, bool goMobile) = 0;
    virtual void closeAndCleanup() = 0;
};

class PrlNetworkStatusHelper {
public:
    enum State { Disconnected = 0, Connecting = 1, Connected = 2, Disconnecting = 3, WaitingForNetwork = 4 };
    using NetworkCheck = std::function<bool()>;

    // Over the shared bridge, preferences and accounts, watching sleep, wake and the addresses.
    static PrlNetworkStatusHelper& sharedHelper();
    // The preferences' first colocation server, else the default connection server, reachable.
    static bool isNetworkAvailable(PrlPreferences& preferences);

    // The check defaults to isNetworkAvailable of the preferences.
    PrlNetworkStatusHelper(PrlSignInService& service, PrlPreferences& preferences, PrlAppUser& account,
                           PrlAppUser& lastLoggedIn, NetworkCheck networkAvailable = {});
    ~PrlNetworkStatusHelper();
    PrlNetworkStatusHelper(PrlNetworkStatusHelper const&) = delete;
    PrlNetworkStatusHelper& operator=(PrlNetworkStatusHelper const&) = delete;

    // Sleep and wake from the watcher, whose delay is released once the logoff before sleep ended.
    void watchSleep(platform::session::SleepWatcher& watcher);
    // Address changes from the platform's watch (made on the main run loop).
    void startMonitoring();

    void loginWithUser(PrlUserPtr const& user);
    // Signs the auto-connect account in at launch unless Shift is held; whether it started.
    bool loginAutomatically(bool shiftHeld);
    bool loginAutomatically();
    void logoff() { logoffWithTimeout(0); }
    void logoffWithTimeout(double seconds);
    void loginWithMobilePhone();
    void cancelLogin();

    int connectionState() const { return m_state; }
    bool isConnected() const { return m_state == Connected; }
    PrlUserPtr user() const { return m_user; }
    // The login token of the last sign-in of this run; it serves only the account it was
    // obtained for (tokenForUser is empty for any other).
    QString token() const { return m_token; }
    QString tokenForUser(PrlUserPtr const& user) const;
    void setToken(QString const& token, PrlUserPtr const& forUser = {});

    // Reports of the service callbacks.
    void loginSucceeded();
    void loginFailed(NyxError const& error);
    void authenticationFailed(NyxError const& error);
    void logoffSucceded();
    void logoffFailed(NyxError const& error, QString const& message);

    void onSystemSleep();
    void onSystemWake();
    // The address test of a change: a router with a first address that is not self-assigned
    // ("169."), or a VPN link.
    static bool addressChangeMatters(std::vector<platform::netstatus::NetworkInterface> const& changed,
                                     platform::netstatus::NetworkState const& now);
    void ipAddressListDidChange();

private:
    void performLogin();
    void performLogoffWithTimeout(double seconds);
    void timerCallback();
    void armTimer(float seconds);
    void stopTimer();
    bool networkAvailable() const;
    PrlUserPtr autoLoginUser() const;
    void post(QString const& name, QVariantMap const& userInfo = {}) const;

    PrlSignInService& m_service;
    PrlPreferences& m_preferences;
    PrlAppUser& m_account;
    PrlAppUser& m_lastLoggedIn;
    NetworkCheck m_networkAvailable;
    std::shared_ptr<appframe::Timer> m_timer;
    int m_retryCounter = 0;
    PrlUserPtr m_user;
    QString m_token;
    PrlUserPtr m_tokenUser;
    int m_state = Disconnected;
    NyxError m_authErrorCode;
    std::unique_ptr<platform::netstatus::AddressWatch> m_addressWatch;
    QPointer<platform::session::SleepWatcher> m_sleepWatcher;
    QList<QMetaObject::Connection> m_sleepConnections;
};
