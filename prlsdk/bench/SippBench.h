#pragma once
// What the signalling benchmarks share: one SIPp server playing a looping scenario on loopback for
// the whole run, which both sides of a pair talk to.
#include "testing/LoopbackPeer.h"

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

} // namespace sipp_bench
