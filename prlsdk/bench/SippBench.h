#pragma once
// What the signalling benchmarks share: one SIPp server playing a looping scenario on loopback for
// the whole run, and SIPp's own client scenario run against it as the peer side of a pair.
#include "testing/LoopbackPeer.h"

#include <benchmark/benchmark.h>

#include <string>

namespace sipp_bench {

inline const std::string scenarios = std::string(PRLSDK_TEST_DATA) + "/sipp/";

struct Server {
    explicit Server(const std::string& scenario)
    {
        sipp = peer_test::findProgram("sipp");
        if (sipp.empty())
            return;
        port = peer_test::freeLoopbackPort();
        running = process.start({sipp, "-sf", scenarios + scenario + ".xml", "-t", "t1", "-i", "127.0.0.1", "-p",
                                 std::to_string(port), "-nostdin", "-max_socket", "4096"},
                                dir.file(scenario + ".log")) &&
                  process.waitForPort(port);
    }

    std::string sipp;
    peer_test::TempDir dir;
    peer_test::PeerProcess process;
    int port = 0;
    bool running = false;
};

// Runs the client scenario for `calls` calls, one at a time, in every iteration.
inline void runClient(benchmark::State& state, const Server& server, const std::string& scenario, int calls)
{
    if (!server.running) {
        state.SkipWithError("sipp is not installed or did not start");
        return;
    }
    for (auto _ : state) {
        const int status = peer_test::runToEnd({server.sipp, "-sf", scenarios + scenario + ".xml", "-t", "t1", "-i",
                                                "127.0.0.1", "-m", std::to_string(calls), "-l", "1", "-r", "100000",
                                                "-nostdin", "127.0.0.1:" + std::to_string(server.port)});
        if (status != 0) {
            state.SkipWithError(("the SIPp " + scenario + " failed").c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * calls);
}

} // namespace sipp_bench
