#pragma once
// The candidate channel over a plain UDP socket bound to a local address: its candidate is the
// address and port it binds, and it reaches the peer through connectivity checks or directly.

#include "prlsdk/p2p/P2PCEChannelBase.h"

class P2PCELocalUdpChannel : public virtual P2PCEChannelBase {
public:
    static constexpr int s_receiveSize = 2048;
    static constexpr int s_bindAttempts = 5;

    P2PCELocalUdpChannel(const P2PCEChannel_* channel, const P2PCEConnectInfo_* local, int channelId,
                         IP2PCEChannelCBBase* listener, P2PCENetManager* manager);
    // Leaves the network manager's poll and timers first, so that nothing reaches a channel
    // that is being destroyed.
    ~P2PCELocalUdpChannel() override;

    void processEvent(void* context, int kind) override;
    void connect() override {}
    void connect(P2PCEConnectInfoList* remotes, bool useIce, P2PCEIceVersion_ version, unsigned timeLimit) override;
    void close() override;
    // Binds (up to five attempts, the same port parity each time, the last on a port the system
    // picks) and reports the local candidate through onInfoDetected.
    void detectConnectionInfo() override;
    // One datagram to the chosen remote; -1 before one is chosen.
    int sendData(const char* bytes, int length) override;
    int readData(char*, int) override { return 0; }

protected:
    // Binds the socket (up to five attempts, the same port parity each time, the last on a port
    // the system picks), sizes its buffers and sets the check ids; false when no bind worked.
    bool bindSocket(const char* successLine);

private:
    void connectDirectly(const P2PCEConnectInfoList& remotes);
    void adjustBuffers();

    // One byte more than a datagram may carry, to tell a truncated one.
    P2PCEMemoryContainer m_recvMemory;
    char* m_recvBuffer;
};
