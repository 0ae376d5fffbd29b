#pragma once
// Real curl against a server of the test's own that runs on the main run loop: curl runs as a
// child process while the loop is pumped, within a bound.

#include "nyx/tests/NetworkTestSupport.h"
#include "testing/LoopbackPeer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace peer_test {

class CurlRunner {
public:
    static bool installed() { return !findProgram("curl").empty(); }

    // Runs curl with the arguments to its end; its standard output.
    std::string operator()(std::vector<std::string> arguments, int* exitStatus = nullptr)
    {
        using namespace std::chrono_literals;
        std::string const program = findProgram("curl");
        if (program.empty())
            return "<no curl>";
        arguments.insert(arguments.begin(), {program, "-s", "--no-progress-meter", "--max-time", "20"});
        std::string const output = dir.file("curl-" + std::to_string(++m_runs) + ".out");
        PeerProcess process;
        if (!process.start(arguments, output))
            return "<curl did not start>";
        int status = -1;
        EXPECT_TRUE(net_test::pumpUntil([&] { return (status = process.wait(0ms)) != -1 || process.pid() <= 0; }, 30s));
        if (exitStatus)
            *exitStatus = status;
        std::ifstream in(output, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    TempDir dir;

private:
    int m_runs = 0;
};

}  // namespace peer_test
