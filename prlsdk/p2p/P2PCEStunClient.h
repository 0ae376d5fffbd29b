#pragma once
// STUN tests against a STUN server, reported through IP2PCEStunClientCB: the NAT type after the
// classic tests (I, II, III, I repeated towards the server's changed address, and a loop-back
// towards the client's own mapped address), and the lifetime of a binding: one binding request
// over UDP or TCP, the path left idle for growing intervals, and the longest interval after which
// the server still answers. Standalone the client owns two UDP sockets and a network manager;
// attached it uses a channel's socket and manager and stops at the first answer to test I. The
// public calls store their values and arm a 10 ms timer: every test runs on the poll thread.

#include <cstdint>
#include <memory>

#include "prlsdk/p2p/P2PCENetManager.h"
#include "prlsdk/p2p/P2PCESocketImp_NSPR.h"
#include "prlsdk/p2p/P2PCETypes.h"
#include "prlsdk/p2p/p2p_stun.h"

class P2PCEStunClient : public virtual IP2PCEGenericCB, public virtual P2PCETimer {
public:
    P2PCEStunClient();
    ~P2PCEStunClient() override;
    P2PCEStunClient(const P2PCEStunClient&) = delete;
    P2PCEStunClient& operator=(const P2PCEStunClient&) = delete;

    void processEvent(void* socket, int kind) override;
    void on_timer_event() override;

    // Attached: the socket and the manager stay the caller's.
    void initialize(P2PCESocketImp_NSPR* socket, P2PCENetManager* manager, IP2PCEStunClientCB* callback, bool& ok);
    // Standalone: two UDP sockets on the port and the next one (any ports for 0) and an own manager.
    void initialize(P2PString localAddress, const unsigned short& localPort, IP2PCEStunClientCB* callback, bool& ok);
    // The server is a host, optionally followed by a colon and a port (3478 by default).
    void detectNATType(P2PString server, bool& ok);
    // Intervals in seconds; udp false means TCP.
    void detectPinholeDuration(const unsigned& minimum, const unsigned& maximum, const unsigned& step,
                               P2PString server, const unsigned short& port, bool udp, bool& ok);
    void close();

    // Dotted decimal (first octet the most significant byte), a colon and the port.
    static void convertAddressToString(const unsigned& address, const unsigned short& port, P2PString& out);
    static void convertIPToString(const unsigned& address, P2PString& out);

protected:
    // Whether the address is one of this host's own (a socket binds to it): a mapped address of
    // our own means no NAT lies between us and the server.
    virtual bool isOwnAddress(const p2p_stun::StunAddress4& address);
    P2PCENetManager* netManager() const { return m_manager; }

private:
    enum Test : int { TestI = 1, TestII = 2, TestIII = 3, TestI2 = 10, LoopBack = 11 };
    // Events of the binding-lifetime test: the socket's kinds and the timer's.
    static constexpr int s_timerEvent = 9999;

    struct NatTestState {
        int retryCount = 0;
        bool respTestI = false;
        bool isNat = true;
        p2p_stun::StunAddress4 changedAddr{};
        p2p_stun::StunAddress4 mappedAddr{};
        bool respTestI2 = false;
        bool mappedIpSame = true;
        p2p_stun::StunAddress4 testI2MappedAddr{};
        p2p_stun::StunAddress4 testI2Dest{};
        bool respTestII = false;
        bool respTestIII = false;
        bool respTestLoopBack = false;
        p2p_stun::StunAddress4 stunServerAddr{};
        // Bytes 1 to 15 of every transaction id of one detection; byte 0 names the test.
        unsigned char idSuffix[15] = {};
    };

    void detectNATType();
    void stunSendTest(bool primary, int test);
    bool recordAnswer(const char* bytes, int length);
    void run();
    void classify();
    void reportEarly(P2PCENatType_ type);
    void report(P2PCENatType_ type, const P2PString& address, bool ok);
    void startPinholeDetection();
    int sendPinholeMessage();
    void processPinholeEvent(int kind);
    void armPinholeTimer();
    void reportPinhole();
    void reportPinholeFailure();
    void stopBindingSocket();
    void dropBindingSocket();
    void shortenCurrent();
    P2PCENetManager::NetType bindingType() const;

    IP2PCEStunClientCB* m_callback = nullptr;
    bool m_initialized = false;
    bool m_attached = false;
    std::uint16_t m_localPort = 0;
    P2PString m_server;
    P2PCESocketImp_NSPR* m_primary = nullptr;
    P2PCESocketImp_NSPR* m_secondary = nullptr;
    std::unique_ptr<NatTestState> m_nat;
    P2PCESocketImp_NSPR* m_binding = nullptr;
    P2PString m_localAddress;
    bool m_bindingMode = false;
    unsigned m_current = 0;
    unsigned m_maximum = 0;
    unsigned m_step = 0;
    P2PString m_bindingServer;
    std::uint16_t m_bindingPort = 0;
    bool m_bindingUdp = false;
    char* m_request = nullptr;
    int m_requestLength = 0;
    P2PCEMemoryContainer m_requestBuffer;
    bool m_answerReceived = false;
    P2PCENetManager* m_manager = nullptr;
    bool m_startPending = false;
};
