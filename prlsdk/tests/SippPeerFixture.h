#pragma once
// A SIPp peer behind the Kamailio proxy of the call tests: SIPp plays one scenario for one call,
// its media at a port of its own, its errors and messages kept for the test.
#include <fstream>
#include <sstream>
#include <vector>

#include "prlsdk/tests/ProxiedCallFixture.h"

namespace signalling_test {

class SippPeer : public ProxiedCall {
protected:
    // The script's lines that send the requests matching the condition to SIPp.
    std::string to_sipp(const std::string& condition) const
    {
        return "    if (" + condition + ") {\n"
               "        $du = \"sip:127.0.0.1:" + std::to_string(sipp_port) + ";transport=tcp\";\n"
               "        t_relay(); exit;\n"
               "    }\n";
    }

    void SetUp() override
    {
        sipp = peer_test::findProgram("sipp");
        if (sipp.empty())
            GTEST_SKIP() << "sipp (Debian sip-tester) is not installed";
        sipp_port = peer_test::freeLoopbackPort();
        ProxiedCall::SetUp();
    }

    // SIPp with the arguments first (a remote address, options), then the scenario for one call:
    // one of the test data's, or the one at an absolute path. Its media binds four ports from the
    // one given on: audio RTP and RTCP, video RTP and RTCP. It ends after 30 s unless the arguments
    // give a -timeout of their own.
    void start_sipp(const std::string& scenario, std::vector<std::string> first = {})
    {
        std::vector<std::string> args{sipp, "-timeout", "30s"};
        args.insert(args.end(), first.begin(), first.end());
        const std::string path = scenario.starts_with('/') ? scenario : std::string(PRLSDK_TEST_DATA) + "/sipp/" + scenario;
        const std::vector<std::string> rest{"-sf", path, "-t", "t1",
                                            "-i", "127.0.0.1", "-p", std::to_string(sipp_port), "-mi", "127.0.0.1",
                                            "-mp", std::to_string(peer_test::freeLoopbackPorts(4)), "-m", "1",
                                            "-nostdin", "-trace_err", "-error_file",
                                            sipp_dir.file("errors.log"), "-trace_msg", "-message_file",
                                            sipp_dir.file("messages.log")};
        args.insert(args.end(), rest.begin(), rest.end());
        ASSERT_TRUE(sipp_process.start(args, sipp_dir.file("sipp.log")));
    }
    std::string sipp_file(const std::string& name) const
    {
        std::ostringstream text;
        text << std::ifstream(sipp_dir.file(name)).rdbuf();
        return text.str();
    }
    std::string sipp_log() const { return sipp_file("errors.log") + sipp_file("sipp.log") + log(); }

    std::string sipp;
    int sipp_port = 0;
    peer_test::TempDir sipp_dir;
    peer_test::PeerProcess sipp_process;
};

} // namespace signalling_test
