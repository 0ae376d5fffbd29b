#pragma once

#include <string>

#include "http/OrvHTTPClientImpl.h"
#include "http/OrvHTTPReadLineStream.h"
#include "http/OrvHTTPResponse.h"
#include "http/OrvHTTPWrapperStream.h"
#include "nyx/Events/NyxTimer.h"
#include "nyx/Log/NyxLogLevel.h"
#include "nyx/Network/NyxIPAddress.h"
#include "nyx/Streams/NyxNetworkStream.h"
#include "nyx/Streams/NyxStreamDumper.h"

// The client over the foundation's connections: one request at a time, directly, through an HTTP
// proxy (absolute-form targets for http, a CONNECT tunnel for https) and over TLS, within the
// configuration's time limits. Every request ends in exactly one ResponseEvent or FailureEvent; a
// limit that passes after the response has been delivered ends its body with the reason instead.
// Everything runs on the run loop of the thread that made it.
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
    // Ends the request as disconnect does, but its connection, deaf to it from now on, closes once
    // the next request has gone out and the events at hand are handled (or when that request
    // fails, or at disconnect): neither the next request nor others sent with it wait for the
    // shutdown and close.
    void endRequest() override;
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
    // Writes the request's first bytes (all of it when wholeRequest) over m_stream to connection.
    int writeFirst(NyxBuffer<char> const& bytes, NyxNetworkConnection& connection, bool wholeRequest, NyxError& error);
    // A write that follows an earlier one on the connection goes out at once, not after the
    // server's delayed acknowledgement of the earlier one. A connection's first write goes out at
    // once anyway: a request that it takes whole needs nothing.
    void sendWritesAtOnce();
    // The body's copy when the head has gone, else the answer's reading.
    void writeBody();
    // Reads the answer as it arrives; with readNow false the first read waits for the connection
    // to announce bytes.
    void startReading(bool readNow = true);
    void parseHeaders();
    // Answers a proxy's 407 once with the configured Basic credentials; true when the request
    // was sent again.
    bool handleProxyAuthorization(NyxSharedPtr<OrvHTTPResponse> response);
    void deliver(NyxSharedPtr<OrvHTTPResponse> response);
    void fail(NyxError const& reason, char const* what);
    // Closes the connections of the request that endRequest ended.
    void closeEnded();
    // Why the connection failed or ended: the TLS layer's reason when it has one.
    NyxError connectionFailure(char const* otherwise) const;
    // The time limits are checked on one repeating timer, which stays armed while requests follow
    // each other and stops at a check that finds none under way.
    void watch();
    void checkLimits();
    void stopWatching();
    unsigned int millisecondsSince(unsigned int ticks) const;
    // A time limit has passed: the request fails, or its delivered body ends, and the connection closes.
    void timedOut(NyxError const& reason, char const* what);
    // Whether Debug lines are logged: their arguments are only worked out then.
    static bool debugging();
    void log(NyxLogLevel level, char const* format, ...) __attribute__((format(printf, 3, 4)));
    bool headerDone() const { return !m_headerDumper && !m_bodyDumper; }

    // Whether the request's host and port are those of the server kept, given as a numeric
    // address: it is reached again without being converted and written anew.
    bool reachesNumericServer() const;
    void keepServer(NyxSharedPtr<NyxIPAddress> const& address);

    static char const* const WatchEvent;
    static char const* const CloseEndedEvent;  // posted once a request after an ended one has gone out

    // The server that the last direct request went to, and its address as the connection's target.
    struct Server {
        std::string host;
        unsigned short port = 0;
        NyxSharedPtr<NyxIPAddress const> address;
        NyxSharedPtr<NyxString const> target;
        bool numeric = false;  // the host was an address, not a name to be resolved again
    };
    Server m_server;

    int m_https = 0;
    bool m_viaProxy = false;
    bool m_finished = false;  // the request's one event has been posted
    NyxSharedPtr<NyxNetworkConnection> m_connection;
    NyxSharedPtr<NyxNetworkConnection> m_tcpConnection;
    // An ended request's connections, the outer one (TLS) first, until closeEnded.
    NyxSharedPtr<NyxNetworkConnection> m_endedConnections[2];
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
    NyxSharedPtr<NyxTimer> m_watch;
    unsigned int m_watchPeriod = 0;  // milliseconds of the armed timer; 0 while it is stopped
    unsigned int m_startedAt = 0;    // the request's start on the interval clock
    bool m_connected = false;
    NyxSharedPtr<OrvHTTPReadLineStream> m_responseLines;  // counts what arrives, head and body
    NyxSharedPtr<OrvHTTPWrapperStream> m_responseBody;     // the delivered body, until it ends
    unsigned int m_speedSince = 0;                         // the start of the speed window
    unsigned long long m_speedMark = 0;                    // what had arrived then
    NyxSharedPtr<NyxString> m_uri;
    NyxSharedPtr<NyxString> m_host;
    unsigned short m_port = 0;
    unsigned int m_id;
};
