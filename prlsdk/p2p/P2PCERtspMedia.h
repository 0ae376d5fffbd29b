#pragma once
// Relay media over TCP, directly or through a SOCKS or HTTP CONNECT proxy. Session requests and
// their answers travel as plain relay messages; an answer is collected until it is whole. After
// the session is set up the stream carries frames: a 4-byte big-endian payload length, then the
// payload. One output path writes the frames, the unsent rest of the last frame first.

#include <mutex>
#include <string>

#include "prlsdk/p2p/P2PCENonBlockingBufferedIO.h"
#include "prlsdk/p2p/P2PCERelayMedia.h"

class P2PCERtspMedia : public virtual P2PCERelayMedia {
public:
    static constexpr unsigned s_frameLimit = 5120;
    static constexpr int s_queuedReads = 64; // reads of the bytes queued ahead of a reset

    P2PCERtspMedia(IP2PCEGenericCB* owner, IP2PCEChannelCBBase* channelCB, const P2PCEConnectInfo_& local,
                   const P2PString& relayToken, const unsigned short& relayPort, const unsigned& contentType,
                   P2PCENetManager* netManager, const P2PCEChannel_& channel);
    ~P2PCERtspMedia() override;

    // A non-blocking TCP connection towards the relay by the proxy kind: SOCKS 4 or 5 or HTTP
    // CONNECT (each with the proxy's user name and password), else a direct one; its events go
    // to the callback.
    static std::shared_ptr<P2PCESocketImp_NSPR> relayConnection(const P2PCEProxyInfo_& proxy,
                                                                IP2PCEGenericCB* callback, P2PCENetManager* manager);

    void processEvent(void* context, int kind) override;
    void processData(char* bytes, unsigned length) override;
    const char* type() const override { return "RTSP"; }
    // Sends one media packet as a frame: the payload count, 0 while an earlier frame's rest is not
    // all out, -1 for a packet that does not fit a frame, or the socket's error.
    int write(const char* bytes, int length) override;
    void processPiggybackedData(char* bytes, unsigned length) override;
    void processMediaData(char* bytes, unsigned length) override;
    void remoteAssocSession() override;

    void processPackets();
    void processConnectFailure();

private:
    void connectToRelay() override;
    // Delivers what the stream received before a reset was reported.
    void takeQueuedBytes();
    // Writes one frame of the payload (pending bytes first), under the output lock.
    int writeFrame(const char* payload, int length);
    int flushPending();

    P2PCENonBlockingBufferedIO m_recvRing;
    P2PCEMemoryContainer m_frame{P2PCEMemoryContainer::zeroed(s_frameLimit)}; // a frame taken from the ring
    unsigned short m_relayPort;
    orvnet::socket::NetAddr m_relayAddr;
    std::mutex m_writeLock;
    char m_pendingBytes[s_frameLimit] = {};
    int m_pendingLength = 0;
    std::string m_answer; // an answer received so far, before the session is set up
    bool m_failed = false;
};
