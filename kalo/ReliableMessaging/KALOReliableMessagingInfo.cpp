#include "kalo/ReliableMessaging/KALOReliableMessagingInfo.h"

#include "kalo/Records/KALOReliableMessagingSettings.h"
#include "kalo/ReliableMessaging/KALOReliableMessaging.h"

#include <algorithm>
#include <cstdarg>

char const* const KALOReliableMessagingInfo::TimerEventTs = "KALOReliableMessagingInfo::TimerEventTs";
char const* const KALOReliableMessagingInfo::TimerEventTur = "KALOReliableMessagingInfo::TimerEventTur";
char const* const KALOReliableMessagingInfo::TimerEventTg = "KALOReliableMessagingInfo::TimerEventTg";

namespace {

char const* const startMarker = "***** start marker *****";
char const* const stopMarker = "***** stop marker *****";

}  // namespace

KALOReliableMessagingInfo::KALOReliableMessagingInfo(NyxWeakPtr<KALOReliableMessaging> engine, std::string localUser,
                                                     std::string targetUser, unsigned int seqSession)
    : m_localUser(std::move(localUser)),
      m_targetUser(std::move(targetUser)),
      m_seqSession(seqSession),
      m_engine(std::move(engine)),
      m_creationTime(KALORMNow())
{
    m_buckets = {{1, {0, 0.5}}, {2, {0.5, 1}}, {3, {1, 2}}, {4, {2, 4}}, {5, {4, 4}}, {6, {4, 8}}, {7, {8, 38}}};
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
    m_buckets[5].upper = r;
    m_buckets[6] = {r, 2 * r};
    m_buckets[7] = {2 * r, 2 * r + m_timeoutUIRetries};
}

void KALOReliableMessagingInfo::setTimeoutUIRetries(unsigned int seconds)
{
    m_timeoutUIRetries = seconds;
    m_buckets[7].upper = 2.0 * m_timeoutResend + seconds;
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
    SendQueueEntry entry = *found;
    container.erase(found);
    return entry;
}

bool KALOReliableMessagingInfo::append(SendContainer& container, SendQueueEntry const& entry)
{
    if (!entry || find(container, entry->seqID(), entry->seqSession()))
        return false;
    container.push_back(entry);
    return true;
}

void KALOReliableMessagingInfo::addToNyxEvent(unsigned int seqID, unsigned int seqSession, SendQueueEntry entry, int isP2P)
{
    if (!entry)
        return;
    append(m_waitingForNyxEvent, entry);
    logMessage(NyxLogLevel::Debug,
               "(addToNyxEvent) adding msgSeq (0x%X;0x%X) into waiting for Nyx event queue.  The size of for Nyx event "
               "queue after adding the current msgSeq is %u.",
               seqID, seqSession, static_cast<unsigned int>(m_waitingForNyxEvent.size()));
    if (entry->getResendCount() == 0 || entry->getStartSeqRoundTripTime() == 0)
        entry->startSeqRoundTripTime();
    updateSendRMsg(entry->msgSeqText(), entry->getResendCount(), isP2P);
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
    entry->setTimeResendTimeoutSec(m_timeoutResend);
    // A Ts still armed from an earlier message fires no later than this one is due; its run
    // re-arms for the rest. Re-arming it for every message would cost a timer-manager round trip.
    if (m_waiting.empty() && !(m_tsDueTime != 0 && m_tsDueTime <= entry->resendTime())) {
        stopTimerTs();
        setTimerTs(static_cast<long long>(m_timeoutResend) * 1000000);
    }
    append(m_waiting, entry);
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
    entry->stopSeqRoundTripTime();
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
    entry->stopSeqRoundTripTime();
    logMessage(NyxLogLevel::Debug,
               "(removeFromWaitingForUIRetries) removing msqSeq (0x%X;0x%X) from waiting for UI retries queue.  The size "
               "of waiting for UI retries queue after deleting the current msgSeq is %u.",
               seqID, seqSession, static_cast<unsigned int>(m_waitingForUIRetries.size()));
    if (m_waitingForUIRetries.empty())
        stopTimerTur();
    return entry;
}

void KALOReliableMessagingInfo::getAllItemsFromWaiting(SendContainer& out)
{
    out.clear();
    if (!m_waitingForNyxEvent.empty())
        logMessage(NyxLogLevel::Warn, "(getAllItemsFromWaiting) waiting for Nyx event vector is not empty");
    m_waitingForNyxEvent.clear();
    if (!m_waiting.empty())
        logMessage(NyxLogLevel::Warn, "(getAllItemsFromWaiting) waiting for ACK vector is not empty");
    out.insert(out.end(), m_waiting.begin(), m_waiting.end());
    stopTimerTs();
    m_waiting.clear();
    if (!m_resend.empty())
        logMessage(NyxLogLevel::Warn, "(getAllItemsFromWaiting) resend vector is not empty");
    m_resend.clear();
    if (!m_waitingForUIRetries.empty())
        logMessage(NyxLogLevel::Warn, "(getAllItemsFromWaiting) UI retries vector is not empty");
    out.insert(out.end(), m_waitingForUIRetries.begin(), m_waitingForUIRetries.end());
    stopTimerTur();
    m_waitingForUIRetries.clear();
}

void KALOReliableMessagingInfo::reInitialize()
{
    setLastReceivedGood(0, 0, 0);
    stopTimerTs();
    m_timerTs.reset();
    stopTimerTg();
    m_timerTg.reset();
    m_inFlight.clear();
    resetStat();
    m_creationTime = KALORMNow();
    m_receiveQueue.clear();
    m_skipped.clear();
    m_postedAhead.clear();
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

// ---- timers ----

void KALOReliableMessagingInfo::armTimer(NyxSharedPtr<NyxTimer>& timer, char const* code, double seconds)
{
    if (!timer)
        timer = new NyxTimer(NyxWeakPtr<NyxEventListener>(this), code, 0);
    timer->setIntervalSeconds(seconds < 0 ? 0 : seconds);
    timer->start();
}

void KALOReliableMessagingInfo::setTimerTs(long long microseconds)
{
    m_tsDueTime = KALORMNow() + microseconds;
    armTimer(m_timerTs, TimerEventTs, microseconds / 1000000.0);
}

void KALOReliableMessagingInfo::setTimerTur(long long microseconds)
{
    armTimer(m_timerTur, TimerEventTur, microseconds / 1000000.0);
}

void KALOReliableMessagingInfo::setTimerTg(long long dueTime)
{
    if (m_tgDueTime == 0 || m_tgDueTime > dueTime)
        m_tgDueTime = dueTime;
    long long interval = m_tgDueTime - KALORMNow();
    if (interval < 0)
        interval = 0;
    if (m_timerTg)
        m_timerTg->stop();
    armTimer(m_timerTg, TimerEventTg, interval / 1000000.0);
    logMessage(NyxLogLevel::Debug, "(setTimerTg) Tg timer will fire in %.3f sec (interval is %.3f sec)",
               interval / 1000000.0, m_timerTg->intervalSeconds());
}

void KALOReliableMessagingInfo::stopTimerTs()
{
    if (m_timerTs)
        m_timerTs->stop();
    m_tsDueTime = 0;
}

void KALOReliableMessagingInfo::stopTimerTur()
{
    if (m_timerTur)
        m_timerTur->stop();
}

void KALOReliableMessagingInfo::stopTimerTg()
{
    if (m_timerTg)
        m_timerTg->stop();
    m_tgDueTime = 0;
}

void KALOReliableMessagingInfo::processEvent(NyxSharedPtr<NyxEvent> event)
{
    char const* const code = event ? event->eventCode() : nullptr;
    char const* line = nullptr;
    void (KALOReliableMessagingInfo::*handle)() = nullptr;
    if (code == TimerEventTs) {
        line = "(processEvent==>handleTimerEventTs) (%s:%s) %s";
        handle = &KALOReliableMessagingInfo::processTsTimerEvent;
    } else if (code == TimerEventTur) {
        line = "(processEvent==>handleTimerEventTur) (%s:%s) %s";
        handle = &KALOReliableMessagingInfo::processTurTimerEvent;
    } else if (code == TimerEventTg) {
        line = "(processEvent==>TimerEventTg) (%s:%s) %s";
        handle = &KALOReliableMessagingInfo::handleTimerEventTg;
    } else {
        return;
    }
    logMessage(NyxLogLevel::Debug, line, m_localUser.c_str(), m_targetUser.c_str(), startMarker);
    (this->*handle)();
    logMessage(NyxLogLevel::Debug, line, m_localUser.c_str(), m_targetUser.c_str(), stopMarker);
}

void KALOReliableMessagingInfo::processTsTimerEvent()
{
    m_tsDueTime = 0;
    if (m_waiting.empty()) {
        stopTimerTs();
        return;
    }
    long long const now = KALORMNow();
    logMessage(NyxLogLevel::Warn,
               "(handleTimerEventTs) timer has expired and there are %d messages in the waiting for ACK vector and "
               "current time is %lld.",
               static_cast<int>(m_waiting.size()), now);
    long long next = 0;
    unsigned int resent = 0;
    unsigned int moved = 0;
    auto const owner = engine();
    unsigned int const defaultID = owner ? owner->getDefaultNotifierID() : 0;
    for (auto it = m_waiting.begin(); it != m_waiting.end();) {
        SendQueueEntry const entry = *it;
        if (entry->getState() != KALO_WAITING_FOR_ACK) {
            ++it;
            continue;
        }
        if (entry->resendTime() > now) {
            if (next == 0 || next > entry->resendTime())
                next = entry->resendTime();
            ++it;
            continue;
        }
        it = m_waiting.erase(it);
        if (!owner)
            continue;
        KALOMessage& m = *entry->getMessage();
        unsigned int const id = entry->seqID();
        unsigned int const session = entry->seqSession();
        if (entry->getResendCount() < m_maxRetries) {
            ++m_totals[0];
            ++resent;
            logMessage(NyxLogLevel::Warn,
                       "(processTsTimerEvent) re-sending message (%u/%u) with (0x%X;0x%X).  The current notifier (RM:%d, "
                       "%d) and default notifier (%d).  (now=%lld, resend time=%lld, dt=%lld)",
                       m.header.service, static_cast<unsigned int>(m.header.status), id, session, m_currentNotifierID,
                       entry->getNotifierID(), defaultID, now, entry->resendTime(), now - entry->resendTime());
            entry->setResendCount(entry->getResendCount() + 1);
            if (m_addResendField) {
                m.deleteField(KALO_FLD_RESEND_COUNT);
                m.appendFieldWithIntValue(KALO_FLD_RESEND_COUNT, entry->getResendCount());
            }
            if (entry->getResendCount() == 1)
                addToResend(id, session, entry);
            else if (!getFromResend(id, session))
                continue;
            bool const anyRoute = m_useNotifierType == KALO_UseAnyNotifier;
            unsigned int const route = anyRoute ? m_currentNotifierID : defaultID;
            logMessage(NyxLogLevel::Warn, "(processTsTimerEvent) re-sending message (%u/%u) with (0x%X;0x%X) %s (%u).",
                       m.header.service, static_cast<unsigned int>(m.header.status), id, session,
                       anyRoute ? "any notifier" : "default notifier", route);
            sendThroughEngine(route, entry->getMessage());
        } else if (getFromResend(id, session)) {
            logMessage(NyxLogLevel::Warn,
                       "(processTsTimerEvent) maximum retries for this message with (0x%X;0x%X), now moving from resend "
                       "vector to UI retries vector",
                       id, session);
            removeFromResend(id, session);
            addToWaitingForUIRetries(id, session, entry);
            ++m_totals[1];
            ++moved;
        }
    }
    logMessage(NyxLogLevel::Warn,
               "(processTsTimerEvent) total message resend (%u) and total message move to UI retries vector (%u)",
               resent, moved);
    if (next != 0) {
        setTimerTs(next - now);
        logMessage(NyxLogLevel::Warn, "(processTsTimerEvent) reset resent timer to %f seconds.", (next - now) / 1000000.0);
    } else {
        stopTimerTs();
    }
}

void KALOReliableMessagingInfo::processTurTimerEvent()
{
    if (m_waitingForUIRetries.empty()) {
        stopTimerTur();
        return;
    }
    long long const now = KALORMNow();
    logMessage(NyxLogLevel::Warn,
               "(processTurTimerEvent) timer has expired and there are %d messages in the UI retries vector and current "
               "time is %lld.",
               static_cast<int>(m_waitingForUIRetries.size()), now);
    long long next = 0;
    for (auto it = m_waitingForUIRetries.begin(); it != m_waitingForUIRetries.end();) {
        SendQueueEntry const entry = *it;
        if (entry->uiRetriesTime() > now) {
            if (next == 0 || next > entry->uiRetriesTime())
                next = entry->uiRetriesTime();
            ++it;
            continue;
        }
        receiveACKorMaxRetries(0);
        logMessage(NyxLogLevel::Warn,
                   "(processTurTimerEvent) the message with (0x%X;0x%X) never got an ACK back, about sent an event to "
                   "the app.",
                   entry->seqID(), entry->seqSession());
        if (getShowUIRetries()) {
            rmNotification(KALO_RMNeverAcknowledged, entry->getMessage(), entry->getMessage()->reliableMessagingNumber);
            ++m_totals[6];
        }
        it = m_waitingForUIRetries.erase(it);
        completeSentStatistics(entry->msgSeqText(), 8);
    }
    if (next != 0) {
        setTimerTur(next - now);
        logMessage(NyxLogLevel::Warn, "(processTurTimerEvent) reset resent timer to %f seconds.", (next - now) / 1000000.0);
    } else {
        stopTimerTur();
    }
}

void KALOReliableMessagingInfo::handleTimerEventTg()
{
    long long const now = KALORMNow();
    logMessage(NyxLogLevel::Warn, "(handleTimerEventTg) %s:%s timer expired; %u msgs in queue; t=%.3f.",
               m_localUser.c_str(), m_targetUser.c_str(), static_cast<unsigned int>(m_receiveQueue.size()), since(now));
    if (m_receiveQueue.empty()) {
        stopTimerTg();
        return;
    }
    m_tgDueTime = 0;
    giveUpOldestGap(now);
    long long due = 0;
    if (getMinGiveUpTimeoutFromReceiveQueue(due)) {
        logMessage(NyxLogLevel::Warn, "(handleTimerEventTg) setting new timer period. minGiveUpTimeout (%.3f)", since(due));
        setTimerTg(due);
    } else {
        stopTimerTg();
    }
}

void KALOReliableMessagingInfo::giveUpOldestGap(long long now)
{
    unsigned int start = 0;
    if (!findGiveUpFromReceiveQueue(now, start))
        return;
    ++m_totals[2];
    unsigned int const run = getRunCountFromReceiveQueue(start);
    logMessage(NyxLogLevel::Warn, "(handleTimerEventTg) %s:%s giving up on %u msgs, starting at seqID %u.",
               m_localUser.c_str(), m_targetUser.c_str(), run, start);
    m_totals[3] += start - m_lastGoodSeqID - 1;
    for (unsigned int skipped = m_lastGoodSeqID + 1; skipped != start && m_skipped.size() < s_historyLimit; ++skipped)
        remember(m_skipped, skipped);
    auto const owner = engine();
    bool first = true;
    for (unsigned int step = 0, s = start; step < run; ++step, ++s) {
        NyxSharedPtr<KALOQueueInfo> const entry = getFromReceiveQueue(s);
        if (!entry)
            break;
        if (entry->isHandled())
            continue;
        if (first && m_showUIGiveUp) {
            entry->getMessage()->reliableDeliveryMark = 1;
            ++m_totals[5];
        }
        first = false;
        if (!owner)
            continue;
        entry->setHandled(1);
        setLastReceivedGood(s, entry->seqSession(), entry->receivedTime());
        owner->processMessage(entry->getNotifierID(), entry->getMessage());
        logMessage(NyxLogLevel::Warn, "(handleTimerEventTg) processing M%X(%.3f)", s, since(entry->receivedTime()));
        ++m_totals[4];
    }
    logReceiveQueue(NyxLogLevel::Debug);
}

// ---- the receive queue ----

void KALOReliableMessagingInfo::sendMsgACK(std::string const& msgSeq, unsigned int resendValue, int hasResendField)
{
    logMessage(NyxLogLevel::Debug, "(sendMsgACK) sending SVC_MSGACK message");
    NyxSharedPtr<KALOMessage> const ack = buildMsgAck(m_localUser, m_targetUser, msgSeq, resendValue, hasResendField);
    auto const owner = engine();
    if (!owner)
        return;
    NyxSharedPtr<KALOIdentity> to;
    if (m_useNotifierType == KALO_UseAnyNotifier) {
        to = KALOIdentity::make(rmString(m_targetUser));
        logMessage(NyxLogLevel::Info, "(sendMsgAck) sending SVC_MSGACK message via any connection");
    } else {
        logMessage(NyxLogLevel::Info, "(sendMsgAck) sending SVC_MSGACK message via CS connection");
    }
    owner->sendMessage(ack, KALOIdentity::make(rmString(m_localUser)), to);
}

int KALOReliableMessagingInfo::isDuplicate(unsigned int seqID, NyxSharedPtr<KALOMessage> const& message, int& sameContent) const
{
    auto const found = m_receiveQueue.find(seqID);
    if (found == m_receiveQueue.end())
        return 0;
    NyxSharedPtr<KALOMessage> const queued = found->second->getMessage();
    bool mine = false;
    bool theirs = false;
    std::string_view const text = message ? rmFieldBytes(*message, KALO_FLD_MSG, &mine) : std::string_view();
    std::string_view const queuedText = queued ? rmFieldBytes(*queued, KALO_FLD_MSG, &theirs) : std::string_view();
    if (mine && theirs)
        sameContent = text == queuedText ? 1 : 0;
    return 1;
}

int KALOReliableMessagingInfo::isSeqIDOK(unsigned int seqID, long long now)
{
    int result = 1;
    if (!m_newSession && m_lastGoodTime != 0) {
        // Measured from the last good message, or from the oldest message still waiting behind a
        // gap when that came earlier: a late resend that fills one gap must not make the messages
        // already queued behind the next gap look too far ahead.
        long long reference = m_lastGoodTime;
        for (auto const& [id, entry] : m_receiveQueue)
            if (!entry->isHandled() && entry->receivedTime() < reference)
                reference = entry->receivedTime();
        long long const elapsed = now - reference;
        int const delta = static_cast<int>(seqID - m_lastGoodSeqID);
        long long const expected = static_cast<long long>(delta / 10) * 100000;
        if (elapsed < 0) {
            logMessage(NyxLogLevel::Warn, "(isSeqIDOK) the delta of the current and the last received good time is negative");
            result = 0;
        } else if (delta < 0) {
            logMessage(NyxLogLevel::Warn, "(isSeqIDOK) the delta seqID is negative");
            result = 0;
        } else if (expected > elapsed) {
            logMessage(NyxLogLevel::Warn, "(isSeqIDOK) now (%lld), lastReceivedGoodTime (%lld), dt (%lld), expected (%lld) ",
                       now, m_lastGoodTime, elapsed, expected);
            result = 0;
        }
    }
    logMessage(NyxLogLevel::Debug, "(isSeqIDOK) M%X(%.3f) Last=M%X(%.3f)* returns %d", seqID, since(now), m_lastGoodSeqID,
               since(m_lastGoodTime), result);
    return result;
}

void KALOReliableMessagingInfo::remember(std::set<unsigned int>& history, unsigned int seqID)
{
    history.insert(seqID);
    // Forget the ID furthest behind the last good one.
    while (history.size() > s_historyLimit) {
        auto oldest = history.begin();
        for (auto it = history.begin(); it != history.end(); ++it)
            if (static_cast<int>(*it - m_lastGoodSeqID) < static_cast<int>(*oldest - m_lastGoodSeqID))
                oldest = it;
        history.erase(oldest);
    }
}

void KALOReliableMessagingInfo::notePostedAhead(unsigned int seqID) { remember(m_postedAhead, seqID); }

bool KALOReliableMessagingInfo::isBehindAndDelivered(unsigned int seqID)
{
    if (m_newSession || m_lastGoodTime == 0)
        return m_postedAhead.count(seqID) > 0;
    if (static_cast<int>(seqID - m_lastGoodSeqID) > 0)
        return m_postedAhead.count(seqID) > 0;
    // At or behind the last good message: delivered unless it was given up without arriving.
    return m_skipped.erase(seqID) == 0;
}

int KALOReliableMessagingInfo::addToReceiveQueue(unsigned int notifierID, unsigned int seqID, unsigned int seqSession,
                                                 NyxSharedPtr<KALOMessage> message)
{
    int sameContent = 0;
    if (isDuplicate(seqID, message, sameContent))
        return 0;
    NyxSharedPtr<KALOQueueInfo> entry(new KALOQueueInfo(notifierID, message, {}));
    entry->setTimeGiveupTimeoutSec(m_timeoutGiveUp);
    setTimerTg(entry->giveUpTime());
    entry->setMsgSeq(seqID, seqSession);
    entry->setReceivedTime(KALORMNow());
    m_receiveQueue[seqID] = entry;
    logMessage(NyxLogLevel::Debug, "(addToReceiveQueue) %s:%s (0x%X;0x%X)", m_localUser.c_str(), m_targetUser.c_str(),
               seqID, seqSession);
    std::vector<unsigned int> unhandled;
    if (getListUnhandledReceiveQueue(unhandled) > static_cast<int>(s_receiveQueueHardLimit)) {
        logMessage(NyxLogLevel::Warn, "(addToReceiveQueue) %s:%s more than %u messages wait behind a gap; giving it up.",
                   m_localUser.c_str(), m_targetUser.c_str(), static_cast<unsigned int>(s_receiveQueueHardLimit));
        giveUpOldestGap(KALORMNow() + static_cast<long long>(m_timeoutGiveUp) * 1000000);
    }
    return 0;
}

NyxSharedPtr<KALOQueueInfo> KALOReliableMessagingInfo::getFromReceiveQueue() const
{
    return m_receiveQueue.empty() ? NyxSharedPtr<KALOQueueInfo>() : m_receiveQueue.begin()->second;
}

NyxSharedPtr<KALOQueueInfo> KALOReliableMessagingInfo::getFromReceiveQueue(unsigned int seqID) const
{
    auto const found = m_receiveQueue.find(seqID);
    return found == m_receiveQueue.end() ? NyxSharedPtr<KALOQueueInfo>() : found->second;
}

int KALOReliableMessagingInfo::removeFromReceiveQueue(unsigned int seqID)
{
    if (!m_receiveQueue.erase(seqID))
        return 0;
    logMessage(NyxLogLevel::Debug, "(removeFromReceiveQueue) %s:%s (0x%X;0x%X)", m_localUser.c_str(),
               m_targetUser.c_str(), seqID, m_lastGoodSeqSession);
    return 1;
}

int KALOReliableMessagingInfo::removeHandledFromReceiveQueue()
{
    int removed = 0;
    for (auto it = m_receiveQueue.begin(); it != m_receiveQueue.end();) {
        if (it->second->isHandled()) {
            it = m_receiveQueue.erase(it);
            ++removed;
        } else {
            ++it;
        }
    }
    return removed;
}

void KALOReliableMessagingInfo::trimReceiveQueue()
{
    unsigned int oldest = 0;
    if (m_receiveQueue.size() > m_maxSizeReceiveQueue && getOldestHandledFromReceiveQueue(oldest))
        removeFromReceiveQueue(oldest);
}

int KALOReliableMessagingInfo::getOldestHandledFromReceiveQueue(unsigned int& seqID) const
{
    long long const now = KALORMNow();
    NyxSharedPtr<KALOQueueInfo> oldest;
    for (auto const& [id, entry] : m_receiveQueue)
        if (entry->isHandled() && entry->receivedTime() < now && (!oldest || entry->receivedTime() < oldest->receivedTime()))
            oldest = entry;
    if (!oldest)
        return 0;
    seqID = oldest->seqID();
    logMessage(NyxLogLevel::Debug, "(getOldestHandledFromReceiveQueue) %s:%s oldest handled is M%X(%.3f)*",
               m_localUser.c_str(), m_targetUser.c_str(), seqID, since(oldest->receivedTime()));
    return 1;
}

namespace {

// The receive queue's entries in circular order from the last good ID (that entry first when
// present, else from the lowest key).
template <class Map, class Visit>
void walkCircular(Map const& queue, unsigned int lastGood, bool includeLastGood, Visit visit)
{
    auto const start = queue.find(lastGood);
    if (start == queue.end()) {
        for (auto const& item : queue)
            if (!visit(item.second))
                return;
        return;
    }
    auto it = start;
    if (!includeLastGood)
        ++it;
    for (; it != queue.end(); ++it)
        if (!visit(it->second))
            return;
    for (it = queue.begin(); it != start; ++it)
        if (!visit(it->second))
            return;
}

}  // namespace

int KALOReliableMessagingInfo::getListUnhandledReceiveQueue(std::vector<unsigned int>& out) const
{
    out.clear();
    if (m_receiveQueue.empty() || m_newSession)
        return 0;
    walkCircular(m_receiveQueue, m_lastGoodSeqID, true, [&](NyxSharedPtr<KALOQueueInfo> const& entry) {
        if (!entry->isHandled())
            out.push_back(entry->seqID());
        return true;
    });
    return static_cast<int>(out.size());
}

int KALOReliableMessagingInfo::findGiveUpFromReceiveQueue(long long now, unsigned int& seqID)
{
    bool found = false;
    bool haveFirst = false;
    unsigned int first = 0;
    walkCircular(m_receiveQueue, m_lastGoodSeqID, false, [&](NyxSharedPtr<KALOQueueInfo> const& entry) {
        if (entry->isHandled())
            return true;
        if (!haveFirst) {
            haveFirst = true;
            first = entry->seqID();
        }
        if (entry->giveUpTime() > now)
            return true;
        if (first != entry->seqID())
            logMessage(NyxLogLevel::Warn,
                       "(findGiveUpFromReceiveQueue) sequence ID (%u) is the first unhandled and sequence ID (%u) is "
                       "unhandled and timed out.",
                       first, entry->seqID());
        found = true;
        return false;
    });
    if (found)
        seqID = first;
    return found ? 1 : 0;
}

int KALOReliableMessagingInfo::getMinGiveUpTimeoutFromReceiveQueue(long long& dueTime) const
{
    dueTime = 0;
    for (auto const& [id, entry] : m_receiveQueue)
        if (!entry->isHandled() && (dueTime == 0 || entry->giveUpTime() < dueTime))
            dueTime = entry->giveUpTime();
    return dueTime != 0 ? 1 : 0;
}

unsigned int KALOReliableMessagingInfo::getRunCountFromReceiveQueue(unsigned int seqID) const
{
    if (!m_receiveQueue.count(seqID))
        return 0;
    unsigned int run = 1;
    for (unsigned int s = seqID + 1; s != seqID && m_receiveQueue.count(s); ++s)
        ++run;
    return run;
}

void KALOReliableMessagingInfo::postInOrder(NyxSharedPtr<KALOQueueInfo> const& entry)
{
    m_postedAhead.erase(entry->seqID());
    setLastReceivedGood(entry->seqID(), entry->seqSession(), entry->receivedTime());
}

// ---- statistics ----

void KALOReliableMessagingInfo::updateSendRMsg(std::string const& msgSeq, unsigned int resendCount, int isP2P)
{
    auto [begin, end] = m_inFlight.equal_range(msgSeq);
    int copies = 0;
    for (auto it = begin; it != end; ++it)
        copies += it->second.resendCount == resendCount;
    if (copies == 0 && roomFor(m_inFlight))
        m_inFlight.insert({msgSeq, KALOSendRMSG{resendCount, isP2P != 0, 0, KALORMNow(), 0}});
    else if (copies > 1)
        removeDuplicateSendRMsg(msgSeq, resendCount);
}

void KALOReliableMessagingInfo::removeDuplicateSendRMsg(std::string const& msgSeq, unsigned int resendCount)
{
    auto [it, end] = m_inFlight.equal_range(msgSeq);
    bool kept = false;
    while (it != end) {
        if (it->second.resendCount != resendCount) {
            ++it;
        } else if (!kept) {
            kept = true;
            ++it;
        } else {
            it = m_inFlight.erase(it);
        }
    }
}

void KALOReliableMessagingInfo::setRcvdTimeStamp(std::string const& msgSeq, long long ackTime, int hasResendField,
                                                 unsigned int resendValue, int isP2P)
{
    int const p = isP2P != 0;
    auto [begin, end] = m_inFlight.equal_range(msgSeq);
    if (begin == end) {
        if (roomFor(m_rcvdAcks))
            m_rcvdAcks.insert({msgSeq, KALORcvdAck{hasResendField ? resendValue : 0, p, 2}});
        return;
    }
    unsigned int attributed = resendValue;
    if (!hasResendField) {
        attributed = 0;
        for (auto it = begin; it != end; ++it)
            attributed = std::max(attributed, it->second.resendCount);
    } else {
        removeDuplicateSendRMsg(msgSeq, resendValue);
    }
    if (roomFor(m_rcvdAcks))
        m_rcvdAcks.insert({msgSeq, KALORcvdAck{attributed, p, 1}});
    std::tie(begin, end) = m_inFlight.equal_range(msgSeq);
    for (auto it = begin; it != end;) {
        KALOSendRMSG record = it->second;
        if (record.resendCount == attributed) {
            record.ackTime = ackTime;
            record.timeCounter = getTimeCounters(ackTime, record.sentTime);
        } else {
            record.timeCounter = 9;
        }
        if (roomFor(m_completed))
            m_completed.insert({msgSeq, record});
        it = m_inFlight.erase(it);
    }
}

void KALOReliableMessagingInfo::completeSentStatistics(std::string const& msgSeq, int bucket)
{
    auto [it, end] = m_inFlight.equal_range(msgSeq);
    while (it != end) {
        KALOSendRMSG record = it->second;
        record.timeCounter = bucket;
        if (roomFor(m_completed))
            m_completed.insert({msgSeq, record});
        it = m_inFlight.erase(it);
    }
}

void KALOReliableMessagingInfo::updateRcvdRMsg(std::string const& msgSeq, unsigned int resendValue, int hasResendField,
                                               int isP2P)
{
    int const position = m_rcvdMessages.count(msgSeq) ? 2 : 1;
    if (roomFor(m_rcvdMessages))
        m_rcvdMessages.insert({msgSeq, KALORcvdRMsg{hasResendField ? resendValue : 0, isP2P != 0, position}});
}

KALORMTimeCounters KALOReliableMessagingInfo::getTimeCounters(long long ackTime, long long sentTime) const
{
    double const d = (ackTime - sentTime) / 1000000.0;
    for (auto const& [bucket, interval] : m_buckets)
        if (interval.lower <= d && d <= interval.upper)
            return bucket;
    return 8;
}

void KALOReliableMessagingInfo::getStats(std::multimap<std::string, KALOSendRMSG>& sent,
                                         std::multimap<std::string, KALORcvdAck>& acks,
                                         std::multimap<std::string, KALORcvdRMsg>& received)
{
    sent.insert(m_completed.begin(), m_completed.end());
    acks.insert(m_rcvdAcks.begin(), m_rcvdAcks.end());
    received.insert(m_rcvdMessages.begin(), m_rcvdMessages.end());
    m_completed.clear();
    m_rcvdAcks.clear();
    m_rcvdMessages.clear();
}

void KALOReliableMessagingInfo::resetStat()
{
    std::fill(std::begin(m_totals), std::end(m_totals), 0u);
    m_completed.clear();
    m_rcvdAcks.clear();
}

// ---- diagnostics ----

int KALOReliableMessagingInfo::isLogLevelEnabled(NyxLogLevel level) const
{
    auto const owner = engine();
    return owner ? owner->isLogLevelEnabled(level) : 0;
}

void KALOReliableMessagingInfo::logMessage(NyxLogLevel level, char const* format, ...) const
{
    auto const owner = engine();
    if (!owner || !owner->isLogLevelEnabled(level))
        return;
    va_list args;
    va_start(args, format);
    owner->logMessageV(level, format, args);
    va_end(args);
}

void KALOReliableMessagingInfo::logMessage(NyxLogLevel level, NyxSharedPtr<NyxString> text) const
{
    auto const owner = engine();
    if (owner && owner->isLogLevelEnabled(level))
        owner->logMessage(level, text);
}

void KALOReliableMessagingInfo::displayContainer(char const* name, char const* empty, char const* heading,
                                                 SendContainer const& container) const
{
    if (container.empty()) {
        logMessage(NyxLogLevel::Debug, "(%s) %s", name, empty);
        return;
    }
    logMessage(NyxLogLevel::Debug, "(%s) %s", name, heading);
    for (auto const& entry : container)
        logMessage(NyxLogLevel::Debug, "  message (%u/%u) msgSeq(0x%X;0x%X) %s (resend count = %u)",
                   entry->getMessage()->header.service, static_cast<unsigned int>(entry->getMessage()->header.status),
                   entry->seqID(), entry->seqSession(), stateName(entry->getState()), entry->getResendCount());
}

void KALOReliableMessagingInfo::displayAllContainers() const
{
    if (!isLogLevelEnabled(NyxLogLevel::Debug))
        return;
    displayContainer("displayWaitingForNyxEventVector", "The waiting for Nyx event vector contains no sequence number.",
                     "The waiting for Nyx event vector contains the following sequence number(s): ", m_waitingForNyxEvent);
    displayContainer("displayWaitingACKVector", "The waiting ack vector contains no sequence number.",
                     "The waiting ack vector contains the following sequence number(s): ", m_waiting);
    displayContainer("displayResendVector", "The resend vector contains no sequence number.",
                     "The resend vector contains the following sequence number(s): ", m_resend);
    displayContainer("displayWaitingForUIRetriesVector",
                     "The waiting for UI retries vector contains no sequence number.",
                     "The waiting for UI retries vector contains the following sequence number(s): ",
                     m_waitingForUIRetries);
    logMessage(NyxLogLevel::Debug, "(displayACKMap) The ACK map contains no msgAck number.");
}

void KALOReliableMessagingInfo::logReceiveQueue(NyxLogLevel level) const
{
    if (!isLogLevelEnabled(level))
        return;
    auto const time = [&](long long t) { return rmText(DeltaTimeToString(m_creationTime, t)); };
    std::string line = "(logReceiveQueue) " + m_localUser + ":" + m_targetUser + " (0x" +
                       rmText(UInt32ToHexString(m_lastGoodSeqID)) + ";0x" + rmText(UInt32ToHexString(m_lastGoodSeqSession)) +
                       ") Receive Queue(" + std::to_string(m_receiveQueue.size()) + ") Last=M" +
                       rmText(UInt32ToHexString(m_lastGoodSeqID)) + "(" + time(m_lastGoodTime) + ")*: {";
    bool first = true;
    for (auto const& [id, entry] : m_receiveQueue) {
        line += (first ? "M" : ", M") + rmText(UInt32ToHexString(id)) + "(" + time(entry->receivedTime()) + ")" +
                (entry->isHandled() ? "*" : "");
        first = false;
    }
    line += "} at " + time(KALORMNow()) + " sec";
    logMessage(level, rmString(line));
}

void KALOReliableMessagingInfo::setNewSession(int on)
{
    m_newSession = on;
    if (on) {
        m_skipped.clear();
        m_postedAhead.clear();
    }
}
