#pragma once
// Turns the protocol configuration and one destination into the pieces of a connection: the
// kind of transport (raw TCP, or the HTTP client-server form), the network connection under a
// raw transport (plain TCP, or SOCKS5 through the configured proxy) and the transport itself
// with its connection string. It holds no connection state.

#include "kalo/Configuration/KALOConfigurationDatabase.h"
#include "http/OrvHTTPURL.h"
#include "kalo/Transport/KALOHttpClient.h"
#include "kalo/Transport/KALOTransport.h"
#include "nyx/Network/NyxNetworkConnection.h"

class KALOTransportConfigurator : public NyxObject {
public:
    enum TransportType { RawTransport = 0, HttpCsTransport = 1 };

    KALOTransportConfigurator(NyxSharedPtr<KALOConfigurationDatabase> configuration, NyxSharedPtr<NyxLogLogger> logger);

    // An empty host or port 0 leaves that part to the configuration; peer non-zero marks a
    // client-to-client connection.
    void setDestinationHost(NyxSharedPtr<NyxString const> const& host, unsigned short port, int peer);
    int isPeerConnection() const { return m_peer; }
    // The server for a retry when no destination host is set; 0 for the first attempt.
    unsigned int retryNumber = 0;

    // Read afresh from the configuration at every call.
    TransportType transportType() const;
    // A new connection, not yet connected: SOCKS5 through the configured proxy in the proxy and
    // firewall modes (never for a peer), plain TCP otherwise.
    NyxSharedPtr<NyxNetworkConnection> createConnection() const;
    // The transport for this configuration and destination, holding its connection string.
    NyxSharedPtr<KALOTransport> createTransport() const;
    // An HTTP client whose every request goes over a connection from createConnection, through
    // the configured HTTP proxy when one is enabled.
    NyxSharedPtr<KALOHttpClient> createHttpClient(NyxSharedPtr<NyxLogLogger> logger) const;
    // A request for the URL, its Host header naming the URL's host (and a port other than the
    // scheme's). The request shares the URL, which the caller leaves as it is from then on.
    NyxSharedPtr<OrvHTTPRequest> createHttpRequest(NyxSharedPtr<OrvHTTPURL const> url) const;
    // Host and port the transport of the given type connects to.
    NyxSharedPtr<NyxString> destinationFor(TransportType type) const;

private:
    NyxSharedPtr<KALOConfigurationDatabase> m_configuration;
    NyxSharedPtr<NyxString> m_host;
    unsigned short m_port = 0;
    int m_peer = 0;
    NyxSharedPtr<NyxLogLogger> m_logger;
};
