#pragma once
// Relay media over UDP: a connected UDP socket towards the relay's media address; after the
// session is set up every datagram is one media packet. Session requests are resent on a
// one-second timer, sent at most four times; the media gives up at the fourth expiry.

#include "prlsdk/p2p/P2PCERelayMedia.h"

class P2PCERelayUdpMedia : public virtual P2PCERelayMedia {
public:
    static constexpr std::uint32_t s_retryInterval = 1000; // ms
    static constexpr int s_maxResends = 3;
    static constexpr int s_bindAttempts = 3;
    // A re-connect's request goes out three times; these are the pauses before the second and third.
    static constexpr std::uint32_t s_reconnectPauses[] = {50, 100};

    // The relay port is not used: the relay's media address comes from the local record.
    P2PCERelayUdpMedia(IP2PCEGenericCB* owner, IP2PCEChannelCBBase* channelCB, const P2PCEConnectInfo_& local,
                       const P2PString& relayToken, const unsigned short& relayPort, const unsigned& contentType,
                       P2PCENetManager* netManager, const P2PCEChannel_& channel);
    ~P2PCERelayUdpMedia() override;

    void processEvent(void* context, int kind) override;
    const char* type() const override { return "UDP"; }
    int write(const char* bytes, int length) override;
    void processPiggybackedData(char* bytes, unsigned length) override;
    // A malformed answer leaves the request to the timer.
    void handleAssociateError() override {}
    void on_timer_event() override { processTimerEvent(); }
    void processMediaData(char* bytes, unsigned length) override;
    void remoteAssocSession() override;

    bool bind();
    void processTimerEvent();
    void processConnectFailure();

private:
    // Binds and connects the socket to the relay's media address, then raises the connected kind.
    void connectToRelay() override;
    void sendRemoteAssociate();

    orvnet::socket::NetAddr m_relayAddr;
    int m_retryCount = 0;
    bool m_bound = false;
    int m_reconnectSends = 0; // re-connect sends still to go
    char m_remoteRequest[s_requestSize] = {};
    unsigned m_remoteRequestLength = 0;
};
