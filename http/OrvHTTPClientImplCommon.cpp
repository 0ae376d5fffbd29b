#include "http/OrvHTTPClientImplCommon.h"

#include "http/OrvHTTPClient.h"
#include "http/OrvHTTPErrors.h"
#include "http/OrvHTTPLog.h"
#include "http/OrvHTTPProto.h"
#include "http/OrvHTTPUtil.h"
#include "http/OrvHTTPWrapperStream.h"
#include "nyx/Common/NyxBase64.h"
#include "nyx/Common/NyxTime.h"
#include "nyx/Errors/NyxCommonErrors.h"
#include "nyx/Network/NyxHostEntry.h"
#include "nyx/Network/NyxNetworkConnectionFactory.h"
#include "nyx/Network/NyxTCPConnection.h"
#include "nyx/Streams/NyxBufferStream.h"
#include "platform/NyxSSL/NyxTLSPeer.h"
#include "platform/Patmatch/PatmatchRegex.h"

#include <algorithm>
#include <cstdarg>
#include <strings.h>
#include <string>

namespace {

NyxSharedPtr<NyxString const> text(char const* utf8) { return NyxString::make(utf8); }

// A copy of the text kept in `kept`, which keeps the one it has when it reads the same: a client
// sends request after request to one host and target.
void keepCopy(NyxSharedPtr<NyxString>& kept, NyxSharedPtr<NyxString const> const& text) {
    if (!kept || !text || !(*kept == *text))
        kept = NyxString::make(text);
}

// Whether the text's UTF-8 form starts with the ASCII prefix, in any case when asked.
bool startsWith(NyxString const& value, std::string_view prefix, bool anyCase = false) {
    auto const bytes = value.toUTF8();
    std::string_view const text = bytes->data() ? std::string_view(bytes->data(), bytes->length()) : std::string_view();
    return text.size() >= prefix.size() &&
           (anyCase ? strncasecmp(text.data(), prefix.data(), prefix.size()) == 0 : text.substr(0, prefix.size()) == prefix);
}

std::string utf8(NyxSharedPtr<NyxString const> const& value) {
    if (!value)
        return {};
    auto const bytes = value->toUTF8();
    return bytes->data() ? std::string(bytes->data(), bytes->length()) : std::string();
}

std::string masked(NyxSharedPtr<NyxString const> const& uri) {
    return utf8(OrvHTTPUtil::maskPrivateUserInfoForUrl(uri ? uri : text("")));
}

// Over TLS a body that runs to the end of the connection is whole only when the peer closed the
// session: a connection that merely stops may have been cut by anybody on the way.
std::function<NyxError()> tlsBodyEnd(NyxSharedPtr<NyxNetworkConnection> connection) {
    return [connection] {
        auto const* const peer = dynamic_cast<NyxTLSPeer const*>(connection.get());
        if (!peer || peer->peerClosedSession())
            return NyxError();
        return peer->failure() != NyxError() ? peer->failure() : NyxError(OrvHTTPErrors::TruncatedBody);
    };
}

// A response that carries no body whatever its headers say.
bool hasNoBody(NyxSharedPtr<OrvHTTPRequest> const& request, unsigned int code) {
    return std::string_view(request->method()) == "HEAD" || code / 100 == 1 || code == 204 || code == 304;
}

// "Basic " and the Base64 of user:password, on one line whatever its length.
NyxSharedPtr<NyxString> basicCredentials(NyxSharedPtr<NyxString> const& user, NyxSharedPtr<NyxString> const& password,
                                         NyxError& error) {
    std::string const plain = utf8(user) + ":" + utf8(password);
    auto const encoded = NyxBase64::encode(reinterpret_cast<unsigned char const*>(plain.data()),
                                           static_cast<unsigned int>(plain.size()), NyxBase64::Standard, error);
    if (error != NyxError())
        return nullptr;
    std::string value = "Basic ";
    for (unsigned int i = 0; i < encoded->length(); ++i)
        if (encoded->data()[i] != '\r' && encoded->data()[i] != '\n')
            value += encoded->data()[i];
    return NyxString::make(value.c_str());
}

// "host:port", or the host alone for port 80 when the default may be left out.
std::string hostAndPortBytes(NyxSharedPtr<NyxString> const& host, unsigned short port, bool omitDefault) {
    std::string text = utf8(host);
    if (!omitDefault || port != OrvHTTPClient::defaultPortHTTP)
        text += ":" + std::to_string(port);
    return text;
}

// The same as a string.
NyxSharedPtr<NyxString> hostAndPort(NyxSharedPtr<NyxString> const& host, unsigned short port, bool omitDefault) {
    std::string const text = hostAndPortBytes(host, port, omitDefault);
    return NyxString::make(text.data(), static_cast<unsigned int>(text.size()));
}

bool isBasicChallenge(NyxSharedPtr<NyxString> const& challenge) {
    if (!challenge)
        return false;
    NyxSharedPtr<PatmatchRegex> pattern(new PatmatchRegex());
    NyxError error;
    pattern->compile("^Basic\\s+realm=\"(.*)\"$", PatmatchRegex::CaseInsensitive, error, nullptr);
    return pattern->match(challenge, 0, error) && error == NyxError();
}

// A body of at most this many bytes that its stream gives at once joins the head, so that both
// leave in one write: written apart, with no delay, they make two segments, and the server reads
// the head and waits for a second wake-up to get the body.
constexpr int s_bodyWithHeadLimit = 64 * 1024;

bool joinsHead(int bodyLength) { return bodyLength > 0 && bodyLength <= s_bodyWithHeadLimit; }

// Moves what the body's stream gives at once, if it is short, to the end of the head; the bytes
// that are left for the body's own copy.
int moveShortBody(NyxBuffer<char>& head, NyxStream& body, int length, NyxError& error)
{
    if (!joinsHead(length))
        return length;
    // Read straight behind the head, into the room it was made with.
    std::uint32_t const headLength = head.length();
    head.allocate(headLength + static_cast<std::uint32_t>(length));
    int const got = std::max(body.read(head.data() + headLength, static_cast<unsigned int>(length), error), 0);
    head.setLength(headLength + static_cast<std::uint32_t>(std::min(got, length)));
    return error != NyxError() ? -1 : length - got;
}

}  // namespace

char const* const OrvHTTPClientImplCommon::WatchEvent = "OrvHTTPClientImplCommon::WatchEvent";
char const* const OrvHTTPClientImplCommon::CloseEndedEvent = "OrvHTTPClientImplCommon::CloseEndedEvent";

OrvHTTPClientImplCommon::OrvHTTPClientImplCommon() : m_id(OrvHTTPClient::getUniqueID()) {}

OrvHTTPClientImplCommon::~OrvHTTPClientImplCommon() {
    stopWatching();
    closeEnded();
}

NyxSharedPtr<OrvHTTPConnectionConfig> OrvHTTPClientImplCommon::connectionConfig() {
    if (!m_config)
        m_config.reset(new OrvHTTPConnectionConfig());
    return m_config;
}

void OrvHTTPClientImplCommon::connect(NyxSharedPtr<NyxString const> host, unsigned short port, NyxError&) {
    keepCopy(m_host, host);
    m_port = port;
}

void OrvHTTPClientImplCommon::disconnect() {
    endRequest();
    closeEnded();
}

void OrvHTTPClientImplCommon::endRequest() {
    closeEnded();
    if (m_connection != m_tcpConnection)
        m_endedConnections[0] = std::move(m_connection);
    m_endedConnections[1] = std::move(m_tcpConnection);
    m_connection.reset();
    for (auto const& connection : m_endedConnections)
        if (connection)
            connection->setListener(NyxWeakPtr<NyxEventListener>());
    m_finished = true;  // nothing more of this request reaches the caller
    m_responseLines.reset();
    m_responseBody.reset();
    m_headerDumper.reset();
    m_bodyDumper.reset();
    m_body.reset();
    m_stream.reset();
    m_readLineStream.reset();
    m_responseParsed = 0;
    m_id = OrvHTTPClient::getUniqueID();
}

void OrvHTTPClientImplCommon::executeRequest(NyxSharedPtr<NyxString const> uri, NyxSharedPtr<OrvHTTPRequest> request,
                                             NyxError& error) {
    if (error != NyxError())
        return;
    if (!request)
        request.reset(new OrvHTTPRequest());
    if (!m_host)
        m_host = NyxString::make("");

    // Through a proxy the proxy resolves the host: it may be a name only the proxy knows.
    NyxSharedPtr<NyxString const> const proxy = m_config ? m_config->proxyConnectionString() : nullptr;
    m_viaProxy = proxy && !proxy->isEmpty();
    NyxSharedPtr<NyxString const> target = proxy;
    if (!m_viaProxy) {
        if (!reachesNumericServer()) {
            NyxSharedPtr<NyxIPAddress> address = NyxHostEntry::convertToIPAddress(NyxSharedPtr<NyxString const>(m_host), error);
            if (error != NyxError())
                return;
            address->setPort(m_port);
            keepServer(address);
        }
        request->setServer(m_server.address);
        target = m_server.target;
    }

    m_connectRequest.reset();
    m_request = request;
    keepCopy(m_uri, uri);
    NyxSharedPtr<NyxString const> const scheme = request->URL() ? request->URL()->scheme() : nullptr;
    m_https = scheme && scheme->length() == 5 && startsWith(*scheme, "https", true);

    if (!startsWith(*m_uri, "https://") && !startsWith(*m_uri, "http://")) {
        if (!startsWith(*m_uri, "/"))
            m_uri->replace(0, 0, text("/"));
        if (m_viaProxy && !m_https) {
            NyxSharedPtr<NyxString> absolute = NyxString::make("http://");
            absolute->append(hostAndPort(m_host, m_port, true));
            m_uri->replace(0, 0, absolute);
        }
    }

    // Credentials belong to one proxy and one user: a change of either forgets them.
    std::string const authorizationFor =
        m_viaProxy ? utf8(proxy) + "\n" + utf8(m_config->proxyUserName) : std::string();
    if (authorizationFor != m_proxyAuthorizationFor) {
        m_proxyAuthorization.reset();
        m_proxyAuthorizationFor = authorizationFor;
    }

    if (m_config) {
        m_tcpConnection = m_config->connection;
        if (!m_tcpConnection)
            m_tcpConnection = NyxTCPConnection::createNetworkConnection();
    } else if (!m_tcpConnection) {
        m_tcpConnection = NyxTCPConnection::createNetworkConnection();
    }
    // A connection taken up again by this request is closed first, as a new one would be.
    if (m_tcpConnection == m_endedConnections[1])
        closeEnded();
    m_connection = m_tcpConnection;
    if (m_https) {
        m_connection = NyxNetworkConnectionFactory::createConnection(g_sslConnectionType);
        auto* const peer = dynamic_cast<NyxTLSPeer*>(m_connection.get());
        if (!peer) {
            // No TLS library has registered its connection: refuse rather than talk in the clear.
            m_connection = m_tcpConnection;
            error = NyxError(NyxCommonErrors::FND_commonNotSupported);
            return;
        }
        peer->setPeerName(m_host);
        m_connection->setTransport(m_tcpConnection);
    }
    m_connection->setListener(NyxWeakPtr<NyxEventListener>(this));

    m_responseParsed = 0;
    m_finished = false;
    m_responseLines.reset();
    m_responseBody.reset();
    watch();
    m_connection->connect(target, 1, error);
    if (error != NyxError()) {
        if (debugging())
            log(NyxLogLevel::Debug, "[%u] CONNECTION ERROR, executing http request for host '%s'  - URI: '%s' [%s]",
                m_id, utf8(target).c_str(), masked(uri).c_str(), error.nonLocalizedError());
        fail(error, "connect failed");
        return;
    }
    if (debugging())
        log(NyxLogLevel::Debug, "[%u] executing http request for host '%s' - URI: '%s' [%s]", m_id,
            utf8(target).c_str(), masked(m_uri).c_str(), error.nonLocalizedError());

    if (m_https && m_viaProxy) {
        m_connectRequest.reset(new OrvHTTPRequest());
        m_connectRequest->setMethod("CONNECT");
        m_connectRequest->setHost(m_host);
        m_connectRequest->setPort(m_port);
        m_connectRequest->setServer(request->server());
    }
}

bool OrvHTTPClientImplCommon::reachesNumericServer() const {
    return m_server.numeric && m_server.port == m_port && m_server.host == utf8(m_host);
}

void OrvHTTPClientImplCommon::keepServer(NyxSharedPtr<NyxIPAddress> const& address) {
    std::string host = utf8(m_host);
    // A host that reads as the address it gave is the address itself, not a name.
    bool const numeric = utf8(address->asString(0)) == host;
    m_server = {std::move(host), m_port, address, address->asString(1), numeric};
}

void OrvHTTPClientImplCommon::processEvent(NyxSharedPtr<NyxEvent> event) {
    char const* const code = event->eventCode();
    NyxEventEmitter* const source = event->eventSource().unsafeGet();
    if (code == WatchEvent) {
        checkLimits();
    } else if (code == CloseEndedEvent) {
        closeEnded();
    } else if (code == NyxNetworkConnection::ConnectionFailureEvent) {
        log(NyxLogLevel::Warn, "[%u] failed to connect", m_id);
        fail(connectionFailure(NyxCommonErrors::FND_netConnectionFailure), "failed to connect");
    } else if (code == NyxNetworkConnection::ConnectEvent) {
        log(NyxLogLevel::Debug, "[%u] successfully connected", m_id);
        m_connected = true;
        // Over TLS the request follows the handshake's last message.
        if (m_https)
            sendWritesAtOnce();
        NyxError error;
        if (m_connectRequest) {
            execute(m_connectRequest, hostAndPort(m_host, m_port, false), m_tcpConnection, true, error);
        } else {
            execute(m_request, m_uri, m_connection, m_viaProxy && !m_https, error);
        }
        if (error != NyxError())
            fail(error, "the request could not be written");
    } else if (code == NyxStream::ReadEvent) {
        parseHeaders();
    } else if (code == NyxStream::ErrorEvent || code == NyxNetworkConnection::ErrorEvent) {
        fail(connectionFailure(NyxCommonErrors::FND_netConnectionFailure), "the connection failed");
    } else if (code == NyxStreamDumper::FailureEvent) {
        log(NyxLogLevel::Debug, "%u: http stream read failed", m_id);
        fail(NyxError(NyxCommonErrors::FND_streamWriteError), "the request could not be written");
    } else if (code == NyxStreamDumper::CompleteEvent) {
        if (m_headerDumper && source == static_cast<NyxEventEmitter*>(m_headerDumper.get())) {
            log(NyxLogLevel::Debug, "[%u] finished writing headers", m_id);
            m_headerDumper.reset();
            writeBody();
        } else if (m_bodyDumper && source == static_cast<NyxEventEmitter*>(m_bodyDumper.get())) {
            log(NyxLogLevel::Debug, "[%u] finished writing body", m_id);
            m_bodyDumper.reset();
            startReading();
        }
    }
}

void OrvHTTPClientImplCommon::execute(NyxSharedPtr<OrvHTTPRequest> request, NyxSharedPtr<NyxString const> target,
                                      NyxSharedPtr<NyxNetworkConnection> connection, bool toProxy, NyxError& error) {
    if (!request->headers().has(OrvHTTPProto::HostHeader))
        request->headers().setBytes(OrvHTTPProto::HostHeader, hostAndPortBytes(m_host, m_port, true));
    NyxSharedPtr<NyxStream> const body = request->body();
    int length = 0;
    if (body) {
        length = body->length(error);
        if (length < 0 || error != NyxError()) {
            error = NyxError(OrvHTTPErrors::UnsupportedFeature);
            return;
        }
        request->headers().setBytes(OrvHTTPProto::ContentLengthHeader, std::to_string(length));
    }
    // Proxy credentials go on the wire only towards the proxy, never into the caller's request.
    OrvHTTPHeaderMap credentials;
    if (toProxy && m_proxyAuthorization)
        credentials.set(text(OrvHTTPProto::ProxyAuthorizationHeader), m_proxyAuthorization);
    NyxSharedPtr<NyxBuffer<char>> const head =
        OrvHTTPProto::serializeRequest(request, target, error, credentials.empty() ? nullptr : &credentials,
                                       joinsHead(length) ? static_cast<std::uint32_t>(length) : 0);
    if (error != NyxError())
        return;
    int const left = body ? moveShortBody(*head, *body, length, error) : 0;
    if (error != NyxError())
        return;

    // The head goes out at once; only what the connection does not take then is copied later.
    m_stream.reset(new NyxNetworkStream(connection));
    int const written = writeFirst(*head, *connection, left == 0, error);
    if (m_endedConnections[0] || m_endedConnections[1])
        postEvent(NyxWeakPtr<NyxEventListener>(this), CloseEndedEvent, nullptr, 0);
    if (written < 0 && error == NyxError())
        error = NyxError(NyxCommonErrors::FND_streamWriteError);
    if (error != NyxError())
        return;
    head->remove(0, static_cast<std::uint32_t>(written));
    m_body = left > 0 ? body : NyxSharedPtr<NyxStream>();
    if (m_body) {
        m_bodyDumper.reset(new NyxStreamDumper(0));
        m_bodyDumper->setListener(NyxWeakPtr<NyxEventListener>(this));
    }
    if (head->length() == 0 && !m_bodyDumper) {
        // Sent whole before any event of the connection could be handled: a bare TCP connection
        // announces every byte that arrives from now on, so the answer is read when it comes. A
        // layer over it (TLS, SOCKS) may hold bytes it took in while it set itself up, which no
        // event announces: those are looked for at once.
        startReading(!dynamic_cast<NyxTCPConnection*>(connection.get()));
        return;
    }
    // What the first write left follows it.
    if (!m_https)
        sendWritesAtOnce();
    if (head->length() == 0) {
        writeBody();
        return;
    }
    m_headerDumper.reset(new NyxStreamDumper(0));
    m_headerDumper->setListener(NyxWeakPtr<NyxEventListener>(this));
    m_headerDumper->setStreams(NyxSharedPtr<NyxStream>(new NyxBufferStream<char>(head)), m_stream, error);
    m_headerDumper->dump(error);
}

int OrvHTTPClientImplCommon::writeFirst(NyxBuffer<char> const& bytes, NyxNetworkConnection& connection,
                                        bool wholeRequest, NyxError& error) {
    // Nobody waits to be told that a bare TCP connection took the whole request: the answer is
    // read when it comes. A write it cuts short is followed by word of room all the same.
    auto* const bare = wholeRequest ? dynamic_cast<NyxTCPConnection*>(&connection) : nullptr;
    bool const quiet = bare && bare->writeEventsWanted();
    if (quiet)
        bare->setWriteEventsWanted(false);
    int const written = m_stream->write(bytes.data(), bytes.length(), error);
    if (quiet)
        bare->setWriteEventsWanted(true);
    return written;
}

void OrvHTTPClientImplCommon::sendWritesAtOnce() {
    if (auto const tcp = m_tcpConnection.dynamicCast<NyxTCPConnection>()) {
        NyxError ignored;
        tcp->setNoDelay(1, ignored);
    }
}

void OrvHTTPClientImplCommon::writeBody() {
    if (!m_bodyDumper)
        return startReading();
    log(NyxLogLevel::Debug, "[%u] writing body", m_id);
    NyxError error;
    m_bodyDumper->setStreams(m_body, m_stream, error);
    m_bodyDumper->dump(error);
    if (error != NyxError())
        fail(error, "the request body could not be written");
}

void OrvHTTPClientImplCommon::startReading(bool readNow) {
    m_readLineStream.reset(new OrvHTTPReadLineStream(m_stream));
    m_readLineStream->setListener(NyxWeakPtr<NyxEventListener>(this));
    m_responseLines = m_readLineStream;
    m_speedSince = NyxTime::intervalNow();
    m_speedMark = 0;
    if (readNow)
        parseHeaders();
}

void OrvHTTPClientImplCommon::watch() {
    m_startedAt = NyxTime::intervalNow();
    m_connected = false;
    NyxSharedPtr<OrvHTTPConnectionConfig> const limits = connectionConfig();
    // A quarter of the shortest limit, between 10 ms and a second.
    unsigned int shortest = 4000;
    for (unsigned int const limit : {limits->connectTimeout, limits->requestTimeout,
                                     limits->lowSpeedLimit ? limits->lowSpeedTime : 0u})
        if (limit > 0)
            shortest = std::min(shortest, limit);
    unsigned int const period = std::max(10u, shortest / 4);
    if (period == m_watchPeriod)
        return;
    if (!m_watch)
        m_watch.reset(new NyxTimer(NyxWeakPtr<NyxEventListener>(this), WatchEvent, -1));
    m_watchPeriod = period;
    m_watch->setIntervalSeconds(period / 1000.0);
    m_watch->start();
}

void OrvHTTPClientImplCommon::stopWatching() {
    if (m_watch)
        m_watch->stop();
    m_watchPeriod = 0;
}

unsigned int OrvHTTPClientImplCommon::millisecondsSince(unsigned int ticks) const {
    return NyxTime::intervalToMilliseconds(NyxTime::intervalNow() - ticks);
}

void OrvHTTPClientImplCommon::checkLimits() {
    if (m_finished && (!m_responseBody || m_responseBody->ended()))
        return stopWatching();
    NyxSharedPtr<OrvHTTPConnectionConfig> const limits = connectionConfig();
    unsigned int const elapsed = millisecondsSince(m_startedAt);
    if (!m_connected && limits->connectTimeout > 0 && elapsed >= limits->connectTimeout)
        return timedOut(NyxError(NyxCommonErrors::FND_netConnectionTimeout), "the connection was not made in time");
    if (limits->requestTimeout > 0 && elapsed >= limits->requestTimeout)
        return timedOut(NyxError(OrvHTTPErrors::TimedOut), "the request did not end in time");
    if (!m_responseLines || limits->lowSpeedLimit == 0 || millisecondsSince(m_speedSince) < limits->lowSpeedTime)
        return;
    unsigned long long const received = m_responseLines->received();
    unsigned long long const wanted =
        std::max<unsigned long long>(1, static_cast<unsigned long long>(limits->lowSpeedLimit) * limits->lowSpeedTime / 1000);
    if (received - m_speedMark < wanted)
        return timedOut(NyxError(OrvHTTPErrors::TimedOut), "the answer came too slowly");
    m_speedMark = received;
    m_speedSince = NyxTime::intervalNow();
}

void OrvHTTPClientImplCommon::timedOut(NyxError const& reason, char const* what) {
    log(NyxLogLevel::Warn, "[%u] %s", m_id, what);
    stopWatching();
    if (m_responseBody)
        m_responseBody->abort(reason);
    else
        fail(reason, what);
    if (m_connection && m_connection != m_tcpConnection)
        m_connection->shutdown();
    if (m_tcpConnection)
        m_tcpConnection->shutdown();
}

NyxError OrvHTTPClientImplCommon::connectionFailure(char const* otherwise) const {
    if (auto const* const peer = dynamic_cast<NyxTLSPeer const*>(m_connection.get()))
        if (peer->failure() != NyxError())
            return peer->failure();
    return NyxError(otherwise);
}

void OrvHTTPClientImplCommon::parseHeaders() {
    if (!m_readLineStream)
        return;
    if (!headerDone()) {
        log(NyxLogLevel::Debug, "[%u] request headers not yet written, delaying parsing\n", m_id);
        return;
    }
    if (m_responseParsed) {
        log(NyxLogLevel::Debug, "[%u] recieved extra ReadEvents, dropping.", m_id);
        return;
    }
    int const count = m_readLineStream->populateBuffer();
    NyxSharedPtr<OrvHTTPResponse> response;
    OrvHTTPBodyFraming framing;
    // An interim answer (1xx, but for a switch of protocols) is passed over for the final one.
    while (!response || (response->code() / 100 == 1 && response->code() != 101)) {
        bool const complete = m_readLineStream->headersComplete();
        log(NyxLogLevel::Debug, "[%u] read headers: %d bytes (complete: %s)", m_id, count, complete ? "YES" : "NO");
        if (!complete) {
            if (m_readLineStream->headTooLarge())
                fail(NyxError(OrvHTTPErrors::HeadTooLarge), "the response head is too large");
            else if (m_readLineStream->sourceEnded())
                fail(connectionFailure(NyxCommonErrors::FND_netConnectionClosed),
                     "the connection closed before the response head");
            return;
        }
        response.reset(new OrvHTTPResponse());
        NyxError error;
        OrvHTTPProto::parseResponse(response, m_readLineStream->lines(), error);
        if (error == NyxError())
            framing = OrvHTTPProto::bodyFraming(response->headers(), OrvHTTPErrors::MalformedResponse, error);
        if (error != NyxError()) {
            m_responseParsed = 1;
            log(NyxLogLevel::Debug, "[%u] failed to parse HTTP response: %s", m_id, error.nonLocalizedError());
            fail(error, "the response head is malformed");
            return;
        }
    }
    m_responseParsed = 1;
    NyxSharedPtr<OrvHTTPRequest> const answered = m_connectRequest ? m_connectRequest : m_request;
    if (hasNoBody(answered, response->code()) || m_connectRequest)
        framing = OrvHTTPBodyFraming{0, false};
    NyxSharedPtr<OrvHTTPWrapperStream> const body(new OrvHTTPWrapperStream(m_readLineStream, framing.length, framing.chunked));
    if (framing.length < 0 && !framing.chunked && dynamic_cast<NyxTLSPeer const*>(m_connection.get()))
        body->setEndCheck(tlsBodyEnd(m_connection));
    response->setBody(body);
    m_readLineStream.reset();
    log(NyxLogLevel::Debug, "[%u] http response recv'd: %u", m_id, response->code());
    response->setURL(m_request->URL());

    if (m_connectRequest) {
        m_connectRequest.reset();
        m_connection->setTransport(m_tcpConnection);
        if (response->code() == 200) {
            m_responseParsed = 0;
            NyxError writeError;
            execute(m_request, m_uri, m_connection, false, writeError);
            if (writeError != NyxError())
                fail(writeError, "the request could not be written through the tunnel");
            return;
        }
        if (response->code() == 407 && handleProxyAuthorization(response))
            return;
        deliver(response);
        return;
    }
    // Only a proxy's own 407 is answered: one from a server (directly or inside a tunnel) is
    // the server's business and goes to the caller.
    if (response->code() == 407 && m_viaProxy && !m_https && handleProxyAuthorization(response))
        return;
    deliver(response);
}

bool OrvHTTPClientImplCommon::handleProxyAuthorization(NyxSharedPtr<OrvHTTPResponse> response) {
    if (m_proxyAuthorization || !m_config || !m_config->proxyUserName)
        return false;
    if (!isBasicChallenge(response->headers().get(OrvHTTPProto::ProxyAuthenticateHeader)))
        return false;
    NyxError error;
    m_proxyAuthorization = basicCredentials(m_config->proxyUserName, m_config->proxyPassword, error);
    if (error != NyxError())
        return false;
    if (NyxSharedPtr<NyxStream> const body = m_request->body())
        body->readSeek(NyxOriginStart, 0, error);
    disconnect();
    executeRequest(m_uri, m_request, error);
    if (error != NyxError())
        fail(error, "the request could not be sent again with credentials");
    return true;
}

void OrvHTTPClientImplCommon::deliver(NyxSharedPtr<OrvHTTPResponse> response) {
    if (m_finished)
        return;
    m_finished = true;
    m_responseBody = response->body().dynamicCast<OrvHTTPWrapperStream>();
    postEvent(OrvHTTPClient::ResponseEvent, response, m_id);
}

void OrvHTTPClientImplCommon::closeEnded() {
    for (auto& connection : m_endedConnections) {
        if (connection)
            connection->shutdown();
        connection.reset();
    }
}

void OrvHTTPClientImplCommon::fail(NyxError const& reason, char const* what) {
    closeEnded();
    if (m_finished)
        return;
    m_finished = true;
    log(NyxLogLevel::Debug, "[%u] request failed: %s [%s]", m_id, what, reason.nonLocalizedError());
    postEvent(OrvHTTPClient::FailureEvent, NyxSharedPtr<NyxObject>(new NyxEventDataHolder<NyxError>(reason)), m_id);
}

bool OrvHTTPClientImplCommon::debugging() { return orvHTTPLogs(NyxLogLevel::Debug); }

void OrvHTTPClientImplCommon::log(NyxLogLevel level, char const* format, ...) {
    if (!orvHTTPLogs(level))
        return;
    NyxSharedPtr<NyxLogLogger> const logger = orvHTTPLogger();
    if (!logger)
        return;
    va_list arguments;
    va_start(arguments, format);
    logger->logFormatWithVList(level, nullptr, 0, format, arguments);
    va_end(arguments);
}
