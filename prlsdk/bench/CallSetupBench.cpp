// Calls set up and torn down per second (INVITE, 200, ACK, BYE, 200) against one SIPp callee on
// loopback, one at a time: through the whole signalling service (call handle, verbs, queue,
// stack, link and callbacks), taking turns with a bare oSIP transaction loop over its own
// registered connection to the same callee.
#include "prlsdk/st_rsip_protocol/st_protocol.h"

#include "prlsdk/bench/CallbackCodes.h"
#include "prlsdk/bench/OsipBench.h"
#include "prlsdk/bench/SippBench.h"
#include "testing/BenchPairs.h"

#include <benchmark/benchmark.h>

namespace {

using namespace std::chrono_literals;

// Both turn loops run this many calls and takeTurns is told the same number, so a loop with
// another count would falsify the calls/s.
constexpr int callsPerTurn = 10;

// One SIPp callee for the whole run.
sipp_bench::Server& sharedCallee()
{
    // Built on the first call and kept until the program exits, so all repetitions, and both sides
    // within them, meet the same callee process.
    static sipp_bench::Server server("callee_loop");
    return server;
}

using bench_codes::Codes;

// The result borrows the text's buffer and copies nothing, so the string must outlive every use of
// it. That is why the callers' texts are named locals: a temporary would leave the pointer
// dangling.
tag_pod_string pod(const std::string& text) { return {static_cast<uint32_t>(text.size()), text.data()}; }

void ServiceBesideBareOsip(benchmark::State& state)
{
    sipp_bench::Server& callee = sharedCallee();
    if (!callee.running) {
        state.SkipWithError("sipp is not installed or did not start");
        return;
    }
    tag_st_protocol_create_info info{};
    info.thread_priority = 1;
    info.version_major = 1;
    info.session_expires = -1;
    tag_service_handle* service = st_protocol_create(&info);
    Codes codes;
    // Registered before the start, so that no code from the service's thread goes uncounted.
    st_protocol_register_callback(service, &Codes::record, &codes);
    st_protocol_start(service);
    const std::string user = "alice", address = "127.0.0.1", bob = "bob";
    tag_st_login_info login{};
    login.user_name = pod(user);
    login.server_address = pod(address);
    login.server_port = static_cast<uint16_t>(callee.port);
    login.expiry = 3600;
    st_protocol_register(service, &login, nullptr);
    // There is no return after the skip: control goes on to the stop and release at the end, which
    // the started service needs.
    if (!codes.wait(ST_PROTOCOL_REGISTER_OK, 1))
        state.SkipWithError("the REGISTER was not answered 200");
    tag_st_session_params params{};
    params.remote_user = pod(bob);
    osip_bench::Agent agent(callee.port);
    if (!agent.connect() || agent.registerOnce() != 200)
        state.SkipWithError("the bare oSIP REGISTER was not answered 200");
    // Codes never resets its counts, so each wait asks for the total so far. The counter lives
    // outside the lambda for that reason: after a first turn of 10 calls, the next call waits for
    // the 11th connected code.
    unsigned calls = 0;
    benchpairs::takeTurns(state, "call set-up and tear-down: service vs bare oSIP", "calls/s", callsPerTurn,
        benchpairs::Clock::Wall,
        [&] {
            for (int i = 0; i < callsPerTurn; ++i) {
                void* call = st_protocol_create_session_handle(service);
                st_protocol_create_outgoing_session(service, call, &params);
                if (!codes.wait(ST_PROTOCOL_SESSION_CONNECTED, ++calls)) {
                    state.SkipWithError("a call was not answered 200");
                    return;
                }
                st_protocol_acknowledge_outgoing_session(service, call);
                st_protocol_terminate_session(service, call, true);
                // The handle is kept until the service reports the termination or ten seconds
                // pass, so that calls do not overlap and the tear-down is part of the time.
                codes.wait(ST_PROTOCOL_SESSION_TERMINATE_OK, calls);
                st_protocol_destroy_session_handle(service, call);
            }
        },
        [&] {
            for (int i = 0; i < callsPerTurn; ++i) {
                if (!agent.call()) {
                    state.SkipWithError("a bare oSIP call was not set up and torn down");
                    return;
                }
            }
        });
    // The callback still points at codes, a local of this function, so the service has to be
    // stopped and released before the function returns.
    st_protocol_stop(service);
    st_protocol_release(service);
}
// Real time, because the work is done on the service's threads and in the callee's process, which
// this thread's CPU time would miss.
BENCHMARK(ServiceBesideBareOsip)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0)->Repetitions(3);

} // namespace
