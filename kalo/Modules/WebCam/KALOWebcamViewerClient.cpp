/*
 * Watches a webcam over a server link and, separately, over a direct link to the broadcaster. The
 * server link has two phases: a configuration session names the target and receives a host and
 * port, then a second transport to that host sends the full request and turns the control records
 * that come back into callbacks. The direct link either takes over an accepted connection or opens
 * its own, and shows only the newest frame of each batch it reads. The requests and callbacks use
 * stored values, so SetConfiguration and SetCallbacks belong before Connect.
 */
#include "kalo/Modules/WebCam/KALOWebcamViewerClient.h"

#include "kalo/Modules/WebCam/KALOWebcamClientSupport.h"
#include "kalo/Util/KALOStringConversions.h"
#include "nyx/Events/NyxEvent.h"
#include "nyx/Network/NyxTCPConnection.h"

using namespace webcam_client;
using namespace webcam_viewer;
using Transport = KALOWebcamTransport;

// ---- the server link ----

KALOWebcamViewerClient::KALOWebcamViewerClient(NyxSharedPtr<NyxLogLogger> logger)
    : m_logger(std::move(logger)), m_countryCode(NyxString::make("")), m_roomName(NyxString::make(""))
{
}

// Keeps the values for the requests that Connect leads to, with numbers already turned into text.
// If the local address cannot be found it returns false, and by then the three numbers are new
// while the texts and identities are still the old ones.
bool KALOWebcamViewerClient::SetConfiguration(int appNumber, NyxSharedPtr<NyxString> countryCode, NyxSharedPtr<KALOIdentity> target,
                                              NyxSharedPtr<NyxString> roomName, NyxSharedPtr<KALOIdentity> user,
                                              NyxSharedPtr<NyxString> token, int connectionClass, int age)
{
    m_appId = std::to_string(appNumber);
    m_connectionClass = std::to_string(connectionClass);
    m_age = std::to_string(age);
    if (!localAddress(m_localAddress))
        return false;
    // The texts are copied, so later changes to the caller's strings do not reach the request; the
    // two identities below are shared with the caller.
    m_countryCode = NyxString::make(utf8(countryCode).c_str());
    m_roomName = NyxString::make(utf8(roomName).c_str());
    m_token = NyxString::make(utf8(token).c_str());
    m_target = std::move(target);
    m_user = std::move(user);
    return true;
}

// The viewer id and the service are handed back with every callback, so that one set of functions
// can serve several viewers. The service is held weakly: this client does not keep it alive.
void KALOWebcamViewerClient::SetCallbacks(unsigned int viewerId, NyxWeakPtr<KALOWebcamService> service,
                                          KALOWebcamViewerCallbacks const& callbacks)
{
    m_viewerId = viewerId;
    m_service = std::move(service);
    m_callbacks = callbacks;
}

// The listener is removed before the session ends, so this deliberate close is not reported to the
// user as a disconnect.
void KALOWebcamViewerClient::dropTransport()
{
    if (m_transport) {
        m_transport->setListener(NyxWeakPtr<NyxEventListener>());
        endSession(m_transport);
    }
    m_transport.reset();
    setConnection({});
}

// Starts over from the configuration phase, ending a session that is still there. The result tells
// only whether connecting could start; later failures arrive through onDisconnect.
bool KALOWebcamViewerClient::Connect(NyxSharedPtr<NyxString> configServer)
{
    if (m_transport) {
        endSession(m_transport);
        m_transport.reset();
        setConnection({});
    }
    m_transport = newTransport(*this);
    stateChanged(Connecting);
    // Must be 0 before the session begins, because the connect event uses it to choose between the
    // configuration request and the image request.
    m_viewPhase = 0;
    return m_transport->BeginSession(std::move(configServer), Transport::ViewerConfigSession);
}

// The transport stays in place, still with its listener; Connect or dropTransport releases it.
void KALOWebcamViewerClient::Disconnect()
{
    endSession(m_transport);
}

void KALOWebcamViewerClient::stateChanged(int state)
{
    if (m_callbacks.onConnectionStateChanged)
        m_callbacks.onConnectionStateChanged(m_viewerId, m_service, state);
}

// Ends the session when asked to and reports the reason.
void KALOWebcamViewerClient::endFor(int reason)
{
    endSession(m_transport);
    if (m_callbacks.onDisconnect)
        m_callbacks.onDisconnect(m_viewerId, m_service, reason);
}

// Events are checked against the current transport first, since the client replaces its transport
// between the two phases. A record of an unexpected type fails its cast and is ignored.
void KALOWebcamViewerClient::processEvent(NyxSharedPtr<NyxEvent> event)
{
    if (!from(event, m_transport))
        return;
    char const* const code = event->eventCode();
    if (code == Transport::WTE_Connect) {
        m_viewPhase == 0 ? OnConfigConnect() : OnConnect();
    } else if (code == Transport::WTE_ConfigPacketReceived) {
        if (auto config = event->eventData().dynamicCast<KALOWebcamViewerConfig>())
            ProcessConfigPacket(config);
    } else if (code == Transport::WTE_ControlPacketReceived) {
        if (auto record = event->eventData().dynamicCast<KALOWebcamCtrlData>())
            ProcessControlPacket(record);
    } else if (code == Transport::WTE_Disconnect && m_callbacks.onDisconnect) {
        // The transport's parameter becomes the reason unchanged: 0 for a closed or failed
        // connection, 4 for a bad record.
        m_callbacks.onDisconnect(m_viewerId, m_service, static_cast<int>(event->eventParameter()));
    }
}

// Sends the request word, then a header and one name-value pair. For a target named sam the text
// is "g=sam", and SendMessage replaces the header's length of 0 with 5.
void KALOWebcamViewerClient::OnConfigConnect()
{
    m_transport->SendCommand(NyxString::make(Transport::s_szRequestViewerConfig), Transport::s_requestLength);
    std::string const text = std::string(Transport::s_szTargetNameId) + Transport::s_szNameValueSeparator + nameOf(m_target);
    m_transport->SendMessage(NyxSharedPtr<KALOWebcamFixedLength>(new KALOWebcamFixedLength(0)), NyxString::make(text.c_str()));
}

// Moves from the configuration server to the streaming host. The first transport is dropped in
// either case, as its one record has arrived; a nonzero status then goes to the user as the
// reason, and no transport is left.
void KALOWebcamViewerClient::ProcessConfigPacket(NyxSharedPtr<KALOWebcamViewerConfig> config)
{
    dropTransport();
    if (config->status != 0) {
        if (m_callbacks.onDisconnect)
            m_callbacks.onDisconnect(m_viewerId, m_service, config->status);
        return;
    }
    m_transport = newTransport(*this);
    // Set before BeginSession, so that the new link's connect event leads to OnConnect.
    m_viewPhase = 1;
    m_transport->BeginSession(NyxTCPConnection::createConnectionString(config->hostText(), config->port), Transport::StreamSession);
}

std::string KALOWebcamViewerClient::requestText() const
{
    // These strings must live until the call below returns, because it receives bare pointers into
    // them.
    std::string const country = utf8(m_countryCode), user = nameOf(m_user), token = utf8(m_token), room = utf8(m_roomName),
                      target = nameOf(m_target);
    std::string text;
    // The arguments are the delimiter, the output and then key and value in turn. The closing null
    // ends the list and needs its cast, since a variadic call does not convert a plain 0 to a
    // pointer.
    FormatNameValuePairs(Transport::s_szTagDelimiter, &text, Transport::s_szAppNameId, m_appId.c_str(), Transport::s_szCountryCodeId,
                         country.c_str(), Transport::s_szAgeId, m_age.c_str(), Transport::s_szUserNameId, user.c_str(),
                         Transport::s_szTokenId, token.c_str(), Transport::s_szRoomNameId, room.c_str(), Transport::s_szClientIPId,
                         m_localAddress.c_str(), Transport::s_szTargetNameId, target.c_str(), Transport::s_szOSVersionId,
                         m_osVersion.c_str(), Transport::s_szISPId, m_connectionClass.c_str(), static_cast<char const*>(nullptr));
    return text;
}

// Follows the same order as the configuration phase, request word first and then the counted text,
// but this text describes the viewer as well as the target.
void KALOWebcamViewerClient::OnConnect()
{
    m_transport->SendCommand(NyxString::make(Transport::s_szRequestImages), Transport::s_requestLength);
    std::string const text = requestText();
    if (m_logger)
        m_logger->logFormat(NyxLogLevel::Debug, "%s", text.c_str());
    m_transport->SendMessage(NyxSharedPtr<KALOWebcamFixedLength>(new KALOWebcamFixedLength(0)), NyxString::make(text.c_str()));
}

void KALOWebcamViewerClient::ProcessControlPacket(NyxSharedPtr<KALOWebcamCtrlData> record)
{
    if (record->status != 0)
        endFor(record->status);
    switch (record->code) {
    case WCC_AccessRequest:
        // 3 admits the viewer, while 2 and 0 end the session with different reasons. Other values
        // change nothing, and the viewer keeps waiting.
        if (record->value == 3)
            stateChanged(Admitted);
        else if (record->value == 2)
            endFor(AccessRefused);
        else if (record->value == 0)
            endFor(AccessDenied);
        break;
    case WCC_ImageType:
        // The type is remembered and passed along with every later image, as image records do not
        // carry it themselves. A value other than 0 or 1 ends the session.
        if (record->value == 0 || record->value == 1) {
            m_imageType = record->value;
            stateChanged(Admitted);
        } else {
            endFor(BadRecord);
        }
        break;
    case WCC_ImageData:
        // The callback gets a bare pointer into the record's payload, so it must copy what it
        // needs after returning. A record without payload gives null and 0.
        if (m_callbacks.onReceiveImage)
            m_callbacks.onReceiveImage(m_viewerId, m_service, record->payload ? record->payload->GetBuffer() : nullptr,
                                       record->payload ? static_cast<int>(record->payload->GetSize()) : 0, m_imageType);
        break;
    case WCC_RemotePause:
        // When the broadcaster resumes, the viewer's own pause still counts. If the viewer paused
        // first and the broadcaster then paused and resumed, the state returns to Paused, not
        // Resumed.
        stateChanged(record->value != 0 ? PausedByBroadcaster : m_paused ? Paused : Resumed);
        break;
    case WCC_Ping:
        answerPing(m_transport, record);
        break;
    case WCC_Peer2Peer:
        if (m_callbacks.onEnablePeer2Peer) {
            std::string const address = pairValue(payloadText(*record), Transport::s_szClientIPId);
            if (m_logger)
                m_logger->logFormat(NyxLogLevel::Debug, "Enabling Peer to Peer to IP %s.\n", address.c_str());
            m_callbacks.onEnablePeer2Peer(m_viewerId, m_service, NyxString::make(address.c_str()));
        }
        break;
    case WCC_SuperMode:
        if (m_callbacks.onSuperModeChanged)
            m_callbacks.onSuperModeChanged(m_viewerId, m_service, record->value == 1 ? 1 : 0);
        break;
    default:
        break;
    }
}

// Without a transport neither the flag nor the reported state changes. m_paused is kept because
// the RemotePause case needs it later.
void KALOWebcamViewerClient::SendPause(int paused)
{
    if (!m_transport)
        return;
    sendControl(m_transport, WCC_Pause, paused);
    m_paused = paused;
    stateChanged(paused ? Paused : Resumed);
}

void KALOWebcamViewerClient::SendUploadP2P() { sendControl(m_transport, WCC_UploadP2P, 1); }

// ---- the direct link ----

KALOWebcamViewerPeerClient::KALOWebcamViewerPeerClient() = default;

// The connection is stored before it is moved into the transport; after the move the parameter no
// longer holds it.
KALOWebcamViewerPeerClient::KALOWebcamViewerPeerClient(NyxSharedPtr<NyxNetworkConnection> accepted) : m_accepted(1)
{
    setConnection(accepted);
    m_transport = NyxSharedPtr<Transport>(new Transport(std::move(accepted)));
}

void KALOWebcamViewerPeerClient::SetCallbacks(unsigned int viewerId, NyxWeakPtr<KALOWebcamService> service,
                                              KALOWebcamViewerPeerCallbacks const& callbacks)
{
    m_viewerId = viewerId;
    m_service = std::move(service);
    m_callbacks = callbacks;
}

// An accepted link is already open, so no connect event will come: OnConnect is called directly,
// and Connecting is not reported. It fails if the connection is gone. Otherwise a new transport is
// opened, and OnConnect follows with its connect event.
bool KALOWebcamViewerPeerClient::Connect(NyxSharedPtr<NyxString> connectionString, int connectionClass)
{
    m_connectionClass = connectionClass;
    if (m_accepted) {
        if (!connection())
            return false;
        adoptLink(*m_transport, *this, std::move(connectionString));
        OnConnect();
        return true;
    }
    if (connection() && m_transport) {
        endSession(m_transport);
        m_transport.reset();
    }
    m_transport = newTransport(*this);
    if (m_callbacks.onConnectionStateChanged)
        m_callbacks.onConnectionStateChanged(m_viewerId, m_service, Connecting);
    return m_transport->BeginSession(std::move(connectionString), Transport::StreamSession);
}

void KALOWebcamViewerPeerClient::Disconnect()
{
    endSession(m_transport);
}

// m_connected makes later disconnects report their real reason. Clearing m_lastImage keeps a frame
// from an earlier link from showing up on this one.
void KALOWebcamViewerPeerClient::OnConnect()
{
    sendControl(m_transport, WCC_ISP, m_connectionClass);
    m_connected = 1;
    m_lastImage.reset();
    if (m_callbacks.onConnectionStateChanged)
        m_callbacks.onConnectionStateChanged(m_viewerId, m_service, PeerLinkUp);
}

void KALOWebcamViewerPeerClient::ProcessControlPacket(NyxSharedPtr<KALOWebcamCtrlData> record)
{
    if (record->status != 0) {
        endSession(m_transport);
        if (m_callbacks.onDisconnect)
            m_callbacks.onDisconnect(m_viewerId, m_service, record->status);
    }
    // Frames are only stored here, each replacing the one before; other codes have no effect on
    // the direct link.
    if (record->code == WCC_ImageData)
        m_lastImage = record;
}

// Runs when the input is empty. If three frames came in one read event, only the third is shown,
// so a slow viewer catches up instead of falling behind. The local pointer keeps the buffer alive
// during the callback, and the cleared member prevents a second delivery.
void KALOWebcamViewerPeerClient::deliverNewestFrame()
{
    NyxSharedPtr<KALOWebcamCtrlData> const frame = std::move(m_lastImage);
    m_lastImage.reset();
    if (frame && frame->payload && m_callbacks.onReceiveImage)
        m_callbacks.onReceiveImage(m_viewerId, m_service, frame->payload->GetBuffer(), static_cast<int>(frame->payload->GetSize()));
}

void KALOWebcamViewerPeerClient::processEvent(NyxSharedPtr<NyxEvent> event)
{
    char const* const code = event->eventCode();
    if (code == Transport::WTE_ControlPacketReceived) {
        if (auto record = event->eventData().dynamicCast<KALOWebcamCtrlData>())
            ProcessControlPacket(record);
    } else if (code == Transport::WTE_Connect) {
        OnConnect();
    } else if (code == Transport::WTE_Disconnect) {
        // A link that fails before it was ever up gets its own reason, whatever the event says, so
        // the user of this class can tell an unreachable peer from a lost one.
        int const reason = m_connected ? static_cast<int>(event->eventParameter()) : PeerNeverConnected;
        if (m_callbacks.onDisconnect)
            m_callbacks.onDisconnect(m_viewerId, m_service, reason);
    } else if (code == Transport::WTE_ReadBufferEmpty) {
        deliverNewestFrame();
    }
}
