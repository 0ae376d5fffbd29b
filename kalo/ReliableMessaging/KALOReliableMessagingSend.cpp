// The send path: sequencing, the send queue per route, one write at a time, and the hand-over of
// written sequenced messages to their pair's waiting-for-ACK container.

#include "kalo/ReliableMessaging/KALOReliableMessaging.h"


#include <algorithm>

namespace {

// Account names fold as ASCII, whatever the process's locale: a pair's key is the same in every one.
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

void KALOReliableMessaging::foldCase(std::string& name) const
{
    if (!m_settings->enableCaseInsensitiveMatching())
        std::transform(name.begin(), name.end(), name.begin(), asciiLower);
}

bool KALOReliableMessaging::foldsTo(std::string_view name, std::string const& folded) const
{
    if (m_settings->enableCaseInsensitiveMatching())
        return name == folded;
    return std::equal(name.begin(), name.end(), folded.begin(), folded.end(),
                      [](char c, char f) { return asciiLower(c) == f; });
}

std::string KALOReliableMessaging::generateReliableMessagingInfoKey(std::string_view localUser,
                                                                    std::string_view targetUser) const
{
    std::string key;
    key.reserve(localUser.size() + 1 + targetUser.size());
    key.append(localUser).append(1, ':').append(targetUser);
    foldCase(key);
    return key;
}

NyxSharedPtr<KALOReliableMessagingInfo> KALOReliableMessaging::findReliableMessagingInfo(std::string const& localUser,
                                                                                         std::string const& targetUser) const
{
    return NyxSharedPtr<KALOReliableMessagingInfo>(findPair(localUser, targetUser));
}

KALOReliableMessagingInfo* KALOReliableMessaging::findPair(std::string_view localUser, std::string_view targetUser) const
{
    if (isLastPair(localUser, targetUser))
        return m_lastPair.get();
    auto const found = m_rmInfoMap.find(generateReliableMessagingInfoKey(localUser, targetUser));
    if (found == m_rmInfoMap.end())
        return nullptr;
    m_lastPair = found->second;
    return m_lastPair.get();
}

KALOReliableMessagingInfo* KALOReliableMessaging::pairOf(SendQueueEntry const& entry) const
{
    if (KALOReliableMessagingInfo* const pair = entry->rememberedPair(m_pairGeneration))
        return pair;
    return findPair(entry->getLocalUserID(), entry->getTargetID());
}

// Names that fold to the pair's own give its key, under which the table still holds it.
bool KALOReliableMessaging::isLastPair(std::string_view localUser, std::string_view targetUser) const
{
    return m_lastPair && foldsTo(localUser, m_lastPair->localUser()) && foldsTo(targetUser, m_lastPair->targetUser());
}

void KALOReliableMessaging::forgetPairs()
{
    m_rmInfoMap.clear();
    m_lastPair.reset();
    ++m_pairGeneration;
}

NyxSharedPtr<KALOReliableMessagingInfo> KALOReliableMessaging::getReliableMessagingInfo(std::string const& localUser,
                                                                                        std::string const& targetUser)
{
    return NyxSharedPtr<KALOReliableMessagingInfo>(pairFor(localUser, targetUser));
}

KALOReliableMessagingInfo* KALOReliableMessaging::pairFor(std::string const& localUser, std::string const& targetUser)
{
    if (localUser.empty() || targetUser.empty())
        return nullptr;
    if (isLastPair(localUser, targetUser)) {
        m_lastPair->setLastUse(++m_pairUses);
        return m_lastPair.get();
    }
    std::string key = generateReliableMessagingInfoKey(localUser, targetUser);
    auto const found = m_rmInfoMap.find(key);
    if (found != m_rmInfoMap.end()) {
        found->second->setLastUse(++m_pairUses);
        m_lastPair = found->second;
        return m_lastPair.get();
    }
    return makePair(localUser, targetUser, std::move(key)).get();  // the table holds it
}

NyxSharedPtr<KALOReliableMessagingInfo> KALOReliableMessaging::makePair(std::string const& localUser,
                                                                        std::string const& targetUser, std::string key)
{
    if (m_rmInfoMap.size() >= s_pairLimit)
        evictIdlePair();
    NyxSharedPtr<KALOReliableMessagingInfo> pair(
        new KALOReliableMessagingInfo(weakSelf(), localUser, targetUser, generateSessionID()));
    pair->setCurrentNotifierID(m_defaultNotifierID);
    logMessage(NyxLogLevel::Info, "(getReliableMessagingInfo) %s:%s setting RMInfo to use any notifier", localUser.c_str(),
               targetUser.c_str());
    KALOReliableMessagingSettings const& s = *m_settings;
    pair->setTimeoutResend(s.sendTimeOut());
    pair->setTimeoutGiveUp(s.giveUpTimeOut());
    pair->setNMaxRetries(s.numberRetries());
    pair->setMinSizeReceiveQueue(s.minSizeReceiveQueue());
    pair->setMaxSizeReceiveQueue(s.maxSizeReceiveQueue());
    pair->setShowUIRetries(s.showUIRetries());
    pair->setShowUIGiveUp(s.showUIGiveUp());
    pair->setTimeoutUIRetries(s.uiRetriesTimeOut());
    pair->setAddResendField(s.enableAddResendField());
    pair->setEnableMinimizeTooManyRetriesWarning(s.enableMinimizeTooManyRetriesWarning());
    pair->setNumberOfUIRetriesFailure(s.numberOfUIRetriesFailure());
    pair->setNumberOfUIRetriesSuccess(s.numberOfUIRetriesSuccess());
    pair->setLastUse(++m_pairUses);
    m_rmInfoMap[std::move(key)] = pair;
    return pair;
}

// Peers that are heard once and never again must not keep state for ever: at the limit the pair
// unused longest that holds nothing in flight and nothing queued is forgotten.
void KALOReliableMessaging::evictIdlePair()
{
    auto oldest = m_rmInfoMap.end();
    for (auto it = m_rmInfoMap.begin(); it != m_rmInfoMap.end(); ++it) {
        KALOReliableMessagingInfo const& pair = *it->second;
        bool const idle = pair.waitingForNyxEventCount() == 0 && pair.waitingCount() == 0 && pair.resendCount() == 0 &&
                          pair.waitingForUIRetriesCount() == 0 && pair.receiveQueueSize() == 0;
        if (idle && (oldest == m_rmInfoMap.end() || pair.lastUse() < oldest->second->lastUse()))
            oldest = it;
    }
    if (oldest == m_rmInfoMap.end())
        return;
    logMessage(NyxLogLevel::Info, "(getReliableMessagingInfo) forgetting the idle pair %s.", oldest->first.c_str());
    if (m_lastPair == oldest->second)
        m_lastPair.reset();
    m_rmInfoMap.erase(oldest);
    ++m_pairGeneration;
}

void KALOReliableMessaging::onSendMessage(unsigned int routeId, NyxSharedPtr<KALOMessage> message)
{
    queueMessage(routeId, std::move(message), {}, 0);
    rateLimiterEvent(routeId);
    finishWrite(routeId);
}

void KALOReliableMessaging::queueMessage(unsigned int routeId, NyxSharedPtr<KALOMessage> message,
                                         NyxSharedPtr<NyxObject> object, int start)
{
    if (!message)
        return;
    SendQueueEntry const entry = createSendQueueInfo(routeId, message, std::move(object), addMsgSeqToMessage(routeId, message));
    if (queueMessage(entry) == 1 && start)
        rateLimiterEvent(routeId);
}

KALOSendSequencing KALOReliableMessaging::addMsgSeqToMessage(unsigned int, NyxSharedPtr<KALOMessage> const& message)
{
    KALOSendSequencing sequencing;
    if (!m_enable || !isSupportedCommand(message->header.service))
        return sequencing;
    KALORMSendFields const fields(*message);
    if (fields.target.empty())
        return sequencing;
    sequencing.sender = fields.sender;
    sequencing.target = fields.target;
    foldCase(sequencing.sender);
    foldCase(sequencing.target);
    sequencing.cloud = rmDecimal(fields.cloud);
    unsigned int const service = message->header.service;
    unsigned int const status = static_cast<unsigned int>(message->header.status);
    unsigned int& id = sequencing.seqID;
    unsigned int& session = sequencing.seqSession;
    if (fields.hasMsgSeq) {
        if (!parseMsgSeq(fields.msgSeq, id, session)) {
            logMessage(NyxLogLevel::Debug,
                       "(addMsgSeqToMessage) The message (%u/%u) contains an invalid msgSeq number. that will support "
                       "reliable messaging.",
                       service, status);
            sequencing.decision = KALO_MsgSeqInvalid;
            return sequencing;
        }
        logMessage(NyxLogLevel::Debug,
                   "(addMsgSeqToMessage) The message (%u/%u) already contains a (0x%X;0x%X) that will support reliable "
                   "messaging.",
                   service, status, id, session);
        sequencing.decision = KALO_MsgSeqPresent;
        return sequencing;
    }
    KALOReliableMessagingInfo* const pair = pairFor(sequencing.sender, sequencing.target);
    if (!pair) {
        logMessage(NyxLogLevel::Debug,
                   "(addMsgSeqToMessage) The message (%u/%u) will not support reliable messaging because an internal "
                   "structure could not be created.",
                   service, status);
        return sequencing;
    }
    sequencing.pair = pair;
    pair->getNextMsgSeq(id, session);
    KALOMsgSeqChars const text = msgSeqChars(id, session);
    message->appendFieldBytes(KALO_FLD_MSG_SEQ, std::string_view(text.data(), text.size()));
    if (m_messageNumber == 0)
        m_messageNumber = 1;
    message->reliableMessagingNumber = m_messageNumber++;
    if (m_settings->enableAddResendField()) {
        if (fields.hasResendCount)
            message->deleteField(KALO_FLD_RESEND_COUNT);
        message->appendFieldBytes(KALO_FLD_RESEND_COUNT, "0");
    }
    logMessage(NyxLogLevel::Debug, "(addMsgSeqToMessage) The message (%u/%u) with (0x%X;0x%X) will support reliable messaging.",
               service, status, id, session);
    sequencing.decision = KALO_MsgSeqAdded;
    return sequencing;
}

SendQueueEntry KALOReliableMessaging::createSendQueueInfo(unsigned int routeId, NyxSharedPtr<KALOMessage> const& message,
                                                          NyxSharedPtr<NyxObject> object, KALOSendSequencing sequencing)
{
    if (!sequencing.sequenced())
        return SendQueueEntry(new KALOSendQueueInfo(routeId, message, std::move(object)));
    unsigned int const id = sequencing.seqID;
    unsigned int const session = sequencing.seqSession;
    SendQueueEntry entry;
    if (sequencing.decision == KALO_MsgSeqPresent) {
        if (KALOReliableMessagingInfo* const pair = findPair(sequencing.sender, sequencing.target))
            entry = pair->getFromWaiting(id, session);
        if (entry) {
            entry->setState(KALO_QUEUE);
            if (entry->getNotifierID() != routeId) {
                logMessage(NyxLogLevel::Debug, "(createSendQueueInfo) notifierID (%u) != expected notifierID (%u)",
                           entry->getNotifierID(), routeId);
                entry->setNotifierID(routeId);
            }
            entry->setObject(std::move(object));
            return entry;
        }
    }
    entry = new KALOSendQueueInfo(routeId, message, std::move(object));
    entry->setTargetID(std::move(sequencing.target));
    entry->setLocalUserID(std::move(sequencing.sender));
    entry->setMsgSeq(id, session);
    entry->setCloudType(static_cast<KALO_CloudType>(sequencing.cloud));
    entry->rememberPair(sequencing.pair, m_pairGeneration);
    return entry;
}

bool KALOReliableMessaging::routeModeForcesDefault(SendQueueEntry const& entry) const
{
    if (!isSupportedCommand(entry->getMessage()->header.service) || entry->getNotifierID() == m_defaultNotifierID)
        return false;
    KALOReliableMessagingInfo const* const pair = pairOf(entry);
    return pair && pair->useNotifierType() == KALO_UseDefaultNotifier;
}

int KALOReliableMessaging::queueMessage(SendQueueEntry const& entry)
{
    if (!entry)
        return 0;
    KALOMessage const& m = *entry->getMessage();
    unsigned int const service = m.header.service;
    unsigned int const status = static_cast<unsigned int>(m.header.status);
    if (entry->isSequenced())
        logMessage(NyxLogLevel::Debug,
                   "(queueMessage) queue the message (%u/%u) with msgSeq (0x%X;0x%X).  The current notifier (%u) and "
                   "default notifier (%u)",
                   service, status, entry->seqID(), entry->seqSession(), entry->getNotifierID(), m_defaultNotifierID);
    else
        logMessage(NyxLogLevel::Debug, "(queueMessage) queue the message (%u/%u).  The current notifier (%u) and default notifier (%u)",
                   service, status, entry->getNotifierID(), m_defaultNotifierID);
    if (entry->getState() != KALO_QUEUE) {
        logMessage(NyxLogLevel::Debug, "(queueMessage) The message (%u/%u) is not in the correct state.", service, status);
        return 0;
    }
    unsigned int const routeId = entry->getNotifierID();
    if (routeModeForcesDefault(entry)) {
        ConvertP2PMessageToCSMessage(entry->getMessage());
        logMessage(NyxLogLevel::Info, "(queueMessage) The message (%u/%u) will be send via default notifier ID (%u)", service,
                   status, m_defaultNotifierID);
        if (!sendToDefaultNotifier(entry))
            moveToOffline(entry);
        return 0;
    }
    auto const queue = m_sendQueueMap.find(routeId);
    if (queue != m_sendQueueMap.end()) {
        queue->second.push_back(entry);
        displaySendQueueMap();
        return 1;
    }
    if (routeId != m_defaultNotifierID) {
        logMessage(NyxLogLevel::Debug,
                   "(queueMessage) cannot queue the message (%u/%u) via the current notifier (%u) because the notifier does "
                   "not exist, now trying the default notifier.",
                   service, status, routeId);
        if (sendToDefaultNotifier(entry))
            return 0;
    }
    logMessage(NyxLogLevel::Debug,
               "(queueMessage) cannot queue the message (%u/%u) via the current notifier (%u) because the notifier does not "
               "exist, now move to offline.",
               service, status, routeId);
    moveToOffline(entry);
    return 0;
}

int KALOReliableMessaging::rateLimiterEvent(unsigned int routeId)
{
    auto const queue = m_sendQueueMap.find(routeId);
    if (queue == m_sendQueueMap.end())
        return 0;
    if (queue->second.empty()) {
        logMessage(NyxLogLevel::Debug, "Rate limiter event has signal for notifier ID(%d)that has been removed from the system",
                   routeId);
        return 0;
    }
    SendQueueEntry const head = queue->second.front();
    if (head->getState() == KALO_QUEUE) {
        head->setState(KALO_WAITING_FOR_NYX);
        sendMessageOut(head);
    } else {
        logMessage(NyxLogLevel::Debug,
                   "(rateLimiterEvent) receive signal from the rate limiter but the current message is in "
                   "KALO_WAITING_FOR_NYX from the press.  The current notifier (%d) and default notifier ID (%d).",
                   routeId, m_defaultNotifierID);
    }
    auto const after = m_sendQueueMap.find(routeId);
    return after != m_sendQueueMap.end() && after->second.size() > 1 ? 1 : 0;
}

int KALOReliableMessaging::sendMessageOut(SendQueueEntry const& entry)
{
    if (!entry)
        return 0;
    KALOMessage const& m = *entry->getMessage();
    unsigned int const service = m.header.service;
    unsigned int const status = static_cast<unsigned int>(m.header.status);
    if (entry->getState() != KALO_WAITING_FOR_NYX) {
        logMessage(NyxLogLevel::Debug, "(sendMessageOut) The message (%u/%u) is not in the correct state", service, status);
        return 0;
    }
    unsigned int const routeId = entry->getNotifierID();
    if (routeModeForcesDefault(entry)) {
        logMessage(NyxLogLevel::Info, "(sendMessageOut) The message (%u/%u) will be send via default notifier ID (%u)", service,
                   status, m_defaultNotifierID);
        if (!sendToDefaultNotifier(entry))
            moveToOffline(entry);
        return 0;
    }
    NyxSharedPtr<INetworkControllerNotifier> const route = getNotifier(routeId);
    if (!route) {
        logMessage(NyxLogLevel::Debug,
                   "(sendMessageOut) cannot send the message (%u/%u) via the current notifier (%u) because the current "
                   "notifier does not exist, now trying the default notifier.",
                   service, status, routeId);
        if (routeId != m_defaultNotifierID) {
            if (int const handed = sendToDefaultNotifier(entry))
                return handed;
        }
        entry->resetSeqRoundTripTime();
        logMessage(NyxLogLevel::Debug,
                   "(sendMessageOut) cannot send the message (%u/%u) via the current notifier (%u) because the current "
                   "notifier does not exist, now move to offline.",
                   service, status, routeId);
        moveToOffline(entry);
        return 0;
    }
    bool const tracked = m_enable && entry->isSequenced() &&
                         (routeId == m_defaultNotifierID ||
                          isUserReliableMessagingCapable(entry->getTargetID(), entry->getCloudType()));
    if (tracked) {
        if (KALOReliableMessagingInfo* const pair = pairOf(entry))
            pair->addToNyxEvent(entry->seqID(), entry->seqSession(), entry, isP2PNotifier(routeId));
    } else if (isSupportedCommand(service)) {
        ++(routeId == m_defaultNotifierID ? m_sentNMsgServer : m_sentNMsgP2P);
    }
    if (entry->isSequenced())
        logMessage(NyxLogLevel::Debug,
                   "(sendMessageOut) Notifying the notifier to send the message (%u/%u) with msgSeq (0x%X;0x%X).  The "
                   "current notifier (%d) and default notifier (%d).",
                   service, status, entry->seqID(), entry->seqSession(), routeId, m_defaultNotifierID);
    else
        logMessage(NyxLogLevel::Debug,
                   "(sendMessageOut) Notifying the notifier to send the message (%u/%u). The current notifier (%d) and "
                   "default notifier (%d).",
                   service, status, routeId, m_defaultNotifierID);
    route->onWriteToTransport(entry->getMessage());
    return 1;
}

int KALOReliableMessaging::finishWrite(unsigned int routeId)
{
    auto const queue = m_sendQueueMap.find(routeId);
    if (queue == m_sendQueueMap.end()) {
        logMessage(NyxLogLevel::Debug, "(finishWrite) cannot find the send queue with notifier ID (%u)", routeId);
        return 0;
    }
    if (queue->second.empty()) {
        logMessage(NyxLogLevel::Debug, "(finishWrite) there are no messages in the send queue with notifier ID (%u)", routeId);
        return 0;
    }
    if (queue->second.front()->getState() != KALO_WAITING_FOR_NYX)
        return 0;
    SendQueueEntry const head = std::move(queue->second.front());
    queue->second.erase(queue->second.begin());
    KALOMessage const& m = *head->getMessage();
    unsigned int const service = m.header.service;
    unsigned int const status = static_cast<unsigned int>(m.header.status);
    logMessage(NyxLogLevel::Debug,
               "(finishWrite) Removing message (%u/%u) from the queue.  The current notifier (%u) and default notifier (%u).",
               service, status, routeId, m_defaultNotifierID);
    displayMessageFlow(head->getMessage(), 1, routeId, m_defaultNotifierID);
    if (!m_enable || !head->isSequenced())
        return 1;
    if (isP2PNotifier(routeId) && !isUserReliableMessagingCapable(head->getTargetID(), head->getCloudType())) {
        logMessage(NyxLogLevel::Debug,
                   "(finishWrite) message (%u/%u) has a msgSeq number but will not insert into the waiting ACK queue because "
                   "the remote client does not support reliable messaging and the messaging is send via the P2P channel.",
                   service, status);
        return 1;
    }
    KALOReliableMessagingInfo* const pair = pairOf(head);
    if (!pair) {
        logMessage(NyxLogLevel::Debug,
                   "(finishWrite) The message (%u/%u) supports reliable messagingbut cannot find the waiting for the user (%s)",
                   service, status, head->getTargetID().c_str());
        head->resetSeqRoundTripTime();
        return 1;
    }
    head->setState(KALO_WAITING_FOR_ACK);
    if (SendQueueEntry written = pair->removeFromWaitingForNyxEvent(head->seqID(), head->seqSession())) {
        logMessage(NyxLogLevel::Debug, "(finishWrite) The message (%u/%u) will be added to the waiting for ACK queue with (0x%X;0x%X) for %s",
                   service, status, head->seqID(), head->seqSession(), head->getTargetID().c_str());
        // Mostly the entry itself, moved across as it is.
        pair->addToWaiting(head->seqID(), head->seqSession(), written == head ? std::move(written) : head);
    }
    return 1;
}

int KALOReliableMessaging::errorWrite(unsigned int routeId)
{
    auto const queue = m_sendQueueMap.find(routeId);
    if (queue == m_sendQueueMap.end()) {
        logMessage(NyxLogLevel::Debug, "(errorWrite) cannot find the send queue with notifier ID (%u)", routeId);
        return 0;
    }
    if (queue->second.empty() || !queue->second.front())
        return 0;
    SendQueueEntry const head = queue->second.front();
    logMessage(NyxLogLevel::Debug, "(errorWrite) could not send message (%u/%u) using the current notifier id(%d) and default notifier id (%u).",
               head->getMessage()->header.service, static_cast<unsigned int>(head->getMessage()->header.status), routeId,
               m_defaultNotifierID);
    if (head->getState() != KALO_WAITING_FOR_NYX) {
        logMessage(NyxLogLevel::Debug, "(errorWrite) the first message is not in the correct state.");
        return 0;
    }
    queue->second.erase(queue->second.begin());
    if (KALOReliableMessagingInfo* const pair = pairOf(head))
        pair->removeFromWaitingForNyxEvent(head->seqID(), head->seqSession());
    if (routeId == m_defaultNotifierID || !sendToDefaultNotifier(head))
        moveToOffline(head);
    return 1;
}

int KALOReliableMessaging::sendToDefaultNotifier(unsigned int routeId, NyxSharedPtr<KALOMessage> const& message)
{
    if (!message || routeId == m_defaultNotifierID)
        return 0;
    NyxSharedPtr<INetworkControllerNotifier> const route = getNotifier(m_defaultNotifierID);
    if (!route)
        return 0;
    logMessage(NyxLogLevel::Debug, "(sendToDefaultNotifier) trying send the message (%u,%u) to the default notifier.",
               message->header.service, static_cast<unsigned int>(message->header.status));
    route->onSendMessage(message);
    return 1;
}

int KALOReliableMessaging::sendToDefaultNotifier(SendQueueEntry const& entry)
{
    return entry && entry->getMessage() ? sendToDefaultNotifier(entry->getNotifierID(), entry->getMessage()) : 0;
}

int KALOReliableMessaging::sendMessage(NyxSharedPtr<KALOMessage> message, NyxSharedPtr<KALOIdentity> from,
                                       NyxSharedPtr<KALOIdentity> to)
{
    NyxSharedPtr<INetworkControllerNotifier> const route = getNotifier(m_defaultNotifierID);
    if (!route)
        return 0;
    route->onResendMessage(message, from, to);
    return 1;
}

int KALOReliableMessaging::sendMessage(unsigned int routeId, NyxSharedPtr<KALOMessage> message,
                                       NyxSharedPtr<KALOIdentity> from, NyxSharedPtr<KALOIdentity> to)
{
    if (NyxSharedPtr<INetworkControllerNotifier> const route = getNotifier(routeId))
        route->onResendMessage(message, from, to);
    else if (NyxSharedPtr<INetworkControllerNotifier> const fallback = routeId != m_defaultNotifierID ? getNotifier(m_defaultNotifierID) : nullptr)
        fallback->onResendMessage(message, {}, {});
    else
        moveToOffline(message);
    return 1;
}

NyxSharedPtr<KALOMessage> KALOReliableMessaging::getCurrentMessage(unsigned int routeId) const
{
    auto const queue = m_sendQueueMap.find(routeId);
    return queue == m_sendQueueMap.end() || queue->second.empty() ? NyxSharedPtr<KALOMessage>()
                                                                  : queue->second.front()->getMessage();
}

int KALOReliableMessaging::getMessageCount(unsigned int routeId, unsigned int& count) const
{
    auto const queue = m_sendQueueMap.find(routeId);
    if (queue == m_sendQueueMap.end())
        return 0;
    count = static_cast<unsigned int>(queue->second.size());
    return 1;
}
