/*
 * Runs HTTP requests one after another through a library client and turns the outcome into events
 * for its listener. execute prepares the connection, the proxy and the request body; processEvent
 * then drops stale events and passes the response to startBodyCopy, which either reads the body
 * through readBody or leaves it to a stream dumper. succeed and fail finish the request and set
 * m_ended, after which events are ignored until execute starts another. A stream wrapper, which
 * execute and startBodyCopy put around bodies when progress is wanted, reports the position
 * reached.
 */
#include "kalo/Transport/KALOHttpClient.h"

#include "http/OrvHTTPErrors.h"
#include "http/OrvHTTPProto.h"
#include "kalo/Util/KALOLogging.h"
#include "nyx/Errors/NyxCommonErrors.h"
#include "nyx/Network/NyxTCPConnection.h"

char const* const KALOProgressWrapperStream::ReadProgressEvent = "KALOProgressWrapperStream::ReadProgressEvent";
char const* const KALOProgressWrapperStream::WriteProgressEvent = "KALOProgressWrapperStream::WriteProgressEvent";

char const* const KALOHttpClient::ResponseEvent = "KALOHttpClient::ResponseEvent";
char const* const KALOHttpClient::SuccessEvent = "KALOHttpClient::SuccessEvent";
char const* const KALOHttpClient::FailureEvent = "KALOHttpClient::FailureEvent";
char const* const KALOHttpClient::SendProgressEvent = "KALOHttpClient::SendProgressEvent";
char const* const KALOHttpClient::ReceiveProgressEvent = "KALOHttpClient::ReceiveProgressEvent";
char const* const KALOHttpClient::ProxyAuthenticationEvent = "KALOHttpClient::ProxyAuthenticationEvent";

namespace {

bool failed(NyxError const& error) { return error != NyxError(); }

}  // namespace

// ---- progress wrapper ---------------------------------------------------------------------------

KALOProgressWrapperStream::KALOProgressWrapperStream(NyxSharedPtr<NyxStream> inner)
    : m_inner(std::move(inner)), m_earlierListener(m_inner->listener())
{
    // The wrapper takes the place of the inner stream's listener, so it must pass events on
    // itself, which processEvent does. The former listener was saved above and is put back by the
    // destructor.
    m_inner->setListener(NyxWeakPtr<NyxEventListener>(this));
}

KALOProgressWrapperStream::~KALOProgressWrapperStream()
{
    // Only while the earlier listener lives: an emitter takes its listener alive.
    if (m_earlierListener.isValid())
        m_inner->setListener(m_earlierListener);
    else
        m_inner->setListener(NyxWeakPtr<NyxEventListener>());
}

int KALOProgressWrapperStream::readImpl(void* buffer, unsigned int size, NyxError& error)
{
    int const count = m_inner->read(buffer, size, error);
    // Errors and the negative count of an ended stream leave the tally alone. processEvent falls
    // back on it when the inner stream cannot tell its position.
    if (!failed(error) && count > 0)
        m_readPosition += count;
    return count;
}

int KALOProgressWrapperStream::writeImpl(void const* data, unsigned int size, NyxError& error)
{
    int const count = m_inner->write(data, size, error);
    if (!failed(error) && count > 0)
        m_writePosition += count;
    return count;
}

int KALOProgressWrapperStream::readPositionImpl(NyxError& error) { return m_inner->readPosition(error); }
void KALOProgressWrapperStream::readSeekImpl(NyxOrigin_ origin, int offset, NyxError& error)
{
    m_inner->readSeek(origin, offset, error);
}
int KALOProgressWrapperStream::lengthImpl(NyxError& error) { return m_inner->length(error); }
int KALOProgressWrapperStream::writePositionImpl(NyxError& error) { return m_inner->writePosition(error); }
void KALOProgressWrapperStream::writeSeekImpl(NyxOrigin_ origin, int offset, NyxError& error)
{
    m_inner->writeSeek(origin, offset, error);
}
void KALOProgressWrapperStream::flushImpl(NyxError& error) { m_inner->flush(error); }
int KALOProgressWrapperStream::hintImpl(Hints hint)
{
    // hintImpl has no way to return an error, so one from the inner stream is dropped.
    NyxError ignored;
    return m_inner->hint(hint, ignored);
}

// Turns the inner stream's read and write events into progress events, then posts the original
// event again in the wrapper's own name for whoever listens to the wrapper.
void KALOProgressWrapperStream::processEvent(NyxSharedPtr<NyxEvent> event)
{
    char const* const code = event->eventCode();
    bool const reading = code == NyxStream::ReadEvent;
    if (reading || code == NyxStream::WriteEvent) {
        NyxError error;
        int const position = reading ? m_inner->readPosition(error) : m_inner->writePosition(error);
        int const reached = failed(error) ? (reading ? m_readPosition : m_writePosition) : position;
        // The parameter is the position reached, not the size of the last step: after reads of
        // 4096 and 1000 bytes from the start it is 5096.
        postEvent(m_progressListener, reading ? ReadProgressEvent : WriteProgressEvent, nullptr,
                  static_cast<unsigned int>(reached));
    }
    // Sent for all codes, so errors of the inner stream get through as well.
    postEvent(code, event->eventData(), event->eventParameter());
}

// ---- client -------------------------------------------------------------------------------------

KALOHttpClient::KALOHttpClient(NyxSharedPtr<NyxLogLogger> logger) : m_logger(std::move(logger)) {}

KALOHttpClient::~KALOHttpClient() = default;

void KALOHttpClient::execute(NyxSharedPtr<OrvHTTPRequest> request, NyxError& error)
{
    if (failed(error))
        return;
    // A null request gives a null URL, and the check below refuses both in the same way.
    NyxSharedPtr<OrvHTTPURL const> const url = request ? request->URL() : NyxSharedPtr<OrvHTTPURL const>();
    if (!url || !url->scheme() || url->scheme()->isEmpty()) {
        error = NyxCommonErrors::FND_commonInvalidParameter;
        return;
    }
    // A connection serves one request. After that a new one comes from the maker, or is a plain
    // TCP connection when there is no maker or it returns null.
    if (!m_connection || m_connectionUsed) {
        m_connection = m_connectionMaker ? m_connectionMaker() : NyxSharedPtr<NyxNetworkConnection>();
        if (!m_connection)
            m_connection = NyxSharedPtr<NyxNetworkConnection>(new NyxTCPConnection);
        m_connectionUsed = false;
    }
    // Asks the server to close the connection after the answer, in keeping with a new connection
    // for each request.
    request->headers().setBytes(OrvHTTPProto::ConnectionHeader, "Close");
    // One library client runs request after request; the id tells its current request's events.
    if (m_client) {
        // The earlier request must be ended before the same library client takes the next one.
        m_client->endRequest();
    } else {
        m_client = NyxSharedPtr<OrvHTTPClient>(new OrvHTTPClient);
        m_client->setListener(NyxWeakPtr<NyxEventListener>(this));
    }
    // Marked before the steps that can fail, so a connection from a failed start is not used again
    // either.
    m_connectionUsed = true;

    // The library client's settings, kept from request to request: the client reads them at each.
    NyxSharedPtr<OrvHTTPConnectionConfig> const config = m_client->connectionConfig();
    config->connection = m_connection;
    config->flags = m_useSystemProxy;
    // Cleared first because the settings outlive a request: without this, a request without a
    // proxy would go out with the proxy and the credentials of the one before.
    config->setProxyConnectionString(NyxSharedPtr<NyxString const>(), error);
    config->proxyUserName.reset();
    config->proxyPassword.reset();
    // An explicit proxy counts only while the system proxy is off, and a password only together
    // with a user name.
    if (!m_useSystemProxy && m_proxyConnectionString) {
        config->setProxyConnectionString(m_proxyConnectionString, error);
        if (m_proxyUserName) {
            config->proxyUserName = NyxString::make(m_proxyUserName);
            if (m_proxyPassword)
                config->proxyPassword = NyxString::make(m_proxyPassword);
        }
    }
    if (failed(error))
        return;

    if (NyxSharedPtr<NyxStream> const body = m_reportsProgress ? request->body() : NyxSharedPtr<NyxStream>()) {
        // A request that is executed again may already carry the wrapper; wrapping it twice would
        // put a second layer between the library and the body.
        NyxSharedPtr<KALOProgressWrapperStream> wrapper = body.dynamicCast<KALOProgressWrapperStream>();
        if (!wrapper) {
            wrapper = NyxSharedPtr<KALOProgressWrapperStream>(new KALOProgressWrapperStream(body));
            request->setBody(wrapper);
        }
        wrapper->setProgressListener(NyxWeakPtr<NyxEventListener>(this));
    }
    // A negative port means that the URL names none, and the request's own port is used.
    int const port = url->port();
    m_client->connect(url->host(), port >= 0 ? static_cast<unsigned short>(port) : request->port(), error);
    m_client->executeRequest(url->fullPath(), request, error);
    if (failed(error))
        return;
    // Reached only when the request has started. A start that fails returns earlier and leaves the
    // previous request's response and body readable.
    m_requestId = m_client->id();
    m_request = request;
    dropAnswer();
    m_ended = false;
}

// Guards the accessors: an error that is already set is left as it is, and without a response the
// error becomes InvalidState.
bool KALOHttpClient::answered(NyxError& error) const
{
    if (failed(error))
        return false;
    if (!m_response) {
        error = OrvHTTPErrors::InvalidState;
        return false;
    }
    return true;
}

NyxSharedPtr<OrvHTTPResponse> KALOHttpClient::response(NyxError& error)
{
    answered(error);
    return m_response;
}

int KALOHttpClient::code(NyxError& error) { return answered(error) ? static_cast<int>(m_response->code()) : 0; }

NyxSharedPtr<NyxString> KALOHttpClient::codeString(NyxError& error)
{
    if (!answered(error))
        return {};
    return NyxString::make(m_response->codeString() ? m_response->codeString() : "");
}

NyxSharedPtr<NyxBuffer<char>> KALOHttpClient::body(NyxError& error)
{
    if (!answered(error))
        return {};
    // The buffer exists only when the body is kept in memory. With a supplied body stream the
    // bytes went there, and asking for them here is an invalid state.
    if (!m_bodyBuffer)
        error = OrvHTTPErrors::InvalidState;
    return m_bodyBuffer;
}

// Without its copier and body source, the client no longer recognises late events from them, as
// processEvent compares sources with these members.
void KALOHttpClient::dropAnswer()
{
    m_bodyCopier.reset();
    m_bodySource.reset();
    m_bodyStream.reset();
    m_bodyBuffer.reset();
    m_memoryBody.reset();
    m_response.reset();
}

void KALOHttpClient::resetAll()
{
    dropAnswer();
    // A failure also forgets the supplied body stream, so it has to be set again before a retry;
    // success keeps it.
    m_suppliedBodyStream.reset();
}

void KALOHttpClient::fail(NyxError const& error)
{
    // The answer is dropped before the event is posted, so a listener finds neither a response nor
    // a body after a failure.
    resetAll();
    // Set before the post: if a listener starts a new request while handling the event, the
    // m_ended = false of that request must not be overwritten afterwards.
    m_ended = true;
    postEvent(FailureEvent, NyxSharedPtr<NyxObject>(new NyxEventDataHolder<NyxError>(error)), 0);
}

void KALOHttpClient::succeed()
{
    KALOLogFormat(m_logger, NyxLogLevel::Debug, "Finished consuming stream");
    // Lets go of the copying side only; the response and the body buffer stay for the accessors.
    m_bodyCopier.reset();
    m_bodySource.reset();
    m_ended = true;
    postEvent(SuccessEvent, m_response, 0);
}

// Reads until the source has nothing more for now, ends or fails. A count of 0 without an error
// means "not yet", and a negative one means the end.
void KALOHttpClient::readBody()
{
    char chunk[16 * 1024];
    for (;;) {
        NyxError error;
        int const count = m_bodySource->read(chunk, sizeof chunk, error);
        if (count == 0 && !failed(error)) {
            // The rest comes with a later ReadEvent, which is listened for only from now on: a
            // body read whole at once needs no word of its end.
            m_bodySource->setListener(NyxWeakPtr<NyxEventListener>(this));
            return;
        }
        // Tested before the sign of the count, so that a failed read is not taken for the end of
        // the body. fail also resets m_bodySource, so the loop must not go on.
        if (failed(error))
            return fail(NyxCommonErrors::FND_commonUnknownError);
        if (count < 0)
            return succeed();
        // A body that outgrows its cap fails as a refused write does.
        if (m_bodyBuffer->length() + std::uint64_t(count) > m_maxBodySize)
            return fail(NyxCommonErrors::FND_streamWriteError);
        // With a cap of 4096 and 4000 bytes held, a chunk of 96 is still added, while one of 97
        // fails the request before anything of it is stored.
        m_bodyBuffer->append(chunk, static_cast<std::uint32_t>(count));
    }
}

void KALOHttpClient::startBodyCopy(NyxSharedPtr<OrvHTTPResponse> const& response)
{
    m_response = response;
    NyxSharedPtr<NyxStream> const source = response ? response->body() : NyxSharedPtr<NyxStream>();
    // Into memory without progress, the body is read as it comes: there is nothing to copy through.
    if (source && !m_suppliedBodyStream && !m_reportsProgress) {
        m_bodyBuffer = NyxSharedPtr<NyxBuffer<char>>(new NyxBuffer<char>());
        // Must be set before readBody, which reads from it; processEvent also uses it to recognise
        // the body's later events.
        m_bodySource = source;
        readBody();
        return;
    }
    m_bodyCopier = NyxSharedPtr<NyxStreamDumper>(new NyxStreamDumper(0));
    // A supplied stream takes the bytes as they come; the size cap is applied to bodies kept in
    // memory.
    NyxSharedPtr<NyxStream> destination = m_suppliedBodyStream;
    if (!destination) {
        m_bodyBuffer = NyxSharedPtr<NyxBuffer<char>>(new NyxBuffer<char>());
        m_memoryBody = new KALOBufferStream(m_bodyBuffer);
        m_memoryBody->setLimit(m_maxBodySize);
        destination = m_memoryBody;
    }
    if (m_reportsProgress) {
        // Wraps the destination, so that what the copier writes is reported as progress in
        // receiving.
        NyxSharedPtr<KALOProgressWrapperStream> const wrapper(new KALOProgressWrapperStream(destination));
        wrapper->setProgressListener(NyxWeakPtr<NyxEventListener>(this));
        destination = wrapper;
    }
    m_bodyStream = destination;
    NyxError error;
    m_bodyCopier->setStreams(source, m_bodyStream, error);
    // The listener is in place before the copying starts, so a body that is complete at once is
    // not missed.
    m_bodyCopier->setListener(NyxWeakPtr<NyxEventListener>(this));
    m_bodyCopier->dump(error);
    KALOLogFormat(m_logger, NyxLogLevel::Debug, "Got http response, consuming stream");
    if (failed(error))
        fail(error);
    else if (m_reportsProgress)
        postEvent(ResponseEvent, response, 0);
}

void KALOHttpClient::processEvent(NyxSharedPtr<NyxEvent> event)
{
    char const* const code = event->eventCode();
    // Only the current attempt's library client, body copier and body speak for the request.
    bool const fromLibrary = code == OrvHTTPClient::ResponseEvent || code == OrvHTTPClient::FailureEvent;
    bool const fromCopier = code == NyxStreamDumper::CompleteEvent || code == NyxStreamDumper::FailureEvent;
    bool const fromBody = code == NyxStream::ReadEvent || code == NyxStream::ErrorEvent;
    // The strong reference ends with this statement, so the pointer may be compared below but not
    // followed.
    NyxEventEmitter const* const source = event->eventSource().makeStrong().get();
    if (m_ended ||
        (fromLibrary && (source != static_cast<NyxEventEmitter*>(m_client.get()) || event->eventParameter() != m_requestId)) ||
        (fromCopier && source != static_cast<NyxEventEmitter*>(m_bodyCopier.get())) ||
        (fromBody && source != static_cast<NyxEventEmitter*>(m_bodySource.get())))
        return;
    if (code == OrvHTTPClient::ResponseEvent) {
        startBodyCopy(event->eventData().dynamicCast<OrvHTTPResponse>());
    } else if (code == NyxStreamDumper::CompleteEvent) {
        succeed();
    } else if (code == NyxStream::ReadEvent) {
        readBody();
    } else if (code == KALOProgressWrapperStream::ReadProgressEvent) {
        // Directions swap here: reading from the request body means sending, and writing to the
        // destination means receiving.
        postEvent(SendProgressEvent, m_request, event->eventParameter());
    } else if (code == KALOProgressWrapperStream::WriteProgressEvent) {
        postEvent(ReceiveProgressEvent, m_response, event->eventParameter());
    } else {
        // A body that outgrew its cap fails as the write that met the cap did.
        bool const tooLong = m_memoryBody && m_memoryBody->reachedLimit();
        // All codes not handled above end here, among them the failures of the library client, the
        // copier and the body.
        fail(tooLong ? NyxCommonErrors::FND_streamWriteError : NyxCommonErrors::FND_commonUnknownError);
    }
}

// Returns the text before the first semicolon, name included: "id=abc; Path=/" gives "id=abc".
// Without a semicolon the whole text is returned, and null gives an empty string.
NyxSharedPtr<NyxString> KALOCookieJar::getCookieValue(NyxSharedPtr<NyxString const> const& text)
{
    if (!text)
        return NyxString::make("");
    int const end = text->find(';', 0);
    return end < 0 ? NyxString::make(text) : text->substring(0, end);
}
