/*
 * Runs the request and answer exchange with the relay for one media component and leaves the
 * connection steps and the media format to the derived transport. allocate and connect note which
 * side this is and start the connection; once it is up, the transport opens a session or
 * associates with one. A request in flight is described by m_state and m_pending, and processData
 * picks the answer handler by m_state until m_connected turns incoming bytes into media. Successes
 * are reported to the owner after the state is updated, so its callback sees the new state.
 */
#include "prlsdk/p2p/P2PCERelayMedia.h"

#include <cstring>

#include "orvcl/sys/mutex.h"
#include "orvlog/orvlog.h"

#define MEDIA_DEBUG(...) orvlog_debug(m_serviceName.c_str(), __PRETTY_FUNCTION__, __VA_ARGS__)
#define MEDIA_ERROR(...) orvlog_error(m_serviceName.c_str(), __PRETTY_FUNCTION__, __VA_ARGS__)

namespace sock = orvnet::socket;

namespace {

// The bound comes from the array type itself, so a longer or shorter name table needs no change
// here. A negative enum value cast to unsigned becomes a huge index and also yields "?".
template <std::size_t N>
const char* nameOf(const char* const (&names)[N], unsigned index)
{
    return index < N ? names[index] : "?";
}

} // namespace

// m_recvBuffer is taken from m_recvMemory, so m_recvMemory must stay declared before it in the
// class: members are initialized in declaration order, not in the order of this list.
P2PCERelayMedia::P2PCERelayMedia(IP2PCEGenericCB* owner, const P2PCEConnectInfo_& local, P2PString relayToken,
                                 IP2PCEChannelCBBase* channelCB, const unsigned& contentType,
                                 P2PCENetManager* netManager, const P2PCEChannel_& channel)
    : m_owner(owner), m_localInfo(local), m_relayToken(std::move(relayToken)), m_channelCB(channelCB),
      m_contentType(contentType), m_netManager(netManager), m_recvMemory(P2PCEMemoryContainer::zeroed(s_recvSize)),
      m_recvBuffer(static_cast<char*>(m_recvMemory.get())), m_channel(channel)
{
}

P2PCERelayMedia::~P2PCERelayMedia()
{
    // By now the derived part is gone, so a transport has to detach in its own destructor while
    // its overrides still exist. This second call relies on detach being repeatable.
    detach();
}

void P2PCERelayMedia::logName(const char* transport)
{
    m_serviceName = std::string("p2p-") + nameOf(g_P2PCEContentTypeMap, m_contentType) + ":" +
                    nameOf(g_P2PCEChannelTypeMap, static_cast<unsigned>(m_channel.channelType)) + ":" + transport;
}

void P2PCERelayMedia::detach()
{
    m_detached = true;
    m_netManager->stopTimer(this);
    P2PCESocketImp_NSPR* socket = m_socket.get();
    if (!socket)
        return;
    // The poll thread cannot wait for itself to let go of the socket, so there it is forgotten
    // directly. Another thread asks for the removal and then waits until the socket is dropped.
    if (m_netManager->onPollThread())
        m_netManager->forget(socket);
    else {
        m_netManager->stopProcessing(socket);
        m_netManager->waitUntilDropped(socket);
    }
}

void P2PCERelayMedia::close()
{
    MEDIA_DEBUG("%s", "");
    detach();
}

// The context travels as a void pointer, so the receiver must cast it back to exactly
// P2PCERelayMedia*. With virtual bases, a pointer to another base of the same object can hold a
// different address.
void P2PCERelayMedia::report(int code)
{
    m_owner->processEvent(static_cast<P2PCERelayMedia*>(this), code);
}

// The state is set before the report because the owner's callback runs inside this call and may
// look at it.
void P2PCERelayMedia::fail(State state, Result code)
{
    m_state = state;
    MEDIA_DEBUG("%s", "failure");
    report(code);
}

// Opening a session is the allocating side's step, hence an allocate failure and not a connect
// failure.
void P2PCERelayMedia::handleOpenSessionError()
{
    fail(PRMS_OpenSessionFailed, PRME_AllocateFailure);
}

void P2PCERelayMedia::handleAssociateError()
{
    fail(PRMS_AssocFailed, PRME_ConnectFailure);
}

void P2PCERelayMedia::handleRemoteAssociateError()
{
    fail(PRMS_RemoteAssocFailed, PRME_ConnectFailure);
}

// The offset skips framing that a transport puts in front of the message, so that the header is
// read from the message itself. Only the latest request is remembered, and answers are matched
// against that one. A short write is logged and not reported.
void P2PCERelayMedia::sendRequest(const char* bytes, unsigned length, unsigned offset)
{
    m_pending = OrvTurnRelyClt::Header(bytes + offset);
    const int sent = m_socket->write(bytes, static_cast<int>(length));
    if (sent == static_cast<int>(length))
        MEDIA_DEBUG("%s sent %d of %d bytes: %s", type(), sent, length, OrvTurnRelyClt::Describe(m_pending).c_str());
    else
        MEDIA_DEBUG("**** failed to send message actual-len=%d sent-len=%d", length, sent);
}

void P2PCERelayMedia::openSession()
{
    MEDIA_DEBUG("%s", "");
    char request[s_requestSize] = {};
    // Holds the buffer's capacity going in and the size of the built message coming out.
    unsigned length = sizeof request;
    unsigned contentType = m_contentType;
    if (OrvTurnRelyClt::Instance().OpenSession(request, length, m_relayToken.c_str(), contentType, 0,
                                               m_localInfo.port) != 0)
        return;
    m_state = PRMS_OpenSessionSent;
    sendRequest(request, length);
}

void P2PCERelayMedia::assocSession()
{
    MEDIA_DEBUG("%s", "");
    char request[s_requestSize] = {};
    unsigned length = sizeof request;
    unsigned contentType = m_contentType;
    if (OrvTurnRelyClt::Instance().Associate(request, length, m_relayToken.c_str(), m_localInfo.sessionID.c_str(),
                                             contentType, 0, m_localInfo.port) != 0)
        return;
    // Set before the send, so that an answer finds the state that routes it to its handler.
    m_state = PRMS_AssocSent;
    sendRequest(request, length);
}

bool P2PCERelayMedia::buildRemoteAssociate(char* output, unsigned& length, bool reconnect)
{
    sock::NetAddr peer;
    if (sock::StringToNetAddr(m_remoteInfo.host.c_str(), peer) != sock::NET_SUCCESS) {
        MEDIA_ERROR("peer host is no IPv4 address");
        report(PRME_AddressFailure);
        return false;
    }
    AttrAddress4 destination{0, 1, m_remoteInfo.port, peer.ip};
    return OrvTurnRelyClt::Instance().SendRequest(output, length, m_relayToken.c_str(), m_localInfo.port, destination,
                                                  m_localInfo.sessionID.c_str(), 0, reconnect) == 0;
}

void P2PCERelayMedia::allocate()
{
    orvcl::sys::scoped_guard guard(m_netManager->lock());
    // m_allocateMode has to be set before connectToRelay: the UDP transport raises its connected
    // event inside that call, and the flag decides there between opening a session and
    // associating.
    m_state = PRMS_Allocating;
    m_allocateMode = true;
    connectToRelay();
}

void P2PCERelayMedia::connect(P2PCEConnectInfo_* peer)
{
    orvcl::sys::scoped_guard guard(m_netManager->lock());
    // Changes how a later socket failure is reported: the UDP transport gives PRME_AddressFailure
    // once this is set and PRME_AllocateFailure before.
    m_connectRequested = true;
    if (peer)
        m_remoteInfo = *peer;
    if (!m_allocateMode)
        return connectToRelay();
    // The session is already open and the peer's record asks for no remote associate, so no
    // request is needed. No result is reported on this path; setting m_connected just makes
    // processData treat what arrives as media.
    if (m_remoteInfo.relayInfo != RRT_RemoteAssociate) {
        MEDIA_DEBUG("%s", "Relay already connected");
        m_connected = true;
        return;
    }
    // A null peer leaves m_remoteInfo as it was, so this is reached when the record already held
    // asks for a remote associate but the call brought no new one.
    if (!peer) {
        MEDIA_ERROR("%s", "**** Invalid remote connection reporting failure");
        return report(PRME_ConnectFailure);
    }
    MEDIA_DEBUG("%s", "Sending remoteAssociate message");
    remoteAssocSession();
}

void P2PCERelayMedia::processData(char* bytes, unsigned length)
{
    // Checked before the state, so once connected no incoming bytes are parsed as an answer, not
    // even while a re-connect request is going out.
    if (m_connected)
        return processMediaData(bytes, length);
    switch (m_state) {
    case PRMS_RemoteAssocSent:
        return processRemoteAssocSessionResponse(bytes, length);
    case PRMS_OpenSessionSent:
        return processOpenSessionResponse(bytes, length);
    case PRMS_AssocSent:
        return processAssocSessionResponse(bytes, length);
    default:
        // The length test guards the logging of the first four bytes; shorter data is still
        // delivered below.
        if (length > 4)
            MEDIA_DEBUG("recd data before connected state data=%x %x %x %x len=%d", bytes[0], bytes[1], bytes[2],
                        bytes[3], length);
        processMediaData(bytes, length);
    }
}

// On return, cursor and remaining describe what lies behind the message, which callers pass on as
// piggybacked data. The match with m_pending comes before the look at the error type, so an error
// response to some other request is ignored and does not fail this one.
P2PCERelayMedia::Answer P2PCERelayMedia::readAnswer(char*& cursor, unsigned& remaining, OrvTurnMessage& answer)
{
    const int result = OrvTurnRelyClt::Instance().HandleResponseMsg(cursor, remaining, answer);
    if (result != 0) {
        MEDIA_DEBUG("recd malformed or incomplete answer, result=%d", result);
        return Malformed;
    }
    MEDIA_DEBUG("recd msg %s", OrvTurnRelyClt::Describe(answer).c_str());
    if (!OrvTurnRelyClt::IsAnswerTo(m_pending, answer)) {
        MEDIA_DEBUG("%s", "ignoring a message that answers no pending request");
        return NotAnAnswer;
    }
    std::uint16_t success = 0, error = 0;
    OrvTurnRelyClt::ResponseTypes(m_pending.type, success, error);
    if (answer.type == error) {
        // The code is rebuilt from its two parts: class 4 and number 37 give 4 * 100 + 37 = 437.
        // An error response without the attribute logs 0.
        MEDIA_ERROR("request refused, error=%u", answer.hasError ? answer.error.errorClass * 100u + answer.error.number : 0u);
        return Refused;
    }
    return Accepted;
}

// A call through a member pointer is still virtual, so the UDP transport's empty
// handleAssociateError runs even though callers name the base method. NotAnAnswer changes nothing:
// the request stays pending and the caller returns.
bool P2PCERelayMedia::settled(Answer answer, State refusedState, void (P2PCERelayMedia::*malformed)())
{
    if (answer == Malformed)
        (this->*malformed)();
    else if (answer == Refused)
        fail(refusedState, PRME_ConnectFailure);
    return answer == Accepted;
}

void P2PCERelayMedia::processOpenSessionResponse(char* bytes, unsigned length)
{
    OrvTurnMessage message;
    const Answer answer = readAnswer(bytes, length, message);
    if (answer == NotAnAnswer)
        return;
    // An accepted answer without a session id is useless, since the later remote associate has to
    // name the session.
    if (answer != Accepted || !message.hasSessionId)
        return handleOpenSessionError();
    m_state = PRMS_SessionOpen;
    // Stored before the report, so the owner can already read the id through getPortInfo.
    m_localInfo.sessionID.insert(0, message.sessionId.text, message.sessionId.length);
    MEDIA_DEBUG("%s", "success");
    setSocketOptions();
    report(PRME_AllocateSuccess);
    if (bytes && length > 0)
        processPiggybackedData(bytes, length);
}

void P2PCERelayMedia::processAssocSessionResponse(char* bytes, unsigned length)
{
    OrvTurnMessage message;
    if (!settled(readAnswer(bytes, length, message), PRMS_AssocFailed, &P2PCERelayMedia::handleAssociateError))
        return;
    // Set before the report and the piggybacked data, so both find the media connected.
    m_connected = true;
    m_state = PRMS_Associated;
    MEDIA_DEBUG("%s", "success");
    setSocketOptions();
    report(PRME_ConnectSuccess);
    // Bytes behind the answer belong to the media stream.
    if (bytes && length > 0)
        processPiggybackedData(bytes, length);
}

// Socket options are not set here: this side opened the session first, and the answer to that
// request already set them.
void P2PCERelayMedia::processRemoteAssocSessionResponse(char* bytes, unsigned length)
{
    OrvTurnMessage message;
    if (!settled(readAnswer(bytes, length, message), PRMS_RemoteAssocFailed, &P2PCERelayMedia::handleRemoteAssociateError))
        return;
    m_connected = true;
    m_state = PRMS_RemoteAssociated;
    MEDIA_DEBUG("%s", "success");
    report(PRME_ConnectSuccess);
    if (bytes && length > 0)
        processPiggybackedData(bytes, length);
}

// The sizes are read back because the system may grant something other than what was asked. The
// outcome is only logged; a failure does not stop the media.
void P2PCERelayMedia::setSocketOptions()
{
    bool ok = true;
    unsigned size = m_socket->recvBufferSize(ok);
    MEDIA_DEBUG("getsockopt current status=%d, recv-size=%d", ok, size);
    m_socket->setRecvBufferSize(m_channel.socketInfo.recvBufferSize, ok);
    size = m_socket->recvBufferSize(ok);
    MEDIA_DEBUG("getsockopt new status=%d, recv-size=%d", ok, size);
    size = m_socket->sendBufferSize(ok);
    MEDIA_DEBUG("getsockopt current status=%d, send-size=%d", ok, size);
    m_socket->setSendBufferSize(m_channel.socketInfo.sendBufferSize, ok);
    size = m_socket->sendBufferSize(ok);
    MEDIA_DEBUG("getsockopt new status=%d, send-size=%d", ok, size);
}
