#pragma once
// The in-memory configuration: holds every setting and can fill itself with the built-in defaults.
// A new object has every list empty, every reference empty and every number 0.

#include "kalo/Configuration/KALOConfigurationDatabase.h"

class KALOConfigurationDatabaseUniversal : public KALOConfigurationDatabase {
public:
    KALOConfigurationDatabaseUniversal();
    ~KALOConfigurationDatabaseUniversal() override;

    int getColoResponseTimeout() const override { return m_coloResponseTimeout; }
    void setColoResponseTimeout(int milliseconds) override { m_coloResponseTimeout = milliseconds; }
    void getColoList(KALOColoList& list) const override { list = m_coloList; }
    void addColo(NyxSharedPtr<NyxString const> const& host, short port) override;
    void getBackupColoList(KALOColoList& list) const override { list = m_backupColoList; }
    void addBackupColo(NyxSharedPtr<NyxString const> const& host, short port) override;
    void getHttpColoList(KALOColoList& list) const override { list = m_httpColoList; }
    void addHttpColo(NyxSharedPtr<NyxString const> const& host, short port) override;
    void getBackupHttpColoList(KALOColoList& list) const override { list = m_backupHttpColoList; }
    void addBackupHttpColo(NyxSharedPtr<NyxString const> const& host, short port) override;

    NyxSharedPtr<NyxString> getConnectionServer() const override;
    void setConnectionServer(NyxSharedPtr<NyxString const> const& host) override;
    short getConnectionServerPort() const override { return m_connectionServerPort; }
    void setConnectionServerPort(short port) override { m_connectionServerPort = port; }
    int getRetryCount() const override;
    void setRetryCount(unsigned int count) override { m_retryCount = count; }
    void getConnectionServerForRetry(NyxSharedPtr<NyxString>& server, int retry) const override;
    short getP2PConnectionPort() const override { return m_p2pConnectionPort; }
    short getP2PListeningPort() const override { return m_p2pListeningPort; }
    void getBackupConnectionServerList(KALOServerList& list) const override { list = m_backupServers; }
    void setBackupConnectionServerList(KALOServerList const& list) override { m_backupServers = list; }
    void getCSPortList(KALOPortList& list) const override { list = m_csPorts; }
    void setCSPortList(KALOPortList const& list) override { m_csPorts = list; }

    NyxSharedPtr<NyxString> getHttpConnectionServer() const override;
    void setHttpConnectionServer(NyxSharedPtr<NyxString const> const& host) override;
    short getHttpConnectionServerPort() const override { return m_httpConnectionServerPort; }
    void setHttpConnectionServerPort(short port) override { m_httpConnectionServerPort = port; }
    NyxSharedPtr<NyxString> getHttpConnectionServerPath() const override;
    unsigned short getHttpsGreetingPort() const override { return m_httpsGreetingPort; }
    void setHttpsGreetingPort(unsigned short port) { m_httpsGreetingPort = port; }
    void setHttpConnectionServerPath(NyxSharedPtr<NyxString const> const& path) override;

    NyxSharedPtr<NyxString> getHttpProxyServer() const override;
    void setHttpProxyServer(NyxSharedPtr<NyxString const> const& host) override;
    short getHttpProxyPort() const override { return m_httpProxyPort; }
    void setHttpProxyPort(short port) override { m_httpProxyPort = port; }
    NyxSharedPtr<NyxString> getHttpProxyUserName() const override;
    void setHttpProxyUserName(NyxSharedPtr<NyxString const> const& name) override;
    NyxSharedPtr<NyxString> getHttpProxyPassword() const override;
    void setHttpProxyPassword(NyxSharedPtr<NyxString const> const& password) override;
    int getHttpProxyEnabled() const override { return m_httpProxyEnabled; }
    void setHttpProxyEnabled(int enabled) override { m_httpProxyEnabled = enabled; }
    int getSocksProxyEnabled() const override { return m_socksProxyEnabled; }
    void setSocksProxyEnabled(int enabled) override { m_socksProxyEnabled = enabled; }
    NyxSharedPtr<NyxString> getSocksProxyServer() const override;
    void setSocksProxyServer(NyxSharedPtr<NyxString const> const& host) override;
    short getSocksProxyPort() const override { return m_socksProxyPort; }
    void setSocksProxyPort(short port) override { m_socksProxyPort = port; }
    NyxSharedPtr<NyxString> getSocksProxyUserName() const override;
    void setSocksProxyUserName(NyxSharedPtr<NyxString const> const& name) override;
    NyxSharedPtr<NyxString> getSocksProxyPassword() const override;
    void setSocksProxyPassword(NyxSharedPtr<NyxString const> const& password) override;
    int useSystemProxySettings() const override { return m_useSystemProxySettings; }
    void setUseSystemProxySettings(int use) override { m_useSystemProxySettings = use; }

    NyxSharedPtr<NyxString> getWebcamServer() const override;
    void setWebcamServer(NyxSharedPtr<NyxString const> const& host) override;
    KALOPortList getFileSharingPorts() const override { return m_fileSharingPorts; }
    void setFileSharingPorts(KALOPortList const& ports) override { m_fileSharingPorts = ports; }
    ConnectionMode getConnectionMode() const override { return m_connectionMode; }
    void setConnectionMode(ConnectionMode mode) override { m_connectionMode = mode; }
    NyxSharedPtr<NyxString> getFileSharingRelayServer() const override;
    void setFileSharingRelayServer(NyxSharedPtr<NyxString const> const& host) override;
    NyxSharedPtr<NyxString> getFriendIconServer() const override;
    void setFriendIconServer(NyxSharedPtr<NyxString const> const& host) override;
    NyxSharedPtr<NyxString> getFriendIconServerPath() const override;
    void setFriendIconServerPath(NyxSharedPtr<NyxString const> const& path) override;
    short getFriendIconPort() const override { return m_friendIconPort; }
    void setFriendIconPort(short port) override { m_friendIconPort = port; }
    NyxSharedPtr<NyxString> getGamesServer() const override;
    void setGamesServer(NyxSharedPtr<NyxString const> const& host) override;

    NyxSharedPtr<KALOUserLogin2Info> getLoginInfo() const override { return m_loginInfo; }
    void setLoginInfo(NyxSharedPtr<KALOUserLogin2Info> const& info) override { m_loginInfo = info; }
    NyxLogLevel getLogLevel() const override { return m_logLevel; }
    void setLogLevel(NyxLogLevel level) override { m_logLevel = level; }
    NyxSharedPtr<KALOReliableMessagingSettings> getReliableMessagingSettings() const override;
    void setReliableMessagingSettings(NyxSharedPtr<KALOReliableMessagingSettings> const& settings) override;
    NyxSharedPtr<NyxString> getReliableMessagingLoggerName() const override;
    void setReliableMessagingLoggerName(NyxSharedPtr<NyxString const> const& name) override;

    unsigned int getConfiguredRetryCount() const override { return m_retryCount; }

    virtual void setP2PConnectionPort(short port) { m_p2pConnectionPort = port; }
    virtual void setP2PListeningPort(short port) { m_p2pListeningPort = port; }

    // Writes the built-in defaults. Only the file-sharing ports are emptied first: the
    // client-server port and backup server lists are appended to. The colo lists, the proxy
    // switches, the HTTP proxy credentials, the login facts and the reliable-messaging settings
    // are left alone.
    void setHardCodedDefaults();

protected:
    // The loaders of documents replace these directly, bypassing the setters.
    KALOColoList m_coloList;
    KALOColoList m_backupColoList;
    KALOColoList m_httpColoList;
    KALOColoList m_backupHttpColoList;
    int m_useSystemProxySettings = 0;

private:
    int m_coloResponseTimeout = 0;
    NyxSharedPtr<NyxString> m_connectionServer;
    NyxSharedPtr<NyxString> m_httpConnectionServer;
    short m_httpConnectionServerPort = 0;
    unsigned short m_httpsGreetingPort = 443;
    NyxSharedPtr<NyxString> m_httpConnectionServerPath;
    NyxSharedPtr<NyxString> m_httpProxyServer;
    NyxSharedPtr<NyxString> m_socksProxyServer;
    NyxSharedPtr<NyxString> m_webcamServer;
    short m_connectionServerPort = 0;
    short m_p2pConnectionPort = 0;
    short m_p2pListeningPort = 0;
    KALOPortList m_fileSharingPorts;
    int m_httpProxyEnabled = 0;
    int m_socksProxyEnabled = 0;
    short m_httpProxyPort = 0;
    short m_socksProxyPort = 0;
    NyxSharedPtr<NyxString> m_httpProxyUserName;
    NyxSharedPtr<NyxString> m_httpProxyPassword;
    NyxSharedPtr<NyxString> m_socksProxyUserName;
    NyxSharedPtr<NyxString> m_socksProxyPassword;
    KALOPortList m_csPorts;
    KALOServerList m_backupServers;
    ConnectionMode m_connectionMode = ConnectionModeDirect;
    unsigned int m_retryCount = 0;
    NyxSharedPtr<NyxString> m_fileSharingRelayServer;
    NyxSharedPtr<NyxString> m_friendIconServer;
    NyxSharedPtr<NyxString> m_friendIconServerPath;
    short m_friendIconPort = 0;
    NyxSharedPtr<NyxString> m_gamesServer;
    NyxSharedPtr<KALOUserLogin2Info> m_loginInfo;
    NyxLogLevel m_logLevel = NyxLogLevel::All;
    NyxSharedPtr<KALOReliableMessagingSettings> m_reliableMessagingSettings;
    NyxSharedPtr<NyxString> m_reliableMessagingLoggerName;
};
