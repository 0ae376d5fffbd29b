/*
 * Finds which of the peer's addresses can be reached in both directions and publishes one for
 * sending. startIceDetection sends STUN binding requests to the local and STUN candidates and
 * on_timer_event repeats the unanswered ones, while processMessage sorts arriving bytes into
 * requests to answer and responses to match. Both move a candidate's state on through markReady,
 * and one that is ready both ways goes through updateRemoteConn to chooseRemote. The list from
 * takeRemoteList and a count of at least 1 must be in place before startIceDetection. Lists kept
 * beside the candidates share their indices, all under the network manager's lock.
 */
#include "prlsdk/p2p/P2PCEChannelBase.h"

#include <algorithm>
#include <cstring>

#include "orvlog/orvlog.h"
#include "prlsdk/p2p/p2p_stun.h"

namespace sock = orvnet::socket;

#define CHANNEL_DEBUG(...) orvlog_debug(m_serviceName.c_str(), __PRETTY_FUNCTION__, __VA_ARGS__)
#define CHANNEL_ERROR(...) orvlog_error(m_serviceName.c_str(), __PRETTY_FUNCTION__, __VA_ARGS__)

namespace {

constexpr std::size_t s_maxTid = 63;     // a configured id passes through a 64-byte buffer
constexpr std::size_t s_maxIdPair = 255; // both ids of a user name together
constexpr std::size_t s_keptTransactions = 64;
constexpr unsigned s_messageBuffer = 2048;

std::string addressText(const P2PString& host, std::uint16_t port)
{
    return host + ":" + std::to_string(port);
}

std::string addressText(const sock::NetAddr& address)
{
    P2PString host;
    std::uint16_t port = 0;
    P2PCESocketImp_NSPR::extractInfoFromNetAddr(address, host, port);
    return addressText(host, port);
}

sock::NetAddr addressOf(const P2PString& host, std::uint16_t port)
{
    sock::NetAddr address;
    P2PCESocketImp_NSPR::createNetAddr(host, port, address);
    return address;
}

bool sameAddress(const sock::NetAddr& a, const sock::NetAddr& b)
{
    return a.ip == b.ip && a.port == b.port;
}

// The state is left out, so a copy whose state has gone stale still finds its entry. Id and
// address do count, so a copy made before updatePeerDerivedConnection rewrote the entry no longer
// matches.
bool sameCandidate(const P2PCEConnectInfo_& a, const P2PCEConnectInfo_& b)
{
    return a.channelType == b.channelType && a.port == b.port && a.host == b.host && a.tid == b.tid;
}

bool checked(const P2PCEConnectInfo_& remote)
{
    return remote.channelType == PCT_localUdp || remote.channelType == PCT_Stun;
}

// A STUN text as the peer meant it: up to its first NUL (the padding), within its size.
std::string textOf(const p2p_stun::StunAtrString& text)
{
    const std::size_t size = std::min<std::size_t>(text.sizeValue, sizeof text.value);
    return std::string(text.value, ::strnlen(text.value, size));
}

// Appends NULs up to the next multiple of 4: a length of 13 becomes 16, and 16 stays. The buffer
// needs room for them; the limit s_maxIdPair of 255 means 256 bytes at most.
void padTo4(char* buffer, std::uint16_t& length)
{
    while (length % 4 != 0)
        buffer[length++] = '\0';
}

std::uint16_t read16(const char* at)
{
    std::uint16_t value;
    std::memcpy(&value, at, sizeof value);
    return sock::Ntohs(value);
}

} // namespace

// Null descriptions are replaced by default ones. m_bUdp may read m_localConnInfo because the
// header declares that member first, and members are initialized in declaration order.
P2PCEChannelBase::P2PCEChannelBase(const P2PCEChannel_* channel, const P2PCEConnectInfo_* local, int channelId,
                                   IP2PCEChannelCBBase* listener, P2PCENetManager* manager)
    : m_listener(listener),
      m_channelId(channelId),
      m_channel(channel ? *channel : P2PCEChannel_{}),
      m_localConnInfo(local ? *local : P2PCEConnectInfo_{}),
      m_bUdp(m_localConnInfo.channelType == PCT_localUdp || m_localConnInfo.channelType == PCT_Stun),
      m_netManager(manager)
{
    buildServiceName();
    setLocalTID();
}

void P2PCEChannelBase::buildServiceName()
{
    const bool knownContent = m_contentType >= 0 && m_contentType < 5;
    const bool knownType = m_channel.channelType >= 0 && m_channel.channelType < 7;
    m_serviceName = std::string("p2p-") + (knownContent ? g_P2PCEContentTypeMap[m_contentType] : "") + ":" +
                    (knownType ? g_P2PCEChannelTypeMap[m_channel.channelType] : "");
}

void P2PCEChannelBase::setContentType(const int& type)
{
    m_contentType = type;
    buildServiceName();
}

P2PString P2PCEChannelBase::remoteAddrText() const
{
    orvcl::sys::scoped_guard guard(m_netManager->lock());
    return m_remoteAddrText;
}

bool P2PCEChannelBase::useIceDetection() const
{
    orvcl::sys::scoped_guard guard(m_netManager->lock());
    return m_bUseIce;
}

bool P2PCEChannelBase::iceDetectionInProgress() const
{
    orvcl::sys::scoped_guard guard(m_netManager->lock());
    return m_bIceInProgress;
}

std::uint16_t P2PCEChannelBase::retryCount() const
{
    orvcl::sys::scoped_guard guard(m_netManager->lock());
    return m_retryCount;
}

P2PCEConnectInfoList P2PCEChannelBase::remoteConnList() const
{
    orvcl::sys::scoped_guard guard(m_netManager->lock());
    return m_remoteConnList;
}

// Unpacks, without the lock, the single atomic value that chooseRemote stored. Address and port
// come from the same store, so a sender cannot pair one remote's address with another's port.
// Until a remote is chosen the result is false.
bool P2PCEChannelBase::remoteAddress(sock::NetAddr& address) const
{
    const std::uint64_t published = m_publishedRemote.load(std::memory_order_acquire);
    address = sock::NetAddr{static_cast<std::uint32_t>(published >> 16), static_cast<std::uint16_t>(published)};
    return published != 0;
}

void P2PCEChannelBase::setLocalTID()
{
    const P2PString& tid = m_channel.authInfo.tid;
    const P2PString& password = m_channel.authInfo.password;
    m_localConnInfo.tid = tid.empty() ? s_defaultTid : tid.substr(0, s_maxTid);
    m_localConnInfo.password = password.empty() ? s_defaultPassword : password;
}

// The count is how many intervals fit into the limit: 30 seconds at 500 ms give 60, and a limit of
// 0 gives the default 10. The clamp keeps 16 bits, so 40000 seconds give 65535 instead of a
// wrapped 80000. The lower bound of 1 matters to startIceDetection, which subtracts 1 without a
// test.
void P2PCEChannelBase::resetRetryCount(unsigned timeLimit)
{
    // A new run of checks never starts with a count used up by an earlier one.
    const std::uint64_t count = timeLimit == 0 ? s_defaultRetryCount
                                               : std::uint64_t{timeLimit} * 1000 / static_cast<unsigned>(m_retryInterval);
    m_retryCount = static_cast<std::uint16_t>(std::clamp<std::uint64_t>(count, 1, 65535));
}

void P2PCEChannelBase::sendMessage(const char* bytes, unsigned length, P2PCESocketImp_NSPR* socket, sock::NetAddr to)
{
    if (socket)
        socket->writeTo(bytes, static_cast<int>(length), to);
}

// Entry i belongs to candidate i. This has to run again after a candidate's host or port changes,
// or checkRemoteAddress compares against old addresses.
int P2PCEChannelBase::populateRemoteAddressList()
{
    m_remoteAddrList.resize(m_remoteConnList.size());
    for (std::size_t i = 0; i < m_remoteConnList.size(); ++i) {
        const auto& remote = m_remoteConnList[i];
        CHANNEL_DEBUG("Populating address %s:%d", remote.host.c_str(), remote.port);
        m_remoteAddrList[i] = addressOf(remote.host, remote.port);
    }
    return static_cast<int>(m_remoteConnList.size());
}

bool P2PCEChannelBase::checkRemoteAddress(const sock::NetAddr& from) const
{
    return std::any_of(m_remoteAddrList.begin(), m_remoteAddrList.end(),
                       [&](const sock::NetAddr& known) { return sameAddress(known, from); });
}

// The index is also used for m_signalledTids and m_sentTransactions, so those lists must keep the
// order of the candidate table.
int P2PCEChannelBase::indexOf(const P2PCEConnectInfo_& remote) const
{
    for (std::size_t i = 0; i < m_remoteConnList.size(); ++i)
        if (sameCandidate(m_remoteConnList[i], remote))
            return static_cast<int>(i);
    return -1;
}

// Callers work on a copy of the entry, so the state is written to both. Otherwise
// processICERequest would see the old state in its copy and send a needless check. An unknown
// candidate changes nothing.
bool P2PCEChannelBase::updateConnectionState(P2PCEConnectInfo_& remote, const P2PCEConnectionState& state)
{
    const int index = indexOf(remote);
    if (index < 0)
        return false;
    m_remoteConnList[static_cast<std::size_t>(index)].state = state;
    remote.state = state;
    return true;
}

// Adds one proven direction to a candidate. If its check was answered earlier it is PCS_SendReady;
// when a request from the peer then brings PCS_RecvReady, it becomes PCS_SendRecvReady and takes
// part in the choice. The same direction twice leaves the state as it is, and a finished candidate
// returns early.
void P2PCEChannelBase::markReady(P2PCEConnectInfo_& remote, P2PCEConnectionState direction)
{
    if (remote.state == PCS_SendRecvReady)
        return;
    const P2PCEConnectionState other = direction == PCS_SendReady ? PCS_RecvReady : PCS_SendReady;
    const bool both = remote.state == other;
    CHANNEL_DEBUG(" Setting %s localaddress=%s:%d, remoteaddress=%s:%d",
                  P2PCEConnectionStateMap[both ? PCS_SendRecvReady : direction], m_localConnInfo.host.c_str(),
                  m_localConnInfo.port, remote.host.c_str(), remote.port);
    updateConnectionState(remote, both ? PCS_SendRecvReady : direction);
    if (both)
        updateRemoteConn(remote);
}

void P2PCEChannelBase::setSendReady(P2PCEConnectInfo_& remote, P2PCESocketImp_NSPR*)
{
    markReady(remote, PCS_SendReady);
}

void P2PCEChannelBase::setRecvReady(P2PCEConnectInfo_& remote, P2PCESocketImp_NSPR*)
{
    markReady(remote, PCS_RecvReady);
}

// The order of the candidate list is the priority. The walk stops at whichever of the two
// addresses comes first and gives it rank 0, while the other keeps rank n. With three candidates,
// the chosen one last and the new one first, the ranks are 3 and 0 and the new one takes over.
// When both are the same address, the chosen one is tested first and stays.
void P2PCEChannelBase::updateRemoteConn(P2PCEConnectInfo_& remote)
{
    bool update = false;
    if (m_bConnected) {
        CHANNEL_DEBUG(" Connected=%d check remote address priority", m_bConnected);
        const int n = static_cast<int>(m_remoteConnList.size());
        int newRank = n, currentRank = n;
        for (const auto& entry : m_remoteConnList) {
            if (entry.port == m_remoteConn.port && entry.host == m_remoteConn.host) {
                currentRank = 0;
                break;
            }
            if (entry.port == remote.port && entry.host == remote.host) {
                newRank = 0;
                break;
            }
        }
        CHANNEL_DEBUG(" new rank=%d, current rank=%d", newRank, currentRank);
        update = newRank < currentRank;
    }
    CHANNEL_DEBUG(" Connected=%d, updateConnection=%d", m_bConnected, update);
    if (!m_bConnected || update)
        chooseRemote(remote.host, remote.port);
    else if (m_listener)
        m_listener->onConnected(m_channelId, true); // a new run of checks gets its answer too
}

// Text, flag and published value are set before the listener is called, so a send started from the
// notification already finds the new remote.
void P2PCEChannelBase::chooseRemote(const P2PString& host, std::uint16_t port)
{
    m_remoteConn.host = host;
    m_remoteConn.port = port;
    const sock::NetAddr address = addressOf(host, port);
    m_remoteAddrText = addressText(host, port);
    m_bConnected = true;
    // Packs both parts into 48 bits: address 0x01020304 and port 5000 (0x1388) become
    // 0x010203041388. The release store pairs with the acquire load in remoteAddress.
    m_publishedRemote.store((std::uint64_t{address.ip} << 16) | address.port, std::memory_order_release);
    if (m_listener)
        m_listener->onConnected(m_channelId, true);
}

// The receiver's id goes first: remote "CD" and local "AB" give "CDAB", which the peer looks up as
// its own id followed by ours. The old dialect sends "CD" alone. A text may end without a NUL, so
// callers go by the lengths.
void P2PCEChannelBase::getTIDPair(char* user, std::uint16_t& userLength, char* password,
                                  std::uint16_t& passwordLength, const P2PCEConnectInfo_& remote) const
{
    userLength = passwordLength = 0;
    const std::string& local = m_localConnInfo.tid;
    // A pair above 255 characters is left out whole, with a length of 0, so the copy and its
    // padding stay within 256 bytes.
    if (remote.tid.size() + local.size() <= s_maxIdPair) {
        const std::string pair = remote.tid + (newDialect() ? local : std::string());
        std::memcpy(user, pair.data(), pair.size());
        userLength = static_cast<std::uint16_t>(pair.size());
        padTo4(user, userLength);
    }
    if (remote.password.size() <= s_maxIdPair) {
        std::memcpy(password, remote.password.data(), remote.password.size());
        passwordLength = static_cast<std::uint16_t>(remote.password.size());
        padTo4(password, passwordLength);
    }
}

void P2PCEChannelBase::sendIceStunBindingRequest(P2PCEConnectInfo_& remote, P2PCESocketImp_NSPR* socket)
{
    const sock::NetAddr destination = addressOf(remote.host, remote.port);
    const std::string destinationText = addressText(remote.host, remote.port);
    p2p_stun::StunMessage request;
    std::memset(&request, 0, sizeof request);
    p2p_stun::StunAtrString user{}, password{};
    getTIDPair(user.value, user.sizeValue, password.value, password.sizeValue, remote);
    p2p_stun::stunBuildReqSimple(&request, user, false, false, 10);
    request.hasChangeRequest = false;
    if (password.sizeValue != 0) {
        request.hasPassword = true;
        request.password = password;
    }
    char encoded[s_messageBuffer];
    const unsigned length = p2p_stun::stunEncodeMessage(request, encoded, sizeof encoded, p2p_stun::StunAtrString{}, false);
    // processICEResponse accepts an answer only if its id is kept here. The octets may include
    // zeros, so the string is built with an explicit length. Once 64 ids are held, the oldest
    // makes room.
    if (const int index = indexOf(remote); index >= 0 && static_cast<std::size_t>(index) < m_sentTransactions.size()) {
        auto& sent = m_sentTransactions[static_cast<std::size_t>(index)];
        if (sent.size() == s_keptTransactions)
            sent.erase(sent.begin());
        sent.emplace_back(reinterpret_cast<const char*>(request.id.octet), sizeof request.id.octet);
    }
    CHANNEL_DEBUG("User=%s, user length=%d, password length=%d, key length=%d", textOf(user).c_str(), user.sizeValue,
                  password.sizeValue, 0);
    CHANNEL_DEBUG("Request Len=%d, dest=%s", length, destinationText.c_str());
    sendMessage(encoded, length, socket, destination);
}

// A null list clears the candidates. Only the receiving direction is carried over: a candidate
// that was PCS_SendRecvReady starts as PCS_RecvReady and needs a new check answered, and one that
// was PCS_SendReady keeps the state it came with.
void P2PCEChannelBase::takeRemoteList(const P2PCEConnectInfoList* remotes)
{
    P2PCEConnectInfoList fresh = remotes ? *remotes : P2PCEConnectInfoList{};
    for (auto& remote : fresh) {
        const int earlier = indexOf(remote);
        if (earlier < 0)
            continue;
        const P2PCEConnectionState state = m_remoteConnList[static_cast<std::size_t>(earlier)].state;
        if (state == PCS_RecvReady || state == PCS_SendRecvReady)
            remote.state = PCS_RecvReady;
    }
    // Comes last because indexOf searches m_remoteConnList, which must hold the earlier run until
    // the states are carried over.
    m_remoteConnList = std::move(fresh);
}

void P2PCEChannelBase::startIceDetection()
{
    populateRemoteAddressList();
    m_signalledTids.clear();
    for (const auto& remote : m_remoteConnList)
        m_signalledTids.push_back(remote.tid);
    // Ids of the earlier run are dropped, so a late answer to one of its checks does not count in
    // this one.
    m_sentTransactions.assign(m_remoteConnList.size(), {});
    m_bIceInProgress = std::any_of(m_remoteConnList.begin(), m_remoteConnList.end(), checked);
    if (m_bIceInProgress) {
        // The timer is armed before the first checks go out, so that its interval counts from
        // their sending.
        m_netManager->startTimer(static_cast<std::uint32_t>(m_retryInterval), this);
        // The first round uses up one of the count. With 10, this round and nine timer rounds send
        // at 0 to 4500 ms, and the event at 5000 ms finds 0 and ends the run.
        --m_retryCount;
        for (auto& remote : m_remoteConnList) {
            if (!checked(remote))
                continue;
            CHANNEL_DEBUG("RemoteHost=%s, RemotePort=%d", remote.host.c_str(), remote.port);
            sendIceStunBindingRequest(remote, this);
        }
        return;
    }
    CHANNEL_DEBUG("No available channel for ICE detection source=%s:%d Connection Failed!!!",
                  m_localConnInfo.host.c_str(), m_localConnInfo.port);
    if (m_listener)
        m_listener->onConnected(m_channelId, false);
    m_bIceInProgress = false;
}

void P2PCEChannelBase::on_timer_event()
{
    orvcl::sys::scoped_guard guard(lock());
    if (!m_bIceInProgress)
        return;
    if (m_retryCount > 0) {
        CHANNEL_DEBUG("retrycnt=%d", m_retryCount);
        --m_retryCount;
        m_netManager->startTimer(static_cast<std::uint32_t>(m_retryInterval), this);
        // A candidate in PCS_RecvReady is still checked: that the peer reaches this side says
        // nothing about the other way.
        for (auto& remote : m_remoteConnList)
            if (checked(remote) && remote.state != PCS_SendReady && remote.state != PCS_SendRecvReady)
                sendIceStunBindingRequest(remote, this);
        return;
    }
    sock::NetAddr remote;
    // Success was already reported when the remote was chosen, so it is only logged here.
    if (m_bConnected && remoteAddress(remote) && remote.port != 0) {
        CHANNEL_DEBUG("source=%s:%d destination=%s Connection Success.. Notifying OnConnected",
                      m_localConnInfo.host.c_str(), m_localConnInfo.port, m_remoteAddrText.c_str());
    } else {
        CHANNEL_DEBUG("ICE detection timed out source=%s:%d Connection Failed!!!", m_localConnInfo.host.c_str(),
                      m_localConnInfo.port);
        if (m_listener)
            m_listener->onConnected(m_channelId, false);
    }
    // The run ends here and not when a remote is chosen, so until the count is used up a candidate
    // earlier in the list can still take over.
    m_bIceInProgress = false;
}

bool P2PCEChannelBase::processMessage(const char* bytes, int length, const sock::NetAddr& from,
                                      P2PCESocketImp_NSPR* socket, int& remaining)
{
    remaining = 0;
    // A STUN message starts with two zero bits. RTP has version 2 there, so its first byte is 0x80
    // or above and it is handed back as data.
    if (length > 0 && (static_cast<unsigned char>(bytes[0]) & 0xC0) != 0)
        return false;
    if (length <= 22)
        return true;
    const unsigned type = read16(bytes);
    // The length field leaves out the 20-byte STUN header. A field of 60 means 80 bytes, which in
    // a datagram of 100 leaves 20 in remaining.
    const unsigned messageLength = read16(bytes + 2) + 20u;
    if (messageLength > static_cast<unsigned>(length)) {
        CHANNEL_DEBUG("check message of %u bytes in a datagram of %d dropped", messageLength, length);
        return true;
    }
    remaining = length - static_cast<int>(messageLength);
    switch (type) {
    case p2p_stun::BindResponseMsg:
        CHANNEL_DEBUG("%s", "Calling processIceResponse");
        processICEResponse(bytes, messageLength, from, socket);
        return true;
    case p2p_stun::BindErrorResponseMsg:
        CHANNEL_DEBUG("%s", "Calling processIceError");
        processICEErrorResponse(bytes, messageLength, from, socket);
        return true;
    case p2p_stun::BindRequestMsg:
        CHANNEL_DEBUG("%s", "Calling processIceRequest");
        processICERequest(bytes, messageLength, from, socket);
        return true;
    default:
        return false;
    }
}

// Answers a check from the peer. It must parse, name a known candidate and carry the local
// password before a response goes out or a state moves on.
bool P2PCEChannelBase::processICERequest(const char* bytes, unsigned length, const sock::NetAddr& from,
                                         P2PCESocketImp_NSPR* socket)
{
    const std::string senderText = addressText(from);
    CHANNEL_DEBUG("RemoteAddress=%s", senderText.c_str());
    sock::NetAddr own;
    if (sock::StringToNetAddr(m_localConnInfo.host.c_str(), own) != sock::NET_SUCCESS)
        return false;
    own.port = m_localConnInfo.port;

    p2p_stun::StunMessage request;
    if (!p2p_stun::stunParseMessage(bytes, length, request, false))
        return false;
    p2p_stun::StunMessage response;
    p2p_stun::StunAddress4 destination{};
    p2p_stun::StunAtrString key{};
    bool changePort = false, changeIp = false;
    const p2p_stun::StunAddress4 sender{from.port, from.ip}, self{own.port, own.ip};
    if (!p2p_stun::stunServerProcessMsg(bytes, length, sender, self, self, &response, &destination, &key, &changePort,
                                        &changeIp, false))
        return false;
    const std::string userValue = request.hasUsername ? textOf(request.username) : std::string();
    CHANNEL_DEBUG("ICE Request with Incoming UserValue=%s", userValue.c_str());

    P2PCEConnectInfo_ remote;
    if (!getRemoteConn(userValue, true, remote)) {
        CHANNEL_DEBUG("****  GetRemoteConnFail Result=%d", 0);
        setFailure(socket);
        return false;
    }
    // Only a peer that knows this side's password is answered.
    if (!request.hasPassword || textOf(request.password) != m_localConnInfo.password) {
        CHANNEL_DEBUG("check request for id=%s without the local password dropped", remote.tid.c_str());
        setFailure(socket);
        return false;
    }
    CHANNEL_DEBUG(" GetRemoteConnSuccess with m_bUdp=%d, remoteConn.Host=%s RemoteAddr=%s", m_bUdp, remote.host.c_str(),
                  senderText.c_str());
    // A peer-derived address gets a check of its own there.
    const bool peerDerived = newDialect() && !sameAddress(from, addressOf(remote.host, remote.port));
    // The call rewrites remote along with its entry and sends a check to the new address, so the
    // resend at the end leaves this case out.
    if (peerDerived)
        updatePeerDerivedConnection(from, remote);

    CHANNEL_DEBUG("Result=%d", 1);
    char encoded[s_messageBuffer];
    const unsigned encodedLength = p2p_stun::stunEncodeMessage(response, encoded, sizeof encoded, key, false);
    // The response goes back to where the request came from, not to the destination filled in
    // above, so it returns through an address translator.
    sendMessage(encoded, encodedLength, socket, from);
    CHANNEL_DEBUG(" Sent Ice Response msgLen=%d", encodedLength);
    if (m_listener)
        m_listener->onRecvReady(m_channelId);
    // remote must be the copy as updated above: indexOf compares id and address, so the old copy
    // would not be found and the new state would be lost.
    setRecvReady(remote, socket);
    // The peer is checking now, so a check of ours that it has not answered (most often the first
    // one, which reached it before it knew our candidate and was dropped) goes again at once
    // rather than at the next interval.
    if (!peerDerived && checked(remote) && remote.state != PCS_SendRecvReady)
        sendIceStunBindingRequest(remote, socket);
    return true;
}

bool P2PCEChannelBase::processICEResponse(const char* bytes, unsigned length, const sock::NetAddr& from,
                                          P2PCESocketImp_NSPR* socket)
{
    const std::string senderText = addressText(from);
    p2p_stun::StunMessage response;
    const bool parsed = p2p_stun::stunParseMessage(bytes, length, response, false);
    const std::string userValue = response.hasUsername ? textOf(response.username) : std::string();
    CHANNEL_DEBUG("ICE response with Len=%d,Incoming UserValue=%s", length, userValue.c_str());
    P2PCEConnectInfo_ remote;
    // A response counts only when it parses, names a candidate and answers a check sent to it.
    bool counts = parsed && response.hasUsername && getRemoteConn(userValue, false, remote);
    if (counts) {
        const auto index = static_cast<std::size_t>(indexOf(remote));
        const std::string id(reinterpret_cast<const char*>(response.id.octet), sizeof response.id.octet);
        counts = index < m_sentTransactions.size() &&
                 std::find(m_sentTransactions[index].begin(), m_sentTransactions[index].end(), id) !=
                     m_sentTransactions[index].end();
    }
    if (!counts) {
        CHANNEL_DEBUG("%s", "**** P2PCEChannelBase::processICEResponse Failure!!! ");
        setFailure(socket);
        return false;
    }
    CHANNEL_DEBUG("Success RemoteAddress=%s, RemoteConnHost=%s", senderText.c_str(), remote.host.c_str());
    setSendReady(remote, socket);
    return true;
}

// A request names the ids as local then remote, a response the other way round: with local "AB"
// and remote "CD", "ABCD" and "CDAB". The value only has to occur inside the expected text, so an
// old-dialect request holding just "AB" fits too, and the first candidate that is not PCT_RelayTcp
// is taken.
bool P2PCEChannelBase::getRemoteConn(const std::string& userValue, bool request, P2PCEConnectInfo_& out)
{
    const std::string& local = m_localConnInfo.tid;
    if (newDialect() && userValue.find(local) == std::string::npos) {
        CHANNEL_DEBUG("localID=%s not found in RemoteIdPair=%s", local.c_str(), userValue.c_str());
        return false;
    }
    const P2PCEConnectInfo_* tentative = nullptr;
    for (const auto& remote : m_remoteConnList) {
        if (remote.channelType == PCT_RelayTcp)
            continue;
        CHANNEL_DEBUG("Checking for ID=%s in RemoteIdPair=%s, ICE Version=%d", remote.tid.c_str(), userValue.c_str(),
                      m_iceVersion);
        const std::string expected = request ? local + remote.tid : remote.tid + local;
        if (!newDialect()) {
            CHANNEL_DEBUG("OLD ICE with Checking for CurTID=%s in RemoteIdPair=%s", expected.c_str(), userValue.c_str());
            if (expected.find(userValue) != std::string::npos) {
                out = remote;
                return true;
            }
            continue;
        }
        CHANNEL_DEBUG(" NEW ICE with Checking for CurTID=%s in RemoteIdPair=%s", expected.c_str(), userValue.c_str());
        if (expected.find(userValue) != std::string::npos) {
            out = remote;
            return true;
        }
        // With an address put behind an id the value is longer than the expected pair. A request
        // "ABCDx" has "CD" at 2 and a response "CDxAB" has it at 0, where the remote id belongs in
        // each. Such a candidate is only remembered, because a later one may match exactly; of
        // several the last stays.
        const std::size_t at = userValue.find(remote.tid);
        if (at == std::string::npos)
            continue;
        CHANNEL_DEBUG(" NEW ICE with PeerDerivedCheck tidPair=%s tid=%s strSearch=%s", expected.c_str(),
                      remote.tid.c_str(), userValue.substr(at).c_str());
        if ((request && at != 0) || (!request && at == 0))
            tentative = &remote;
    }
    if (!tentative)
        return false;
    out = *tentative;
    return true;
}

// Moves a candidate to the address its checks come from. With the signalled id "CD" and the source
// text "h:7000" the id becomes "CDh:7000"; a later move to port 7002 gives "CDh:7002", not a
// growing chain.
void P2PCEChannelBase::updatePeerDerivedConnection(const sock::NetAddr& from, P2PCEConnectInfo_& remote)
{
    P2PString host;
    std::uint16_t port = 0;
    extractInfoFromNetAddr(from, host, port);
    const std::string text = addressText(host, port);
    CHANNEL_DEBUG(" trying to update id=%s address=%s:%d to address=%s", remote.tid.c_str(), remote.host.c_str(),
                  remote.port, text.c_str());
    const int index = indexOf(remote);
    if (index < 0)
        return;
    auto& entry = m_remoteConnList[static_cast<std::size_t>(index)];
    // The list can be shorter than the table if startIceDetection has not filled it yet; the
    // entry's present id then counts as the signalled one.
    if (m_signalledTids.size() <= static_cast<std::size_t>(index))
        m_signalledTids.resize(static_cast<std::size_t>(index) + 1);
    auto& signalled = m_signalledTids[static_cast<std::size_t>(index)];
    if (signalled.empty())
        signalled = entry.tid;
    // The suffix names the address the peer's checks really come from; it replaces an earlier one.
    entry.tid = signalled + text;
    entry.host = host;
    entry.port = port;
    // What sameCandidate compares has changed, so the caller's copy must follow to be found again.
    remote = entry;
    populateRemoteAddressList();
    CHANNEL_DEBUG(" updated address=%s:%d to address=%s:%d", entry.host.c_str(), entry.port, host.c_str(), port);
    sendIceStunBindingRequest(remote, this);
}
