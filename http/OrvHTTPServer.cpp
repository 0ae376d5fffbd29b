#include "http/OrvHTTPServer.h"

#include "http/OrvHTTPErrors.h"
#include "http/OrvHTTPLog.h"
#include "http/OrvHTTPProto.h"
#include "http/OrvHTTPResponseCode.h"
#include "http/OrvHTTPWrapperStream.h"
#include "nyx/Errors/NyxCommonErrors.h"
#include "nyx/Streams/NyxNetworkStream.h"

#include <string>

char const* const OrvHTTPServer::IdleEvent = "OrvHTTPServer::IdleEvent";
char const* const OrvHTTPServer::HeadEvent = "OrvHTTPServer::HeadEvent";

namespace {

NyxSharedPtr<NyxLogLogger> logger() { return orvHTTPLogger(); }

}  // namespace

OrvHTTPServer::OrvHTTPServer() = default;

OrvHTTPServer::~OrvHTTPServer() {
    for (auto& [stream, peer] : m_peers) {
        peer.idle->stop();
        peer.head->stop();
    }
}

NyxSharedPtr<NyxIPAddress> OrvHTTPServer::bind(NyxSharedPtr<NyxString> address, unsigned short port, NyxError& error) {
    if (error != NyxError())
        return nullptr;
    std::string const endpoint =
        (address ? std::string(address->toUTF8()->data()) : std::string("ADDR_ANY")) + ":" + std::to_string(port);
    NyxSharedPtr<NyxTCPConnection> listener = NyxTCPConnection::createNetworkConnection();
    listener->setReuseAddr(1, error);
    listener->bind(NyxString::make(endpoint.c_str()), 1, error);
    NyxSharedPtr<NyxIPAddress> const local = error == NyxError() ? listener->localAddress(error) : nullptr;
    if (error != NyxError() || !local)
        return nullptr;
    m_listeners.insert(listener);
    logger()->logFormat(NyxLogLevel::Info, "Server bound to %s", local->asString(1)->toUTF8()->data());
    return local;
}

unsigned int OrvHTTPServer::mount(NyxSharedPtr<PatmatchRegex> pattern, NyxSharedPtr<OrvHTTPHandler> handler, NyxError&) {
    NyxSharedPtr<OrvHTTPMountedHandler> mounted(new OrvHTTPMountedHandler());
    handler->setListener(NyxWeakPtr<NyxEventListener>(this));
    mounted->id = m_nextMountId++;
    mounted->pattern = pattern;
    mounted->handler = handler;
    m_handlers.push_back(mounted);
    return mounted->id;
}

void OrvHTTPServer::start(NyxError& error) {
    for (auto const& listener : m_listeners) {
        listener->setListener(NyxWeakPtr<NyxEventListener>(this));
        listener->listen(error);
    }
}

void OrvHTTPServer::unmount(unsigned int, NyxError&) {}
void OrvHTTPServer::stop(NyxError&) {}
void OrvHTTPServer::bindToStream(NyxSharedPtr<NyxStream>, NyxError&) {}

NyxSharedPtr<OrvHTTPHandler> OrvHTTPServer::findHandler(char const* path) {
    NyxSharedPtr<NyxString const> const text = NyxString::make(path);
    for (auto const& mounted : m_handlers) {
        NyxError error;
        if (mounted->pattern->match(text, 0, error))
            return mounted->handler;
    }
    return nullptr;
}

NyxSharedPtr<OrvHTTPTransaction> OrvHTTPServer::allocateTransaction(NyxSharedPtr<NyxStream> stream,
                                                                   NyxSharedPtr<OrvHTTPRequest> request) {
    NyxSharedPtr<OrvHTTPTransaction> transaction(new OrvHTTPTransaction(stream, request));
    m_transactions.insert(transaction);
    m_transactionsByStream[stream.get()] = transaction;
    m_transactionsById[transaction->id()] = transaction;
    transaction->setListener(NyxWeakPtr<NyxEventListener>(this));
    return transaction;
}

void OrvHTTPServer::deleteTransaction(NyxSharedPtr<OrvHTTPTransaction> transaction) {
    m_transactions.erase(transaction);
    m_transactionsById.erase(transaction->id());
    auto const byStream = m_transactionsByStream.find(transaction->stream().get());
    if (byStream != m_transactionsByStream.end() && byStream->second == transaction)
        m_transactionsByStream.erase(byStream);
}

NyxSharedPtr<OrvHTTPTransaction> OrvHTTPServer::transactionByID(unsigned int id) {
    auto const found = m_transactionsById.find(id);
    return found == m_transactionsById.end() ? nullptr : found->second;
}

NyxSharedPtr<OrvHTTPTransaction> OrvHTTPServer::transactionByStream(NyxSharedPtr<NyxStream> stream) {
    auto const found = m_transactionsByStream.find(stream.get());
    return found == m_transactionsByStream.end() ? nullptr : found->second;
}

void OrvHTTPServer::processEvent(NyxSharedPtr<NyxEvent> event) {
    char const* const code = event->eventCode();
    if (code == NyxNetworkConnection::IncomingConnectionEvent) {
        accept(event);
    } else if (code == OrvHTTPHandler::ResponseReadyEvent) {
        deliver(event);
    } else if (code == OrvHTTPTransaction::CompleteEvent || code == OrvHTTPTransaction::FailureEvent) {
        finished(event, code == OrvHTTPTransaction::CompleteEvent);
    } else if (Peer* const peer = peerOf(event->eventSource().unsafeGet())) {
        if (code == IdleEvent) {
            // A connection whose answer is being written is busy, not idle.
            NyxSharedPtr<OrvHTTPTransaction> const running = transactionByStream(peer->stream);
            if (running && running->response())
                touch(*peer);
            else
                drop(peer->stream.get());
        } else if (code == HeadEvent) {
            if (peer->headTimed)
                refuse(*peer, 408);
        } else if (code == NyxStream::ErrorEvent) {
            drop(peer->stream.get());
        } else if (code == NyxStream::ReadEvent && !transactionByStream(peer->stream)) {
            readRequest(*peer);
        }
    }
}

OrvHTTPServer::Peer* OrvHTTPServer::peerOf(NyxEventEmitter* source) {
    for (auto& [stream, peer] : m_peers)
        if (source == static_cast<NyxEventEmitter*>(peer.reader.get()) ||
            source == static_cast<NyxEventEmitter*>(peer.idle.get()) ||
            source == static_cast<NyxEventEmitter*>(peer.head.get()))
            return &peer;
    return nullptr;
}

void OrvHTTPServer::accept(NyxSharedPtr<NyxEvent> const& event) {
    NyxSharedPtr<NyxTCPConnection> const listener =
        event->eventSource().makeStrong().dynamicCast<NyxTCPConnection>();
    if (!listener)
        return;
    NyxError error;
    NyxSharedPtr<NyxNetworkConnection> const connection = listener->accept(error);
    if (error != NyxError()) {
        logger()->logFormat(NyxLogLevel::Warn, "error accepting incoming connection: %s", error.nonLocalizedError());
        return;
    }
    if (!connection) {
        NyxError ignored;
        NyxSharedPtr<NyxIPAddress> const local = listener->localAddress(ignored);
        logger()->logFormat(NyxLogLevel::Info, "partial TCP connection (port scan?) on %s",
                            local ? local->asString(1)->toUTF8()->data() : "");
        return;
    }
    // Heads and bodies go out in separate writes: without this the second waits for the peer's
    // delayed acknowledgement of the first.
    if (auto const tcp = connection.dynamicCast<NyxTCPConnection>())
        tcp->setNoDelay(1, error);
    Peer peer;
    peer.stream.reset(new NyxNetworkStream(connection));
    peer.reader.reset(new OrvHTTPReadLineStream(peer.stream));
    peer.reader->setListener(NyxWeakPtr<NyxEventListener>(this));
    peer.idle.reset(new NyxTimer(NyxWeakPtr<NyxEventListener>(this), IdleEvent, 0));
    peer.head.reset(new NyxTimer(NyxWeakPtr<NyxEventListener>(this), HeadEvent, 0));
    m_streams.insert(peer.stream);
    Peer& stored = m_peers[peer.stream.get()] = peer;
    touch(stored);
    readRequest(stored);
}

void OrvHTTPServer::touch(Peer& peer) {
    if (m_idleTimeout == 0)
        return;
    peer.idle->setIntervalSeconds(m_idleTimeout / 1000.0);
    peer.idle->start();
}

// The deadline runs from the first byte of a head to its end.
void OrvHTTPServer::timeHead(Peer& peer, bool reading) {
    if (reading == peer.headTimed || (reading && m_headTimeout == 0))
        return;
    peer.headTimed = reading;
    if (!reading)
        return peer.head->stop();
    peer.head->setIntervalSeconds(m_headTimeout / 1000.0);
    peer.head->start();
}

void OrvHTTPServer::readRequest(Peer& peer) {
    touch(peer);
    OrvHTTPReadLineStream& reader = *peer.reader;
    reader.populateBuffer();
    OrvHTTPLineBuffer& lines = reader.lines();
    bool const complete = reader.headersComplete();
    long const lineEnd = lines.findString("\n");
    if (lineEnd > long(maxRequestLineLength) || (lineEnd < 0 && lines.length() > maxRequestLineLength))
        return refuse(peer, 414);
    if (!complete) {
        if (reader.headTooLarge())
            refuse(peer, 400);
        else if (reader.sourceEnded())
            drop(peer.stream.get());
        else
            timeHead(peer, lines.length() > 0);
        return;
    }
    timeHead(peer, false);
    NyxSharedPtr<OrvHTTPRequest> request(new OrvHTTPRequest());
    NyxError error;
    OrvHTTPProto::parseRequest(request, reader.lines(), error);
    OrvHTTPBodyFraming const framing =
        error == NyxError() ? OrvHTTPProto::bodyFraming(request->headers(), OrvHTTPErrors::MalformedRequest, error)
                            : OrvHTTPBodyFraming();
    bool const unknownCoding = request->headers().get(OrvHTTPProto::TransferEncodingHeader) && !framing.chunked;
    if (error != NyxError() || unknownCoding) {
        if (orvHTTPLogs(NyxLogLevel::Debug))
            logger()->logFormat(NyxLogLevel::Debug, "malformed request: %s", error.nonLocalizedError());
        return refuse(peer, 400);
    }
    if (framing.length > m_maxBodySize)
        return refuse(peer, 413);
    if (orvHTTPLogs(NyxLogLevel::Debug))
        logger()->logFormat(NyxLogLevel::Debug, "recieved HTTP request [%s %s HTTP/%s]", request->method(),
                            request->path(), request->httpVersion() ? request->httpVersion() : "");

    // The addresses of a connection are asked for once, for its first request.
    auto const network = peer.stream.dynamicCast<NyxNetworkStream>();
    if (!peer.addressed && network) {
        NyxSharedPtr<NyxNetworkConnection> const connection = network->connection();
        peer.origin = connection->remoteAddress(error);
        peer.local = connection->localAddress(error);
        peer.addressed = true;
        error = NyxError();
    }
    request->setOrigin(peer.origin);
    request->setServer(peer.local);
    if (framing.chunked || framing.length > 0)
        request->setBody(NyxSharedPtr<NyxStream>(
            new OrvHTTPWrapperStream(peer.reader, framing.chunked ? -1 : framing.length, framing.chunked)));

    NyxSharedPtr<OrvHTTPTransaction> const transaction = allocateTransaction(peer.stream, request);
    NyxSharedPtr<OrvHTTPHandler> const handler = findHandler(request->path());
    if (!handler)
        return answer(transaction, OrvHTTPResponseCode::standardResponse(404));
    handler->handleRequest(transaction->id(), request, error);
    // A handler that answered and also failed has answered: its 500 would be a second response.
    if (error != NyxError() && !transaction->response() && transactionByID(transaction->id()))
        answer(transaction, OrvHTTPResponseCode::standardResponse(500));
}

void OrvHTTPServer::refuse(Peer& peer, unsigned int code) {
    timeHead(peer, false);
    // An HTTP/1.0 request of our own, so that the connection closes after the page.
    NyxSharedPtr<OrvHTTPRequest> request(new OrvHTTPRequest());
    request->setHttpVersion("1.0");
    answer(allocateTransaction(peer.stream, request), OrvHTTPResponseCode::standardResponse(code));
}

void OrvHTTPServer::answer(NyxSharedPtr<OrvHTTPTransaction> const& transaction, NyxSharedPtr<OrvHTTPResponse> response) {
    NyxError error;
    transaction->sendResponse(response, error);
    if (error == NyxError())
        return;
    logger()->logFormat(NyxLogLevel::Error, "Error sending response: %s", error.nonLocalizedError());
    NyxError again;
    transaction->sendResponse(OrvHTTPResponseCode::standardResponse(500), again);
    if (again != NyxError())
        drop(transaction->stream().get());
}

void OrvHTTPServer::deliver(NyxSharedPtr<NyxEvent> const& event) {
    unsigned int const id = event->eventParameter();
    NyxSharedPtr<OrvHTTPTransaction> const transaction = transactionByID(id);
    if (!transaction) {
        logger()->logFormat(NyxLogLevel::Error,
                            "misbehaved OrvHTTP handler, could not find a   running transaction with id %u", id);
        return;
    }
    if (transaction->response()) {
        logger()->logFormat(NyxLogLevel::Error, "misbehaved OrvHTTP handler, refused a second response for %u", id);
        return;
    }
    NyxSharedPtr<OrvHTTPResponse> const response = event->eventData().dynamicCast<OrvHTTPResponse>();
    if (!response) {
        logger()->error(NyxString::make(
            "misbehaved OrvHTTP handler, raised a  ResponseReadyEvent without a OrvHTTPResponsePtr payload"));
        return answer(transaction, OrvHTTPResponseCode::standardResponse(500));
    }
    answer(transaction, response);
}

void OrvHTTPServer::finished(NyxSharedPtr<NyxEvent> const& event, bool complete) {
    NyxSharedPtr<OrvHTTPTransaction> const transaction =
        event->eventSource().makeStrong().dynamicCast<OrvHTTPTransaction>();
    if (!transaction || !transactionByID(transaction->id()))
        return;
    NyxSharedPtr<NyxStream> const stream = transaction->stream();
    deleteTransaction(transaction);
    auto const peer = m_peers.find(stream.get());
    if (peer == m_peers.end())
        return;
    if (!complete || !transaction->keepsConnection())
        return drop(stream.get());
    // The reader takes the connection back and reads what has already arrived of the next request.
    stream->setListener(NyxWeakPtr<NyxEventListener>(peer->second.reader.get()));
    readRequest(peer->second);
}

void OrvHTTPServer::drop(NyxStream* stream) {
    auto const peer = m_peers.find(stream);
    if (peer == m_peers.end())
        return;
    Peer const gone = peer->second;
    m_peers.erase(peer);
    gone.idle->stop();
    gone.head->stop();
    if (NyxSharedPtr<OrvHTTPTransaction> const transaction = transactionByStream(gone.stream))
        deleteTransaction(transaction);
    m_streams.erase(gone.stream);
    if (auto const network = gone.stream.dynamicCast<NyxNetworkStream>())
        network->connection()->shutdown();
}
