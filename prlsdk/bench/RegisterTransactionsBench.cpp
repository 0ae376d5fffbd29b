// REGISTER transactions per second against one SIPp registrar on loopback, one at a time:
// registrations through the whole signalling service (verb, queue, a new stack and link, the
// transaction and back to the callback), taking turns with a bare oSIP transaction loop that opens
// its own connection to the same registrar for each.
#include "prlsdk/st_rsip_protocol/st_protocol.h"

#include "prlsdk/bench/OsipBench.h"
#include "prlsdk/bench/SippBench.h"
#include "testing/BenchPairs.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

using namespace std::chrono_literals;

constexpr int registrationsPerTurn = 20;

// One SIPp registrar for the whole run.
sipp_bench::Server& sharedRegistrar()
{
    static sipp_bench::Server server("registrar_loop");
    return server;
}

// Counts the registration codes that arrive.
struct Answers {
    static void record(int code, void*, void* user)
    {
        auto* self = static_cast<Answers*>(user);
        std::lock_guard guard(self->lock);
        self->last = code;
        ++self->count;
        self->arrived.notify_all();
    }
    // The code of answer number n, or -1 when it does not come in time.
    int wait(unsigned n)
    {
        std::unique_lock guard(lock);
        return arrived.wait_for(guard, 10s, [&] { return count >= n; }) ? last : -1;
    }

    std::mutex lock;
    std::condition_variable arrived;
    unsigned count = 0;
    int last = -1;
};

tag_pod_string pod(const std::string& text) { return {static_cast<uint32_t>(text.size()), text.data()}; }

void ServiceBesideBareOsip(benchmark::State& state)
{
    sipp_bench::Server& registrar = sharedRegistrar();
    if (!registrar.running) {
        state.SkipWithError("sipp is not installed or did not start");
        return;
    }
    tag_st_protocol_create_info info{};
    info.thread_priority = 1;
    info.version_major = 1;
    info.session_expires = -1;
    tag_service_handle* service = st_protocol_create(&info);
    Answers answers;
    st_protocol_register_callback(service, &Answers::record, &answers);
    st_protocol_start(service);
    const std::string user = "alice", address = "127.0.0.1";
    tag_st_login_info login{};
    login.user_name = pod(user);
    login.server_address = pod(address);
    login.server_port = static_cast<uint16_t>(registrar.port);
    login.expiry = 3600;
    osip_bench::Agent agent(registrar.port);
    // Each registration is a new link and one REGISTER transaction answered 200. (An
    // un-registration answered 200 ends the registration's Call-ID, so it cannot be repeated.)
    unsigned expected = 0;
    benchpairs::takeTurns(state, "REGISTER transactions: service vs bare oSIP", "registrations/s", registrationsPerTurn,
        benchpairs::Clock::Wall,
        [&] {
            for (int i = 0; i < registrationsPerTurn; ++i) {
                st_protocol_register(service, &login, nullptr);
                if (answers.wait(++expected) != ST_PROTOCOL_REGISTER_OK) {
                    state.SkipWithError("a REGISTER was not answered 200");
                    return;
                }
            }
        },
        [&] {
            for (int i = 0; i < registrationsPerTurn; ++i) {
                if (!agent.connect() || agent.registerOnce() != 200) {
                    state.SkipWithError("the bare oSIP REGISTER was not answered 200");
                    return;
                }
            }
            agent.disconnect();
        });
    st_protocol_stop(service);
    st_protocol_release(service);
}
BENCHMARK(ServiceBesideBareOsip)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0)->Repetitions(3);

} // namespace
