#pragma once
// The candidate channel of type STUN: a local UDP channel that, once bound, asks a STUN server
// under which address its socket is seen from outside and offers that server-reflexive address
// as its candidate. While the STUN client runs it receives the socket's events; its report hands
// them back to the channel. Connecting, sending, receiving and the checks are the local UDP
// channel's.

#include <memory>

#include "prlsdk/p2p/P2PCELocalUdpChannel.h"
#include "prlsdk/p2p/P2PCEStunClient.h"

class P2PCEStunChannel : public virtual P2PCELocalUdpChannel, public IP2PCEStunClientCB {
public:
    P2PCEStunChannel(const P2PCEChannel_* channel, const P2PCEConnectInfo_* local, int channelId,
                     IP2PCEChannelCBBase* listener, P2PCENetManager* manager);
    ~P2PCEStunChannel() override;

    void onNatDetected(const P2PCENatType_& type, P2PString mappedAddress, const bool& ok) override;
    void detectConnectionInfo() override;
    void close() override;

private:
    // Gives the socket's events back to the channel and stops the client's timer.
    void takeSocketBack();

    std::unique_ptr<P2PCEStunClient> m_stunClient;
    P2PString m_server;
    // The candidate offered: the channel's own at construction, with the server-reflexive
    // address once the server reported one.
    P2PCEConnectInfo_ m_stunConnInfo;
};
