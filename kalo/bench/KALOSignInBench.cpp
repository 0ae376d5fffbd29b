// Sign-in against the loopback service, from logon to the online state: 200 sign-ins over raw TCP
// and over the client-server form (the latter's greeting over HTTPS), each taking turns with a
// round trip of the raw transport, which a sign-in of four round trips is read against; each
// beside a peer that makes the same exchanges (a bare client on a blocking socket, libcurl); and
// the sign-ins per second that 50 services in one process sustain.
//
// The route spaces the greeting and the second-stage login 0.128 s apart on purpose; the
// benchmark moves a manual clock past that spacing, so that the figures are the sign-in's own
// cost. A user's sign-in takes that much longer. The application answers the token login from
// the service's question, inside the event that asks it, as the program does, and moves the clock
// there.

#include "http/OrvHTTPClient.h"
#include "kalo/Configuration/KALOConfigurationDatabaseUniversal.h"
#include "kalo/Service/KALOService.h"
#include "kalo/Transport/KALONetworkController.h"
#include "kalo/bench/KaloBenchSupport.h"
#include "kalo/bench/KaloCurlRequests.h"
#include "kalo/tests/SigningInObserver.h"
#include "nyx/tests/ManualTimerClock.h"
#include "platform/NyxSSL/NyxSSLLib.h"
#include "testing/LoopbackPeer.h"
#include "testing/kalo/KaloHttpCsResponder.h"

#include <netinet/tcp.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using namespace kalo_bench;
using benchpairs::Side;
using kalo_test::HttpCsAnswer;
using kalo_test::HttpCsRequest;
using kalo_test::kaloElement;

char const* const s_rawPair = "sign-in over raw TCP vs raw transport round trip";
char const* const s_httpCsPair = "sign-in over the client-server form vs raw transport round trip";
char const* const s_bareRawPair = "sign-in over raw TCP vs a bare client of the same exchanges";
char const* const s_curlHttpCsPair = "sign-in over the client-server form vs libcurl of the same requests";


// One service and its application, which answers the token login once the clock has passed the
// route's spacing after the greeting.
struct Account {
    Account(NyxSharedPtr<KALOConfigurationDatabase> configuration, ManualTimerClock& clock)
        : service(new KALOService(configuration))
    {
        application->service = NyxWeakPtr<KALOService>(service.get());
        application->beforeAnswering = [&clock] { clock.advance(routeSpacing); };
        service->addObserver(NyxWeakPtr<KALOServiceObserver>(application.get()));
    }
    void logon()
    {
        application->events.clear();
        NyxError error;
        service->logon(KALOIdentity::make("alice"), 0, error);
    }
    NyxSharedPtr<KALOService> service;
    NyxSharedPtr<signin_test::SigningInObserver> application{new signin_test::SigningInObserver};
};

std::vector<kalo_test::Step> rawSignIn()
{
    using kalo_test::expect;
    using kalo_test::packet;
    using kalo_test::send;
    return {expect(SVC_HELO), send(packet(SVC_HELO, 1).field(1, "alice").field(94, "chal").field(13, "1")),
            expect(SVC_USER_LOGIN_2), send(packet(SVC_PRELOGIN_DATA, 1).field(59, "Y\tv=1")),
            send(packet(SVC_BUDDY_INFO, 0).field(0, "alice")), expect(SVC_USER_LOGOFF)};
}

// A bare client of the raw sign-in on a blocking socket: it connects as ours does, sends in each
// exchange the bytes ours sent (with the session the service gave) and reads the replies the
// script answers that exchange with.
class BareRawSignIn {
public:
    // `sent`: the packets our client sent in one sign-in (port checks first, its logoff last);
    // `script`: the service's.
    BareRawSignIn(int port, std::vector<kalo_test::Packet> const& sent, std::vector<kalo_test::Step> const& script)
    {
        m_address.sin_family = AF_INET;
        m_address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_address.sin_port = htons(static_cast<std::uint16_t>(port));
        std::size_t next = 0;
        for (; next < sent.size() && sent[next].service == SVC_SEND_PORT_CHECK; ++next)
            m_exchanges.push_back({kalo_test::encode(sent[next]), 1});  // answered outside the script
        for (auto const& step : script) {
            if (step.kind == kalo_test::Step::Expect && next < sent.size())
                m_exchanges.push_back({kalo_test::encode(sent[next++]), 0});
            else if (step.kind == kalo_test::Step::Send && !m_exchanges.empty())
                ++m_exchanges.back().replies;
        }
        m_valid = next == sent.size() && !m_exchanges.empty() && m_exchanges.back().replies == 0;
    }
    ~BareRawSignIn() { disconnect(); }
    // False when the sent packets do not follow the script.
    bool valid() const { return m_valid; }

    // Connects and makes every exchange but the logoff; false when a reply did not come.
    bool signIn()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int const on = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        if (::connect(m_fd, reinterpret_cast<sockaddr const*>(&m_address), sizeof m_address) != 0)
            return false;
        m_decoder = {};
        m_session = 0;
        return std::all_of(m_exchanges.begin(), m_exchanges.end() - 1, [&](Exchange& e) { return exchange(e); });
    }
    bool signOut()
    {
        bool const sent = exchange(m_exchanges.back());
        disconnect();
        return sent;
    }

private:
    struct Exchange {
        std::string bytes;
        int replies;
    };

    // Sends the exchange's bytes under the session the service gave, then reads its replies.
    bool exchange(Exchange& step)
    {
        if (m_session != 0)
            for (int i = 0; i < 4; ++i)
                step.bytes[16 + i] = char(m_session >> (24 - 8 * i));
        if (::send(m_fd, step.bytes.data(), step.bytes.size(), MSG_NOSIGNAL) != ssize_t(step.bytes.size()))
            return false;
        for (int received = 0; received < step.replies;) {
            if (auto reply = m_decoder.next()) {
                m_session = reply->session;
                ++received;
                continue;
            }
            char buffer[16384];
            ssize_t const n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return false;
            m_decoder.feed(buffer, std::size_t(n));
        }
        return true;
    }
    void disconnect()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    sockaddr_in m_address{};
    std::vector<Exchange> m_exchanges;
    int m_fd = -1;
    kalo_test::Decoder m_decoder;
    std::uint32_t m_session = 0;
    bool m_valid = false;
};

HttpCsAnswer httpCsSignIn(std::string const& session, HttpCsRequest const& request)
{
    auto const carries = [&](int service) {
        return request.body.find("Command=\"" + std::to_string(service) + "\"") != std::string::npos;
    };
    std::string elements;
    if (carries(SVC_HELO))
        elements = kaloElement(SVC_HELO, {{1, "alice"}, {94, "chal"}, {13, "1"}}, 1);
    else if (carries(SVC_USER_LOGIN_2))
        elements = kaloElement(SVC_PRELOGIN_DATA, {{59, "Y\tv=1"}}, 1) + kaloElement(SVC_BUDDY_INFO, {{0, "alice"}});
    return {"200 OK", "<Session SessionId=\"" + session + "\" Channel=\"ClientPost\">" + elements + "</Session>"};
}

// Signs the accounts in together; false when they are not all online within ten seconds.
bool signIn(std::vector<std::unique_ptr<Account>>& accounts)
{
    for (auto& account : accounts)
        account->logon();
    return pumpUntil([&] {
        return std::all_of(accounts.begin(), accounts.end(), [](auto const& a) { return a->service->isConnected(); });
    });
}

bool signOut(std::vector<std::unique_ptr<Account>>& accounts, ManualTimerClock& clock)
{
    for (auto& account : accounts)
        account->service->logoff(0);
    clock.advance(routeSpacing);
    return pumpUntil([&] {
        return std::all_of(accounts.begin(), accounts.end(),
                           [](auto const& a) { return a->service->connectionState() == PrlS_Offline; });
    });
}

// One sign-in and one round trip of the raw transport in turn per iteration, each on the
// thread's processor clock; the sign-out between iterations is not timed. A first sign-in and
// sign-out, untimed, leave out what the process does once (the crypto library's set-up, the
// loggers' registry), as the round trip's connection is made before its turns.
void signInsBesideRoundTrips(benchmark::State& state, std::vector<std::unique_ptr<Account>>& accounts,
                             ManualTimerClock& clock, char const* pair)
{
    TransportRoundTrip roundTrip;
    bool ok = roundTrip.connected() && signIn(accounts) && signOut(accounts, clock);
    benchpairs::takeTurns(
        state, pair, "exchanges/s", 1, [&] { ok = ok && signIn(accounts); },
        [&] { ok = ok && roundTrip.once(); }, [&] { ok = ok && signOut(accounts, clock); });
    if (!ok)
        state.SkipWithError("a sign-in or a round trip did not complete");
}

// Argument: the number of services signing in together. One service signing in is the ours side
// of a pair; fifty report sign-ins per second passed. The round trip's transport keeps the
// foundation's interface watcher running, as any other open connection of the program does; the
// fifty sign in without it.
// Starts the loopback service on the raw sign-in's script; the configuration that reaches it.
NyxSharedPtr<KALOConfigurationDatabaseUniversal> startRawService(kalo_test::KaloLoopbackServer& server)
{
    server.setScript(rawSignIn());
    server.start();
    NyxSharedPtr<KALOConfigurationDatabaseUniversal> configuration(new KALOConfigurationDatabaseUniversal);
    configuration->setConnectionServer(NyxString::make("127.0.0.1"));
    configuration->setConnectionServerPort(short(server.port()));
    return configuration;
}

void signInOverRawTcp(benchmark::State& state)
{
    startRunLoop();
    ManualTimerClock clock;
    kalo_test::KaloLoopbackServer server;
    auto const configuration = startRawService(server);
    std::vector<std::unique_ptr<Account>> accounts;
    for (int i = 0; i < state.range(0); ++i)
        accounts.push_back(std::make_unique<Account>(configuration, clock));
    if (accounts.size() == 1) {
        signInsBesideRoundTrips(state, accounts, clock, s_rawPair);
    } else {
        for (auto _ : state) {
            bool const online = signIn(accounts);
            state.PauseTiming();
            bool const offline = signOut(accounts, clock);
            state.ResumeTiming();
            if (!online || !offline) {
                state.SkipWithError("a sign-in did not complete");
                break;
            }
        }
        state.counters["sign-ins/s"] =
            benchmark::Counter(double(state.iterations() * state.range(0)), benchmark::Counter::kIsRate);
    }
    accounts.clear();
    clock.restoreRealClock();
}

// One sign-in of ours and one of the bare client in turn per iteration, on the wall clock: both
// wait for the same service thread. The bare client sends what ours sent in an untimed first
// sign-in; the sign-outs between iterations are not timed.
void signInOverRawTcpBesideBareClient(benchmark::State& state)
{
    startRunLoop();
    ManualTimerClock clock;
    kalo_test::KaloLoopbackServer server;
    std::vector<std::unique_ptr<Account>> accounts;
    accounts.push_back(std::make_unique<Account>(startRawService(server), clock));
    bool ok = signIn(accounts) && signOut(accounts, clock) && server.waitForScriptEnd(0);
    BareRawSignIn bare(server.port(), server.received(0), rawSignIn());
    if (!ok || !bare.valid()) {
        state.SkipWithError("the first sign-in did not follow the script");
        return;
    }
    benchpairs::takeTurns(
        state, s_bareRawPair, "sign-ins/s", 1, benchpairs::Clock::Wall, [&] { ok = ok && signIn(accounts); },
        [&] { ok = ok && bare.signIn(); }, [&] { ok = ok && signOut(accounts, clock) && bare.signOut(); });
    if (!ok)
        state.SkipWithError("a sign-in did not complete");
    accounts.clear();
    clock.restoreRealClock();
}

// The client-server responder with the greeting's HTTPS port, its certificates trusted, and the
// configuration that reaches it.
struct HttpCsService {
    HttpCsService()
    {
        startRunLoop();
        OrvHTTPClient::nyxInit();
        NyxSSLLib::nyxInit();
        NyxError trusted;
        ready = certificates.make(directory) &&
                (NyxSSLLib::addTrustedCertificates(certificates.authority.c_str(), trusted), trusted == NyxError()) &&
                responder.serveTls(certificates.serverCertificate, certificates.serverKey);
        responder.holdLimit = std::chrono::milliseconds(500);
        configuration->setConnectionMode(ConnectionModeFirewall);
        configuration->setHttpConnectionServer(NyxString::make("127.0.0.1"));
        configuration->setHttpConnectionServerPort(short(responder.port));
        configuration->setHttpsGreetingPort(responder.tlsPort);
    }
    peer_test::TempDir directory;
    peer_test::TestCertificates certificates;
    std::string const session = "s-42";
    kalo_test::KaloHttpCsResponder responder{[this](HttpCsRequest const& request) { return httpCsSignIn(session, request); }};
    NyxSharedPtr<KALOConfigurationDatabaseUniversal> configuration{new KALOConfigurationDatabaseUniversal};
    bool ready = false;
};

void signInOverHttpCs(benchmark::State& state)
{
    HttpCsService service;
    if (!service.ready) {
        state.SkipWithError("no test certificates");
        return;
    }
    ManualTimerClock clock;
    std::vector<std::unique_ptr<Account>> accounts;
    accounts.push_back(std::make_unique<Account>(service.configuration, clock));
    signInsBesideRoundTrips(state, accounts, clock, s_httpCsPair);
    accounts.clear();
    clock.restoreRealClock();
}

// One sign-in of ours and libcurl's requests of it in turn per iteration, on the wall clock: the
// greeting over HTTPS and the second-stage login, with the bytes ours sent in an untimed first
// sign-in (the sign-out's request is not timed, and libcurl makes none).
void signInOverHttpCsBesideCurl(benchmark::State& state)
{
    HttpCsService service;
    ManualTimerClock clock;
    std::vector<std::unique_ptr<Account>> accounts;
    accounts.push_back(std::make_unique<Account>(service.configuration, clock));
    bool ok = service.ready && signIn(accounts) && signOut(accounts, clock);
    std::vector<HttpCsRequest> const sent = service.responder.requests();
    if (!ok || sent.size() < 2 || !sent[0].overTls || sent[1].overTls) {
        state.SkipWithError("the first sign-in made no greeting over HTTPS and login after it");
        return;
    }
    std::string const host = "://127.0.0.1:";
    CurlRequest greeting(sent[0], "https" + host + std::to_string(service.responder.tlsPort),
                         service.certificates.authority);
    CurlRequest login(sent[1], "http" + host + std::to_string(service.responder.port));
    benchpairs::takeTurns(
        state, s_curlHttpCsPair, "sign-ins/s", 1, benchpairs::Clock::Wall, [&] { ok = ok && signIn(accounts); },
        [&] { ok = ok && greeting.perform() && login.perform(); }, [&] { ok = ok && signOut(accounts, clock); });
    if (!ok)
        state.SkipWithError("a sign-in did not complete");
    accounts.clear();
    clock.restoreRealClock();
}

BENCHMARK(signInOverRawTcp)->Arg(1)->Iterations(200)->UseRealTime();
BENCHMARK(signInOverRawTcp)->Arg(50)->Iterations(10)->UseRealTime();
// Five runs, of which the pair takes the median: a run lasts a tenth of a second, and a shared
// machine's load changes within that; one run's figure moved with it by up to a fifth.
BENCHMARK(signInOverRawTcpBesideBareClient)->Iterations(200)->Repetitions(5)->UseRealTime();
BENCHMARK(signInOverHttpCs)->Iterations(200)->UseRealTime();
BENCHMARK(signInOverHttpCsBesideCurl)->Iterations(200)->UseRealTime();

}  // namespace
