// Call set-up time against a SIPp callee behind Kamailio on loopback: an outgoing call's service
// from the placement request to the answer awaiting the host's acknowledgement (state 5), with
// its relay allocation and one audio stream gathering local UDP candidates, beside the call
// session service alone placing the same call to the same callee without media. Each side
// reports its median as a latency pair. And the same service's calls beside baresip dialling the
// same callee through the same proxy, each from the dial to the INVITE's 200 as the caller sees
// it, as median and 99th-percentile pairs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <mutex>

#include "prldm/callstat/callstat.h"
#include "prlsdk/bench/BaresipPeer.h"
#include "prlsdk/bench/CallbackCodes.h"
#include "prlsdk/bench/LatencyReport.h"
#include "prlsdk/bench/KamailioSignIn.h"
#include "prlsdk/bench/SippBench.h"
#include "prlsdk/p2p/P2PCEConfig.h"
#include "prlsdk/prlsdk/outgoing_service.h"
#include "prlsdk/st_rsip_protocol/st_protocol.h"
#include "testing/prlsdk/KamailioScript.h"
#include "prlsdk/tests/SessionSystemSupport.h"
#include "testing/prlsdk/rm_network_call.h"
#include "testing/BenchPairs.h"
#include "testing/LoopbackPeer.h"
#include "testing/StunServer.h"

namespace {

using namespace prlsdk_test;
using Clock = std::chrono::steady_clock;
using bench_codes::Codes;
namespace ev = prlsdk::fsm::event;

const char* const s_pair = "outgoing call set-up to the answer: call service vs bare call session";
const std::string s_password = "bench-password";

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Kamailio answering the allocation INVITE and sending bob's calls to SIPp, the audio engine, a
// STUN server and alice signed in, for the whole run.
struct Setting {
    Setting()
    {
        if (!callee.running || !stun.start(dir)) {
            failure = "sipp or coturn is missing or did not start";
            return;
        }
        // bob's calls and the requests within them, which name his address of record, go to SIPp;
        // the other requests within a dialog go where they name.
        const std::string to_callee = "    if ($rU == \"bob\" && ($tt != $null || (is_method(\"INVITE\") && !is_present_hf(\"Orv-Need-Token\")))) {\n"
                                      "        $du = \"sip:127.0.0.1:" + std::to_string(callee.port) + ";transport=tcp\";\n"
                                      "        t_relay(); exit;\n"
                                      "    }\n"
                                      "    if ($tt != $null) { t_relay(); exit; }\n";
        if (!proxy.start(s_password, to_callee + signalling_test::allocation_answer_route({"grant-a"}))) {
            failure = "kamailio is missing or did not start";
            return;
        }
        baresip_running = baresip.start("carol", proxy.port, stun.port, true); // without it, only its pairs are left out
        rm_network_test::set_relay_ports(std::to_string(peer_test::freeLoopbackPort()));
        engines = flux_audio_init();
        callstat = callstat_create();
        signed_in = engines && bench_signin::sign_in(protocol, codes, callstat, proxy.port, domain, user, s_password);
        if (!signed_in)
            failure = engines ? "the sign-in failed" : "the audio engine did not start";
    }
    ~Setting()
    {
        if (protocol != nullptr) {
            st_protocol_stop(protocol);
            st_protocol_release(protocol);
        }
        callstat_destroy(callstat);
        if (engines)
            flux_audio_free();
    }

    std::shared_ptr<out::service_create_info> create_info() const
    {
        auto info = std::make_shared<out::service_create_info>(ST_SESSION_DIR_OUTGOING, 1, protocol, settings(), "",
                                                               PNT_Blocked);
        info->from.number = user;
        info->to.point = end_point(end_point::user, "bob", "");
        info->logged_in = true;
        on_loopback(*info, static_cast<uint16_t>(stun.port));
        return info;
    }

    // bob, as baresip dials him (its account adds TCP).
    std::string bob_uri() const { return "sip:bob@127.0.0.1:" + std::to_string(proxy.port); }

    sipp_bench::Server callee{"callee_loop"};
    rm_network_test::NetworkSettings network{"bench", {"127.0.0.1"}};
    std::shared_ptr<P2PCEConfig> config = P2PCEConfig::instance();
    peer_test::TempDir dir;
    peer_test::CoturnServer stun;
    bench_signin::Proxy proxy;
    baresip_bench::Peer baresip;
    bool baresip_running = false;
    std::string domain = "parlane.test", user = "alice";
    bool engines = false, signed_in = false;
    std::string failure;
    tag_service_handle callstat = nullptr;
    tag_service_handle* protocol = nullptr;
    Codes codes;
};

// The states the call reported, from its thread.
struct ReportedStates {
    static void on_signal(int code, void* data, void* user)
    {
        if (code != signal_session_state)
            return;
        auto& self = *static_cast<ReportedStates*>(user);
        std::lock_guard guard(self.lock);
        self.seen.push_back(static_cast<ev::notify_session_state*>(data)->state);
        self.changed.notify_all();
    }
    bool reaches(int wanted)
    {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(10),
                                [&] { return std::find(seen.begin(), seen.end(), wanted) != seen.end(); });
    }
    std::mutex lock;
    std::condition_variable changed;
    std::vector<int> seen;
};

// The call service's set-up in seconds; negative when it did not get there.
double service_setup(const Setting& setting)
{
    out::service call(setting.create_info());
    ReportedStates reported;
    if (register_session_callback(call, &ReportedStates::on_signal, &reported) == nullptr)
        return -1;
    call.start();
    call.get_queue().post(ev::api::set_media(nullptr, 1, audio()));
    call.get_queue().post(ev::api::update_media());
    const auto start = Clock::now();
    call.get_queue().post(ev::api::initiate_outgoing_session());
    const bool answered = reported.reaches(5);
    const double took = since(start);
    call.get_queue().post(ev::api::hangup(nullptr));
    const bool released = reported.reaches(10);
    call.stop();
    if (!answered || !released)
        for (int seen : reported.seen)
            std::fprintf(stderr, "the call that did not complete reported state %d\n", seen);
    return answered && released ? took : -1;
}

// The same call from the call session service alone, with one audio line and no media behind it.
double bare_setup(const Setting& setting)
{
    Codes codes;
    tag_service_handle* session = bench_signin::start_bare_session(setting.protocol, setting.user, codes);
    media_connection_list lines;
    media_connection_info line;
    line.media_type = ST_MEDIA_TYPE_AUDIO;
    line.mode = ST_MEDIA_SENDRECV;
    line.address = "127.0.0.1";
    line.port = 40002;
    lines.add(line);
    std::string address;
    const st_session_media_params params = make_media_params(lines, address);

    const auto start = Clock::now();
    const bool answered = st_session_make_outgoing(session, &params) && codes.wait(ST_SESSION_OUT_CONNECTED, 1);
    const double took = since(start);
    st_session_terminate(session);
    const bool released = codes.wait(ST_SESSION_RELEASED, 1);
    st_session_stop(session);
    st_session_release(session);
    return answered && released ? took : -1;
}

// One proxy, callee and signed-in service for both benchmarks, each side having placed one call
// untimed: a process's first call also pays for what a started program has done before it (the
// sound library reading its configuration, the dynamic linker binding the call's functions).
Setting& shared_setting()
{
    static Setting setting;
    static const bool warm = [] {
        if (setting.signed_in)
            service_setup(setting);
        if (setting.baresip_running)
            setting.baresip.dial(setting.bob_uri());
        return true;
    }();
    (void)warm;
    return setting;
}

void ServiceBesideBareSession(benchmark::State& state)
{
    Setting& setting = shared_setting();
    if (!setting.signed_in) {
        state.SkipWithError(setting.failure.c_str());
        return;
    }
    std::vector<double> ours, bare;
    for (auto _ : state) {
        const double alone = bare_setup(setting), service = service_setup(setting);
        if (service < 0 || alone < 0) {
            state.SkipWithError(service < 0 ? "the call service's set-up did not complete"
                                            : "the bare call session's set-up did not complete");
            return;
        }
        ours.push_back(service);
        bare.push_back(alone);
    }
    benchpairs::recordLatency(s_pair, benchpairs::Side::Ours, ours, 0.5);
    benchpairs::recordLatency(s_pair, benchpairs::Side::Peer, bare, 0.5);
}
BENCHMARK(ServiceBesideBareSession)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

latency_report::Summary beside_baresip("outgoing call set-up vs baresip", "baresip", "its median",
                                       [](double peer) { return peer; });

void ServiceBesideBaresip(benchmark::State& state)
{
    static constexpr int s_calls = 20;
    Setting& setting = shared_setting();
    if (!setting.signed_in || !setting.baresip_running) {
        state.SkipWithError(setting.signed_in ? "baresip is missing or did not start" : setting.failure.c_str());
        return;
    }
    std::vector<double> ours, peer;
    for (auto _ : state)
        for (int i = 0; i < s_calls; ++i) {
            const double dialled = setting.baresip.dial(setting.bob_uri()), service = service_setup(setting);
            if (service < 0 || dialled < 0) {
                state.SkipWithError(service < 0 ? "the call service's set-up did not complete"
                                                : "baresip's call did not complete");
                std::fprintf(stderr, "%s", setting.baresip.seen().c_str());
                return;
            }
            ours.push_back(service * 1000);
            peer.push_back(dialled);
        }
    beside_baresip.report(state, benchpairs::Side::Peer, peer, "baresip placed no call");
    beside_baresip.report(state, benchpairs::Side::Ours, ours, "the call service placed no call");
}
BENCHMARK(ServiceBesideBaresip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
