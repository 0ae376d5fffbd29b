#pragma once
// The protocol library's configuration as the application answers it: servers and ports from the
// servers feed and the preferences, the proxies from the system's proxy settings (captured once)
// with their credentials from the keychain, the connection mode and the ports from the
// preferences. The library cannot change it: the setters of these values drop what they get.
// What is not answered here keeps the in-memory database's built-in defaults.

#include <functional>

#include "kalo/Configuration/KALOConfigurationDatabaseUniversal.h"
#include "platform/netstatus/SystemProxies.h"

class PrlKeyChain;
class PrlPreferences;
class PrlServersCache;

class KALOConfigurationDatabaseMacOSX : public KALOConfigurationDatabaseUniversal {
public:
    // The servers feed's cache as it stands when asked; null for none.
    using ServersFeed = std::function<PrlServersCache const*()>;

    // Over the shared preferences, content controller and keychain, and this process's proxies.
    KALOConfigurationDatabaseMacOSX();
    // The keychain may be null (no credentials then).
    KALOConfigurationDatabaseMacOSX(PrlPreferences& preferences, ServersFeed feed,
                                    platform::netstatus::SystemProxies proxies, PrlKeyChain* keyChain);
    ~KALOConfigurationDatabaseMacOSX() override;

    PrlPreferences& preferences() const { return m_preferences; }

    int getColoResponseTimeout() const override;
    void getColoList(KALOColoList& list) const override;
    void getHttpColoList(KALOColoList& list) const override;
    NyxSharedPtr<NyxString> getConnectionServer() const override;
    short getConnectionServerPort() const override;
    short getP2PConnectionPort() const override;
    short getP2PListeningPort() const override;
    void getBackupConnectionServerList(KALOServerList& list) const override;
    void getCSPortList(KALOPortList& list) const override;
    NyxSharedPtr<NyxString> getHttpConnectionServer() const override;
    NyxSharedPtr<NyxString> getHttpProxyServer() const override;
    short getHttpProxyPort() const override;
    NyxSharedPtr<NyxString> getHttpProxyUserName() const override;
    NyxSharedPtr<NyxString> getHttpProxyPassword() const override;
    int getHttpProxyEnabled() const override;
    int getSocksProxyEnabled() const override;
    NyxSharedPtr<NyxString> getSocksProxyServer() const override;
    short getSocksProxyPort() const override;
    NyxSharedPtr<NyxString> getSocksProxyUserName() const override;
    NyxSharedPtr<NyxString> getSocksProxyPassword() const override;
    NyxSharedPtr<NyxString> getWebcamServer() const override;
    KALOPortList getFileSharingPorts() const override;
    ConnectionMode getConnectionMode() const override;
    NyxSharedPtr<NyxString> getFileSharingRelayServer() const override;
    NyxSharedPtr<NyxString> getFriendIconServer() const override;
    NyxSharedPtr<KALOUserLogin2Info> getLoginInfo() const override;
    NyxSharedPtr<KALOReliableMessagingSettings> getReliableMessagingSettings() const override;

    void setColoResponseTimeout(int) override {}
    void addColo(NyxSharedPtr<NyxString const> const&, short) override {}
    void addHttpColo(NyxSharedPtr<NyxString const> const&, short) override {}
    void setConnectionServer(NyxSharedPtr<NyxString const> const&) override {}
    void setConnectionServerPort(short) override {}
    void setBackupConnectionServerList(KALOServerList const&) override {}
    void setCSPortList(KALOPortList const&) override {}
    void setHttpConnectionServer(NyxSharedPtr<NyxString const> const&) override {}
    void setHttpProxyServer(NyxSharedPtr<NyxString const> const&) override {}
    void setHttpProxyPort(short) override {}
    void setHttpProxyEnabled(int) override {}
    void setHttpProxyUserName(NyxSharedPtr<NyxString const> const&) override {}
    void setHttpProxyPassword(NyxSharedPtr<NyxString const> const&) override {}
    void setSocksProxyEnabled(int) override {}
    void setSocksProxyServer(NyxSharedPtr<NyxString const> const&) override {}
    void setSocksProxyPort(short) override {}
    void setSocksProxyUserName(NyxSharedPtr<NyxString const> const&) override {}
    void setSocksProxyPassword(NyxSharedPtr<NyxString const> const&) override {}
    void setWebcamServer(NyxSharedPtr<NyxString const> const&) override {}
    void setFriendIconServer(NyxSharedPtr<NyxString const> const&) override {}
    void setFileSharingRelayServer(NyxSharedPtr<NyxString const> const&) override {}
    void setFileSharingPorts(KALOPortList const&) override {}
    void setP2PConnectionPort(short) override {}
    void setP2PListeningPort(short) override {}
    void setConnectionMode(ConnectionMode) override {}
    void setLoginInfo(NyxSharedPtr<KALOUserLogin2Info> const&) override {}

private:
    // The keychain's credentials for the proxy's host, else those of its URL.
    QString proxyUserName(platform::netstatus::ProxySetting const& proxy) const;
    QString proxyPassword(platform::netstatus::ProxySetting const& proxy) const;

    PrlPreferences& m_preferences;
    ServersFeed const m_feed;
    platform::netstatus::SystemProxies const m_proxies;
    PrlKeyChain* const m_keyChain;
    QString const m_httpProxyUserName;   // captured at construction
    QString const m_socksProxyUserName;
};
