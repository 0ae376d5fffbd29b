#pragma once
// The protocol session of one account: the module registry, the application's observers, the
// connection state that every module is told of, and the access object that modules use to
// install their hooks. Back links to the service are weak throughout.

#include "kalo/Configuration/KALOConfigurationDatabase.h"
#include "kalo/ReliableMessaging/KALOReliableMessaging.h"
#include "kalo/Service/KALOClient.h"
#include "kalo/Service/KALOLoginModule.h"
#include "kalo/Service/KALOServiceHooks.h"
#include "kalo/Service/KALOServiceObserver.h"
#include "kalo/Transport/KALOColoSelector.h"

#include "nyx/Events/NyxTimer.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>

class ServiceAccess;
class KALOService_EventRelay;

class KALOService : public KALOClientObserver {
public:
    static char const* const LogoffTimer;
    static char const* const PingTimer;
    static char const* const KeepAliveTimer;
    static constexpr double s_logoffSeconds = 5.0;

    explicit KALOService(NyxSharedPtr<KALOConfigurationDatabase> configuration);
    ~KALOService() override;

    // Once per session: makes the session's timers, and at the first call registers the login
    // module. Signing in calls it when needed.
    void initialize();
    int isInitialized() const { return m_initialized; }

    // 0 for a null module, else 1; the first module of a name stays. The login module is
    // registered before any other.
    int registerModule(NyxSharedPtr<KALOModule> module);
    // Null for a null name, an unknown name and the login module's name.
    NyxSharedPtr<KALOModule> getModule(NyxSharedPtr<NyxString> name) const;

    void addObserver(NyxWeakPtr<KALOServiceObserver> observer) { m_observers.add(observer); }
    int removeObserver(NyxWeakPtr<KALOServiceObserver> observer) { return m_observers.remove(observer); }
    int isObserved() const { return m_observers.isObserved(); }

    KALO_ConnectionState connectionState() const { return m_state; }
    int isConnected() const { return m_state == PrlS_Online; }
    // Logs the change and tells every module, in name order; an unchanged state tells nobody.
    void setConnectionState(KALO_ConnectionState state);

    // Sign-in: refused with KALO_InvalidState unless offline; an error already in the argument
    // stops it. The observers are asked for the token login, which answers with continueLogon
    // or tokenLoginFailed.
    void logon(NyxSharedPtr<KALOIdentity> account, int flags, NyxError& error);
    void continueLogon(NyxSharedPtr<NyxString const> orvCookie, NyxSharedPtr<NyxString const> tCookie,
                       NyxSharedPtr<NyxString const> crumb);
    void tokenLoginFailed(NyxError error);
    void logoff(int flag);
    // Closes the connection and stops the timers; tells nobody and keeps the state.
    void cleanUpAndClose();
    NyxSharedPtr<NyxString> orvCookie() const { return m_orvCookieText; }
    NyxSharedPtr<NyxString> tCookie() const { return m_tCookieText; }
    unsigned int getSessionID() const { return m_client ? m_client->getSessionID() : 0; }

    // The connection client's reports.
    void onConnect(short port) override;
    void onConnectionError(NyxError error) override;
    void onDisconnect(NyxError error) override;
    // Chatscape data: the service has no use for it.
    void onReceiveMURALMessage(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString>, int) override {}
    void onReceiveMURAL_RPCMessage(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString>, int,
                                   NyxSharedPtr<NyxString>) override {}
    void onReceiveAddressBookChanged(NyxSharedPtr<KALOIdentity> identity, NyxSharedPtr<NyxString> data, int flag) override;
    void onConnectionFeedback(NyxSharedPtr<NyxString>, unsigned int) override {}
    void onMessageFailed(NyxSharedPtr<KALOMessage> message, NyxError const& error) override;
    void onResendMessage(NyxSharedPtr<KALOMessage> message) override { sendMessage(message); }
    // With both identities the message may take a peer link, as reliable messaging's
    // acknowledgements of messages that came over one do.
    void onResendMessage(NyxSharedPtr<KALOMessage> message, NyxSharedPtr<KALOIdentity> from,
                         NyxSharedPtr<KALOIdentity> to) override
    {
        sendMessage(message, from, to);
    }

    // The login module's reports, through the event relay.
    void onHELO(NyxSharedPtr<KALOIdentity> identity, NyxSharedPtr<NyxString> challenge, unsigned int flag);
    void onUserLoginFailure(NyxError error);
    void onPreloginData(NyxSharedPtr<KALOPreloginData> data);
    void onUserLogin(NyxSharedPtr<KALOIdentity> current, NyxSharedPtr<KALOIdentity> user);
    void onUserLogoff();
    void onUserLogoffError(NyxSharedPtr<NyxString> text, int code);
    void onNewUser();
    // A timer's event, through the event relay: the logoff's time-out, a ping or a keep-alive.
    void onTimerEvent(NyxEvent const& event);
    void onLogoffTimer();

    // The cluster selector's reports, through the event relay.
    void onColoSelected(NyxSharedPtr<NyxString const> server, NyxSharedPtr<NyxString const> colo);
    void onColoSelectionFailed(NyxError const& error);
    KALOColoSanitizer& coloSanitizer() const { return *m_sanitizer; }

    // Hands a received message to the filters, then to every module, the login module last. A
    // message from a peer link never reaches the login module.
    void onReceiveMessage(NyxSharedPtr<KALOMessage> message) override { dispatch(message, false); }
    void onPeerMessage(NyxSharedPtr<KALOMessage> message) { dispatch(message, true); }
    // A message from the peer link of that contact. The link's identity is the sender: a message
    // whose sender fields name anyone else is dropped, and one without any gets the peer's name.
    void onPeerMessage(NyxSharedPtr<KALOMessage> message, NyxSharedPtr<KALOIdentity> const& peer);
    void onMessageSent(NyxSharedPtr<KALOMessage> message) override;
    // Written through the client while logging in or online; otherwise every observer is told
    // that the message failed with KALO_InvalidState. 1 when the message went to the client.
    int sendMessage(NyxSharedPtr<KALOMessage> message);
    // A message from one local identity to a contact: over a peer link when the message forward
    // takes it, else through the client. 1 when it went out either way, 0 when it was refused.
    int sendMessage(NyxSharedPtr<KALOMessage> message, NyxSharedPtr<KALOIdentity> from, NyxSharedPtr<KALOIdentity> to);
    // Signing in makes the client; a test may hand in its own.
    void setClient(NyxSharedPtr<KALOClient> client) { m_client = std::move(client); }
    KALOLoginModule& loginModule() const { return *m_loginModule; }

    // Periodic traffic while online; the server may change both periods.
    void sendPing();
    void sendKeepAlive();
    void handleReceivePingInterval(NyxSharedPtr<KALOMessage> message);
    void onKeepAliveTimer(char const* eventCode);
    double pingIntervalSeconds() const { return m_pingSeconds; }
    double keepAliveIntervalSeconds() const { return m_keepAliveSeconds; }

    // Client preferences: one (category, mask) pair out, the server's pairs to the observers.
    void setPreference(unsigned int category, unsigned int mask);
    void handlePreference(NyxSharedPtr<KALOMessage> message);

    unsigned int getInstanceId() const { return m_instanceId; }
    // Reliable messaging: its reports to the observers, its settings and its statistics.
    void onRMNotification(KALO_RMNotificationType type, NyxSharedPtr<KALOMessage> message, unsigned int number);
    void setReliableMessagingSettings(NyxSharedPtr<KALOReliableMessagingSettings> settings);
    NyxSharedPtr<KALOReliableMessagingStats> getReliableMessagingStats();
    NyxSharedPtr<KALOIdentity> identity() const { return m_identity; }
    void setIdentity(NyxSharedPtr<KALOIdentity> identity) { m_identity = std::move(identity); }
    NyxSharedPtr<NyxLogLogger> logger() const { return m_logger; }
    NyxSharedPtr<NyxSharedMutex> stateLock() const { return m_stateLock; }
    NyxSharedPtr<KALOConfigurationDatabase> configuration() const { return m_configuration; }

    void setCapability(std::uint64_t bits, NyxError& error) { m_loginModule->setCapability(bits, error); }
    void unsetCapability(std::uint64_t bits, NyxError& error) { m_loginModule->unsetCapability(bits, error); }
    std::uint64_t capabilities() const { return m_loginModule->capabilities(); }

    // 1 without a buddy manager.
    int isBuddy(NyxSharedPtr<KALOIdentity> identity) const;
    // 0 without a buddy manager.
    int isIgnored(NyxSharedPtr<KALOIdentity> identity, int flags) const;
    // The presence the buddy manager keeps of a contact; nothing is kept without one.
    std::optional<KALOContactPresence> contactPresence(NyxSharedPtr<KALOIdentity> identity) const;
    void hearPresence(KALOContactTable::Heard const& heard, KALOPresenceNews news) const;
    // The signed-in identity itself, or what the profile manager says.
    int isMyProfile(NyxSharedPtr<KALOIdentity> identity) const;
    // 24 characters of the Orv64 alphabet from 16 bytes of the system's secure generator: these
    // name hosted conferences and file-transfer invitations, so they must not be guessable.
    NyxSharedPtr<NyxString> createUUIDHash(NyxError& error) const;
    // Appends the primary identity and the active profiles.
    void PrintIDInfo(NyxSharedPtr<NyxString>& text) const;

    NyxSharedPtr<IServiceAccess> serviceAccess() const;

    template <typename Call>
    void fireEvent(Call&& call) const { m_observers.fire(std::forward<Call>(call)); }

private:
    friend class ServiceAccess;
    using ModuleMap = std::map<NyxSharedPtr<NyxString const>, NyxSharedPtr<KALOModule>, NyxString::less>;

    void registerModuleInternal(NyxSharedPtr<KALOModule> const& module);
    // The modules registered so far; a registration replaces the map, so a snapshot stays whole.
    std::shared_ptr<ModuleMap const> modules() const;
    void dispatch(NyxSharedPtr<KALOMessage> const& message, bool fromPeer);
    NyxWeakPtr<KALOService> self() { return NyxWeakPtr<KALOService>(this); }

    static unsigned int nextInstanceId();
    void connect(NyxError& error);
    void autoLogonRetry(NyxError error);
    // The watched cluster failed the sign-in: it is banned and the next attempt starts.
    void kaloSanitizerRelogin(NyxError const& error);
    void connectTo(NyxSharedPtr<NyxString const> server, NyxError& error);
    void dropColoSelector();
    void failLogon(NyxError const& error);
    void stopTimer(NyxSharedPtr<NyxTimer>& timer);
    NyxSharedPtr<NyxTimer> makeTimer(char const* eventCode, double seconds, int repeats) const;
    void makeKeepAliveTimers();
    void startKeepAliveTimers();
    void stopKeepAliveTimers();
    void cleanUpTimers();
    void applyInterval(NyxSharedPtr<NyxTimer>& timer, char const* eventCode, double& stored, double seconds,
                       void (KALOService::*send)());
    bool rawTransport() const;

    NyxSharedPtr<ServiceAccess> m_serviceAccess;
    KALO_ConnectionState m_state = PrlS_Offline;
    NyxSharedPtr<KALOIdentity> m_identity;
    int m_initialized = 0;
    KALOObserverList<KALOServiceObserver> m_observers;
    NyxSharedPtr<NyxSharedMutex> m_stateLock;
    NyxSharedPtr<KALOConfigurationDatabase> m_configuration;
    NyxSharedPtr<KALOReliableMessaging> m_reliableMessaging;
    std::shared_ptr<ModuleMap const> m_modules = std::make_shared<ModuleMap const>();
    NyxSharedPtr<NyxSharedMutex> m_moduleLock;
    NyxSharedPtr<KALOLoginModule> m_loginModule;
    NyxSharedPtr<KALOClient> m_client;
    NyxSharedPtr<KALOService_EventRelay> m_eventRelay;
    NyxSharedPtr<KALOColoSelector> m_coloSelector;
    NyxSharedPtr<KALOColoSanitizer> m_sanitizer;
    NyxSharedPtr<NyxTimer> m_logoffTimer;
    NyxSharedPtr<NyxTimer> m_pingTimer;
    NyxSharedPtr<NyxTimer> m_keepAliveTimer;
    double m_pingSeconds = 3600.0;
    double m_keepAliveSeconds = 300.0;
    int m_logonFlags = 0;
    unsigned int m_retryAttempt = 0;
    unsigned int m_retryLimit = 0;
    std::set<NyxSharedPtr<NyxString const>, NyxString::less> m_cookieList;
    NyxSharedPtr<NyxString> m_challenge;
    NyxSharedPtr<KALOIdentity> m_greetingIdentity;
    bool m_loginSent = false;  // the second-stage login of this connection went out
    NyxSharedPtr<NyxString> m_orvCookieText;
    NyxSharedPtr<NyxString> m_tCookieText;
    NyxSharedPtr<NyxLogLogger> m_logger;
    unsigned int m_instanceId;
};

// Receives the login module's reports and the service's timer events for the service, which it
// holds weakly.
class KALOService_EventRelay : public virtual NyxEventListener,
                               public virtual KALOLoginObserver,
                               public virtual KALOColoSelectorObserver,
                               public virtual KALOReliableMessagingObserver {
public:
    explicit KALOService_EventRelay(NyxWeakPtr<KALOService> service) : m_service(std::move(service)) {}

    void onHELO(NyxSharedPtr<KALOIdentity> identity, NyxSharedPtr<NyxString> challenge, unsigned int flag) override;
    void onUserLoginFailure(NyxError error) override;
    void onPreloginData(NyxSharedPtr<KALOPreloginData> data) override;
    void onUserLogin(NyxSharedPtr<KALOIdentity> current, NyxSharedPtr<KALOIdentity> user) override;
    void onUserLoginData(std::vector<NyxSharedPtr<KALOUserInfo>> const&) override {}
    void onUserLogoff() override;
    void onUserLogoffError(NyxSharedPtr<NyxString> text, int code) override;
    void onNewUser() override;
    void onColoSelected(NyxSharedPtr<NyxString const> server, NyxSharedPtr<NyxString const> colo) override;
    void onColoSelectionFailed(NyxError const& error) override;
    void processEvent(NyxSharedPtr<NyxEvent> event) override;
    void onRMNotification(KALO_RMNotificationType type, NyxSharedPtr<KALOMessage> message, unsigned int number) override;

private:
    NyxWeakPtr<KALOService> m_service;
};

// What a module gets of its service: the hooks it may install, and a way to inject peer traffic.
class ServiceAccess : public IServiceAccess {
public:
    explicit ServiceAccess(NyxWeakPtr<KALOService> service) : m_service(std::move(service)) {}

    void setBuddyManager(NyxSharedPtr<IBuddyManager> manager) override;
    void setProfileManager(NyxSharedPtr<IProfileManager> manager) override;
    void addMessageForward(NyxSharedPtr<IMessageForward> forward) override;
    void addMessageFilter(NyxSharedPtr<IKALOMessageFilter> filter) override;
    void removeMessageFilter(NyxSharedPtr<IKALOMessageFilter> const& filter) override;
    void processMessage(NyxSharedPtr<KALOMessage> message) override;
    void processPeerMessage(NyxSharedPtr<KALOMessage> message, NyxSharedPtr<KALOIdentity> peer) override;
    void sendSucceeded(NyxSharedPtr<KALOMessage> message) override;

    NyxSharedPtr<IBuddyManager> buddyManager() const;
    NyxSharedPtr<IProfileManager> profileManager() const;
    NyxSharedPtr<IMessageForward> messageForward() const;
    std::vector<NyxSharedPtr<IKALOMessageFilter>> messageFilters() const;

private:
    NyxWeakPtr<KALOService> m_service;
    mutable std::mutex m_mutex;
    NyxSharedPtr<IMessageForward> m_forward;
    std::vector<NyxSharedPtr<IKALOMessageFilter>> m_filters;
    NyxSharedPtr<IBuddyManager> m_buddyManager;
    NyxSharedPtr<IProfileManager> m_profileManager;
};
