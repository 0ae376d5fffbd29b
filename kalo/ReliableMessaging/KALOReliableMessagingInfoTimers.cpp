// The pair's three timers (resend Ts, UI retries Tur, give-up Tg) and its queue of received
// sequenced messages.

#include "kalo/ReliableMessaging/KALOReliableMessagingInfo.h"

#include "kalo/ReliableMessaging/KALOReliableMessaging.h"

#include <algorithm>

namespace {

// These two bracket the log lines of one timer event, so that whatever its handler logs can be
// found between them.
char const* const startMarker = "***** start marker *****";
char const* const stopMarker = "***** stop marker *****";

}  // namespace

// ---- timers ----

void KALOReliableMessagingInfo::armTimer(NyxSharedPtr<NyxTimer>& timer, char const* code, double seconds)
{
    // The timer is created on first use and reused afterwards. It refers to this pair through a
    // weak pointer, so a timer does not keep the pair alive. The code given here is what
    // processEvent() later uses to tell the timers apart.
    if (!timer)
        timer = new NyxTimer(NyxWeakPtr<NyxEventListener>(this), code, 0);
    // A due time that has already passed can give a negative interval; it becomes zero, so the
    // timer fires as soon as it can.
    timer->setIntervalSeconds(seconds < 0 ? 0 : seconds);
    timer->start();
}

// Takes a delay from now, whereas setTimerTg() takes a point in time. The absolute due time is
// kept in m_tsDueTime, where 0 stands for not armed.
void KALOReliableMessagingInfo::setTimerTs(long long microseconds)
{
    m_tsDueTime = KALORMNow() + microseconds;
    armTimer(m_timerTs, TimerEventTs, microseconds / 1000000.0);
}

void KALOReliableMessagingInfo::setTimerTur(long long microseconds)
{
    armTimer(m_timerTur, TimerEventTur, microseconds / 1000000.0);
}

// Takes an absolute time and only ever moves the timer earlier. If it is due at 5000000 and a call
// at 3000000 asks for 8000000, the due time stays 5000000 and the timer is restarted for the
// remaining 2 seconds. To set a later time, m_tgDueTime must first be 0, as handleTimerEventTg()
// and stopTimerTg() leave it.
void KALOReliableMessagingInfo::setTimerTg(long long dueTime)
{
    if (m_tgDueTime == 0 || m_tgDueTime > dueTime)
        m_tgDueTime = dueTime;
    long long interval = m_tgDueTime - KALORMNow();
    // The entry's time may have run out before this call, for example while another gap was being
    // given up.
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
    // Clearing the due time belongs to stopping: a value left here would claim that a resend is
    // still scheduled.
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
    // Without this, the next setTimerTg() would compare its time with that of a stopped timer and
    // could keep the old one.
    m_tgDueTime = 0;
}

// Finds the handler for a fired timer and runs it between two marker lines. The event code is
// compared by address, not by text, so it matches only when it is the very constant passed to
// armTimer(). A null event or a foreign code is ignored.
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

// Deals with each message whose acknowledgement is overdue: it is sent again while it has retries
// left, and otherwise moves on to the UI retries container. The timer is then set for the earliest
// entry still waiting.
void KALOReliableMessagingInfo::processTsTimerEvent()
{
    // The timer has just fired, so nothing is scheduled until setTimerTs() at the end says
    // otherwise.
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
    // The due entries leave the container before any is sent: a resend comes back through the
    // send path into this container while the walk would still be running.
    SendContainer due;
    for (auto it = m_waiting.begin(); it != m_waiting.end();) {
        // Entries in another state, such as those whose write has not been reported yet, stay even
        // if their time has passed, because their wait for an acknowledgement has not begun.
        if ((*it)->getState() == KALO_WAITING_FOR_ACK && (*it)->resendTime() <= now) {
            due.push_back(*it);
            it = m_waiting.erase(it);
        } else {
            ++it;
        }
    }
    unsigned int resent = 0;
    unsigned int moved = 0;
    auto const owner = engine();
    unsigned int const defaultID = owner ? owner->getDefaultNotifierID() : 0;
    for (SendQueueEntry const& entry : due) {
        if (!owner)
            continue;
        KALOMessage& m = *entry->getMessage();
        unsigned int const id = entry->seqID();
        unsigned int const session = entry->seqSession();
        // With m_maxRetries at 3, an entry is sent again at counts 0, 1 and 2; the next time-out
        // finds count 3 and takes the other branch.
        if (entry->getResendCount() < m_maxRetries) {
            ++m_totals[0];
            ++resent;
            logMessage(NyxLogLevel::Warn,
                       "(processTsTimerEvent) re-sending message (%u/%u) with (0x%X;0x%X).  The current notifier (RM:%d, "
                       "%d) and default notifier (%d).  (now=%lld, resend time=%lld, dt=%lld)",
                       m.header.service, static_cast<unsigned int>(m.header.status), id, session, m_currentNotifierID,
                       entry->getNotifierID(), defaultID, now, entry->resendTime(), now - entry->resendTime());
            // Raised before the field is written, so that the message carries the number of the
            // copy about to go out and the peer can name that copy in its acknowledgement.
            entry->setResendCount(entry->getResendCount() + 1);
            if (m_addResendField) {
                // The old field is removed first; a second or later resend would otherwise carry
                // two resend counts.
                m.deleteField(KALO_FLD_RESEND_COUNT);
                m.appendFieldWithIntValue(KALO_FLD_RESEND_COUNT, entry->getResendCount());
            }
            // The first resend registers the entry in the resend container. Later ones go out only
            // if it is still there, so taking an entry out of that container ends its resends.
            if (entry->getResendCount() == 1)
                addToResend(id, session, entry);
            else if (!getFromResend(id, session))
                continue;
            // Any-notifier mode follows the pair's current connection; otherwise a resend goes
            // over the default one, whichever connection carried the first copy.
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
            // The entry leaves one container before it enters the next, so that it is not in both
            // while it waits for the UI retries time.
            removeFromResend(id, session);
            addToWaitingForUIRetries(id, session, entry);
            ++m_totals[1];
            ++moved;
        }
    }
    logMessage(NyxLogLevel::Warn,
               "(processTsTimerEvent) total message resend (%u) and total message move to UI retries vector (%u)",
               resent, moved);
    // Re-armed for what the container holds now, resent copies included; an entry whose write is
    // still to be reported is looked at again one resend time-out from now.
    long long next = 0;
    // Finds the earliest time at which an entry needs attention; 0 means that none was found.
    for (auto const& entry : m_waiting) {
        long long const at = entry->getState() == KALO_WAITING_FOR_ACK
                                 ? entry->resendTime()
                                 : now + static_cast<long long>(m_timeoutResend) * 1000000;
        if (next == 0 || at < next)
            next = at;
    }
    if (next != 0) {
        // An entry may have come due while others were being sent, so the delay is held at zero or
        // more. With now at 10000000 and the earliest time at 10400000, the timer is set to 0.4
        // seconds.
        setTimerTs(std::max(next - now, 0LL));
        logMessage(NyxLogLevel::Warn, "(processTsTimerEvent) reset resent timer to %f seconds.", (next - now) / 1000000.0);
    } else {
        stopTimerTs();
    }
}

// Last stage for a message that used up its resends: once its UI retries time has passed, it is
// dropped from the container, reported to the application if that is wanted, and closed in the
// statistics.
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
    SendContainer expired;
    long long next = 0;
    for (auto it = m_waitingForUIRetries.begin(); it != m_waitingForUIRetries.end();) {
        // An entry due exactly now counts as expired. Those that stay are due strictly later, so
        // next - now is always positive.
        if ((*it)->uiRetriesTime() > now) {
            if (next == 0 || next > (*it)->uiRetriesTime())
                next = (*it)->uiRetriesTime();
            ++it;
        } else {
            expired.push_back(*it);
            it = m_waitingForUIRetries.erase(it);
        }
    }
    // The timer is settled before the reports, so that a Tur timer armed by something the observer
    // sets off is not stopped or overridden here.
    if (next != 0)
        setTimerTur(next - now);
    else
        stopTimerTur();
    // Reported after the walk: the observer may send, and sending may reach this pair.
    for (SendQueueEntry const& entry : expired) {
        receiveACKorMaxRetries(0);
        logMessage(NyxLogLevel::Warn,
                   "(processTurTimerEvent) the message with (0x%X;0x%X) never got an ACK back, about sent an event to "
                   "the app.",
                   entry->seqID(), entry->seqSession());
        // The setting controls only the notification and its count. The statistics below are
        // closed either way, or the copies would stay in flight.
        if (getShowUIRetries()) {
            rmNotification(KALO_RMNeverAcknowledged, entry->getMessage(), entry->getMessage()->reliableMessagingNumber);
            ++m_totals[6];
        }
        // 8 is also what getTimeCounters() returns for a delay outside its buckets, so both cases
        // share one counter.
        completeSentStatistics(entry->msgSeqKey(), 8);
    }
    if (next != 0)
        logMessage(NyxLogLevel::Warn, "(processTurTimerEvent) reset resent timer to %f seconds.", (next - now) / 1000000.0);
}

// Runs when a queued message has waited long enough for the ones missing before it. One firing
// gives up at most one gap; the timer is then set for the entry that is due next, which may be at
// once.
void KALOReliableMessagingInfo::handleTimerEventTg()
{
    long long const now = KALORMNow();
    logMessage(NyxLogLevel::Warn, "(handleTimerEventTg) %s:%s timer expired; %u msgs in queue; t=%.3f.",
               m_localUser.c_str(), m_targetUser.c_str(), static_cast<unsigned int>(m_receiveQueue.size()), since(now));
    if (m_receiveQueue.empty()) {
        stopTimerTg();
        return;
    }
    // Needed because setTimerTg() keeps the earlier of two times: the expired one left here would
    // win over any new one and make the timer fire again immediately.
    m_tgDueTime = 0;
    auto const owner = engine();
    if (owner && (!owner->connected() || !owner->getNotifier(owner->getDefaultNotifierID()))) {
        // No signed-in connection takes anything to the application now: what waits behind the
        // gap (all of it acknowledged) is held for the next one rather than lost.
        setTimerTg(now + static_cast<long long>(m_timeoutGiveUp) * 1000000);
        return;
    }
    // Must come before the next due time is looked up, since the entries handled here no longer
    // count for it.
    giveUpOldestGap(now);
    long long due = 0;
    if (getMinGiveUpTimeoutFromReceiveQueue(due)) {
        logMessage(NyxLogLevel::Warn, "(handleTimerEventTg) setting new timer period. minGiveUpTimeout (%.3f)", since(due));
        setTimerTg(due);
    } else {
        stopTimerTg();
    }
}

// Skips the missing IDs before the first waiting message and delivers the unbroken run that starts
// there. With 10 as the last good ID and 13, 14 and 16 queued, 11 and 12 are recorded as skipped,
// 13 and 14 are delivered, and 16 stays behind its own gap.
void KALOReliableMessagingInfo::giveUpOldestGap(long long now)
{
    unsigned int start = 0;
    if (!findGiveUpFromReceiveQueue(now, start))
        return;
    ++m_totals[2];
    unsigned int const run = getRunCountFromReceiveQueue(start);
    logMessage(NyxLogLevel::Warn, "(handleTimerEventTg) %s:%s giving up on %u msgs, starting at seqID %u.",
               m_localUser.c_str(), m_targetUser.c_str(), run, start);
    // Counts the missing IDs while m_lastGoodSeqID still names the message before the gap.
    // Unsigned arithmetic carries this over the wrap: from 0xFFFFFFFE to 1 it gives 2, for
    // 0xFFFFFFFF and 0.
    m_totals[3] += start - m_lastGoodSeqID - 1;
    // The size limit also bounds the loop, which could otherwise run through a huge range of IDs.
    // The IDs nearest the last good one are recorded first. isBehindAndDelivered() later uses them
    // to let a late arrival through.
    for (unsigned int skipped = m_lastGoodSeqID + 1; skipped != start && m_skipped.size() < s_historyLimit; ++skipped)
        remember(m_skipped, skipped);
    auto const owner = engine();
    bool first = true;
    for (unsigned int step = 0, s = start; step < run; ++step, ++s) {
        // Looked up afresh on each turn, because processMessage() runs other code that may change
        // the queue. The local pointer keeps the entry in existence during its own delivery.
        NyxSharedPtr<KALOQueueInfo> const entry = getFromReceiveQueue(s);
        if (!entry)
            break;
        if (entry->isHandled())
            continue;
        // Only the first message delivered after the gap is marked, so the application sees one
        // sign per gap and not one per message.
        if (first && m_showUIGiveUp) {
            entry->getMessage()->reliableDeliveryMark = 1;
            ++m_totals[5];
        }
        first = false;
        if (!owner)
            continue;
        // Set before processMessage(), so that code reached from there and walking this queue sees
        // the entry as handled and does not deliver it a second time.
        entry->setHandled(1);
        setLastReceivedGood(s, entry->seqSession(), entry->receivedTime());
        // One that found no route to the application is not delivered: a copy may still be.
        if (owner->processMessage(entry->getNotifierID(), entry->getMessage()))
            noteDelivered(s, entry->seqSession());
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
    // Stays null unless any notifier may be used; only then is the target user passed to the
    // engine as the destination.
    NyxSharedPtr<KALOIdentity> to;
    if (m_useNotifierType == KALO_UseAnyNotifier) {
        to = KALOIdentity::make(rmString(m_targetUser));
        logMessage(NyxLogLevel::Info, "(sendMsgAck) sending SVC_MSGACK message via any connection");
    } else {
        logMessage(NyxLogLevel::Info, "(sendMsgAck) sending SVC_MSGACK message via CS connection");
    }
    owner->sendMessage(ack, KALOIdentity::make(rmString(m_localUser)), to);
}

// An ID already in the queue makes a message a duplicate, whatever its content. sameContent is
// written only when both messages have a KALO_FLD_MSG field, so the caller must give it a value
// beforehand.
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

// Checks whether an ID is plausible for the time that has passed, allowing ten IDs for each tenth
// of a second. In a new session, or before any good message, there is nothing to measure from and
// every ID passes.
int KALOReliableMessagingInfo::isSeqIDOK(unsigned int seqID, long long now)
{
    int result = 1;
    if (!m_newSession && m_lastGoodTime != 0) {
        // Measured from the last good message, or from the oldest message still waiting behind a
        // gap when that came earlier: a late resend that fills one gap must not make the messages
        // already queued behind the next gap look too far ahead.
        long long reference = m_lastGoodTime;
        // Only an earlier time replaces the reference, so this can lengthen the elapsed time but
        // never shorten it.
        for (auto const& [id, entry] : m_receiveQueue)
            if (!entry->isHandled() && entry->receivedTime() < reference)
                reference = entry->receivedTime();
        long long const elapsed = now - reference;
        // The signed difference keeps the order across the wrap: ID 3 after 0xFFFFFFFE gives 5. An
        // ID behind the last good one gives a negative value.
        int const delta = static_cast<int>(seqID - m_lastGoodSeqID);
        // The integer division leaves the first nine IDs ahead free of any wait. ID 135 after 100
        // gives 35, then 3, then 300000, so at least 0.3 seconds must have passed.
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

// Adds an ID to a bounded history. When the history is full, the ID that goes is the one furthest
// behind, which can be the one just added.
void KALOReliableMessagingInfo::remember(std::set<unsigned int>& history, unsigned int seqID)
{
    history.insert(seqID);
    // Forget the ID furthest behind the last good one.
    while (history.size() > s_historyLimit) {
        auto oldest = history.begin();
        // Compares distances from the last good ID, because plain values mislead after a wrap.
        // With 5 as the last good ID, 0xFFFFFFFE lies at -7 and 3 at -2, so 0xFFFFFFFE is dropped
        // although 3 is the smaller number.
        for (auto it = history.begin(); it != history.end(); ++it)
            if (static_cast<int>(*it - m_lastGoodSeqID) < static_cast<int>(*oldest - m_lastGoodSeqID))
                oldest = it;
        history.erase(oldest);
    }
}

// Records an ID that was posted before its turn; isBehindAndDelivered() consults this set for IDs
// beyond the last good one.
void KALOReliableMessagingInfo::notePostedAhead(unsigned int seqID) { remember(m_postedAhead, seqID); }

// Tells whether an ID has already been delivered, and uses up a skipped ID in doing so. With 14 as
// the last good ID, 5 as the first posted and 11 skipped, the first question about 11 gives false
// and the next gives true, while 9 gives true at once. Ask once per arriving message.
bool KALOReliableMessagingInfo::isBehindAndDelivered(unsigned int seqID)
{
    if (m_newSession || m_lastGoodTime == 0)
        return m_postedAhead.count(seqID) > 0;
    if (static_cast<int>(seqID - m_lastGoodSeqID) > 0)
        return m_postedAhead.count(seqID) > 0;
    // Behind the first message of the session: never posted in it (the history of deliveries,
    // looked at first, knows those of the sessions before).
    if (static_cast<int>(seqID - m_firstPostedSeqID) < 0)
        return m_postedAhead.count(seqID) > 0;
    // At or behind the last good message: delivered unless it was given up without arriving.
    return m_skipped.erase(seqID) == 0;
}

// Queues a message that arrived ahead of its turn and makes sure the give-up timer covers it. The
// result is 0 for a queued message and for a duplicate alike, so it does not tell them apart.
int KALOReliableMessagingInfo::addToReceiveQueue(unsigned int notifierID, unsigned int seqID, unsigned int seqSession,
                                                 NyxSharedPtr<KALOMessage> message)
{
    int sameContent = 0;
    if (isDuplicate(seqID, message, sameContent))
        return 0;
    NyxSharedPtr<KALOQueueInfo> entry(new KALOQueueInfo(notifierID, message, {}));
    // The time-out has to be set before giveUpTime() is read for the timer on the next line.
    entry->setTimeGiveupTimeoutSec(m_timeoutGiveUp);
    setTimerTg(entry->giveUpTime());
    entry->setMsgSeq(seqID, seqSession);
    entry->setReceivedTime(KALORMNow());
    m_receiveQueue[seqID] = entry;
    logMessage(NyxLogLevel::Debug, "(addToReceiveQueue) %s:%s (0x%X;0x%X)", m_localUser.c_str(), m_targetUser.c_str(),
               seqID, seqSession);
    std::vector<unsigned int> unhandled;
    // Bounds how much can pile up behind a gap. During a new session the list is reported as
    // empty, so the limit does not act then.
    if (getListUnhandledReceiveQueue(unhandled) > static_cast<int>(s_receiveQueueHardLimit)) {
        logMessage(NyxLogLevel::Warn, "(addToReceiveQueue) %s:%s more than %u messages wait behind a gap; giving it up.",
                   m_localUser.c_str(), m_targetUser.c_str(), static_cast<unsigned int>(s_receiveQueueHardLimit));
        // The time passed is one full give-up period ahead, so that entries whose own time has not
        // run out count as expired and the gap is closed now.
        giveUpOldestGap(KALORMNow() + static_cast<long long>(m_timeoutGiveUp) * 1000000);
    }
    return 0;
}

// Returns the entry with the lowest ID, or null for an empty queue. After a wrap the lowest ID is
// not the earliest message.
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

// Unhandled entries stay, as they still wait behind a gap. The result is the number of entries
// removed.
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

// Removes at most one entry per call, and only a handled one. When everything in the queue is
// still waiting, it may grow past m_maxSizeReceiveQueue.
void KALOReliableMessagingInfo::trimReceiveQueue()
{
    unsigned int oldest = 0;
    if (m_receiveQueue.size() > m_maxSizeReceiveQueue && getOldestHandledFromReceiveQueue(oldest))
        removeFromReceiveQueue(oldest);
}

// Oldest goes by time of receipt, not by ID. When no handled entry qualifies, the result is 0 and
// seqID is left as it was.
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
    // With 2, 3, 0xFFFFFFFE and 0xFFFFFFFF queued and 0xFFFFFFFE as the last good ID, left out,
    // the visits go to 0xFFFFFFFF, 2 and 3. The visitor ends the walk by returning false. It must
    // not erase entries, since the walk holds iterators into the queue.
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

// Lists the waiting IDs in circular order from the last good one. In a new session there is no
// last good ID to start from yet, so the list stays empty.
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

// Any overdue entry triggers the give-up, but the ID returned is that of the first unhandled one.
// If 15 arrived before 13 and is overdue while 13 is not, the result is 13, so that delivery keeps
// its order.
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

// A dueTime of 0 doubles as the sign that nothing is waiting, in which case the result is 0 as
// well.
int KALOReliableMessagingInfo::getMinGiveUpTimeoutFromReceiveQueue(long long& dueTime) const
{
    dueTime = 0;
    for (auto const& [id, entry] : m_receiveQueue)
        if (!entry->isHandled() && (dueTime == 0 || entry->giveUpTime() < dueTime))
            dueTime = entry->giveUpTime();
    return dueTime != 0 ? 1 : 0;
}

// Counts the consecutive IDs present from seqID on, handled or not; a caller that delivers them
// has to skip the handled ones itself. The count carries on from 0xFFFFFFFF to 0, and the test
// against seqID ends it after a full circle.
unsigned int KALOReliableMessagingInfo::getRunCountFromReceiveQueue(unsigned int seqID) const
{
    if (!m_receiveQueue.count(seqID))
        return 0;
    unsigned int run = 1;
    for (unsigned int s = seqID + 1; s != seqID && m_receiveQueue.count(s); ++s)
        ++run;
    return run;
}

// Once a message takes its regular place in the sequence it no longer counts as posted ahead, so
// it leaves that set before it becomes the last good one.
void KALOReliableMessagingInfo::postInOrder(NyxSharedPtr<KALOQueueInfo> const& entry)
{
    m_postedAhead.erase(entry->seqID());
    setLastReceivedGood(entry->seqID(), entry->seqSession(), entry->receivedTime());
    noteDelivered(entry->seqID(), entry->seqSession());
}

// Remembers deliveries by ID and session together, so the same ID in another session is a separate
// entry. The set answers lookups and the deque keeps the order of arrival; both must change
// together. A repeated delivery keeps its old place.
void KALOReliableMessagingInfo::noteDelivered(unsigned int seqID, unsigned int seqSession)
{
    if (!m_delivered.insert(msgSeqKey(seqID, seqSession)).second)
        return;
    m_deliveredOrder.push_back(msgSeqKey(seqID, seqSession));
    // Each call adds at most one key, so dropping a single one is enough to stay within the limit.
    if (m_deliveredOrder.size() > s_historyLimit) {
        m_delivered.erase(m_deliveredOrder.front());
        m_deliveredOrder.pop_front();
    }
}

// Called with 0, this takes the current last good ID as the first of the session, so that ID must
// be set beforehand. Called with another value, it forgets skipped and posted-ahead IDs, which
// carry no session and could be mistaken for new ones. m_delivered is kept, since its keys include
// the session.
void KALOReliableMessagingInfo::setNewSession(int on)
{
    m_newSession = on;
    if (!on)
        m_firstPostedSeqID = m_lastGoodSeqID;
    if (on) {
        m_skipped.clear();
        m_postedAhead.clear();
    }
}
