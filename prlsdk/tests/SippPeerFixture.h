#pragma once
// A SIPp peer behind the Kamailio proxy of the call tests, with coturn as STUN server and the
// engine's virtual devices as the sound tests set them: SIPp plays one scenario for one call,
// its media at a port of its own, its errors and messages kept for the test.
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "prlsdk/p2p/P2PCEConfig.h"
#include "prlsdk/tests/KamailioFixture.h"
#include "prlsdk/tests/SoundFixture.h"
#include "prlsdk/tests/rm_network_test_support.h"
#include "testing/StunServer.h"

namespace signalling_test {

class SippPeer : public KamailioCall {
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
        KamailioCall::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        P2PCEConfig::instance();
        rm_network_test::set_relay_ports(std::to_string(peer_test::freeLoopbackPort()));
        if (!stun.start(dir_net))
            GTEST_SKIP() << "coturn (turnserver) is not installed or did not start";
    }

    // SIPp with the arguments first (a remote address, options), then the scenario for one call.
    void start_sipp(const std::string& scenario, std::vector<std::string> first = {})
    {
        std::vector<std::string> args{sipp};
        args.insert(args.end(), first.begin(), first.end());
        const std::vector<std::string> rest{"-sf", std::string(PRLSDK_TEST_DATA) + "/sipp/" + scenario, "-t", "t1",
                                            "-i", "127.0.0.1", "-p", std::to_string(sipp_port), "-mi", "127.0.0.1",
                                            "-mp", std::to_string(peer_test::freeLoopbackPort()), "-m", "1",
                                            "-timeout", "30s", "-nostdin", "-trace_err", "-error_file",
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

    // The virtual devices of the engine, as the sound tests set them.
    struct Sounds : sound_test::SoundTest {
        void TestBody() override {}
        void devices(const std::string& listed, std::optional<int> default_output = std::nullopt)
        {
            set_devices(listed, default_output);
        }
        using SoundTest::path;
    } sounds;
    std::string sipp;
    int sipp_port = 0;
    peer_test::TempDir sipp_dir, dir_net;
    peer_test::PeerProcess sipp_process;
    peer_test::CoturnServer stun;
    rm_network_test::ScopedNetworkSettings network{{"127.0.0.1"}};
};

} // namespace signalling_test
