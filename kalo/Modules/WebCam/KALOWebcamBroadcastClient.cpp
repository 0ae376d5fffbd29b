/*
 * Runs both kinds of broadcaster link on top of KALOWebcamTransport: methods send through the
 * current transport, and events come back to processEvent, which sorts them to handlers that
 * notify the observer. The server client goes through two sessions in turn, one to fetch the
 * upload configuration and one to the host it names, and m_uploadPhase tells which of them a
 * connect event belongs to. A positive acknowledgement in the second leads to
 * OnBroadcasterReadyToStreamData. The peer client has no configuration step.
 */
#include "kalo/Modules/WebCam/KALOWebcamBroadcastClient.h"

#include "kalo/Modules/WebCam/KALOWebcamClientSupport.h"
#include "kalo/Util/KALOStringConversions.h"
#include "nyx/Events/NyxEvent.h"
#include "nyx/Network/NyxTCPConnection.h"

#include <algorithm>

using namespace webcam_client;
using Transport = KALOWebcamTransport;

// ---- the server link ----

KALOWebcamBroadcastClient::KALOWebcamBroadcastClient(NyxSharedPtr<NyxLogLogger> logger)
    : m_logger(std::move(logger)),
      m_countryCode(NyxString::make("")),
      m_user(new KALOIdentity),
      m_token(NyxString::make("")),
      m_cameraName(NyxString::make("Unspecified Camera\n"))
{
}

// Turns the weak observer into a strong reference for the length of the call, so it cannot vanish
// midway; with no observer left the notice is dropped.
template <class Call>
void KALOWebcamBroadcastClient::tell(Call call)
{
    if (auto observer = m_observer.makeStrong())
        call(*observer);
}

// Has to run before the upload connection opens, because connectText reads these values when
// OnConnect builds its text. The two numbers are kept as text since they go out as name-value
// strings.
bool KALOWebcamBroadcastClient::SetConfiguration(int appNumber, NyxSharedPtr<NyxString> countryCode, NyxSharedPtr<KALOIdentity> user,
                                                 NyxSharedPtr<NyxString> extraText, NyxSharedPtr<NyxString> token,
                                                 NyxSharedPtr<NyxString> cameraName, int connectionClass)
{
    m_appId = std::to_string(appNumber);
    m_connectionClass = std::to_string(connectionClass);
    if (!localAddress(m_localAddress))
        return false;
    m_countryCode = std::move(countryCode);
    m_user = std::move(user);
    m_extraText = std::move(extraText);
    m_token = std::move(token);
    m_cameraName = std::move(cameraName);
    return true;
}

void KALOWebcamBroadcastClient::dropTransport()
{
    m_transport.reset();
    setConnection({});
}

bool KALOWebcamBroadcastClient::Connect(NyxSharedPtr<NyxString> configServer)
{
    if (connection())
        dropTransport();
    m_transport = newTransport(*this);
    tell([](auto& o) { o.OnBroadcasterConnectionStateChanged(Connecting); });
    // Must be 0 before the session begins, so that its connect event goes to OnConfigConnect and
    // not to OnConnect.
    m_uploadPhase = 0;
    return m_transport->BeginSession(std::move(configServer), Transport::BroadcasterConfigSession);
}

void KALOWebcamBroadcastClient::Disconnect()
{
    endSession(m_transport);
    m_uploadConfig.reset();
}

void KALOWebcamBroadcastClient::processEvent(NyxSharedPtr<NyxEvent> event)
{
    // The client swaps transports between its two sessions, so only events that match the current
    // one are handled.
    if (!from(event, m_transport))
        return;
    // Codes are compared below as pointers, not as text, so an event has to carry the Transport
    // constant itself.
    char const* const code = event->eventCode();
    if (code == Transport::WTE_Connect) {
        m_uploadPhase == 0 ? OnConfigConnect() : OnConnect();
    } else if (code == Transport::WTE_ConfigPacketReceived) {
        if (auto config = event->eventData().dynamicCast<KALOWebcamUplCfgJ2K>())
            ProcessConfigPacket(config);
    } else if (code == Transport::WTE_BroadcastAckReceived) {
        if (auto ack = event->eventData().dynamicCast<KALOWebcamSizeStruct>())
            ProcessBroadcastAckPacket(ack);
    } else if (code == Transport::WTE_ControlPacketReceived) {
        if (auto record = event->eventData().dynamicCast<KALOWebcamCtrlData>())
            ProcessControlPacket(record);
    } else if (code == Transport::WTE_Disconnect) {
        int const reason = static_cast<int>(event->eventParameter());
        tell([&](auto& o) { o.OnBroadcasterDisconnect(reason); });
    }
}

void KALOWebcamBroadcastClient::OnConfigConnect()
{
    m_transport->SendCommand(NyxString::make(Transport::s_szRequestUploadConfig), Transport::s_requestLength);
    std::string const text = std::string(Transport::s_szUplCfgId) + Transport::s_szNameValueSeparator + "1";
    m_transport->SendMessage(NyxSharedPtr<KALOWebcamFixedLength>(new KALOWebcamFixedLength(0)), NyxString::make(text.c_str()));
}

// Closes the configuration link first, since the upload runs on a new transport. A non-zero status
// goes to the observer as the disconnect reason and leaves the client without a transport.
void KALOWebcamBroadcastClient::ProcessConfigPacket(NyxSharedPtr<KALOWebcamUplCfgJ2K> config)
{
    endSession(m_transport);
    dropTransport();
    if (config->status != 0) {
        int const reason = config->status;
        tell([&](auto& o) { o.OnBroadcasterDisconnect(reason); });
        return;
    }
    m_uploadConfig = config;
    // Set before the new session begins, so that the next connect event reaches OnConnect, which
    // asks to send images.
    m_uploadPhase = 1;
    m_transport = newTransport(*this);
    m_transport->BeginSession(NyxTCPConnection::createConnectionString(config->hostText(), config->port),
                              Transport::BroadcasterStreamSession);
}

std::string KALOWebcamBroadcastClient::connectText() const
{
    std::string const user = nameOf(m_user);
    std::string const country = utf8(m_countryCode), token = utf8(m_token), camera = utf8(m_cameraName);
    std::string text;
    // The arguments alternate name and value, and the typed null pointer closes the list; an added
    // name needs its value, and both must stand before that null.
    FormatNameValuePairs(Transport::s_szTagDelimiter, &text, Transport::s_szAppNameId, m_appId.c_str(), Transport::s_szCountryCodeId,
                         country.c_str(), Transport::s_szUserNameId, user.c_str(), Transport::s_szTokenId, token.c_str(),
                         Transport::s_szClientIPId, m_localAddress.c_str(), Transport::s_szOSVersionId, m_osVersion.c_str(),
                         Transport::s_szISPId, m_connectionClass.c_str(), Transport::s_szCameraId, camera.c_str(),
                         static_cast<char const*>(nullptr));
    return text;
}

// The command goes out first, and the connect text follows as the payload of an image-type control
// record. Streaming does not start here; the server's acknowledgement decides that.
void KALOWebcamBroadcastClient::OnConnect()
{
    m_transport->SendCommand(NyxString::make(Transport::s_szSendImage), Transport::s_requestLength);
    std::string const text = connectText();
    if (m_logger)
        m_logger->logFormat(NyxLogLevel::Debug, "On Upload connected send: %s\n", text.c_str());
    m_transport->SendMessage(NyxSharedPtr<KALOWebcamFixedLength>(new KALOWebcamCtrlData(WCC_ImageType, 0, 1, 0)),
                             NyxString::make(text.c_str()));
}

// Status 0 is the go-ahead, delivered with the configuration saved by ProcessConfigPacket. Any
// other value ends the session and becomes the disconnect reason, so status 5 is reported as
// reason 5.
void KALOWebcamBroadcastClient::ProcessBroadcastAckPacket(NyxSharedPtr<KALOWebcamSizeStruct> ack)
{
    if (ack->status == 0) {
        tell([&](auto& o) { o.OnBroadcasterReadyToStreamData(m_uploadConfig); });
        return;
    }
    endSession(m_transport);
    int const reason = ack->status;
    tell([&](auto& o) { o.OnBroadcasterDisconnect(reason); });
}

void KALOWebcamBroadcastClient::ProcessControlPacket(NyxSharedPtr<KALOWebcamCtrlData> record)
{
    std::string const text = payloadText(*record);
    if (record->status != 0) {
        endSession(m_transport);
        int const reason = record->status;
        tell([&](auto& o) { o.OnBroadcasterDisconnect(reason); });
    }
    switch (record->code) {
    case WCC_AccessRequest:
        if (!text.empty()) {
            // The payload holds name-value pairs. A request without a user name is dropped, while
            // a missing room does not stop it.
            std::string const user = pairValue(text, Transport::s_szUserNameId);
            NyxSharedPtr<NyxString> const room = NyxString::make(pairValue(text, Transport::s_szRoomNameId).c_str());
            if (!user.empty())
                tell([&](auto& o) { o.OnBroadcasterAccessRequest(KALOIdentity::make(user.c_str()), room); });
        }
        break;
    case WCC_ViewerCount:
        // Caps only the upper end: a count of 12000 is reported as 10000, and 250 stays 250.
        tell([&](auto& o) { o.OnBroadcasterViewerCountChanged(std::min(record->value, s_maxViewerCount)); });
        break;
    case WCC_AddViewer:
    case WCC_RemoveViewer:
        if (!text.empty()) {
            // For these two codes the whole payload is the user name, not a set of pairs.
            auto const user = KALOIdentity::make(text.c_str());
            if (record->code == WCC_AddViewer)
                tell([&](auto& o) { o.OnBroadcasterAddViewer(user); });
            else
                tell([&](auto& o) { o.OnBroadcasterRemoveViewer(user); });
        }
        break;
    case WCC_Ping:
        if (record->value != 0)
            answerPing(m_transport, record);
        break;
    case WCC_Peer2Peer:
        if (!text.empty()) {
            std::string const address = pairValue(text, Transport::s_szClientIPId);
            if (!address.empty())
                tell([&](auto& o) { o.OnBroadcasterEnablePeerAccess(NyxString::make(address.c_str())); });
        }
        break;
    case WCC_UploadP2P:
        tell([](auto& o) { o.OnBroadcasterUploadToPeerAddress(); });
        break;
    default:
        break;
    }
}

// Without a transport neither the server nor the observer hears of the pause, and m_paused keeps
// its value. Otherwise 0 is reported as Resumed and any other value as Paused, without waiting for
// a reply.
void KALOWebcamBroadcastClient::SendPause(int paused)
{
    if (!m_transport)
        return;
    sendControl(m_transport, WCC_RemotePause, paused);
    m_paused = paused;
    tell([&](auto& o) { o.OnBroadcasterConnectionStateChanged(paused ? Paused : Resumed); });
}

void KALOWebcamBroadcastClient::SendSuper(int wish) { sendControl(m_transport, WCC_SuperMode, wish); }

void KALOWebcamBroadcastClient::SendThrowUser(NyxSharedPtr<KALOIdentity> user) { sendControl(m_transport, WCC_ThrowViewer, 0, userPair(user)); }

void KALOWebcamBroadcastClient::SendPermissionForUser(NyxSharedPtr<KALOIdentity> user, int permission)
{
    // Answers with the same code that brought the request in; the user pair is what ties the
    // permission to a viewer.
    sendControl(m_transport, WCC_AccessRequest, permission, userPair(user));
}

void KALOWebcamBroadcastClient::SendImage(NyxSharedPtr<NyxBufferDataSource> frame, unsigned int seconds)
{
    sendImage(m_transport, std::move(frame), seconds);
}

// ---- the direct link ----

KALOWebcamBroadcastPeerClient::KALOWebcamBroadcastPeerClient() = default;

// The connection is handed to setConnection before it is moved into the transport; in the other
// order setConnection would receive a moved-from pointer.
KALOWebcamBroadcastPeerClient::KALOWebcamBroadcastPeerClient(NyxSharedPtr<NyxNetworkConnection> accepted) : m_accepted(1)
{
    setConnection(accepted);
    m_transport = NyxSharedPtr<Transport>(new Transport(std::move(accepted)));
}

template <class Call>
void KALOWebcamBroadcastPeerClient::tell(Call call)
{
    if (auto observer = m_observer.makeStrong())
        call(*observer);
}

// An accepted link is already open, so it is adopted and OnConnect is called directly: the
// observer gets Connected with no Connecting before it. An outgoing link reports Connecting at
// once, and Connected follows with the connect event.
bool KALOWebcamBroadcastPeerClient::Connect(NyxSharedPtr<NyxString> connectionString)
{
    if (m_accepted) {
        if (!connection())
            return false;
        adoptLink(*m_transport, *this, std::move(connectionString));
        OnConnect();
        return true;
    }
    if (connection()) {
        m_transport.reset();
        setConnection({});
    }
    m_transport = newTransport(*this);
    tell([](auto& o) { o.OnPeerBroadcasterConnectionStateChanged(Connecting); });
    return m_transport->BeginSession(std::move(connectionString), Transport::StreamSession);
}

void KALOWebcamBroadcastPeerClient::Disconnect()
{
    endSession(m_transport);
}

void KALOWebcamBroadcastPeerClient::OnConnect()
{
    m_connected = 1;
    tell([](auto& o) { o.OnPeerBroadcasterConnectionStateChanged(Connected); });
}

void KALOWebcamBroadcastPeerClient::processEvent(NyxSharedPtr<NyxEvent> event)
{
    char const* const code = event->eventCode();
    if (code == Transport::WTE_ControlPacketReceived) {
        if (auto record = event->eventData().dynamicCast<KALOWebcamCtrlData>())
            ProcessControlPacket(record);
    } else if (code == Transport::WTE_Connect) {
        OnConnect();
    } else if (code == Transport::WTE_Disconnect) {
        // Until a link has come up, the event's own reason is replaced by 20, which lets the
        // observer tell a failed attempt from a lost link.
        int const reason = m_connected ? static_cast<int>(event->eventParameter()) : s_neverConnected;
        tell([&](auto& o) { o.OnPeerBroadcasterDisconnect(reason); });
    }
}

void KALOWebcamBroadcastPeerClient::ProcessControlPacket(NyxSharedPtr<KALOWebcamCtrlData> record)
{
    if (record->status != 0) {
        endSession(m_transport);
        int const reason = record->status;
        tell([&](auto& o) { o.OnPeerBroadcasterDisconnect(reason); });
    }
    // A ping is answered only when its value is non-zero. The value of an ISP record goes to the
    // observer as received, with no limit applied here.
    if (record->code == WCC_Ping && record->value != 0)
        answerPing(m_transport, record);
    else if (record->code == WCC_ISP)
        tell([&](auto& o) { o.OnPeerBroadcasterViewerISP(record->value); });
}

void KALOWebcamBroadcastPeerClient::SendImage(NyxSharedPtr<NyxBufferDataSource> frame, unsigned int seconds)
{
    sendImage(m_transport, std::move(frame), seconds);
}
