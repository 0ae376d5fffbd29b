// The SDK service: its own thread or the waits that pump it, the version check, the polled host
// event loop, a failing event that does not hold up the requests behind it, the create info
// becoming settings, and the bandwidth request answered when its test cannot run.
#include "testing/prlsdk/SdkFixture.h"

#include "orvcl/exception.h"

#include <atomic>

namespace {

using namespace sdk_test;

using SdkService = Sdk;

TEST_F(SdkService, RunsOnItsOwnThreadOrWhileTheHostWaits)
{
    // With 1 the SDK works on its own thread; with 0 it advances only while the test waits in
    // next_of() or stop().
    for (const int priority : {1, 0}) {
        SCOPED_TRACE(priority);
        make(priority);
        sdk->start();
        const auto started = next_of(1);
        ASSERT_TRUE(started);
        EXPECT_EQ(started->status, 1);
        sdk->stop();
        // No waiting time is needed: stop() returns after the final state, so its callback must
        // already have been recorded.
        EXPECT_TRUE(next_of(10, 0ms)) << "the final state was reached";
        sdk->stop(); // after the final state a stop returns at once
        sdk.reset();
    }
}

TEST_F(SdkService, StopRightAfterCreationEndsWithoutSigningIn)
{
    make(1);
    sdk->stop();
    EXPECT_TRUE(sdk->get_system().finished());
    // Looks through everything the host received, since a sign-in would have shown itself as
    // callback 1.
    while (auto seen = host.next(0ms))
        EXPECT_NE(seen->code, 1) << "no sign-in was started";
    sdk.reset();
    const std::string log = logs();
    EXPECT_NE(log.find(">> transition [event::api::stop] -> [state::shutdown]"), std::string::npos);
    EXPECT_NE(log.find(">> transition [event::sdk_stopped] -> [state::final]"), std::string::npos);
}

TEST_F(SdkService, RefusesANewerVersionAndAPumpWithItsOwnThread)
{
    create.info.required_version = 2;
    EXPECT_THROW(prlsdk::service{create.info}, orvcl::exception);
    // make() builds from the same create info, so the version has to be put back to one that the
    // SDK accepts.
    create.info.required_version = 1;
    make(1);
    EXPECT_THROW(sdk->pump_messages(), orvcl::exception);
}

TEST_F(SdkService, ThePolledLoopGivesTheCallbacksInOrder)
{
    make_scripted();
    EXPECT_EQ(sdk->get_event(), nullptr) << "no loop yet";
    sdk->create_event_loop();
    EXPECT_TRUE(sdk->event_loop_exist());
    // A null event means either that there is no loop or that the loop is empty;
    // event_loop_exist() tells the two apart.
    EXPECT_EQ(sdk->get_event(), nullptr);
    sdk->start();
    ASSERT_TRUE(next_of(1));
    sdk->get_queue().post(ev::streg::authenticating({5, "nonce"}));
    // The host's callback receives the events as well as the loop. Waiting for them there first
    // matters because get_event() does not wait and would return null if called too early.
    ASSERT_TRUE(next_of(2));
    const auto first = sdk->get_event();
    const auto second = sdk->get_event();
    ASSERT_TRUE(first && second);
    prlsdk_generic_event record{};
    first->get(record);
    EXPECT_EQ(record.code, 1);
    // The code decides which payload member is valid: the word for callback 1, the text for
    // callback 2.
    EXPECT_EQ(record.payload.word, 1);
    EXPECT_EQ(record.queued, first.get());
    second->get(record);
    EXPECT_EQ(record.code, 2);
    EXPECT_EQ(orvcl::pod::copy(record.payload.text), "nonce");
    EXPECT_EQ(sdk->get_event(), nullptr);
    // A callback that the host never fetched goes with the service.
    sdk->get_queue().post(ev::api::detect_bw_result(1, 1, true));
    ASSERT_TRUE(next_of(18));
}

// A call whose queue cannot be reached: the request that it is given fails.
class BrokenCall : public prlsdk::session_base {
public:
    int get_type() const override { return prlsdk::session_outgoing; }
    // The exception is thrown inside the SDK's event handling, when a request is passed on to this
    // call.
    orvcl::smx::event_queue* get_service_queue() override { throw std::runtime_error("broken call"); }
    void* get_system_pointer() const override { return nullptr; }
    bool is_pstn_session() const override { return false; }
    void start_session() override {}
    void stop_session() override {}
};

TEST_F(SdkService, ARequestQueuedBehindAFailingEventIsAnswered)
{
    for (const int priority : {0, 1}) {
        SCOPED_TRACE(priority);
        make(priority);
        settle();
        // Added straight to the system from the test's thread, so settle() comes first to let
        // earlier work finish.
        sdk->get_system().add_session(std::make_shared<BrokenCall>());
        // This event fails on the broken call. The service has to catch that and go on to the next
        // event in the queue, with and without its own thread.
        sdk->get_queue().post(ev::api::set_default_devices(1, {}, {}));
        ev::api::register_callback request(&HostEvents::record, &host);
        sdk->get_queue().post(request);
        // The wait is given the service so that it can pump it when there is no thread, as in the
        // first round.
        EXPECT_TRUE(request.completion->wait(*sdk, 10000));
        sdk->stop();
        sdk.reset();
    }
    EXPECT_NE(logs().find("transition failed"), std::string::npos);
}

TEST_F(SdkService, TheCreateInfoBecomesTheSettings)
{
    struct Row {
        const char* name;
        int32_t proxy_kind;
        const char* host;
        uint16_t port;
        bool kept; // the proxy's fields are kept
    };
    const Row rows[] = {
        {"no proxy", 0, "proxy.example", 1080, false},
        {"SOCKS", 2, "socks.example", 1080, true},
        {"HTTP", 3, "http.example", 3128, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Starts from a fresh record, so no text of the previous row is carried over.
        create = CreateInfo();
        create.text(create.info.cache_folder, "C:\\cache\\sdk");
        create.text(create.info.sounds_folder, "\\sounds");
        create.text(create.info.work_folder, "work\\");
        create.text(create.info.app_id, "app\\id");
        create.text(create.info.client_text, "client\\text");
        create.info.proxy_kind = row.proxy_kind;
        create.text(create.info.proxy_host, row.host);
        create.info.proxy_port = row.port;
        create.text(create.info.proxy_user, "proxy-user");
        create.text(create.info.proxy_password, "proxy-password-83");
        make(0);
        const prlsdk::settings& s = sdk->get_system().get_settings();
        // Backslashes become slashes in the three folders only; the application id and the client
        // text below keep theirs.
        EXPECT_EQ(s.cache_folder, "C:/cache/sdk");
        EXPECT_EQ(s.sounds_folder, "/sounds");
        EXPECT_EQ(s.work_folder, "work/");
        EXPECT_EQ(s.app_id, "app\\id");
        EXPECT_EQ(s.client_text, "client\\text");
        // The kind is taken over in each row, but with kind 0 the host, port, user and password
        // are dropped although the host filled them in.
        EXPECT_EQ(s.proxy.kind, uint32_t(row.proxy_kind));
        EXPECT_EQ(s.proxy.host, row.kept ? row.host : "");
        EXPECT_EQ(s.proxy.port, row.kept ? row.port : 0);
        EXPECT_EQ(s.proxy.user, row.kept ? "proxy-user" : "");
        EXPECT_EQ(s.proxy.password, row.kept ? "proxy-password-83" : "");
        EXPECT_EQ(sdk->get_system().get_settings().get_ringtone_file(), "/sounds/default_ring.wav");
        sdk->stop();
        sdk.reset();
    }
    secrets.push_back("proxy-password-83");
    secrets.push_back("user=[proxy-user]");
    EXPECT_NE(logs().find("proxy: kind=[2], address=[socks.example], port=[1080]"), std::string::npos);
}

TEST_F(SdkService, TheMediaLogLiesInTheApplicationsLogFolder)
{
    make(0);
    sdk.reset();
    EXPECT_TRUE(std::filesystem::exists(log_folder() / "prl_rmp_0.log"));
    // Without a state folder the log goes under the home folder; with neither there is none.
    ::unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(orvcl::config_logs::log_folder(), std::string(std::getenv("HOME")) + "/.local/state/Parlane/Logs/");
    // Copied into a string because the pointer from getenv() need not stay valid once the variable
    // is removed, and kept so that HOME can be put back for the tests that follow.
    const std::string home = std::getenv("HOME");
    ::unsetenv("HOME");
    EXPECT_EQ(orvcl::config_logs::log_folder(), "");
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_STATE_HOME", state_.path().c_str(), 1);
}

// A request that a host posted just before another host thread's stop still returns: the stop
// overtakes it, and the stopping SDK answers it with failure.
TEST_F(SdkService, ARequestQueuedBehindTheStopIsAnswered)
{
    // Without a thread nothing runs between the post and the stop, so the request is certain to be
    // still in the queue.
    make(0);
    // A value that no length can have: it must still be there at the end, as a failed request
    // leaves the host's variable alone.
    int32_t length = -1;
    const ev::api::get_session_stat request(nullptr, 0, &length);
    post(request);
    sdk->stop();
    // Asked without a wait: the request must have been answered by the time stop() returns, or a
    // host thread waiting on it would hang.
    EXPECT_TRUE(request.completion->completed());
    EXPECT_FALSE(request.completion->result());
    EXPECT_EQ(length, -1);
}

TEST_F(SdkService, ABandwidthTestThatCannotReachItsServerIsAnswered)
{
    // Stored before make(), so that the SDK finds the server and port when it loads its
    // preferences.
    settings.set("CsBwServer", std::string("127.0.0.1"));
    settings.set("CsBwPort", peer_test::freeLoopbackPort()); // nothing listens there
    make(1);
    sdk->get_queue().post(ev::api::detect_bw());
    const auto result = next_of(18, 30s);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->bw.ok, 0);
    EXPECT_EQ(result->bw.upload, 0u);
    EXPECT_EQ(result->bw.download, 0u);
    sdk->stop();
    // Checked after the stop, when the SDK has finished its work and a second answer would already
    // be recorded.
    EXPECT_FALSE(next_of(18, 0ms)) << "one answer per request";
}

TEST_F(SdkService, ASuccessfulBandwidthResultIsKeptAndReported)
{
    make(0);
    // Download comes first and upload second, the reverse of the order in which the checks below
    // read them.
    sdk->get_queue().post(ev::api::detect_bw_result(800, 200, true));
    const auto result = next_of(18);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->bw.ok, 1);
    EXPECT_EQ(result->bw.upload, 200u);
    EXPECT_EQ(result->bw.download, 800u);
    EXPECT_EQ(sdk->get_system().get_settings().get_bw_download(), 800);
    EXPECT_EQ(sdk->get_system().get_settings().get_bw_upload(), 200);
    sdk->stop();
    const auto stats = next_of(10, 0ms);
    ASSERT_TRUE(stats);
    // The text of the final callback repeats the kept result: field 3 is the download of 800,
    // field 4 the upload of 200.
    EXPECT_NE(stats->text.find("3=800&4=200&"), std::string::npos) << stats->text;
}

} // namespace
