// Messages through one message route end to end (send, the loopback service's echo, receive) over
// raw TCP beside the raw transport's own round trip, and over the HTTP client-server form beside
// the route over raw TCP: the two sides take turns, one message each per iteration, each timed on
// the client thread's processor clock. The client-server route is also measured beside libcurl
// making its requests of each message, on the wall clock.
//
// A route set up from the configuration spaces its messages 0.128 s apart on purpose; the
// benchmark moves a manual clock past that spacing before each message, so that the figures
// are the route's own cost and not its deliberate pace (7.8 messages/s).

#include "http/OrvHTTPClient.h"
#include "kalo/Configuration/KALOConfigurationDatabaseUniversal.h"
#include "kalo/Transport/KALONetworkController.h"
#include "kalo/bench/KaloBenchSupport.h"
#include "kalo/bench/KaloCurlRequests.h"
#include "nyx/tests/ManualTimerClock.h"
#include "testing/kalo/KaloHttpCsResponder.h"

#include <algorithm>

namespace {

using namespace kalo_bench;
using kalo_test::HttpCsAnswer;
using kalo_test::HttpCsRequest;

char const* const s_rawPair = "route over raw TCP vs raw transport round trip";
char const* const s_httpCsPair = "route over the client-server form vs route over raw TCP";
char const* const s_curlHttpCsPair = "route over the client-server form vs libcurl of the same requests";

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

// A responder that echoes each message over its server-post requests.
struct EchoResponder {
    kalo_test::KaloHttpCsResponder responder{[this](HttpCsRequest const& request) { return echoAnswer(responder, request); }};
};

// A route over the client-server form to the echo; false when its session did not open.
struct HttpCsRoute {
    explicit HttpCsRoute(ManualTimerClock& clock) : route(configuration(), clock) {}
    NyxSharedPtr<KALOConfigurationDatabase> configuration()
    {
        NyxSharedPtr<KALOConfigurationDatabaseUniversal> configuration(new KALOConfigurationDatabaseUniversal);
        configuration->setConnectionMode(ConnectionModeFirewall);
        configuration->setHttpConnectionServer(NyxString::make("127.0.0.1"));
        configuration->setHttpConnectionServerPort(short(echo.responder.port));
        return configuration;
    }
    EchoResponder echo;
    Route route;
};

void routeOverHttpCs(benchmark::State& state)
{
    startRunLoop();
    OrvHTTPClient::nyxInit();
    ManualTimerClock clock;
    {
        HttpCsRoute http(clock);
        // The first message opens the session.
        if (http.route.connected() && http.route.once()) {
            RawRoute raw(clock);
            takeTurns(state, s_httpCsPair, http.route, raw.route);
        } else {
            state.SkipWithError("no session");
        }
    }
    clock.restoreRealClock();
}

// libcurl sending a message as our route sends it once the session is open: its client-post
// request and the server-post request that brings its echo, made together, with the bytes ours
// sent, to an echo of its own (so that neither side's standing request takes the other's echo).
class CurlRoute {
public:
    CurlRoute(HttpCsRequest const& clientPost, HttpCsRequest const& serverPost)
        : m_clientPost(clientPost, origin()), m_serverPost(serverPost, origin())
    {
    }
    ~CurlRoute() { curl_multi_cleanup(m_multi); }
    bool connected() const { return true; }
    bool once()
    {
        return performTogether(m_multi, m_clientPost, m_serverPost) &&
               m_serverPost.answer().find("<Kalo ") != std::string::npos;
    }

private:
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(m_echo.responder.port); }

    EchoResponder m_echo;
    CURLM* const m_multi = curl_multi_init();
    CurlRequest m_clientPost;
    CurlRequest m_serverPost;
};

// The last requests of a channel among those our route made.
HttpCsRequest lastOf(std::vector<HttpCsRequest> const& requests, std::string const& channel)
{
    auto const found = std::find_if(requests.rbegin(), requests.rend(),
                                    [&](HttpCsRequest const& request) { return request.attribute("Channel") == channel; });
    return found == requests.rend() ? HttpCsRequest{} : *found;
}

// Our route and libcurl's requests of a message in turn, on the wall clock: both wait for the
// responder's threads. Ours sends a few messages first, untimed, whose last requests libcurl sends.
void routeOverHttpCsBesideCurl(benchmark::State& state)
{
    startRunLoop();
    OrvHTTPClient::nyxInit();
    ManualTimerClock clock;
    {
        HttpCsRoute http(clock);
        bool ok = http.route.connected() && http.route.once() && http.route.once() && http.route.once();
        std::vector<HttpCsRequest> const sent = http.echo.responder.requests();
        CurlRoute curl(lastOf(sent, "ClientPost"), lastOf(sent, "ServerPost"));
        ok = ok && curl.once();
        benchpairs::takeTurns(state, s_curlHttpCsPair, "messages/s", 1, benchpairs::Clock::Wall,
                              [&] { ok = ok && http.route.once(); }, [&] { ok = ok && curl.once(); });
        if (!ok)
            state.SkipWithError("no session or no echo");
    }
    clock.restoreRealClock();
}

BENCHMARK(routeOverRawTcp)->UseRealTime();
BENCHMARK(routeOverHttpCs)->UseRealTime();
BENCHMARK(routeOverHttpCsBesideCurl)->UseRealTime();

}  // namespace
