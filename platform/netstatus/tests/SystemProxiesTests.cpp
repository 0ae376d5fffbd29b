#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "platform/netstatus/SystemProxies.h"
#include "platform/secrets/SecretStore.h"

using namespace platform::netstatus;

namespace {

QProcessEnvironment environmentOf(std::initializer_list<std::pair<char const*, char const*>> variables)
{
    QProcessEnvironment environment;
    for (auto const& [name, value] : variables)
        environment.insert(QString::fromLatin1(name), QString::fromUtf8(value));
    return environment;
}

struct Expected {
    bool enabled;
    char const* host;
    int port;
};

void expectSetting(ProxySetting const& setting, Expected const& expected, char const* which)
{
    SCOPED_TRACE(which);
    EXPECT_EQ(setting.enabled, expected.enabled);
    EXPECT_EQ(setting.host.toStdString(), expected.host);
    EXPECT_EQ(setting.port, expected.port);
}

TEST(SystemProxies, ReadsTheEnvironmentAsDesktopsSetIt)
{
    struct Case {
        char const* name;
        QProcessEnvironment environment;
        Expected http, https, socks;
    };
    Expected const off{false, "", 0};
    Case const cases[] = {
        {"nothing set", environmentOf({}), off, off, off},
        {"each scheme with its port",
         environmentOf({{"http_proxy", "http://web.example:3128/"},
                        {"https_proxy", "http://secure.example:8443"},
                        {"all_proxy", "socks5://socks.example:1081"}}),
         {true, "web.example", 3128}, {true, "secure.example", 8443}, {true, "socks.example", 1081}},
        {"scheme defaults without a port",
         environmentOf({{"http_proxy", "http://web.example"}, {"https_proxy", "https://secure.example"},
                        {"all_proxy", "socks5h://socks.example"}}),
         {true, "web.example", 80}, {true, "secure.example", 443}, {true, "socks.example", 1080}},
        {"upper case when lower case is unset, lower case first",
         environmentOf({{"HTTP_PROXY", "http://upper.example:1"}, {"https_proxy", "lower.example:2"},
                        {"HTTPS_PROXY", "http://upper.example:3"}}),
         {true, "upper.example", 1}, {true, "lower.example", 2}, off},
        {"an HTTP all_proxy fills what is unset",
         environmentOf({{"https_proxy", "http://secure.example:2"}, {"ALL_PROXY", "http://all.example:9"}}),
         {true, "all.example", 9}, {true, "secure.example", 2}, off},
        {"unusable values leave the proxy off",
         environmentOf({{"http_proxy", "http://"}, {"https_proxy", "http://host.example:99999"},
                        {"all_proxy", "socks5://bad host:1"}}),
         off, off, off},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        SystemProxies const proxies = SystemProxies::fromEnvironment(c.environment);
        expectSetting(proxies.http, c.http, "http");
        expectSetting(proxies.https, c.https, "https");
        expectSetting(proxies.socks, c.socks, "socks");
    }
}

TEST(SystemProxies, CredentialsComeFromTheStoreBeforeTheUrl)
{
    QTemporaryDir folder;
    auto const store = platform::secrets::SecretStore::file(folder.filePath(QStringLiteral("Secrets")));
    SystemProxies const proxies = SystemProxies::fromEnvironment(
        environmentOf({{"http_proxy", "http://url%20user:p%40ss@web.example:3128"},
                       {"all_proxy", "socks5://socks.example"}}));

    auto credentials = proxyCredentials(proxies.http, *store);
    EXPECT_EQ(credentials.userName, QStringLiteral("url user"));
    EXPECT_EQ(credentials.password, QStringLiteral("p@ss"));
    credentials = proxyCredentials(proxies.socks, *store);
    EXPECT_TRUE(credentials.userName.isEmpty() && credentials.password.isEmpty());

    ASSERT_TRUE(store->saveInternetPassword(QStringLiteral("web.example"),
                                            {QStringLiteral("kept"), QStringLiteral("kept-pw")})
                    .ok());
    credentials = proxyCredentials(proxies.http, *store);
    EXPECT_EQ(credentials.userName, QStringLiteral("kept"));
    EXPECT_EQ(credentials.password, QStringLiteral("kept-pw"));
}

} // namespace
