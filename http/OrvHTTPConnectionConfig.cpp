#include "http/OrvHTTPConnectionConfig.h"

#include "nyx/Network/NyxTCPConnection.h"

namespace {

NyxSharedPtr<NyxString> const& sharedUserAgent() {
    static NyxSharedPtr<NyxString> const agent = NyxString::make("Mozilla/5.0");
    return agent;
}

}  // namespace

OrvHTTPConnectionConfig::OrvHTTPConnectionConfig() : userAgent(sharedUserAgent()) {}

OrvHTTPConnectionConfig::~OrvHTTPConnectionConfig() = default;

void OrvHTTPConnectionConfig::setProxyConnectionString(NyxSharedPtr<NyxString const> text, NyxError& error) {
    if (error != NyxError())
        return;
    if (!text) {
        proxyHost.reset();
        proxyPort = 0;
        return;
    }
    NyxSharedPtr<NyxString> host;
    unsigned short port = 0;
    NyxTCPConnection::parseConnectionString(text, host, port, error);
    if (error != NyxError())
        return;
    proxyHost = host;
    proxyPort = port;
}

NyxSharedPtr<NyxString const> OrvHTTPConnectionConfig::proxyConnectionString() const {
    if (!proxyHost || proxyHost->isEmpty() || proxyPort == 0)
        return nullptr;
    return NyxTCPConnection::createConnectionString(proxyHost, proxyPort);
}
