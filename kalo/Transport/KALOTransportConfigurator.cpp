/*
 * Chooses how to reach a server or a peer from the configured connection mode and proxy settings,
 * and builds the objects for it. createTransport asks transportType for the kind, then
 * destinationFor for the address of that kind. A raw transport gets its connection from
 * createConnection at once, while the HTTP form is handed a copy of the configurator.
 * setDestinationHost and retryNumber have to be set before the create calls, since the copies made
 * there do not follow later changes to them. A peer destination bypasses the configured servers,
 * and createConnection then uses no SOCKS proxy.
 */
#include "kalo/Transport/KALOTransportConfigurator.h"

#include "http/OrvHTTPProto.h"
#include "kalo/Transport/KALOHttpCsTransport.h"
#include "kalo/Transport/KALORawTransport.h"
#include "kalo/Util/KALOStringConversions.h"
#include "nyx/Network/NyxNetworkConnectionFactory.h"
#include "nyx/Network/NyxSOCKSConnection.h"
#include "nyx/Network/NyxTCPConnection.h"

namespace {

// A null string and an empty one both count as "not configured".
bool hasText(NyxSharedPtr<NyxString> const& text) { return text && !text->isEmpty(); }

bool proxyMode(ConnectionMode mode) { return mode == ConnectionModeUseProxies || mode == ConnectionModeFirewall; }

}  // namespace

KALOTransportConfigurator::KALOTransportConfigurator(NyxSharedPtr<KALOConfigurationDatabase> configuration,
                                                     NyxSharedPtr<NyxLogLogger> logger)
    : m_configuration(std::move(configuration)), m_logger(std::move(logger))
{
}

void KALOTransportConfigurator::setDestinationHost(NyxSharedPtr<NyxString const> const& host, unsigned short port, int peer)
{
    // A null host stays null; destinationFor then treats it as it does an empty one.
    m_host = host ? NyxString::make(host) : NyxSharedPtr<NyxString>();
    m_port = port;
    m_peer = peer;
}

KALOTransportConfigurator::TransportType KALOTransportConfigurator::transportType() const
{
    // Tested before the mode, so a peer gets a raw transport even in firewall mode.
    if (m_peer)
        return RawTransport;
    switch (m_configuration->getConnectionMode()) {
    case ConnectionModeUseProxies:
        // The enabled flag alone is not enough: with the proxy switched on but no server named,
        // the mode falls back to raw TCP.
        return m_configuration->getHttpProxyEnabled() && hasText(m_configuration->getHttpProxyServer()) ? HttpCsTransport
                                                                                                        : RawTransport;
    case ConnectionModeFirewall:
        // Firewall mode takes the HTTP form without looking at the HTTP proxy settings.
        return HttpCsTransport;
    default:
        return RawTransport;
    }
}

NyxSharedPtr<NyxNetworkConnection> KALOTransportConfigurator::createConnection() const
{
    NyxSharedPtr<NyxString> const socksServer = m_configuration->getSocksProxyServer();
    // Each condition has to hold, or the plain TCP connection below is returned; a SOCKS proxy
    // that is enabled in another mode is ignored.
    if (!m_peer && proxyMode(m_configuration->getConnectionMode()) && m_configuration->getSocksProxyEnabled() &&
        hasText(socksServer)) {
        NyxSharedPtr<NyxSOCKSConnection> socks(new NyxSOCKSConnection);
        socks->setProxy(NyxTCPConnection::createConnectionString(
            socksServer, static_cast<unsigned short>(m_configuration->getSocksProxyPort())));
        NyxSharedPtr<NyxString> const user = m_configuration->getSocksProxyUserName();
        // The password is read only when there is a user name, so a password configured alone is
        // not passed on.
        if (hasText(user)) {
            // Errors from setting the credentials are dropped, and the connection is returned
            // either way.
            NyxError ignored;
            socks->setUsername(user, ignored);
            NyxSharedPtr<NyxString> const password = m_configuration->getSocksProxyPassword();
            if (hasText(password))
                socks->setPassword(password, ignored);
        }
        return socks;
    }
    return NyxNetworkConnectionFactory::createConnection(typeid(NyxTCPConnection));
}

NyxSharedPtr<NyxString> KALOTransportConfigurator::destinationFor(TransportType type) const
{
    // A peer's address is used as given: port 0 and an empty host are not replaced from the
    // configuration.
    if (m_peer)
        return NyxTCPConnection::createConnectionString(m_host ? m_host : NyxString::make(""), m_port);
    bool const http = type == HttpCsTransport;
    unsigned short port = m_port;
    // Port and host fall back separately. A destination with a host and port 0 keeps its host and
    // takes the configured port, and one with port 5000 and no host takes the configured server
    // with port 5000.
    if (port == 0)
        port = static_cast<unsigned short>(http ? m_configuration->getHttpConnectionServerPort()
                                                : m_configuration->getConnectionServerPort());
    NyxSharedPtr<NyxString> host = m_host;
    // retryNumber matters only here, for a raw transport without a host of its own: 0 takes the
    // main server, while 2 asks the configuration for the server of retry 2, which fills in host.
    if (!hasText(host)) {
        if (http)
            host = m_configuration->getHttpConnectionServer();
        else if (retryNumber == 0)
            host = m_configuration->getConnectionServer();
        else
            m_configuration->getConnectionServerForRetry(host, static_cast<int>(retryNumber));
    }
    return NyxTCPConnection::createConnectionString(host, port);
}

NyxSharedPtr<KALOTransport> KALOTransportConfigurator::createTransport() const
{
    // Read once and passed on to destinationFor: the configuration is read afresh at each call, so
    // a second read could pair one kind of transport with the other kind's server.
    TransportType const type = transportType();
    if (type == HttpCsTransport) {
        // The transport keeps a copy: a configurator is a value that callers may hold anywhere.
        NyxSharedPtr<KALOTransportConfigurator> const copy(new KALOTransportConfigurator(*this));
        NyxSharedPtr<KALOHttpCsTransport> transport(new KALOHttpCsTransport(m_configuration, copy));
        transport->setGreetingPort(m_configuration->getHttpsGreetingPort());
        transport->setConnectionString(NyxSharedPtr<NyxString const>(destinationFor(type)));
        return transport;
    }
    NyxSharedPtr<KALORawTransport> transport(new KALORawTransport);
    transport->setConnectionString(NyxSharedPtr<NyxString const>(destinationFor(type)));
    transport->initialize(createConnection());
    // Port checks are switched on for server connections and off for peers.
    transport->enablePortChecks(!m_peer);
    return transport;
}

NyxSharedPtr<KALOHttpClient> KALOTransportConfigurator::createHttpClient(NyxSharedPtr<NyxLogLogger> logger) const
{
    NyxSharedPtr<KALOHttpClient> client(new KALOHttpClient(std::move(logger)));
    client->setConnection(createConnection());
    // The lambda below holds this copy, so it still works after this configurator is gone.
    // Destination and retry number are frozen in it, but the configuration object is shared, so
    // later connections follow changed proxy settings.
    NyxSharedPtr<KALOTransportConfigurator const> const copy(new KALOTransportConfigurator(*this));
    client->setConnectionMaker([copy] { return copy->createConnection(); });
    // The connection mode is not asked here. Port 0 counts as no proxy, and the client is then
    // left without proxy address and credentials.
    if (m_configuration->getHttpProxyEnabled() && hasText(m_configuration->getHttpProxyServer()) &&
        m_configuration->getHttpProxyPort() != 0) {
        client->setProxyConnectionString(NyxTCPConnection::createConnectionString(
            m_configuration->getHttpProxyServer(), static_cast<unsigned short>(m_configuration->getHttpProxyPort())));
        client->setProxyUserName(m_configuration->getHttpProxyUserName());
        client->setProxyPassword(m_configuration->getHttpProxyPassword());
    }
    return client;
}

NyxSharedPtr<OrvHTTPRequest> KALOTransportConfigurator::createHttpRequest(NyxSharedPtr<OrvHTTPURL const> url) const
{
    NyxSharedPtr<OrvHTTPRequest> request(new OrvHTTPRequest());
    request->shareURL(url);
    auto const bytesOf = [](NyxSharedPtr<NyxString const> const& text) {
        return text ? text->utf8View() : std::string_view();
    };
    // Any scheme other than exactly "https", a missing one included, is given port 80.
    unsigned short const schemePort = bytesOf(url->scheme()) == "https" ? 443 : 80;
    std::string host(bytesOf(url->host()));
    // A negative port adds nothing. With "https", port 443 leaves the bare host and 8443 gives
    // "host:8443"; with "http", 443 is appended because it differs from 80.
    if (url->port() >= 0 && url->port() != schemePort)
        host.append(":").append(std::to_string(url->port()));
    request->headers().setBytes(OrvHTTPProto::HostHeader, host);
    return request;
}
