// Sign-in against the loopback service, from logon to the online state: 200 sign-ins over raw TCP
// and over the client-server form (the latter's greeting over HTTPS), each taking turns with a
// round trip of the raw transport, which a sign-in of four round trips is read against; and the
// sign-ins per second that 50 services in one process sustain.
//
// The route spaces the greeting and the second-stage login 0.128 s apart on purpose; the
// benchmark moves a manual clock past that spacing, so that the figures are the sign-in's own
// cost. A user's sign-in takes that much longer.

#include "http/OrvHTTPClient.h"
#include "kalo/Configuration/KALOConfigurationDatabaseUniversal.h"
#include "kalo/Service/KALOService.h"
#include "kalo/Transport/KALONetworkController.h"
#include "kalo/bench/KaloBenchSupport.h"
#include "kalo/tests/SigningInObserver.h"
#include "nyx/tests/ManualTimerClock.h"
#include "platform/NyxSSL/NyxSSLLib.h"
#include "testing/LoopbackPeer.h"
#include "testing/kalo/KaloHttpCsResponder.h"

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


// One service and its application.
struct Account {
    explicit Account(NyxSharedPtr<KALOConfigurationDatabase> configuration) : service(new KALOService(configuration))
    {
        application->service = NyxWeakPtr<KALOService>(service.get());
        application->answerChallenge = false;
        service->addObserver(NyxWeakPtr<KALOServiceObserver>(application.get()));
    }
    void logon()
    {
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

// Answers the token logins asked for so far, once the clock has passed the route's spacing
// after their greetings.
void answerTokenLogins(std::vector<std::unique_ptr<Account>>& accounts, ManualTimerClock& clock)
{
    bool advanced = false;
    for (auto& account : accounts) {
        std::vector<std::string>& events = account->application->events;
        if (events.empty() || !events.back().starts_with("token "))
            continue;
        if (!advanced)
            clock.advance(routeSpacing);
        advanced = true;
        events.clear();
        account->service->continueLogon(text("orv"), text("tee"), text("crumb"));
    }
}

// Signs the accounts in together; false when they are not all online within ten seconds.
bool signIn(std::vector<std::unique_ptr<Account>>& accounts, ManualTimerClock& clock)
{
    for (auto& account : accounts)
        account->logon();
    return pumpUntil([&] {
        answerTokenLogins(accounts, clock);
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
    bool ok = roundTrip.connected() && signIn(accounts, clock) && signOut(accounts, clock);
    benchpairs::takeTurns(
        state, pair, "exchanges/s", 1, [&] { ok = ok && signIn(accounts, clock); },
        [&] { ok = ok && roundTrip.once(); }, [&] { ok = ok && signOut(accounts, clock); });
    if (!ok)
        state.SkipWithError("a sign-in or a round trip did not complete");
}

// Argument: the number of services signing in together. One service signing in is the ours side
// of a pair; fifty report sign-ins per second passed. The round trip's transport keeps the
// foundation's interface watcher running, as any other open connection of the program does; the
// fifty sign in without it.
void signInOverRawTcp(benchmark::State& state)
{
    startRunLoop();
    ManualTimerClock clock;
    kalo_test::KaloLoopbackServer server;
    server.setScript(rawSignIn());
    server.start();
    NyxSharedPtr<KALOConfigurationDatabaseUniversal> configuration(new KALOConfigurationDatabaseUniversal);
    configuration->setConnectionServer(NyxString::make("127.0.0.1"));
    configuration->setConnectionServerPort(short(server.port()));
    std::vector<std::unique_ptr<Account>> accounts;
    for (int i = 0; i < state.range(0); ++i)
        accounts.push_back(std::make_unique<Account>(configuration));
    if (accounts.size() == 1) {
        signInsBesideRoundTrips(state, accounts, clock, s_rawPair);
    } else {
        for (auto _ : state) {
            bool const online = signIn(accounts, clock);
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

void signInOverHttpCs(benchmark::State& state)
{
    startRunLoop();
    OrvHTTPClient::nyxInit();
    NyxSSLLib::nyxInit();
    peer_test::TempDir directory;
    peer_test::TestCertificates certificates;
    NyxError trusted;
    if (!certificates.make(directory) || (NyxSSLLib::addTrustedCertificates(certificates.authority.c_str(), trusted),
                                          trusted != NyxError())) {
        state.SkipWithError("no test certificates");
        return;
    }
    ManualTimerClock clock;
    std::string const session = "s-42";
    kalo_test::KaloHttpCsResponder responder([&](HttpCsRequest const& request) { return httpCsSignIn(session, request); });
    responder.holdLimit = std::chrono::milliseconds(500);
    responder.serveTls(certificates.serverCertificate, certificates.serverKey);
    NyxSharedPtr<KALOConfigurationDatabaseUniversal> configuration(new KALOConfigurationDatabaseUniversal);
    configuration->setConnectionMode(ConnectionModeFirewall);
    configuration->setHttpConnectionServer(NyxString::make("127.0.0.1"));
    configuration->setHttpConnectionServerPort(short(responder.port));
    configuration->setHttpsGreetingPort(responder.tlsPort);
    std::vector<std::unique_ptr<Account>> accounts;
    accounts.push_back(std::make_unique<Account>(configuration));
    signInsBesideRoundTrips(state, accounts, clock, s_httpCsPair);
    accounts.clear();
    clock.restoreRealClock();
}

BENCHMARK(signInOverRawTcp)->Arg(1)->Iterations(200)->UseRealTime();
BENCHMARK(signInOverRawTcp)->Arg(50)->Iterations(10)->UseRealTime();
BENCHMARK(signInOverHttpCs)->Iterations(200)->UseRealTime();

}  // namespace
