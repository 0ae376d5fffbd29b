#pragma once
// One instant message as reliable messaging tracks it: its sequence identity, its stage on the
// send path, the route it was handed to, its resend count and the deadlines of the per-peer
// timers. Send queues and the four send-side containers of a pair hold KALOSendQueueInfo; the
// receive queue holds KALOQueueInfo.

#include "kalo/Core/KALOMessage.h"
#include "kalo/Records/KALOIdentity.h"
#include "kalo/ReliableMessaging/KALOReliableMessagingWire.h"

#include <string>

enum KALOReliableMessagingState : int {
    KALO_QUEUE = 0,            // in a route's send queue
    KALO_WAITING_FOR_NYX = 1,  // handed to the transport, write not yet reported
    KALO_WAITING_FOR_ACK = 2,  // written, waiting for the acknowledgement
    KALO_PRLN_LOGOFF = 3,      // moved to the offline queue at a disconnection
};

char const* stateName(KALOReliableMessagingState state);

class KALOQueueInfo : public NyxObject {
public:
    KALOQueueInfo(unsigned int notifierID, NyxSharedPtr<KALOMessage> message, NyxSharedPtr<NyxObject> object);

    NyxSharedPtr<KALOMessage> getMessage() const { return m_message; }
    KALOReliableMessagingState getState() const { return m_state; }
    void setState(KALOReliableMessagingState state) { m_state = state; }
    unsigned int getNotifierID() const { return m_notifierID; }
    void setNotifierID(unsigned int id) { m_notifierID = id; }
    unsigned int getResendCount() const { return m_resendCount; }
    void setResendCount(unsigned int count) { m_resendCount = count; }
    void setMsgSeq(unsigned int seqID, unsigned int seqSession);
    int isSequenced() const { return m_sequenced; }
    unsigned int seqID() const { return m_seqID; }
    unsigned int seqSession() const { return m_seqSession; }
    bool hasMsgSeq(unsigned int seqID, unsigned int seqSession) const
    {
        return m_seqID == seqID && m_seqSession == seqSession;
    }
    // The msgSeq text; empty when not sequenced.
    NyxSharedPtr<NyxString> getMsgSeq() const;
    std::string msgSeqText() const;
    KALOMsgSeqKey msgSeqKey() const { return ::msgSeqKey(m_seqID, m_seqSession); }
    KALO_CloudType getCloudType() const { return m_cloud; }
    void setCloudType(KALO_CloudType cloud) { m_cloud = cloud; }
    std::string const& getTargetID() const { return m_targetID; }
    void setTargetID(std::string&& id) { m_targetID = std::move(id); }
    std::string const& getLocalUserID() const { return m_localUserID; }
    void setLocalUserID(std::string&& id) { m_localUserID = std::move(id); }
    void setObject(NyxSharedPtr<NyxObject> object) { m_object = std::move(object); }

    void setTimeResendTimeoutSec(unsigned int seconds) { m_resendTime = deadline(seconds); }
    // The same from a time read already.
    void setTimeResendTimeoutSec(unsigned int seconds, long long now) { m_resendTime = deadline(seconds, now); }
    long long resendTime() const { return m_resendTime; }
    void setTimeUIRetriesTimeoutSec(unsigned int seconds) { m_uiRetriesTime = deadline(seconds); }
    long long uiRetriesTime() const { return m_uiRetriesTime; }
    void setTimeGiveupTimeoutSec(unsigned int seconds) { m_giveUpTime = deadline(seconds); }
    long long giveUpTime() const { return m_giveUpTime; }

    int isHandled() const { return m_handled; }
    void setHandled(int handled) { m_handled = handled; }
    long long receivedTime() const { return m_receivedTime; }
    void setReceivedTime(long long time) { m_receivedTime = time; }

    void startSeqRoundTripTime(long long now) { m_roundTripStart = now; }
    void stopSeqRoundTripTime(long long now) { m_roundTripStop = now; }
    void resetSeqRoundTripTime() { m_roundTripStart = m_roundTripStop = 0; }
    long long getStartSeqRoundTripTime() const { return m_roundTripStart; }

private:
    static long long deadline(unsigned int seconds);
    // In 64 bits: a time-out of 4295 s or more must not wrap into a short one.
    static long long deadline(unsigned int seconds, long long now) { return now + static_cast<long long>(seconds) * 1000000; }

    int m_sequenced = 0;
    NyxSharedPtr<KALOMessage> m_message;
    KALOReliableMessagingState m_state = KALO_QUEUE;
    unsigned int m_notifierID;
    unsigned int m_seqID = 0;
    unsigned int m_seqSession = 0;
    long long m_resendTime = 0;
    unsigned int m_resendCount = 0;
    long long m_uiRetriesTime = 0;
    int m_handled = 0;
    long long m_receivedTime = 0;
    long long m_giveUpTime = 0;
    NyxSharedPtr<NyxObject> m_object;
    std::string m_targetID;
    std::string m_localUserID;
    KALO_CloudType m_cloud = KALO_CloudOwn;
    long long m_roundTripStart = 0;
    long long m_roundTripStop = 0;
};

class KALOReliableMessagingInfo;

class KALOSendQueueInfo : public KALOQueueInfo {
public:
    using KALOQueueInfo::KALOQueueInfo;

    // The pair the message was sequenced for, found again without a look-up while the engine has
    // forgotten no pair since: the pair is then still the one its names give.
    void rememberPair(KALOReliableMessagingInfo* pair, unsigned long long pairGeneration)
    {
        m_pair = pair;
        m_pairGeneration = pairGeneration;
    }
    KALOReliableMessagingInfo* rememberedPair(unsigned long long pairGeneration) const
    {
        return pairGeneration == m_pairGeneration ? m_pair : nullptr;
    }
    // When the message was last handed to the transport (0 before): the send path reports the
    // write in the same call, so this is also the time of the report.
    void setHandedTime(long long now) { m_handedTime = now; }
    long long handedTime() const { return m_handedTime; }

private:
    KALOReliableMessagingInfo* m_pair = nullptr;
    unsigned long long m_pairGeneration = 0;
    long long m_handedTime = 0;
};
