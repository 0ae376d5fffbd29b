// Time from the relay allocation request to the connection information of every stream, for an
// audio and video call on loopback with Kamailio answering the allocation INVITE: a caller's
// per-call context (its signalling session, the answer's tokens, an audio and a video stream
// gathering local candidates) beside the same allocation INVITE sent by the call session service
// alone followed by two bare media network service pairs gathering candidates. Each side reports
// its median of the set-ups as a latency pair.
#include <benchmark/benchmark.h>

#include <chrono>

#include "flux/video/flux_video.h"
#include "prldm/callstat/callstat.h"
#include "prlsdk/bench/CallbackCodes.h"
#include "prlsdk/bench/KamailioSignIn.h"
#include "prlsdk/p2p/P2PCEConfig.h"
#include "prlsdk/st_rsip_protocol/st_protocol.h"
#include "testing/prlsdk/KamailioScript.h"
#include "prlsdk/tests/SessionSystemSupport.h"
#include "testing/prlsdk/rm_network_call.h"
#include "testing/BenchPairs.h"
#include "testing/LoopbackPeer.h"
#include "testing/StunServer.h"
#include "testing/VirtualCameras.h"

namespace {

using namespace prlsdk_test;
using Clock = std::chrono::steady_clock;
namespace sts = prlsdk::fsm::event::sts;
using bench_codes::Codes;

const char* const s_pair = "allocation to connection information, audio and video: call context vs session and bare services";
const std::string s_password = "bench-password";

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Kamailio, the media engines, a camera, a STUN server and alice signed in, for the whole run.
struct Setting {
    Setting()
    {
        const std::string kamailio = peer_test::findProgram("kamailio");
        if (kamailio.empty() || !stun.start(dir))
            return;
        port = peer_test::freeLoopbackPort();
        dir.write("kamailio.cfg", signalling_test::kamailio_script(port, s_password,
                                                                   signalling_test::allocation_answer_route({"grant-a", "grant-v"})));
        if (!process.start({kamailio, "-f", dir.file("kamailio.cfg"), "-DD", "-E", "-Y", dir.path().string(), "-P",
                            dir.file("kamailio.pid")}) ||
            !process.waitForPort(port))
            return;
        rm_network_test::set_relay_ports(std::to_string(peer_test::freeLoopbackPort()));
        engines = flux_audio_init() && flux_video_init();
        callstat = callstat_create();
        signed_in = engines && bench_signin::sign_in(protocol, codes, callstat, port, domain, user, s_password);
    }
    ~Setting()
    {
        if (protocol != nullptr) {
            st_protocol_stop(protocol);
            st_protocol_release(protocol);
        }
        callstat_destroy(callstat);
        if (engines) {
            flux_video_free();
            flux_audio_free();
        }
    }

    std::shared_ptr<out::service_create_info> create_info() const
    {
        auto info = std::make_shared<out::service_create_info>(ST_SESSION_DIR_OUTGOING, 1, protocol, settings(), "",
                                                               PNT_Blocked);
        info->from.number = user;
        info->to.point = end_point(end_point::user, "bob", "");
        on_loopback(*info, static_cast<uint16_t>(stun.port));
        return info;
    }

    rm_network_test::NetworkSettings network{"bench", {"127.0.0.1"}};
    std::shared_ptr<P2PCEConfig> config = P2PCEConfig::instance();
    parlane_test::VirtualCameras cameras{"pattern:320x240@15"};
    peer_test::TempDir dir;
    peer_test::CoturnServer stun;
    peer_test::PeerProcess process;
    int port = 0;
    std::string domain = "parlane.test", user = "alice";
    bool engines = false, signed_in = false;
    tag_service_handle callstat = nullptr;
    tag_service_handle* protocol = nullptr;
    Codes codes;
};

// The context's set-up in seconds: request to ready; negative when it did not get there.
double context_setup(const Setting& setting)
{
    Side side(setting.create_info());
    side.make(std::make_unique<test_system>(side.create, side.queue));
    tag_st_session_create_info create{};
    side.call->init_st_session_create_info(create);
    side.call->signalling = std::make_unique<prlsdk::st_session>(create, side.queue);
    st_session_start(side.call->signalling->session());
    side.call->set_new_media(list_of({audio(), video()}));
    side.call->commit_media();
    const auto start = Clock::now();
    side.call->send_allocation_info_request();
    const auto allocation = side.take<sts::allocation_info>([](const auto&) { return true; });
    if (!allocation)
        return -1;
    side.call->set_allocation_info(allocation->tokens, allocation->peer_user_agent, allocation->pstn);
    side.call->discover_connection_info();
    const bool ready = side.run([&] { return side.call->is_connection_info_ready(); });
    const double took = since(start);
    side.call->stop();
    return ready && side.call->streams.empty() ? took : -1;
}

// The same allocation INVITE from the call session service alone, then two bare service pairs
// (RTP and RTCP of each medium) gathering candidates.
double bare_setup(const Setting& setting)
{
    Codes codes;
    tag_service_handle* session = bench_signin::start_bare_session(setting.protocol, setting.user, codes);
    rmp::custom_params params;
    params.headers.set("Yes", "Orv-Need-Token", "");
    params.headers.set(2, "Orv-Token-Num", "");
    tag_orvane_custom_data custom{};
    params.get(custom);

    const auto start = Clock::now();
    st_session_get_allocation_info(session, &custom);
    bool done = codes.wait(ST_SESSION_ALLOCATION_OK, 1);
    rm_network_test::SideConfig config;
    config.stun_port = static_cast<uint16_t>(setting.stun.port);
    config.network_choice = 2; // local UDP, STUN and relay, as the streams ask
    rm_network_test::Reports reports[2][2];
    std::unique_ptr<rm_network_test::CallSide> pairs[2];
    for (int m = 0; m < 2 && done; ++m) {
        const rm_network_test::CallSide::Listener listeners[2] = {{&rm_network_test::Reports::callback, &reports[m][0]},
                                                                  {&rm_network_test::Reports::callback, &reports[m][1]}};
        pairs[m] = std::make_unique<rm_network_test::CallSide>(config, false, listeners);
        for (int c = 0; c < 2; ++c)
            done = done && rm_network_get_local_connection_info(pairs[m]->service(c), nullptr, 10000) == 1;
    }
    for (auto& medium : reports)
        for (auto& component : medium)
            done = done && component.wait(rm_network_local_connection_info, nullptr);
    const double took = since(start);
    for (auto& pair : pairs)
        pair.reset();
    st_session_stop(session);
    st_session_release(session);
    return done ? took : -1;
}

void ContextBesideSessionAndBareServices(benchmark::State& state)
{
    static Setting setting;
    if (!setting.signed_in) {
        state.SkipWithError("kamailio, coturn or the media engines did not start");
        return;
    }
    std::vector<double> ours, bare;
    for (auto _ : state) {
        const double context = context_setup(setting), alone = bare_setup(setting);
        if (context < 0 || alone < 0) {
            state.SkipWithError("a set-up did not complete");
            return;
        }
        ours.push_back(context);
        bare.push_back(alone);
    }
    benchpairs::recordLatency(s_pair, benchpairs::Side::Ours, ours, 0.5);
    benchpairs::recordLatency(s_pair, benchpairs::Side::Peer, bare, 0.5);
}
BENCHMARK(ContextBesideSessionAndBareServices)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30)->Repetitions(3);

} // namespace
