// The relay allocation INVITE through kamailio in its standard form, a stateful proxy that does not
// allocate and hands the INVITE on to the callee (SIPp), whose phone rings for it: the caller hangs
// up, or waits past the call's set-up time, and the callee picks up all the same.
#include "prlsdk/tests/ScriptedCallFixture.h"

namespace {

using namespace std::chrono_literals;
using namespace signalling_test;

struct AllocationEnd {
    const char* name;
    bool hung_up; // else given up at the set-up time
    friend void PrintTo(const AllocationEnd& row, std::ostream* out) { *out << row.name; }
};

class StandardProxyAllocation : public Signalling, public testing::WithParamInterface<AllocationEnd> {
protected:
    void SetUp() override
    {
        Signalling::SetUp();
        const std::string kamailio = peer_test::findProgram("kamailio"), sipp = peer_test::findProgram("sipp");
        if (kamailio.empty() || sipp.empty())
            GTEST_SKIP() << "kamailio or sipp (Debian sip-tester) is not installed";
        port = peer_test::freeLoopbackPort();
        sipp_port = peer_test::freeLoopbackPort();
        dir.write("kamailio.cfg", peer_test::fileText(PARLANE_KAMAILIO_STANDARD));
        // bob is SIPp, which signs in nowhere.
        dir.write("routes.cfg", "    if (is_method(\"INVITE\") && !has_totag() && $rU == \"bob\") {\n"
                                "        record_route();\n"
                                "        $du = \"sip:127.0.0.1:" + std::to_string(sipp_port) + ";transport=tcp\";\n"
                                "        route(RELAY);\n"
                                "    }\n");
        ASSERT_TRUE(proxy.start({kamailio, "-f", dir.file("kamailio.cfg"), "-DD", "-E", "-Y", dir.path().string(), "-P",
                                 dir.file("kamailio.pid"), "-l", "tcp:127.0.0.1:" + std::to_string(port)},
                                dir.file("kamailio.log")));
        ASSERT_TRUE(proxy.waitForPort(port)) << log();
        ASSERT_TRUE(callee.start({sipp, "-timeout", "30s", "-sf", std::string(PRLSDK_TEST_DATA) + "/sipp/allocation_callee.xml",
                                  "-t", "t1", "-i", "127.0.0.1", "-p", std::to_string(sipp_port), "-m", "1", "-nostdin",
                                  "-trace_err", "-error_file", dir.file("errors.log"), "-trace_msg", "-message_file",
                                  dir.file("messages.log")},
                                 dir.file("sipp.log")));
        ASSERT_TRUE(callee.waitForPort(sipp_port)) << log();
        create();
        login(port);
        ASSERT_TRUE(codes.next_of(ST_PROTOCOL_REGISTER_OK)) << log();
    }
    std::string log() const
    {
        return peer_test::fileText(dir.file("errors.log")) + peer_test::fileText(dir.file("messages.log")) +
               peer_test::fileText(dir.file("kamailio.log"));
    }

    orvcl::sys::scoped_manual_clock clock; // before the service: the allocation's bound reads it
    peer_test::TempDir dir;
    peer_test::PeerProcess proxy, callee;
    int port = 0, sipp_port = 0;
};

// The allocation INVITE is cancelled (SIPp takes the CANCEL first), and the callee's 200 that comes
// after it gets its ACK and then its BYE through the proxy: SIPp, which needs all three, ends well.
TEST_P(StandardProxyAllocation, TheCalleesLateOkIsAcknowledgedAndEnded)
{
    void* call = st_protocol_create_session_handle(handle);
    tag_st_session_params params{};
    const std::string bob = "bob";
    params.remote_user = pod(bob);
    ASSERT_TRUE(st_protocol_get_allocation_info(handle, call, &params));
    const std::string rung = "passes reply 180 INVITE";
    ASSERT_NE(peer_test::logOnceItHolds(dir.file("kamailio.log"),
                                        [&](const std::string& text) { return text.find(rung) != std::string::npos; })
                  .find(rung),
              std::string::npos)
        << log();
    if (GetParam().hung_up) {
        st_protocol_destroy_session_handle(handle, call);
    } else {
        std::optional<Codes::Seen> failed;
        for (int seconds = 0; !failed && seconds < 70; ++seconds) {
            clock.advance(1s);
            failed = codes.next(20ms);
        }
        ASSERT_TRUE(failed) << log();
        EXPECT_EQ(failed->code, ST_PROTOCOL_ALLOCATION_FAIL);
        EXPECT_EQ(failed->status, 408);
        st_protocol_destroy_session_handle(handle, call);
    }
    EXPECT_EQ(callee.wait(15s), 0) << log();
    EXPECT_FALSE(codes.next(0ms)) << "the client heard of the late 200";
}

INSTANTIATE_TEST_SUITE_P(Ends, StandardProxyAllocation,
                         testing::Values(AllocationEnd{"HungUp", true}, AllocationEnd{"SetUpTimeOver", false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
