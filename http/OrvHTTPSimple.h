#pragma once

#include "http/OrvHTTPBodyCollector.h"
#include "http/OrvHTTPClient.h"
#include "http/OrvHTTPResponse.h"
#include "nyx/Streams/NyxStreamDumper.h"

// A one-shot request whose whole body is collected into memory (up to the configuration's
// maxBodySize). The owner becomes its listener and keeps it until SuccessEvent (parameter: the
// status code, for any code) or FailureEvent (payload: NyxEventDataHolder<NyxError>).
class OrvHTTPSimple : public virtual NyxEventListener, public virtual NyxEventEmitter {
public:
    static char const* const SuccessEvent;
    static char const* const FailureEvent;

    OrvHTTPSimple();
    ~OrvHTTPSimple() override;

    void execute(NyxSharedPtr<NyxString const> url, NyxSharedPtr<OrvHTTPRequest> request,
                 NyxSharedPtr<OrvHTTPConnectionConfig> config, NyxError& error);
    void execute(NyxSharedPtr<NyxString const> url, NyxSharedPtr<OrvHTTPRequest> request, NyxError& error);
    void execute(NyxSharedPtr<NyxString const> url, NyxError& error);

    // Before a response (or after a failure) these set InvalidState; with an error already set
    // they do nothing.
    int code(NyxError& error);
    // The buffer being filled; whole once SuccessEvent has been posted.
    NyxSharedPtr<NyxBuffer<char>> body(NyxError& error);
    NyxSharedPtr<OrvHTTPResponse> response(NyxError& error);
    void resetAll();

    void processEvent(NyxSharedPtr<NyxEvent> event) override;

private:
    bool ready(NyxError& error) const;
    void failWith(NyxSharedPtr<NyxObject> payload);

    NyxSharedPtr<OrvHTTPResponse> m_response;
    NyxSharedPtr<NyxStreamDumper> m_bodyCopier;
    NyxSharedPtr<OrvHTTPBodyCollector> m_collector;
    NyxSharedPtr<NyxBuffer<char>> m_body;
    unsigned int m_clientId = 0;
    unsigned int m_maxBodySize = OrvHTTPConnectionConfig::defaultMaxBodySize;
    bool m_finished = false;  // the request's one outcome has been posted
};
