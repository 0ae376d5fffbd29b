/*
 * Runs one HTTP exchange at a time over a connection, for the client or the server side, and turns
 * connection and timer events into HTE_ events for the owner. m_state says whose turn it is: 0
 * lets SendMessage start a message, 1 lets arriving bytes be parsed, and bytes that arrive at 0
 * are read and dropped. Sending runs from SendMessage through writeHandler, receiving from
 * readHandler through readHeader, headerArrived and decodeBody to bodyComplete. Both sides share
 * these paths and differ in how they fail: the client ends the session, while the server mostly
 * keeps the connection so that the owner can answer.
 */
#include "kalo/HTTP/NyxHTTPMessageTransport.h"

#include "kalo/HTTP/NyxHTTPText.h"
#include "nyx/Common/NyxTime.h"

#include <algorithm>
#include <cstring>

char const* const NyxHTTPMessageTransport::HTE_Connect = "NyxHTTPMessageTransport::HTE_Connect";
char const* const NyxHTTPMessageTransport::HTE_Error = "NyxHTTPMessageTransport::HTE_Error";
char const* const NyxHTTPMessageTransport::HTE_Disconnect = "NyxHTTPMessageTransport::HTE_Disconnect";
char const* const NyxHTTPMessageTransport::HTE_MessageSent = "NyxHTTPMessageTransport::HTE_MessageSent";
char const* const NyxHTTPMessageTransport::HTE_NeedContentStorageForRequest =
    "NyxHTTPMessageTransport::HTE_NeedContentStorageForRequest";
char const* const NyxHTTPMessageTransport::HTE_ReceiveDataProgress = "NyxHTTPMessageTransport::HTE_ReceiveDataProgress";
char const* const NyxHTTPMessageTransport::HTE_SendDataProgress = "NyxHTTPMessageTransport::HTE_SendDataProgress";
char const* const NyxHTTPMessageTransport::HTE_MessageReceived = "NyxHTTPMessageTransport::HTE_MessageReceived";
char const* const NyxHTTPMessageTransport::HTE_BadRequest = "NyxHTTPMessageTransport::HTE_BadRequest";

namespace {

char const* const IdleEvent = "NyxHTTPMessageTransport::IdleEvent";
int const targetFlags = DS_OpenFlag_Read | DS_OpenFlag_Overwrite | 0x300;

// Compares the whole value, so "Chunked" matches "chunked" but "gzip, chunked" does not. A null
// value matches nothing.
bool equalsNoCase(NyxSharedPtr<NyxString> const& value, char const* text) {
    return value && value->compareNoCase(NyxString::make(text)) == 0;
}

}  // namespace

// A client starts at m_state 0, ready to send, and a server at 1, waiting for a request. A side
// other than ClientSide counts as the server.
NyxHTTPMessageTransport::NyxHTTPMessageTransport(NyxSharedPtr<NyxNetworkConnection> connection, int side)
    : m_connection(connection),
      m_state(side == ClientSide ? 0 : 1),
      m_side(side == ClientSide ? ClientSide : ServerSide),
      m_response(new NyxHTTPResponse(NyxHTTPMessage::HTTP_1_1)),
      m_request(new NyxHTTPRequest(NyxHTTPMessage::HTTP_1_1)),
      m_sendBuffer(new char[bufferSize]),
      m_receiveBuffer(new char[bufferSize]),
      m_null(new NyxNullDataSource()),
      m_bodySlice([this] {
          // Events raised while reading may make the owner drop its last reference; this one keeps
          // the object alive until the handler has returned.
          NyxSharedPtr<NyxHTTPMessageTransport> const hold(this);
          if (m_connection)
              readHandler();
      }),
      m_sendSlice([this] {
          NyxSharedPtr<NyxHTTPMessageTransport> const hold(this);
          writeHandler();
      }) {
    // bodyComplete and disconnectHandler report m_received, so it must point at the message kind
    // this side reads. headerArrived sets it again whenever it makes a new message.
    m_received = m_side == ClientSide ? NyxSharedPtr<NyxHTTPMessage>(m_response) : NyxSharedPtr<NyxHTTPMessage>(m_request);
}

NyxHTTPMessageTransport::~NyxHTTPMessageTransport() {
    if (m_idle)
        m_idle->stop();
}

// True means that the connection is up or that connecting began without an error; in the second
// case HTE_Connect tells when it is ready. On a connection that is already up, this only starts
// the idle clock and leaves the listener as it is.
bool NyxHTTPMessageTransport::BeginSession(NyxSharedPtr<NyxString const> address) {
    if (!m_connection)
        return false;
    touch();
    if (m_connection->isConnected())
        return true;
    m_connection->setListener(NyxWeakPtr<NyxEventListener>(this));
    NyxError error;
    m_connection->connect(address, 1, error);
    return error == NyxError();
}

// Callers that report a result call this first and raise their event afterwards, so the owner
// finds the session already ended. Clearing m_idleArmed lets the next touch() arm the timer again.
void NyxHTTPMessageTransport::EndSession() {
    if (m_connection && m_connection->isConnected())
        m_connection->shutdown();
    m_state = 0;
    if (m_idle)
        m_idle->stop();
    m_idleArmed = false;
}

// SendMessage overwrites m_dataSource with the content of the message it is given, so what streams
// is decided by that message.
void NyxHTTPMessageTransport::SetDataSource(NyxSharedPtr<NyxDataSource> source) {
    m_dataSource = source ? source : NyxSharedPtr<NyxDataSource>(m_null);
    m_request->SetContent(m_dataSource);
}

// Holds for one body: closeTarget drops the target once the body has ended. On the server side,
// call it while HTE_NeedContentStorageForRequest is being handled, because interpretRequest clears
// any earlier target just before sending that event.
void NyxHTTPMessageTransport::SetDataTarget(NyxSharedPtr<NyxDataSource> target) {
    m_dataTarget = target ? target : NyxSharedPtr<NyxDataSource>(m_null);
    m_response->SetContent(m_dataTarget);
}

// While a message with content goes out, this is the size of that content. While receiving, it is
// the announced length: -1 for a body that ends with the connection, and 0 for a chunked one,
// whose size is not known beforehand.
long long NyxHTTPMessageTransport::GetContentSize() const {
    if (m_outgoing) {
        NyxSharedPtr<NyxDataSource> const content = m_outgoing->GetContent();
        if (content)
            return content->GetSize();
    }
    return m_state == 0 ? 0 : m_expectedLength;
}

void NyxHTTPMessageTransport::setIdleTimeout(unsigned int milliseconds) {
    m_idleTimeout = milliseconds;
    if (m_idle && milliseconds == 0)
        m_idle->stop();
}

// Traffic only notes the time: the timer is armed once and, when it fires early, again for what
// is left, so that a busy connection does not restart it with every read.
void NyxHTTPMessageTransport::touch() {
    if (m_idleTimeout == 0)
        return;
    m_lastActivity = NyxTime::intervalNow();
    if (m_idleArmed)
        return;
    armIdle(m_idleTimeout);
}

void NyxHTTPMessageTransport::armIdle(unsigned int milliseconds) {
    if (!m_idle)
        m_idle.reset(new NyxTimer(NyxWeakPtr<NyxEventListener>(this), IdleEvent, 0));
    // The division is done in floating point to keep fractions: 1500 milliseconds become 1.5
    // seconds, not 1.
    m_idle->setIntervalSeconds(milliseconds / 1000.0);
    m_idle->start();
    m_idleArmed = true;
}

// Decides whether the line was really quiet or the timer is merely older than the last traffic.
// With a limit of 30000 and traffic 10000 milliseconds ago, quiet is 10000 and the timer is armed
// again for the remaining 20000. An unconnected line is left alone, so a connect still under way
// is not ended from here.
void NyxHTTPMessageTransport::idleTimerFired() {
    m_idleArmed = false;
    if (m_idleTimeout == 0 || !m_connection || !m_connection->isConnected())
        return;
    unsigned int const quiet = NyxTime::intervalToMilliseconds(NyxTime::intervalNow() - m_lastActivity);
    if (quiet < m_idleTimeout) {
        armIdle(m_idleTimeout - quiet);
        return;
    }
    closeTarget();
    EndSession();
    postEvent(HTE_Error);
}

// Needs m_state 0 and a live connection. The head is built in the send buffer, and a refused
// message leaves the transport's state unchanged. True means that sending has begun;
// HTE_MessageSent reports the end, and may arrive before this returns if the connection takes
// everything at once.
bool NyxHTTPMessageTransport::SendMessage(NyxSharedPtr<NyxHTTPMessage> message) {
    if (m_state != 0 || !message || !m_connection || !m_connection->isConnected())
        return false;
    int length = bufferSize;
    bool const placed = message->MakePacket(m_sendBuffer.get(), length, nullptr, 0);
    if (length > bufferSize)
        return false;  // a head larger than the buffer is never sent cut short
    m_outgoing = message;
    m_sendPending = static_cast<std::size_t>(length);
    // A request places a body that fits into the packet itself; only a larger one streams.
    bool const bodyPlaced = placed && dynamic_cast<NyxHTTPRequest*>(message.get());
    // A response is packed with no body here, so its content streams even when MakePacket returns
    // true. A header-only response returns no content and goes out as its head alone.
    NyxSharedPtr<NyxDataSource> const content = bodyPlaced ? nullptr : message->GetContent();
    m_dataSource = content;
    if (content)
        content->Open(DS_OpenFlag_Read);
    m_contentProgress = 0;
    touch();
    writeHandler();
    return true;
}

// Sources and codes are compared as pointers, so a code with the same text at another address does
// not match. Events from anything but the own timer or connection are ignored.
void NyxHTTPMessageTransport::processEvent(NyxSharedPtr<NyxEvent> event) {
    NyxSharedPtr<NyxHTTPMessageTransport> const hold(this);  // owners may let go of it meanwhile
    NyxEventEmitter* const source = event->eventSource().unsafeGet();
    char const* const code = event->eventCode();
    if (m_idle && source == static_cast<NyxEventEmitter*>(m_idle.get())) {
        if (code == IdleEvent)
            idleTimerFired();
        return;
    }
    if (!m_connection || source != static_cast<NyxEventEmitter*>(m_connection.get()))
        return;
    if (code == NyxNetworkConnection::ReadEvent) {
        touch();
        readHandler();
    } else if (code == NyxNetworkConnection::WriteEvent) {
        writeHandler();
    } else if (code == NyxNetworkConnection::ConnectEvent) {
        touch();
        postEvent(HTE_Connect);
    } else if (code == NyxNetworkConnection::DisconnectEvent) {
        disconnectHandler();
    } else if (code == NyxNetworkConnection::ErrorEvent) {
        // A failed read or write ends the exchange: nothing more can be trusted to arrive.
        closeTarget();
        resetReceiving();
        EndSession();
        postEvent(HTE_Error);
    } else if (code == NyxNetworkConnection::ConnectionFailureEvent) {
        EndSession();
    }
}

// Fills the buffer behind the unsent bytes, writes, and repeats until the message is out, the
// connection takes less than offered, or the time slice is spent. With a 100-byte head and a
// 40000-byte body, full reads and full writes give 16384 bytes (head and 16284 of body), then
// 16384, then 7332.
void NyxHTTPMessageTransport::writeHandler() {
    if (!m_outgoing || !m_connection)
        return;
    NyxSharedPtr<NyxDataSource> const content = m_dataSource;
    bool exhausted = !content;
    for (;;) {
        // The rest waits for the next slice, which resumes it: a connection that still has room
        // does not signal again.
        if (m_sendSlice.spent())
            break;
        // The body fills what the buffer has left, so that a short answer leaves in one write.
        if (!exhausted && m_sendPending < static_cast<std::size_t>(bufferSize)) {
            int const count = content->Read(m_sendBuffer.get() + m_sendPending,
                                            bufferSize - static_cast<int>(m_sendPending));
            m_sendPending += count > 0 ? static_cast<std::size_t>(count) : 0;
            exhausted = count <= 0 || content->IsAtEOF();
        }
        if (m_sendPending == 0)
            break;
        int const written = m_connection->write(m_sendBuffer.get(), static_cast<int>(m_sendPending));
        if (written < 0)
            return;  // the connection has failed and reports so itself
        m_contentProgress += written;
        m_sendPending -= static_cast<std::size_t>(written);
        if (m_sendPending > 0) {
            // Unsent bytes move to the front, since the next read appends at m_sendPending and the
            // next write starts at offset 0. The loop then stops until the connection signals room
            // again.
            std::memmove(m_sendBuffer.get(), m_sendBuffer.get() + written, m_sendPending);
            break;
        }
        if (exhausted)
            break;
    }
    if (m_sendPending > 0 || !exhausted) {
        touch();
        postEvent(HTE_SendDataProgress);
        return;
    }
    // The message is kept in a local because the members are cleared before the event is sent.
    // m_state is already 1 by then, so a reply that follows is parsed instead of drained.
    NyxSharedPtr<NyxHTTPMessage> const sent = m_outgoing;
    m_state = 1;
    if (content)
        content->Close();
    m_dataSource.reset();
    m_outgoing.reset();
    sendEvent(HTE_MessageSent, sent, 0);
}

// A read that does not fill the buffer ends the loop: 40000 waiting bytes take reads of 16384,
// 16384 and 7232. It overwrites the receive buffer, so nothing in there may still be needed.
void NyxHTTPMessageTransport::drain() {
    int count = 0;
    do
        count = m_connection->read(m_receiveBuffer.get(), bufferSize);
    while (count == bufferSize);
}

void NyxHTTPMessageTransport::readHandler() {
    if (m_state == 0 || m_refused)
        drain();
    else if (m_body == Body::Header)
        readHeader();
    else
        readBody();
}

// Collects bytes until the scanner finds the end of the head. A head that exactly fills the buffer
// still passes, because the scan comes before the next check for a full buffer.
void NyxHTTPMessageTransport::readHeader() {
    for (;;) {
        if (m_receiveFill == static_cast<std::size_t>(bufferSize)) {
            // No end of the head within the buffer.
            if (m_side == ServerSide)
                refuse();
            else {
                EndSession();
                resetReceiving();
                postEvent(HTE_Error);
            }
            return;
        }
        int const count = m_connection->read(m_receiveBuffer.get() + m_receiveFill,
                                             bufferSize - static_cast<int>(m_receiveFill));
        if (count <= 0)
            return;
        m_receiveFill += static_cast<std::size_t>(count);
        // Scans again without reading, because after an interim 100 the real answer may already be
        // in the buffer and the connection need not signal for it again.
        for (;;) {
            auto const scan = m_scanner.CheckForResponseHeader(m_receiveBuffer.get(), m_receiveFill);
            if (scan == NyxHTTPHeaderScanner::Incomplete)
                break;
            if (scan == NyxHTTPHeaderScanner::Malformed) {
                if (m_side == ServerSide)
                    refuse();
                else {
                    EndSession();
                    resetReceiving();
                }
                return;
            }
            if (!headerArrived())
                return;
            if (m_body != Body::Header) {
                if (m_state != 0)
                    readBody();
                return;
            }
            if (m_state == 0)
                return;
        }
    }
}

// Returns true in two cases: a body is still under way (m_body is no longer Header), or an interim
// 100 was removed and the next head is to be scanned (m_body is still Header). readHeader tells
// them apart by m_body.
bool NyxHTTPMessageTransport::headerArrived() {
    m_headerLength = m_scanner.headerLength();
    std::string_view const header(m_receiveBuffer.get(), m_headerLength);
    if (m_side == ServerSide) {
        // A new request object for every request: nothing of an earlier one is served again.
        m_request.reset(new NyxHTTPRequest(NyxHTTPMessage::HTTP_1_1));
        m_received = m_request;
        if (!NyxHTTPHeaderParser::ParseRequestHeader(header, *m_request)) {
            refuse();
            return false;
        }
        return interpretRequest();
    }
    // The base class's GetContent is called by name because the response's own returns none while
    // it is header-only. The target moves to the new response object.
    NyxSharedPtr<NyxDataSource> const target = m_response->NyxHTTPMessage::GetContent();
    m_response.reset(new NyxHTTPResponse(NyxHTTPMessage::HTTP_1_1));
    m_response->SetContent(target);
    m_received = m_response;
    if (!NyxHTTPHeaderParser::ParseResponseHeader(header, *m_response)) {
        EndSession();
        resetReceiving();
        postEvent(HTE_Error);
        return false;
    }
    if (m_response->GetResponseCode() == 100) {
        // An interim answer: the real one follows.
        std::memmove(m_receiveBuffer.get(), m_receiveBuffer.get() + m_headerLength, m_receiveFill - m_headerLength);
        m_receiveFill -= m_headerLength;
        m_scanner.ResetResponseChecking();
        return true;
    }
    return interpretResponse();
}

bool NyxHTTPMessageTransport::interpretRequest() {
    // Chunked request bodies are not taken, and a length beside a coding is a smuggling shape.
    std::optional<long long> length = 0;
    if (m_request->HasHeaderField(kHTTPHeader_TransferEncoding_Field))
        length.reset();
    else if (m_request->HasHeaderField(kHTTPHeader_ContentLength_Field))
        length = NyxHTTPHeaderParser::ContentLength(utf8Of(m_request->GetHeaderValue(kHTTPHeader_ContentLength_Field)));
    if (!length) {
        refuse();
        return false;
    }
    m_expectedLength = *length;
    m_contentProgress = 0;
    m_dataTarget.reset();
    if (m_expectedLength != 0) {
        // The event is handled before the call returns: the owner sets a target with
        // SetDataTarget, or stops the request with StopReceiving or EndSession, both of which
        // leave m_state at 0. If it does neither, the body goes to the null source.
        sendEvent(HTE_NeedContentStorageForRequest, m_request, 0);
        if (m_state == 0 || !m_connection->isConnected())
            return false;  // the owner refused the body
    }
    if (!m_dataTarget)
        m_dataTarget = m_null;
    m_request->SetContent(m_dataTarget);
    m_body = Body::Fixed;
    if (!m_dataTarget->Open(targetFlags)) {
        closeTarget();
        resetReceiving();
        sendEvent(HTE_Error, nullptr, 0);
        return false;
    }
    // Body bytes may have arrived together with the head. With length 0 this call finishes the
    // request at once, as progress 0 equals the expected 0.
    decodeBody(m_headerLength);
    // The test is on m_body, not m_state: an owner that answers during HTE_MessageReceived may
    // already have brought m_state back to 1, while m_body is Header again.
    return m_body != Body::Header;
}

bool NyxHTTPMessageTransport::interpretResponse() {
    if (m_response->GetResponseCode() != 200) {
        // Reported with its status and without its body, which is drained: the exchange ends
        // here either way, and the owner learns that it did.
        m_state = 0;
        resetReceiving();
        sendEvent(HTE_MessageReceived, m_response, 0);
        return false;
    }
    bool const chunked = m_response->GetVersion() == NyxHTTPMessage::HTTP_1_1 &&
                         equalsNoCase(m_response->GetHeaderValue(kHTTPHeader_TransferEncoding_Field), "chunked");
    bool const hasLength = m_response->HasHeaderField(kHTTPHeader_ContentLength_Field);
    // -1 stands for no announced length, so the body runs until the peer closes. An empty optional
    // means that the header's value could not be used.
    std::optional<long long> length = -1;
    if (hasLength)
        length = NyxHTTPHeaderParser::ContentLength(utf8Of(m_response->GetHeaderValue(kHTTPHeader_ContentLength_Field)));
    if (!length || (hasLength && m_response->HasHeaderField(kHTTPHeader_TransferEncoding_Field))) {
        EndSession();
        resetReceiving();
        postEvent(HTE_Error);
        return false;
    }
    m_body = chunked ? Body::Chunked : Body::Fixed;
    // Must not be negative for a chunked body, since GetContentSize would hand out the value; the
    // end comes from the chunk decoder instead.
    m_expectedLength = chunked ? 0 : *length;
    m_chunks.reset();
    m_contentProgress = 0;
    if (!m_dataTarget)
        m_dataTarget = m_null;
    m_response->SetContent(m_dataTarget);
    m_dataTarget->Open(targetFlags);
    decodeBody(m_headerLength);
    return m_body != Body::Header;
}

// Entered with an empty buffer, as decodeBody has set m_receiveFill to 0, so each read has the
// whole buffer to fill. When the slice is spent, m_bodySlice calls readHandler later to go on.
void NyxHTTPMessageTransport::readBody() {
    for (;;) {
        // Until the next slice the connection is not read, so it does not signal again.
        if (m_bodySlice.spent())
            return;
        int const count = m_connection->read(m_receiveBuffer.get() + m_receiveFill,
                                             bufferSize - static_cast<int>(m_receiveFill));
        if (count <= 0) {
            // A read can find the end of the connection before its event arrives; a body without a
            // length is completed here in that case.
            if (!m_connection->isConnected())
                disconnectHandler();
            return;
        }
        m_receiveFill += static_cast<std::size_t>(count);
        decodeBody(0);
        if (m_body == Body::Header || m_state == 0)
            return;
    }
}

// Consumes everything from start on and leaves the buffer empty. If 10 bytes are announced and 14
// are present, 10 are written, the body is done and the other 4 are dropped.
void NyxHTTPMessageTransport::decodeBody(std::size_t start) {
    char const* const bytes = m_receiveBuffer.get() + start;
    std::size_t const available = m_receiveFill > start ? m_receiveFill - start : 0;
    m_receiveFill = 0;
    bool failed = false;
    auto const write = [&](char const* data, std::size_t length) {
        if (length && m_dataTarget->Write(data, static_cast<int>(length)) != static_cast<int>(length))
            failed = true;
        m_contentProgress += static_cast<long long>(length);
    };
    bool done = false;
    if (m_body == Body::Chunked) {
        std::size_t consumed = 0;
        auto const status = m_chunks.decode(bytes, available, consumed, write);
        failed = failed || status == NyxHTTPChunkDecoder::Status::Malformed;
        done = status == NyxHTTPChunkDecoder::Status::Done;
    } else if (m_expectedLength < 0) {
        write(bytes, available);
        // A body of exactly 67108864 bytes passes and one byte more fails. There is no done here:
        // only disconnectHandler can complete such a body.
        failed = failed || m_contentProgress > maxBodyUntilClose;
    } else {
        // Never a byte past the announced length into the target.
        write(bytes, static_cast<std::size_t>(std::min<long long>(available, m_expectedLength - m_contentProgress)));
        done = m_contentProgress == m_expectedLength;
    }
    // The target is closed before the owner hears of the failure. The client shuts the connection
    // down; the server keeps it and sets m_state to 0, so the owner can answer from within the
    // event and the rest of the body is drained.
    if (failed) {
        closeTarget();
        resetReceiving();
        if (m_side == ClientSide)
            EndSession();
        m_state = 0;
        if (m_side == ClientSide)
            postEvent(HTE_Error);
        else
            sendEvent(HTE_Error, nullptr, 0);
        return;
    }
    if (done)
        bodyComplete();
    else
        postEvent(HTE_ReceiveDataProgress);
}

// State and scanner are reset before the event, because the owner may call SendMessage while
// handling it, and that requires m_state 0.
void NyxHTTPMessageTransport::bodyComplete() {
    closeTarget();
    m_state = 0;
    resetReceiving();
    sendEvent(HTE_MessageReceived, m_received, 0);
}

// StopReceiving comes first, since it sets the m_state 0 that the owner needs to send its answer
// from within the event.
void NyxHTTPMessageTransport::refuse() {
    StopReceiving();
    sendEvent(HTE_BadRequest, m_request, 0);
}

void NyxHTTPMessageTransport::StopReceiving() {
    // Never cleared again: sending the answer sets m_state back to 1, and without this flag
    // readHandler would then parse leftover request bytes as a new head.
    m_refused = true;
    // What already waits is read away, so that closing after the answer does not reset the
    // connection under the peer before it has read the answer.
    drain();
    closeTarget();
    resetReceiving();
    m_state = 0;
}

void NyxHTTPMessageTransport::disconnectHandler() {
    closeTarget();
    // Worked out before the two calls below, which reset m_body and m_state. For a body without a
    // length, the disconnect is its regular end, so the message is reported as received ahead of
    // HTE_Disconnect; a body cut short of its length gets HTE_Disconnect alone.
    bool const untilClose = m_side == ClientSide && m_state == 1 && m_body == Body::Fixed && m_expectedLength < 0;
    resetReceiving();
    EndSession();
    if (untilClose)
        sendEvent(HTE_MessageReceived, m_received, 0);
    postEvent(HTE_Disconnect);
}

// Makes the scanner and buffer ready for a new head. m_state and the target are left to the
// caller.
void NyxHTTPMessageTransport::resetReceiving() {
    m_scanner.ResetResponseChecking();
    m_receiveFill = 0;
    m_headerLength = 0;
    m_body = Body::Header;
}

// Also lets go of the target, so a later body cannot be written into it; a second call finds none
// and does nothing.
void NyxHTTPMessageTransport::closeTarget() {
    if (m_dataTarget)
        m_dataTarget->Close();
    m_dataTarget.reset();
}
