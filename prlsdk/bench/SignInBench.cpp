// Sign-in time at kamailio on loopback, challenge included: the whole SDK from its start request
// to host callback 1 with status 2, taking turns with the registration service alone making the
// same registration with the same answer over its own signalling service.
#include "prlsdk/prlsdk/service.h"
#include "prlsdk/st_reg/st_reg.h"
#include "testing/prlsdk/KamailioRegistrar.h"
#include "testing/BenchPairs.h"

#include "orvcl/sys/settings.h"
#include "orvcl/sys/system_info.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace {

using namespace std::chrono_literals;

// The registrar's route, the SDK host's reply and the bare side's answer all take their values
// from these strings, so the two sides present the same sign-in. They must stay above s_cookie,
// which is built from them at start-up in order of declaration.
const std::string s_first = "bench-O", s_second = "bench-T", s_crumb = "bench-crumb";
// Comes to "O=bench-O; T=bench-T; AT=2; CRUMB=bench-crumb".
const std::string s_cookie = "O=" + s_first + "; T=" + s_second + "; AT=2; CRUMB=" + s_crumb;

// The result borrows the characters and owns nothing, so the string must outlive each use of it;
// the callers below pass static strings for that reason.
tag_pod_string pod(const std::string& text) { return {static_cast<uint32_t>(text.size()), text.data()}; }

// Scratch preferences naming the registrar, for the whole run.
struct Environment {
    Environment()
    {
        ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
        ::setenv("XDG_STATE_HOME", state.path().c_str(), 1);
        // One port goes both into the settings and to kamailio, so it has to be picked before
        // either is set up.
        port = peer_test::freeLoopbackPort();
        orvcl::sys::settings store("CallService");
        store.SetStringValue("CsUserSipDomain", "127.0.0.1");
        store.SetStringValue("CsServerPortStr", std::to_string(port).c_str());
        store.SetIntValue("LoginPinholeDuration", 100);
        store.SetStringValue("CsStunServer", "127.0.0.1:9");
        // Stays false when kamailio is not installed, in which case start is not tried, or when it
        // fails to start; the benchmark then skips.
        running = peer_test::Kamailio::installed() &&
                  kamailio.start({port}, peer_test::cookie_checking_route(s_cookie, "bench"));
    }
    // Declared before the registrar, so the folders are removed only after it is gone.
    peer_test::TempDir config, state;
    peer_test::Kamailio kamailio;
    int port = 0;
    bool running = false;
};

Environment& environment()
{
    // Built on the first call and kept until the program exits, so the repetitions share one
    // registrar and one port.
    static Environment shared;
    return shared;
}

// Waits for one code (and status) of a callback, bounded.
struct Arrival {
    void set(int value)
    {
        std::lock_guard hold(lock);
        seen = value;
        arrived.notify_all();
    }
    // Returns at once if the value is already there, so a callback that fires before the wait
    // begins is not lost. False means ten seconds passed without it.
    bool wait(int value)
    {
        std::unique_lock hold(lock);
        return arrived.wait_for(hold, 10s, [&] { return seen == value; });
    }
    void reset()
    {
        std::lock_guard hold(lock);
        seen = -1;
    }
    std::mutex lock;
    std::condition_variable arrived;
    int seen = -1;
};

// The SDK's host: answers the challenge, notes the sign-in.
struct Host {
    // The user pointer is the Host given at registration. The reply to a challenge is posted to
    // the SDK's queue, and the payload is read as a status only for code 1, since the test of the
    // code comes first.
    static void callback(void*, int32_t code, void* payload, void* user)
    {
        auto& self = *static_cast<Host*>(user);
        if (code == 2)
            self.sdk->get_queue().post(prlsdk::fsm::event::api::challenge_reply(s_first, s_second, s_crumb,
                                                                                "O=" + s_first + "; T=" + s_second, 2));
        if (code == 1 && *static_cast<int32_t*>(payload) == 2)
            self.signed_in.set(1);
    }
    prlsdk::service* sdk = nullptr;
    Arrival signed_in;
};

struct Sdk {
    Sdk()
    {
        static const std::string user = "alice", app = "bench";
        prlsdk_create_info info{};
        info.user_id = pod(user);
        info.app_id = pod(app);
        info.connection_type = PRLSDK_CONNECTION_LAN;
        info.thread_priority = 1;
        info.required_version = 1;
        sdk = std::make_unique<prlsdk::service>(info);
        // Set before the callback is registered, because the callback posts through this pointer.
        host.sdk = sdk.get();
        prlsdk::fsm::event::api::register_callback request(&Host::callback, &host);
        sdk->get_queue().post(request, orvcl::smx::priority::high);
        // Waits, within a bound, for the registration to be carried out, which keeps it out of the
        // measured time.
        request.completion->wait(*sdk, 10000);
    }
    ~Sdk() { sdk->stop(); }
    // Declared before the SDK so that it outlives it: the SDK holds the address of this host as
    // its callback's user pointer.
    Host host;
    std::unique_ptr<prlsdk::service> sdk;
};

// The registration service alone over its own signalling service, answering as the SDK does.
struct Bare {
    // A challenge is answered on the spot with the headers the constructor prepared; login() can
    // only be called after they are complete.
    static void callback(int code, void*, void* user)
    {
        auto& self = *static_cast<Bare*>(user);
        if (code == ST_REG_CHALLENGE) {
            tag_orvane_custom_data answer{};
            answer.headers = self.answer.getList();
            st_reg_challenge_response(self.reg, &answer);
        }
        if (code == ST_REG_REGISTERED)
            self.signed_in.set(1);
    }
    Bare()
    {
        static const std::string domain = "127.0.0.1", subtype = "orv-custom-data";
        static tag_pod_string subtypes[1] = {pod(subtype)};
        tag_st_protocol_create_info info{};
        info.thread_priority = 1;
        info.version_major = 1;
        info.version_minor = 1;
        info.detailed_log = 1;
        info.server_domain = pod(domain);
        info.use_tcp = 1;
        info.custom_subtypes = {1, sizeof(tag_pod_string), subtypes};
        info.session_expires = 3600;
        info.min_se = 90;
        protocol = st_protocol_create(&info);
        st_protocol_start(protocol);
        const tag_st_reg_create_info reg_info{1, 1, 1, protocol, 0, nullptr};
        reg = st_reg_create(&reg_info);
        // Registered before the service starts, so that no event can precede the callback.
        registration = st_reg_register_callback(reg, &Bare::callback, this);
        st_reg_start(reg);
        const std::string agent = "Orv-User-Agent";
        // Both header sets get the same six entries, but only the answer gets the cookie below.
        // The first request therefore goes without it, and the registrar's challenge is part of
        // what is timed.
        for (orvane_extension_helper* helper : {&login_headers, &answer}) {
            helper->set(orvcl::sys::get_intl(), agent, "intl");
            helper->set(orvcl::sys::get_os_version(), agent, "os-version");
            helper->set("lan", agent, "internet-connection");
            helper->set(orvcl::sys::get_cpu_speed(), agent, "cpu-speed");
            helper->set("true", agent, "pstn-call-enable");
            helper->set("bench", agent, "appid");
        }
        answer.set(s_cookie, "Orv-Cookie", {});
    }
    // Takes things down in reverse: the registration service was created on the protocol service,
    // so it is stopped and released first.
    ~Bare()
    {
        st_reg_stop(reg);
        st_reg_unregister_callback(reg, registration);
        st_reg_release(reg);
        st_protocol_stop(protocol);
        st_protocol_release(protocol);
    }
    // Only begins the registration; the outcome arrives through callback(), which sets signed_in.
    void login()
    {
        static const std::string user = "alice";
        tag_st_reg_login_data data{pod(user), pod(user), {0, nullptr}, {}};
        data.custom.headers = login_headers.getList();
        st_reg_login(reg, &data);
    }
    tag_service_handle* protocol = nullptr;
    tag_service_handle* reg = nullptr;
    tag_service_callback_handle* registration = nullptr;
    orvane_extension_helper login_headers, answer;
    Arrival signed_in;
};

// Each iteration signs in once per side, in separate scopes, so the SDK is torn down before the
// bare service registers the same user. Construction and teardown fall outside the clock readings.
void SdkBesideRegistrationService(benchmark::State& state)
{
    if (!environment().running) {
        state.SkipWithError("kamailio is not installed or did not start");
        return;
    }
    std::vector<double> ours, peer;
    for (auto _ : state) {
        {
            Sdk sdk;
            const auto started = std::chrono::steady_clock::now();
            sdk.sdk->start();
            if (!sdk.host.signed_in.wait(1)) {
                state.SkipWithError("the SDK did not sign in");
                // Leaves the function, since SkipWithError does not itself end the loop.
                return;
            }
            ours.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        }
        {
            Bare bare;
            const auto started = std::chrono::steady_clock::now();
            bare.login();
            if (!bare.signed_in.wait(1)) {
                state.SkipWithError("the registration service did not sign in");
                return;
            }
            peer.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        }
    }
    benchpairs::recordLatency("sign-in with challenge: SDK vs registration service", benchpairs::Side::Ours, ours, 0.5);
    benchpairs::recordLatency("sign-in with challenge: SDK vs registration service", benchpairs::Side::Peer, peer, 0.5);
    // Takes its vector by value, so sorting leaves the samples in their order. With 20 samples it
    // picks index 10, the upper of the two middle ones; with none it gives 0.
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    // The samples are in seconds: 0.012 is shown as 12.
    state.counters["sdk_ms"] = median(ours) * 1000;
    state.counters["bare_ms"] = median(peer) * 1000;
}

// The time the library itself prints covers both sides with their setup and teardown, so compare
// the counters instead. Each repetition starts with empty sample lists and adds 20 sign-ins per
// side.
BENCHMARK(SdkBesideRegistrationService)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20)->Repetitions(3);

} // namespace
