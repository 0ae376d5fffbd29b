// The pair's statistics of sent and received sequenced messages and its diagnostic dumps.

#include "kalo/ReliableMessaging/KALOReliableMessagingInfo.h"

#include "kalo/ReliableMessaging/KALOReliableMessaging.h"

#include <algorithm>
#include <cstdarg>
#include <tuple>

// ---- statistics ----

void KALOReliableMessagingInfo::updateSendRMsg(KALOMsgSeqKey msgSeq, unsigned int resendCount, int isP2P, long long sentTime)
{
    // m_inFlight holds one record per copy sent, so a message that was resent has several records
    // under the same key, told apart by resendCount. A call that finds its copy already recorded
    // adds nothing, and one that finds it more than once leaves a single record.
    auto [begin, end] = m_inFlight.equal_range(msgSeq);
    int copies = 0;
    for (auto it = begin; it != end; ++it)
        copies += it->second.resendCount == resendCount;
    if (copies == 0 && roomFor(m_inFlight))
        m_inFlight.emplace(msgSeq, KALOSendRMSG{resendCount, isP2P != 0, 0, sentTime, 0});
    else if (copies > 1)
        removeDuplicateSendRMsg(msgSeq, resendCount);
}

// Keeps the first record with this resend count and erases the later ones. Records of the
// message's other copies stay, since an acknowledgement may still name one of them.
void KALOReliableMessagingInfo::removeDuplicateSendRMsg(KALOMsgSeqKey msgSeq, unsigned int resendCount)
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
            // erase() returns the record after the erased one, so this branch must not advance the
            // iterator as well, or a record would go unchecked.
            it = m_inFlight.erase(it);
            --end;  // the records behind moved down by one
        }
    }
}

// Entry for a sequence number that arrives as text. It reaches the matching in the other overload
// only when the text can be turned into a key.
void KALOReliableMessagingInfo::setRcvdTimeStamp(std::string const& msgSeq, long long ackTime, int hasResendField,
                                                 unsigned int resendValue, int isP2P)
{
    // Both start at zero so that the key built for text that does not parse never comes from unset
    // variables.
    unsigned int id = 0;
    unsigned int session = 0;
    // Parsing alone is not enough: the numbers must give back exactly the same text. A different
    // spelling of the same two numbers therefore counts as unmatched and leaves the in-flight
    // records alone.
    if (parseMsgSeq(msgSeq, id, session) && msgSeq == msgSeqText(id, session)) {
        setRcvdTimeStamp(::msgSeqKey(id, session), ackTime, hasResendField, resendValue, isP2P);
    } else if (roomFor(m_rcvdAcks)) {
        // The last value is 2 for an acknowledgement matched to no sent message and 1 for a
        // matched one, as in the overload below.
        m_rcvdAcks.emplace_back(::msgSeqKey(id, session), KALORcvdAck{hasResendField ? resendValue : 0, isP2P != 0, 2});
    }
}

// Settles a message with its first acknowledgement: one copy is credited with it, and all copies
// leave m_inFlight. A second acknowledgement of the same message then finds nothing in flight and
// is recorded with 2.
void KALOReliableMessagingInfo::setRcvdTimeStamp(KALOMsgSeqKey msgSeq, long long ackTime, int hasResendField,
                                                 unsigned int resendValue, int isP2P)
{
    int const p = isP2P != 0;
    auto [begin, end] = m_inFlight.equal_range(msgSeq);
    if (begin == end) {
        if (roomFor(m_rcvdAcks))
            m_rcvdAcks.emplace_back(msgSeq, KALORcvdAck{hasResendField ? resendValue : 0, p, 2});
        return;
    }
    // With a resend field the peer names the copy it answers. Without one the latest copy gets the
    // credit: with copies 0, 1 and 2 in flight, attributed becomes 2.
    unsigned int attributed = resendValue;
    if (!hasResendField) {
        attributed = 0;
        for (auto it = begin; it != end; ++it)
            attributed = std::max(attributed, it->second.resendCount);
    } else {
        removeDuplicateSendRMsg(msgSeq, resendValue);
        // The removal may have erased records inside the range, so the old iterators cannot be
        // used any further.
        std::tie(begin, end) = m_inFlight.equal_range(msgSeq);
    }
    if (roomFor(m_rcvdAcks))
        m_rcvdAcks.emplace_back(msgSeq, KALORcvdAck{attributed, p, 1});
    // With copies 0, 1 and 2 in flight and attributed 1, copy 1 gets the acknowledgement time and
    // a time bucket, while 0 and 2 are stored with 9, a value outside those getTimeCounters gives
    // for a miss.
    for (auto it = begin; it != end && roomFor(m_completed); ++it) {
        KALOSendRMSG record = it->second;
        if (record.resendCount == attributed) {
            record.ackTime = ackTime;
            record.timeCounter = getTimeCounters(ackTime, record.sentTime);
        } else {
            record.timeCounter = 9;
        }
        m_completed.emplace_back(msgSeq, record);
    }
    // Erases the whole range even when m_completed filled up and the loop ended early; the copies
    // not stored by then are no longer counted.
    m_inFlight.erase(begin, end);
}

// Closes a message without an acknowledgement: every copy still in flight gets the given bucket,
// and its ackTime stays as it was. The UI retries timer uses this with 8 when a message expires.
void KALOReliableMessagingInfo::completeSentStatistics(KALOMsgSeqKey msgSeq, int bucket)
{
    auto const [begin, end] = m_inFlight.equal_range(msgSeq);
    for (auto it = begin; it != end; ++it) {
        KALOSendRMSG record = it->second;
        record.timeCounter = bucket;
        if (roomFor(m_completed))
            m_completed.emplace_back(msgSeq, record);
    }
    m_inFlight.erase(begin, end);
}

void KALOReliableMessagingInfo::updateRcvdRMsg(std::string const& msgSeq, unsigned int resendValue, int hasResendField,
                                               int isP2P)
{
    // 1 marks the first arrival of a sequence number and 2 a repeat. The test sees only what
    // m_rcvdMessages holds now, so after getStats() has emptied it the next copy counts as a first
    // one again.
    int const position = m_rcvdMessages.count(msgSeq) ? 2 : 1;
    if (roomFor(m_rcvdMessages))
        m_rcvdMessages.insert({msgSeq, KALORcvdRMsg{hasResendField ? resendValue : 0, isP2P != 0, position}});
}

// Turns a delay into the one-based number of the first bucket that holds it. Both bounds are
// inclusive, so a delay on a bound shared by two buckets goes to the earlier one. A delay that
// fits no bucket gives 8.
KALORMTimeCounters KALOReliableMessagingInfo::getTimeCounters(long long ackTime, long long sentTime) const
{
    // The times are in microseconds and the bounds in seconds: a difference of 2500000 is looked
    // up as 2.5.
    double const d = (ackTime - sentTime) / 1000000.0;
    for (std::size_t i = 0; i < m_buckets.size(); ++i)
        if (m_buckets[i].lower <= d && d <= m_buckets[i].upper)
            return static_cast<int>(i) + 1;
    return 8;
}

// Hands the collected records over and empties the collections, so each record is reported once.
// The caller's maps are added to, not cleared. Copies in flight are not reported until they are
// completed, and the running totals do not change.
void KALOReliableMessagingInfo::getStats(std::multimap<std::string, KALOSendRMSG>& sent,
                                         std::multimap<std::string, KALORcvdAck>& acks,
                                         std::multimap<std::string, KALORcvdRMsg>& received)
{
    for (auto const& [key, record] : m_completed)
        sent.insert({msgSeqText(key), record});
    for (auto const& [key, record] : m_rcvdAcks)
        acks.insert({msgSeqText(key), record});
    received.insert(m_rcvdMessages.begin(), m_rcvdMessages.end());
    m_completed.clear();
    m_rcvdAcks.clear();
    m_rcvdMessages.clear();
}

// Records in flight are kept, so a message sent before the reset can still be matched when its
// acknowledgement comes in.
void KALOReliableMessagingInfo::resetStat()
{
    std::fill(std::begin(m_totals), std::end(m_totals), 0u);
    m_completed.clear();
    m_rcvdAcks.clear();
}

// ---- diagnostics ----

int KALOReliableMessagingInfo::isLogLevelEnabled(NyxLogLevel level) const
{
    // Pair and engine live on the main run loop: a live engine cannot go while this runs, so the
    // test takes no strong reference (and no object lock), and a line that is off costs a flag.
    return m_engine.isValid() && m_engine.unsafeGet()->isLogLevelEnabled(level);
}

// The level is tested before the engine is fetched or the arguments are touched, so a disabled
// line costs no formatting. The local owner is then held until logMessageV has finished with the
// argument list.
void KALOReliableMessagingInfo::logMessage(NyxLogLevel level, char const* format, ...) const
{
    if (!isLogLevelEnabled(level))
        return;
    auto const owner = engine();
    if (!owner)
        return;
    va_list args;
    va_start(args, format);
    owner->logMessageV(level, format, args);
    va_end(args);
}

// For text that is already complete, such as the line logReceiveQueue() builds, which needs no
// format arguments.
void KALOReliableMessagingInfo::logMessage(NyxLogLevel level, NyxSharedPtr<NyxString> text) const
{
    if (!isLogLevelEnabled(level))
        return;
    if (auto const owner = engine())
        owner->logMessage(level, text);
}

// Prints either the empty notice or the heading followed by one line per entry. The texts are
// passed as arguments to a fixed format, so a percent sign in them is printed as it stands.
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
    // Each line would be filtered by level anyway; returning here also saves walking the
    // containers when debug logging is off.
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

// Builds the whole queue into one line, in key order, with a star behind each handled entry. After
// the sequence numbers wrap round, key order is no longer the order of sending.
void KALOReliableMessagingInfo::logReceiveQueue(NyxLogLevel level) const
{
    // Must come before the string is built, because the work grows with the length of the queue.
    if (!isLogLevelEnabled(level))
        return;
    // Times are shown relative to m_creationTime, which keeps them short and comparable within the
    // log of one pair.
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
