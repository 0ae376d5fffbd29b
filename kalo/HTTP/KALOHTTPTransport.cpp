#include "kalo/HTTP/KALOHTTPTransport.h"

#include "http/OrvHTTPRequest.h"
#include "http/OrvHTTPURL.h"
#include "kalo/Core/KALOErrors.h"
#include "kalo/Core/KALOProtocolConstants.h"
#include "kalo/Core/KALORawPacketBuilder.h"
#include "kalo/HTTP/NyxHTTPText.h"
#include "kalo/Transport/KALOTransportConfigurator.h"
#include "kalo/Transport/KALOTransportEvents.h"
#include "nyx/Errors/NyxCommonErrors.h"
#include "nyx/Network/NyxTCPConnection.h"
#include "nyx/Streams/NyxBufferStream.h"

#include <deque>

namespace {

char const* const statusFeedback = "HTTPStatusPollingInterval";
char const* const messageFeedback = "HTTPMsgPollingInterval";

bool hasText(NyxSharedPtr<NyxString> const& text) { return text && !text->isEmpty(); }

}  // namespace

KALOHTTPTransport::KALOHTTPTransport() = default;

KALOHTTPTransport::~KALOHTTPTransport() = default;

NyxSharedPtr<NyxString const> KALOHTTPTransport::loggingName() const {
    return NyxString::make("com.kalo.transport.http");
}

void KALOHTTPTransport::setCookies(NyxSharedPtr<NyxString> const& tCookie, NyxSharedPtr<NyxString> const& orvCookie) {
    m_tCookie = tCookie;
    m_orvCookie = orvCookie;
}

void KALOHTTPTransport::setCookieList(std::set<NyxSharedPtr<NyxString>, NyxString::less> const& cookies) {
    m_cookieList.assign(cookies.begin(), cookies.end());
}

std::string KALOHTTPTransport::cookieText() const {
    std::string text;
    auto const add = [&text](std::string const& part) { text += (text.empty() ? "" : "; ") + part; };
    if (hasText(m_tCookie))
        add("T=" + utf8Of(m_tCookie));
    if (hasText(m_orvCookie))
        add("O=" + utf8Of(m_orvCookie));
    for (auto const& entry : m_cookieList)
        add(utf8Of(entry));
    return text;
}

void KALOHTTPTransport::beginSession(NyxError& error) {
    if (error != NyxError())
        return;
    if (!m_connectionString) {
        logf(NyxLogLevel::Error, "KALOHTTPTransport::beginSession(): missing connection string");
        error = NyxError(NyxCommonErrors::FND_commonInvalidParameter);
        return;
    }
    NyxSharedPtr<NyxString> host;
    unsigned short port = 0;
    NyxTCPConnection::parseConnectionString(m_connectionString, host, port, error);
    if (error != NyxError())
        return;
    m_host = host;
    postEvent(OrvTE_Connect, nullptr, 0);
    m_connected = 1;
}

void KALOHTTPTransport::endSession() {
    m_connected = 0;
    if (!m_rateLimiter)
        return;
    std::deque<NyxSharedPtr<KALOMessage>> queued;
    m_rateLimiter->flushQueuedMessages(queued);
    for (auto const& message : queued)
        sendEvent(OrvTE_SendFailed, NyxSharedPtr<NyxObject>(new MessageFailureInfo(message, KALO_OperationCancelled)),
                  0);
}

NyxSharedPtr<NyxBuffer<char>> KALOHTTPTransport::makeNetPacket(NyxSharedPtr<KALOMessage const> message) {
    std::uint32_t measured = 0;
    return message ? KALORawPacketBuilder::makePacket(*message, m_headerByteOrder, measured) : nullptr;
}

bool KALOHTTPTransport::sendMessage(NyxSharedPtr<KALOMessage> message) {
    if (!message || !m_host || !KALOTransport::sendMessage(message))
        return false;
    if (!m_configurator) {
        logf(NyxLogLevel::Error, "KALOHTTPTransport::sendMessage(): no transport configurator");
        return false;
    }
    if (message->header.service == SVC_USER_LOGIN_2) {
        m_orvCookie = message->getField(KALO_FLD_LOGIN_O_COOKIE);
        m_tCookie = message->getField(KALO_FLD_LOGIN_T_COOKIE);
    }
    if (m_mainUserID)
        message->appendField(KALO_FLD_USER_NAME, m_mainUserID);
    if (hasText(m_webID))
        message->appendField(KALO_FLD_WEB_ID, m_webID);
    message->header.sessionId = m_sessionID;
    NyxSharedPtr<NyxBuffer<char>> const packet = makeNetPacket(message);
    if (!packet) {
        logf(NyxLogLevel::Error, "KALOHTTPTransport::sendMessage(): Message %s size %d exceeds maximum",
             nameOf(*message).c_str(), static_cast<int>(KALORawPacketBuilder::measure(*message)));
        return false;
    }
    logMessage(packet->data(), static_cast<int>(packet->length()), 1);
    NyxSharedPtr<NyxString> host;
    unsigned short port = 0;
    NyxError error;
    NyxTCPConnection::parseConnectionString(m_connectionString, host, port, error);
    if (error != NyxError()) {
        logf(NyxLogLevel::Error, "sendMessage: parseConnectionString(\"%s\") failed, aborting...",
             utf8Of(m_connectionString).c_str());
        return false;
    }
    if (m_currentMessage && m_currentMessage != message) {
        // The message in flight is given up for the new one, and says so.
        postEvent(OrvTE_SendFailed, NyxSharedPtr<NyxObject>(new MessageFailureInfo(m_currentMessage, KALO_OperationCancelled)),
                  0);
        clearRequest();
    }
    NyxSharedPtr<OrvHTTPURL> const url(new OrvHTTPURL());
    url->setScheme(NyxString::make(urlScheme()));
    url->setHost(host);
    url->setPort(port);
    url->setPath(m_postResource && !m_postResource->isEmpty() ? m_postResource
                                                               : NyxSharedPtr<NyxString const>(NyxString::make("/")));
    NyxSharedPtr<OrvHTTPRequest> const request = m_configurator->createHttpRequest(url);
    request->setBody(NyxSharedPtr<NyxStream>(new NyxBufferStream<char>(packet->data(), packet->length())));
    request->setMethod("POST");
    std::string const cookies = cookieText();
    if (!cookies.empty())
        request->setHeader(NyxString::make("Cookie"), NyxString::make(cookies.c_str()));
    m_currentMessage = message;
    m_request.reset(new KALOHTTPRequestHolder(request));
    NyxSharedPtr<KALOHttpClient> const client = m_configurator->createHttpClient(m_logger);
    client->setListener(NyxWeakPtr<NyxEventListener>(this));
    client->execute(request, error);
    if (error != NyxError()) {
        retry(error);
        return false;
    }
    m_request->client = client;
    return true;
}

void KALOHTTPTransport::processEvent(NyxSharedPtr<NyxEvent> event) {
    char const* const code = event->eventCode();
    logf(NyxLogLevel::Debug, "KALOHTTPTransport::processEvent: %s", code);
    NyxSharedPtr<KALOHttpClient> const client = event->eventSource().makeStrong().dynamicCast<KALOHttpClient>();
    if (!client || !m_request || client != m_request->client)
        return;  // an abandoned request, or not one of ours
    if (code == KALOHttpClient::FailureEvent) {
        retry(NyxError(KALO_NetworkFailure));
        return;
    }
    if (code != KALOHttpClient::SuccessEvent)
        return;
    NyxError error;
    int const status = client->code(error);
    // Only an answer of the server counts: a proxy's or a portal's page is a failed attempt.
    if (error == NyxError() && status != 200) {
        logf(NyxLogLevel::Warn, "KALOHTTPTransport: the answer's status is %d", status);
        error = NyxError(NyxCommonErrors::FND_netProtocolError);
    }
    NyxSharedPtr<NyxBuffer<char>> const body = error == NyxError() ? client->body(error) : nullptr;
    if (error != NyxError()) {
        retry(error);
        return;
    }
    if (body && body->data())
        parseAnswer(body->data(), body->length());
    succeed();
}

void KALOHTTPTransport::parseAnswer(char const* bytes, std::size_t length) {
    if (length <= KALOMessageHeader::SIZE)
        return;
    auto const* const word = reinterpret_cast<unsigned char const*>(bytes);
    applyControlWord(word);
    std::size_t position = 4;
    for (unsigned int packet = 0; packet < word[0]; ++packet) {
        if (length - position < KALOMessageHeader::SIZE) {
            logf(NyxLogLevel::Warn, "KALOHTTPTransport: The current content length is less than the packet length.");
            return;
        }
        KALOMessageHeader header = KALOMessageHeader::readWire(word + position);
        if (!KALOMessage::sanityCheckHeader(header, m_logger)) {
            logf(NyxLogLevel::Warn, "KALOHTTPTransport: The current message is invalid.");
            return;
        }
        if (length - position < KALOMessageHeader::SIZE + header.length) {
            logf(NyxLogLevel::Warn, "KALOHTTPTransport: The current content length is less than the packet length.");
            return;
        }
        logMessage(bytes + position, static_cast<int>(KALOMessageHeader::SIZE + header.length), 0);
        deliver(header, bytes + position + KALOMessageHeader::SIZE, header.length);
        position += KALOMessageHeader::SIZE + header.length;
    }
}

void KALOHTTPTransport::applyControlWord(unsigned char const* word) {
    unsigned int const minutes = word[1];
    unsigned int const seconds = word[2] + 256u * word[3];
    unsigned int const oldStatus = m_statusPollingInterval;
    if (minutes == 0) {
        if (m_statusIntervalFromServer) {
            m_statusIntervalFromServer = 0;
            m_statusPollingInterval = 300;
        }
    } else if (minutes != m_statusPollingInterval / 60) {
        m_statusPollingInterval = minutes * 60;
        m_statusIntervalFromServer = 1;
    }
    if (m_statusPollingInterval != oldStatus) {
        logf(NyxLogLevel::Info, "Connection feedback: changing status polling interval from %u to %u sec.", oldStatus,
             m_statusPollingInterval);
        feedback(statusFeedback, m_statusPollingInterval);
    }
    unsigned int const oldMessage = m_messagePollingInterval;
    if (seconds == 0) {
        if (m_messageIntervalFromServer) {
            m_lastServerMessageInterval = 2;
            m_messagePollingInterval = std::min(m_messagePollingInterval, 5u);
            m_messageIntervalFromServer = 0;
        }
    } else if (seconds != m_lastServerMessageInterval) {
        m_lastServerMessageInterval = seconds;
        m_messagePollingInterval = seconds;
        m_messageIntervalFromServer = 1;
    }
    if (m_messagePollingInterval != oldMessage) {
        logf(NyxLogLevel::Info, "Connection feedback: changing message polling interval from %u to %u sec.",
             oldMessage, m_messagePollingInterval);
        feedback(messageFeedback, m_messagePollingInterval);
    }
}

void KALOHTTPTransport::feedback(char const* name, unsigned int seconds) {
    postEvent(OrvTE_ConnectionFeedback, NyxString::make(name), seconds);
}

void KALOHTTPTransport::deliver(KALOMessageHeader header, char const* payload, std::size_t length) {
    if (header.status == SVC_STATUS_CHUNKING) {
        std::size_t const kept = length > 0 && payload[length - 1] == 0 ? length - 1 : length;
        m_chunks.append(payload, kept);
        m_chunking = true;
        return;
    }
    NyxSharedPtr<KALOMessage> const message(new KALOMessage());
    if (m_chunking) {
        m_chunks.append(payload, length);
        if (m_chunks.size() > KALOMessageHeader::LENGTH_NUMERIC_LIMIT) {
            // A whole that its header cannot count: dropped rather than cut.
            logf(NyxLogLevel::Warn, "KALOHTTPTransport: The current message is invalid.");
            m_chunks.clear();
            m_chunking = false;
            return;
        }
        header.length = static_cast<std::uint16_t>(m_chunks.size());
        message->setFromData(header, m_chunks.data(), m_logger, header.length);
        message->setChunked(1);
        m_chunks.clear();
        m_chunking = false;
    } else {
        message->setFromData(header, payload, m_logger, static_cast<unsigned int>(length));
    }
    message->header.sessionId = m_sessionID;
    if (header.service == SVC_USER_LOGIN || header.service == SVC_PRELOGIN_DATA)
        learnFrom(*message);
    postEvent(OrvTE_PacketReceived, message, 0);
}

void KALOHTTPTransport::learnFrom(KALOMessage const& message) {
    bool const prelogin = message.header.service == SVC_PRELOGIN_DATA;
    for (unsigned int i = 0; i < message.fieldCount(); ++i) {
        unsigned int const key = message.getFieldTypeAt(i);
        if (key == KALO_FLD_WEB_ID)
            m_webID = message.getFieldValueAt(i);
        else if (prelogin && key == KALO_FLD_USER_ID)
            m_mainUserID = message.getFieldValueAt(i);
        else if (prelogin && key == KALO_FLD_COOKIE) {
            std::string const text = utf8Of(message.getFieldValueAt(i));
            if (text.size() > 2 && text[1] == '\t' && (text[0] == 'T' || text[0] == 'O'))
                (text[0] == 'T' ? m_tCookie : m_orvCookie) = NyxString::make(text.substr(2).c_str());
        }
    }
}

void KALOHTTPTransport::succeed() {
    NyxSharedPtr<KALOMessage> const message = m_currentMessage;
    clearRequest();
    postEvent(OrvTE_SendSucceeded, message, 0);
}

void KALOHTTPTransport::retry(NyxError const& error) {
    if (++m_retryCount > m_maxRetries) {
        fail(error);
        return;
    }
    m_request.reset();
    postEvent(OrvTE_RetryQueueMessage, m_currentMessage, 1);
}

void KALOHTTPTransport::fail(NyxError const& error) {
    NyxSharedPtr<KALOMessage> const message = m_currentMessage;
    clearRequest();
    postEvent(OrvTE_SendFailed, NyxSharedPtr<NyxObject>(new MessageFailureInfo(message, error)), 0);
}

void KALOHTTPTransport::clearRequest() {
    m_retryCount = 0;
    m_currentMessage.reset();
    m_request.reset();
}
