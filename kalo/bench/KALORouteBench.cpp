// Messages per second through one message route end to end (send, the loopback service's echo,
// receive) over raw TCP and over the HTTP client-server form, beside the raw transport's own
// round trip, with the client thread's CPU time per message.
//
// A route set up from the configuration spaces its messages 0.128 s apart on purpose; the
// benchmark moves a manual clock past that spacing before each message, so that the figures
// are the route's own cost and not its deliberate pace (7.8 messages/s).

#include "http/OrvHTTPClient.h"
#include "kalo/Configuration/KALOConfigurationDatabaseUniversal.h"
#include "kalo/Transport/KALONetworkController.h"
#include "kalo/bench/KaloBenchSupport.h"
#include "nyx/tests/ManualTimerClock.h"
#include "testing/kalo/KaloHttpCsResponder.h"

namespace {

using namespace kalo_bench;
using benchpairs::Side;
using kalo_test::HttpCsAnswer;
using kalo_test::HttpCsRequest;

char const* const s_rawPair = "route over raw TCP vs raw transport round trip";
char const* const s_httpCsPair = "route over the client-server form vs route over raw TCP";

// One message per iteration through the connected route, waiting for its echo; the route's
// rate is the given side of the pair.
void drive(benchmark::State& state, KALONetworkController& route, Counter& counter, ManualTimerClock& clock,
           BenchPairSides const& pairs)
{
    NyxSharedPtr<KALOMessage> const message = instantMessage();
    double const cpuStart = threadCpuSeconds();
    {
        TimedPairs timed(state, pairs, "messages/s");
        for (auto _ : state) {
            clock.advance(routeSpacing);
            int const before = counter.received;
            route.sendMessage(message);
            if (!pumpUntil([&] { return counter.received > before; })) {
                state.SkipWithError("no echo");
                break;
            }
        }
    }
    double const perMessage = (threadCpuSeconds() - cpuStart) / double(std::max<std::int64_t>(1, state.iterations()));
    state.counters["messages/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["client CPU us/message"] = perMessage * 1e6;
}

bool connect(KALONetworkController& route, Counter& counter, NyxSharedPtr<KALOConfigurationDatabase> configuration)
{
    NyxError error;
    route.createTransport(configuration, NyxSharedPtr<NyxLogLogger>(), 0, error);
    route.setListener(NyxWeakPtr<NyxEventListener>(&counter));
    route.beginSession(error);
    return error == NyxError() && pumpUntil([&] { return counter.connected > 0; });
}

void transportAlone(benchmark::State& state)
{
    transportRoundTrip(state, {{s_rawPair, Side::Peer}});
}

void routeOverRawTcp(benchmark::State& state)
{
    startRunLoop();
    ManualTimerClock clock;
    kalo_test::KaloLoopbackServer server;
    server.setEcho(true);
    server.start();
    NyxSharedPtr<KALOConfigurationDatabaseUniversal> configuration(new KALOConfigurationDatabaseUniversal);
    configuration->setConnectionServer(NyxString::make("127.0.0.1"));
    configuration->setConnectionServerPort(short(server.port()));
    NyxSharedPtr<Counter> counter(new Counter);
    NyxSharedPtr<KALONetworkController> route(new KALONetworkController(0));
    if (!connect(*route, *counter, configuration)) {
        state.SkipWithError("no connection");
        return;
    }
    drive(state, *route, *counter, clock, {{s_rawPair, Side::Ours}, {s_httpCsPair, Side::Peer}});
    route->endSession();
    route.reset();
    clock.restoreRealClock();
}

// The first request opens the session; every later message comes back over the standing
// server-post request.
HttpCsAnswer echoAnswer(kalo_test::KaloHttpCsResponder& responder, HttpCsRequest const& request)
{
    std::string elements;
    std::size_t const start = request.body.find("<Kalo ");
    std::size_t const end = request.body.find("</Kalo>");
    if (!request.has("SessionId"))
        elements = kalo_test::kaloElement(SVC_PRELOGIN_DATA, {{KALO_FLD_USER_ID, "alice"}});
    else if (start != std::string::npos && end != std::string::npos)
        responder.queueForServerPost(request.body.substr(start, end + 7 - start));
    return {"200 OK", "<Session SessionId=\"" + responder.sessionId + "\" Channel=\"ClientPost\">" + elements + "</Session>"};
}

void routeOverHttpCs(benchmark::State& state)
{
    startRunLoop();
    OrvHTTPClient::nyxInit();
    ManualTimerClock clock;
    kalo_test::KaloHttpCsResponder* self = nullptr;
    kalo_test::KaloHttpCsResponder responder([&](HttpCsRequest const& request) { return echoAnswer(*self, request); });
    self = &responder;
    NyxSharedPtr<KALOConfigurationDatabaseUniversal> configuration(new KALOConfigurationDatabaseUniversal);
    configuration->setConnectionMode(ConnectionModeFirewall);
    configuration->setHttpConnectionServer(NyxString::make("127.0.0.1"));
    configuration->setHttpConnectionServerPort(short(responder.port));
    NyxSharedPtr<Counter> counter(new Counter);
    NyxSharedPtr<KALONetworkController> route(new KALONetworkController(0));
    bool const up = connect(*route, *counter, configuration);
    route->sendMessage(instantMessage());
    if (!up || !pumpUntil([&] { return counter->received > 0; })) {
        state.SkipWithError("no session");
        return;
    }
    drive(state, *route, *counter, clock, {{s_httpCsPair, Side::Ours}});
    route->endSession();
    route.reset();
    clock.restoreRealClock();
}

BENCHMARK(transportAlone)->UseRealTime();
BENCHMARK(routeOverRawTcp)->UseRealTime();
BENCHMARK(routeOverHttpCs)->UseRealTime();

}  // namespace
