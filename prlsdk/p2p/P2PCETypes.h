#pragma once
// The value records, enumerations and callback interfaces that every part of peer connection
// establishment shares.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

using P2PString = std::string;

enum P2PCEChannelType_ : int {
    PCT_localUdp = 0,
    PCT_localTcp = 1,
    PCT_Stun = 2,
    PCT_TurnUdp = 3,
    PCT_TurnTcp = 4,
    PCT_RelayTcp = 5,
    PCT_RelayUdp = 6,
};
using P2PCEChannelType = P2PCEChannelType_;

// Indexed by P2PCEChannelType_: the names used in log module texts and in the logs.
inline constexpr const char* P2PCEChannelTypeMap[] = {"LocalUdp", "LocalTcp", "Stun", "TurnUdp",
                                                      "TurnTcp", "RelayTcp", "RelayUdp"};
inline constexpr const char* g_P2PCEChannelTypeMap[] = {"UDP", "TCP", "STUN", "TURN_UDP",
                                                        "TURN_TCP", "RELAY_TCP", "RELAY_UDP"};

// Whether a check sent by this side was answered, this side answered one of the peer, or both.
enum P2PCEConnectionState : int {
    PCS_None = 0,
    PCS_SendReady = 1,
    PCS_RecvReady = 2,
    PCS_SendRecvReady = 3,
};
inline constexpr const char* P2PCEConnectionStateMap[] = {"NONE", "SEND_READY", "RECV_READY",
                                                          "SEND_RECV_READY"};

// How a relay candidate is to be used.
enum RelayRequestType : int {
    RRT_None = 0,
    RRT_Allocate = 1,
    RRT_AllocateAndOpen = 2,
    RRT_Open = 3,
    RRT_Associate = 4,
    RRT_RemoteAssociate = 5,
};

// Check dialect: 0 the old one, any other value the new one; 3 in a peer's profile means no checks.
enum P2PCEIceVersion_ : int {
    PIV_Old = 0,
    PIV_New = 1,
    PIV_NoChecks = 3,
};
using P2PCEIceVersion = P2PCEIceVersion_;

enum P2PCENatType_ : int {
    PNT_None = 0,
    PNT_FullCone = 1,
    PNT_RestrictedCone = 2,
    PNT_PortRestrictedCone = 3,
    PNT_Symmetric = 4,
    PNT_SymmetricFirewall = 5,
    PNT_Blocked = 6,
    PNT_Error = 7,
};
using P2PCENatType = P2PCENatType_;
inline constexpr const char* P2PNatTypeMap[] = {
    "PNT_None=0",  "PNT_FullCone=1",          "PNT_RestrictedCone=2", "PNT_PortRestrictedCone=3",
    "PNT_Symmetric=4", "PNT_SymmetricFirewall=5", "PNT_Blocked=6",        "PNT_Error=7"};

// 0 relay only, 1 local UDP and STUN, 2 local UDP, STUN and relay; others give no channels.
enum Enum_P2PCENetworkChoice : int {
    PNC_RelayOnly = 0,
    PNC_UdpStun = 1,
    PNC_UdpStunRelay = 2,
};

// A property of a connection and its channels: names in logs, a value in relay requests.
enum P2PCEContentType : int {
    PCCT_Unknown = 0,
    PCCT_RtpAudio = 1,
    PCCT_RtcpAudio = 2,
    PCCT_RtpVideo = 3,
    PCCT_RtcpVideo = 4,
};
inline constexpr const char* g_P2PCEContentTypeMap[] = {"UNKNOWN", "RTPA", "RTCPA", "RTPV", "RTCPV"};

// First field of P2PCEProxyInfo_.
enum P2PCEProxyType : int {
    PPT_None = 0,
    PPT_Socks4 = 1,
    PPT_Socks5 = 2,
    PPT_Http = 3,
};

namespace P2PCEErrors {
inline constexpr int Timeout = -2;
}

// One address candidate, local or the peer's.
struct P2PCEConnectInfo_ {
    P2PCEChannelType_ channelType = PCT_localUdp;
    P2PCEConnectionState state = PCS_None;
    P2PString host;
    std::uint16_t port = 0;
    P2PString tid;       // user part of the candidate's check credentials
    P2PString password;  // the candidate's check password
    P2PString sessionID; // relay session id of a relay candidate
    RelayRequestType relayInfo = RRT_None;
};
using P2PCEConnectInfo = P2PCEConnectInfo_;
using P2PCEConnectInfoList = std::vector<P2PCEConnectInfo_>;

// The password is never written to a log.
struct P2PCEProxyInfo_ {
    int proxyType = PPT_None;
    P2PString host;
    std::uint16_t port = 0;
    P2PString user;
    P2PString password;
};

struct P2PCEAuthInfo_ {
    P2PString tid;        // local transaction id of the channel's checks
    P2PString password;   // local check password
    P2PString relayToken; // presented to the relay server
    P2PString reserved;
};

struct P2PCESocketInfo_ {
    unsigned sendBufferSize = 4096;
    unsigned recvBufferSize = 4096;
    bool delay = false;
};

// The description of one candidate channel to build.
struct P2PCEChannel_ {
    P2PCEChannelType_ channelType = PCT_localUdp;
    P2PString host;
    std::uint16_t port = 0;
    P2PCEProxyInfo_ proxyInfo;
    P2PCEAuthInfo_ authInfo;
    RelayRequestType relayInfo = RRT_None;
    std::uint16_t localPort = 0; // 0 takes the next port of the shared counter
    P2PString localIp;           // empty takes the configuration's local address
    P2PCESocketInfo_ socketInfo;
};
using P2PCEChannel = P2PCEChannel_;
using P2PCEChannelList = std::vector<P2PCEChannel_>;

class P2PCEChannelBase;

// The channel manager's entry for one built channel; copies share the channel.
struct ChannelConnection_ {
    std::shared_ptr<P2PCEChannelBase> channel;
    P2PCEConnectInfo_ info;
    int status = 0; // 0 not yet reported, 1 not available, 2 available
};

// The owner of a peer connection hears it through this.
class IP2PCEConnectionCB {
public:
    virtual ~IP2PCEConnectionCB() = default;
    // Gathering ended: 1 when a channel is available (or the time limit ran out), 0 when all failed.
    virtual void onLocalConnectInfo(const int& result, const P2PCEConnectInfoList* list) = 0;
    // 1 when a channel reached the peer, P2PCEErrors::Timeout when the time limit ran out.
    virtual void onConnect(const int& result) = 0;
    virtual void onDataRcvd(const char* data, int length) = 0;
    virtual void channelStatus(const int& /*id*/, const P2PCEChannelType_& /*type*/, bool /*connected*/,
                               bool /*active*/) {}
};

// A channel reports to its channel manager through this; the id is its index in the manager's list.
class IP2PCEChannelCBBase {
public:
    virtual ~IP2PCEChannelCBBase() = default;
    virtual void onConnected(int id, const bool& ok) = 0;
    virtual void onRecvReady(int id) = 0;
    virtual void onDataRcvd(int id, const char* data, int length) = 0;
    virtual void onInfoDetected(int id, const P2PCEConnectInfo_* info, const bool& ok) = 0;
};

class IP2PCEStunClientCB {
public:
    virtual ~IP2PCEStunClientCB() = default;
    virtual void onNatDetected(const P2PCENatType_& type, P2PString mappedAddress, const bool& ok) = 0;
    virtual void onPinholeDetected(const unsigned& /*seconds*/, const bool& /*ok*/) {}
};

// Event kinds that sockets and proxy connections give to processEvent; the context is the socket.
enum P2PCEGenericEvent : int {
    PGE_Failed = 0,
    PGE_Readable = 1,
    PGE_Connected = 2,
    PGE_Reset = 3,
    PGE_Closed = 4,
};

class IP2PCEGenericCB {
public:
    virtual ~IP2PCEGenericCB() = default;
    virtual void processEvent(void* context, int kind) = 0;
    virtual void processData(char* /*data*/, unsigned /*length*/) {}
};

class IP2PCEBwDetectorCB {
public:
    virtual ~IP2PCEBwDetectorCB() = default;
    // Rates in kbit/s.
    virtual void onBWDetected(unsigned download, unsigned upload, const bool& ok) = 0;
};

// Receives one-shot timer events from a network manager, once per arming, on its poll thread.
class P2PCETimer {
public:
    virtual ~P2PCETimer() = default;
    virtual void on_timer_event() = 0;
};

// Owns one calloc'ed block and frees it when destroyed.
class P2PCEMemoryContainer {
public:
    explicit P2PCEMemoryContainer(void* block = nullptr) : m_block(block) {}
    // A zero-filled block of the size; std::bad_alloc when there is no memory.
    static void* zeroed(std::size_t size)
    {
        void* block = std::calloc(size, 1);
        if (!block)
            throw std::bad_alloc();
        return block;
    }
    virtual ~P2PCEMemoryContainer() { std::free(m_block); }
    P2PCEMemoryContainer(const P2PCEMemoryContainer&) = delete;
    P2PCEMemoryContainer& operator=(const P2PCEMemoryContainer&) = delete;

    void* get() const { return m_block; }

private:
    void* m_block;
};

// The log module of peer connection code, and the calling function's full signature as submodule.
#define P2P_LOG_MODULE "p2p"
#define P2P_ERROR(...) orvlog_error(P2P_LOG_MODULE, __PRETTY_FUNCTION__, __VA_ARGS__)
#define P2P_STATUS(...) orvlog_status(P2P_LOG_MODULE, __PRETTY_FUNCTION__, __VA_ARGS__)
#define P2P_DEBUG(...) orvlog_debug(P2P_LOG_MODULE, __PRETTY_FUNCTION__, __VA_ARGS__)
