/*
 * Runs a connection as a small state machine. BeginSession sets which record is expected first,
 * and each read event then loops over passes that cut out one piece at a time: m_expectConfig,
 * m_clientConfig and m_headerComplete choose the pass, while m_ackReceived tells the
 * acknowledgement from control records. m_bytesFilled carries the progress of a split record from
 * one read event to the next, so a pass that completes a piece sets it back to 0 before the next
 * piece starts. Sending shares only the connection with reading: a sender sets the length, joins
 * header and payload, and writes until everything is out.
 */
#include "kalo/Modules/WebCam/KALOWebcamTransport.h"

#include "nyx/Errors/NyxCommonErrors.h"

#include <algorithm>
#include <cstring>
#include <string_view>

// Event codes are compared as pointers, not as text, so a listener has to compare with these
// constants themselves; an equal string from elsewhere need not match.
char const* const KALOWebcamTransport::WTE_Connect = "KALOWebcamTransport::WTE_Connect";
char const* const KALOWebcamTransport::WTE_Disconnect = "KALOWebcamTransport::WTE_Disconnect";
char const* const KALOWebcamTransport::WTE_ConfigPacketReceived = "KALOWebcamTransport::WTE_ConfigPacketReceived";
char const* const KALOWebcamTransport::WTE_BroadcastAckReceived = "KALOWebcamTransport::WTE_BroadcastAckReceived";
char const* const KALOWebcamTransport::WTE_ControlPacketReceived = "KALOWebcamTransport::WTE_ControlPacketReceived";
char const* const KALOWebcamTransport::WTE_ReadBufferEmpty = "KALOWebcamTransport::WTE_ReadBufferEmpty";
char const* const KALOWebcamTransport::WTE_Error = "KALOWebcamTransport::WTE_Error";

// Each word is exactly s_requestLength (8) bytes long; a word of another length would be cut short
// or would no longer fit that count.
char const* const KALOWebcamTransport::s_szRequestUploadConfig = "<RUPCFG>";
char const* const KALOWebcamTransport::s_szSendImage = "<SNDIMG>";
char const* const KALOWebcamTransport::s_szRequestViewerConfig = "<RVWCFG>";
char const* const KALOWebcamTransport::s_szRequestImages = "<REQIMG>";

char const* const KALOWebcamTransport::s_szAppNameId = "a";
char const* const KALOWebcamTransport::s_szCameraId = "b";
char const* const KALOWebcamTransport::s_szCountryCodeId = "c";
char const* const KALOWebcamTransport::s_szAgeId = "e";
char const* const KALOWebcamTransport::s_szUplCfgId = "f";
char const* const KALOWebcamTransport::s_szTargetNameId = "g";
char const* const KALOWebcamTransport::s_szClientIPId = "i";
char const* const KALOWebcamTransport::s_szOSVersionId = "o";
char const* const KALOWebcamTransport::s_szISPId = "p";
char const* const KALOWebcamTransport::s_szRoomNameId = "r";
char const* const KALOWebcamTransport::s_szTokenId = "t";
char const* const KALOWebcamTransport::s_szUserNameId = "u";
char const* const KALOWebcamTransport::s_szNameValueSeparator = "=";
char const* const KALOWebcamTransport::s_szTagDelimiter = "\r\n";

namespace {

NyxSharedPtr<KALOWebcamSizeStruct> freshControlRecord()
{
    return NyxSharedPtr<KALOWebcamSizeStruct>(new KALOWebcamCtrlData(0, 0, 0, 0));
}

std::string_view utf8Of(NyxSharedPtr<NyxString> const& text)
{
    return text ? text->utf8View() : std::string_view();
}

}  // namespace

KALOWebcamTransport::KALOWebcamTransport(NyxSharedPtr<NyxNetworkConnection> connection)
    : m_connection(std::move(connection)), m_currentMessage(freshControlRecord())
{
}

// Sets the reading state for the session type and starts the connection. True means only that
// connecting began without an error; the link is up once WTE_Connect is posted. A type outside the
// enum leaves both flags as they were.
bool KALOWebcamTransport::BeginSession(NyxSharedPtr<NyxString> connectionString, WebcamSessionType type)
{
    if (type >= ViewerConfigSession && type <= StreamSession) {
        m_expectConfig = type == ViewerConfigSession || type == BroadcasterConfigSession;
        m_isUploader = type == BroadcasterConfigSession || type == BroadcasterStreamSession;
    }
    if (!m_connection)
        return false;
    // Writes wait for room themselves, so the connection's write events would only cost a run
    // loop pass per record.
    m_connection->setWriteEventsWanted(false);
    // A link that is already open skips the setup below. The constructor's state then applies,
    // which is that of a StreamSession: no acknowledgement due and a control record as the first
    // header.
    if (m_connection->isConnected())
        return true;
    // The object created here decides how many bytes the first record takes, since the read passes
    // ask it for its size. An uploader's stream gets the bare size struct for the acknowledgement,
    // a viewer's stream a control record at once.
    if (!m_expectConfig) {
        m_ackReceived = !m_isUploader;
        m_currentMessage = m_isUploader ? NyxSharedPtr<KALOWebcamSizeStruct>(new KALOWebcamSizeStruct) : freshControlRecord();
    } else if (m_isUploader) {
        m_clientConfig = NyxSharedPtr<KALOWebcamClientConfig>(new KALOWebcamUplCfgJ2K);
    } else {
        m_clientConfig = NyxSharedPtr<KALOWebcamClientConfig>(new KALOWebcamViewerConfig);
    }
    // The listener is set before connecting, so that an event raised during connect() already
    // finds it.
    m_connection->setListener(NyxWeakPtr<NyxEventListener>(this));
    NyxError error;
    m_connection->connect(connectionString, 1, error);
    return error.error() == NyxCommonErrors::FND_none;
}

// Also forgets a record that is half read: with the position at 0 and the input empty, no leftover
// bytes can be taken for the start of a new header. The connection object itself is kept.
void KALOWebcamTransport::EndSession()
{
    if (m_connection)
        m_connection->shutdown();
    m_headerComplete = 0;
    m_bytesFilled = 0;
    m_input.clear();
}

// The count is clamped to the text: 8 for a text of 5 bytes writes 5, and a negative count or a
// null text writes nothing and still returns true on an open connection.
bool KALOWebcamTransport::SendCommand(NyxSharedPtr<NyxString> text, int count)
{
    if (!m_connection || !m_connection->isConnected())
        return false;
    std::string_view const bytes = utf8Of(text);
    return writeAll(bytes.data(), std::clamp(count, 0, static_cast<int>(bytes.size())));
}

bool KALOWebcamTransport::SendMessage(NyxSharedPtr<KALOWebcamFixedLength> header, NyxSharedPtr<NyxString> text)
{
    if (!header || !m_connection || !m_connection->isConnected())
        return false;
    std::string_view const bytes = utf8Of(text);
    header->length = static_cast<std::int32_t>(bytes.size());
    return writeRecord(*header, bytes.data(), header->length);
}

bool KALOWebcamTransport::SendControlData(NyxSharedPtr<KALOWebcamCtrlData> record)
{
    if (!record || !m_connection || !m_connection->isConnected())
        return false;
    // The size stays in 64 bits until it has passed the limit, so narrowing it to the 32-bit
    // length field cannot change it.
    long long const size = record->payload ? record->payload->GetSize() : 0;
    if (size > s_maxPayload)
        return false;  // every receiver would end the session on it
    record->length = static_cast<std::int32_t>(size);
    return writeRecord(*record, size ? record->payload->GetBuffer() : nullptr, record->length);
}

// One write for the whole record: the peer then gets it in one segment and one read.
bool KALOWebcamTransport::writeRecord(KALOWebcamSizeStruct const& header, char const* payload, int size)
{
    // m_outgoing is a member so that its memory is reused from one record to the next; its
    // contents matter only during this call.
    auto const headerSize = static_cast<std::size_t>(header.GetSize());
    m_outgoing.resize(headerSize + static_cast<std::size_t>(size));
    header.Write(m_outgoing.data());
    if (size > 0)
        std::memcpy(m_outgoing.data() + headerSize, payload, static_cast<std::size_t>(size));
    return writeAll(m_outgoing.data(), static_cast<int>(m_outgoing.size()));
}

// Repeats partial writes until count bytes are out. Of 1,000 bytes with 600 taken at first, the
// next call offers the remaining 400 and may wait up to s_writeWaitMilliseconds for room. Getting
// nothing in that time counts as failure, just like a negative result.
bool KALOWebcamTransport::writeAll(char const* bytes, int count)
{
    int written = 0;
    while (written < count) {
        int const n = written == 0 ? m_connection->write(bytes, count)
                                   : m_connection->write(bytes + written, count - written, s_writeWaitMilliseconds);
        if (n < 0 || (n == 0 && written > 0)) {
            // A record cut short leaves the stream unreadable for the peer.
            if (written > 0)
                EndSession();
            return false;
        }
        written += n;
    }
    return true;
}

void KALOWebcamTransport::processEvent(NyxSharedPtr<NyxEvent> event)
{
    char const* const code = event->eventCode();
    if (code == NyxNetworkConnection::ConnectEvent)
        postEvent(WTE_Connect);
    else if (code == NyxNetworkConnection::ReadEvent)
        DoReadEvent();
    else if (code == NyxNetworkConnection::DisconnectEvent || code == NyxNetworkConnection::ConnectionFailureEvent)
        postEvent(WTE_Disconnect, NyxSharedPtr<NyxObject>(), 0);
}

void KALOWebcamTransport::DoReadEvent()
{
    if (!m_connection || !m_connection->isConnected())
        return;
    m_input.beginPass();
    // A pass returns Next after finishing a piece, so several records from one read are delivered
    // in one event. Only Drained reports an empty buffer; after Ended no WTE_ReadBufferEmpty
    // follows.
    Pass pass;
    do {
        if (m_expectConfig)
            pass = m_clientConfig ? readConfig() : discardAfterConfig();
        else
            pass = m_headerComplete ? readPayload() : readHeader();
    } while (pass == Pass::Next);
    if (pass == Pass::Drained)
        postEvent(WTE_ReadBufferEmpty);
}

// If nothing is pending and the whole record waits in the input, the result points into the input;
// otherwise the pieces gather in m_readBuffer, so size must not exceed s_readBufferSize. With 5 of
// 12 bytes there, the 5 are copied, null is returned, and the next call asks for the other 7.
// Callers must parse the bytes before filling the input again, and then set m_bytesFilled to 0.
char const* KALOWebcamTransport::collect(int size)
{
    while (m_bytesFilled < size) {
        if (!m_input.fill(*m_connection))
            return nullptr;
        char const* const waiting = m_input.data();
        if (m_bytesFilled == 0 && m_input.waiting() >= size) {
            m_input.consume(size);
            return waiting;  // whole in the input: no copy
        }
        int const n = std::min(size - m_bytesFilled, m_input.waiting());
        std::memcpy(m_readBuffer + m_bytesFilled, waiting, static_cast<std::size_t>(n));
        m_input.consume(n);
        m_bytesFilled += n;
    }
    return m_readBuffer;
}

KALOWebcamTransport::Pass KALOWebcamTransport::readConfig()
{
    char const* const bytes = collect(m_clientConfig->GetSize());
    if (!bytes)
        return Pass::Drained;
    m_clientConfig->Read(bytes);
    m_bytesFilled = 0;
    // Emptying m_clientConfig before the event marks the configuration as delivered: the next pass
    // sees null and discards instead of parsing a second record.
    NyxSharedPtr<KALOWebcamClientConfig> const record = std::move(m_clientConfig);
    m_clientConfig.reset();
    postEvent(WTE_ConfigPacketReceived, record, 0);
    m_headerComplete = 0;
    return Pass::Next;
}

KALOWebcamTransport::Pass KALOWebcamTransport::discardAfterConfig()
{
    if (m_input.discard(*m_connection, s_discardPerEvent)) {
        m_bytesFilled = 0;
        return Pass::Drained;
    }
    // The last read filled what it asked for, so the connection reports the rest as readable again.
    return Pass::Ended;
}

KALOWebcamTransport::Pass KALOWebcamTransport::readHeader()
{
    char const* const bytes = collect(m_currentMessage->GetSize());
    if (!bytes)
        return Pass::Drained;
    m_currentMessage->Read(bytes);
    m_bytesFilled = 0;
    m_headerComplete = 1;
    if (!m_currentMessage->IsValid())
        return endForBadRecord();
    // Only an upload stream gets here with m_ackReceived at 0. Posting also puts a control record
    // in place of the size struct, so the next header is read with the right size.
    if (!m_ackReceived) {
        postCurrentMessage(WTE_BroadcastAckReceived);
        m_headerComplete = 0;
        m_ackReceived = 1;
        return Pass::Next;
    }
    auto const record = m_currentMessage.dynamicCast<KALOWebcamCtrlData>();
    if (!record || record->length > s_maxPayload)
        return endForBadRecord();
    // Without a payload the record is complete now. Otherwise m_headerComplete stays 1, which
    // sends the next pass to readPayload.
    if (record->length == 0) {
        postCurrentMessage(WTE_ControlPacketReceived);
        m_headerComplete = 0;
        return Pass::Next;
    }
    m_payloadBuffer = NyxSharedPtr<NyxBufferDataSource>(new NyxBufferDataSource(record->length + 1));
    m_payloadBuffer->Open(DS_OpenFlag_Overwrite);
    return Pass::Next;
}

// m_bytesFilled now counts payload bytes. If 16,000 of 20,000 have arrived, the pass returns
// Drained and a later read event resumes at 16,000. It then takes at most 4,000 bytes, which
// leaves the start of the following record in the input.
KALOWebcamTransport::Pass KALOWebcamTransport::readPayload()
{
    auto const record = m_currentMessage.dynamicCast<KALOWebcamCtrlData>();
    while (m_bytesFilled < record->length) {
        if (!m_input.fill(*m_connection))
            return Pass::Drained;
        int const n = std::min(record->length - m_bytesFilled, m_input.waiting());
        m_payloadBuffer->Write(m_input.data(), n);
        m_input.consume(n);
        m_bytesFilled += n;
    }
    m_payloadBuffer->Close();
    record->payload = std::move(m_payloadBuffer);
    m_payloadBuffer.reset();
    record->length = static_cast<std::int32_t>(record->payload->GetSize());
    m_bytesFilled = 0;
    postCurrentMessage(WTE_ControlPacketReceived);
    m_headerComplete = 0;
    return Pass::Next;
}

// Once one record is bad, the place where the next one starts is unknown, so the session cannot go
// on. It is closed before the listener hears of it.
KALOWebcamTransport::Pass KALOWebcamTransport::endForBadRecord()
{
    EndSession();
    postEvent(WTE_Disconnect, NyxSharedPtr<NyxObject>(), s_badRecord);
    return Pass::Ended;
}

// The posted record now belongs to the listener, which may keep it. A fresh one takes its place,
// or the next header would overwrite the one handed out.
void KALOWebcamTransport::postCurrentMessage(char const* code)
{
    postEvent(code, m_currentMessage, 0);
    m_currentMessage = freshControlRecord();
}
