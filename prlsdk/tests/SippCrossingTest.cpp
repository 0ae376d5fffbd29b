// The signalling service against SIPp as the server: the INVITE sent again after a 422 of a server
// whose Min-SE is above this end's interval, and on an incoming call both ends' BYEs crossing and
// this end's update refused 491 while the other end's is pending.
#include "prlsdk/tests/ScriptedCallFixture.h"

#include <regex>

namespace {

using namespace std::chrono_literals;
using namespace signalling_test;

class SippServer : public SippRegistrar {
protected:
    void start(const char* scenario, int calls)
    {
        info.session_expires = 1800;
        info.min_se = 90;
        startSipp(scenario, calls, {"-trace_msg", "-message_file", sipp_dir.file("messages.log")});
        ASSERT_TRUE(st_protocol_register_notification_callback(handle, &Codes::record, &codes));
        login(port);
        ASSERT_TRUE(codes.next_of(ST_PROTOCOL_REGISTER_OK)) << sippErrors();
    }
    // SIPp's incoming call, answered and acknowledged; gives its handle.
    void* answered_call()
    {
        auto announced = codes.next_of(ST_PROTOCOL_INCOMING_SESSION);
        EXPECT_TRUE(announced) << sippErrors();
        if (!announced)
            return nullptr;
        EXPECT_TRUE(st_protocol_alert_incoming_session(handle, announced->call, &params, false));
        EXPECT_TRUE(st_protocol_accept_incoming_session(handle, announced->call, &params));
        EXPECT_TRUE(codes.next_of(ST_PROTOCOL_SESSION_ACKNOWLEDGE)) << sippErrors();
        return announced->call;
    }
    // The Via branches of the INVITEs that SIPp received, in order.
    std::vector<std::string> invite_branches() const
    {
        std::ifstream file(sipp_dir.file("messages.log"));
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        static const std::regex invite(R"(message received[^\n]*\n+INVITE [^\n]*\n(?:[^\n]+\n)*?Via: [^\n]*branch=([^;\r\n]+))");
        std::vector<std::string> branches;
        for (auto match = std::sregex_iterator(text.begin(), text.end(), invite); match != std::sregex_iterator(); ++match)
            branches.push_back((*match)[1]);
        return branches;
    }

    tag_st_session_params params{};
    orvcl::sys::scoped_manual_clock clock; // before the service: the update's wait reads it
};

// SIPp's Min-SE is 3600: the INVITE goes again with that interval as a new transaction, which a
// stateful server tells from the refused one, and the call connects.
TEST_F(SippServer, TheInviteSentAgainAfter422HasABranchOfItsOwn)
{
    start("proxy_422.xml", 2);
    void* call = st_protocol_create_session_handle(handle);
    const std::string bob = "bob";
    params.remote_user = pod(bob);
    ASSERT_TRUE(st_protocol_create_outgoing_session(handle, call, &params));
    const auto connected = codes.next_of(ST_PROTOCOL_SESSION_CONNECTED);
    ASSERT_TRUE(connected) << sippErrors();
    EXPECT_EQ(connected->interval, 1800u);
    ASSERT_TRUE(st_protocol_acknowledge_outgoing_session(handle, call));
    ASSERT_TRUE(st_protocol_terminate_session(handle, call, true));
    EXPECT_EQ(sipp_process.wait(10s), 0) << sippErrors();
    const auto branches = invite_branches();
    ASSERT_EQ(branches.size(), 2u) << sippErrors();
    EXPECT_NE(branches[0], branches[1]);
    st_protocol_destroy_session_handle(handle, call);
}

// SIPp's BYE crosses this end's, which the client released at once: SIPp's gets 200 (SIPp fails on
// a 481), and SIPp's 200 to ours comes only after that.
TEST_F(SippServer, CrossingByesAreBothAnsweredOk)
{
    start("crossing_byes.xml", 1);
    void* call = answered_call();
    ASSERT_NE(call, nullptr);
    ASSERT_TRUE(st_protocol_terminate_session(handle, call, true));
    st_protocol_destroy_session_handle(handle, call);
    EXPECT_EQ(sipp_process.wait(10s), 0) << sippErrors();
}

struct GlareCase {
    const char* name;
    const char* scenario;
    bool ours_done; // this end's update is the one done, else SIPp's
    friend void PrintTo(const GlareCase& row, std::ostream* out) { *out << row.name; }
};

class SippGlare : public SippServer, public testing::WithParamInterface<GlareCase> {};

// SIPp refuses this end's update 491, as its own update were pending: this end's goes again
// within its random wait of up to 2 s and is done; or SIPp's own re-INVITE comes during that wait,
// and this end's fails while SIPp's is answered and acknowledged. Either way one update is done.
TEST_P(SippGlare, EndsWithOneUpdateDone)
{
    const GlareCase& row = GetParam();
    start(row.scenario, 1);
    void* call = answered_call();
    ASSERT_NE(call, nullptr);
    ASSERT_TRUE(st_protocol_update_session_media(handle, call, &params));
    const int outcome = row.ours_done ? ST_PROTOCOL_SESSION_UPDATE_OK : ST_PROTOCOL_SESSION_UPDATE_FAIL;
    // This end's wait before it goes again passes on the manual clock where SIPp lets it go again;
    // where SIPp's own update comes during that wait the clock stands, so that this end cannot go
    // again before SIPp's update has come however slowly SIPp runs.
    std::optional<Codes::Seen> seen;
    if (row.ours_done) {
        for (auto waited = 0ms; waited <= 2500ms && !(seen && seen->code == outcome); waited += 100ms) {
            clock.advance(100ms);
            seen = codes.next(100ms);
        }
    } else {
        seen = codes.next_of(outcome);
    }
    ASSERT_TRUE(seen && seen->code == outcome) << sippErrors();
    if (row.ours_done) {
        ASSERT_TRUE(st_protocol_acknowledge_session_update(handle, call));
    } else {
        EXPECT_EQ(seen->status, 491);
        ASSERT_TRUE(codes.next_of(ST_PROTOCOL_SESSION_UPDATE)) << sippErrors();
        ASSERT_TRUE(st_protocol_accept_session_update(handle, call, &params));
        EXPECT_TRUE(codes.next_of(ST_PROTOCOL_SESSION_UPDATE_ACKNOWLEDGE)) << sippErrors();
    }
    ASSERT_TRUE(st_protocol_terminate_session(handle, call, true));
    EXPECT_EQ(sipp_process.wait(10s), 0) << sippErrors();
    st_protocol_destroy_session_handle(handle, call);
}

INSTANTIATE_TEST_SUITE_P(Orders, SippGlare,
                         testing::Values(GlareCase{"OursGoesAgain", "glare_retried.xml", true},
                                         GlareCase{"TheirsComesFirst", "glare_given_way.xml", false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
