/*
 * Routes messages between the connection, the modules and the application's observers. A received
 * message passes the filters, then a snapshot of the module map, and, unless it came over a peer
 * link, ends at the login module and the ping and preference handling. An outgoing message with
 * identities is first offered to the message forward; otherwise the client takes it if the state
 * allows. Modules reach back through ServiceAccess, which keeps their hooks under its own mutex
 * and hands out copies, so hooks run with that mutex released. ServiceAccess and the event relay
 * drop a call once the service is gone.
 */
#include "kalo/Service/KALOService.h"

#include "kalo/Core/KALOErrors.h"
#include "kalo/Core/KALOProtocolConstants.h"
#include "kalo/Util/KALOLogging.h"
#include "nyx/Common/NyxBase64.h"
#include "nyx/Errors/NyxCommonErrors.h"
#include "nyx/Log/NyxLog.h"

#include <sys/random.h>

// Numbers start at 0 and rise by one for each service built in the process. The mutex keeps two
// services constructed at the same time from drawing the same number.
unsigned int KALOService::nextInstanceId()
{
    static std::mutex protector;
    static unsigned int next = 0;
    std::lock_guard<std::mutex> hold(protector);
    return next++;
}

KALOService::KALOService(NyxSharedPtr<KALOConfigurationDatabase> configuration)
    : m_identity(KALOIdentity::make("")),
      m_stateLock(new NyxSharedMutex),
      m_configuration(std::move(configuration)),
      m_moduleLock(new NyxSharedMutex),
      m_loginModule(new KALOLoginModule),
      m_logger(NyxLog::logger(std::string_view("com.kalo.service"))),
      m_instanceId(nextInstanceId())
{
    m_loginModule->setServiceInstanceId(m_instanceId);
    // Must exist before the first registration, because registerModuleInternal hands it to each
    // module it adds.
    m_serviceAccess = new ServiceAccess(self());
    m_sanitizer = new KALOColoSanitizer(m_logger);
    m_reliableMessaging = new KALOReliableMessaging(self());
    KALOReliableMessaging::addInstance(m_instanceId, m_reliableMessaging);
}

KALOService::~KALOService()
{
    // Assigned directly, not through setConnectionState, so no module is called back while the
    // service is being destroyed. With this state sendMessage also refuses anything new.
    m_state = PrlS_Offline;
    // Undoes the addInstance of the constructor, under the same number.
    KALOReliableMessaging::removeInstance(m_instanceId);
    cleanUpAndClose();
}

// The relay and the login module's registration serve every session of the service; the timers
// and the reliable-messaging settings are each session's own.
void KALOService::initialize()
{
    if (m_initialized)
        return;
    if (!m_eventRelay) {
        // The relay is handed on below as weak pointers, so m_eventRelay is the strong reference
        // that keeps it alive. The relay in turn holds the service weakly, which avoids a cycle.
        m_eventRelay = new KALOService_EventRelay(self());
        m_loginModule->addObserver(NyxWeakPtr<KALOLoginObserver>(m_eventRelay.get()));
        registerModule(m_loginModule);
        m_reliableMessaging->setObserver(NyxWeakPtr<KALOReliableMessagingObserver>(m_eventRelay.get()));
    }
    makeKeepAliveTimers();
    m_reliableMessaging->initLogger(m_logger, {});
    m_initialized = 1;
}

int KALOService::registerModule(NyxSharedPtr<KALOModule> module)
{
    if (!module)
        return 0;
    NyxSharedPtr<NyxString> name = module->name();
    NyxSharedMutex::NyxLock hold(m_moduleLock, 0);
    // Registering the login module again is harmless, since registerModuleInternal skips a name it
    // already has. If another module arrives before initialize runs, the map therefore receives
    // the login module first and then that module, and the later call from initialize changes
    // nothing.
    if (name->utf8View() != KALOLoginModule::KALO_MODULE_NAME)
        registerModuleInternal(m_loginModule);
    registerModuleInternal(module);
    return 1;
}

// The module learns its service before the map makes it reachable.
void KALOService::registerModuleInternal(NyxSharedPtr<KALOModule> const& module)
{
    NyxSharedPtr<NyxString const> name = module->name();
    // A second module of the same name is left untouched: it gets neither service nor access
    // object, although registerModule still returns 1.
    if (m_modules->count(name))
        return;
    module->setService(self());
    module->setServiceAccess(NyxWeakPtr<IServiceAccess>(m_serviceAccess.get()));
    // Copy, extend, then swap the pointer: a loop over an earlier snapshot keeps its old map and
    // never sees an insertion. The caller holds m_moduleLock, so two registrations cannot both
    // copy the same map and lose one module.
    auto grown = std::make_shared<ModuleMap>(*m_modules);
    grown->emplace(name, module);
    m_modules = std::move(grown);
}

// The lock covers only the copy of the pointer. Callers then loop without it, so a module may
// register another one while it is being called; the newcomer is first reached through the next
// snapshot.
std::shared_ptr<KALOService::ModuleMap const> KALOService::modules() const
{
    NyxSharedMutex::NyxLock hold(m_moduleLock, 1);
    return m_modules;
}

NyxSharedPtr<KALOModule> KALOService::getModule(NyxSharedPtr<NyxString> name) const
{
    if (!name || name->utf8View() == KALOLoginModule::KALO_MODULE_NAME)
        return {};
    auto const snapshot = modules();
    auto const found = snapshot->find(name);
    return found == snapshot->end() ? NyxSharedPtr<KALOModule>() : found->second;
}

void KALOService::setConnectionState(KALO_ConnectionState state)
{
    if (state == m_state)
        return;
    KALOLogFormat(m_logger, NyxLogLevel::Info, "Set connection state: old %d, new %d", m_state, state);
    // The state is stored before anyone is told, so a module that sends from its callback is
    // judged by the new state. Reliable messaging hears of the change ahead of the modules.
    m_state = state;
    m_reliableMessaging->connectionStateChanged(state);
    auto const snapshot = modules();
    for (auto const& [name, module] : *snapshot)
        module->onConnectionStateChanged(state);
}

void KALOService::dispatch(NyxSharedPtr<KALOMessage> const& message, bool fromPeer)
{
    if (!message)
        return;
    // The first filter that returns zero ends the dispatch for everyone, the login module and the
    // ping and preference handling included. The loop runs over a copy, so a filter may remove
    // itself while it is called.
    for (auto const& filter : m_serviceAccess->messageFilters())
        if (!filter->filterMessage(message))
            return;
    auto const snapshot = modules();
    // The login module is in the map too; skipping it here keeps it from getting a server's
    // message twice and from getting a peer's message at all.
    for (auto const& [name, module] : *snapshot)
        if (module != m_loginModule)
            module->processMessage(message);
    // Stops peer traffic before the period and preference handling as well as before the login
    // module.
    if (fromPeer)
        return;
    m_loginModule->processMessage(message);
    // Only the server may change the periods or report preferences.
    if (message->header.status != SVC_STATUS_NOTIFY)
        return;
    if (message->header.service == SVC_PING)
        handleReceivePingInterval(message);
    else if (message->header.service == SVC_PREFERENCE)
        handlePreference(message);
}

void KALOService::onMessageSent(NyxSharedPtr<KALOMessage> message)
{
    // Observers hear of a sent logoff before the service acts on it in onUserLogoff.
    fireEvent([&](KALOServiceObserver& observer) { observer.onMessageSent(message); });
    if (message && message->header.service == SVC_USER_LOGOFF)
        onUserLogoff();
}

int KALOService::sendMessage(NyxSharedPtr<KALOMessage> message)
{
    if (!message)
        return 0;
    // Both conditions are needed: setClient can supply a client without changing the state, and a
    // state alone gives nothing to write to.
    if (m_client && (m_state == PrlS_LoggingIn || m_state == PrlS_Online)) {
        m_client->sendMessage(message);
        return 1;
    }
    // The observers are called before this returns, so they learn of the failure ahead of the
    // caller's 0. A null message returned earlier and is reported to nobody.
    NyxError const invalid(KALO_InvalidState);
    fireEvent([&](KALOServiceObserver& observer) { observer.onMessageFailed(message, invalid); });
    return 0;
}

int KALOService::sendMessage(NyxSharedPtr<KALOMessage> message, NyxSharedPtr<KALOIdentity> from,
                             NyxSharedPtr<KALOIdentity> to)
{
    // The forward is asked only in the two states in which the client could send as well. A null
    // message, another state, no forward or a forward that declines all fall through to the plain
    // overload, which makes its own checks.
    if (message && (m_state == PrlS_LoggingIn || m_state == PrlS_Online))
        if (NyxSharedPtr<IMessageForward> forward = m_serviceAccess->messageForward())
            if (forward->forwardMessage(message, from, to))
                return 1;
    return sendMessage(message);
}

void KALOService::onPeerMessage(NyxSharedPtr<KALOMessage> message, NyxSharedPtr<KALOIdentity> const& peer)
{
    if (!message || !peer || !peer->username() || peer->username()->isEmpty())
        return;
    bool named = false;
    // Looks at every identity field instead of stopping at the first match, since one message can
    // carry several. For a peer "ann", a message with KALO_FLD_SENDER "ann" and
    // KALO_FLD_CURRENT_ID "bob" passes the first field and is dropped at the second.
    for (unsigned int i = 0; i < message->fieldCount(); ++i) {
        unsigned int const key = message->getFieldTypeAt(i);
        if (key != KALO_FLD_CURRENT_ID && key != KALO_FLD_SENDER)
            continue;
        if (message->getFieldValueAt(i)->compare(peer->username()) != 0) {
            KALOLogFormat(m_logger, NyxLogLevel::Warn, "Dropped a peer message %u whose sender is not the peer",
                          message->header.service);
            return;
        }
        named = true;
    }
    // From here on the modules find at least one identity field, and it names the peer.
    if (!named)
        message->appendField(KALO_FLD_SENDER, peer->username());
    dispatch(message, true);
}

int KALOService::isBuddy(NyxSharedPtr<KALOIdentity> identity) const
{
    NyxSharedPtr<IBuddyManager> manager = m_serviceAccess->buddyManager();
    return manager ? manager->isBuddy(identity) : 1;
}

int KALOService::isIgnored(NyxSharedPtr<KALOIdentity> identity, int flags) const
{
    NyxSharedPtr<IBuddyManager> manager = m_serviceAccess->buddyManager();
    return manager ? manager->isIgnored(identity, flags) : 0;
}

std::optional<KALOContactPresence> KALOService::contactPresence(NyxSharedPtr<KALOIdentity> identity) const
{
    NyxSharedPtr<IBuddyManager> manager = m_serviceAccess->buddyManager();
    return manager ? manager->presenceOf(identity) : std::nullopt;
}

void KALOService::hearPresence(KALOContactTable::Heard const& heard, KALOPresenceNews news) const
{
    if (NyxSharedPtr<IBuddyManager> manager = m_serviceAccess->buddyManager())
        manager->hearPresence(heard, news);
}

int KALOService::isMyProfile(NyxSharedPtr<KALOIdentity> identity) const
{
    // The signed-in identity is recognised even without a profile manager. A null identity skips
    // this test and is left to the manager.
    if (identity && m_identity && identity->compare(m_identity) == 0)
        return 1;
    NyxSharedPtr<IProfileManager> manager = m_serviceAccess->profileManager();
    return manager ? manager->isMyProfile(identity) : 0;
}

NyxSharedPtr<NyxString> KALOService::createUUIDHash(NyxError& error) const
{
    // An error already set by the caller stops the call, so the argument must come in as FND_none.
    if (error != NyxError(NyxCommonErrors::FND_none))
        return {};
    unsigned char bytes[16];
    // With no flags, getrandom waits until the system's generator is seeded. A short or failed
    // read counts as an error, so a name is never built from partly filled bytes.
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        error = NyxError(NyxCommonErrors::FND_commonUnknownError);
        return {};
    }
    // Base64 turns 3 bytes into 4 characters: 15 of the 16 bytes give 20, and the last one fills a
    // padded group of 4, which makes 24.
    NyxSharedPtr<NyxBuffer<char>> text = NyxBase64::encode(bytes, sizeof bytes, NyxBase64::Orv64, error);
    if (error != NyxError(NyxCommonErrors::FND_none) || !text)
        return {};
    return NyxString::make(text->data());
}

void KALOService::PrintIDInfo(NyxSharedPtr<NyxString>& text) const
{
    std::string report = "\nOur primary ID: ";
    report += m_identity->username()->toUTF8()->data();
    report += "\n";
    NyxSharedPtr<IProfileManager> manager = m_serviceAccess->profileManager();
    NyxSharedPtr<KALOIdentityList> profiles = manager ? manager->activeProfiles() : NyxSharedPtr<KALOIdentityList>();
    if (!profiles) {
        report += "No Profile manager available; idenity list not available\n";
    } else {
        report += "Our active profiles:\n";
        for (unsigned int i = 0; i < profiles->numIdentities(); ++i)
            report += std::string("    Active profile ID: ") + profiles->getIdentity(i)->username()->toUTF8()->data() + "\n";
    }
    // A null text counts as empty. The caller's pointer is then set to a newly made string holding
    // the old text followed by the report.
    std::string whole = text ? text->toUTF8()->data() : "";
    text = NyxString::make((whole + report).c_str());
}

NyxSharedPtr<IServiceAccess> KALOService::serviceAccess() const
{
    return m_serviceAccess;
}

void ServiceAccess::setBuddyManager(NyxSharedPtr<IBuddyManager> manager)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    m_buddyManager = std::move(manager);
}

void ServiceAccess::setProfileManager(NyxSharedPtr<IProfileManager> manager)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    m_profileManager = std::move(manager);
}

void ServiceAccess::addMessageForward(NyxSharedPtr<IMessageForward> forward)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    m_forward = std::move(forward);
}

void ServiceAccess::addMessageFilter(NyxSharedPtr<IKALOMessageFilter> filter)
{
    // Once the service is gone nothing would run the filter, so it is not stored.
    if (!m_service.makeStrong())
        return;
    std::lock_guard<std::mutex> hold(m_mutex);
    m_filters.push_back(std::move(filter));
}

void ServiceAccess::removeMessageFilter(NyxSharedPtr<IKALOMessageFilter> const& filter)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    // Matches by object address and removes every entry of that filter. A dispatch already under
    // way works on its own copy and may still call it once more.
    std::erase_if(m_filters, [&](NyxSharedPtr<IKALOMessageFilter> const& f) { return f.get() == filter.get(); });
}

void ServiceAccess::processMessage(NyxSharedPtr<KALOMessage> message)
{
    if (NyxSharedPtr<KALOService> service = m_service.makeStrong())
        service->onPeerMessage(message);
}

void ServiceAccess::processPeerMessage(NyxSharedPtr<KALOMessage> message, NyxSharedPtr<KALOIdentity> peer)
{
    if (NyxSharedPtr<KALOService> service = m_service.makeStrong())
        service->onPeerMessage(message, peer);
}

// Gives a message written on a peer link the same follow-up as one the client reports as sent: the
// observers are told through onMessageSent.
void ServiceAccess::sendSucceeded(NyxSharedPtr<KALOMessage> message)
{
    if (NyxSharedPtr<KALOService> service = m_service.makeStrong())
        service->onMessageSent(message);
}

NyxSharedPtr<IBuddyManager> ServiceAccess::buddyManager() const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_buddyManager;
}

NyxSharedPtr<IProfileManager> ServiceAccess::profileManager() const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_profileManager;
}

NyxSharedPtr<IMessageForward> ServiceAccess::messageForward() const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_forward;
}

// Returns a copy, whose strong pointers keep each filter alive through a dispatch even if it is
// removed meanwhile.
std::vector<NyxSharedPtr<IKALOMessageFilter>> ServiceAccess::messageFilters() const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_filters;
}

void KALOService::onRMNotification(KALO_RMNotificationType type, NyxSharedPtr<KALOMessage> message, unsigned int number)
{
    fireEvent([&](KALOServiceObserver& observer) { observer.onRMNotification(type, message, number); });
}

void KALOService::setReliableMessagingSettings(NyxSharedPtr<KALOReliableMessagingSettings> settings)
{
    if (m_reliableMessaging)
        m_reliableMessaging->setReliableMessagingSettings(settings);
}

NyxSharedPtr<KALOReliableMessagingStats> KALOService::getReliableMessagingStats()
{
    return m_reliableMessaging ? m_reliableMessaging->getReliableMessagingStats() : NyxSharedPtr<KALOReliableMessagingStats>();
}

// The strong pointer keeps the service alive until its observers have been told.
void KALOService_EventRelay::onRMNotification(KALO_RMNotificationType type, NyxSharedPtr<KALOMessage> message,
                                              unsigned int number)
{
    if (NyxSharedPtr<KALOService> service = m_service.makeStrong())
        service->onRMNotification(type, message, number);
}
