#include "kalo/ReliableMessaging/KALOQueueInfo.h"

#include "kalo/ReliableMessaging/KALOReliableMessagingWire.h"

char const* stateName(KALOReliableMessagingState state)
{
    switch (state) {
    case KALO_QUEUE:
        return "KALO_QUEUE";
    case KALO_WAITING_FOR_NYX:
        return "KALO_WAITING_FOR_NYX";
    case KALO_WAITING_FOR_ACK:
        return "KALO_WAITING_FOR_ACK";
    case KALO_PRLN_LOGOFF:
        return "KALO_PRLN_LOGOFF";
    }
    return "unknown state";
}

KALOQueueInfo::KALOQueueInfo(unsigned int notifierID, NyxSharedPtr<KALOMessage> message, NyxSharedPtr<NyxObject> object)
    : m_message(std::move(message)), m_notifierID(notifierID), m_object(std::move(object))
{
    // A copy that went out before keeps its count: the resend field says how many times.
    bool present = false;
    std::string_view const count = m_message ? rmFieldBytes(*m_message, KALO_FLD_RESEND_COUNT, &present) : std::string_view();
    if (present)
        m_resendCount = static_cast<unsigned int>(rmDecimal(count));
}

void KALOQueueInfo::setMsgSeq(unsigned int seqID, unsigned int seqSession)
{
    m_seqID = seqID;
    m_seqSession = seqSession;
    m_sequenced = 1;
}

NyxSharedPtr<NyxString> KALOQueueInfo::getMsgSeq() const
{
    return m_sequenced ? createMsgSeqString(m_seqID, m_seqSession) : NyxString::make("");
}

long long KALOQueueInfo::deadline(unsigned int seconds) { return deadline(seconds, KALORMNow()); }

std::string KALOQueueInfo::msgSeqText() const { return m_sequenced ? ::msgSeqText(m_seqID, m_seqSession) : std::string(); }
