#pragma once

#include "http/OrvHTTPBodyCollector.h"
#include "http/OrvHTTPClient.h"
#include "http/OrvHTTPResponse.h"
#include "nyx/Streams/NyxStreamDumper.h"
#include "nyx/Threads/NyxMutex.h"

// A blocking client: executeRequest waits until the response and its whole body (up to the
// configuration's maxBodySize) are in memory, the request has failed, or the time-out has
// passed. The calls are handed to the run loop of the thread that made it, which owns the
// request and its connection and does all the work, so the caller's thread touches none of it;
// hence it must be called from another thread: a call that would wait for its own run loop fails
// at once with WrongThread. A time-out gives TimedOut and no response.
class OrvHTTPSyncClient : public virtual NyxEventListener {
public:
    OrvHTTPSyncClient();
    ~OrvHTTPSyncClient() override;

    virtual void setConnectionConfig(NyxSharedPtr<OrvHTTPConnectionConfig> config);
    virtual NyxSharedPtr<OrvHTTPConnectionConfig> connectionConfig();
    void processEvent(NyxSharedPtr<NyxEvent> event) override;

    void connect(NyxSharedPtr<NyxString const> host, unsigned short port, NyxError& error);
    void disconnect();
    // The response, its body stream holding the collected bytes; none on failure. A time-out of
    // 0 waits without limit (the configuration's own limits still end the request).
    NyxSharedPtr<OrvHTTPResponse> executeRequest(NyxSharedPtr<NyxString const> uri,
                                                 NyxSharedPtr<OrvHTTPRequest> request, unsigned int timeout,
                                                 NyxError& error);

    // A blocking one-shot request to an http or https URL, with "Connection: close".
    static NyxSharedPtr<OrvHTTPResponse> executeSingleRequest(NyxSharedPtr<NyxString const> url,
                                                              NyxSharedPtr<OrvHTTPRequest> request,
                                                              unsigned int timeout,
                                                              NyxSharedPtr<OrvHTTPConnectionConfig> config,
                                                              NyxError& error);
    static NyxSharedPtr<OrvHTTPResponse> executeSingleRequest(NyxSharedPtr<NyxString const> url,
                                                              NyxSharedPtr<OrvHTTPRequest> request,
                                                              unsigned int timeout, NyxError& error);
    // Not supported: FND_commonNotSupported.
    static NyxSharedPtr<OrvHTTPResponse> executeSingleRequest(NyxSharedPtr<NyxString const> url,
                                                              NyxSharedPtr<NyxStream> output,
                                                              NyxSharedPtr<OrvHTTPRequest> request,
                                                              NyxSharedPtr<OrvHTTPConnectionConfig> config,
                                                              unsigned int timeout, NyxError& error);

private:
    static char const* const ExecuteEvent;
    static char const* const AbandonEvent;

    // Whether this object's events are delivered on the calling thread.
    bool deliveredHere() const;
    // On the run loop: a new client for the request, or its end.
    void start(unsigned int serial);
    void finish(NyxSharedPtr<OrvHTTPResponse> response, NyxError const& error);
    void abandon();
    // Posts a call to the run loop and waits until it has run; false when it could not be posted.
    bool runOnLoop(char const* code);

    // The caller's side: set before a call is posted, read on the loop after it.
    NyxSharedPtr<NyxMutex> m_monitor;
    NyxSharedPtr<NyxEventEmitter> m_calls;  // posts the calls to the run loop
    NyxSharedPtr<OrvHTTPConnectionConfig> m_config;
    NyxSharedPtr<NyxString> m_host;
    unsigned short m_port = 0;
    NyxSharedPtr<NyxString const> m_uri;
    NyxSharedPtr<OrvHTTPRequest> m_request;
    unsigned int m_serial = 0;  // the request being waited for
    unsigned int m_handled = 0; // the last call the loop has run
    bool m_done = false;
    NyxError m_error;
    NyxSharedPtr<OrvHTTPResponse> m_result;

    // The run loop's side.
    NyxSharedPtr<OrvHTTPClient> m_client;
    NyxSharedPtr<OrvHTTPResponse> m_response;
    NyxSharedPtr<NyxStreamDumper> m_bodyCopier;
    NyxSharedPtr<OrvHTTPBodyCollector> m_collector;
};
