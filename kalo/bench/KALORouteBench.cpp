// Messages through one message route end to end (send, the loopback service's echo, receive) over
// raw TCP beside the raw transport's own round trip, and over the HTTP client-server form beside
// the route over raw TCP: the two sides take turns, one message each per iteration, each timed on
// the client thread's processor clock.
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
using kalo_test::HttpCsAnswer;
using kalo_test::HttpCsRequest;

char const* const s_rawPair = "route over raw TCP vs raw transport round trip";
char const* const s_httpCsPair = "route over the client-server form vs route over raw TCP";

// A route connected from a configuration, one message at a time.
class Route {
public:
    Route(NyxSharedPtr<KALOConfigurationDatabase> const& configuration, ManualTimerClock& clock) : m_clock(clock)
    {
        NyxError error;
        m_route->createTransport(configuration, NyxSharedPtr<NyxLogLogger>(), 0, error);
        m_route->setListener(NyxWeakPtr<NyxEventListener>(m_counter.get()));
        m_route->beginSession(error);
        m_connected = error == NyxError() && pumpUntil([&] { return m_counter->connected > 0; });
    }
    ~Route()
    {
        m_route->endSession();
        m_route.reset();
    }
    bool connected() const { return m_connected; }
    // Sends one message past the route's spacing; false when its echo did not come back.
    bool once()
    {
        m_clock.advance(routeSpacing);
        int const before = m_counter->received;
        m_route->sendMessage(m_message);
        return pumpUntil([&] { return m_counter->received > before; });
    }

private:
    ManualTimerClock& m_clock;
    NyxSharedPtr<Counter> m_counter{new Counter};
    NyxSharedPtr<KALONetworkController> m_route{new KALONetworkController(0)};
    NyxSharedPtr<KALOMessage> const m_message = instantMessage();
    bool m_connected = false;
};

// The loopback service's echo and a route over raw TCP to it.
struct RawRoute {
    explicit RawRoute(ManualTimerClock& clock) : route(start(server), clock) {}
    static NyxSharedPtr<KALOConfigurationDatabase> start(kalo_test::KaloLoopbackServer& server)
    {
        server.setEcho(true);
        server.start();
        NyxSharedPtr<KALOConfigurationDatabaseUniversal> configuration(new KALOConfigurationDatabaseUniversal);
        configuration->setConnectionServer(NyxString::make("127.0.0.1"));
        configuration->setConnectionServerPort(short(server.port()));
        return configuration;
    }
    kalo_test::KaloLoopbackServer server;
    Route route;
};

template <class Ours, class Peer>
void takeTurns(benchmark::State& state, char const* pair, Ours& ours, Peer& peer)
{
    bool ok = ours.connected() && peer.connected();
    benchpairs::takeTurns(state, pair, "messages/s", 1, [&] { ok = ok && ours.once(); }, [&] { ok = ok && peer.once(); });
    if (!ok)
        state.SkipWithError("no connection or no echo");
}

void routeOverRawTcp(benchmark::State& state)
{
    startRunLoop();
    ManualTimerClock clock;
    {
        RawRoute raw(clock);
        TransportRoundTrip roundTrip;
        takeTurns(state, s_rawPair, raw.route, roundTrip);
    }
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
    {
        kalo_test::KaloHttpCsResponder* self = nullptr;
        kalo_test::KaloHttpCsResponder responder([&](HttpCsRequest const& request) { return echoAnswer(*self, request); });
        self = &responder;
        NyxSharedPtr<KALOConfigurationDatabaseUniversal> configuration(new KALOConfigurationDatabaseUniversal);
        configuration->setConnectionMode(ConnectionModeFirewall);
        configuration->setHttpConnectionServer(NyxString::make("127.0.0.1"));
        configuration->setHttpConnectionServerPort(short(responder.port));
        Route http(configuration, clock);
        // The first message opens the session.
        if (http.connected() && http.once()) {
            RawRoute raw(clock);
            takeTurns(state, s_httpCsPair, http, raw.route);
        } else {
            state.SkipWithError("no session");
        }
    }
    clock.restoreRealClock();
}

BENCHMARK(routeOverRawTcp)->UseRealTime();
BENCHMARK(routeOverHttpCs)->UseRealTime();

}  // namespace
