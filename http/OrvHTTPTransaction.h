#pragma once

#include "http/OrvHTTPRequest.h"
#include "http/OrvHTTPResponse.h"
#include "nyx/Streams/NyxStreamDumper.h"

// One request of the embedded server from its parsing to the last byte of its response: the
// head goes out first, then the body with a Content-Length, chunked (HTTP/1.1) or up to the
// connection's end. CompleteEvent or FailureEvent follow, posted to the server.
class OrvHTTPTransaction : public virtual NyxEventListener, public virtual NyxEventEmitter {
public:
    static char const* const FailureEvent;
    static char const* const CompleteEvent;

    OrvHTTPTransaction(NyxSharedPtr<NyxStream> stream, NyxSharedPtr<OrvHTTPRequest> request);
    ~OrvHTTPTransaction() override;

    unsigned int id() const { return m_id; }
    NyxSharedPtr<NyxStream> stream() const { return m_stream; }
    NyxSharedPtr<OrvHTTPRequest> request() const { return m_request; }
    NyxSharedPtr<OrvHTTPResponse> response() const { return m_response; }
    // Whether the connection may carry a further request once this response is out.
    bool keepsConnection() const { return m_keepConnection; }

    // Writes the response. A second response for the same transaction is refused with
    // InvalidState; a HEAD request gets the head alone.
    void sendResponse(NyxSharedPtr<OrvHTTPResponse> response, NyxError& error);
    void processEvent(NyxSharedPtr<NyxEvent> event) override;

    // The id the next transaction takes after the given one: never 0.
    static unsigned int nextId(unsigned int id) { return id + 1 == 0 ? 1 : id + 1; }

private:
    void frame(NyxSharedPtr<OrvHTTPResponse> const& response, bool headOnly);

    unsigned int const m_id;
    NyxSharedPtr<NyxStream> m_stream;
    NyxSharedPtr<OrvHTTPResponse> m_response;
    NyxSharedPtr<OrvHTTPRequest> m_request;
    NyxSharedPtr<NyxStreamDumper> m_headerCopier;
    NyxSharedPtr<NyxStreamDumper> m_bodyCopier;
    bool m_keepConnection = false;
};
