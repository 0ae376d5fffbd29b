#pragma once
// The traffic counters of reliable messaging, one text each, composed by reliable messaging. A
// counter's getter and setter share its name; every counter is empty until set.

#include "nyx/Common/NyxString.h"

class KALOReliableMessagingStats : public NyxObject {
public:
    enum Counter {
        SentNMsgP2P,
        SendNMsgServer,
        SendRMsgP2POrig,
        SendRMsgP2PResend,
        SendRMsgServerOrig,
        SendRMsgServerResend,
        RcvdErrors,
        RcvdNMsgP2P,
        RcvdNMsgServer,
        RcvdRMsgP2POrig,
        RcvdRMsgP2PResend,
        RcvdRMsgServerOrig,
        RcvdRMsgServerResend,
        RcvdAckP2POrig,
        RcvdAckP2PResend,
        RcvdAckServerOrig,
        RcvdAckServerResend,
        CounterCount
    };

    NyxSharedPtr<NyxString> counter(Counter which) const { return m_counters[which]; }
    void counter(Counter which, NyxSharedPtr<NyxString> text) { m_counters[which] = std::move(text); }

    NyxSharedPtr<NyxString> sentNMsgP2P() const { return counter(SentNMsgP2P); }
    void sentNMsgP2P(NyxSharedPtr<NyxString> text) { counter(SentNMsgP2P, std::move(text)); }
    NyxSharedPtr<NyxString> sendNMsgServer() const { return counter(SendNMsgServer); }
    void sendNMsgServer(NyxSharedPtr<NyxString> text) { counter(SendNMsgServer, std::move(text)); }
    NyxSharedPtr<NyxString> sendRMsgP2POrig() const { return counter(SendRMsgP2POrig); }
    void sendRMsgP2POrig(NyxSharedPtr<NyxString> text) { counter(SendRMsgP2POrig, std::move(text)); }
    NyxSharedPtr<NyxString> sendRMsgP2PResend() const { return counter(SendRMsgP2PResend); }
    void sendRMsgP2PResend(NyxSharedPtr<NyxString> text) { counter(SendRMsgP2PResend, std::move(text)); }
    NyxSharedPtr<NyxString> sendRMsgServerOrig() const { return counter(SendRMsgServerOrig); }
    void sendRMsgServerOrig(NyxSharedPtr<NyxString> text) { counter(SendRMsgServerOrig, std::move(text)); }
    NyxSharedPtr<NyxString> sendRMsgServerResend() const { return counter(SendRMsgServerResend); }
    void sendRMsgServerResend(NyxSharedPtr<NyxString> text) { counter(SendRMsgServerResend, std::move(text)); }
    NyxSharedPtr<NyxString> rcvdErrors() const { return counter(RcvdErrors); }
    void rcvdErrors(NyxSharedPtr<NyxString> text) { counter(RcvdErrors, std::move(text)); }
    NyxSharedPtr<NyxString> rcvdNMsgP2P() const { return counter(RcvdNMsgP2P); }
    void rcvdNMsgP2P(NyxSharedPtr<NyxString> text) { counter(RcvdNMsgP2P, std::move(text)); }
    NyxSharedPtr<NyxString> rcvdNMsgServer() const { return counter(RcvdNMsgServer); }
    void rcvdNMsgServer(NyxSharedPtr<NyxString> text) { counter(RcvdNMsgServer, std::move(text)); }
    NyxSharedPtr<NyxString> rcvdRMsgP2POrig() const { return counter(RcvdRMsgP2POrig); }
    void rcvdRMsgP2POrig(NyxSharedPtr<NyxString> text) { counter(RcvdRMsgP2POrig, std::move(text)); }
    NyxSharedPtr<NyxString> rcvdRMsgP2PResend() const { return counter(RcvdRMsgP2PResend); }
    void rcvdRMsgP2PResend(NyxSharedPtr<NyxString> text) { counter(RcvdRMsgP2PResend, std::move(text)); }
    NyxSharedPtr<NyxString> rcvdRMsgServerOrig() const { return counter(RcvdRMsgServerOrig); }
    void rcvdRMsgServerOrig(NyxSharedPtr<NyxString> text) { counter(RcvdRMsgServerOrig, std::move(text)); }
    NyxSharedPtr<NyxString> rcvdRMsgServerResend() const { return counter(RcvdRMsgServerResend); }
    void rcvdRMsgServerResend(NyxSharedPtr<NyxString> text) { counter(RcvdRMsgServerResend, std::move(text)); }
    NyxSharedPtr<NyxString> rcvdAckP2POrig() const { return counter(RcvdAckP2POrig); }
    void rcvdAckP2POrig(NyxSharedPtr<NyxString> text) { counter(RcvdAckP2POrig, std::move(text)); }
    NyxSharedPtr<NyxString> rcvdAckP2PResend() const { return counter(RcvdAckP2PResend); }
    void rcvdAckP2PResend(NyxSharedPtr<NyxString> text) { counter(RcvdAckP2PResend, std::move(text)); }
    NyxSharedPtr<NyxString> rcvdAckServerOrig() const { return counter(RcvdAckServerOrig); }
    void rcvdAckServerOrig(NyxSharedPtr<NyxString> text) { counter(RcvdAckServerOrig, std::move(text)); }
    NyxSharedPtr<NyxString> rcvdAckServerResend() const { return counter(RcvdAckServerResend); }
    void rcvdAckServerResend(NyxSharedPtr<NyxString> text) { counter(RcvdAckServerResend, std::move(text)); }

private:
    NyxSharedPtr<NyxString> m_counters[CounterCount];
};
