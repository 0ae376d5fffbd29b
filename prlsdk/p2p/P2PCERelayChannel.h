#pragma once
// The candidate channel that reaches the peer through the relay server. Its own candidate's relay
// request type decides the gathering: learn a relay address with an Allocate request over a
// connection of its own (1), do that and open a relay session on the address (2), open a session
// on the server's address (3), or nothing (other values). At connect the peer's candidates decide
// between associating with the peer's session, binding the own session to the peer's plain
// address, or serving as the relay owner. A relay media object carries the session and the media;
// the channel turns its results into the channel manager's callbacks.
//
// Channel state is touched under the network manager's lock (its poll thread holds it for every
// callback; connect, detectConnectionInfo and close take it). sendData runs without it: it takes
// a share of the media, published under a lock of its own, and reads the connected flag atomically.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "prlsdk/p2p/OrvTurn.h"
#include "prlsdk/p2p/P2PCEChannelBase.h"
#include "prlsdk/p2p/P2PCERelayMedia.h"

class P2PCERelayChannel : public virtual P2PCEChannelBase {
public:
    enum TransportType : int { PRT_Rtsp = 0, PRT_Udp = 1 };
    static constexpr char TransportName[][8] = {"RTSP", "UDP"};
    enum RelayState : int {
        PRCS_Idle = 0,
        PRCS_Allocated = 2,
        PRCS_AllocateFailed = 3,
        PRCS_ConnectPending = 4,
        PRCS_Connected = 5,
        PRCS_ConnectFailed = 6,
    };
    static constexpr int s_readSize = 2048;

    P2PCERelayChannel(const P2PCEChannel_* channel, const P2PCEConnectInfo_* local, int channelId,
                      IP2PCEChannelCBBase* listener, P2PCENetManager* manager, TransportType transport);
    // Releases the media, then takes the relay connection out of the poll.
    ~P2PCERelayChannel() override;

    void processEvent(void* context, int kind) override;
    void processData(char* bytes, unsigned length) override;
    void connect() override {}
    void connect(P2PCEConnectInfoList* remotes, bool useIce, P2PCEIceVersion_ version, unsigned timeLimit) override;
    void detectConnectionInfo() override;
    // The media's write once connected; 0 before that; -1 on a channel without media.
    int sendData(const char* bytes, int length) override;
    int readData(char*, int) override { return 0; }
    // Closes the media and takes the relay connection out of the poll set.
    void close() override;
    // The channel carries no check traffic of its own.
    int write(const char*, int) override { return 0; }

    void handleAllocateSuccess(void* media);
    void handleAllocateFailure(void* media);
    void handleConnectSuccess(void* media);
    void handleConnectFailure(void* media);
    void allocateTurn();
    // Collects the Allocate answer until it is whole; bytes behind it stay for the next one.
    void processTurnAllocateResponse(char* bytes, unsigned length);
    void processConnectFailure();

    int relayState() const { return m_relayState; }
    bool hasMedia() const { return media() != nullptr; }

private:
    std::shared_ptr<P2PCERelayMedia> media() const;
    // A new media on m_relayInfo replaces the earlier one.
    std::shared_ptr<P2PCERelayMedia> makeMedia();
    // Takes the answer at the front of the collected bytes; false while it is not whole.
    bool takeAllocateAnswer();
    void allocateRejected();
    void setConnected(bool connected);
    void detachRelayConnection();
    const char* transportName() const { return TransportName[m_transport]; }

    P2PString m_relayAddrText;
    bool m_skipTurnAllocate = false;
    bool m_infoReported = false;
    bool m_connectReported = false;
    int m_relayState = PRCS_Idle;
    P2PCEConnectInfo_ m_remoteRelayInfo;
    P2PCEConnectInfo_ m_relayInfo;
    TransportType m_transport;
    mutable std::mutex m_mediaLock;
    std::shared_ptr<P2PCERelayMedia> m_media;
    std::vector<std::shared_ptr<P2PCERelayMedia>> m_retired;
    std::shared_ptr<P2PCESocketImp_NSPR> m_relayConn;
    std::atomic<bool> m_sendReady{false};
    OrvTurnMessage m_pendingAllocate; // type and transaction id of the Allocate awaiting its answer
    bool m_awaitingAllocate = false;
    std::string m_allocateAnswer; // the answer collected so far
};

// Each byte in lowercase hexadecimal without leading zeros, followed by one space.
std::string P2PBinaryToHex(const char* bytes, int length);
