/*
 * Holds what transports have in common: the named logger, the connection string, the statistics
 * counters and the test made before a message is sent. Derived classes steer it through
 * loggingName, which names the logger, and isNetworkConnected, which decides the result of
 * sendMessage. Until initLogger has set m_logger, the logMessage methods do nothing. Their packet
 * and header forms both end in the labelled form, where the payload passes through maskedPayload
 * before it is written.
 */
#include "kalo/Transport/KALOTransport.h"

#include "kalo/Core/KALORawPacketBuilder.h"
#include "nyx/Errors/NyxCommonErrors.h"
#include "kalo/Util/KALOLogging.h"

#include "kalo/Util/KALOStringConversions.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

char const* const ITransport::OrvTE_Connect = "ITransport::OrvTE_Connect";
char const* const ITransport::OrvTE_Disconnect = "ITransport::OrvTE_Disconnect";
char const* const ITransport::OrvTE_ConnectionFailed = "ITransport::OrvTE_ConnectionFailed";
char const* const ITransport::OrvTE_PacketReceived = "ITransport::OrvTE_PacketReceived";
char const* const ITransport::OrvTE_SendSucceeded = "ITransport::OrvTE_SendSucceeded";
char const* const ITransport::OrvTE_SendFailed = "ITransport::OrvTE_SendFailed";
char const* const ITransport::OrvTE_ResendMessage = "ITransport::OrvTE_ResendMessage";
char const* const ITransport::OrvTE_RetryQueueMessage = "ITransport::OrvTE_RetryQueueMessage";
char const* const ITransport::OrvTE_ConnectionFeedback = "ITransport::OrvTE_ConnectionFeedback";
char const* const ITransport::OrvTE_Error = "ITransport::OrvTE_Error";

KALOTransport::KALOTransport() = default;

KALOTransport::~KALOTransport()
{
    if (m_timer)
        m_timer->stop();
}

void KALOTransport::setConnectionString(NyxSharedPtr<NyxString const> connection)
{
    // A null argument clears the stored string; KALORawTransport::beginSession then refuses to
    // open a new connection.
    m_connectionString = connection ? NyxString::make(connection) : NyxSharedPtr<NyxString>();
}

// Overwrites an error passed in, whereas KALORawTransport::beginSession returns early on one.
void KALOTransport::beginSession(NyxError& error) { error = NyxError(NyxCommonErrors::FND_none); }

void KALOTransport::initLogger(NyxSharedPtr<NyxLogLogger> parent, NyxSharedPtr<NyxString> suffix)
{
    m_loggerSuffix = suffix;
    std::string name = UTF8Text(loggingName());
    // A suffix "a" on the raw transport gives "com.kalo.transport.raw:a"; an empty or null one
    // adds no colon.
    if (suffix && !suffix->isEmpty())
        name += ":" + UTF8Text(suffix);
    m_logger = KALONamedLogger(name, parent);
}

std::string KALOTransport::nameOf(KALOMessage const& message) const
{
    return UTF8Text(KALOMessage::commandToString(message.header.service)) + "-" +
           UTF8Text(KALOMessage::statusToString(message.header.status));
}

bool KALOTransport::sendMessage(NyxSharedPtr<KALOMessage> message)
{
    bool const connected = isNetworkConnected();
    // A null message turns the call into a plain question about the connection. With a message,
    // too, nothing is written here: the result tells the derived class whether to go on.
    if (!message)
        return connected;
    if (connected) {
        if (m_logger && m_logger->isDebugEnabled())
            m_logger->debug(message->printPacket(1));
    } else {
        logf(NyxLogLevel::Error, "sendMessage(): Attempt to send message %s in disconected state",
             nameOf(*message).c_str());
    }
    return connected;
}

void KALOTransport::getStats(unsigned int& headersRead, unsigned int& validPackets, unsigned int& invalidPackets,
                             unsigned int& invalidLength, unsigned int& invalidService, unsigned int& invalidHeader,
                             unsigned int& strayBytes, unsigned int& gapZeros, unsigned int& gapSignature,
                             unsigned int& gapUnknown)
{
    // The order must match the counter indices, as m_counters[i] is added to out[i].
    unsigned int* out[CounterCount] = {&headersRead, &validPackets, &invalidPackets, &invalidLength, &invalidService,
                                       &invalidHeader, &strayBytes, &gapZeros, &gapSignature, &gapUnknown};
    for (int i = 0; i < CounterCount; ++i)
        *out[i] += m_counters[i];
    clearStatCounters();
}

void KALOTransport::clearStatCounters() { std::fill(std::begin(m_counters), std::end(m_counters), 0u); }

void KALOTransport::logMessage(NyxSharedPtr<NyxString const> label, KALOMessageHeader const& header, char const* data,
                               int length)
{
    if (!m_logger || !m_logger->isInfoEnabled() || !data)
        return;
    // A negative length means text that may end at a null, searched for within header.length bytes
    // only. With a header length of 10 and "abc" plus a null, the size is 3.
    unsigned int const size =
        length < 0 ? static_cast<unsigned int>(::strnlen(data, header.length)) : static_cast<unsigned int>(length);
    char line[160];
    std::snprintf(line, sizeof line, " type = %u, status = %d, vendorId = %u, len = %u, data = ", unsigned(header.service),
                  int(header.status), unsigned(header.vendorId), unsigned(header.length));
    std::string const text = UTF8Text(label) + line;
    std::string const masked = KALOMessage::maskedPayload(data, size);
    m_logger->info(NyxString::make(text.c_str()), masked.data(), static_cast<int>(masked.size()));
}

void KALOTransport::logMessage(KALOMessageHeader const& header, char const* data, int sent)
{
    if (!m_logger || !m_logger->isInfoEnabled())
        return;
    logMessage(NyxSharedPtr<NyxString const>(NyxString::make(sent ? "Sent:" : "Recv:")), header, data, -1);
}

void KALOTransport::logMessage(char const* packet, int length, int sent)
{
    // A packet shorter than a header is skipped, so readWire has all its bytes and the subtraction
    // below cannot go negative.
    if (!m_logger || !m_logger->isInfoEnabled() || !packet || length < int(KALOMessageHeader::SIZE))
        return;
    KALOMessageHeader const header = KALOMessageHeader::readWire(reinterpret_cast<unsigned char const*>(packet));
    char const* payload = packet + KALOMessageHeader::SIZE;
    // The smaller of the announced and the present length counts: a header that says 30 with 20
    // bytes behind it gives 20, so the search for a null stays inside the packet.
    std::size_t const available = std::min<std::size_t>(header.length, length - KALOMessageHeader::SIZE);
    logMessage(NyxSharedPtr<NyxString const>(NyxString::make(sent ? "Sent:" : "Recv:")), header, payload,
               static_cast<int>(::strnlen(payload, available)));
}
