/*
 * Runs one connection from the events that reach processEvent: a read event cuts the stream into a
 * header and then a payload, over and over, and a write event goes on with the packet at the front
 * of m_sendQueue. Reading and writing share the session state, which closeSession resets as a
 * whole: read phase, session ID, port check timer and queue. initialize must supply the connection
 * before beginSession or sendMessage can do anything. Results leave as posted events, except that
 * endSession delivers the failures of queued messages before it returns.
 */
#include "kalo/Transport/KALORawTransport.h"

#include "kalo/Core/KALOErrors.h"
#include "kalo/Core/KALORawPacketBuilder.h"
#include "kalo/Transport/KALOTransportEvents.h"
#include "nyx/Common/NyxHexDump.h"
#include "nyx/Errors/NyxCommonErrors.h"
#include "nyx/Network/NyxNetworkInterfaceWatcher.h"
#include "nyx/Network/NyxTCPConnection.h"

#include "kalo/Util/KALOStringConversions.h"

#include <cstring>

// processEvent compares event codes by address, not by text, so the timer has to be created with
// this very constant.
char const* const KALORawTransport::PortCheckTimer = "KALORawTransport::PortCheckTimer";

namespace {

// The returned pointer belongs to the dump. Callers pass a temporary that lives until the end of
// the log call, so the text must not be kept beyond it.
char const* hexText(NyxSharedPtr<NyxBuffer<char>> const& dump) { return dump && dump->data() ? dump->data() : ""; }

}  // namespace

KALORawTransport::KALORawTransport() = default;

KALORawTransport::~KALORawTransport()
{
    // Destruction does not go through closeSession: messages still queued get no report here, so
    // an owner that needs those reports calls endSession first.
    watchInterfaces(false);
    if (m_portCheckTimer)
        m_portCheckTimer->stop();
}

NyxSharedPtr<NyxString const> KALORawTransport::loggingName() const
{
    static NyxSharedPtr<NyxString const> const name(NyxString::make("com.kalo.transport.raw"));
    return name;
}

void KALORawTransport::initialize(NyxSharedPtr<NyxNetworkConnection> connection)
{
    m_connection = std::move(connection);
    if (!m_connection)
        return;
    m_connection->setListener(NyxWeakPtr<NyxEventListener>(static_cast<NyxEventListener*>(this)));
    // A message whose last byte went out is reported at once: only a write cut short waits for
    // the connection's write event.
    m_connection->setWriteEventsWanted(false);
    // A connection may be handed over already up. onDisconnected stays silent while m_sessionUp is
    // 0, so without this the loss of such a connection would never be reported.
    if (m_connection->isConnected())
        m_sessionUp = 1;
}

bool KALORawTransport::isNetworkConnected() const { return m_connection && m_connection->isConnected(); }

// With port checks on, an open connection is not enough: m_connected becomes 1 only when the
// service has answered a check.
bool KALORawTransport::isConnected() const { return m_portChecksEnabled ? m_connected != 0 : isNetworkConnected(); }

std::string KALORawTransport::peerName() const
{
    return m_connectionString ? UTF8Text(m_connectionString) : std::string("server");
}

void KALORawTransport::post(char const* code, NyxSharedPtr<NyxObject> data) { postEvent(code, std::move(data), 0); }

void KALORawTransport::beginSession(NyxError& error)
{
    // An error passed in stops the call before anything is touched.
    if (error != NyxError(NyxCommonErrors::FND_none))
        return;
    // A new collector keeps chunks left over from an earlier session from being joined with those
    // of this one.
    m_chunkCollector = NyxSharedPtr<KALOChunkCollector>(new KALOChunkCollector);
    if (!m_connection) {
        logf(NyxLogLevel::Error, "KALORawTransport::beginSession(): missing connection");
        error = NyxError(NyxCommonErrors::FND_commonInvalidParameter);
        return;
    }
    // On an open connection no connect is started. With port checks the answer to this check leads
    // to OrvTE_Connect; without them nothing is posted from here.
    if (m_connection->isConnected()) {
        if (m_portChecksEnabled)
            sendPortCheck(0);
        return;
    }
    if (!m_connectionString) {
        logf(NyxLogLevel::Error, "KALORawTransport::beginSession(): missing connection string");
        error = NyxError(NyxCommonErrors::FND_commonInvalidParameter);
        return;
    }
    m_connection->connect(NyxSharedPtr<NyxString const>(m_connectionString), 1, error);
    if (error != NyxError(NyxCommonErrors::FND_none))
        logf(NyxLogLevel::Error, "Begin session: connect error \"%s\"", error.nonLocalizedError());
}

void KALORawTransport::awaitHeader()
{
    // Phase and count change together. take finds its write position by going back from the end of
    // the buffer by the missing count, so a stale count would put the next header's bytes in the
    // wrong place.
    m_phase = ReadingHeader;
    m_bytesToRead = KALOMessageHeader::SIZE;
}

void KALORawTransport::watchInterfaces(bool on)
{
    // The flag makes repeated calls harmless and keeps add and remove paired. It stays unchanged
    // when there is no watcher, so a later call tries again.
    if (on == m_watchingInterfaces)
        return;
    NyxSharedPtr<NyxNetworkInterfaceWatcher> watcher = NyxNetworkInterfaceWatcher::get();
    if (!watcher)
        return;
    NyxWeakPtr<NyxEventListener> self(static_cast<NyxEventListener*>(this));
    if (on)
        watcher->add(self);
    else
        watcher->remove(self);
    m_watchingInterfaces = on;
}

void KALORawTransport::endSession()
{
    // m_sessionUp is left as it is, so a disconnect event that comes in afterwards still posts
    // OrvTE_Disconnect, once.
    closeSession(true);
}

// What is still queued when the session ends has not reached the network in full: a message
// is reported sent as its last byte goes out. When the peer ended the session, the reports are
// posted behind the packets read before the end, so that an owner that reacts to them has seen
// everything the peer sent.
void KALORawTransport::closeSession(bool reportNow)
{
    if (m_connection && m_connection->isConnected())
        m_connection->shutdown();
    // A header or payload read in part belongs to the ended stream; the next session has to start
    // at a header.
    awaitHeader();
    m_sessionID = 0;
    stopPortCheckTimer();
    m_connected = 0;
    watchInterfaces(false);
    while (!m_sendQueue.empty()) {
        // The request leaves the queue before its report goes out, because sendEvent runs the
        // receiver inside this call and the receiver may call back into the transport.
        Request request = std::move(m_sendQueue.front());
        m_sendQueue.pop_front();
        NyxSharedPtr<NyxObject> const failure(new MessageFailureInfo(request.message, KALO_OperationCancelled));
        if (reportNow)
            sendEvent(OrvTE_SendFailed, failure, 0);
        else
            postEvent(OrvTE_SendFailed, failure, 0);
    }
    m_bytesPending = 0;
    m_chunkCollector.reset();
    // Bytes read ahead but not yet cut into packets would otherwise be taken for the start of the
    // next connection's stream.
    m_input.clear();
}

void KALORawTransport::processEvent(NyxSharedPtr<NyxEvent> event)
{
    char const* const code = event->eventCode();
    logf(NyxLogLevel::Debug, "KALORawTransport::processEvent: %s", code);
    if (code == NyxNetworkConnection::ReadEvent) {
        doReadEvent();
    } else if (code == NyxNetworkConnection::WriteEvent) {
        onWritable();
    } else if (code == NyxNetworkConnection::ConnectEvent) {
        onConnected();
    } else if (code == NyxNetworkConnection::DisconnectEvent) {
        logf(NyxLogLevel::Info, "Lost connection to \"%s\"", peerName().c_str());
        onDisconnected();
    } else if (code == NyxNetworkConnection::ConnectionFailureEvent) {
        logf(NyxLogLevel::Error, "Connection failure");
        // The session ends before the failure is posted, so the owner hears of each cancelled
        // message ahead of OrvTE_ConnectionFailed.
        endSession();
        post(OrvTE_ConnectionFailed);
    } else if (code == NyxNetworkInterfaceWatcher::InterfaceChangedEvent) {
        logf(NyxLogLevel::Info, "Interface %s notification received", event->eventParameter() ? "UP" : "DOWN");
        // UP and DOWN are treated alike: either may have broken the path without the connection
        // noticing, and only a new port check can tell. Without port checks the event is just
        // logged.
        if (!isNetworkConnected()) {
            if (m_portChecksEnabled)
                logf(NyxLogLevel::Info,
                     "Skipping sending SVC_SEND_PORT_CHECK(76): the transport is in disconnected state.");
        } else if (m_portChecksEnabled) {
            // sendPortCheck replaces m_portCheckTimer, so the running timer is stopped first; the
            // new check gets its full time.
            stopPortCheckTimer();
            sendPortCheck(1);
        }
    } else if (code == PortCheckTimer) {
        if (event->eventSource().unsafeGet() != m_portCheckTimer.get())
            return;  // a timer stopped after it had fired
        logf(NyxLogLevel::Info, "No response to port check test--connection must be dead.  Disconnect.");
        onDisconnected();
    }
}

// The port check leaves first: the rest of the set-up is done while the service answers it. As
// the connection's first packet it goes out at once, Nagle's delay on or off.
void KALORawTransport::onConnected()
{
    if (logs(NyxLogLevel::Info))
        logf(NyxLogLevel::Info, "Connected to \"%s\"", peerName().c_str());
    // Must be set before the port check is sent: a failed write runs onDisconnected, which clears
    // it again, and the test below relies on seeing that.
    m_sessionUp = 1;
    if (m_portChecksEnabled)
        sendPortCheck(0);
    else
        post(OrvTE_Connect);
    if (!m_sessionUp)
        return;  // the port check's write found the connection gone
    // Applies to TCP connections only; for others the cast gives null. A failure to set the option
    // is ignored, as the connection works without it, only with more delay.
    if (auto tcp = m_connection.dynamicCast<NyxTCPConnection>()) {
        NyxError ignored;
        tcp->setNoDelay(1, ignored);
    }
    watchInterfaces(true);
}

void KALORawTransport::onDisconnected()
{
    // A disconnect event, an unanswered port check and a failed write all end here, possibly one
    // after another. The clean-up runs each time, but m_sessionUp lets OrvTE_Disconnect through
    // once per session, behind the posted reports of the cancelled messages.
    closeSession(false);
    if (!m_sessionUp)
        return;
    m_sessionUp = 0;
    post(OrvTE_Disconnect);
}

// A check for an interface change leaves m_connected alone, so isConnected does not drop while the
// answer is awaited. The check for a new session clears it until the answer comes.
void KALORawTransport::sendPortCheck(int forInterfaceChange)
{
    if (forInterfaceChange)
        m_interfaceChange = 1;
    else
        m_connected = 0;
    NyxSharedPtr<KALOMessage> check(new KALOMessage);
    check->header.service = SVC_SEND_PORT_CHECK;
    check->header.status = SVC_STATUS_OK;
    // The check takes its place behind messages already queued, while the timer below starts now,
    // so its time includes any wait in the queue.
    sendMessage(check);
    m_portCheckTimer = NyxSharedPtr<NyxTimer>(
        new NyxTimer(NyxWeakPtr<NyxEventListener>(static_cast<NyxEventListener*>(this)), PortCheckTimer, 0));
    m_portCheckTimer->setIntervalSeconds(s_portCheckSeconds);
    m_portCheckTimer->start();
    logf(NyxLogLevel::Info, "Waiting %d ms for port check message to come back.", int(s_portCheckSeconds * 1000));
}

void KALORawTransport::stopPortCheckTimer()
{
    if (!m_portCheckTimer)
        return;
    m_portCheckTimer->stop();
    // Dropping the timer matters as much as stopping it: an event it has already fired no longer
    // matches m_portCheckTimer in processEvent and is ignored.
    m_portCheckTimer.reset();
    logf(NyxLogLevel::Info, "Port check timer stopped.");
}

// ---- reading ----

void KALORawTransport::doReadEvent()
{
    // Clears the mark left by a read that emptied the connection; with it still set, take would
    // return without reading.
    m_input.beginPass();
    while (m_connection) {
        if (m_phase == ReadingHeader) {
            // Progress is kept in m_bytesToRead between read events. If 5 header bytes come now,
            // the count falls by 5 and the next event goes on at the sixth byte.
            if (!m_input.take(*m_connection, reinterpret_cast<char*>(m_headerBytes) + KALOMessageHeader::SIZE,
                              m_bytesToRead))
                return;
            if (!acceptHeader())
                return;
        }
        // A payload of length 0 is complete at once, since nothing is missing.
        if (!m_input.take(*m_connection, m_payload + m_header.length, m_bytesToRead))
            return;
        checkPayloadGap();
        // Counted only after the gap check, which can still turn a valid packet into an invalid
        // one, so each packet adds to just one of the two counters.
        count(m_currentPacketValid ? ValidPackets : InvalidPackets);
        KALOMessageHeader const header = m_header;
        // The reader is set for the next header before the packet is handled, so whatever the
        // handling sets off in this object finds it between packets.
        awaitHeader();
        processPacket(header, m_payload, header.length);
    }
}

bool KALORawTransport::acceptHeader()
{
    m_currentPacketValid = 1;
    // Refused headers count here as well.
    count(HeadersRead);
    m_header = KALOMessageHeader::readWire(m_headerBytes);
    // A header that fails this check means the reader is out of step with the stream, so its
    // length cannot be used to find the next packet.
    if (!KALOMessage::sanityCheckHeader(m_header, m_logger)) {
        resync();
        return false;
    }
    if (!KALOMessage::isValidLength(m_header)) {
        m_currentPacketValid = 0;
        count(InvalidPayloadLength);
        logf(NyxLogLevel::Error, "Transport protocol: (KALORawTransport) KALO message header length (%d) is invalid.",
             int(m_header.length));
    } else if (!KALOMessage::isValidCommandID(m_header)) {
        m_currentPacketValid = 0;
        count(InvalidServiceCode);
        logf(NyxLogLevel::Error,
             "Transport protocol: (KALORawTransport) KALO message header command ID (%d) is invalid.",
             int(m_header.service));
    }
    // Packets marked invalid above come here too: their payload must still be taken off the stream
    // to reach the next header, and doReadEvent passes them on to processPacket like the others.
    m_phase = ReadingPayload;
    m_bytesToRead = m_header.length;
    return true;
}

void KALORawTransport::resync()
{
    m_currentPacketValid = 0;
    std::optional<int> const offset = scanForKaloSignature(m_headerBytes, KALOMessageHeader::SIZE, true);
    // An offset above 0 means stray bytes pushed the signature back: with two of them in front it
    // is 2. Offset 0 is a signature in its place with something else wrong in the header. The
    // offset only selects the counter and the log text; reading does not restart there.
    if (offset && *offset > 0) {
        count(StrayBytesBeforeHeader);
        logf(NyxLogLevel::Error, "Transport protocol: (KALORawTransport) found %d bytes in front of KALO header.", *offset);
    } else {
        count(InvalidHeader);
        logf(NyxLogLevel::Error, "Transport protocol: (KALORawTransport) KALO message header is invalid.");
    }
    count(InvalidPackets);

    int missing = s_garbageScoop;
    // A partial fill is fine here. If only 300 of the 1024 bytes have come, missing ends at 724
    // and scooped is 300. The payload buffer is free for this, as no payload is being read.
    m_input.take(*m_connection, m_payload + s_garbageScoop, missing);
    int const scooped = s_garbageScoop - missing;
    if (m_logger && m_logger->isErrorEnabled()) {
        m_logger->error(NyxString::make("Dumping Invalid KALO message header and a scoop of garbage right after it..."));
        m_logger->logFormat(NyxLogLevel::Error, "<header>\n%s",
                            hexText(NyxHexDump::toText(m_headerBytes, KALOMessageHeader::SIZE)));
        if (scooped > 0) {
            // The garbage may hold a whole packet read out of step: its secrets stay masked.
            std::string const masked = KALOMessage::maskedPayload(m_payload, static_cast<unsigned>(scooped));
            m_logger->logFormat(NyxLogLevel::Error, "<payload> (%d bytes)\n%s", scooped,
                                hexText(NyxHexDump::toText(reinterpret_cast<unsigned char const*>(masked.data()), scooped)));
        }
        else
            m_logger->logFormat(NyxLogLevel::Error, "<payload> (%d bytes)\n%s", 0, "<No Payload>");
    }
    // A full scoop means more garbage may be waiting, so that is dropped too. A shorter one means
    // the connection had nothing more for now.
    if (scooped == s_garbageScoop)
        m_input.discard(*m_connection, s_maxDiscard);
    awaitHeader();
}

void KALORawTransport::checkPayloadGap()
{
    if (!m_currentPacketValid)
        return;
    unsigned int const covered = KALOMessage::coveredLength(m_payload, m_header.length);
    // With a header length of 40 and 37 bytes covered by the parse, the gap is 3 and the tail is
    // the last 3 payload bytes. The verdict changes only the counters and the log; the packet is
    // delivered either way.
    int const gap = int(m_header.length) - int(covered);
    if (gap <= 0)
        return;
    auto const* tail = reinterpret_cast<unsigned char const*>(m_payload) + covered;
    if (isTailNulls(tail, gap)) {
        // A single closing null is a normal terminator, which processPacket removes.
        if (gap == 1)
            return;
        m_currentPacketValid = 0;
        count(GapOfZeros);
        logf(NyxLogLevel::Error,
             "Transport protocol: (KALORawTransport) KALO message header length > parsed payload length by %d bytes; gap contains all NULLs",
             gap);
    } else if (isTailKALO(tail, gap)) {
        m_currentPacketValid = 0;
        count(GapWithPartialSignature);
        logf(NyxLogLevel::Error,
             "Transport protocol: (KALORawTransport) KALO message header length > parsed payload length by %d bytes; gap contains partial KALO signature",
             gap);
    } else {
        m_currentPacketValid = 0;
        count(GapUnknown);
        logf(NyxLogLevel::Error,
             "Transport protocol: (KALORawTransport) KALO message header length > parsed payload length by %d bytes; gap contents unknown",
             gap);
    }
}

void KALORawTransport::processPacket(KALOMessageHeader const& received, char const* payload, std::uint32_t length)
{
    KALOMessageHeader header = received;
    // Only one null is removed, and the header's length follows so that the two agree: a length of
    // 5 ending in two nulls becomes 4.
    if (length > 0 && payload[length - 1] == 0) {
        --length;
        header.length = static_cast<std::uint16_t>(length);
    }
    // closeSession drops the collector, and a connection handed over already open may deliver
    // packets without beginSession.
    if (!m_chunkCollector)
        m_chunkCollector = NyxSharedPtr<KALOChunkCollector>(new KALOChunkCollector);
    KALOChunkCollector::Payload const whole =
        m_chunkCollector->processChunk(header, payload, length, NyxSharedPtr<KALOTransport>(this));
    // Until the collector returns a payload, nothing is logged, no session ID is taken and no
    // event is posted.
    if (!whole)
        return;
    char const* bytes = whole.bytes.data();
    logMessage(header, bytes ? bytes : "", 0);
    // sendMessage stamps this ID on what goes out; it is 0 from the end of a session until a
    // packet brings a new one.
    m_sessionID = header.sessionId;

    // A port check's answer is the transport's own: no message is made of it.
    if (header.service == SVC_SEND_PORT_CHECK && m_portChecksEnabled) {
        logf(NyxLogLevel::Info, "Port check response received from server");
        if (!isNetworkConnected()) {
            logf(NyxLogLevel::Info, "It looks like the network is NOT connected => skip sending ITransport::OrvTE_Connect");
            return;
        }
        // Left running, the timer would fire and drop a connection that has just proved alive.
        stopPortCheckTimer();
        m_connected = 1;
        if (m_interfaceChange) {
            logf(NyxLogLevel::Info, "It was just an interface change event => skip sending ITransport::OrvTE_Connect");
            return;
        }
        post(OrvTE_Connect);
        return;
    }
    NyxSharedPtr<KALOMessage> message(new KALOMessage);
    message->setFromData(header, bytes, m_logger, whole.bytes.size());
    // A packet without payload still becomes a message, and its header is all it has to tell.
    if (whole.bytes.empty())
        message->header = header;
    post(OrvTE_PacketReceived, message);
}

std::optional<int> KALORawTransport::scanForKaloSignature(unsigned char const* bytes, int length, bool requireWhole)
{
    static char const letters[4] = {'K', 'A', 'L', 'O'};
    int matched = 0;
    for (int i = 0; i < length; ++i) {
        if (bytes[i] == letters[matched]) {
            if (++matched == 4)
                return i - 3;
        } else {
            // Restarting at 1 or 0 is enough because K occurs only once in the signature. In
            // "KAKALO" the third byte breaks the match and starts a new one, which ends at index 5
            // and gives 5 - 3 = 2.
            matched = bytes[i] == 'K' ? 1 : 0;
        }
    }
    // Four bytes ending in "KA" leave matched at 2, so the unfinished signature starts at 4 - 2 =
    // 2.
    if (!requireWhole && matched > 0)
        return length - matched;
    return std::nullopt;
}

bool KALORawTransport::isTailNulls(unsigned char const* bytes, int length)
{
    for (int i = 0; i < length; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

// ---- writing ----

std::uint32_t KALORawTransport::calculatePacketSize(NyxSharedPtr<KALOMessage const> const& message) const
{
    return message ? KALORawPacketBuilder::measure(*message) : 0;
}

NyxSharedPtr<NyxBuffer<char>> KALORawTransport::makeNetPacket(NyxSharedPtr<KALOMessage const> message)
{
    std::uint32_t measured = 0;
    return message ? KALORawPacketBuilder::makePacket(*message, m_headerByteOrder, measured) : NyxSharedPtr<NyxBuffer<char>>();
}

bool KALORawTransport::sendMessage(NyxSharedPtr<KALOMessage> message)
{
    // The null test comes first because the base method answers a null message with the connection
    // state. Past this line the network is connected, so m_connection can be used below.
    if (!message || !KALOTransport::sendMessage(message))
        return false;
    // Has to precede makeNetPacket, which builds the packet's bytes from the message.
    message->header.sessionId = m_sessionID;
    NyxSharedPtr<NyxBuffer<char>> packet = makeNetPacket(message);
    if (!packet) {
        logf(NyxLogLevel::Error, "KALORawTransport::sendMessage(): Message %s size %d exceeds maximum",
             nameOf(*message).c_str(), int(calculatePacketSize(message)));
        return false;
    }
    std::uint32_t const length = packet->length();
    logMessage(packet->data(), static_cast<int>(length), 1);
    // A queued packet may be partly written, and writing now would put this one in the middle of
    // it. True means accepted, not sent; the outcome follows as an event.
    if (!m_sendQueue.empty()) {
        m_sendQueue.push_back({message, packet});
        return true;
    }
    int const written = m_connection->write(packet->data(), static_cast<int>(length));
    if (written < 0) {
        // Nothing was queued yet: this one message fails, once.
        logf(NyxLogLevel::Warn, "Failed to write the rest of the data to the network");
        post(OrvTE_SendFailed, NyxSharedPtr<NyxObject>(new MessageFailureInfo(message, KALO_NetworkFailure)));
        if (m_sessionUp)
            onDisconnected();
        return false;
    }
    // With a length of 100 and 60 bytes written, 40 stay pending. The min keeps the unsigned
    // subtraction from wrapping.
    m_bytesPending = length - std::min(length, std::uint32_t(written));
    logf(NyxLogLevel::Info, "Number of bytes written %u (packet length = %u and bytes pending = %u)",
         unsigned(length - m_bytesPending), unsigned(length), unsigned(m_bytesPending));
    // Even a packet written in full is queued, so that reportWritten reports and removes it in the
    // same way as one finished later.
    m_sendQueue.push_back({message, packet});
    reportWritten();
    return true;
}

bool KALORawTransport::writePending()
{
    // The queue must not be empty here; each caller checks that first.
    Request const& front = m_sendQueue.front();
    std::uint32_t const length = front.packet->length();
    // The unwritten rest starts at length minus pending: 100 - 40 = 60. A missing connection
    // counts as a failed write, while a write of 0 bytes counts as success without progress.
    int const written = m_connection ? m_connection->write(front.packet->data() + (length - m_bytesPending),
                                                           static_cast<int>(m_bytesPending))
                                     : -1;
    if (written < 0)
        return false;
    m_bytesPending -= std::min<std::uint32_t>(m_bytesPending, std::uint32_t(written));
    return true;
}

void KALORawTransport::reportWritten()
{
    while (!m_sendQueue.empty() && m_bytesPending == 0) {
        post(OrvTE_SendSucceeded, m_sendQueue.front().message);
        m_sendQueue.pop_front();
        if (m_sendQueue.empty())
            return;
        // Set before writePending, which works out its offset from this count: pending equal to
        // the length means starting at byte 0. If 20 of 50 bytes go out, 30 stay pending and the
        // loop ends until the next write event.
        m_bytesPending = m_sendQueue.front().packet->length();
        if (!writePending()) {
            requestFailed(KALO_NetworkFailure);
            return;
        }
    }
}

void KALORawTransport::onWritable()
{
    if (m_sendQueue.empty())
        return;
    if (!writePending()) {
        logf(NyxLogLevel::Warn, "(evt)Failed to write the rest of the data to the network");
        requestFailed(KALO_NetworkFailure);
        return;
    }
    reportWritten();
}

void KALORawTransport::requestFailed(NyxError const& error)
{
    if (m_sendQueue.empty())
        return;
    post(OrvTE_SendFailed, NyxSharedPtr<NyxObject>(new MessageFailureInfo(m_sendQueue.front().message, error)));
    // Removed before onDisconnected runs; otherwise closeSession would report the same message
    // again as cancelled.
    m_sendQueue.pop_front();
    m_bytesPending = 0;
    if (m_sessionUp) {
        // The connection is broken: what is still queued is cancelled by the disconnect.
        onDisconnected();
        return;
    }
    // With no session up there is no disconnect to cancel the rest, so each remaining message
    // fails here with the same error.
    for (; !m_sendQueue.empty(); m_sendQueue.pop_front())
        post(OrvTE_SendFailed, NyxSharedPtr<NyxObject>(new MessageFailureInfo(m_sendQueue.front().message, error)));
}
