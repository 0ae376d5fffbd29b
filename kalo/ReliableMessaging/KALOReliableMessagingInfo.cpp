#include "kalo/ReliableMessaging/KALOReliableMessagingInfo.h"

#include "kalo/Records/KALOReliableMessagingSettings.h"
#include "kalo/ReliableMessaging/KALOReliableMessaging.h"

#include <algorithm>
#include <climits>
#include <cstdint>

char const* const KALOReliableMessagingInfo::TimerEventTs = "KALOReliableMessagingInfo::TimerEventTs";
char const* const KALOReliableMessagingInfo::TimerEventTur = "KALOReliableMessagingInfo::TimerEventTur";
char const* const KALOReliableMessagingInfo::TimerEventTg = "KALOReliableMessagingInfo::TimerEventTg";

KALOReliableMessagingInfo::KALOReliableMessagingInfo(NyxWeakPtr<KALOReliableMessaging> engine, std::string localUser,
                                                     std::string targetUser, unsigned int seqSession)
    : m_localUser(std::move(localUser)),
      m_targetUser(std::move(targetUser)),
      m_seqSession(seqSession),
      m_engine(std::move(engine)),
      m_creationTime(KALORMNow())
{
    KALOReliableMessagingSettings defaults;
    setTimeoutResend(defaults.sendTimeOut());
    setTimeoutUIRetries(defaults.uiRetriesTimeOut());
    setTimeoutGiveUp(defaults.giveUpTimeOut());
    setNMaxRetries(defaults.numberRetries());
    m_minSizeReceiveQueue = defaults.minSizeReceiveQueue();
    m_maxSizeReceiveQueue = defaults.maxSizeReceiveQueue();
    m_showUIRetries = defaults.showUIRetries();
    m_showUIGiveUp = defaults.showUIGiveUp();
    m_addResendField = defaults.enableAddResendField();
    m_minimizeWarning = defaults.enableMinimizeTooManyRetriesWarning();
    m_failuresThreshold = defaults.numberOfUIRetriesFailure();
    m_successesThreshold = defaults.numberOfUIRetriesSuccess();
    logMessage(NyxLogLevel::Debug, "(KALOReliableMessagingInfo) constructor %s:%s, %.3f sec", m_localUser.c_str(),
               m_targetUser.c_str(), since(KALORMNow()));
    resetStat();
}

KALOReliableMessagingInfo::~KALOReliableMessagingInfo()
{
    stopTimerTs();
    stopTimerTur();
    stopTimerTg();
}

NyxSharedPtr<KALOReliableMessaging> KALOReliableMessagingInfo::engine() const { return m_engine.makeStrong(); }

void KALOReliableMessagingInfo::getNextMsgSeq(unsigned int& seqID, unsigned int& seqSession)
{
    seqID = m_seqCounter++;
    seqSession = m_seqSession;
}

void KALOReliableMessagingInfo::setSeqSession(unsigned int seqSession)
{
    m_seqSession = seqSession;
    m_seqCounter = 0;
    m_waiting.clear();
    stopTimerTs();
}

void KALOReliableMessagingInfo::setLastReceivedGood(unsigned int seqID, unsigned int seqSession, long long time)
{
    m_lastGoodSeqID = seqID;
    m_lastGoodSeqSession = seqSession;
    m_lastGoodTime = time;
}

void KALOReliableMessagingInfo::setTimeoutResend(unsigned int seconds)
{
    logMessage(NyxLogLevel::Debug,
               "(setTimeoutResend) %s:%s current time out resend timer is %d and the new time out resend timer is %d.",
               m_localUser.c_str(), m_targetUser.c_str(), m_timeoutResend, seconds);
    m_timeoutResend = seconds;
    double const r = seconds;
    bucket(5).upper = r;
    bucket(6) = {r, 2 * r};
    bucket(7) = {2 * r, 2 * r + m_timeoutUIRetries};
}

void KALOReliableMessagingInfo::setTimeoutUIRetries(unsigned int seconds)
{
    m_timeoutUIRetries = seconds;
    bucket(7).upper = 2.0 * m_timeoutResend + seconds;
}

void KALOReliableMessagingInfo::setTimeoutGiveUp(unsigned int seconds)
{
    logMessage(NyxLogLevel::Debug,
               "(setTimeoutGiveUp) %s:%s current time out give up timer is %d and the new time out give up timer is %d.",
               m_localUser.c_str(), m_targetUser.c_str(), m_timeoutGiveUp, seconds);
    m_timeoutGiveUp = seconds;
}

void KALOReliableMessagingInfo::setNMaxRetries(unsigned int retries)
{
    logMessage(NyxLogLevel::Debug,
               "(setNMaxRetries) %s:%s current value for max retries is %d and the new value max retries is %d.",
               m_localUser.c_str(), m_targetUser.c_str(), m_maxRetries, retries);
    m_maxRetries = retries;
}

void KALOReliableMessagingInfo::receiveACKorMaxRetries(int gotAck)
{
    if (gotAck) {
        if (++m_ackRun >= m_successesThreshold) {
            m_uiRetriesWarningsOn = 1;
            m_failureCount = 0;
        }
        return;
    }
    if (++m_failureCount > m_failuresThreshold)
        m_uiRetriesWarningsOn = 0;
    m_ackRun = 0;
}

int KALOReliableMessagingInfo::getShowUIRetries() const
{
    if (!m_showUIRetries || !m_minimizeWarning)
        return m_showUIRetries;
    return m_uiRetriesWarningsOn ? m_showUIRetries : 0;
}

void KALOReliableMessagingInfo::rmNotification(KALO_RMNotificationType type, NyxSharedPtr<KALOMessage> message,
                                               unsigned int number)
{
    if (auto const owner = engine())
        owner->onRMNotification(type, message, number);
}

// ---- containers ----

SendQueueEntry KALOReliableMessagingInfo::find(SendContainer const& container, unsigned int seqID, unsigned int seqSession)
{
    for (auto const& entry : container)
        if (entry && entry->hasMsgSeq(seqID, seqSession))
            return entry;
    return {};
}

SendQueueEntry KALOReliableMessagingInfo::erase(SendContainer& container, unsigned int seqID, unsigned int seqSession)
{
    auto const found = std::find_if(container.begin(), container.end(),
                                    [&](SendQueueEntry const& e) { return e && e->hasMsgSeq(seqID, seqSession); });
    if (found == container.end())
        return {};
    SendQueueEntry entry = std::move(*found);
    container.erase(found);
    return entry;
}

bool KALOReliableMessagingInfo::append(SendContainer& container, SendQueueEntry entry)
{
    if (!entry || find(container, entry->seqID(), entry->seqSession()))
        return false;
    container.push_back(std::move(entry));
    return true;
}

void KALOReliableMessagingInfo::addToNyxEvent(unsigned int seqID, unsigned int seqSession, SendQueueEntry const& entry,
                                              int isP2P)
{
    if (!entry)
        return;
    append(m_waitingForNyxEvent, entry);
    logMessage(NyxLogLevel::Debug,
               "(addToNyxEvent) adding msgSeq (0x%X;0x%X) into waiting for Nyx event queue.  The size of for Nyx event "
               "queue after adding the current msgSeq is %u.",
               seqID, seqSession, static_cast<unsigned int>(m_waitingForNyxEvent.size()));
    long long const now = KALORMNow();  // one reading for the round trip and the statistics
    entry->setHandedTime(now);
    if (entry->getResendCount() == 0 || entry->getStartSeqRoundTripTime() == 0)
        entry->startSeqRoundTripTime(now);
    updateSendRMsg(entry->msgSeqKey(), entry->getResendCount(), isP2P, now);
}

SendQueueEntry KALOReliableMessagingInfo::getFromWaitingForNyxEvent(unsigned int seqID, unsigned int seqSession)
{
    SendQueueEntry entry = find(m_waitingForNyxEvent, seqID, seqSession);
    if (entry)
        logMessage(NyxLogLevel::Debug,
                   "(getFromWaitingForNyxEvent) retrieving msgSeq (0x%X;0x%X) from waiting for Nyx event queue.", seqID,
                   seqSession);
    return entry;
}

SendQueueEntry KALOReliableMessagingInfo::removeFromWaitingForNyxEvent(unsigned int seqID, unsigned int seqSession)
{
    SendQueueEntry entry = erase(m_waitingForNyxEvent, seqID, seqSession);
    if (entry)
        logMessage(NyxLogLevel::Debug,
                   "(removeFromWaitingForNyxEvent) removing msqSeq (0x%X;0x%X) from waiting for Nyx event queue.  The "
                   "size of waiting for Nyx event queue after deleting the current msgSeq is %u.",
                   seqID, seqSession, static_cast<unsigned int>(m_waitingForNyxEvent.size()));
    return entry;
}

void KALOReliableMessagingInfo::addToWaiting(unsigned int seqID, unsigned int seqSession, SendQueueEntry entry)
{
    if (!entry)
        return;
    // The write reported now was handed over moments ago in the same call: its clock reading serves.
    if (entry->handedTime() != 0)
        entry->setTimeResendTimeoutSec(m_timeoutResend, entry->handedTime());
    else
        entry->setTimeResendTimeoutSec(m_timeoutResend);
    // A Ts still armed from an earlier message fires no later than this one is due; its run
    // re-arms for the rest. Re-arming it for every message would cost a timer-manager round trip.
    if (m_waiting.empty() && !(m_tsDueTime != 0 && m_tsDueTime <= entry->resendTime())) {
        stopTimerTs();
        setTimerTs(static_cast<long long>(m_timeoutResend) * 1000000);
    }
    append(m_waiting, std::move(entry));
    logMessage(NyxLogLevel::Debug,
               "(addToWaiting) adding msgSeq (0x%X;0x%X) into waiting ACK queue.  The size of waiting ACK queue after "
               "adding the current msgSeq is %u.",
               seqID, seqSession, static_cast<unsigned int>(m_waiting.size()));
}

SendQueueEntry KALOReliableMessagingInfo::getFromWaiting(unsigned int seqID, unsigned int seqSession)
{
    SendQueueEntry entry = find(m_waiting, seqID, seqSession);
    if (entry)
        logMessage(NyxLogLevel::Debug, "(getFromWaiting) retrieving msgSeq (0x%X;0x%X) from waiting ACK queue.", seqID,
                   seqSession);
    return entry;
}

SendQueueEntry KALOReliableMessagingInfo::removeFromWaiting(unsigned int seqID, unsigned int seqSession)
{
    SendQueueEntry entry = erase(m_waiting, seqID, seqSession);
    if (!entry)
        return entry;
    logMessage(NyxLogLevel::Debug,
               "(removeFromWaiting) removing msqSeq (0x%X;0x%X) from waiting ACK queue.  The size of waiting ACK queue "
               "after deleting the current msgSeq is %u.",
               seqID, seqSession, static_cast<unsigned int>(m_waiting.size()));
    return entry;  // Ts stays armed: its run finds the container empty and stops
}

void KALOReliableMessagingInfo::addToResend(unsigned int seqID, unsigned int seqSession, SendQueueEntry entry)
{
    append(m_resend, entry);
    logMessage(NyxLogLevel::Debug,
               "(addToResend) adding msgSeq (0x%X;0x%X) into resend queue.  The size of the resend queue after adding "
               "the current msgSeq is %u.",
               seqID, seqSession, static_cast<unsigned int>(m_resend.size()));
}

SendQueueEntry KALOReliableMessagingInfo::getFromResend(unsigned int seqID, unsigned int seqSession)
{
    SendQueueEntry entry = find(m_resend, seqID, seqSession);
    if (entry)
        logMessage(NyxLogLevel::Debug, "(getFromResend) retrieving msgSeq (0x%X;0x%X) from resend queue.", seqID,
                   seqSession);
    return entry;
}

SendQueueEntry KALOReliableMessagingInfo::removeFromResend(unsigned int seqID, unsigned int seqSession)
{
    SendQueueEntry entry = erase(m_resend, seqID, seqSession);
    if (entry)
        logMessage(NyxLogLevel::Debug,
                   "(removeFromResend) removing msqSeq (0x%X;0x%X) from resend queue.  The size of the resend queue "
                   "after deleting the current msgSeq is %u.",
                   seqID, seqSession, static_cast<unsigned int>(m_resend.size()));
    return entry;
}

void KALOReliableMessagingInfo::addToWaitingForUIRetries(unsigned int seqID, unsigned int seqSession, SendQueueEntry entry)
{
    if (!entry)
        return;
    entry->setTimeUIRetriesTimeoutSec(m_timeoutUIRetries);
    if (m_waitingForUIRetries.empty()) {
        stopTimerTur();
        setTimerTur(static_cast<long long>(m_timeoutUIRetries) * 1000000);
    }
    append(m_waitingForUIRetries, entry);
    logMessage(NyxLogLevel::Debug,
               "(addToWaitingForUIRetries) adding msgSeq (0x%X;0x%X) into waiting for UI retries queue.  The size of "
               "waiting for UI retries queue after adding the current msgSeq is %u.",
               seqID, seqSession, static_cast<unsigned int>(m_waitingForUIRetries.size()));
}

SendQueueEntry KALOReliableMessagingInfo::getFromWaitingForUIRetries(unsigned int seqID, unsigned int seqSession)
{
    SendQueueEntry entry = find(m_waitingForUIRetries, seqID, seqSession);
    if (entry)
        logMessage(NyxLogLevel::Debug,
                   "(getFromWaitingForUIRetries) retrieving msgSeq (0x%X;0x%X) from waiting for UI retries queue.",
                   seqID, seqSession);
    return entry;
}

SendQueueEntry KALOReliableMessagingInfo::removeFromWaitingForUIRetries(unsigned int seqID, unsigned int seqSession)
{
    SendQueueEntry entry = erase(m_waitingForUIRetries, seqID, seqSession);
    if (!entry)
        return entry;
    logMessage(NyxLogLevel::Debug,
               "(removeFromWaitingForUIRetries) removing msqSeq (0x%X;0x%X) from waiting for UI retries queue.  The size "
               "of waiting for UI retries queue after deleting the current msgSeq is %u.",
               seqID, seqSession, static_cast<unsigned int>(m_waitingForUIRetries.size()));
    if (m_waitingForUIRetries.empty())
        stopTimerTur();
    return entry;
}

// Every message not yet acknowledged, once each: waiting for its write, for its
// acknowledgement, for its resend or for the user's retry.
void KALOReliableMessagingInfo::getAllItemsFromWaiting(SendContainer& out)
{
    out.clear();
    auto const take = [this, &out](SendContainer& from, char const* warning) {
        if (!from.empty())
            logMessage(NyxLogLevel::Warn, "%s", warning);
        for (auto const& entry : from)
            if (std::none_of(out.begin(), out.end(), [&](auto const& taken) { return taken->getMessage() == entry->getMessage(); }))
                out.push_back(entry);
        from.clear();
    };
    take(m_waitingForNyxEvent, "(getAllItemsFromWaiting) waiting for Nyx event vector is not empty");
    take(m_waiting, "(getAllItemsFromWaiting) waiting for ACK vector is not empty");
    stopTimerTs();
    take(m_resend, "(getAllItemsFromWaiting) resend vector is not empty");
    take(m_waitingForUIRetries, "(getAllItemsFromWaiting) UI retries vector is not empty");
    stopTimerTur();
}

void KALOReliableMessagingInfo::reInitialize()
{
    // The send side starts afresh, its messages gone to the offline queue. The receive side keeps
    // its last good message, what waits behind a gap and the give-up timer: the peer's session
    // goes on over the next connection, and forgetting where it stood would show the first
    // message to arrive then ahead of an older one still to come.
    stopTimerTs();
    m_timerTs.reset();
    m_inFlight.clear();
    resetStat();
    m_creationTime = KALORMNow();
    m_waitingForNyxEvent.clear();
    m_waiting.clear();
    m_waitingForUIRetries.clear();
    m_resend.clear();
    m_ackRun = 0;
    m_failureCount = 0;
    m_uiRetriesWarningsOn = 1;
}

void KALOReliableMessagingInfo::sendThroughEngine(unsigned int notifierID, NyxSharedPtr<KALOMessage> const& message)
{
    if (auto const owner = engine())
        owner->sendMessage(notifierID, message, KALOIdentity::make(rmString(m_localUser)),
                           KALOIdentity::make(rmString(m_targetUser)));
}

void KALOReliableMessagingInfo::resetToDisable()
{
    char const* const local = m_localUser.c_str();
    char const* const target = m_targetUser.c_str();
    logMessage(NyxLogLevel::Debug, "(resetToDisable) %s:%s begins reset", local, target);
    stopTimerTs();
    if (m_waiting.empty()) {
        logMessage(NyxLogLevel::Debug, "(resetToDisable) %s:%s waiting ack vector is empty", local, target);
    } else if (engine()) {
        logMessage(NyxLogLevel::Debug,
                   "(resetToDisable) %s:%s has %d item(s) in the waiting ack vector.  Resending the following message: ",
                   local, target, static_cast<int>(m_waiting.size()));
        for (SendContainer* container : {&m_waiting, &m_waitingForNyxEvent}) {
            while (!container->empty()) {
                SendQueueEntry const entry = container->front();
                container->erase(container->begin());
                KALOMessage const& m = *entry->getMessage();
                if (entry->isSequenced())
                    logMessage(NyxLogLevel::Debug, "(resetToDisable) %s:%s (%d/%d) (0x%X;0x%X).", local, target,
                               m.header.service, m.header.status, entry->seqID(), entry->seqSession());
                else
                    logMessage(NyxLogLevel::Debug, "(resetToDisable) %s:%s (%d/%d).", local, target, m.header.service,
                               m.header.status);
                sendThroughEngine(entry->getNotifierID(), entry->getMessage());
            }
        }
    }
    logMessage(NyxLogLevel::Debug, "(resetToDisable) %s:%s ends reset", local, target);
}
