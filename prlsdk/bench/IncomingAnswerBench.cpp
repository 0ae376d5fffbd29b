// Answer time of an incoming call behind Kamailio on loopback, as a SIPp caller measures it: from
// its INVITE leaving to the 200 arriving back. Ours: bob's incoming call service, accepted by a
// host stand-in the moment it rings (state 3), with one audio stream gathering local UDP
// candidates and the invitation's relay token enough. The peers: a SIPp server answering the same
// INVITE at once through the same proxy, and baresip auto-answering it with audio. Each pair
// reports its median and 99th percentile.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <iterator>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/audiohw/AudioHardware.h"
#include "platform/preferences/PreferenceStore.h"
#include "prldm/callstat/callstat.h"
#include "prlsdk/bench/BaresipPeer.h"
#include "prlsdk/bench/CallbackCodes.h"
#include "prlsdk/bench/KamailioSignIn.h"
#include "prlsdk/bench/LatencyReport.h"
#include "prlsdk/bench/SippBench.h"
#include "prlsdk/p2p/P2PCEConfig.h"
#include "prlsdk/prlsdk/incoming_service.h"
#include "prlsdk/tests/SessionSystemSupport.h"
#include "testing/prlsdk/rm_network_call.h"
#include "testing/LoopbackPeer.h"
#include "testing/StunServer.h"

namespace {

using namespace prlsdk_test;
namespace ev = prlsdk::fsm::event;

const std::string s_password = "bench-password";
constexpr int s_calls = 20;

// No sound hardware: the engine's virtual devices only, so that no sound server's start is timed.
class NoHardware final : public audiohw::backend {
public:
    bool read(audiohw::hardware&) override { return false; }
};

// The calls announced to bob, handed from the signalling thread to the host stand-in.
struct Announced {
    static void record(int code, void* data, void* user)
    {
        bench_codes::Codes::record(code, data, &static_cast<Announced*>(user)->codes);
        if (code != ST_PROTOCOL_INCOMING_SESSION)
            return;
        const auto& announced = *static_cast<const tag_st_protocol_incoming_session_info*>(data);
        auto& self = *static_cast<Announced*>(user);
        auto info = std::make_shared<in::service_create_info>(self.protocol);
        info->protocol_session = announced.call;
        info->session_flag = announced.is_refresher;
        info->session_param = static_cast<int32_t>(announced.refresh_interval);
        info->media_offer.set(announced.params.media.media_list);
        info->from.point = end_point(end_point::user, orvcl::pod::copy(announced.params.remote_user), "");
        info->to.point = end_point(end_point::user, "bob", "");
        info->token = "grant-sipp"; // the caller's "Orv-Token"
        on_loopback(*info, static_cast<uint16_t>(self.stun_port));
        std::lock_guard guard(self.lock);
        self.calls.push_back(std::move(info));
        self.arrived.notify_all();
    }
    std::shared_ptr<in::service_create_info> next()
    {
        std::unique_lock guard(lock);
        if (!arrived.wait_for(guard, std::chrono::seconds(10), [&] { return !calls.empty(); }))
            return nullptr;
        auto info = calls.front();
        calls.pop_front();
        return info;
    }

    bench_codes::Codes codes;
    tag_service_handle* protocol = nullptr;
    int stun_port = 0;
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<std::shared_ptr<in::service_create_info>> calls;
};

// The host stand-in of one call: it accepts at state 3 and acknowledges at 5; the end is 10.
struct Host {
    static void on_signal(int code, void* data, void* user)
    {
        if (code != signal_session_state)
            return;
        auto& self = *static_cast<Host*>(user);
        const int state = static_cast<ev::notify_session_state*>(data)->state;
        if (state == 3)
            self.call->get_queue().post(ev::api::accept_incoming());
        if (state == 5)
            self.call->get_queue().post(ev::api::connect_ack(nullptr, 1));
        std::lock_guard guard(self.lock);
        self.released = self.released || state == 10;
        self.changed.notify_all();
    }
    // Answers the call and waits for the caller's BYE to end it.
    bool answer(std::shared_ptr<in::service_create_info> info, const std::string& sink)
    {
        call = std::make_unique<in::service>(std::move(info));
        if (register_session_callback(*call, &Host::on_signal, this) == nullptr)
            return false;
        call->start();
        auto media = std::make_shared<audio_media_info>(PRLSDK_MEDIA_MODE_SENDRECV);
        media->capture.push_back({device_kind_named, "tone:440\t1"});
        media->render.push_back({device_kind_named, "sink:" + sink + "\t1"});
        call->get_queue().post(ev::api::set_media(nullptr, 1, media));
        call->get_queue().post(ev::api::update_media());
        call->get_queue().post(ev::api::incoming_ack());
        std::unique_lock guard(lock);
        const bool ended = changed.wait_for(guard, std::chrono::seconds(10), [&] { return released; });
        guard.unlock();
        call->stop();
        return ended;
    }
    std::unique_ptr<in::service> call;
    std::mutex lock;
    std::condition_variable changed;
    bool released = false;
};

// Kamailio sending the calls to "peer" to the SIPp server and the requests to the caller to the
// SIPp caller, the audio engine, a STUN server and bob signed in, for the whole run.
struct Setting {
    Setting()
    {
        if (!server.running || !stun.start(dir)) {
            failure = "sipp or coturn is missing or did not start";
            return;
        }
        caller_port = peer_test::freeLoopbackPort();
        const auto to = [](int at) { return "        $du = \"sip:127.0.0.1:" + std::to_string(at) + ";transport=tcp\";\n"; };
        const std::string routes = "    if ($rU == \"peer\") {\n" + to(server.port) + "        t_relay(); exit;\n    }\n"
                                   "    if ($rU == \"carol\") {\n" + to(caller_port) + "        t_relay(); exit;\n    }\n"
                                   "    if ($rU == \"dave\") {\n" + to(baresip.port) + "        t_relay(); exit;\n    }\n";
        if (!proxy.start(s_password, routes)) {
            failure = "kamailio is missing or did not start";
            return;
        }
        baresip_running = baresip.start("dave", proxy.port, stun.port, false); // without it, only its pairs are left out
        rm_network_test::set_relay_ports(std::to_string(peer_test::freeLoopbackPort()));
        ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
        audiohw::set_backend(std::make_unique<NoHardware>());
        using platform::preferences::PreferenceStore;
        sink = dir.file("bob.wav");
        PreferenceStore::shared().set(PreferenceStore::applicationDomain(), "FluxAudioVirtualDevices", "tone:440;sink:" + sink);
        engines = flux_audio_init();
        callstat = callstat_create();
        announced.stun_port = stun.port;
        signed_in = engines && bench_signin::sign_in(announced.protocol, announced.codes, callstat, proxy.port, domain, "bob",
                                                     s_password);
        if (signed_in)
            st_protocol_register_notification_callback(announced.protocol, &Announced::record, &announced);
        else
            failure = engines ? "the sign-in failed" : "the audio engine did not start";
    }
    ~Setting()
    {
        if (announced.protocol != nullptr) {
            st_protocol_stop(announced.protocol);
            st_protocol_release(announced.protocol);
        }
        callstat_destroy(callstat);
        if (engines)
            flux_audio_free();
        audiohw::set_backend(nullptr);
    }

    // The SIPp caller's answer times (ms) of its calls to the user, one at a time and four a
    // second, so that the previous call has been torn down before the next comes; empty when the
    // run failed.
    std::vector<double> caller_times(const std::string& user, int calls)
    {
        peer_test::TempDir run;
        peer_test::PeerProcess caller;
        const std::string command = "cd " + run.path().string() + " && exec " + server.sipp + " 127.0.0.1:" +
                                    std::to_string(proxy.port) + " -sf " + sipp_bench::scenarios + "caller_answer_time.xml" +
                                    " -s " + user + " -t t1 -i 127.0.0.1 -p " + std::to_string(caller_port) +
                                    " -l 1 -r 4 -m " + std::to_string(calls) +
                                    " -timeout 60s -nostdin -trace_rtt -rtt_freq 1";
        if (!caller.start({"/bin/sh", "-c", command}, run.file("sipp.log")))
            return {};
        std::thread host;
        bool answered = true;
        if (user == "bob")
            host = std::thread([&] {
                for (int i = 0; i < calls && answered; ++i) {
                    auto info = announced.next();
                    answered = info && Host().answer(std::move(info), sink);
                }
            });
        const int status = caller.wait(std::chrono::seconds(60));
        if (host.joinable())
            host.join();
        if (status != 0 || !answered) {
            std::ifstream log(run.file("sipp.log"));
            std::fprintf(stderr, "the calls to %s failed (sipp %d, answered %d):\n%s\n", user.c_str(), status,
                         int(answered), std::string(std::istreambuf_iterator<char>(log), {}).c_str());
            return {};
        }
        std::vector<double> times;
        for (const auto& entry : std::filesystem::directory_iterator(run.path())) {
            std::ifstream in(entry.path());
            std::string line;
            std::getline(in, line); // Date_ms;response_time_ms;rtd_no
            while (std::getline(in, line) && entry.path().string().ends_with("_rtt.csv")) {
                std::istringstream fields(line);
                std::string date, took;
                // SIPp counts whole milliseconds: a reading stands for the middle of its millisecond.
                if (std::getline(fields, date, ';') && std::getline(fields, took, ';'))
                    times.push_back(std::stod(took) + 0.5);
            }
        }
        return times;
    }

    sipp_bench::Server server{"callee_loop"};
    rm_network_test::NetworkSettings network{"bench", {"127.0.0.1"}};
    std::shared_ptr<P2PCEConfig> config = P2PCEConfig::instance();
    peer_test::TempDir dir;
    peer_test::CoturnServer stun;
    bench_signin::Proxy proxy;
    baresip_bench::Peer baresip;
    bool baresip_running = false;
    int caller_port = 0;
    std::string domain = "parlane.test", sink;
    bool engines = false, signed_in = false;
    std::string failure;
    tag_service_handle callstat = nullptr;
    Announced announced;
};

latency_report::Summary summary("incoming call answer time", "SIPp server", "its median + 40 ms",
                                [](double peer) { return peer + 40; });
latency_report::Summary beside_baresip("incoming call answer vs baresip", "baresip", "its median",
                                       [](double peer) { return peer; });

void ServiceBesideSippServer(benchmark::State& state)
{
    static Setting setting;
    if (!setting.signed_in) {
        state.SkipWithError(setting.failure.c_str());
        return;
    }
    std::vector<double> ours, peer, baresip;
    const auto add = [](std::vector<double>& to, const std::vector<double>& times) { to.insert(to.end(), times.begin(), times.end()); };
    for (auto _ : state) {
        add(peer, setting.caller_times("peer", s_calls));
        if (setting.baresip_running) {
            add(baresip, setting.caller_times("dave", s_calls));
            setting.baresip.drain();
        }
        add(ours, setting.caller_times("bob", s_calls));
    }
    summary.report(state, benchpairs::Side::Peer, peer, "the SIPp server did not answer every call");
    summary.report(state, benchpairs::Side::Ours, ours, "the call service did not answer every call");
    if (!setting.baresip_running)
        return;
    beside_baresip.report(state, benchpairs::Side::Peer, baresip, "baresip did not answer every call");
    beside_baresip.report(state, benchpairs::Side::Ours, ours, "the call service did not answer every call");
}
BENCHMARK(ServiceBesideSippServer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
