#pragma once

#include "http/OrvHTTPClientImpl.h"
#include "http/OrvHTTPReadLineStream.h"
#include "http/OrvHTTPResponse.h"
#include "nyx/Log/NyxLogLevel.h"
#include "nyx/Streams/NyxNetworkStream.h"
#include "nyx/Streams/NyxStreamDumper.h"

// The client over the foundation's connections: one request at a time, directly, through an HTTP
// proxy (absolute-form targets for http, a CONNECT tunnel for https) and over TLS. Everything
// runs on the run loop of the thread that made it.
class OrvHTTPClientImplCommon : public virtual OrvHTTPClientImpl {
public:
    OrvHTTPClientImplCommon();
    ~OrvHTTPClientImplCommon() override;

    void setConnectionConfig(NyxSharedPtr<OrvHTTPConnectionConfig> config) override { m_config = config; }
    NyxSharedPtr<OrvHTTPConnectionConfig> connectionConfig() override;
    // Keeps a copy of the host and the port; opens nothing.
    void connect(NyxSharedPtr<NyxString const> host, unsigned short port, NyxError& error) override;
    // Closes the connection, drops the request's streams and takes a new id.
    void disconnect() override;
    // Resolves the host (not when a proxy carries the request), starts connecting and returns;
    // the outcome comes as ResponseEvent or FailureEvent. An error left in `error` means that no
    // request is under way (after a failed connect call FailureEvent follows as well).
    void executeRequest(NyxSharedPtr<NyxString const> uri, NyxSharedPtr<OrvHTTPRequest> request,
                        NyxError& error) override;
    unsigned int id() override { return m_id; }
    void processEvent(NyxSharedPtr<NyxEvent> event) override;

private:
    // Writes the head (and body) of a request over a new stream on the connection.
    void execute(NyxSharedPtr<OrvHTTPRequest> request, NyxSharedPtr<NyxString const> target,
                 NyxSharedPtr<NyxNetworkConnection> connection, bool toProxy, NyxError& error);
    void startReading();
    void parseHeaders();
    // Answers a proxy's 407 once with the configured Basic credentials; true when the request
    // was sent again.
    bool handleProxyAuthorization(NyxSharedPtr<OrvHTTPResponse> response);
    void deliver(NyxSharedPtr<OrvHTTPResponse> response);
    void fail(NyxError const& reason, char const* what);
    // Whether Debug lines are logged: their arguments are only worked out then.
    static bool debugging();
    void log(NyxLogLevel level, char const* format, ...) __attribute__((format(printf, 3, 4)));
    bool headerDone() const { return !m_headerDumper && !m_bodyDumper; }

    int m_https = 0;
    bool m_viaProxy = false;
    bool m_failed = false;
    NyxSharedPtr<NyxNetworkConnection> m_connection;
    NyxSharedPtr<NyxNetworkConnection> m_tcpConnection;
    NyxSharedPtr<OrvHTTPConnectionConfig> m_config;
    NyxSharedPtr<NyxString> m_proxyAuthorization;
    std::string m_proxyAuthorizationFor;  // the proxy and user the cached value was made for
    NyxSharedPtr<OrvHTTPRequest> m_connectRequest;
    NyxSharedPtr<OrvHTTPRequest> m_request;
    NyxSharedPtr<NyxStreamDumper> m_headerDumper;
    NyxSharedPtr<NyxStreamDumper> m_bodyDumper;
    NyxSharedPtr<NyxStream> m_body;
    NyxSharedPtr<NyxNetworkStream> m_stream;
    NyxSharedPtr<OrvHTTPReadLineStream> m_readLineStream;
    int m_responseParsed = 0;
    NyxSharedPtr<NyxString> m_uri;
    NyxSharedPtr<NyxString> m_host;
    unsigned short m_port = 0;
    unsigned int m_id;
};
