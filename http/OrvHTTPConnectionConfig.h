#pragma once

#include "nyx/Errors/NyxError.h"
#include "nyx/Network/NyxNetworkConnection.h"

// Per-client settings, shared by reference: the client reads them at each request, so a caller
// may change them between requests.
class OrvHTTPConnectionConfig : public NyxObject {
public:
    static constexpr unsigned int defaultMaxBodySize = 64 * 1024 * 1024;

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
};
