#pragma once

#include "http/OrvHTTPBodyCollector.h"
#include "http/OrvHTTPClient.h"
#include "http/OrvHTTPResponse.h"
#include "nyx/Streams/NyxStreamDumper.h"
#include "nyx/Threads/NyxMutex.h"

// A blocking client: executeRequest waits until the response and its whole body (up to the
// configuration's maxBodySize) are in memory, the request has failed, or the time-out has
// passed. Its events are handled on the run loop of the thread that made it, so it must be
// called from another thread: a call that would wait for its own run loop fails at once with
// WrongThread. A time-out gives TimedOut and no response.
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
    // 0 waits without limit.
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
    // Whether this object's events are delivered on the calling thread.
    bool deliveredHere() const;
    void finish(NyxSharedPtr<OrvHTTPResponse> response);

    NyxSharedPtr<OrvHTTPClient> m_client;
    NyxSharedPtr<NyxMutex> m_monitor;
    NyxSharedPtr<OrvHTTPResponse> m_response;
    NyxSharedPtr<NyxStreamDumper> m_bodyCopier;
    NyxSharedPtr<OrvHTTPBodyCollector> m_collector;
    NyxSharedPtr<OrvHTTPResponse> m_result;
    bool m_done = false;
};
