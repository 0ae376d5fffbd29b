// Settings, statistics and the diagnostics log of the engine.

#include "kalo/ReliableMessaging/KALOReliableMessaging.h"

#include "kalo/Service/KALOService.h"
#include "nyx/Log/NyxLog.h"

#include <cstdio>

namespace {

char const* flag(int value) { return value ? "true" : "false"; }

std::string joined(std::vector<std::string> const& values)
{
    std::string text;
    for (auto const& value : values)
        text += (text.empty() ? "" : ",") + value;
    return text;
}

}  // namespace

void KALOReliableMessaging::setReliableMessagingSettings(NyxSharedPtr<KALOReliableMessagingSettings> const& settings)
{
    if (!settings)
        return;
    KALOReliableMessagingSettings const& n = *settings;
    KALOReliableMessagingSettings& c = *m_settings;
    if (auto const owner = strongService())
        logMessage(NyxLogLevel::Info, "(setReliableMessagingSettings) change settings for user %s",
                   rmText(owner->identity() ? owner->identity()->username() : NyxSharedPtr<NyxString>()).c_str());
    logMessage(NyxLogLevel::Debug, "(setReliableMessagingSettings) just receive new reliable messaging settings");
    displayReliableMessagingSettings(settings);
    c.enable(n.enable());
    if (n.giveUpTimeOut() > n.sendTimeOut()) {
        c.giveUpTimeOut(n.giveUpTimeOut());
        c.sendTimeOut(n.sendTimeOut());
    } else {
        logMessage(NyxLogLevel::Warn, "(setReliableMessagingSettings) the giveup timeout (%d) cannot be equal or less than resent timeout (%d)",
                   n.giveUpTimeOut(), n.sendTimeOut());
    }
    c.uiRetriesTimeOut(n.uiRetriesTimeOut());
    c.logOutTimeOut(n.logOutTimeOut());
    c.numberRetries(n.numberRetries());
    if (n.minSizeReceiveQueue() > n.maxSizeReceiveQueue()) {
        logMessage(NyxLogLevel::Warn,
                   "(setReliableMessagingSettings) the minimum receive queue size (%d) cannot larger than the maximum receive queue size (%d).",
                   n.minSizeReceiveQueue(), n.maxSizeReceiveQueue());
    } else {
        c.minSizeReceiveQueue(n.minSizeReceiveQueue());
        c.maxSizeReceiveQueue(n.maxSizeReceiveQueue());
    }
    c.showUIRetries(n.showUIRetries());
    c.showUIGiveUp(n.showUIGiveUp());
    c.showUIOutOfRange(n.showUIOutOfRange());
    c.enableAddResendField(n.enableAddResendField());
    c.enableMinimizeTooManyRetriesWarning(n.enableMinimizeTooManyRetriesWarning());
    c.numberOfUIRetriesFailure(n.numberOfUIRetriesFailure());
    c.numberOfUIRetriesSuccess(n.numberOfUIRetriesSuccess());
    if (!m_rmInfoMap.empty())
        logMessage(NyxLogLevel::Warn, "(setReliableMessagingSettings) cannot change setting for case insensitive matching.");
    else
        c.enableCaseInsensitiveMatching(n.enableCaseInsensitiveMatching());
    displayReliableMessagingSettings({});
    setShowUIOutOfRange(c.showUIOutOfRange());
    timerTqm(c.logOutTimeOut());
    setReliableMessagingInfoSettings();
    enable(n.enable());
}

void KALOReliableMessaging::setReliableMessagingInfoSettings()
{
    if (m_rmInfoMap.empty()) {
        logMessage(NyxLogLevel::Debug, "(setReliableMessagingInfoSettings) the reliable messaging info map is empty.");
        return;
    }
    KALOReliableMessagingSettings const& c = *m_settings;
    for (auto const& [key, pair] : m_rmInfoMap) {
        logMessage(NyxLogLevel::Debug, "(setReliableMessagingInfoSettings) updating %s settings:", key.c_str());
        pair->setTimeoutResend(c.sendTimeOut());
        pair->setTimeoutUIRetries(c.uiRetriesTimeOut());
        pair->setTimeoutGiveUp(c.giveUpTimeOut());
        pair->setNMaxRetries(c.numberRetries());
        pair->setMinSizeReceiveQueue(c.minSizeReceiveQueue());
        pair->setMaxSizeReceiveQueue(c.maxSizeReceiveQueue());
        pair->setShowUIRetries(c.showUIRetries());
        pair->setShowUIGiveUp(c.showUIGiveUp());
        pair->setAddResendField(c.enableAddResendField());
        pair->setEnableMinimizeTooManyRetriesWarning(c.enableMinimizeTooManyRetriesWarning());
        pair->setNumberOfUIRetriesFailure(c.numberOfUIRetriesFailure());
        pair->setNumberOfUIRetriesSuccess(c.numberOfUIRetriesSuccess());
    }
}

void KALOReliableMessaging::displayReliableMessagingSettings(NyxSharedPtr<KALOReliableMessagingSettings> const& settings) const
{
    if (!isLogLevelEnabled(NyxLogLevel::Info))
        return;
    auto const line = [&](char const* format, KALOReliableMessagingSettings const& s) {
        logMessage(NyxLogLevel::Info, format, flag(s.enable()), s.sendTimeOut(), s.uiRetriesTimeOut(), s.giveUpTimeOut(),
                   s.logOutTimeOut(), s.numberRetries(), s.minSizeReceiveQueue(), s.maxSizeReceiveQueue(),
                   flag(s.showUIRetries()), flag(s.showUIGiveUp()), flag(s.showUIOutOfRange()),
                   flag(s.enableAddResendField()), flag(s.enableMinimizeTooManyRetriesWarning()),
                   s.numberOfUIRetriesFailure(), s.numberOfUIRetriesSuccess(), flag(s.enableCaseInsensitiveMatching()));
    };
    line("(displayReliableMessagingSettings) Current reliable messaging settings: enable = %s, resend timeout = %d, delay UI "
         "retries warning timeout = %d, give up timeout = %d, log out timeout = %d, number of retries = %d, min receive queue "
         "size = %d, and max receive queue size = %d, show UI retries = %s, show UI give up = %s, show UI out of range = %s, "
         "enable add resend field = %s, enable minimize too many retries warning = %s, number of UI retries failure = %d, "
         "number of UI retries success = %d and enable case insensitive matching = %s",
         *m_settings);
    if (settings)
        line("(displayReliableMessagingSettings) New reliable messaging settings: enable = %s, resend timeout = %d, delay UI "
             "retries warning timeout = %d give up timeout = %d, log out timeout = %d, number of retries = %d, min receive "
             "queue size = %d, and max receive queue size = %d, show UI retries = %s, show UI give up = %s, show UI out of "
             "range = %s, enable add resend field = %s, enable minimize too many retries warning = %s, number of UI retries "
             "failure = %d, number of UI retries success = %d and enable case insensitive matching = %s",
             *settings);
}

NyxSharedPtr<KALOReliableMessagingStats> KALOReliableMessaging::getReliableMessagingStats()
{
    NyxSharedPtr<KALOReliableMessagingStats> report(new KALOReliableMessagingStats);
    std::multimap<std::string, KALOSendRMSG> sent;
    std::multimap<std::string, KALORcvdAck> acks;
    std::multimap<std::string, KALORcvdRMsg> received;
    for (auto const& [key, pair] : m_rmInfoMap)
        pair->getStats(sent, acks, received);

    // Indexed [route kind][resend kind].
    KALOSentRMsgStat sentStats[2][2];
    KALORcvdRMsgStat receivedStats[2][2];
    KALORcvdAckStat ackStats[2][2];
    for (int r = 0; r < 2; ++r)
        for (int k = 0; k < 2; ++k) {
            sentStats[r][k].resendKind = receivedStats[r][k].resendKind = ackStats[r][k].resendKind = k;
            sentStats[r][k].fillRMTimeCounters();
            receivedStats[r][k].positions = {{1, 0}, {2, 0}};
            ackStats[r][k].fillAckHandle();
        }
    for (auto const& [text, record] : sent) {
        KALOSentRMsgStat& stat = sentStats[record.isP2P ? 1 : 0][record.resendCount != 0];
        if (record.timeCounter < 1 || record.timeCounter > 9)
            continue;
        ++stat.timeCounters[record.timeCounter];
        ++stat.count;
        if (record.timeCounter <= 7) {
            ++stat.timedCount;
            stat.totalTime += record.ackTime - record.sentTime;
        }
    }
    for (auto const& [text, record] : received)
        ++receivedStats[record.isP2P ? 1 : 0][record.resendCount != 0].positions[record.position];
    for (auto const& [text, record] : acks)
        ackStats[record.isP2P ? 1 : 0][record.resendCount != 0].raise(record.handle);

    auto const sentText = [&](int r, int k) {
        KALOSentRMsgStat& stat = sentStats[r][k];
        stat.calculate();
        std::vector<std::string> values{std::to_string(stat.count), rmText(NyxString::make(stat.averageTime / 1000000.0))};
        for (auto const& [bucket, count] : stat.timeCounters)
            values.push_back(std::to_string(count));
        return rmString(joined(values));
    };
    auto const receivedText = [&](int r, int k) {
        return rmString(std::to_string(receivedStats[r][k].positions[1]) + "," + std::to_string(receivedStats[r][k].positions[2]));
    };
    auto const ackText = [&](int r, int k) {
        KALOBadAckMessage const& bad = m_badAcks.at(r, k);
        return rmString(joined({std::to_string(ackStats[r][k].countOf(1)), std::to_string(ackStats[r][k].countOf(2)),
                                std::to_string(bad.malformed), std::to_string(bad.invalidSeqID),
                                std::to_string(bad.invalidSeqSession)}));
    };
    unsigned int errors[10] = {};
    for (auto const& [id, weak] : m_notifierMap)
        if (auto const route = weak.makeStrong())
            route->getStats(errors[0], errors[1], errors[2], errors[3], errors[4], errors[5], errors[6], errors[7], errors[8],
                            errors[9]);
    std::vector<std::string> errorTexts;
    for (int i = 0; i < 10; ++i) {
        errors[i] += m_receiveErrors[i];
        m_receiveErrors[i] = 0;
        errorTexts.push_back(std::to_string(errors[i]));
    }

    report->sentNMsgP2P(rmString(std::to_string(m_sentNMsgP2P)));
    report->sendNMsgServer(rmString(std::to_string(m_sentNMsgServer)));
    report->sendRMsgP2POrig(sentText(1, 0));
    report->sendRMsgP2PResend(sentText(1, 1));
    report->sendRMsgServerOrig(sentText(0, 0));
    report->sendRMsgServerResend(sentText(0, 1));
    report->rcvdErrors(rmString(joined(errorTexts)));
    report->rcvdNMsgP2P(rmString(std::to_string(m_rcvdNMsgP2P)));
    report->rcvdNMsgServer(rmString(std::to_string(m_rcvdNMsgServer)));
    report->rcvdRMsgP2POrig(receivedText(1, 0));
    report->rcvdRMsgP2PResend(receivedText(1, 1));
    report->rcvdRMsgServerOrig(receivedText(0, 0));
    report->rcvdRMsgServerResend(receivedText(0, 1));
    report->rcvdAckP2POrig(ackText(1, 0));
    report->rcvdAckP2PResend(ackText(1, 1));
    report->rcvdAckServerOrig(ackText(0, 0));
    report->rcvdAckServerResend(ackText(0, 1));
    m_badAcks.seed();
    m_sentNMsgP2P = m_sentNMsgServer = m_rcvdNMsgP2P = m_rcvdNMsgServer = 0;

    if (isLogLevelEnabled(NyxLogLevel::Info)) {
        std::string values[KALOReliableMessagingStats::CounterCount];
        for (int i = 0; i < KALOReliableMessagingStats::CounterCount; ++i)
            values[i] = rmText(report->counter(static_cast<KALOReliableMessagingStats::Counter>(i)));
        logMessage(NyxLogLevel::Info,
                   "(getReliableMessagingStats) SENT_NMSG_P2P=%s, SENT_NMSG_SERVER=%s, SENT_RMSG_P2P_ORIG=%s, "
                   "SENT_RMSG_P2P_RESEND=%s, SENT_RMSG_SERVER_ORIG=%s, SENT_RMSG_SERVER_RESEND=%s, RECV_ERRORS=%s, "
                   "RCVD_NMSG_P2P=%s, RCVD_NMSG_SERVER=%s, RCVD_RMSG_P2P_ORIG=%s, RCVD_RMSG_P2P_RESEND=%s, "
                   "RCVD_RMSG_SERVER_ORIG=%s, RCVD_RMSG_SERVER_RESEND=%s, RCVD_ACK_P2P_ORIG=%s, RCVD_ACK_P2P_RESEND=%s, "
                   "RCVD_ACK_SERVER_ORIG=%s and RCVD_ACK_SERVER_RESEND=%s",
                   values[0].c_str(), values[1].c_str(), values[2].c_str(), values[3].c_str(), values[4].c_str(),
                   values[5].c_str(), values[6].c_str(), values[7].c_str(), values[8].c_str(), values[9].c_str(),
                   values[10].c_str(), values[11].c_str(), values[12].c_str(), values[13].c_str(), values[14].c_str(),
                   values[15].c_str(), values[16].c_str());
    }
    return report;
}

void KALOReliableMessaging::resetStat()
{
    m_badAcks.seed();
    for (auto const& [key, pair] : m_rmInfoMap)
        pair->resetStat();
    std::fill(std::begin(m_receiveErrors), std::end(m_receiveErrors), 0u);
    m_sentNMsgP2P = m_sentNMsgServer = m_rcvdNMsgP2P = m_rcvdNMsgServer = 0;
}

// ---- diagnostics ----

void KALOReliableMessaging::initLogger(NyxSharedPtr<NyxLogLogger>, NyxSharedPtr<NyxString>)
{
    m_logger = NyxLog::logger(loggingName());
    m_loggerName.reset();
    m_loggingOn = false;
    NyxSharedPtr<KALOService> const owner = strongService();
    if (NyxSharedPtr<KALOConfigurationDatabase> const configuration = owner ? owner->configuration() : nullptr) {
        m_loggerName = configuration->getReliableMessagingLoggerName();
        std::string const name = rmText(m_loggerName);
        m_loggingOn = !name.empty();
        if (!name.empty() && name != loggingName())
            m_logger->setParent(NyxWeakPtr<NyxLogLogger>(NyxLog::logger(m_loggerName).get()));
        if (NyxSharedPtr<KALOReliableMessagingSettings> const settings = configuration->getReliableMessagingSettings())
            setReliableMessagingSettings(settings);
    }
    displayReliableMessagingSettings({});
}

NyxSharedPtr<NyxLogLogger> KALOReliableMessaging::logger() const
{
    return m_loggingOn ? m_logger : NyxSharedPtr<NyxLogLogger>();
}

void KALOReliableMessaging::logMessage(NyxLogLevel level, char const* format, ...) const
{
    if (!isLogLevelEnabled(level))
        return;
    va_list args;
    va_start(args, format);
    logMessageV(level, format, args);
    va_end(args);
}

void KALOReliableMessaging::logMessageV(NyxLogLevel level, char const* format, va_list args) const
{
    if (!isLogLevelEnabled(level))
        return;
    std::string const line = std::to_string(m_instanceID) + ": " + format;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    m_logger->logFormatWithVList(level, "", 0, line.c_str(), args);
#pragma GCC diagnostic pop
}

void KALOReliableMessaging::logMessage(NyxLogLevel level, NyxSharedPtr<NyxString> text) const
{
    if (isLogLevelEnabled(level))
        m_logger->log(level, rmString(std::to_string(m_instanceID) + ": " + rmText(text)));
}

void KALOReliableMessaging::displayNotiferMap() const
{
    if (!isLogLevelEnabled(NyxLogLevel::Debug))
        return;
    if (m_notifierMap.empty()) {
        logMessage(NyxLogLevel::Debug, "(displayNotiferMap) the map is empty");
        return;
    }
    std::vector<std::string> ids;
    for (auto const& [id, route] : m_notifierMap)
        ids.push_back(std::to_string(id));
    std::string text;
    for (auto const& id : ids)
        text += (text.empty() ? "" : ", ") + id;
    logMessage(NyxLogLevel::Debug, rmString("(displayNotiferMap) notifier ID: " + text));
}

void KALOReliableMessaging::displaySendQueueMap() const
{
    if (!isLogLevelEnabled(NyxLogLevel::Debug))
        return;
    if (m_sendQueueMap.empty()) {
        logMessage(NyxLogLevel::Debug, "(displaySendQueueMap) the map is empty");
        return;
    }
    for (auto const& [id, queue] : m_sendQueueMap) {
        if (queue.empty()) {
            logMessage(NyxLogLevel::Debug, "(displaySendQueueMap) notifier ID(%u) is empty.", id);
            continue;
        }
        logMessage(NyxLogLevel::Debug, "(displaySendQueueMap) content of notifier ID(%u):", id);
        for (auto const& entry : queue) {
            KALOMessage const& m = *entry->getMessage();
            if (entry->isSequenced())
                logMessage(NyxLogLevel::Debug, "  message (%u/%u) msgSeq (0x%X;0x%X) %s (resend count = %u)", m.header.service,
                           static_cast<unsigned int>(m.header.status), entry->seqID(), entry->seqSession(),
                           stateName(entry->getState()), entry->getResendCount());
            else
                logMessage(NyxLogLevel::Debug, "  message (%u/%u) %s", m.header.service,
                           static_cast<unsigned int>(m.header.status), stateName(entry->getState()));
        }
    }
}

void KALOReliableMessaging::displayReliableMessagingInfo() const
{
    if (!isLogLevelEnabled(NyxLogLevel::Debug))
        return;
    if (m_rmInfoMap.empty()) {
        logMessage(NyxLogLevel::Debug, "(displayReliableMessagingInfo) the map is empty");
        return;
    }
    for (auto const& [key, pair] : m_rmInfoMap) {
        logMessage(NyxLogLevel::Debug, "(displayReliableMessagingInfo) (%s:%s) %s", pair->localUser().c_str(),
                   pair->targetUser().c_str(), "***** start marker *****");
        pair->displayAllContainers();
        logMessage(NyxLogLevel::Debug, "(displayReliableMessagingInfo) (%s:%s) %s", pair->localUser().c_str(),
                   pair->targetUser().c_str(), "***** stop marker *****");
    }
}

void KALOReliableMessaging::displayAllContainers() const
{
    if (!isLogLevelEnabled(NyxLogLevel::Debug))
        return;
    logMessage(NyxLogLevel::Debug, "(displayAllContainers) start");
    displayNotiferMap();
    displaySendQueueMap();
    displayReliableMessagingInfo();
    logMessage(NyxLogLevel::Debug, "(displayAllContainers) finish");
}

void KALOReliableMessaging::displayMessageFlow(NyxSharedPtr<KALOMessage> const& message, int direction,
                                               unsigned int current, unsigned int defaultID) const
{
    if (!message || !isLogLevelEnabled(NyxLogLevel::Info))
        return;
    KALOMessage const& m = *message;
    bool const traced = m.header.service == SVC_USER_HAS_MSG || m.header.service == SVC_MSGACK;
    if (!traced && direction == 0)
        return;
    logMessage(NyxLogLevel::Info, "***** begin message content *****");
    logMessage(NyxLogLevel::Info, "(%s) message(%u/%u): current notifier ID (%d) and default notifier ID (%d)",
               direction ? "S" : "R", m.header.service, static_cast<unsigned int>(m.header.status), current, defaultID);
    for (unsigned int i = 0; traced && i < m.fieldCount(); ++i) {
        unsigned int const key = m.getFieldTypeAt(i);
        std::string const value = rmText(m.getFieldValueAt(i));
        if (key == KALO_FLD_MSG_SEQ || key == KALO_FLD_MSG_ACK) {
            unsigned int id = 0;
            unsigned int session = 0;
            logMessage(NyxLogLevel::Info, getMsgSeq(rmString(value), id, session) ? "==> %u: %s" : "==> %u(invalid): %s", key,
                       value.c_str());
        } else if (key == 1 || key == 4 || key == 5 || key == 11 || key == 14 || key == KALO_FLD_RESEND_COUNT) {
            logMessage(NyxLogLevel::Info, "==> %u: %s", key, value.c_str());
        }
    }
    logMessage(NyxLogLevel::Info, "***** end message content *****");
}
