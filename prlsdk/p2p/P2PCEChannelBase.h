#pragma once
// The base of every candidate channel of a peer connection: its own socket and timer, its local
// candidate, the peer's candidates with their connection states, the chosen remote, and the
// connectivity checks (binding requests in either of two dialects) that find a remote reachable
// in both directions.
//
// Every piece of channel state is touched under the network manager's lock, which its poll
// thread holds for every socket and timer callback; the owner's calls (connect, close) take it
// too. Only sendData runs without it: it reads the chosen remote as one atomic value.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "prlsdk/p2p/P2PCENetManager.h"
#include "prlsdk/p2p/P2PCESocketImp_NSPR.h"
#include "prlsdk/p2p/P2PCETypes.h"

class P2PCEChannelBase : public virtual P2PCESocketImp_NSPR, public virtual P2PCETimer {
public:
    static constexpr const char* s_defaultTid = "73905142";
    static constexpr const char* s_defaultPassword = "73925184063715928406";
    static constexpr std::uint16_t s_defaultRetryCount = 10;
    static constexpr int s_defaultRetryInterval = 500;

    P2PCEChannelBase(const P2PCEChannel_* channel, const P2PCEConnectInfo_* local, int channelId,
                     IP2PCEChannelCBBase* listener, P2PCENetManager* manager);
    ~P2PCEChannelBase() override = default;

    void on_timer_event() override;
    virtual void connect() = 0;
    virtual void connect(P2PCEConnectInfoList* remotes, bool useIce, P2PCEIceVersion_ version, unsigned timeLimit) = 0;
    void close() override {}
    virtual void detectConnectionInfo() = 0;
    virtual int sendData(const char* bytes, int length) = 0;
    virtual int readData(char* buffer, int length) = 0;
    // Takes a check message out of a received datagram: true when the bytes were one.
    virtual bool processMessage(const char* bytes, int length, const orvnet::socket::NetAddr& from,
                                P2PCESocketImp_NSPR* socket, int& remaining);
    void processEvent(void*, int) override {}
    virtual void setSendReady(P2PCEConnectInfo_& remote, P2PCESocketImp_NSPR* socket);
    virtual void setRecvReady(P2PCEConnectInfo_& remote, P2PCESocketImp_NSPR* socket);
    virtual void setFailure(P2PCESocketImp_NSPR*) {}
    virtual bool getRemoteConn(P2PCESocketImp_NSPR*, P2PCEConnectInfo_&) { return false; }

    int getContentType() const { return m_contentType; }
    void setContentType(const int& type);
    bool useIceDetection() const;
    bool iceDetectionInProgress() const;
    const char* get_service_name() const { return m_serviceName.c_str(); }
    const P2PCEConnectInfo_& localConnInfo() const { return m_localConnInfo; }
    // The chosen remote as host text and port; empty before one is chosen.
    P2PString remoteAddrText() const;
    std::uint16_t retryCount() const;
    P2PCEConnectInfoList remoteConnList() const;

    void sendMessage(const char* bytes, unsigned length, P2PCESocketImp_NSPR* socket, orvnet::socket::NetAddr to);
    int populateRemoteAddressList();
    bool checkRemoteAddress(const orvnet::socket::NetAddr& from) const;
    bool updateConnectionState(P2PCEConnectInfo_& remote, const P2PCEConnectionState& state);
    void updateRemoteConn(P2PCEConnectInfo_& remote);

    void setLocalTID();
    // The user name and password of a check to the remote, NUL-padded to multiples of 4.
    void getTIDPair(char* user, std::uint16_t& userLength, char* password, std::uint16_t& passwordLength,
                    const P2PCEConnectInfo_& remote) const;
    void sendIceStunBindingRequest(P2PCEConnectInfo_& remote, P2PCESocketImp_NSPR* socket);
    // Takes the remote candidates of a new run of checks. A candidate whose check reached this
    // channel in an earlier run keeps that: a peer done with its own checks sends no more.
    void takeRemoteList(const P2PCEConnectInfoList* remotes);
    void startIceDetection();
    bool processICERequest(const char* bytes, unsigned length, const orvnet::socket::NetAddr& from,
                           P2PCESocketImp_NSPR* socket);
    bool processICEResponse(const char* bytes, unsigned length, const orvnet::socket::NetAddr& from,
                            P2PCESocketImp_NSPR* socket);
    bool processICEErrorResponse(const char*, unsigned, const orvnet::socket::NetAddr&, P2PCESocketImp_NSPR*)
    {
        return true;
    }
    // The remote candidate a received check's user value names.
    bool getRemoteConn(const std::string& userValue, bool request, P2PCEConnectInfo_& remote);
    void updatePeerDerivedConnection(const orvnet::socket::NetAddr& from, P2PCEConnectInfo_& remote);

protected:
    // Sets the transmission count of a new run of checks from the time limit in seconds.
    void resetRetryCount(unsigned timeLimit);
    // Chooses the remote: its text and address, published for sendData.
    void chooseRemote(const P2PString& host, std::uint16_t port);
    orvcl::sys::mutex& lock() { return m_netManager->lock(); }
    bool remoteAddress(orvnet::socket::NetAddr& address) const;

    IP2PCEChannelCBBase* m_listener;
    int m_channelId;
    P2PCEChannel_ m_channel;
    P2PCEConnectInfo_ m_localConnInfo;
    P2PCEConnectInfoList m_remoteConnList;
    P2PString m_remoteAddrText;
    P2PCEConnectInfo_ m_remoteConn;
    bool m_bConnected = false;
    bool m_bIceInProgress = false;
    bool m_bUseIce = true;
    std::uint16_t m_retryCount = s_defaultRetryCount;
    int m_retryInterval = s_defaultRetryInterval;
    bool m_bUdp;
    P2PCEIceVersion_ m_iceVersion = PIV_NoChecks;
    int m_contentType = PCCT_Unknown;
    P2PCENetManager* m_netManager;
    std::vector<orvnet::socket::NetAddr> m_remoteAddrList;
    P2PString m_serviceName;

private:
    void buildServiceName();
    // One direction of a check succeeded for the remote: its state moves on, and a remote usable
    // both ways takes part in the choice.
    void markReady(P2PCEConnectInfo_& remote, P2PCEConnectionState direction);
    int indexOf(const P2PCEConnectInfo_& remote) const;
    bool newDialect() const { return m_iceVersion != PIV_Old; }

    // The chosen remote for sendData: address << 16 | port, 0 before one is chosen.
    std::atomic<std::uint64_t> m_publishedRemote{0};
    // Per remote candidate: the transaction id as the peer signalled it (a peer-derived address
    // replaces the suffix behind it), and the STUN transaction ids of the checks sent to it.
    std::vector<P2PString> m_signalledTids;
    std::vector<std::vector<std::string>> m_sentTransactions;
};
