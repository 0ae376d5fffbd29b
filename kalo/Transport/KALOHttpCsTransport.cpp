/*
 * Runs two cycles of HTTP POSTs that share one session's secret, session id string and request
 * counter. An outgoing message enters through sendMessage, waits in m_sendQueue while m_clientPost
 * is set, and gets its counter, hash and body only when its holder executes. Answers come back as
 * client events through processEvent to answerFromClient, which finds the holder by its client,
 * has the body parsed and then goes to requestSucceeded, retryRequest or requestFailed. Once a
 * session id string and the main user id are known, the server post starts, and each finished one
 * starts the next. beginSession has to come first, as it makes the secret and the chunk collector;
 * endSession drops them and reports every unsent message.
 */
#include "kalo/Transport/KALOHttpCsTransport.h"

#include <sys/random.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "kalo/Core/KALOErrors.h"
#include "kalo/Core/KALOProtocolConstants.h"
#include "kalo/Core/KALORawPacketBuilder.h"
#include "kalo/Transport/KALOHttpCsAnswerReader.h"
#include "kalo/Transport/KALOHttpCsPacketBuilder.h"
#include "kalo/Transport/KALOTransportConfigurator.h"
#include "kalo/Transport/KALOTransportEvents.h"
#include "kalo/Util/KALOStringConversions.h"
#include "nyx/Errors/NyxCommonErrors.h"
#include "nyx/Network/NyxNetworkInterfaceWatcher.h"
#include "nyx/Network/NyxTCPConnection.h"
#include "platform/NyxSSL/NyxSSLHash.h"

// processEvent compares these codes by address, not by text, so a timer has to be started with the
// constant itself; an equal string literal from elsewhere need not match.
char const* const KALOHttpCsTransport::MessageTimeoutEvent = "KALOHttpCsTransport::MessageTimeoutEvent";
char const* const KALOHttpCsTransport::PostChannelRetryTimer = "KALOHttpCsTransport::PostChannelRetryTimer";
char const* const KALOHttpCsTransport::GetChannelRetryTimer = "KALOHttpCsTransport::GetChannelRetryTimer";

namespace {

// A default-constructed NyxError stands for success; anything that differs from it is a failure.
bool failed(NyxError const& error) { return error != NyxError(); }

// A null buffer or one without storage gives an empty string. The length decides how much is
// copied, so zero bytes inside the body are kept.
std::string bytesOf(NyxSharedPtr<NyxBuffer<char>> const& buffer)
{
    return buffer && buffer->data() ? std::string(buffer->data(), buffer->length()) : std::string();
}

NyxSharedPtr<NyxBuffer<char>> bufferOf(std::string const& text)
{
    NyxSharedPtr<NyxBuffer<char>> buffer(new NyxBuffer<char>());
    buffer->append(text.data(), static_cast<std::uint32_t>(text.size()));
    return buffer;
}

// Every start tag of the form ends with a blank before its ">", the Kalo tag's as well.
constexpr char const* closing = " >";

// The value in double quotes, XML's special characters as entities, so that a session id string
// from the server cannot end the attribute or the tag.
void attribute(std::string& tag, char const* name, std::string_view value)
{
    tag += ' ';
    tag += name;
    tag += "=\"";
    // The plain runs between special characters go in whole; each byte is compared in place, where
    // a search for a set looks the set through for every byte.
    auto const special = [](char c) { return c == '&' || c == '<' || c == '>' || c == '"' || c == '\''; };
    for (;;) {
        // One pass over the original value, so the ampersand of an entity just written is not
        // escaped again: a<b" becomes a&lt;b&quot; in the tag.
        auto const at = std::find_if(value.begin(), value.end(), special);
        tag.append(value.begin(), at);
        if (at == value.end())
            break;
        switch (*at) {
        case '&': tag += "&amp;"; break;
        case '<': tag += "&lt;"; break;
        case '>': tag += "&gt;"; break;
        case '"': tag += "&quot;"; break;
        // The search stops only at the five characters named in special, so what is left for the
        // default is the apostrophe. A character added there needs its own case here.
        default: tag += "&apos;";
        }
        // Drops the plain run and the special character itself, so the next search starts right
        // behind it.
        value.remove_prefix(static_cast<std::size_t>(at - value.begin()) + 1);
    }
    tag += '"';
}

// Eight decimal digits from the system's secure random source.
NyxSharedPtr<NyxBuffer<char>> newSecret()
{
    unsigned char random[8];
    std::size_t got = 0;
    while (got < sizeof random) {
        // getrandom may give fewer bytes than asked for, or fail when a signal interrupts it. The
        // loop then asks for the remainder, so the digits below are never made from unfilled
        // bytes.
        ssize_t const n = getrandom(random + got, sizeof random - got, 0);
        if (n > 0)
            got += static_cast<std::size_t>(n);
    }
    char digits[8];
    // One digit for each random byte, by its last decimal digit: the byte 203 gives '3'.
    for (std::size_t i = 0; i < sizeof digits; ++i)
        digits[i] = static_cast<char>('0' + random[i] % 10);
    NyxSharedPtr<NyxBuffer<char>> secret(new NyxBuffer<char>());
    // No terminating zero is stored, which is why secretText works with the buffer's length.
    secret->append(digits, sizeof digits);
    return secret;
}

}  // namespace

// ---- request holder -----------------------------------------------------------------------------

KALOHttpCsRequestHolder::KALOHttpCsRequestHolder(NyxSharedPtr<KALOMessage> message_, NyxSharedPtr<OrvHTTPRequest> request_,
                                                 NyxSharedPtr<KALOTransportConfigurator> configurator_,
                                                 NyxWeakPtr<KALOHttpCsTransport> transport_, unsigned int retryLimit_)
    : message(std::move(message_)), request(std::move(request_)), configurator(std::move(configurator_)),
      transport(std::move(transport_)), retryLimit(retryLimit_)
{
}

// Used for the first try and for retries alike. The error parameter is both input and output: a
// failure already in it makes the call do nothing, and a failure to start is left in it for the
// caller.
void KALOHttpCsRequestHolder::execute(NyxError& error)
{
    if (failed(error))
        return;
    // The holder has only a weak reference, as the transport owns its holders and a strong one
    // would form a cycle. The strong reference taken here keeps the transport alive until the call
    // returns.
    NyxSharedPtr<KALOHttpCsTransport> const owner = transport.makeStrong();
    if (!owner) {
        error = NyxCommonErrors::FND_commonUnknownError;
        return;
    }
    // The client stays with the holder over its retries, because answerFromClient recognises the
    // request by this very object.
    if (!client)
        client = owner->takeClient();
    client->setListener(listener);
    // A client post arrives here without a request and has it built now, so the counter and
    // session id string are those of the moment of sending, not of queueing. A server post brings
    // its request ready made and has no message.
    if (!request && message) {
        request = owner->createFullRequest(message);
        if (!request) {
            error = NyxCommonErrors::FND_commonInvalidParameter;
            return;
        }
    }
    client->execute(request, error);
}

// ---- transport: state and requests --------------------------------------------------------------

KALOHttpCsTransport::KALOHttpCsTransport(NyxSharedPtr<KALOConfigurationDatabase> configuration,
                                         NyxSharedPtr<KALOTransportConfigurator> configurator)
    : m_configuration(std::move(configuration)), m_configurator(std::move(configurator)), m_lock(new NyxMutex),
      m_oCookie(NyxString::make("")), m_tCookie(NyxString::make(""))
{
    // The configured server is the starting value; urlFor reads the connection string anew for
    // each request, so a later change takes effect.
    setConnectionString(NyxTCPConnection::createConnectionString(
        m_configuration->getHttpConnectionServer(),
        static_cast<unsigned short>(m_configuration->getHttpConnectionServerPort())));
}

// Without a configurator, createHttpRequest and takeClient make plain OrvHTTPRequest and
// KALOHttpClient objects themselves.
KALOHttpCsTransport::KALOHttpCsTransport(NyxSharedPtr<KALOConfigurationDatabase> configuration)
    : KALOHttpCsTransport(std::move(configuration), NyxSharedPtr<KALOTransportConfigurator>())
{
}

// Stops the timers and the network watch but does not go through endSession, so messages still
// queued are dropped without a SendFailed event.
KALOHttpCsTransport::~KALOHttpCsTransport()
{
    stopTimer(m_serverPostRetryTimer);
    stopTimer(m_clientPostRetryTimer);
    stopTimer(m_messageTimeoutTimer);
    if (m_sessionActive)
        NyxNetworkInterfaceWatcher::get()->remove(NyxWeakPtr<NyxEventListener>(this));
}

NyxSharedPtr<NyxString const> KALOHttpCsTransport::loggingName() const
{
    return NyxString::make("com.kalo.transport.http");
}

void KALOHttpCsTransport::setCookies(NyxSharedPtr<NyxString> const& tCookie, NyxSharedPtr<NyxString> const& oCookie)
{
    // Null is stored as an empty string, because createHttpRequest calls isEmpty on both cookies
    // without testing for null.
    m_tCookie = tCookie ? tCookie : NyxString::make("");
    m_oCookie = oCookie ? oCookie : NyxString::make("");
}

// Replaces the earlier list. Each entry goes into the Cookie header as it stands, so it has to be
// a whole name=value pair.
void KALOHttpCsTransport::setCookieList(std::set<std::string> const& cookies)
{
    m_extraCookies.clear();
    for (std::string const& cookie : cookies)
        m_extraCookies.push_back(NyxString::make(cookie.c_str()));
}

// Sends nothing to the server: the session becomes known there only with the first message. A
// failure passed in leaves the transport untouched.
void KALOHttpCsTransport::beginSession(NyxError& error)
{
    if (failed(error))
        return;
    m_secret = newSecret();
    // Set before the Connect event, so that a listener reacting to it finds isConnected true.
    m_sessionActive = 1;
    postEvent(OrvTE_Connect, nullptr, 0);
    NyxNetworkInterfaceWatcher::get()->add(NyxWeakPtr<NyxEventListener>(this));
    m_chunkCollector = NyxSharedPtr<KALOChunkCollector>(new KALOChunkCollector);
}

// Called by the user of the transport, by requestFailed and by parseMessageData on an invalid
// request. Without the secret and the session id string establishGetChannel returns at once, so a
// late event cannot start a new server post.
void KALOHttpCsTransport::endSession()
{
    NyxNetworkInterfaceWatcher::get()->remove(NyxWeakPtr<NyxEventListener>(this));
    m_sessionActive = 0;
    m_secret.reset();
    m_sessionIdString.reset();
    m_serverPost.reset();
    stopTimer(m_serverPostRetryTimer);
    stopTimer(m_clientPostRetryTimer);
    stopTimer(m_messageTimeoutTimer);
    // The POST in flight ends with the session as the queued ones do: its answer, retry or
    // time-out would report it (and end the session) a second time.
    if (m_clientPost)
        m_sendQueue.push_front(std::move(m_clientPost));
    while (!m_sendQueue.empty()) {
        NyxSharedPtr<KALOHttpCsRequestHolder> const holder = m_sendQueue.front();
        // The holder leaves the queue before its failure is reported, so a listener that calls
        // back into the transport does not meet it again. The message that was in flight was put
        // in front and is reported first.
        m_sendQueue.pop_front();
        sendEvent(OrvTE_SendFailed, NyxSharedPtr<NyxObject>(new MessageFailureInfo(holder->message, KALO_OperationCancelled)),
                  0);
    }
    m_chunkCollector.reset();
    m_endedClients.clear();
}

std::string_view KALOHttpCsTransport::sessionIdText() const
{
    // Before the server has given an id the view is empty, not an error; callers that need an id
    // test m_sessionIdString themselves.
    return m_sessionIdString ? m_sessionIdString->utf8View() : std::string_view();
}

std::string_view KALOHttpCsTransport::secretText() const
{
    return m_secret && m_secret->data() ? std::string_view(m_secret->data(), m_secret->length()) : std::string_view();
}

// Joins the parts without separators, in this fixed order: counter 7, session id "AB", secret
// "12345678" and "ClientPost" give the input 7AB12345678ClientPost. The result has 40 digits, two
// for each of the 20 bytes of a SHA-1 digest.
std::string KALOHttpCsTransport::requestHash(int counter, std::string_view sessionId, std::string_view secret,
                                             char const* channel)
{
    std::string input = std::to_string(counter);
    input.reserve(input.size() + sessionId.size() + secret.size() + std::strlen(channel));
    input.append(sessionId).append(secret).append(channel);
    NyxError error;
    NyxSSLHash::Digest const digest = NyxSSLHash::digest(
        reinterpret_cast<unsigned char const*>(input.data()), static_cast<unsigned int>(input.size()), NyxSSLHash::SHA1, error);
    return failed(error) ? std::string() : base16Text(digest.view());
}

// Returns only the start tag; makeNetPacket adds the message and the end tag. Each call uses up a
// counter value, so a body built again for a retry carries a new counter and a new hash.
std::string KALOHttpCsTransport::startPacket(KALOMessage const& message)
{
    // Both channels draw from m_requestCounter, here and in establishGetChannel. The lock keeps
    // two requests from getting the same number and the counter in step with the hash made from
    // it.
    std::lock_guard<NyxMutex> const locked(*m_lock);
    int const counter = m_requestCounter++;
    std::string tag = "<Session";
    tag.reserve(256);
    attribute(tag, "Payload", "yes");
    attribute(tag, "Channel", "ClientPost");
    // The secret itself goes out only with this service, as hexadecimal text: "12345678" becomes
    // 3132333435363738. createHttpRequest tests for the same service to choose HTTPS; the two
    // conditions have to change together, or the secret would travel over plain HTTP.
    if (message.header.service == SVC_HELO && m_secret) {
        attribute(tag, "Secret", base16Text(secretText()));
    } else if (m_secret && m_sessionIdString) {
        // The hash has to use the same counter that is written as ClientCounter below. Before a
        // session id string exists, a message other than the greeting carries neither secret nor
        // hash.
        std::string const hash = requestHash(counter, sessionIdText(), secretText(), "ClientPost");
        if (!hash.empty())
            attribute(tag, "ClientHash", hash);
    }
    if (m_sessionIdString)
        attribute(tag, "SessionId", sessionIdText());
    attribute(tag, "ClientCounter", std::to_string(counter));
    attribute(tag, "ClientSeqno", std::to_string(counter));
    tag += closing;
    return tag;
}

// Gives a null buffer for a null message, one over the size limit or one that cannot be written;
// createFullRequest turns that into a null request and execute into an invalid-parameter error.
NyxSharedPtr<NyxBuffer<char>> KALOHttpCsTransport::makeNetPacket(NyxSharedPtr<KALOMessage const> message)
{
    if (!message)
        return {};
    // The form's size limit counts the raw form, which the raw builder measures without copying a value.
    std::uint32_t const size = KALORawPacketBuilder::measure(*message);
    // Tested before startPacket, so a message that is too large uses up no counter. One field with
    // key 14 and a 5-byte value counts 20 + 2 + 5 + 4 = 31; exactly 10000 still passes.
    if (size > maxMessageSize)
        return {};
    std::string const start = startPacket(*message);
    NyxSharedPtr<NyxBuffer<char>> const body(new NyxBuffer<char>());
    // Room for the text at once: the raw size, the Kalo tag and the end tags, plus a little for
    // escapes; a value with many escapes grows it further.
    body->allocate(static_cast<std::uint32_t>(start.size()) + size + size / 8 + 128);
    body->append(start.data(), static_cast<std::uint32_t>(start.size()));
    KALOHttpCsPacketBuilder writer(0, body, maxMessageSize);
    // The builder counts the raw form again while it writes the escaped one. Both counts have to
    // agree, so a change to what either builder counts has to be made in
    // KALORawPacketBuilder::measure as well.
    if (!message->buildPacket(writer) || writer.size() != size)
        return {};
    // 10 is the length of the end tag without its terminating zero.
    body->append("</Session>", 10);
    return body;
}

NyxSharedPtr<OrvHTTPURL const> KALOHttpCsTransport::urlFor(bool secure)
{
    // Index 0 is the plain destination and index 1 the greeting's. The kept URL object is handed
    // out again to later requests, so it must not be altered after it has been returned.
    Destination& kept = m_destinations[secure];
    // The plain destination always notes 0 here, so a new greeting port makes only the HTTPS URL
    // anew.
    unsigned short const greetingPort = secure ? m_greetingPort : 0;
    // Without a connection string nothing counts as kept, and the server and port are read from
    // the configuration on every call.
    if (kept.url && kept.connectionString && kept.connectionString == m_connectionString &&
        kept.greetingPort == greetingPort)
        return kept.url;
    NyxSharedPtr<NyxString> host;
    unsigned short port = 0;
    NyxError error;
    if (m_connectionString)
        NyxTCPConnection::parseConnectionString(m_connectionString, host, port, error);
    // A connection string that does not parse or names no host falls back to the configured server
    // and port together, never to a mix of the two.
    if (!m_connectionString || failed(error) || !host) {
        host = m_configuration->getHttpConnectionServer();
        port = static_cast<unsigned short>(m_configuration->getHttpConnectionServerPort());
    }
    // Only the port is replaced: the greeting goes to the same host as all other requests.
    if (secure)
        port = m_greetingPort;
    NyxSharedPtr<OrvHTTPURL> url(new OrvHTTPURL());
    url->setScheme(NyxString::make(secure ? "https" : "http"));
    url->setHost(host);
    url->setPort(port);
    url->setPath(NyxString::make("/"));
    kept = {m_connectionString, greetingPort, url};
    return url;
}

// The message serves only to choose the destination; establishGetChannel passes null and so gets
// the plain one. The caller sets the body.
NyxSharedPtr<OrvHTTPRequest> KALOHttpCsTransport::createHttpRequest(NyxSharedPtr<KALOMessage const> const& message)
{
    NyxSharedPtr<OrvHTTPURL const> const url = urlFor(message && message->header.service == SVC_HELO);
    NyxSharedPtr<OrvHTTPRequest> request;
    if (m_configurator) {
        request = m_configurator->createHttpRequest(url);
    } else {
        request = NyxSharedPtr<OrvHTTPRequest>(new OrvHTTPRequest());
        request->shareURL(url);
    }
    request->setMethod("POST");

    // Empty cookies are left out, and without any cookie the header is not set. T "a", O "b" and
    // the extra entry "c=d" give: T=a; O=b; c=d
    std::string cookies;
    auto add = [&cookies](std::string const& pair) {
        if (!cookies.empty())
            cookies += "; ";
        cookies += pair;
    };
    if (!m_tCookie->isEmpty())
        add("T=" + UTF8Text(m_tCookie));
    if (!m_oCookie->isEmpty())
        add("O=" + UTF8Text(m_oCookie));
    for (auto const& cookie : m_extraCookies)
        add(UTF8Text(cookie));
    if (!cookies.empty())
        request->headers().setBytes("Cookie", cookies);
    return request;
}

// The message must not be null, as its header is read for the log and its name for the error text;
// execute tests it beforehand.
NyxSharedPtr<OrvHTTPRequest> KALOHttpCsTransport::createFullRequest(NyxSharedPtr<KALOMessage> const& message)
{
    NyxSharedPtr<NyxBuffer<char>> const body = makeNetPacket(message);
    if (!body) {
        logf(NyxLogLevel::Error, "KALOHttpCsTransport::sendMessage(): Message %s size %d exceeds maximum",
             nameOf(*message).c_str(), static_cast<int>(KALORawPacketBuilder::measure(*message)));
        return {};
    }
    // The body carries the secret or the hash and the message's fields: only its size is logged.
    logf(NyxLogLevel::Info, "Sent: type = %d, status = %d, len = %d", message->header.service,
         static_cast<int>(message->header.status), static_cast<int>(body->length()));
    NyxSharedPtr<OrvHTTPRequest> const request = createHttpRequest(message);
    request->setBody(NyxSharedPtr<NyxStream>(new KALOBufferStream(body)));
    return request;
}

void KALOHttpCsTransport::establishGetChannel()
{
    std::string body;
    {
        std::lock_guard<NyxMutex> const locked(*m_lock);
        // Until the greeting's answer has brought an id there is nothing to hash, so no server
        // post is started and the call ends quietly. requestSucceeded tries again after later
        // client posts.
        if (!m_secret || !m_sessionIdString)
            return;
        int const counter = m_requestCounter++;
        body = "<Session";
        body.reserve(256);
        attribute(body, "Payload", "no");
        attribute(body, "Channel", "ServerPost");
        attribute(body, "SessionId", sessionIdText());
        attribute(body, "ClientCounter", std::to_string(counter));
        // The counter of the server's side starts at -1, meaning no answer has carried one yet,
        // and the attribute is then left out. After an answer with 12 the next server post sends
        // ServerSeqno 12.
        if (m_serverSeqno >= 0)
            attribute(body, "ServerSeqno", std::to_string(m_serverSeqno));
        std::string const hash = requestHash(counter, sessionIdText(), secretText(), "ServerPost");
        if (hash.empty())
            return;
        attribute(body, "ClientHash", hash);
        body += closing;
        body += "</Session>";
    }
    NyxSharedPtr<OrvHTTPRequest> const request = createHttpRequest(NyxSharedPtr<KALOMessage const>());
    request->setBody(NyxSharedPtr<NyxStream>(new KALOBufferStream(bufferOf(body))));
    // Replaces any earlier server post. An answer that still arrives for the old one no longer
    // matches a holder in answerFromClient and is not parsed.
    m_serverPost = NyxSharedPtr<KALOHttpCsRequestHolder>(new KALOHttpCsRequestHolder(
        NyxSharedPtr<KALOMessage>(), request, m_configurator, NyxWeakPtr<KALOHttpCsTransport>(this), m_retryLimit));
    m_serverPost->listener = NyxWeakPtr<NyxEventListener>(this);
    NyxError error;
    m_serverPost->execute(error);
}

// ---- transport: answers ------------------------------------------------------------------------

bool KALOHttpCsTransport::parseMessageData(char const* bytes, std::size_t length)
{
    KALOHttpCsAnswer const answer = KALOHttpCsAnswerReader::read(bytes, length, m_sessionIdString, m_sessionID, m_logger);
    // The first id string is kept for the whole session; the numeric id is taken only along with
    // it, so the two stay a pair.
    if (answer.newSessionId && !m_sessionIdString) {
        m_sessionIdString = answer.newSessionId;
        if (answer.numericSessionId)
            setSessionID(*answer.numericSessionId);
    }
    if (answer.serverSeqno)
        m_serverSeqno = *answer.serverSeqno;
    for (KALOHttpCsAnswer::Packet const& packet : answer.packets) {
        count(HeadersRead);
        count(packet.validCommand ? ValidPackets : InvalidPackets);
        if (!packet.validCommand)
            count(InvalidServiceCode);
        KALOMessageHeader header = packet.header;
        // The transport's own id replaces the one read from the packet. It is read after the block
        // above, so packets in the first answer already carry the new id.
        header.sessionId = m_sessionID;
        KALOChunkCollector::Payload const whole =
            m_chunkCollector ? m_chunkCollector->processChunk(header, reinterpret_cast<char const*>(packet.payload->buffer()), packet.payload->length(),
                                                              NyxSharedPtr<KALOTransport>(this))
                             : KALOChunkCollector::Payload();
        // Without a collector, as before beginSession, the payload is empty and the packet yields
        // no message.
        if (!whole)
            continue;
        NyxSharedPtr<KALOMessage> const message(new KALOMessage());
        char const* const payload = whole.bytes.data();
        message->setFromData(header, payload, m_logger, whole.bytes.size());
        logMessage(header, payload, 0);
        // Done before the message is posted, so a listener that answers it with a new message
        // already sends the new cookies. The user id stored here is also one of the conditions for
        // starting the server post.
        if (header.service == SVC_PRELOGIN_DATA) {
            storeMainUserIdFromCurrentMessage(*message);
            storeCookiesFromCurrentMessage(*message);
        }
        postEvent(OrvTE_PacketReceived, message, 0);
    }
    // Comes after the loop, so packets in the same answer are still handed on before the session
    // ends.
    if (answer.invalidRequest) {
        endSession();
        postEvent(OrvTE_Disconnect, nullptr, 0);
    }
    return answer.accepted;
}

void KALOHttpCsTransport::storeCookiesFromCurrentMessage(KALOMessage const& message)
{
    for (unsigned int i = 0; i < message.fieldCount(); ++i) {
        if (message.getFieldTypeAt(i) != KALO_FLD_COOKIE)
            continue;
        std::string_view const value = message.fieldBytesAt(i);
        // The value is a letter, a tab and the cookie: "T" tab "z=1" stores z=1. The size test
        // comes first and guards the index; a value with nothing after the tab is skipped and
        // leaves the old cookie in place.
        if (value.size() <= 2 || value[1] != '\t')
            continue;
        NyxSharedPtr<NyxString> const cookie = NyxString::make(value.data() + 2, static_cast<unsigned int>(value.size() - 2));
        if (value[0] == 'T')
            m_tCookie = cookie;
        else if (value[0] == 'O')
            m_oCookie = cookie;
    }
}

void KALOHttpCsTransport::storeMainUserIdFromCurrentMessage(KALOMessage const& message)
{
    // The loop runs to the end, so with several such fields the last one counts.
    for (unsigned int i = 0; i < message.fieldCount(); ++i)
        if (message.getFieldTypeAt(i) == KALO_FLD_USER_ID)
            m_mainUserId = message.getFieldValueAt(i);
}

// ---- transport: request cycle -------------------------------------------------------------------

void KALOHttpCsTransport::stopTimer(NyxSharedPtr<NyxTimer>& timer)
{
    if (timer)
        timer->stop();
    // The null pointer is also the mark of a stopped timer: processEvent tests it to ignore an
    // event that arrives after the stop.
    timer.reset();
}

// A running timer starts over; a missing one is made.
void KALOHttpCsTransport::startTimer(NyxSharedPtr<NyxTimer>& timer, char const* code, double seconds)
{
    if (timer)
        timer->stop();
    else
        timer = NyxSharedPtr<NyxTimer>(new NyxTimer(NyxWeakPtr<NyxEventListener>(this), code, 0));
    timer->setIntervalSeconds(seconds);
    timer->start();
}

NyxSharedPtr<KALOHttpClient> KALOHttpCsTransport::takeClient()
{
    // A reused client keeps the settings from when it was made, so a new setMaxAnswerSize value
    // applies to clients made from then on.
    if (!m_endedClients.empty()) {
        NyxSharedPtr<KALOHttpClient> const client = std::move(m_endedClients.back());
        m_endedClients.pop_back();
        return client;
    }
    NyxSharedPtr<KALOHttpClient> const client =
        m_configurator ? m_configurator->createHttpClient(logger()) : NyxSharedPtr<KALOHttpClient>(new KALOHttpClient(logger()));
    client->setMaxBodySize(maxAnswerSize());
    client->setReportsProgress(false);
    return client;
}

void KALOHttpCsTransport::renewServerPost()
{
    // Cleared first, so that no old holder remains as the standing post if establishGetChannel
    // returns early.
    m_serverPost.reset();
    establishGetChannel();
}

bool KALOHttpCsTransport::sendMessage(NyxSharedPtr<KALOMessage> message)
{
    if (!message)
        return false;
    // The message itself is never sent and gets no SendSucceeded event; a fresh server post does
    // its work, and the result is true even if none could be started yet.
    if (message->header.service == SVC_KEEP_ALIVE) {
        logf(NyxLogLevel::DetailedDebug, "KALOHttpCsTransport::sendMessage: skipping sending SVC_KEEP_ALIVE, resetting "
                                         "POST SERVER channel instead...");
        renewServerPost();
        return true;
    }
    if (!KALOTransport::sendMessage(message))
        return false;
    // The cookies of this message replace the stored ones before its request is built, so it
    // travels with them itself. A missing field clears the cookie instead of leaving the one from
    // an earlier login.
    if (message->header.service == SVC_USER_LOGIN_2) {
        m_oCookie = message->getFieldExists(KALO_FLD_LOGIN_O_COOKIE) ? message->getField(KALO_FLD_LOGIN_O_COOKIE)
                                                                      : NyxString::make("");
        m_tCookie = message->getFieldExists(KALO_FLD_LOGIN_T_COOKIE) ? message->getField(KALO_FLD_LOGIN_T_COOKIE)
                                                                      : NyxString::make("");
    }
    message->header.sessionId = m_sessionID;
    NyxSharedPtr<KALOHttpCsRequestHolder> const holder(new KALOHttpCsRequestHolder(
        message, NyxSharedPtr<OrvHTTPRequest>(), m_configurator, NyxWeakPtr<KALOHttpCsTransport>(this), m_retryLimit));
    // m_clientPost stays set while a retry is being waited for, so later messages queue up behind
    // it and keep their order.
    if (!m_clientPost)
        doSendMessage(holder);
    else
        m_sendQueue.push_back(holder);
    return true;
}

void KALOHttpCsTransport::doSendMessage(NyxSharedPtr<KALOHttpCsRequestHolder> const& holder)
{
    if (logs(NyxLogLevel::Debug))
        logf(NyxLogLevel::Debug, "Initiating HTTP request for message %s", nameOf(*holder->message).c_str());
    holder->listener = NyxWeakPtr<NyxEventListener>(this);
    m_clientPost = holder;
    NyxError error;
    holder->execute(error);
    // The time-out runs only for a request that has started. If the start failed, retryRequest
    // sets its own timer, and a time-out left over from the last try would count the same failure
    // twice.
    stopTimer(m_messageTimeoutTimer);
    if (!failed(error))
        startTimer(m_messageTimeoutTimer, MessageTimeoutEvent, messageTimeoutSeconds);
    else
        retryRequest(holder, error);
}

void KALOHttpCsTransport::processEvent(NyxSharedPtr<NyxEvent> event)
{
    char const* const code = event->eventCode();
    logf(NyxLogLevel::Debug, "KALOHttpCsTransport::processEvent: %s", code);
    if (code == KALOHttpClient::SuccessEvent || code == KALOHttpClient::FailureEvent) {
        answerFromClient(event);
    } else if (code == NyxNetworkInterfaceWatcher::InterfaceChangedEvent) {
        renewServerPost();
    } else if (code == GetChannelRetryTimer) {
        stopTimer(m_serverPostRetryTimer);
        renewServerPost();
    } else if (code == PostChannelRetryTimer) {
        if (m_clientPostRetryTimer) {
            // A copy of its own, because doSendMessage assigns to m_clientPost while it still uses
            // the reference passed to it.
            NyxSharedPtr<KALOHttpCsRequestHolder> const holder = m_clientPost;
            stopTimer(m_clientPostRetryTimer);
            if (holder)
                doSendMessage(holder);
        }
    } else if (code == MessageTimeoutEvent) {
        if (m_messageTimeoutTimer && m_clientPost)
            retryRequest(m_clientPost, KALO_NetworkFailure);
    }
}

void KALOHttpCsTransport::answerFromClient(NyxSharedPtr<NyxEvent> const& event)
{
    NyxSharedPtr<KALOHttpClient> const client = event->eventSource().makeStrong().dynamicCast<KALOHttpClient>();
    if (!client)
        return;
    NyxSharedPtr<KALOHttpCsRequestHolder> holder;
    // The client's identity is the only link between an event and its request. The local holder
    // also keeps the request alive when parsing the answer ends the session and clears both
    // members.
    if (m_clientPost && m_clientPost->client.get() == client.get()) {
        holder = m_clientPost;
        stopTimer(m_messageTimeoutTimer);
    } else if (m_serverPost && m_serverPost->client.get() == client.get()) {
        holder = m_serverPost;
    }
    if (!holder) {
        // After endSession, late answers are expected, so they are dropped without a log entry.
        if (m_sessionActive) {
            NyxError ignored;
            NyxSharedPtr<NyxBuffer<char>> const body = client->body(ignored);
            logf(NyxLogLevel::Error, "Unable to match response to any of the sent requests: %s",
                 body ? bytesOf(body).c_str() : "<unavailable>");
        }
        return;
    }
    NyxError error;
    if (event->eventCode() == KALOHttpClient::SuccessEvent) {
        error = processHttpResponse(client);
    } else {
        auto const carried = event->eventData().dynamicCast<NyxEventDataHolder<NyxError>>();
        // A failure event that carries no error, or a success value, still has to count as a
        // failure, hence the general error in its place.
        error = carried && failed(carried->m_value) ? carried->m_value : NyxError(NyxCommonErrors::FND_commonUnknownError);
    }
    if (!failed(error))
        requestSucceeded(holder);
    else if (error == KALO_ProxyAuthenticationFailed)
        requestFailed(holder, error);
    else
        retryRequest(holder, error);
}

NyxError KALOHttpCsTransport::processHttpResponse(NyxSharedPtr<KALOHttpClient> const& client)
{
    NyxError error;
    int const status = client->code(error);
    if (failed(error))
        return error;
    // Only 200 counts as success; any other status, redirects included, is returned as a protocol
    // error and leads to a retry.
    if (status != 200) {
        logf(NyxLogLevel::Error, "HTTP transport: received unexpected HTTP status code %d from server", status);
        return NyxCommonErrors::FND_netProtocolError;
    }
    NyxSharedPtr<NyxBuffer<char>> const body = client->body(error);
    if (!failed(error) && body && m_sessionActive)
        parseMessageData(body->data(), body->length());  // an answer that does not parse fails nothing
    return {};
}

// If the answer ended the session, holder matches neither member any more and no further request
// is started here.
void KALOHttpCsTransport::requestSucceeded(NyxSharedPtr<KALOHttpCsRequestHolder> const& holder)
{
    // Its request has ended, and with it every event of the client: the next request may run on it.
    if (holder->client) {
        holder->client->resetAll();
        m_endedClients.push_back(std::move(holder->client));
    }
    if (holder == m_clientPost) {
        if (logs(NyxLogLevel::Debug))
            logf(NyxLogLevel::Debug, "Succeeded in sending message %s", nameOf(*holder->message).c_str());
        stopTimer(m_messageTimeoutTimer);
        postEvent(OrvTE_SendSucceeded, holder->message, 0);
        // Cleared before the next message is sent, which then takes this place and can run on the
        // client just put back.
        m_clientPost.reset();
        if (!m_sendQueue.empty()) {
            NyxSharedPtr<KALOHttpCsRequestHolder> const next = m_sendQueue.front();
            m_sendQueue.pop_front();
            doSendMessage(next);
        }
        // The answer was parsed before this point, so the very answer that completes the id string
        // and the user id can start the server post.
        if (!m_serverPost && m_sessionIdString && m_mainUserId)
            establishGetChannel();
    } else if (holder == m_serverPost) {
        renewServerPost();
    }
}

void KALOHttpCsTransport::retryRequest(NyxSharedPtr<KALOHttpCsRequestHolder> const& holder, NyxError const& error)
{
    if (!holder)
        return;
    // Counts failures, not sends: with a limit of 3 the first three failures lead to another try
    // and the fourth gives up, four sends in all. The retried server post is a new holder, whose
    // count starts at zero.
    if (++holder->attempts > holder->retryLimit) {
        requestFailed(holder, error);
        return;
    }
    // Makes execute build the request again, with a new counter and hash and the cookies of that
    // moment.
    if (holder->message)
        holder->request.reset();
    if (!m_sessionActive) {
        requestFailed(holder, error);
        return;
    }
    if (holder->message)
        logf(NyxLogLevel::Warn, "Problems sending message %s, retrying in %d ms", nameOf(*holder->message).c_str(),
             static_cast<int>(retrySeconds * 1000));
    if (holder == m_clientPost)
        startTimer(m_clientPostRetryTimer, PostChannelRetryTimer, retrySeconds);
    else
        startTimer(m_serverPostRetryTimer, GetChannelRetryTimer, retrySeconds);
}

// A final failure on either channel ends the whole session, since neither can carry the protocol
// alone.
void KALOHttpCsTransport::requestFailed(NyxSharedPtr<KALOHttpCsRequestHolder> const& holder, NyxError const& error)
{
    if (holder == m_clientPost) {
        logf(NyxLogLevel::Warn, "Failed to send message %s, notifying the client", nameOf(*holder->message).c_str());
        postEvent(OrvTE_SendFailed, NyxSharedPtr<NyxObject>(new MessageFailureInfo(holder->message, error)), 0);
        // Cleared before endSession, which would otherwise report the same message again as
        // cancelled. On the time-out path holder refers to m_clientPost itself and is null from
        // here on, so it must not be used below.
        m_clientPost.reset();
    }
    endSession();
    postEvent(OrvTE_Disconnect, nullptr, 0);
}
