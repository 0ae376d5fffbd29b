#include "kalo/Configuration/KALOConfigurationDatabaseUniversal.h"

namespace {

// The service's own servers, used until a configuration names others.
char const* const kConnectionServer = "cs.kalo.orvane.com";
char const* const kBackupConnectionServers[] = {"cs1.kalo.orvane.com", "cs2.kalo.orvane.com"};
char const* const kHttpConnectionServer = "http.kalo.orvane.com";
char const* const kWebcamServer = "webcam.kalo.orvane.com";
char const* const kFileSharingRelayServer = "relay.kalo.orvane.com";
char const* const kFileTransferServer = "filetransfer.kalo.orvane.com";
char const* const kGamesServer = "games.kalo.orvane.com";

// Strings cross the interface as copies in both directions; an unset string reads as empty.
NyxSharedPtr<NyxString> copyOf(NyxSharedPtr<NyxString> const& stored)
{
    return NyxString::make(NyxSharedPtr<NyxString const>(stored));
}

NyxSharedPtr<NyxString const> text(char const* utf8)
{
    return NyxSharedPtr<NyxString const>(NyxString::make(utf8));
}

} // namespace

KALOConfigurationDatabaseUniversal::KALOConfigurationDatabaseUniversal() = default;
KALOConfigurationDatabaseUniversal::~KALOConfigurationDatabaseUniversal() = default;

#define KALO_STRING_SETTING(getter, setter, member)                                                \
    NyxSharedPtr<NyxString> KALOConfigurationDatabaseUniversal::getter() const { return copyOf(member); } \
    void KALOConfigurationDatabaseUniversal::setter(NyxSharedPtr<NyxString const> const& value)   \
    {                                                                                              \
        member = NyxString::make(value);                                                           \
    }

KALO_STRING_SETTING(getConnectionServer, setConnectionServer, m_connectionServer)
KALO_STRING_SETTING(getHttpConnectionServer, setHttpConnectionServer, m_httpConnectionServer)
KALO_STRING_SETTING(getHttpConnectionServerPath, setHttpConnectionServerPath, m_httpConnectionServerPath)
KALO_STRING_SETTING(getHttpProxyServer, setHttpProxyServer, m_httpProxyServer)
KALO_STRING_SETTING(getHttpProxyUserName, setHttpProxyUserName, m_httpProxyUserName)
KALO_STRING_SETTING(getHttpProxyPassword, setHttpProxyPassword, m_httpProxyPassword)
KALO_STRING_SETTING(getSocksProxyServer, setSocksProxyServer, m_socksProxyServer)
KALO_STRING_SETTING(getSocksProxyUserName, setSocksProxyUserName, m_socksProxyUserName)
KALO_STRING_SETTING(getSocksProxyPassword, setSocksProxyPassword, m_socksProxyPassword)
KALO_STRING_SETTING(getWebcamServer, setWebcamServer, m_webcamServer)
KALO_STRING_SETTING(getFileSharingRelayServer, setFileSharingRelayServer, m_fileSharingRelayServer)
KALO_STRING_SETTING(getFriendIconServer, setFriendIconServer, m_friendIconServer)
KALO_STRING_SETTING(getGamesServer, setGamesServer, m_gamesServer)
KALO_STRING_SETTING(getFriendIconServerPath, setFriendIconServerPath, m_friendIconServerPath)
KALO_STRING_SETTING(getReliableMessagingLoggerName, setReliableMessagingLoggerName, m_reliableMessagingLoggerName)

#undef KALO_STRING_SETTING

void KALOConfigurationDatabaseUniversal::addColo(NyxSharedPtr<NyxString const> const& host, short port)
{
    m_coloList.emplace_back(NyxString::make(host), port);
}

void KALOConfigurationDatabaseUniversal::addBackupColo(NyxSharedPtr<NyxString const> const& host, short port)
{
    m_backupColoList.emplace_back(NyxString::make(host), port);
}

void KALOConfigurationDatabaseUniversal::addHttpColo(NyxSharedPtr<NyxString const> const& host, short port)
{
    m_httpColoList.emplace_back(NyxString::make(host), port);
}

void KALOConfigurationDatabaseUniversal::addBackupHttpColo(NyxSharedPtr<NyxString const> const& host, short port)
{
    m_backupHttpColoList.emplace_back(NyxString::make(host), port);
}

int KALOConfigurationDatabaseUniversal::getRetryCount() const
{
    return m_retryCount != 0 ? static_cast<int>(m_retryCount) : static_cast<int>(m_backupServers.size());
}

void KALOConfigurationDatabaseUniversal::getConnectionServerForRetry(NyxSharedPtr<NyxString>& server,
                                                                     int retry) const
{
    // Attempt n takes backup entry ((n - 1) rem R) mod B; a negative remainder (attempt 0 and
    // below) takes the connection server, and so does a count or list of 0, where no backup entry
    // can be chosen. 64-bit arithmetic keeps n - 1 and the remainder defined for every int.
    long long const count = getRetryCount();
    long long const backups = static_cast<long long>(m_backupServers.size());
    long long const remainder = count != 0 ? (static_cast<long long>(retry) - 1) % count : -1;
    if (remainder < 0 || backups == 0)
        server = getConnectionServer();
    else
        server = copyOf(m_backupServers[static_cast<size_t>(remainder % backups)]);
}

NyxSharedPtr<KALOReliableMessagingSettings> KALOConfigurationDatabaseUniversal::getReliableMessagingSettings() const
{
    return m_reliableMessagingSettings;
}

void KALOConfigurationDatabaseUniversal::setReliableMessagingSettings(
    NyxSharedPtr<KALOReliableMessagingSettings> const& settings)
{
    if (!settings.get())
        return;
    if (!m_reliableMessagingSettings.get())
        m_reliableMessagingSettings.reset(new KALOReliableMessagingSettings());
    *m_reliableMessagingSettings = *settings; // every value; the held record stays the same object
}

void KALOConfigurationDatabaseUniversal::setHardCodedDefaults()
{
    setColoResponseTimeout(3000);
    setConnectionServer(text(kConnectionServer));
    setConnectionServerPort(5050);
    setHttpConnectionServer(text(kHttpConnectionServer));
    setHttpConnectionServerPort(80);
    setHttpConnectionServerPath(text("/"));
    setHttpProxyServer(text(""));
    setSocksProxyServer(text(""));
    setWebcamServer(text(kWebcamServer));
    setFileSharingPorts({80, 8080, 9090});
    setHttpProxyPort(80);
    setSocksProxyPort(1080);
    setSocksProxyUserName(text(""));
    setSocksProxyPassword(text(""));
    setRetryCount(0);
    setUseSystemProxySettings(0);
    setP2PListeningPort(5101);
    setP2PConnectionPort(5101);
    m_csPorts.push_back(23);
    for (char const* host : kBackupConnectionServers)
        m_backupServers.push_back(NyxString::make(host));
    setFileSharingRelayServer(text(kFileSharingRelayServer));
    setFriendIconServer(text(kFileTransferServer));
    setFriendIconServerPath(text("/notifyft"));
    setFriendIconPort(443);
    setGamesServer(text(kGamesServer));
    setLogLevel(NyxLogLevel::Error);
    setConnectionMode(ConnectionModeDirect);
}
