#pragma once
// The heart of one peer connection: it builds one channel per usable description (local UDP, STUN,
// relay over UDP and over TCP), all served by one network manager of its own; gathers their local
// candidates and reports the list once; hands the peer's candidates to the channels and keeps as
// the active channel the earliest one that succeeded; sends the owner's data and keep-alives and
// passes received data up.
//
// Threads: the owner's calls only store values and arm the 10 ms timer, so that gathering,
// connecting and every report happen on the poll thread, which alone changes the channel table
// (under the network manager's lock). sendData and sendKeepAlive run on the owner's threads with a
// share of the channels they use; destruction waits for the sends in progress.

#include <atomic>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "prlsdk/p2p/P2PCENetManager.h"
#include "prlsdk/p2p/P2PCETypes.h"

class P2PCEChannelMgr : public virtual IP2PCEChannelCBBase, public virtual P2PCETimer {
public:
    // A connect only hands its work to the poll thread: its timer is due at once, so that a call
    // waits for no fixed delay before its checks begin.
    static constexpr std::uint32_t s_startDelay = 0; // ms

    explicit P2PCEChannelMgr(IP2PCEConnectionCB* listener);
    // Ends the poll thread, then releases the channels once no send is in progress.
    ~P2PCEChannelMgr() override;
    P2PCEChannelMgr(const P2PCEChannelMgr&) = delete;
    P2PCEChannelMgr& operator=(const P2PCEChannelMgr&) = delete;

    void onConnected(int id, const bool& ok) override;
    void onRecvReady(int) override {}
    void onDataRcvd(int id, const char* data, int length) override;
    void onInfoDetected(int id, const P2PCEConnectInfo_* info, const bool& ok) override;
    // Time limit in seconds, 0 for none.
    virtual void connect(P2PCEConnectInfoList* remotes, unsigned timeout, bool useIce, P2PCEIceVersion_ version);
    // The active channel's sendData; 0 before a channel connected (or after close).
    virtual int sendData(const char* data, int length);
    virtual int readData(char*, int) { return 0; }
    // Sends the bytes on every available channel.
    virtual void sendKeepAlive(const char* data, int length);
    virtual void setListener(IP2PCEConnectionCB* listener) { m_listener = listener; }
    void on_timer_event() override;

    void setChannelInfo(const P2PCEChannelList* channels);
    void setContentType(const int& type);
    // Gathers at once on the calling thread, under lock(); time limit in seconds, 0 for none. A
    // channel that knows its candidate at once reports it before this returns, and so may the
    // listener's onLocalConnectInfo.
    void startLocalConnectInfo(unsigned timeout);
    void channelConnectionInfo(P2PCEChannelType_ type, P2PCEConnectInfo_& out, bool& ok);
    // The local candidates; read it once onLocalConnectInfo has been reported.
    const P2PCEConnectInfoList* connectionInfo() const { return &m_localConnList; }
    P2PCEChannel_* findChannelData(P2PCEChannelType_ type);
    // Ends the poll thread (waiting for it, so no report is running afterwards), then closes every
    // channel. Not on the poll thread.
    void close();

    int activeChannelId() const { return m_ActiveChannelID; }
    // A copy of the channel table, taken under the lock.
    std::vector<ChannelConnection_> channels();

private:
    void startGathering();
    void startConnect();
    void buildChannel(const P2PCEChannel_& description, const P2PCEConnectInfo_& candidate, bool udp);
    void activate(int id);
    std::shared_ptr<P2PCEChannelBase> activeChannel() const;
    const char* contentName() const;
    static const char* typeName(int type);
    orvcl::sys::mutex& lock() { return m_netManager->lock(); }

    std::atomic<IP2PCEConnectionCB*> m_listener;
    std::atomic<int> m_ActiveChannelID{-1};
    std::vector<ChannelConnection_> m_channels;
    mutable std::mutex m_activeLock;
    std::shared_ptr<P2PCEChannelBase> m_activeChannel;
    P2PCEConnectInfoList m_localConnList;
    P2PCEChannelList m_channelList;
    bool m_bGathering = false;
    bool m_bConnecting = false;
    int m_contentType = PCCT_Unknown;
    std::unique_ptr<P2PCENetManager> m_netManager;
    unsigned m_timeout = 0;
    bool m_bStartConnect = false;
    P2PCEConnectInfoList m_remoteConnList;
    P2PCEIceVersion_ m_iceVersion = PIV_New;
    bool m_bUseIce = false;
    // Sends hold it shared; destruction takes it alone.
    std::shared_mutex m_sendGate;
};
