#pragma once
// The object through which the media network service uses a peer connection: it owns the channel
// manager once initConnection has run and forwards nearly every operation to it. Without a
// channel manager the forwarding operations fail through their success flag (or write returns -1).

#include <memory>

#include "prlsdk/p2p/P2PCEChannelMgr.h"
#include "prlsdk/p2p/P2PCETypes.h"

class P2PCEConnection : public virtual P2PCETimer {
public:
    P2PCEConnection() = default;
    ~P2PCEConnection() override;
    P2PCEConnection(const P2PCEConnection&) = delete;
    P2PCEConnection& operator=(const P2PCEConnection&) = delete;

    void on_timer_event() override {}
    virtual void connect(P2PString, bool, bool&) {}
    virtual int read(char*, const int&, const unsigned&) { return 0; }
    virtual int write(const char* data, const int& length, const unsigned& timeout);
    virtual void setListener(IP2PCEConnectionCB* listener);
    virtual unsigned getLocalIPAddress() const { return 0; }
    virtual P2PString getLocalConnectionString() const { return "127.0.0.1"; }
    virtual void setConnectionString(P2PString, bool&) {}
    virtual bool isConnected() const { return false; }
    virtual bool isDisconnected() const { return false; }
    // Ends the channel manager's poll thread (waiting for it) and closes its channels.
    virtual void close();

    // Creates the channel manager; a second call is refused with ok false.
    void initConnection(const P2PCEChannelList* channels, bool& ok);
    void setContentType(const int& type);
    // Time limit in seconds, 0 for none.
    void localConnectInfo(unsigned timeout, bool& ok);
    void localConnectInfo(bool& ok) { localConnectInfo(0, ok); }
    const P2PCEConnectInfoList* getLocalConnectInfo() const;
    void getChannelConnectInfo(P2PCEChannelType_ type, P2PCEConnectInfo_& out, bool& ok);
    void connect(P2PCEConnectInfoList* remotes, unsigned timeout, bool useIce, P2PCEIceVersion_ version, bool& ok);
    void connect(P2PCEConnectInfoList* remotes, unsigned timeout, bool useIce, bool& ok)
    {
        connect(remotes, timeout, useIce, PIV_New, ok);
    }
    void connect(P2PCEConnectInfoList* remotes, unsigned timeout, bool& ok) { connect(remotes, timeout, true, ok); }
    void connect(P2PCEConnectInfoList* remotes, bool& ok) { connect(remotes, 0, ok); }
    // The active channel's send: 0 before a channel connected, -1 without a channel manager.
    int write(const char* data, const int& length);
    void sendKeepAlive(const char* data, const int& length);
    int read(char*, const int&) { return 0; }
    void shutdown() {}

    P2PCEChannelMgr* channelManager() const { return m_channelMgr.get(); }

private:
    std::unique_ptr<P2PCEChannelMgr> m_channelMgr;
    IP2PCEConnectionCB* m_listener = nullptr;
    int m_contentType = PCCT_Unknown;
};
