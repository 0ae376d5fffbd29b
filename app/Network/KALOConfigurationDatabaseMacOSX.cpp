/*
 * Answers the protocol library's questions about servers, ports, proxies and login details in the
 * library's own string and port types. Server and colo answers are worked out on each call from
 * the current feed and the preferences through PrlServerAnswers. The proxy settings are a copy
 * handed over at construction, so later changes to the system's proxies do not reach this object.
 * Proxy user names are also settled at construction, while proxy passwords are looked up each time
 * they are asked for.
 */
#include "app/Network/KALOConfigurationDatabaseMacOSX.h"

#include "app/ContentFeeds/OrvContentController.h"
#include "app/ContentFeeds/PrlServersCache.h"
#include "app/Preferences/PrlPreferences.h"
#include "app/Services/PrlKeyChain.h"
#include "app/UI/NyxAdditions.h"
#include "platform/appframe/Bundle.h"

using platform::netstatus::ProxySetting;

namespace {

// Used when the system's proxy settings give port 0, meaning no port was set.
constexpr short s_httpProxyPort = 80;
constexpr short s_socksProxyPort = 1080;

NyxSharedPtr<NyxString> text(QString const& value) { return NyxAdditions::NyxString(value); }

// The stored form of a port: the low 16 bits, as the interface's signed type carries them.
short port(int value) { return static_cast<short>(static_cast<quint16>(value)); }

// The list's integers that are ports (1-65535); others are skipped, so that 65536 never becomes
// port 0.
KALOPortList ports(QVariantList const& values)
{
    KALOPortList list;
    // The range is checked on the 64-bit value, before it is narrowed. A port above 32767 comes
    // out negative in the signed type: 50000 is stored as -15536, which has the same 16 bits.
    // 70000 is skipped.
    for (QVariant const& value : values)
        if (qint64 const number = PrlPreferences::integerValue(value); number >= 1 && number <= 65535)
            list.push_back(port(static_cast<int>(number)));
    return list;
}

// Replaces whatever the caller's list held. The colo number goes through port() as well, so only
// its low 16 bits are kept.
void fill(KALOColoList& list, QList<QPair<QString, int>> const& colos)
{
    list.clear();
    for (auto const& [host, colo] : colos)
        list.emplace_back(text(host), port(colo));
}

} // namespace

// The feed is passed as a function, so the servers cache is fetched anew for each question and not
// held from construction on.
KALOConfigurationDatabaseMacOSX::KALOConfigurationDatabaseMacOSX()
    : KALOConfigurationDatabaseMacOSX(PrlPreferences::sharedPreferences(),
                                      [] { return static_cast<PrlServersCache const*>(OrvContentController::sharedController().serversCache()); },
                                      platform::netstatus::SystemProxies::captured(), PrlKeyChain::sharedInstance())
{
}

// proxyUserName reads m_keyChain, and its argument comes from m_proxies. Members are initialised
// in the order of their declaration, so both must be declared before the two user names. The key
// chain may be null; the URL's credentials are then used.
KALOConfigurationDatabaseMacOSX::KALOConfigurationDatabaseMacOSX(PrlPreferences& preferences, ServersFeed feed,
                                                                 platform::netstatus::SystemProxies proxies,
                                                                 PrlKeyChain* keyChain)
    : m_preferences(preferences),
      m_feed(std::move(feed)),
      m_proxies(std::move(proxies)),
      m_keyChain(keyChain),
      m_httpProxyUserName(proxyUserName(m_proxies.http)),
      m_socksProxyUserName(proxyUserName(m_proxies.socks))
{
}

KALOConfigurationDatabaseMacOSX::~KALOConfigurationDatabaseMacOSX() = default;

// A saved key chain entry goes before the name in the proxy URL. An empty saved name counts as no
// entry, and without a host nothing is looked up.
QString KALOConfigurationDatabaseMacOSX::proxyUserName(ProxySetting const& proxy) const
{
    if (proxy.host.isEmpty())
        return {};
    if (m_keyChain)
        if (QString const name = m_keyChain->credentialsForServer(proxy.host).userName; !name.isEmpty())
            return name;
    return proxy.urlUserName;
}

QString KALOConfigurationDatabaseMacOSX::proxyPassword(ProxySetting const& proxy) const
{
    if (proxy.host.isEmpty())
        return {};
    // Tests the saved user name, as proxyUserName does, and not the password. An account saved
    // with an empty password therefore returns that empty password and does not fall back to the
    // one in the URL.
    if (m_keyChain)
        if (auto const saved = m_keyChain->credentialsForServer(proxy.host); !saved.userName.isEmpty())
            return saved.password;
    return proxy.urlPassword;
}

int KALOConfigurationDatabaseMacOSX::getColoResponseTimeout() const { return m_preferences.colocationResponseTimeout(); }

void KALOConfigurationDatabaseMacOSX::getColoList(KALOColoList& list) const
{
    fill(list, PrlServerAnswers{m_feed(), m_preferences}.coloList());
}

void KALOConfigurationDatabaseMacOSX::getHttpColoList(KALOColoList& list) const
{
    fill(list, PrlServerAnswers{m_feed(), m_preferences}.httpColoList());
}

NyxSharedPtr<NyxString> KALOConfigurationDatabaseMacOSX::getConnectionServer() const
{
    return text(PrlServerAnswers{m_feed(), m_preferences}.connectionServer());
}

short KALOConfigurationDatabaseMacOSX::getConnectionServerPort() const
{
    return PrlServerAnswers{m_feed(), m_preferences}.connectionServerPort();
}

short KALOConfigurationDatabaseMacOSX::getP2PConnectionPort() const { return port(m_preferences.defaultP2PConnectionPort()); }

short KALOConfigurationDatabaseMacOSX::getP2PListeningPort() const { return port(m_preferences.defaultP2PListeningPort()); }

void KALOConfigurationDatabaseMacOSX::getBackupConnectionServerList(KALOServerList& list) const
{
    // Cleared first, so a list that the caller reuses does not keep servers from an earlier call.
    list.clear();
    for (QString const& server : PrlPreferences::textList(m_preferences.backupConnectionServers()))
        list.push_back(text(server));
}

// Entries outside the port range are dropped, so the list can be shorter than the preference, or
// empty.
void KALOConfigurationDatabaseMacOSX::getCSPortList(KALOPortList& list) const { list = ports(m_preferences.csPorts()); }

NyxSharedPtr<NyxString> KALOConfigurationDatabaseMacOSX::getHttpConnectionServer() const
{
    return text(PrlServerAnswers{m_feed(), m_preferences}.httpConnectionServer());
}

NyxSharedPtr<NyxString> KALOConfigurationDatabaseMacOSX::getHttpProxyServer() const { return text(m_proxies.http.host); }

short KALOConfigurationDatabaseMacOSX::getHttpProxyPort() const
{
    // A set port such as 8080 is passed on; 0 becomes 80. The default is given even when no proxy
    // host is set, so the port alone does not show that a proxy exists.
    return m_proxies.http.port ? port(m_proxies.http.port) : s_httpProxyPort;
}

NyxSharedPtr<NyxString> KALOConfigurationDatabaseMacOSX::getHttpProxyUserName() const { return text(m_httpProxyUserName); }

NyxSharedPtr<NyxString> KALOConfigurationDatabaseMacOSX::getHttpProxyPassword() const
{
    // Asks the key chain on every call, so a password saved after construction is found. It is not
    // kept in a member.
    return text(proxyPassword(m_proxies.http));
}

int KALOConfigurationDatabaseMacOSX::getHttpProxyEnabled() const { return m_proxies.http.enabled ? 1 : 0; }

int KALOConfigurationDatabaseMacOSX::getSocksProxyEnabled() const { return m_proxies.socks.enabled ? 1 : 0; }

NyxSharedPtr<NyxString> KALOConfigurationDatabaseMacOSX::getSocksProxyServer() const { return text(m_proxies.socks.host); }

short KALOConfigurationDatabaseMacOSX::getSocksProxyPort() const
{
    // Same rule as for the HTTP proxy, with 1080 in place of 0.
    return m_proxies.socks.port ? port(m_proxies.socks.port) : s_socksProxyPort;
}

NyxSharedPtr<NyxString> KALOConfigurationDatabaseMacOSX::getSocksProxyUserName() const { return text(m_socksProxyUserName); }

NyxSharedPtr<NyxString> KALOConfigurationDatabaseMacOSX::getSocksProxyPassword() const
{
    return text(proxyPassword(m_proxies.socks));
}

NyxSharedPtr<NyxString> KALOConfigurationDatabaseMacOSX::getWebcamServer() const
{
    return text(m_preferences.defaultWebcamServer());
}

KALOPortList KALOConfigurationDatabaseMacOSX::getFileSharingPorts() const { return ports(m_preferences.fileSharingPorts()); }

ConnectionMode KALOConfigurationDatabaseMacOSX::getConnectionMode() const
{
    // The stored integer is cast without a range check, so the numbers in the preference must
    // match those of the enumeration.
    return static_cast<ConnectionMode>(m_preferences.connectionMode());
}

NyxSharedPtr<NyxString> KALOConfigurationDatabaseMacOSX::getFileSharingRelayServer() const
{
    return text(m_preferences.fileSharingRelayServer());
}

NyxSharedPtr<NyxString> KALOConfigurationDatabaseMacOSX::getFriendIconServer() const
{
    return text(m_preferences.friendIconServer());
}

NyxSharedPtr<KALOUserLogin2Info> KALOConfigurationDatabaseMacOSX::getLoginInfo() const
{
    NyxSharedPtr<KALOVersionInfo> const version(new KALOVersionInfo);
    version->setMajorRev(3);
    version->setMinorRev(0);
    version->setStage(static_cast<KALOVersionInfo::Stage>(3));
    version->setNonReleaseRev(0);
    // The build number is set only when the bundle has this key; otherwise the version object
    // keeps its initial value. The other version parts are fixed here and do not come from the
    // bundle.
    if (QVariant const build = m_preferences.bundle().objectForInfoKey(QStringLiteral("CFBundleVersion")); build.isValid())
        version->setBuildNumber(static_cast<std::uint32_t>(PrlPreferences::integerValue(build)));
    NyxSharedPtr<KALOUserLogin2Info> const info(new KALOUserLogin2Info);
    info->setVersionInfo(version);
    // Fixed, whatever the user's locale or preferences say.
    info->setCountryCode(NyxString::make("us"));
    return info;
}

NyxSharedPtr<KALOReliableMessagingSettings> KALOConfigurationDatabaseMacOSX::getReliableMessagingSettings() const
{
    // A new object for each call, always given 0; no preference is consulted.
    NyxSharedPtr<KALOReliableMessagingSettings> const settings(new KALOReliableMessagingSettings);
    settings->enable(0);
    return settings;
}
