#include "platform/netstatus/SystemProxies.h"

#include <QUrl>

#include "platform/secrets/SecretStore.h"

namespace platform::netstatus {
namespace {

QString variable(QProcessEnvironment const& environment, QString const& name)
{
    QString const lower = environment.value(name).trimmed();
    return lower.isEmpty() ? environment.value(name.toUpper()).trimmed() : lower;
}

bool isSocks(QString const& scheme) { return scheme.startsWith(QLatin1String("socks")); }

// The setting of a proxy URL; a bare "host:port" is read as an http URL.
ProxySetting settingOf(QString text)
{
    if (!text.contains(QLatin1String("://")))
        text.prepend(QLatin1String("http://"));
    QUrl const url(text, QUrl::StrictMode);
    ProxySetting setting;
    if (!url.isValid() || url.host().isEmpty())
        return setting;
    QString const scheme = url.scheme().toLower();
    int const defaultPort = isSocks(scheme) ? 1080 : scheme == QLatin1String("https") ? 443 : 80;
    int const port = url.port(defaultPort);
    if (port <= 0 || port > 65535)
        return setting;
    setting.enabled = true;
    setting.host = url.host();
    setting.port = static_cast<quint16>(port);
    setting.urlUserName = url.userName(QUrl::FullyDecoded);
    setting.urlPassword = url.password(QUrl::FullyDecoded);
    return setting;
}

} // namespace

SystemProxies SystemProxies::fromEnvironment(QProcessEnvironment const& environment)
{
    SystemProxies proxies;
    proxies.http = settingOf(variable(environment, QStringLiteral("http_proxy")));
    proxies.https = settingOf(variable(environment, QStringLiteral("https_proxy")));
    QString const all = variable(environment, QStringLiteral("all_proxy"));
    if (!all.isEmpty()) {
        ProxySetting const setting = settingOf(all);
        if (isSocks(QUrl(all).scheme().toLower()))
            proxies.socks = setting;
        else {
            if (!proxies.http.enabled)
                proxies.http = setting;
            if (!proxies.https.enabled)
                proxies.https = setting;
        }
    }
    return proxies;
}

SystemProxies const& SystemProxies::captured()
{
    static SystemProxies const proxies = fromEnvironment(QProcessEnvironment::systemEnvironment());
    return proxies;
}

platform::secrets::Credentials proxyCredentials(ProxySetting const& proxy, platform::secrets::SecretStore& store)
{
    if (proxy.host.isEmpty())
        return {};
    auto const stored = store.internetPassword(proxy.host);
    if (stored.ok() && stored.value)
        return *stored.value;
    return {proxy.urlUserName, proxy.urlPassword};
}

} // namespace platform::netstatus
