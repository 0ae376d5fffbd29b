#pragma once
// The protocol library's settings behind one interface: server clusters (colos), connection servers
// and ports, the HTTP connection server, proxies, the connection mode, peer-to-peer, file-sharing,
// webcam, relay and friend-icon servers, the login facts, a log level and the reliable-messaging
// settings. Every string getter returns a new string and every string setter stores a copy.

#include "kalo/Records/KALOReliableMessagingSettings.h"
#include "kalo/Records/KALOUserLogin2Info.h"
#include "nyx/Common/NyxString.h"
#include "nyx/Log/NyxLogLevel.h"

#include <utility>
#include <vector>

// How the protocol reaches the server. Every value other than the proxy and firewall modes is a
// direct connection.
enum ConnectionMode {
    ConnectionModeDirect = 0,
    ConnectionModeUseProxies = 2, // through the configured proxies
    ConnectionModeFirewall = 3,   // the protocol over HTTP
};

using KALOColoList = std::vector<std::pair<NyxSharedPtr<NyxString>, short> >; // host and port
using KALOPortList = std::vector<short>;
using KALOServerList = std::vector<NyxSharedPtr<NyxString> >;

class KALOConfigurationDatabase : public NyxObject {
public:
    ~KALOConfigurationDatabase() override = default;

    // Milliseconds that the server-cluster selection waits for the clusters' answers.
    virtual int getColoResponseTimeout() const = 0;
    virtual void setColoResponseTimeout(int milliseconds) = 0;
    // The getters replace the list's contents; the adders append one entry (a duplicate too).
    virtual void getColoList(KALOColoList& list) const = 0;
    virtual void addColo(NyxSharedPtr<NyxString const> const& host, short port) = 0;
    virtual void getBackupColoList(KALOColoList& list) const = 0;
    virtual void addBackupColo(NyxSharedPtr<NyxString const> const& host, short port) = 0;
    virtual void getHttpColoList(KALOColoList& list) const = 0;
    virtual void addHttpColo(NyxSharedPtr<NyxString const> const& host, short port) = 0;
    virtual void getBackupHttpColoList(KALOColoList& list) const = 0;
    virtual void addBackupHttpColo(NyxSharedPtr<NyxString const> const& host, short port) = 0;

    virtual NyxSharedPtr<NyxString> getConnectionServer() const = 0;
    virtual void setConnectionServer(NyxSharedPtr<NyxString const> const& host) = 0;
    virtual short getConnectionServerPort() const = 0;
    virtual void setConnectionServerPort(short port) = 0;
    // The number of connection attempts on backup servers; a stored 0 means one per backup server.
    virtual int getRetryCount() const = 0;
    virtual void setRetryCount(unsigned int count) = 0;
    // The server for connection attempt retry (counted from 1): the backup servers in turn, or
    // the connection server when there is no backup server to choose.
    virtual void getConnectionServerForRetry(NyxSharedPtr<NyxString>& server, int retry) const = 0;
    virtual short getP2PConnectionPort() const;
    virtual short getP2PListeningPort() const;
    virtual void getBackupConnectionServerList(KALOServerList& list) const = 0;
    virtual void setBackupConnectionServerList(KALOServerList const& list) = 0;
    // Further client-server ports to try after the connection port.
    virtual void getCSPortList(KALOPortList& list) const = 0;
    virtual void setCSPortList(KALOPortList const& list) = 0;

    virtual NyxSharedPtr<NyxString> getHttpConnectionServer() const = 0;
    virtual void setHttpConnectionServer(NyxSharedPtr<NyxString const> const& host) = 0;
    virtual short getHttpConnectionServerPort() const = 0;
    virtual void setHttpConnectionServerPort(short port) = 0;
    virtual NyxSharedPtr<NyxString> getHttpConnectionServerPath() const = 0;
    virtual void setHttpConnectionServerPath(NyxSharedPtr<NyxString const> const& path) = 0;
    // The HTTPS port of the client-server form's greeting, on the HTTP connection server.
    virtual unsigned short getHttpsGreetingPort() const { return 443; }

    virtual NyxSharedPtr<NyxString> getHttpProxyServer() const = 0;
    virtual void setHttpProxyServer(NyxSharedPtr<NyxString const> const& host) = 0;
    virtual short getHttpProxyPort() const = 0;
    virtual void setHttpProxyPort(short port) = 0;
    virtual NyxSharedPtr<NyxString> getHttpProxyUserName() const = 0;
    virtual void setHttpProxyUserName(NyxSharedPtr<NyxString const> const& name) = 0;
    virtual NyxSharedPtr<NyxString> getHttpProxyPassword() const = 0;
    virtual void setHttpProxyPassword(NyxSharedPtr<NyxString const> const& password) = 0;
    virtual int getHttpProxyEnabled() const = 0;
    virtual void setHttpProxyEnabled(int enabled) = 0;
    virtual int getSocksProxyEnabled() const = 0;
    virtual void setSocksProxyEnabled(int enabled) = 0;
    virtual NyxSharedPtr<NyxString> getSocksProxyServer() const = 0;
    virtual void setSocksProxyServer(NyxSharedPtr<NyxString const> const& host) = 0;
    virtual short getSocksProxyPort() const = 0;
    virtual void setSocksProxyPort(short port) = 0;
    virtual NyxSharedPtr<NyxString> getSocksProxyUserName() const = 0;
    virtual void setSocksProxyUserName(NyxSharedPtr<NyxString const> const& name) = 0;
    virtual NyxSharedPtr<NyxString> getSocksProxyPassword() const = 0;
    virtual void setSocksProxyPassword(NyxSharedPtr<NyxString const> const& password) = 0;
    virtual int useSystemProxySettings() const = 0;
    virtual void setUseSystemProxySettings(int use) = 0;

    virtual NyxSharedPtr<NyxString> getWebcamServer() const = 0;
    virtual void setWebcamServer(NyxSharedPtr<NyxString const> const& host) = 0;
    virtual KALOPortList getFileSharingPorts() const = 0;
    virtual void setFileSharingPorts(KALOPortList const& ports) = 0;
    virtual ConnectionMode getConnectionMode() const = 0;
    virtual void setConnectionMode(ConnectionMode mode) = 0;
    virtual NyxSharedPtr<NyxString> getFileSharingRelayServer() const = 0;
    virtual void setFileSharingRelayServer(NyxSharedPtr<NyxString const> const& host) = 0;
    virtual NyxSharedPtr<NyxString> getFriendIconServer() const = 0;
    virtual void setFriendIconServer(NyxSharedPtr<NyxString const> const& host) = 0;
    virtual NyxSharedPtr<NyxString> getFriendIconServerPath() const = 0;
    virtual void setFriendIconServerPath(NyxSharedPtr<NyxString const> const& path) = 0;
    virtual short getFriendIconPort() const = 0;
    virtual void setFriendIconPort(short port) = 0;
    // The web host of the games' data texts, as "host" or "host:port".
    virtual NyxSharedPtr<NyxString> getGamesServer() const = 0;
    virtual void setGamesServer(NyxSharedPtr<NyxString const> const& host) = 0;

    // The login facts, shared: the getter returns the held record itself (empty until set).
    virtual NyxSharedPtr<KALOUserLogin2Info> getLoginInfo() const = 0;
    virtual void setLoginInfo(NyxSharedPtr<KALOUserLogin2Info> const& info) = 0;
    virtual NyxLogLevel getLogLevel() const = 0;
    virtual void setLogLevel(NyxLogLevel level) = 0;
    // The getter returns the held record (changes through it act on it); the setter copies the
    // values of the given record into the held one.
    virtual NyxSharedPtr<KALOReliableMessagingSettings> getReliableMessagingSettings() const = 0;
    virtual void setReliableMessagingSettings(NyxSharedPtr<KALOReliableMessagingSettings> const& settings) = 0;
    virtual NyxSharedPtr<NyxString> getReliableMessagingLoggerName() const = 0;
    virtual void setReliableMessagingLoggerName(NyxSharedPtr<NyxString const> const& name) = 0;

    // The retry count as configured, before getRetryCount turns 0 into the number of backup
    // servers; the configuration document keeps this form. By default what getRetryCount says.
    virtual unsigned int getConfiguredRetryCount() const;
};
