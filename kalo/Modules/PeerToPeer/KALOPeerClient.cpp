/*
 * Drives one peer link as a state machine: the route and two timers raise events, processEvent()
 * sorts them by code, and m_state decides which of them are legal. The connecting side goes from
 * Connecting to Handshaking, sends Hello, and is Established once PingInitiate arrives. The
 * accepting side starts in Handshaking, answers Hello with PingInitiate, and is Established once
 * PingResponse arrives. A link should have its logger and observer before connect(), since events
 * may follow at once. Whatever ends the link goes through disconnect(), which returns it to Idle
 * without telling the observer; the callers do that.
 */
#include "kalo/Modules/PeerToPeer/KALOPeerClient.h"

#include "kalo/Modules/KALOModuleSupport.h"
#include "kalo/ReliableMessaging/KALOReliableMessagingWire.h"
#include "kalo/Service/KALOService.h"
#include "kalo/Transport/KALOTransportEvents.h"
#include "kalo/Util/KALOLogging.h"
#include "nyx/Common/NyxTime.h"
#include "nyx/Errors/NyxCommonErrors.h"
#include "nyx/Log/NyxLog.h"
#include "nyx/Network/NyxIPAddress.h"

#include <cstring>

using namespace kalo_modules;

// These two strings serve as event codes for the timers. processEvent() compares them by address,
// so a timer has to be created with these very pointers and not with an equal text from elsewhere.
char const* const KALOPeerClient::PingTimer = "KALOPeerClient::PingTimer";
char const* const KALOPeerClient::HandshakeTimer = "KALOPeerClient::HandshakeTimer";

namespace {

char const* const s_application = "PEERTOPEER";

// Gives an empty text for a missing identity, so callers can treat "no identity" and "no name" as
// the same case.
std::string nameOf(NyxSharedPtr<KALOIdentity> const& identity)
{
    return identity ? UTF8Text(NyxSharedPtr<KALOIdentity const>(identity)->username()) : std::string();
}

bool isApplication(KALOMessage const& message, char const* name)
{
    return message.getFieldExists(KALO_FLD_APPNAME) && UTF8Text(message.getField(KALO_FLD_APPNAME)) == name;
}

// Recognizes the packets that sendP2PCommand() builds, so that reportSent() can keep the link's
// own handshake and pings away from the observer.
bool isControlPacket(KALOMessage const& message)
{
    return message.header.service == SVC_SEND_DATA_THRU && message.header.status == 0 &&
           isApplication(message, s_application);
}

}  // namespace

NyxSharedPtr<NyxString> loggingId(NyxSharedPtr<KALOIdentity> local, NyxSharedPtr<KALOIdentity> remote)
{
    std::string const localName = nameOf(local);
    if (localName.empty())
        return {};
    std::string text = localName;
    // A remote name that is not empty proves that remote is set, so reading its cloud here needs
    // no check of its own. With names "ann" and "bob" and cloud 0 the result is "ann--bob@0".
    if (std::string const remoteName = nameOf(remote); !remoteName.empty())
        text += "--" + remoteName + "@" + std::to_string(static_cast<int>(remote->cloud()));
    return NyxString::make(text.c_str());
}

KALOPeerClient::KALOPeerClient(NyxWeakPtr<KALOService> service, unsigned int number, unsigned int serviceInstanceId,
                               NyxSharedPtr<NyxNetworkConnection> const& accepted)
    : m_number(number), m_type(Acceptor), m_accepted(accepted), m_service(std::move(service)),
      m_serviceInstanceId(serviceInstanceId)
{
}

// Leaves m_accepted empty. A link made here with type Acceptor would therefore get an error from
// connect().
KALOPeerClient::KALOPeerClient(NyxWeakPtr<KALOService> service, unsigned int number, unsigned int serviceInstanceId,
                               PeerConnectionType type)
    : m_number(number), m_type(type), m_service(std::move(service)), m_serviceInstanceId(serviceInstanceId)
{
}

// The timers and the route know this object as their listener, so they are stopped or detached
// before it goes away. The route may be held elsewhere and outlive the link.
KALOPeerClient::~KALOPeerClient()
{
    stopTimer(m_pingTimer);
    stopTimer(m_handshakeTimer);
    if (m_route)
        m_route->setListener(NyxWeakPtr<NyxEventListener>());
}

// The number keeps log lines apart even before the identities are known: "#3" at first, then for
// example "#3 ann--bob@0".
std::string KALOPeerClient::name() const
{
    NyxSharedPtr<NyxString> const id = loggingId(m_localIdentity, m_remoteIdentity);
    return "#" + std::to_string(m_number) + (id ? " " + UTF8Text(id) : std::string());
}

void KALOPeerClient::connect(NyxSharedPtr<KALOIdentity> local, unsigned int localSessionId,
                             NyxSharedPtr<KALOIdentity> remote, unsigned int remoteSessionId, NyxSharedPtr<NyxString> host,
                             unsigned short port, NyxSharedPtr<KALOConfigurationDatabase> configuration, NyxError& error)
{
    if (m_type == Acceptor) {
        // Without an accepted connection there is nothing to run on. The call fails before it
        // touches the route, the state or a timer.
        if (!m_accepted) {
            error = NyxError(NyxCommonErrors::FND_commonUnknownError);
            return;
        }
        m_route = NyxSharedPtr<KALONetworkController>(new KALONetworkController(m_serviceInstanceId));
        m_route->createRawTransport(m_accepted, m_logger);
        m_route->setConnectionString(NyxSharedPtr<NyxString const>(m_accepted->remoteConnectionString()));
        NyxError ignored;
        // The address serves only as information for remoteAddress(), so a failure to get it
        // leaves an empty text and does not stop the link.
        NyxSharedPtr<NyxIPAddress> const address = m_accepted->remoteAddress(ignored);
        NyxSharedPtr<NyxString> const dotted = address ? address->asString(0) : NyxSharedPtr<NyxString>();
        m_remoteAddress = dotted ? UTF8Text(dotted) : std::string();
        // The connection already exists, so this side skips Connecting and waits for the peer's
        // Hello.
        m_state = Handshaking;
    } else {
        // An outgoing link may be connected again. The old session is ended first, so that two
        // routes never serve one link.
        if (m_route) {
            m_route->endSession();
            m_route = NyxSharedPtr<KALONetworkController>();
        }
        m_route = NyxSharedPtr<KALONetworkController>(new KALONetworkController(m_serviceInstanceId));
        m_route->createTransport(configuration, NyxSharedPtr<NyxString const>(host), port, 1, m_logger, error);
        m_remoteAddress = host ? UTF8Text(host) : std::string();
        m_state = Connecting;
    }
    // Done once the route exists, for both kinds of link. An initLogger() call made before
    // connect() had no route to pass the logger to.
    m_route->initLogger(m_logger, loggingId(local, remote));
    // For an accepted link the remote identity is normally empty here: handleP2PHello() fills it
    // in and ends the link if a remote name is already present.
    m_localIdentity = std::move(local);
    m_localSessionId = localSessionId;
    m_remoteIdentity = std::move(remote);
    m_remoteSessionId = remoteSessionId;
    if (m_type == Acceptor)
        KALOLogFormat(m_logger, NyxLogLevel::Info, "Awaiting for handshake on newly accepted connection");
    else
        KALOLogFormat(m_logger, NyxLogLevel::Info, "Attempting Peer KALO connection to %s on port %d for %s. (%d,%d)",
                      UTF8Text(host).c_str(), port, nameOf(m_remoteIdentity).c_str(), static_cast<int>(m_localSessionId),
                      static_cast<int>(m_remoteSessionId));
    // The listener is set before the session begins, so that events raised while it starts already
    // reach processEvent().
    m_route->setListener(NyxWeakPtr<NyxEventListener>(this));
    m_route->beginSession(error);
    // One timer covers the whole way to Established, including the time an outgoing link spends
    // connecting. Stopping the old one first keeps an earlier attempt's timer from ending this
    // one.
    stopTimer(m_handshakeTimer);
    m_handshakeTimer = NyxSharedPtr<NyxTimer>(new NyxTimer(NyxWeakPtr<NyxEventListener>(this), HandshakeTimer, 0));
    m_handshakeTimer->setIntervalSeconds(s_handshakeSeconds);
    m_handshakeTimer->start();
}

void KALOPeerClient::disconnect()
{
    // The state changes before the session ends. If ending it raises a disconnect event or
    // delivers a late packet, processEvent() and processPacket() find Idle and report nothing a
    // second time.
    m_state = Idle;
    if (m_route)
        m_route->endSession();
    stopTimer(m_pingTimer);
    stopTimer(m_handshakeTimer);
}

// Takes the member by reference and empties it, so a timer that was stopped cannot be started
// again by mistake. An empty pointer is fine.
void KALOPeerClient::stopTimer(NyxSharedPtr<NyxTimer>& timer)
{
    if (timer)
        timer->stop();
    timer = NyxSharedPtr<NyxTimer>();
}

int KALOPeerClient::sendMessage(NyxSharedPtr<KALOMessage> message)
{
    if (!message || !m_route)
        return 0;
    // A message may come with session ids from elsewhere, perhaps several. All are removed so that
    // the peer finds just the one it compares with its own local session id. This changes the
    // caller's message.
    while (message->deleteField(KALO_FLD_SESSION_ID)) {
    }
    message->appendFieldWithIntValue(KALO_FLD_SESSION_ID, m_remoteSessionId);
    return m_route->sendMessage(message) ? 1 : 0;
}

// Goes straight to the route and not through sendMessage(), so control packets carry no session
// id. The other side handles them before it checks for one. The command travels as a number in the
// flag field, for example 5 for PingInitiate.
void KALOPeerClient::sendP2PCommand(int command)
{
    if (!m_route)
        return;
    NyxSharedPtr<KALOMessage> message = newRequest(SVC_SEND_DATA_THRU, 0);
    appendText(*message, KALO_FLD_SENDER, m_localIdentity ? NyxSharedPtr<KALOIdentity const>(m_localIdentity)->username() : nullptr);
    appendText(*message, KALO_FLD_TARGET_USER, m_remoteIdentity ? NyxSharedPtr<KALOIdentity const>(m_remoteIdentity)->username() : nullptr);
    message->appendFieldWithIntValue(KALO_FLD_CLOUD_ID, static_cast<int>(m_remoteIdentity ? m_remoteIdentity->cloud() : 0));
    message->appendField(KALO_FLD_APPNAME, NyxString::make(s_application));
    message->appendFieldWithIntValue(KALO_FLD_FLAG, command);
    m_route->sendMessage(message);
}

// Judges by service first and then by status. processPacket() passes 1 for both flags, so chat
// lines always pass on receipt; with both flags 0 they are refused. A service not listed is
// refused.
int KALOPeerClient::isMessageAllowed(NyxSharedPtr<KALOMessage> message, int first, int second)
{
    if (!message)
        return 0;
    int const status = message->header.status;
    switch (message->header.service) {
    case SVC_USER_HAS_MSG:
    case SVC_MSGACK:
        return 1;
    case SVC_CHAT_MSG:
        return first || second;
    case SVC_USER_SEND_MESG:
        // The status selects the rule: 0 is only for games, the specific-sender status only for
        // the three applications named below, and any other status passes unchecked.
        if (status == 0)
            return isApplication(*message, "GAME");
        if (status == SVC_STATUS_SPECIFIC_SNDR)
            return isApplication(*message, "WEBCAMINVITE") || isApplication(*message, "TYPING") ||
                   isApplication(*message, "CONTACTINFO");
        return 1;
    case SVC_PHOTO_ADD:
        // Unlike the other photo services, an add is also answered over the link, so the ack
        // status has to pass too.
        return status == 0 || status == SVC_STATUS_ACK;
    case SVC_SEND_DATA_THRU:
    case SVC_GAMES_SEND_DATA:
    case SVC_PHOTO_SELECT:
    case SVC_PHOTO_DELETE:
    case SVC_PHOTO_POINTER:
    case SVC_APPLICATION_MESSAGE:
        return status == 0;
    default:
        return 0;
    }
}

void KALOPeerClient::initLogger(NyxSharedPtr<NyxLogLogger> parent, NyxSharedPtr<KALOIdentity> local,
                                NyxSharedPtr<KALOIdentity> remote)
{
    std::string name = "com.kalo.p2p.client";
    NyxSharedPtr<NyxString> const id = loggingId(local, remote);
    if (id)
        name += ":" + UTF8Text(id);
    // The name holds both identities, so an equal name means nothing changed and the present
    // logger stays. In that case the parent and its level are not applied again either.
    if (m_logger && UTF8Text(m_logger->name()) == name)
        return;
    m_logger = KALONamedLogger(name, parent);
    if (parent)
        m_logger->setLevel(parent->level());
    // The route logs under the same name, so it has to follow each change of logger. Without a
    // route, connect() passes the logger on later.
    if (m_route)
        m_route->initLogger(m_logger, id);
}

void KALOPeerClient::processEvent(NyxSharedPtr<NyxEvent> event)
{
    if (!event)
        return;
    // The observer may drop its last reference to the link while it is told something.
    NyxSharedPtr<KALOPeerClient> const keep(this);
    // The code is a plain character pointer, and the timer comparisons below test its address, not
    // its text.
    char const* const code = event->eventCode();
    if (m_logger && m_logger->isDebugEnabled())
        KALOLogFormat(m_logger, NyxLogLevel::Debug, "PeerSession(%u,%u) received event: %s  param: %d", m_localSessionId,
                      m_remoteSessionId, code ? code : "", static_cast<int>(event->eventParameter()));
    if (code == ITransport::OrvTE_PacketReceived) {
        // Event data of another type gives an empty pointer here, and the event is dropped.
        if (auto const message = event->eventData().dynamicCast<KALOMessage>())
            processPacket(message);
    } else if (code == ITransport::OrvTE_Connect) {
        handleConnect();
    } else if (code == PingTimer) {
        onPingTimer();
    } else if (code == HandshakeTimer) {
        onHandshakeTimer();
    } else if (code == ITransport::OrvTE_Disconnect) {
        // Must be read before disconnect() sets Idle. A link that was already Idle was ended on
        // this side, so its late disconnect event is not reported.
        int const wasUp = m_state != Idle;
        disconnect();
        if (auto const told = observer(); told && wasUp)
            told->onDisconnect(keep, NyxError());
    } else if (code == ITransport::OrvTE_ConnectionFailed) {
        disconnect();
        if (auto const told = observer())
            told->onConnectionFailed(keep, NyxError());
    } else if (code == ITransport::OrvTE_SendSucceeded || code == ITransport::OrvTE_SendFailed) {
        reportSent(code, event->eventData());
    } else if (code == ITransport::OrvTE_ResendMessage) {
        auto const info = event->eventData().dynamicCast<ResendMessageInfo>();
        auto const told = observer();
        if (!info || !info->message() || !told)
            return;
        // The two-identity form is used only when both are known; with just one of them the
        // observer gets the message alone.
        if (!info->profile() || !info->user())
            told->onResendMessage(info->message());
        else
            told->onResendMessage(info->message(), info->profile(), info->user());
    }
}

void KALOPeerClient::reportSent(char const* code, NyxSharedPtr<NyxObject> const& data)
{
    // The event data is either the message itself or a failure record that holds it, so both are
    // tried. If neither yields a message, nothing is reported.
    NyxSharedPtr<KALOMessage> message = data.dynamicCast<KALOMessage>();
    if (!message)
        if (auto const failure = data.dynamicCast<MessageFailureInfo>())
            message = failure->message();
    auto const told = observer();
    if (!message || isControlPacket(*message) || !told)
        return;
    if (code == ITransport::OrvTE_SendSucceeded)
        told->onSendSucceeded(NyxSharedPtr<KALOPeerClient>(this), message);
    else
        told->onSendFailed(NyxSharedPtr<KALOPeerClient>(this), message);
}

void KALOPeerClient::endForProtocolError(char const* what)
{
    // Read before disconnect() resets the state, because it chooses the report. A second hello on
    // an Established link gives onDisconnect; a hello on an outgoing link that is still
    // Handshaking gives onConnectionFailed, as onP2PConnect was never called.
    int const wasEstablished = m_state == Established;
    KALOLogFormat(m_logger, NyxLogLevel::Error, "Peer link %s closed: %s", name().c_str(), what);
    disconnect();
    auto const told = observer();
    if (!told)
        return;
    NyxError const error(NyxCommonErrors::FND_netProtocolError);
    if (wasEstablished)
        told->onDisconnect(NyxSharedPtr<KALOPeerClient>(this), error);
    else
        told->onConnectionFailed(NyxSharedPtr<KALOPeerClient>(this), error);
}

void KALOPeerClient::processPacket(NyxSharedPtr<KALOMessage> const& message)
{
    // Packets can still arrive after the link was ended; they are dropped without a report.
    if (m_state == Idle)
        return;
    if (m_logger && m_logger->isDebugEnabled())
        KALOLogFormat(m_logger, NyxLogLevel::Debug, "PeerSession(%u,%u) received kalo packet: %s ", m_localSessionId,
                      m_remoteSessionId, UTF8Text(message->printPacket(0)).c_str());
    // Control packets come first because they carry no session id and would fail the check below.
    // Returning false means "not a valid control packet", and the packet is then judged like any
    // other.
    if (message->header.service == SVC_SEND_DATA_THRU && handleSendDataThru(message))
        return;
    // handleSendDataThru() also returns false after it has ended the link for a bad status.
    // Without this test the same packet would cause a second error report.
    if (m_state == Idle)
        return;
    NyxSharedPtr<NyxString> const field = message->getField(KALO_FLD_SESSION_ID);
    unsigned int const received = static_cast<unsigned int>(StrToIntegerValue(field));
    // Presence is tested apart from the number, so a packet without the field fails even if the
    // missing text converts to the expected id.
    if (!message->getFieldExists(KALO_FLD_SESSION_ID) || received != m_localSessionId) {
        KALOLogFormat(m_logger, NyxLogLevel::Error,
                      "Unexpected session ID %d (%u) in P2P message. Expecting %d (%u). Message dropped and connection shut down.",
                      static_cast<int>(received), received, static_cast<int>(m_localSessionId), m_localSessionId);
        endForProtocolError("wrong session id");
        return;
    }
    if (m_state != Established) {
        endForProtocolError("a packet before the handshake ended");
        return;
    }
    auto const told = observer();
    // A service that may not travel between peers only loses its packet; unlike the checks above,
    // this does not end the link.
    if (!isMessageAllowed(message, 1, 1) || !told)
        return;
    // Peers send requests with status 0, but receivers treat an incoming message as a
    // notification. Acks keep their status, since it tells a confirmation from a new message.
    if (message->header.status != SVC_STATUS_ACK)
        message->header.status = SVC_STATUS_NOTIFY;
    if (message->header.service != SVC_SEND_DATA_THRU) {
        // Peers name themselves under the current-id field, which is renamed to the sender field
        // that message handlers look for. A packet that already brings a sender field is dropped,
        // so the two names can never conflict.
        if (message->getFieldExists(KALO_FLD_SENDER))
            return;
        message->renameFieldType(KALO_FLD_CURRENT_ID, KALO_FLD_SENDER, 0);
    }
    told->onReceiveMessage(NyxSharedPtr<KALOPeerClient>(this), message);
}

bool KALOPeerClient::handleSendDataThru(NyxSharedPtr<KALOMessage> const& message)
{
    if (message->header.status != 0) {
        endForProtocolError("a control packet with a status other than 0");
        return false;
    }
    LastValues const fields(*message);
    NyxSharedPtr<KALOIdentity> const sender = fields.identity(KALO_FLD_SENDER);
    NyxSharedPtr<KALOIdentity> const target = fields.identity(KALO_FLD_TARGET_USER, false);
    NyxSharedPtr<KALOService> const service = m_service.makeStrong();
    // The packet must come from a valid sender who is not ignored, name one of this user's
    // profiles and belong to this protocol. Anything else returns false, so data for another
    // application still gets the session id and state checks of an ordinary packet.
    if (!isIdentityValid(sender) || !service || !service->isMyProfile(target) || !isApplication(*message, s_application) ||
        service->isIgnored(sender, 0))
        return false;
    int const command = fields.number(KALO_FLD_FLAG);
    // Handled before the sender comparison because a hello is what brings the peer's name;
    // handleP2PHello() does its own checks.
    if (command == Hello) {
        handleP2PHello(message);
        return true;
    }
    // Compares user names only. While the peer's name is still unknown there is nothing to compare
    // with, and the command's own state check decides.
    if (!nameOf(m_remoteIdentity).empty() && nameOf(sender) != nameOf(m_remoteIdentity)) {
        endForProtocolError("a control packet from someone else");
        return true;
    }
    // Commands with other numbers are ignored but still count as handled. Only Ping renews
    // m_lastPingReceived here, so ordinary traffic does not keep a link alive.
    if (command == PingInitiate)
        handlePingInitiate();
    else if (command == PingResponse)
        handlePingResponse();
    else if (command == Ping)
        m_lastPingReceived = NyxTime::intervalNow();
    return true;
}

void KALOPeerClient::handleConnect()
{
    // Only an outgoing link is ever in Connecting, so a connect event on an accepted link, or a
    // second one, ends it.
    if (m_state != Connecting) {
        endForProtocolError("connected in the wrong state");
        return;
    }
    // Set before the hello goes out, so that a quick PingInitiate finds the state it requires.
    m_state = Handshaking;
    sendP2PCommand(Hello);
}

// Only an accepted link learns who its peer is, once: a hello on any other link, or a second one,
// ends it.
void KALOPeerClient::handleP2PHello(NyxSharedPtr<KALOMessage> const& message)
{
    if (m_type != Acceptor || m_state != Handshaking || nameOf(m_remoteIdentity) != "") {
        endForProtocolError("a hello in the wrong state");
        return;
    }
    LastValues const fields(*message);
    // The packet is written from the peer's side: its target is the local user and its sender is
    // the remote one. Both are stored before the observer is told, so that it can read them from
    // the link.
    m_localIdentity = fields.identity(KALO_FLD_TARGET_USER, false);
    m_remoteIdentity = fields.identity(KALO_FLD_SENDER);
    if (auto const told = observer())
        told->onPeerConnected(NyxSharedPtr<KALOPeerClient>(this), m_remoteIdentity);
    // The observer may have refused the peer and ended the link.
    if (m_state != Handshaking)
        return;
    // Both names are known now, so the logger is renamed. The new one hangs from the old logger's
    // parent and not from the old logger itself.
    initLogger(m_logger ? m_logger->parent().makeStrong() : NyxSharedPtr<NyxLogLogger>(), m_localIdentity, m_remoteIdentity);
    m_state = AwaitingPingResponse;
    sendP2PCommand(PingInitiate);
}

void KALOPeerClient::handlePingInitiate()
{
    // An accepted link is in Handshaking too while it waits for a hello, so the state alone does
    // not tell the sides apart and the type is tested as well.
    if (m_state != Handshaking || m_type == Acceptor) {
        endForProtocolError("a ping initiate in the wrong state");
        return;
    }
    m_state = Established;
    stopTimer(m_handshakeTimer);
    // PingResponse must go out before startPingTimer(), which sends the first Ping at once. The
    // peer then reaches Established before that Ping arrives.
    sendP2PCommand(PingResponse);
    startPingTimer();
    if (auto const told = observer())
        told->onP2PConnect(NyxSharedPtr<KALOPeerClient>(this));
}

void KALOPeerClient::handlePingResponse()
{
    // Only handleP2PHello() sets this state, so the test also rules out outgoing links without
    // looking at the type.
    if (m_state != AwaitingPingResponse) {
        endForProtocolError("a ping response in the wrong state");
        return;
    }
    m_state = Established;
    stopTimer(m_handshakeTimer);
    startPingTimer();
    // Told last, when the state and timers are in place, so the observer may send from within the
    // call.
    if (auto const told = observer())
        told->onP2PConnect(NyxSharedPtr<KALOPeerClient>(this));
}

void KALOPeerClient::startPingTimer()
{
    stopTimer(m_pingTimer);
    m_pingTimer = NyxSharedPtr<NyxTimer>(new NyxTimer(NyxWeakPtr<NyxEventListener>(this), PingTimer, 1));
    m_pingTimer->setIntervalSeconds(m_pingInterval);
    m_pingTimer->start();
    // Silence is counted from now. Without this the first tick would compare with 0 or an old
    // value and could close a fresh link.
    m_lastPingReceived = NyxTime::intervalNow();
    sendP2PCommand(Ping);
}

void KALOPeerClient::onPingTimer()
{
    if (m_state != Established)
        return;
    std::uint32_t const now = NyxTime::intervalNow();
    // Unsigned subtraction stays right when the 32-bit counter wraps: with 0xFFFFFFF0 stored and
    // now at 0x10, the distance is 0x20. The limit is 60 * 3 = 180 seconds, so a peer that falls
    // silent right after the handshake survives the ticks at about 60 and 120 seconds and is
    // dropped at about 180.
    if (now - m_lastPingReceived >= NyxTime::secondsToInterval(m_pingInterval * s_missedPings)) {
        KALOLogFormat(m_logger, NyxLogLevel::Error, "Peer link %s closed: no ping for %u intervals", name().c_str(),
                      s_missedPings);
        disconnect();
        // A silent peer is reported with an empty error, unlike a protocol violation, which
        // carries FND_netProtocolError.
        if (auto const told = observer())
            told->onDisconnect(NyxSharedPtr<KALOPeerClient>(this), NyxError());
        return;
    }
    sendP2PCommand(Ping);
    m_lastPingSent = now;
}

void KALOPeerClient::onHandshakeTimer()
{
    // The event may already be on its way when the timer is stopped, so a link that is Established
    // or has ended ignores it. In the other three states the time is up.
    if (m_state == Established || m_state == Idle)
        return;
    KALOLogFormat(m_logger, NyxLogLevel::Error, "Peer link %s closed: no handshake within %d seconds", name().c_str(),
                  static_cast<int>(s_handshakeSeconds));
    disconnect();
    if (auto const told = observer())
        told->onConnectionFailed(NyxSharedPtr<KALOPeerClient>(this), NyxError());
}
