#pragma once
// The process-wide configuration of peer connection establishment: the shared counter that hands
// out local ports, the default STUN and relay servers, the channel lists of a network choice and
// the host's own address.

#include <cstdint>
#include <memory>

#include "orvcl/sys/mutex.h"
#include "prlsdk/p2p/P2PCETypes.h"

class P2PCEConfig {
public:
    // Deployment values: the service's own servers are configured with setDefaultInfo.
    static constexpr const char* s_defaultStunServer = "stun.invalid";
    static constexpr const char* s_defaultRelayServer = "relay.invalid";
    static constexpr std::uint16_t s_defaultStunPort = 3478;
    static constexpr std::uint16_t s_defaultRelayPort = 80;
    // Where the counter starts over: it never hands out 0 or a privileged port.
    static constexpr std::uint16_t s_firstPort = 8000;

    static void P2PCEStartup() {}
    static std::shared_ptr<P2PCEConfig> instance();
    static void P2PCEChutdown();

    P2PCEConfig();
    virtual ~P2PCEConfig() = default;
    P2PCEConfig(const P2PCEConfig&) = delete;
    P2PCEConfig& operator=(const P2PCEConfig&) = delete;

    bool setDefaultInfo(std::uint16_t nextPort = s_firstPort, const P2PString& stunServer = s_defaultStunServer,
                        const P2PString& relayServer = s_defaultRelayServer,
                        std::uint16_t relayPort = s_defaultRelayPort, std::uint16_t stunPort = s_defaultStunPort);
    std::uint16_t getTurnRelayPort() const { return m_turnRelayPort; }
    void setTurnRelayPort(std::uint16_t port) { m_turnRelayPort = port; }

    // Hands out `count` consecutive ports, the first one even when asked; a range that would
    // pass 65535 starts over at 8000.
    std::uint16_t getPorts(unsigned count, bool even);
    // Hands out the next port.
    std::uint16_t getCurrentPort();
    // The host's own address; "127.0.0.1" when it cannot be found.
    void getLocalIp(P2PString& out) const;

    // The candidate channels of a network choice: 0 relay only, 1 local UDP and STUN, 2 all three;
    // any other choice gives none. A null relay server or a relay port 0 takes the defaults.
    P2PCEChannelList buildChannelList(int choice, bool relayAllocated, const P2PString& relayToken,
                                      const char* relayServer, std::uint16_t relayPort) const;
    P2PCEChannelList buildChannelList(int choice, bool relayAllocated, const P2PString& relayToken) const;
    P2PCEChannelList buildChannelList(int choice) const;

    const P2PString& stunServer() const { return m_stunServer; }
    std::uint16_t stunPort() const { return m_stunPort; }
    const P2PString& relayServer() const { return m_relayServer; }

private:
    std::uint16_t m_nextPort = s_firstPort;
    std::uint16_t m_turnRelayPort = s_defaultRelayPort;
    P2PString m_relayServer;
    P2PString m_stunServer;
    std::uint16_t m_stunPort = s_defaultStunPort;
    orvcl::sys::mutex m_portLock{""};

    static std::shared_ptr<P2PCEConfig> m_spP2PCEConfig;
};
