#pragma once
// One HTTP request at a time through the HTTP library's event-driven client, over the connection
// and proxy settings that the transport configurator gives it. execute returns once the library
// has taken the request; the answer's head arrives as ResponseEvent and the request ends with one
// SuccessEvent (the body copied to its end) or one FailureEvent. The answer body goes into memory
// (up to a cap) or into a stream the caller supplies. The client has no time-out of its own.

#include <functional>

#include "http/OrvHTTPClient.h"
#include "http/OrvHTTPConnectionConfig.h"
#include "http/OrvHTTPRequest.h"
#include "http/OrvHTTPResponse.h"
#include "kalo/Transport/KALOBufferStream.h"
#include "nyx/Log/NyxLogLogger.h"
#include "nyx/Streams/NyxStreamDumper.h"

// Wraps a stream to report how far reads and writes through it have got, and passes the inner
// stream's events on as its own.
class KALOProgressWrapperStream : public virtual NyxStream,
                                  public virtual NyxEventEmitter,
                                  public virtual NyxEventListener {
public:
    static char const* const ReadProgressEvent;   // parameter: the inner read position
    static char const* const WriteProgressEvent;  // parameter: the inner write position

    explicit KALOProgressWrapperStream(NyxSharedPtr<NyxStream> inner);
    ~KALOProgressWrapperStream() override;

    void setProgressListener(NyxWeakPtr<NyxEventListener> listener) { m_progressListener = std::move(listener); }
    NyxSharedPtr<NyxStream> inner() const { return m_inner; }
    void processEvent(NyxSharedPtr<NyxEvent> event) override;

protected:
    int readPositionImpl(NyxError& error) override;
    void readSeekImpl(NyxOrigin_ origin, int offset, NyxError& error) override;
    int readImpl(void* buffer, unsigned int size, NyxError& error) override;
    int lengthImpl(NyxError& error) override;
    int writePositionImpl(NyxError& error) override;
    void writeSeekImpl(NyxOrigin_ origin, int offset, NyxError& error) override;
    int writeImpl(void const* data, unsigned int size, NyxError& error) override;
    void flushImpl(NyxError& error) override;
    int hintImpl(Hints hint) override;

private:
    NyxSharedPtr<NyxStream> m_inner;
    NyxWeakPtr<NyxEventListener> m_progressListener;
    NyxWeakPtr<NyxEventListener> m_earlierListener;
};

class KALOHttpClient : public virtual NyxEventListener, public virtual NyxEventEmitter {
public:
    static char const* const ResponseEvent;             // data: the response
    static char const* const SuccessEvent;              // data: the response
    static char const* const FailureEvent;              // data: NyxEventDataHolder<NyxError>
    static char const* const SendProgressEvent;         // data: the request; parameter: body bytes read
    static char const* const ReceiveProgressEvent;      // data: the response; parameter: body bytes written
    static char const* const ProxyAuthenticationEvent;  // never posted by the client itself
    // The most answer-body bytes kept in memory unless setMaxBodySize says otherwise.
    static constexpr unsigned int defaultMaxBodySize = 1024 * 1024;

    explicit KALOHttpClient(NyxSharedPtr<NyxLogLogger> logger);
    ~KALOHttpClient() override;

    using ConnectionMaker = std::function<NyxSharedPtr<NyxNetworkConnection>()>;

    // The connection of the next request. A connection carries one request only, so a later
    // request (a retry on the same client) gets a new one from the maker, or plain TCP.
    void setConnection(NyxSharedPtr<NyxNetworkConnection> connection) { m_connection = std::move(connection); }
    void setConnectionMaker(ConnectionMaker maker) { m_connectionMaker = std::move(maker); }
    void setUseSystemProxySettings(int use) { m_useSystemProxy = use; }
    void setProxyConnectionString(NyxSharedPtr<NyxString const> text) { m_proxyConnectionString = std::move(text); }
    void setProxyUserName(NyxSharedPtr<NyxString const> name) { m_proxyUserName = std::move(name); }
    void setProxyPassword(NyxSharedPtr<NyxString const> password) { m_proxyPassword = std::move(password); }
    // The answer body goes to this stream instead of memory (until resetAll).
    void setBodyStream(NyxSharedPtr<NyxStream> stream) { m_suppliedBodyStream = std::move(stream); }
    // A body collected in memory that grows past this many bytes fails the request with
    // FND_streamWriteError.
    void setMaxBodySize(unsigned int bytes) { m_maxBodySize = bytes; }
    // ResponseEvent, SendProgressEvent and ReceiveProgressEvent, the progress of a request, are
    // posted unless turned off; without them the request body and the answer pass through no
    // progress wrapper, and a request ends with its one SuccessEvent or FailureEvent alone.
    void setReportsProgress(bool reports) { m_reportsProgress = reports; }

    // Errors found at once land in `error` and produce no event.
    void execute(NyxSharedPtr<OrvHTTPRequest> request, NyxError& error);

    NyxSharedPtr<OrvHTTPRequest const> request() const { return m_request; }
    // Without an answer these set OrvHTTPErrors::InvalidState; with an error already set they
    // do nothing and return 0 or null.
    NyxSharedPtr<OrvHTTPResponse> response(NyxError& error);
    int code(NyxError& error);
    NyxSharedPtr<NyxString> codeString(NyxError& error);
    // Also InvalidState when the body went to a supplied stream.
    NyxSharedPtr<NyxBuffer<char>> body(NyxError& error);
    // Drops the body copier or source, body stream, body buffer and response.
    void resetAll();

    void processEvent(NyxSharedPtr<NyxEvent> event) override;

private:
    bool answered(NyxError& error) const;
    // Drops what the last attempt collected: every request starts with a fresh body.
    void dropAnswer();
    void startBodyCopy(NyxSharedPtr<OrvHTTPResponse> const& response);
    // Takes what the answer body has now into memory; its end ends the request.
    void readBody();
    void succeed();
    void fail(NyxError const& error);

    NyxSharedPtr<NyxLogLogger> m_logger;
    int m_useSystemProxy = 0;
    NyxSharedPtr<NyxNetworkConnection> m_connection;
    ConnectionMaker m_connectionMaker;
    bool m_connectionUsed = false;
    // Set once SuccessEvent or FailureEvent went out: later events of that request are ignored.
    bool m_ended = false;
    NyxSharedPtr<NyxString const> m_proxyConnectionString;
    NyxSharedPtr<NyxString const> m_proxyUserName;
    NyxSharedPtr<NyxString const> m_proxyPassword;
    NyxSharedPtr<OrvHTTPClient> m_client;
    unsigned int m_requestId = 0;  // the library client's id for the current request
    NyxSharedPtr<OrvHTTPRequest> m_request;
    NyxSharedPtr<OrvHTTPResponse> m_response;
    NyxSharedPtr<NyxStreamDumper> m_bodyCopier;
    NyxSharedPtr<NyxStream> m_bodySource;  // the answer body read straight into memory
    NyxSharedPtr<NyxStream> m_suppliedBodyStream;
    // Where the current attempt's answer body goes: the supplied stream or the memory body,
    // in a progress wrapper when progress is reported.
    NyxSharedPtr<NyxStream> m_bodyStream;
    NyxSharedPtr<NyxBuffer<char>> m_bodyBuffer;
    NyxSharedPtr<KALOBufferStream> m_memoryBody;
    unsigned int m_maxBodySize = defaultMaxBodySize;
    bool m_reportsProgress = true;
};

namespace KALOCookieJar {
// The text up to its first ";", or all of it.
NyxSharedPtr<NyxString> getCookieValue(NyxSharedPtr<NyxString const> const& text);
}
