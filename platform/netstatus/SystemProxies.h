#pragma once
// The system's proxy settings as the desktop hands them to programs: the environment variables
// http_proxy, https_proxy and all_proxy (lower case first, then upper case), captured once per
// process. all_proxy with a SOCKS scheme is the SOCKS proxy; with an HTTP scheme it stands in
// for the HTTP and HTTPS proxies the environment leaves unset. A URL without a port takes its
// scheme's default (80 for http, 443 for https, 1080 for SOCKS).
//
// Credentials come from the secret store's internet password for the proxy host, else from the
// URL's user part; they are read on every call and never logged.

#include <QProcessEnvironment>
#include <QString>

namespace platform::secrets {
class SecretStore;
struct Credentials;
}

namespace platform::netstatus {

struct ProxySetting {
    bool enabled = false;
    QString host;
    quint16 port = 0;
    // From the URL; empty when it names none.
    QString urlUserName;
    QString urlPassword;
};

struct SystemProxies {
    ProxySetting http;
    ProxySetting https;
    ProxySetting socks;

    // The settings of this process's environment, read at the first call.
    static SystemProxies const& captured();
    static SystemProxies fromEnvironment(QProcessEnvironment const& environment);
};

// The proxy's user name and password: the store's internet password for its host when there is
// one, else the URL's; empty texts when neither names any. A store that fails to read counts as
// holding none.
platform::secrets::Credentials proxyCredentials(ProxySetting const& proxy, platform::secrets::SecretStore& store);

} // namespace platform::netstatus
