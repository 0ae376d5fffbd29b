// The receive path: acknowledgements end here and clear the sent messages they name; sequenced
// instant messages are acknowledged, freed of duplicates and released in order; everything else
// is posted to its route at once.

#include "kalo/ReliableMessaging/KALOReliableMessaging.h"


namespace {

char const* const startMarker = "***** start marker *****";
char const* const stopMarker = "***** stop marker *****";

// The resend information in the bytes of a field 450: present only with a value.
void readResendValue(std::string_view text, unsigned int& value, int& present)
{
    present = text.empty() ? 0 : 1;
    value = present ? static_cast<unsigned int>(rmDecimal(text)) : 0;
}

// The resend information of a message: its first field 450.
void readResendField(KALOMessage const& message, unsigned int& value, int& present)
{
    readResendValue(rmFieldBytes(message, KALO_FLD_RESEND_COUNT), value, present);
}

// Whether a list marker's value names the acknowledgement list: as every peer writes it, or as a
// number in any other form.
bool isAckList(std::string_view value) { return value == "430" || rmDecimal(value) == KALO_FLD_MSG_ACK; }

}  // namespace

void KALOReliableMessaging::ConvertP2PMessageToCSMessage(NyxSharedPtr<KALOMessage> const& message)
{
    if (message && message->getFieldExists(KALO_FLD_SESSION_ID))
        message->deleteField(KALO_FLD_SESSION_ID);
}

int KALOReliableMessaging::receiveMessage(unsigned int routeId, NyxSharedPtr<KALOMessage> message)
{
    if (!message)
        return 0;
    long long const start = KALORMNow();
    KALOMessage& m = *message;
    unsigned int const service = m.header.service;
    int const status = m.header.status;
    int const isP2P = isP2PNotifier(routeId);
    logMessage(NyxLogLevel::Debug,
               "(receiveMessage) Just received this message (%d/%d) from the press.  The current notifier (%d) and default "
               "notifier (%d).",
               service, status, routeId, m_defaultNotifierID);
    displayMessageFlow(message, 0, routeId, m_defaultNotifierID);
    processPresenceMessage(message);

    std::string sender;
    std::string target;
    std::string msgSeq;
    bool haveMsgSeq = false;
    unsigned int resendValue = 0;
    int hasResendField = 0;
    bool sequenced = false;
    unsigned int seqID = 0;
    unsigned int seqSession = 0;
    if (isSupportedCommand(service)) {
        readResendField(m, resendValue, hasResendField);
        for (unsigned int i = 0; i < m.fieldCount(); ++i) {
            unsigned int const key = m.getFieldTypeAt(i);
            if (key == KALO_FLD_CURRENT_ID || key == KALO_FLD_SENDER)
                sender = m.fieldBytesAt(i);
            else if (key == KALO_FLD_TARGET_USER)
                target = m.fieldBytesAt(i);
            else if (key == KALO_FLD_MSG_SEQ && !haveMsgSeq && !m.fieldBytesAt(i).empty()) {
                msgSeq = m.fieldBytesAt(i);
                haveMsgSeq = true;
                sequenced = parseMsgSeq(msgSeq, seqID, seqSession) && seqSession != 0;
            }
        }
        foldCase(sender);
        foldCase(target);
        if (sequenced)
            logMessage(NyxLogLevel::Info, "(receiveMessage) Just received this message (%d/%d) from current notifier (%d).  (0x%X;0x%X)",
                       service, status, routeId, seqID, seqSession);
    } else if (service == SVC_MSGACK) {
        readAcknowledgement(routeId, m, start);
    }

    NyxSharedPtr<KALOReliableMessagingInfo> pair;
    if (isSupportedCommand(service) && !sender.empty()) {
        pair = getReliableMessagingInfo(target, sender);
        if (pair) {
            unsigned int const current = pair->getCurrentNotifierID();
            if (routeId == m_defaultNotifierID && current != m_defaultNotifierID) {
                pair->setUseNotifierType(KALO_UseDefaultNotifier);
                logMessage(NyxLogLevel::Info, "(receiveMessage) %s:%s setting RMInfo to use only default notifier (%u)",
                           target.c_str(), sender.c_str(), routeId);
            } else if (routeId != m_defaultNotifierID && current == m_defaultNotifierID) {
                pair->setUseNotifierType(KALO_UseAnyNotifier);
                logMessage(NyxLogLevel::Info, "(receiveMessage) %s:%s setting RMInfo to use any notifierID (%u)",
                           target.c_str(), sender.c_str(), routeId);
            }
            pair->setCurrentNotifierID(routeId);
        }
    }

    bool post = !sequenced || sender.empty();
    if (post && isSupportedCommand(service))
        ++(isP2P ? m_rcvdNMsgP2P : m_rcvdNMsgServer);
    if (!post) {
        logMessage(NyxLogLevel::Debug, "(receiveMessage) (%s:%s) %s (phase one)", target.c_str(), sender.c_str(), startMarker);
        if (!pair) {
            post = true;
        } else {
            if (!pair->isNewSession() && seqSession != pair->getLastGoodSession()) {
                logMessage(NyxLogLevel::Warn, "(receiveMessage) Sequenced message: seqID=0x%X. seqSession 0x%X!=0x%X. Flush Receive Queue.",
                           seqID, seqSession, pair->getLastGoodSession());
                flushForNewSession(pair, routeId);
            }
            logMessage(NyxLogLevel::Debug, "(receiveMessage) Sequenced message: (0x%X;0x%X).", seqID, seqSession);
            pair->updateRcvdRMsg(msgSeq, resendValue, hasResendField, isP2P);
            pair->sendMsgACK(msgSeq, resendValue, hasResendField);
            int sameContent = 0;
            if (pair->wasDelivered(seqID, seqSession)) {
                logMessage(NyxLogLevel::Warn, "(receiveMessage) Dropping duplicate message. M%X*", seqID);
            } else if (pair->isDuplicate(seqID, message, sameContent)) {
                if (sameContent) {
                    logMessage(NyxLogLevel::Warn, "(receiveMessage) Dropping duplicate message. M%X*", seqID);
                } else {
                    logMessage(NyxLogLevel::Warn, "(receiveMessage) The sequence number is the same but the content is different. M%X*",
                               seqID);
                    post = true;
                }
            } else if (pair->isBehindAndDelivered(seqID)) {
                // A late copy of a message that was posted already (its entry trimmed, or it was
                // posted ahead of the order): posting it again would deliver it twice.
                logMessage(NyxLogLevel::Warn, "(receiveMessage) Dropping duplicate message. M%X*", seqID);
            } else if (pair->isSeqIDOK(seqID, KALORMNow())) {
                pair->addToReceiveQueue(routeId, seqID, seqSession, message);
            } else {
                logMessage(NyxLogLevel::Warn, "(receiveMessage) sequence out of range for current notifier (%d).  (0x%X;0x%X)",
                           routeId, seqID, seqSession);
                post = true;
                pair->notePostedAhead(seqID);
                pair->noteDelivered(seqID, seqSession);
                if (getShowUIOutOfRange()) {
                    m.reliableDeliveryMark = 2;
                    pair->countOutOfRange();
                }
            }
        }
        logMessage(NyxLogLevel::Debug, "(receiveMessage) (%s:%s) %s (phase one)", target.c_str(), sender.c_str(), stopMarker);
    }

    int result = 0;
    if (service == SVC_MSGACK) {
        result = 0;
    } else if (post) {
        logMessage(NyxLogLevel::Debug, "(receiveMessage) Posting incoming message.");
        processMessage(routeId, message);
        result = 1;
    } else {
        logMessage(NyxLogLevel::Debug, "(receiveMessage) (%s:%s) %s (phase two)", target.c_str(), sender.c_str(), startMarker);
        releaseInOrder(pair);
        logMessage(NyxLogLevel::Debug, "(receiveMessage) (%s:%s) %s (phase two)", target.c_str(), sender.c_str(), stopMarker);
    }
    if (isLogLevelEnabled(NyxLogLevel::Warn)) {
        long long const elapsed = KALORMNow() - start;
        if (elapsed != 0)
            logMessage(NyxLogLevel::Warn, "(receiveMessage) processing time = %f seconds.", elapsed / 1000000.0);
    }
    return result;
}

void KALOReliableMessaging::readAcknowledgement(unsigned int routeId, KALOMessage const& m, long long now)
{
    // One walk over the fields: the last sender and target, the first resend field, the
    // acknowledgements inside their list.
    std::string_view sender;
    std::string_view target;
    KALOReceiveACKs acks;
    std::string_view resendBytes;
    bool haveResendField = false;
    bool listOpen = false;
    bool malformed = false;
    for (unsigned int i = 0; i < m.fieldCount(); ++i) {
        std::string_view const value = m.fieldBytesAt(i);
        switch (m.getFieldTypeAt(i)) {
        case KALO_FLD_CURRENT_ID:
        case KALO_FLD_SENDER:
            sender = value;
            break;
        case KALO_FLD_TARGET_USER:
            target = value;
            break;
        case KALO_FLD_RESEND_COUNT:
            if (!haveResendField)
                resendBytes = value;
            haveResendField = true;
            break;
        case KALO_FLD_START_OF_LIST:
            if (acks.empty() && isAckList(value))
                listOpen = true;
            break;
        case KALO_FLD_END_OF_LIST:
            if (isAckList(value))
                listOpen = false;
            break;
        case KALO_FLD_MSG_ACK:
            if (malformed)
                break;
            if (listOpen)
                acks.push_back(KALOReceiveACK{value, 0, 0, now, 0});
            else
                malformed = true;
            break;
        default:
            break;
        }
    }
    unsigned int resendValue = 0;
    int hasResendField = 0;
    readResendValue(resendBytes, resendValue, hasResendField);
    int const isP2P = isP2PNotifier(routeId);
    for (KALOReceiveACK& ack : acks) {
        ack.hasResendField = hasResendField;
        ack.resendValue = resendValue;
        ack.isP2P = isP2P;
    }
    auto const bad = [&]() -> KALOBadAckMessage& { return m_badAcks.at(isP2P ? 1 : 0, hasResendField && resendValue != 0 ? 1 : 0); };
    if (!malformed) {
        if (acks.size() != 1) {
            logMessage(NyxLogLevel::Warn, "(receiveMessage) either there were no ack or more than one ack.");
            malformed = true;
        } else {
            KALOReceiveACK& ack = acks.front();
            std::string_view const text = ack.msgSeq;
            if (!parseMsgSeqHalf(text, 0, ack.seqID)) {
                ++bad().invalidSeqID;
                logMessage(NyxLogLevel::Warn, "(receiveMessage) the seqID of ACK (%.*s) is not valid", static_cast<int>(text.size()),
                           text.data());
                acks.clear();
            } else if (!parseMsgSeqHalf(text, 8, ack.seqSession)) {
                ++bad().invalidSeqSession;
                logMessage(NyxLogLevel::Warn, "(receiveMessage) the seqSession of ACK (%.*s) is not valid",
                           static_cast<int>(text.size()), text.data());
                acks.clear();
            }
        }
    }
    if (sender.empty() || target.empty() || malformed) {
        acks.clear();
        ++bad().malformed;
    }
    if (!acks.empty())
        processIncomingACKs(target, sender, acks);
}

void KALOReliableMessaging::flushForNewSession(NyxSharedPtr<KALOReliableMessagingInfo> const& pair, unsigned int routeId)
{
    std::vector<unsigned int> unhandled;
    pair->getListUnhandledReceiveQueue(unhandled);
    for (unsigned int id : unhandled) {
        if (NyxSharedPtr<KALOQueueInfo> const entry = pair->getFromReceiveQueue(id)) {
            processMessage(routeId, entry->getMessage());
            pair->removeFromReceiveQueue(id);
        }
    }
    pair->removeHandledFromReceiveQueue();
    pair->setNewSession(1);
    pair->setLastReceivedGood(0, 0, 0);
}

void KALOReliableMessaging::releaseInOrder(NyxSharedPtr<KALOReliableMessagingInfo> const& pair)
{
    if (!pair)
        return;
    if (pair->isNewSession()) {
        if (NyxSharedPtr<KALOQueueInfo> const first = pair->getFromReceiveQueue()) {
            KALOMessage const& m = *first->getMessage();
            logMessage(NyxLogLevel::Info, "(receiveMessage) Posting FIRST sequenced message from Receive Queue (%d/%d). (0x%X;0x%X)",
                       m.header.service, m.header.status, first->seqID(), first->seqSession());
            first->setHandled(1);
            processMessage(first->getNotifierID(), first->getMessage());
            pair->postInOrder(first);
            pair->setNewSession(0);
        }
    } else {
        for (NyxSharedPtr<KALOQueueInfo> next = pair->getFromReceiveQueue(pair->lastGoodSeqID() + 1); next;
             next = pair->getFromReceiveQueue(pair->lastGoodSeqID() + 1)) {
            KALOMessage const& m = *next->getMessage();
            if (!next->isHandled()) {
                logMessage(NyxLogLevel::Debug, "(receiveMessage) Posting message from Receive Queue (%d/%d). (0x%X;0x%x)",
                           m.header.service, m.header.status, next->seqID(), next->seqSession());
                next->setHandled(1);
                processMessage(next->getNotifierID(), next->getMessage());
            } else {
                logMessage(NyxLogLevel::Warn,
                           "(receiveMessage) This message from Receive Queue (%d/%d) has already been processed. (0x%X;0x%x)",
                           m.header.service, m.header.status, next->seqID(), next->seqSession());
            }
            pair->postInOrder(next);
        }
    }
    pair->trimReceiveQueue();
    pair->logReceiveQueue(NyxLogLevel::Debug);
}

void KALOReliableMessaging::processIncomingACKs(std::string_view localUser, std::string_view targetUser,
                                                KALOReceiveACKs& acks)
{
    // Only a pair that sent something can be acknowledged: an acknowledgement from a stranger
    // makes no state.
    KALOReliableMessagingInfo* const pair = findPair(localUser, targetUser);
    if (!pair) {
        if (!acks.empty() && isLogLevelEnabled(NyxLogLevel::Warn)) {
            std::string local(localUser);
            std::string target(targetUser);
            foldCase(local);
            foldCase(target);
            logMessage(NyxLogLevel::Warn,
                       "(processIncomingACKs) could not process the ACKs (%u) because cannot find the communication pair(%s:%s)",
                       static_cast<unsigned int>(acks.size()), local.c_str(), target.c_str());
        }
        acks.clear();
        return;
    }
    if (acks.empty())
        return;
    bool const timed = isLogLevelEnabled(NyxLogLevel::Warn);
    long long const start = timed ? KALORMNow() : 0;
    logMessage(NyxLogLevel::Info, "(processIncomingACKs) processing ACK from the remote client.");
    unsigned int found = 0;
    for (KALOReceiveACK const& ack : acks) {
        std::string_view const text = ack.msgSeq;
        unsigned int const id = ack.seqID;
        unsigned int const session = ack.seqSession;
        if (pair->getCurrentSeqSession() != session)
            logMessage(NyxLogLevel::Warn, "(processIncomingACKs) the ACK seqSession (%08X) and the expected seqSession (%08X) is not equal",
                       session, pair->getCurrentSeqSession());
        if (matchAcknowledgement(*pair, id, session, ack)) {
            ++found;
            pair->receiveACKorMaxRetries(1);
        } else {
            logMessage(NyxLogLevel::Warn, "(processIncomingACKs) the ACK arrive but cannot find in any vectors");
            pair->setRcvdTimeStamp(std::string(text), ack.receivedTime, ack.hasResendField, ack.resendValue, ack.isP2P);
        }
    }
    logMessage(NyxLogLevel::Info, "(processIncomingACKs) finish processing ACK from the remote client (found = %u and total = %u).",
               found, static_cast<unsigned int>(acks.size()));
    acks.clear();
    long long const elapsed = timed ? KALORMNow() - start : 0;
    if (elapsed != 0)
        logMessage(NyxLogLevel::Warn, "(processIncomingACKs) processing time = %f seconds.", elapsed / 1000000.0);
}

bool KALOReliableMessaging::matchAcknowledgement(KALOReliableMessagingInfo& pair, unsigned int seqID,
                                                 unsigned int seqSession, KALOReceiveACK const& ack)
{
    // Empty containers are not searched: a message written once is found waiting for its
    // acknowledgement, and the others are mostly empty.
    KALOMsgSeqKey const text = msgSeqKey(seqID, seqSession);
    auto const record = [&] { pair.setRcvdTimeStamp(text, ack.receivedTime, ack.hasResendField, ack.resendValue, ack.isP2P); };
    auto const takeResent = [&] { return pair.resendCount() != 0 ? pair.removeFromResend(seqID, seqSession) : SendQueueEntry(); };
    if (SendQueueEntry const entry = pair.waitingForNyxEventCount() != 0 ? pair.removeFromWaitingForNyxEvent(seqID, seqSession)
                                                                          : SendQueueEntry()) {
        logMessage(NyxLogLevel::Warn, "(processIncomingACKs) the ACK arrive before the Nyx write event");
        entry->stopSeqRoundTripTime(ack.receivedTime);
        record();
        if (takeResent())
            logMessage(NyxLogLevel::Warn,
                       "(processIncomingACKs_removeFromWaitingForNyxEventVector) the ACK arrive while waiting for the write event");
        return true;
    }
    if (SendQueueEntry const entry = pair.waitingCount() != 0 ? pair.removeFromWaiting(seqID, seqSession) : SendQueueEntry()) {
        entry->stopSeqRoundTripTime(ack.receivedTime);
        record();
        if (takeResent())
            logMessage(NyxLogLevel::Warn,
                       "(processIncomingACKs_removeFromWaitingForACKVector) the ACK arrive after resend of the message");
        return true;
    }
    if (SendQueueEntry const entry = takeResent()) {
        logMessage(NyxLogLevel::Warn,
                   "(processIncomingACKs) the ACK arrive late after the message in the send queue.  This can ony happened "
                   "during resend scenario");
        record();
        entry->stopSeqRoundTripTime(ack.receivedTime);
        return true;
    }
    if (SendQueueEntry const entry = pair.waitingForUIRetriesCount() != 0 ? pair.removeFromWaitingForUIRetries(seqID, seqSession)
                                                                          : SendQueueEntry()) {
        logMessage(NyxLogLevel::Warn, "(processIncomingACKs) the ACK arrive after max retries reached");
        entry->stopSeqRoundTripTime(ack.receivedTime);
        record();
        return true;
    }
    return false;
}

int KALOReliableMessaging::processMessage(unsigned int routeId, NyxSharedPtr<KALOMessage> message)
{
    unsigned int used = routeId;
    NyxSharedPtr<INetworkControllerNotifier> route = getNotifier(routeId);
    if (!route) {
        logMessage(NyxLogLevel::Debug, "(processMessage) Cannot get notifier for notifier ID %d.", routeId);
        if (routeId != m_defaultNotifierID) {
            logMessage(NyxLogLevel::Debug, "(processMessage) Try again using default notifier ID %d.", m_defaultNotifierID);
            used = m_defaultNotifierID;
            route = getNotifier(used);
        }
    }
    if (!route) {
        logMessage(NyxLogLevel::Warn, "(processMessage) Cannot get any notifier.");
        return 0;
    }
    if (isLogLevelEnabled(NyxLogLevel::Info)) {
        unsigned int id = 0;
        unsigned int session = 0;
        unsigned int const service = message->header.service;
        unsigned int const status = static_cast<unsigned int>(message->header.status);
        if (!message->getFieldExists(KALO_FLD_MSG_SEQ))
            logMessage(NyxLogLevel::Info, "(processMessage) Posting incoming message (%u/%u) to notifier ID %d.  This message is not sequenced.",
                       service, status, used);
        else if (getMsgSeq(message->getField(KALO_FLD_MSG_SEQ), id, session))
            logMessage(NyxLogLevel::Info, "(processMessage) Posting incoming message (%u/%u) to notifier ID %d.  (0x%X;0x%X)",
                       service, status, used, id, session);
        else
            logMessage(NyxLogLevel::Info,
                       "(processMessage) Posting incoming message (%u/%u) to notifier ID %d.  This message is sequenced but it is invalid",
                       service, status, used);
    }
    route->onReceiveMessage(message);
    return 1;
}
