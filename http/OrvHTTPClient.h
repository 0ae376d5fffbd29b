#pragma once

#include "http/OrvHTTPClientImpl.h"
#include "nyx/Threads/NyxMutex.h"

// The name under which the TLS library registers its connection class with the foundation's
// connection factory; the client creates TLS connections by this name and never links them.
extern char const* const g_sslConnectionType;

// An event-driven HTTP/1.1 client: connect (host and port), then executeRequest; the answer
// arrives as exactly one ResponseEvent (payload: the OrvHTTPResponse, whose body stream the
// receiver reads) or FailureEvent (payload: NyxEventDataHolder<NyxError> with the reason: over
// TLS the TLS library's own, such as a rejected certificate or a host-name mismatch), always with
// this object as the source and the request's id() as parameter. The configuration's time limits end a request that stalls. Keep a strong reference until then: everything below holds it weakly.
// For a further request: disconnect, connect, executeRequest.
class OrvHTTPClient : public virtual NyxEventListener, public virtual NyxEventEmitter {
public:
    static unsigned short const defaultPortHTTP;   // 80
    static unsigned short const defaultPortHTTPS;  // 443
    static char const* const ResponseEvent;
    static char const* const FailureEvent;
    static char const* const ProgressEvent;  // never raised

    OrvHTTPClient();
    ~OrvHTTPClient() override;

    virtual void setConnectionConfig(NyxSharedPtr<OrvHTTPConnectionConfig> config);
    virtual NyxSharedPtr<OrvHTTPConnectionConfig> connectionConfig();
    void processEvent(NyxSharedPtr<NyxEvent> event) override;

    void connect(NyxSharedPtr<NyxString const> host, unsigned short port, NyxError& error);
    void executeRequest(NyxSharedPtr<NyxString const> uri, NyxSharedPtr<OrvHTTPRequest> request, NyxError& error);
    void disconnect();
    // Ends the current request for a further one, as disconnect does, but leaves its connection
    // to close once the further request has gone out: that one does not wait for the close.
    void endRequest();
    // Changes with every disconnect.
    unsigned int id();
    NyxSharedPtr<OrvHTTPClientImpl> clientImpl();

    // The next client id: 1000 first, then counting up (and wrapping).
    static unsigned int getUniqueID();

    // One-shot requests: a new client for one request to the URL (http or https; a missing port
    // is the scheme's), "Connection: close", and the client's first event handed to the
    // listener on its run loop. The new client's id, or 0 when the URL cannot be used (or, with
    // InvalidState, when the library has not been started).
    static unsigned int executeSingleRequest(NyxSharedPtr<NyxString const> url, NyxSharedPtr<OrvHTTPRequest> request,
                                             NyxSharedPtr<NyxEventListener> listener,
                                             NyxSharedPtr<OrvHTTPConnectionConfig> config, NyxError& error);
    static unsigned int executeSingleRequest(NyxSharedPtr<NyxString const> url, NyxSharedPtr<OrvHTTPRequest> request,
                                             NyxSharedPtr<NyxEventListener> listener, NyxError& error);

    // The request of a one-shot call: the given one or a new GET, given the parsed URL (http or
    // https in any case; a missing port is the scheme's) and "Connection: close". None, with the
    // parse error or InvalidScheme, when the URL cannot be used.
    static NyxSharedPtr<OrvHTTPRequest> singleRequest(NyxSharedPtr<NyxString const> url,
                                                      NyxSharedPtr<OrvHTTPRequest> request, NyxError& error);

    // Library start and stop: the first nyxInit starts the foundation and makes the shared
    // listener of one-shot requests; nyxDestroy releases it.
    static void nyxInit();
    static void nyxDestroy(int join);
    static void _nyxInit();
    static void _nyxDestroy(int join);

private:
    NyxSharedPtr<OrvHTTPClientImpl> m_impl;
    NyxSharedPtr<OrvHTTPConnectionConfig> m_pendingConfig;

    static unsigned int s_id;
    static NyxSharedPtr<NyxMutex> s_mtx;
    static int _nyxInitialized;
    static int _nyxDestroyed;
};
