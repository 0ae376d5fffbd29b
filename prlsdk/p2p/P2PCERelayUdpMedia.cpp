/*
 * Drives the relay exchange over one UDP socket and makes up for lost datagrams with a resend
 * timer. connectToRelay binds and connects the socket, then feeds the outcome into processEvent,
 * the same entry the poll uses, which arms the timer and sends the first request. The timer acts
 * on m_state: while a request is unanswered it resends or gives up, otherwise it does nothing. The
 * retry count is reset whenever a new exchange begins.
 */
#include "prlsdk/p2p/P2PCERelayUdpMedia.h"

#include "orvcl/sys/mutex.h"
#include "orvlog/orvlog.h"
#include "prlsdk/p2p/P2PCEConfig.h"

#define MEDIA_DEBUG(...) orvlog_debug(m_serviceName.c_str(), __PRETTY_FUNCTION__, __VA_ARGS__)
#define MEDIA_ERROR(...) orvlog_error(m_serviceName.c_str(), __PRETTY_FUNCTION__, __VA_ARGS__)

namespace sock = orvnet::socket;

// The callback is registered before the socket enters the poll, so an event finds its receiver.
// The base is virtual, so a class derived from this one must call the P2PCERelayMedia constructor
// itself.
P2PCERelayUdpMedia::P2PCERelayUdpMedia(IP2PCEGenericCB* owner, IP2PCEChannelCBBase* channelCB,
                                       const P2PCEConnectInfo_& local, const P2PString& relayToken,
                                       const unsigned short& /*relayPort*/, const unsigned& contentType,
                                       P2PCENetManager* netManager, const P2PCEChannel_& channel)
    : P2PCERelayMedia(owner, local, relayToken, channelCB, contentType, netManager, channel)
{
    logName(type());
    m_socket = std::make_shared<P2PCESocketImp_NSPR>();
    bool ok = true;
    m_socket->initialize(P2PCESocketImp_NSPR::Udp, true, ok);
    m_socket->registerCallback(this);
    m_netManager->startProcessing(m_socket.get());
}

P2PCERelayUdpMedia::~P2PCERelayUdpMedia()
{
    // Done here and not left to the base destructor, because an event arriving in between would
    // meet an object whose UDP part is already destroyed.
    detach();
}

bool P2PCERelayUdpMedia::bind()
{
    MEDIA_DEBUG("%s", "");
    if (m_bound)
        return true;
    for (int attempt = 0; attempt < s_bindAttempts; ++attempt) {
        bool ok = true;
        // The counter's ports may be taken by other programs: the last attempt takes one the
        // system picks.
        const bool last = attempt + 1 == s_bindAttempts;
        // With three attempts, 0 and 1 use the counter's ports and 2 passes port 0.
        m_socket->bind("ADDR_ANY", last ? 0 : P2PCEConfig::instance()->getCurrentPort(), ok);
        if (ok) {
            MEDIA_DEBUG("%s", "success");
            return m_bound = true;
        }
        MEDIA_ERROR("failed to bind to port; attempt=%d", attempt);
    }
    return false;
}

void P2PCERelayUdpMedia::connectToRelay()
{
    if (!bind()) {
        MEDIA_ERROR("%s", "bind failure");
        return processEvent(m_socket.get(), PGE_Reset);
    }
    P2PCESocketImp_NSPR::createNetAddr(m_localInfo.host, m_localInfo.port, m_relayAddr);
    MEDIA_DEBUG("connecting to %s:%u", m_localInfo.host.c_str(), m_localInfo.port);
    bool ok = true;
    // Connecting a UDP socket sends nothing; it fixes the remote address, so writes need none and
    // datagrams from other senders are filtered out. Success therefore does not show that the
    // relay can be reached; the request timer finds that out.
    m_socket->connect(m_relayAddr, false, ok, sock::INTERVAL_NO_TIMEOUT);
    MEDIA_DEBUG("%s", ok ? "connect success" : "connect failure");
    processEvent(m_socket.get(), ok ? PGE_Connected : PGE_Reset);
}

void P2PCERelayUdpMedia::remoteAssocSession()
{
    MEDIA_DEBUG("%s", "");
    unsigned length = s_requestSize;
    // Built once into a member and resent byte for byte, so the transaction id stays the same and
    // an answer to an earlier send still matches.
    if (!buildRemoteAssociate(m_remoteRequest, length, false))
        return;
    m_remoteRequestLength = length;
    m_state = PRMS_RemoteAssocSent;
    m_retryCount = 0;
    // A re-connect is not answered: the request goes out three times, timed by the timer.
    m_reconnectSends = m_connected ? 2 : 0;
    m_netManager->startTimer(m_connected ? s_reconnectPauses[0] : s_retryInterval, this);
    sendRemoteAssociate();
    if (!m_connected)
        return;
    m_state = PRMS_RemoteAssociated;
    MEDIA_DEBUG("%s", "re-connect success");
    report(PRME_ConnectSuccess);
}

void P2PCERelayUdpMedia::sendRemoteAssociate()
{
    MEDIA_DEBUG("%s", "Sent RemoteAssocSession message");
    sendRequest(m_remoteRequest, m_remoteRequestLength);
}

int P2PCERelayUdpMedia::write(const char* bytes, int length)
{
    const int sent = m_socket->write(bytes, length);
    if (sent <= 0)
        MEDIA_ERROR("***** ERROR *****udp write returned %d", sent);
    return sent;
}

// The bytes lie in m_recvBuffer, which the next read overwrites, so the owner has to use or copy
// them within this call.
void P2PCERelayUdpMedia::processMediaData(char* bytes, unsigned length)
{
    m_owner->processData(bytes, length);
}

// Media packets come as datagrams of their own, so bytes behind an answer in the same datagram are
// dropped.
void P2PCERelayUdpMedia::processPiggybackedData(char* /*bytes*/, unsigned /*length*/)
{
    MEDIA_DEBUG("%s", "");
}

void P2PCERelayUdpMedia::processEvent(void* /*context*/, int kind)
{
    switch (kind) {
    case PGE_Readable: {
        const int count = m_socket->read(m_recvBuffer, static_cast<int>(s_recvSize));
        if (count > 0)
            return processData(m_recvBuffer, static_cast<unsigned>(count));
        if (P2PCESocketImp_NSPR::wouldBlock())
            return;
        const int error = sock::GetError();
        MEDIA_DEBUG("recd socket err=%d", error);
        // Just these four errors end the connection; after others the socket stays in the poll set
        // and reading goes on with the next event.
        if (error == sock::BAD_ADDRESS_ERROR || error == sock::IO_ERROR || error == sock::IO_TIMEOUT_ERROR ||
            error == sock::CONNECT_RESET_ERROR)
            return processConnectFailure();
        MEDIA_DEBUG("ignoring socket err=%d", error);
        return;
    }
    case PGE_Failed:
    case PGE_Reset:
        return processConnectFailure();
    case PGE_Connected:
        MEDIA_DEBUG("%s", "connected to relay");
        // Armed before the request leaves, so that the interval counts from the send.
        m_retryCount = 0;
        m_netManager->startTimer(s_retryInterval, this);
        return m_allocateMode ? openSession() : assocSession();
    default:
        return;
    }
}

// Each expiry arms the timer anew if more is to come. With a first send at 0 ms, counts 0, 1 and 2
// resend at about 1000, 2000 and 3000 ms, and count 3 fails the request at about 4000 ms.
void P2PCERelayUdpMedia::processTimerEvent()
{
    MEDIA_DEBUG("%s", "");
    // Handled before the switch because the state is already PRMS_RemoteAssociated during a
    // re-connect, and the switch would send nothing.
    if (m_reconnectSends > 0) {
        if (--m_reconnectSends > 0)
            m_netManager->startTimer(s_reconnectPauses[1], this);
        return sendRemoteAssociate();
    }
    const int count = m_retryCount++;
    const bool resend = count < s_maxResends;
    if (resend && (m_state == PRMS_OpenSessionSent || m_state == PRMS_AssocSent || m_state == PRMS_RemoteAssocSent))
        m_netManager->startTimer(s_retryInterval, this);
    switch (m_state) {
    case PRMS_OpenSessionSent:
        if (resend)
            return openSession();
        MEDIA_DEBUG("open session timed out after %d attempts", count + 1);
        return fail(PRMS_OpenSessionFailed, PRME_AllocateFailure);
    case PRMS_AssocSent:
        if (resend)
            return assocSession();
        MEDIA_DEBUG("allocate timed out after %d attempts", count + 1);
        return fail(PRMS_AssocFailed, PRME_ConnectFailure);
    case PRMS_RemoteAssocSent:
        if (resend)
            return sendRemoteAssociate();
        MEDIA_DEBUG("remote associate timed out after %d attempts", count + 1);
        return fail(PRMS_RemoteAssocFailed, PRME_ConnectFailure);
    // An answer does not cancel the timer, so one last expiry can arrive after success; it ends
    // here without effect.
    default:
        return;
    }
}

// The error is logged first, before other calls can replace it. Stopping the timer keeps a pending
// resend from going out on the failed socket. The code depends on the phase: an allocate failure
// until connect was called, an address failure afterwards.
void P2PCERelayUdpMedia::processConnectFailure()
{
    MEDIA_ERROR("*** connection to relay failed, err=%d", sock::GetError());
    m_netManager->stopTimer(this);
    m_netManager->stopProcessing(m_socket.get());
    report(m_connectRequested ? PRME_AddressFailure : PRME_AllocateFailure);
}
