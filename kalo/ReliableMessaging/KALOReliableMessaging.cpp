#include "kalo/ReliableMessaging/KALOReliableMessaging.h"

#include "kalo/Service/KALOService.h"
#include "nyx/Common/NyxPseudoRandom.h"
#include "nyx/Log/NyxLog.h"
#include "nyx/Threads/NyxMutex.h"

#include <algorithm>
#include <mutex>

char const* const KALOReliableMessaging::TimerEventTqm = "KALOReliableMessaging::TimerEventTqm";

namespace {

char const* const startMarker = "***** start marker *****";
char const* const stopMarker = "***** stop marker *****";

std::map<unsigned int, NyxSharedPtr<KALOReliableMessaging>>& instanceTable()
{
    static auto* table = new std::map<unsigned int, NyxSharedPtr<KALOReliableMessaging>>;
    return *table;
}

// Routes look engines up from their own threads' set-up too; the table is guarded.
std::mutex& instanceTableMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Messages that carry a sequence identity first, by session and then by sequence ID (the numbers
// count up within a session); the rest after them in the order they came.
void sortBySequence(std::vector<NyxSharedPtr<KALOMessage>>& messages)
{
    auto const sequence = [](KALOMessage const& message) -> std::pair<unsigned int, unsigned int> {
        unsigned int id = 0;
        unsigned int session = 0;
        if (!parseMsgSeq(rmFieldBytes(message, KALO_FLD_MSG_SEQ), id, session) || session == 0)
            return {0, 0};
        return {session, id};
    };
    auto const unsequenced = std::stable_partition(messages.begin(), messages.end(), [&](auto const& message) {
        return sequence(*message).first != 0;
    });
    std::stable_sort(messages.begin(), unsequenced,
                     [&](auto const& a, auto const& b) { return sequence(*a) < sequence(*b); });
}

unsigned int takeInstanceID()
{
    static std::mutex protector;
    static unsigned int next = 0;
    std::lock_guard lock(protector);
    return next++;
}

}  // namespace

KALOReliableMessaging::KALOReliableMessaging(NyxWeakPtr<KALOService> service)
    : m_service(std::move(service)), m_instanceID(takeInstanceID()), m_settings(new KALOReliableMessagingSettings)
{
    enable(m_settings->enable());
    timerTqm(m_settings->logOutTimeOut());
    setShowUIOutOfRange(m_settings->showUIOutOfRange());
    resetStat();
}

KALOReliableMessaging::~KALOReliableMessaging()
{
    logMessage(NyxLogLevel::Debug, "destruction of KALOReliableMessaging");
    if (m_tqmTimer)
        m_tqmTimer->stop();
    m_tqmTimer.reset();
}

void KALOReliableMessaging::addInstance(unsigned int serviceId, NyxSharedPtr<KALOReliableMessaging> engine)
{
    std::lock_guard lock(instanceTableMutex());
    instanceTable().emplace(serviceId, std::move(engine));
}

NyxSharedPtr<KALOReliableMessaging> KALOReliableMessaging::getInstance(unsigned int serviceId)
{
    std::lock_guard lock(instanceTableMutex());
    auto const found = instanceTable().find(serviceId);
    return found == instanceTable().end() ? NyxSharedPtr<KALOReliableMessaging>() : found->second;
}

void KALOReliableMessaging::removeInstance(unsigned int serviceId)
{
    NyxSharedPtr<KALOReliableMessaging> removed;  // released outside the lock
    std::lock_guard lock(instanceTableMutex());
    auto const found = instanceTable().find(serviceId);
    if (found == instanceTable().end())
        return;
    removed = found->second;
    instanceTable().erase(found);
}

NyxSharedPtr<KALOService> KALOReliableMessaging::strongService() const { return m_service.makeStrong(); }

void KALOReliableMessaging::onRMNotification(KALO_RMNotificationType type, NyxSharedPtr<KALOMessage> message,
                                             unsigned int number)
{
    if (auto const observer = m_observer.makeStrong())
        observer->onRMNotification(type, message, number);
}

// ---- routes ----

int KALOReliableMessaging::addNotifier(NyxWeakPtr<INetworkControllerNotifier> route, unsigned int routeId)
{
    if (!route.makeStrong())
        return 0;
    logMessage(NyxLogLevel::Info, "(addNotifier) Adding a new notifier with ID(%d) and the current default notifier ID is %d",
               routeId, m_defaultNotifierID);
    if (routeId == m_defaultNotifierID || m_connected) {
        m_sendQueueMap.try_emplace(routeId);
        m_notifierMap[routeId] = route;
    } else if (m_notifierMap.empty() && m_sendQueueMap.empty()) {
        logMessage(NyxLogLevel::Debug, "(addNotifier) Resetting the default notifier ID from %d to %d.", m_defaultNotifierID,
                   routeId);
        m_sendQueueMap[routeId];
        m_notifierMap[routeId] = route;
        setDefaultNotifierID(routeId);
    } else {
        if (!m_notifierMap.empty()) {
            unsigned int const lowest = m_notifierMap.begin()->first;
            if (!removeNotifier(m_notifierMap.begin()->second, lowest)) {
                m_notifierMap.erase(lowest);
                m_sendQueueMap.erase(lowest);
            }
        }
        m_sendQueueMap[routeId].clear();
        m_notifierMap[routeId] = route;
        setDefaultNotifierID(routeId);
        logMessage(NyxLogLevel::Warn, "(addNotifier) Not login but there exist at least one notifier.");
    }
    displayNotiferMap();
    return 1;
}

int KALOReliableMessaging::removeNotifier(NyxWeakPtr<INetworkControllerNotifier>, unsigned int routeId)
{
    NyxSharedPtr<INetworkControllerNotifier> const route = getNotifier(routeId);
    if (!route) {
        displayNotiferMap();
        return 0;
    }
    unsigned int* e = m_receiveErrors;
    route->getStats(e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7], e[8], e[9]);
    logMessage(NyxLogLevel::Info,
               "(removeNotifier) removing notifier id = %d and the current default id is %d.  There are %u notifier(s) "
               "left in the map.",
               routeId, m_defaultNotifierID, static_cast<unsigned int>(m_notifierMap.size()));
    if (routeId == m_defaultNotifierID || !m_connected || !sendCurrentSendQueueToDefaultNotifier(routeId))
        moveToOffline(routeId);
    m_notifierMap.erase(routeId);
    m_sendQueueMap.erase(routeId);
    for (auto const& [key, pair] : m_rmInfoMap) {
        if (pair->getCurrentNotifierID() != routeId || routeId == m_defaultNotifierID)
            continue;
        pair->setCurrentNotifierID(m_defaultNotifierID);
        pair->setUseNotifierType(KALO_UseAnyNotifier);
        logMessage(NyxLogLevel::Info, "(removeNotifier) %s:%s setting RMInfo to use any notifier", pair->localUser().c_str(),
                   pair->targetUser().c_str());
    }
    logMessage(NyxLogLevel::Info,
               "(removeNotifier) removing notifier id = %d and the current default id is %d.  There are %u notifier(s) "
               "left in the map after deleting the notifier id.",
               routeId, m_defaultNotifierID, static_cast<unsigned int>(m_notifierMap.size()));
    displayNotiferMap();
    return 1;
}

NyxSharedPtr<INetworkControllerNotifier> KALOReliableMessaging::getNotifier(unsigned int routeId) const
{
    auto const found = m_notifierMap.find(routeId);
    return found == m_notifierMap.end() ? NyxSharedPtr<INetworkControllerNotifier>() : found->second.makeStrong();
}

void KALOReliableMessaging::setDefaultNotifierID(unsigned int routeId)
{
    logMessage(NyxLogLevel::Debug, "(setDefaultNotifierID) new default ID(%d) and the current default notifier ID is %d.",
               routeId, m_defaultNotifierID);
    if (routeId == m_defaultNotifierID)
        return;
    for (auto const& [key, pair] : m_rmInfoMap) {
        pair->setCurrentNotifierID(routeId);
        pair->setUseNotifierType(KALO_UseAnyNotifier);
        logMessage(NyxLogLevel::Info, "(setDefaultNotifierID) %s:%s setting RMInfo to use any notifier",
                   pair->localUser().c_str(), pair->targetUser().c_str());
    }
    m_defaultNotifierID = routeId;
}

// ---- connection state ----

void KALOReliableMessaging::connectionStateChanged(KALO_ConnectionState state)
{
    static char const* const lines[] = {"(connectionStateChanged) PrlS_Offline state.",
                                        "(connectionStateChanged) PrlS_Connecting state.",
                                        "(connectionStateChanged) PrlS_LoggingIn state.",
                                        "(connectionStateChanged) PrlS_Online state.",
                                        "(connectionStateChanged) PrlS_LoggingOff state."};
    int const index = static_cast<int>(state);
    logMessage(NyxLogLevel::Info, "%s", index >= 0 && index <= 4 ? lines[index] : "(connectionStateChanged) unknown state.");
    switch (state) {
    case PrlS_Offline:
        connected(0);
        resetStat();
        m_lastDisconnectTime = KALORMNow();
        break;
    case PrlS_Online:
        connected(1);
        break;
    default:
        break;
    }
}

void KALOReliableMessaging::connected(int value)
{
    if (value == m_connected)
        return;
    m_connected = value;
    if (!value) {
        logMessage(NyxLogLevel::Info, "(connected) user is not login");
        doDisconnectProcessing();
    } else {
        logMessage(NyxLogLevel::Info, "(connected) user is login");
        doConnectProcessing();
    }
}

void KALOReliableMessaging::doConnectProcessing()
{
    logMessage(NyxLogLevel::Info, "(doConnectProcessing) %s", startMarker);
    long long const now = KALORMNow();
    bool same = false;
    if (auto const owner = strongService()) {
        m_previousLoginUser = m_currentLoginUser;
        m_hasPreviousLoginUser = m_hasCurrentLoginUser;
        m_currentLoginUser = rmText(owner->identity() ? owner->identity()->username() : NyxSharedPtr<NyxString>());
        m_hasCurrentLoginUser = true;
        same = m_hasPreviousLoginUser && m_previousLoginUser == m_currentLoginUser;
    }
    bool newSession = false;
    if (m_lastDisconnectTime == 0) {
        logMessage(NyxLogLevel::Info, "(doConnectProcessing) this is the first time connecting.");
        newSession = true;
    } else {
        long long const limit = static_cast<long long>(m_settings->logOutTimeOut()) * 1000000;
        if (now - m_lastDisconnectTime < limit) {
            logMessage(NyxLogLevel::Info,
                       "(doConnectProcessing) the previous login time and the current login time is less than %d seconds.",
                       m_settings->logOutTimeOut());
            stopTimerTqm();
            if (same) {
                logMessage(NyxLogLevel::Info, "(doConnectProcessing) current and previous login user are the same.");
                if (!m_offlineQueue.empty()) {
                    logMessage(NyxLogLevel::Info, "(doConnectProcessing) send %u item(s) from the offline queue to main notifier.",
                               static_cast<unsigned int>(m_offlineQueue.size()));
                    moveOfflineToDefaultNotifier();
                }
            } else {
                logMessage(NyxLogLevel::Info, "(doConnectProcessing) current and previous login user are not the same.");
                if (!m_offlineQueue.empty())
                    logMessage(NyxLogLevel::Info, "(doConnectProcessing) %u item(s) from the offline queue from the previous user.",
                               static_cast<unsigned int>(m_offlineQueue.size()));
                failOfflineQueue();
                forgetPairs();
                newSession = true;
            }
        } else {
            logMessage(NyxLogLevel::Info,
                       "(doConnectProcessing) the previous login time and the current login time is greater than or equal to "
                       "%d seconds.",
                       m_settings->logOutTimeOut());
            failOfflineQueue();
            if (!same) {
                forgetPairs();
                newSession = true;
            }
        }
    }
    if (newSession) {
        logMessage(NyxLogLevel::Info, "(doConnectProcessing) need to generate a session ID.");
        setRMInfoWithNewSessionID();
    }
    logMessage(NyxLogLevel::Info, "(doConnectProcessing) %s", stopMarker);
}

void KALOReliableMessaging::doDisconnectProcessing()
{
    logMessage(NyxLogLevel::Info, "(doDisconnectProcessing) %s", startMarker);
    displayAllContainers();
    for (auto const& [key, pair] : m_rmInfoMap) {
        SendContainer waiting;
        pair->getAllItemsFromWaiting(waiting);
        if (!waiting.empty()) {
            logMessage(NyxLogLevel::Info,
                       "(doDisconnectProcessing) %s:%s has %u item(s) in the waiting ACK queue.  Those messages will be "
                       "move to offline queue.",
                       pair->localUser().c_str(), pair->targetUser().c_str(), static_cast<unsigned int>(waiting.size()));
            logMessage(NyxLogLevel::Info, "(doDisconnectProcessing) waiting ACK queue content:");
        }
        for (auto const& entry : waiting) {
            logMessage(NyxLogLevel::Info, "  message (%u/%u) msgSeq (0x%X;0x%X)", entry->getMessage()->header.service,
                       static_cast<unsigned int>(entry->getMessage()->header.status), entry->seqID(), entry->seqSession());
            moveToOffline(entry->getMessage());
        }
        pair->reInitialize();
    }
    if (!m_notifierMap.empty())
        logMessage(NyxLogLevel::Info, "(doDisconnectProcessing) there are %u notifier item(s) left and it will remove.",
                   static_cast<unsigned int>(m_notifierMap.size()));
    while (!m_notifierMap.empty()) {
        unsigned int const id = m_notifierMap.begin()->first;
        if (removeNotifier(m_notifierMap.begin()->second, id))
            continue;
        logMessage(NyxLogLevel::Error, "(doDisconnectProcessing) notifier ID(%u) is invalid", id);
        m_notifierMap.erase(id);
        if (m_sendQueueMap.count(id)) {
            moveToOffline(id);
            m_sendQueueMap.erase(id);
        }
    }
    if (!m_offlineQueue.empty()) {
        logMessage(NyxLogLevel::Info, "(doDisconnectProcessing) offline queue content:");
        setTimerTqm(static_cast<long long>(m_timerTqm) * 1000000);
    }
    logMessage(NyxLogLevel::Info, "(doDisconnectProcessing) %s", stopMarker);
}

// A new session differs from the session of every pair in the table (bounded by the pair limit);
// the sessions of pairs forgotten are not kept.
unsigned int KALOReliableMessaging::generateSessionID() const
{
    auto const live = [this](unsigned int session) {
        return std::any_of(m_rmInfoMap.begin(), m_rmInfoMap.end(),
                           [session](auto const& entry) { return entry.second->getCurrentSeqSession() == session; });
    };
    unsigned int candidate = 0;
    do {
        unsigned int const a = static_cast<unsigned int>(NyxPseudoRandom::rand());
        unsigned int const b = static_cast<unsigned int>(NyxPseudoRandom::rand());
        candidate = (b << 16) | (a & 0xFFFFu);
        // A receiver treats session 0 as "not sequenced": never hand it out.
    } while (candidate == 0 || live(candidate));
    return candidate;
}

void KALOReliableMessaging::setRMInfoWithNewSessionID()
{
    for (auto const& [key, pair] : m_rmInfoMap) {
        logMessage(NyxLogLevel::Info, "(setRMInfoWithNewSessionID) updating %s settings:", key.c_str());
        pair->setSeqSession(generateSessionID());
    }
}

void KALOReliableMessaging::enable(int value)
{
    logMessage(NyxLogLevel::Info, "(enable) %s", startMarker);
    int const old = m_enable;
    m_enable = value;
    logMessage(NyxLogLevel::Info, value ? "(enable) reliable messaging feature is enable"
                                        : "(enable) reliable messaging feature is disable");
    if (old != value && !value) {
        m_offlineQueue.clear();
        for (auto const& [key, pair] : m_rmInfoMap) {
            logMessage(NyxLogLevel::Info, "(enable) (%s:%s) %s", pair->localUser().c_str(), pair->targetUser().c_str(),
                       startMarker);
            pair->displayAllContainers();
            pair->resetToDisable();
            pair->displayAllContainers();
            logMessage(NyxLogLevel::Debug, "(enable) (%s:%s) %s", pair->localUser().c_str(), pair->targetUser().c_str(),
                       stopMarker);
        }
    }
    logMessage(NyxLogLevel::Info, "(enable) %s", stopMarker);
}

// ---- the offline queue ----

int KALOReliableMessaging::moveToOffline(NyxSharedPtr<KALOMessage> message)
{
    if (!m_enable)
        return 1;
    if (!message || !isSupportedCommand(message->header.service))
        return 0;
    if (m_offlineQueue.size() >= s_offlineLimit) {
        logMessage(NyxLogLevel::Warn, "(moveToOffline) the offline queue holds %u messages; dropping the oldest.",
                   static_cast<unsigned int>(m_offlineQueue.size()));
        reportFailed(m_offlineQueue.front());
        m_offlineQueue.erase(m_offlineQueue.begin());
    }
    m_offlineQueue.push_back(std::move(message));
    return 1;
}

int KALOReliableMessaging::moveToOffline(SendQueueEntry const& entry)
{
    if (!m_enable || !entry || !entry->getMessage())
        return 0;
    return moveToOffline(entry->getMessage());
}

int KALOReliableMessaging::moveToOffline(unsigned int routeId)
{
    auto const queue = m_sendQueueMap.find(routeId);
    if (!m_enable) {
        if (queue != m_sendQueueMap.end())
            queue->second.clear();
        return 1;
    }
    if (queue == m_sendQueueMap.end())
        return 0;
    displaySendQueueMap();
    if (queue->second.empty()) {
        logMessage(NyxLogLevel::Debug, "(moveToOffline) notifier id (%d) does not have any message to be moved to off line.",
                   routeId);
        return 1;
    }
    SendContainer const entries = std::move(queue->second);
    queue->second.clear();
    logMessage(NyxLogLevel::Debug, "(moveToOffline) about to move %d message(s) from notifier id = %d to offline.",
               static_cast<int>(entries.size()), routeId);
    int moved = 0;
    for (auto const& entry : entries) {
        KALOMessage const& m = *entry->getMessage();
        if (!isSupportedCommand(m.header.service)) {
            logMessage(NyxLogLevel::Debug, "(moveToOffline) this message (%u/%u) does not support reliable messaging.",
                       m.header.service, static_cast<unsigned int>(m.header.status));
            continue;
        }
        logMessage(NyxLogLevel::Debug, "(moveToOffline) this message (%u/%u) supports reliable messaging.", m.header.service,
                   static_cast<unsigned int>(m.header.status));
        entry->setObject({});
        entry->setState(KALO_PRLN_LOGOFF);
        moveToOffline(entry);
        ++moved;
    }
    logMessage(NyxLogLevel::Debug, "(moveToOffline) only moved %d message(s) from notifier id = %d to offline.", moved, routeId);
    return 1;
}

// The offline queue goes out oldest first: sequenced messages by their number within their
// session, then those that never got one. Without a route it stays, for the next connection or
// the offline timer.
void KALOReliableMessaging::moveOfflineToDefaultNotifier()
{
    if (!m_connected || m_offlineQueue.empty())
        return;
    NyxSharedPtr<INetworkControllerNotifier> const route = getNotifier(m_defaultNotifierID);
    if (!route) {
        logMessage(NyxLogLevel::Warn, "(moveOfflineToDefaultNotifier) no default notifier; %u message(s) stay offline.",
                   static_cast<unsigned int>(m_offlineQueue.size()));
        return;
    }
    std::vector<NyxSharedPtr<KALOMessage>> waiting = std::move(m_offlineQueue);
    m_offlineQueue.clear();
    sortBySequence(waiting);
    for (auto const& message : waiting) {
        if (!isSupportedCommand(message->header.service))
            continue;
        logMessage(NyxLogLevel::Debug,
                   "(moveOfflineToDefaultNotifier) sending messge (%d/%d)  from offline to default notifier id (%d).",
                   message->header.service, message->header.status, m_defaultNotifierID);
        route->onSendMessage(message);
    }
}

int KALOReliableMessaging::sendCurrentSendQueueToDefaultNotifier(unsigned int routeId)
{
    if (routeId == m_defaultNotifierID) {
        logMessage(NyxLogLevel::Debug, "(sendCurrentSendQueueToDefaultNotifier) the current and default notifier id are the same");
        return 0;
    }
    NyxSharedPtr<INetworkControllerNotifier> const route = getNotifier(m_defaultNotifierID);
    if (!route) {
        logMessage(NyxLogLevel::Debug, "(sendCurrentSendQueueToDefaultNotifier) cannot get the default notifier.");
        return 0;
    }
    auto const queue = m_sendQueueMap.find(routeId);
    if (queue == m_sendQueueMap.end())
        return 1;
    SendContainer const entries = std::move(queue->second);
    queue->second.clear();
    if (!entries.empty())
        logMessage(NyxLogLevel::Debug,
                   "(sendCurrentSendQueueToDefaultNotifier) move %d message(s) from notifier id = %d to default notifier id = %d",
                   static_cast<int>(entries.size()), routeId, m_defaultNotifierID);
    for (auto const& entry : entries)
        route->onResendMessage(entry->getMessage(), {}, {});
    return 1;
}

int KALOReliableMessaging::sendMessageToDefaultNotifier(unsigned int routeId, NyxSharedPtr<KALOMessage> message)
{
    if (routeId == m_defaultNotifierID) {
        logMessage(NyxLogLevel::Debug, "(sendMessageToDefaultNotifier) the current and default notifier id are the same");
        moveToOffline(message);
        return 0;
    }
    NyxSharedPtr<INetworkControllerNotifier> const route = getNotifier(m_defaultNotifierID);
    if (!route) {
        logMessage(NyxLogLevel::Debug, "(sendMessageToDefaultNotifier) cannot get the default notifier.");
        moveToOffline(message);
        return 0;
    }
    route->onResendMessage(message, {}, {});
    return 1;
}

void KALOReliableMessaging::timerTqm(unsigned int seconds)
{
    logMessage(NyxLogLevel::Debug, "(timerTqm) current logout timer is %d and the new logout timer is %d.", m_timerTqm, seconds);
    m_timerTqm = seconds;
}

void KALOReliableMessaging::setTimerTqm(long long microseconds)
{
    logMessage(NyxLogLevel::Debug, "(setTimerTqm) start Tqm timer.");
    if (!m_tqmTimer)
        m_tqmTimer = new NyxTimer(NyxWeakPtr<NyxEventListener>(this), TimerEventTqm, 0);
    m_tqmTimer->setIntervalSeconds(microseconds / 1000000.0);
    m_tqmTimer->start();
}

void KALOReliableMessaging::stopTimerTqm()
{
    logMessage(NyxLogLevel::Debug, "(stopTimerTqm) stop Tqm timer.");
    if (m_tqmTimer)
        m_tqmTimer->stop();
}

void KALOReliableMessaging::processEvent(NyxSharedPtr<NyxEvent> event)
{
    if (event && event->eventCode() == TimerEventTqm)
        handleTimerEventTqm();
}

void KALOReliableMessaging::handleTimerEventTqm()
{
    logMessage(NyxLogLevel::Debug, "(handleTimerEventTqm) emptying the off line queue (%d).",
               static_cast<int>(m_offlineQueue.size()));
    stopTimerTqm();
    failOfflineQueue();
}

// A message that the offline queue lets go never reached its contact: its sender is told, as of
// one that was never acknowledged.
void KALOReliableMessaging::reportFailed(NyxSharedPtr<KALOMessage> const& message)
{
    if (message && message->header.service == SVC_USER_HAS_MSG)
        onRMNotification(KALO_RMNeverAcknowledged, message, message->reliableMessagingNumber);
}

void KALOReliableMessaging::failOfflineQueue()
{
    std::vector<NyxSharedPtr<KALOMessage>> const dropped = std::move(m_offlineQueue);
    m_offlineQueue.clear();
    for (auto const& message : dropped)
        reportFailed(message);
}
