#pragma once
// What the protocol library's benchmarks share: the main run loop they pump, a typical instant
// message, a listener that counts transport events, the client thread's CPU clock, and the
// round trip of one message through the raw transport alone and the loopback service's echo,
// the yardstick the route and sign-in figures are read against.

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
#include <poll.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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

// CPU seconds of the calling thread, where the client's run loop runs.
inline double threadCpuSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

using BenchPairSides = std::vector<std::pair<std::string, benchpairs::Side>>;

// Times the benchmark function for each pair from construction to its end.
class TimedPairs {
public:
    TimedPairs(benchmark::State& state, BenchPairSides const& pairs, std::string const& unit)
    {
        for (auto const& [pair, side] : pairs)
            m_timed.push_back(std::make_unique<benchpairs::Timed>(state, pair, side, unit));
    }

private:
    std::vector<std::unique_ptr<benchpairs::Timed>> m_timed;
};

// One message out through the raw transport and back from the echo per iteration, reported as
// the given side of each pair.
inline void transportRoundTrip(benchmark::State& state, BenchPairSides const& pairs)
{
    startRunLoop();
    kalo_test::KaloLoopbackServer server;
    server.setEcho(true);
    server.start();
    NyxSharedPtr<Counter> counter(new Counter);
    NyxSharedPtr<KALORawTransport> transport(new KALORawTransport);
    transport->setListener(NyxWeakPtr<NyxEventListener>(counter.get()));
    transport->setConnectionString(text(server.connectionString()));
    transport->initialize(NyxSharedPtr<NyxNetworkConnection>(new NyxTCPConnection));
    transport->enablePortChecks(1);
    NyxError error;
    transport->beginSession(error);
    pumpUntil([&] { return counter->connected > 0; });

    NyxSharedPtr<KALOMessage> const message = instantMessage();
    {
        TimedPairs timed(state, pairs, "messages/s");
        for (auto _ : state) {
            int const before = counter->received;
            transport->sendMessage(message);
            pumpUntil([&] { return counter->received > before; });
        }
    }
    state.counters["messages/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    transport->endSession();
    transport.reset();
    server.stop();
}

}  // namespace kalo_bench
