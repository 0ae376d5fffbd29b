#pragma once
// What the protocol library's benchmarks share: the main run loop they pump, a typical instant
// message, a listener that counts transport events, and the round trip of one message through
// the raw transport alone and the loopback service's echo, the yardstick the route and sign-in
// figures are read against.

#include "kalo/Core/KALOMessage.h"
#include "kalo/Core/KALOProtocolConstants.h"
#include "kalo/Transport/ITransport.h"
#include "kalo/Transport/KALONetworkController.h"
#include "kalo/Transport/KALORawTransport.h"
#include "nyx/Common/NyxFoundationLib.h"
#include "nyx/Events/NyxApplication.h"
#include "nyx/Network/NyxTCPConnection.h"
#include "platform/hostrunloop/HostRunLoop.h"
#include "testing/BenchPairs.h"
#include "testing/kalo/KaloLoopbackServer.h"

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <string>

namespace kalo_bench {

inline NyxSharedPtr<NyxString const> text(std::string const& value)
{
    return NyxSharedPtr<NyxString const>(NyxString::make(value.c_str()));
}

// An instant message of about 200 bytes in 8 fields.
inline NyxSharedPtr<KALOMessage> instantMessage()
{
    NyxSharedPtr<KALOMessage> message(new KALOMessage);
    message->header.service = SVC_USER_SEND_MESG;
    message->appendField(KALO_FLD_CURRENT_ID, text("alice_in_chains"));
    message->appendField(KALO_FLD_TARGET_USER, text("bob_the_builder"));
    message->appendField(KALO_FLD_MSG, text("Are we still on for lunch tomorrow at noon? I booked the table by the "
                                            "window, bring the slides."));
    message->appendField(KALO_FLD_UTF8_FLAG, text("1"));
    message->appendField(KALO_FLD_MURAL_ID, text(";0"));
    message->appendField(KALO_FLD_MURAL_FLAG, text("0"));
    message->appendField(KALO_FLD_DISPLAY_TYPE, text("0"));
    message->appendField(KALO_FLD_MSG_NUM, text("9F3A51C2D4E6B708"));
    return message;
}

// A little more than the spacing of a route set up from the configuration: a manual clock moved
// by it lets the next message leave at once.
inline constexpr auto routeSpacing =
    std::chrono::nanoseconds(std::int64_t(KALONetworkController::s_configuredInterval * 1e9) + 1000000);

inline void startRunLoop()
{
    NyxFoundationLib::nyxInit();
    NyxApplication::proxyRun(HostRunLoop::current().get());
}

// Runs the main run loop until the condition holds; false after ten seconds without it.
template <class Condition>
bool pumpUntil(Condition condition)
{
    auto loop = HostRunLoop::current();
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        pollfd wake = {loop->fileDescriptor(), POLLIN, 0};
        ::poll(&wake, 1, 50);
        loop->dispatch();
    }
    return true;
}

// Counts a transport's (or a route's) events.
class Counter : public virtual NyxEventListener {
public:
    int received = 0;
    int connected = 0;
    void processEvent(NyxSharedPtr<NyxEvent> event) override
    {
        received += event->eventCode() == ITransport::OrvTE_PacketReceived;
        connected += event->eventCode() == ITransport::OrvTE_Connect;
    }
};

// A TCP listener on a free loopback port, with the address it listens on.
inline int loopbackListener(sockaddr_in& address)
{
    int const listener = ::socket(AF_INET, SOCK_STREAM, 0);
    address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 1);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    return listener;
}

// One message out through the raw transport and back from the loopback service's echo: the
// round trip that the route and sign-in figures are read against.
class TransportRoundTrip {
public:
    TransportRoundTrip()
    {
        m_server.setEcho(true);
        m_server.start();
        m_transport->setListener(NyxWeakPtr<NyxEventListener>(m_counter.get()));
        m_transport->setConnectionString(text(m_server.connectionString()));
        m_transport->initialize(NyxSharedPtr<NyxNetworkConnection>(new NyxTCPConnection));
        m_transport->enablePortChecks(1);
        NyxError error;
        m_transport->beginSession(error);
        m_connected = pumpUntil([&] { return m_counter->connected > 0; });
    }
    ~TransportRoundTrip()
    {
        m_transport->endSession();
        m_transport.reset();
        m_server.stop();
    }
    bool connected() const { return m_connected; }
    // False when the echo did not come back.
    bool once()
    {
        int const before = m_counter->received;
        m_transport->sendMessage(m_message);
        return pumpUntil([&] { return m_counter->received > before; });
    }

private:
    bool const m_started = (startRunLoop(), true);  // before the transport is made
    kalo_test::KaloLoopbackServer m_server;
    NyxSharedPtr<Counter> m_counter{new Counter};
    NyxSharedPtr<KALORawTransport> m_transport{new KALORawTransport};
    NyxSharedPtr<KALOMessage> const m_message = instantMessage();
    bool m_connected = false;
};

}  // namespace kalo_bench
