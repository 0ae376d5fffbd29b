#pragma once

#include "nyx/Errors/NyxError.h"
#include "nyx/Network/NyxNetworkConnection.h"

// Per-client settings, shared by reference: the client reads them at each request, so a caller
// may change them between requests.
class OrvHTTPConnectionConfig : public NyxObject {
public:
    static constexpr unsigned int defaultMaxBodySize = 64 * 1024 * 1024;
    static constexpr unsigned int defaultConnectTimeout = 30000;  // milliseconds
    static constexpr unsigned int defaultLowSpeedLimit = 1;       // bytes per second
    static constexpr unsigned int defaultLowSpeedTime = 30000;    // milliseconds

    OrvHTTPConnectionConfig();
    ~OrvHTTPConnectionConfig() override;

    // "host:port" of the HTTP proxy; none clears the proxy. A text without ":" sets
    // FND_netInvalidConnectionString and changes nothing.
    void setProxyConnectionString(NyxSharedPtr<NyxString const> text, NyxError& error);
    // "host:port" when a proxy host is set and the port is not 0; none otherwise.
    NyxSharedPtr<NyxString const> proxyConnectionString() const;

    NyxSharedPtr<NyxString> proxyHost;
    unsigned short proxyPort = 80;
    NyxSharedPtr<NyxString> userAgent;  // not sent by the client
    // Basic credentials, sent only to the proxy and never logged.
    NyxSharedPtr<NyxString> proxyUserName;
    NyxSharedPtr<NyxString> proxyPassword;
    // When set, requests go over this connection object instead of one of the client's own.
    NyxSharedPtr<NyxNetworkConnection> connection;
    int flags = 0;  // for callers; the client does not read it
    // The most body bytes that the collecting clients keep in memory.
    unsigned int maxBodySize = defaultMaxBodySize;
    // Time limits of a request, in milliseconds (0: none): for the connection (and the TLS
    // handshake) to be made, FND_netConnectionTimeout; for the whole request, its answer's body
    // included, TimedOut. A request whose answer brings fewer than lowSpeedLimit bytes a second
    // over lowSpeedTime fails with TimedOut as well, so that by default no request waits for
    // ever on a peer that has gone silent.
    unsigned int connectTimeout = defaultConnectTimeout;
    unsigned int requestTimeout = 0;
    unsigned int lowSpeedLimit = defaultLowSpeedLimit;
    unsigned int lowSpeedTime = defaultLowSpeedTime;
};
