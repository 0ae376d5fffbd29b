/*
 * Drives the DNS lookup service through its C functions and, in the last test, through the service
 * object behind them. resolve() goes through the full calling order, and a listener turns the
 * callback's data into an outcome that it hands back through a promise. Two of the cases using
 * resolve() and the early stop run twice, with the service on its own thread and pumped by the
 * caller. The other tests cover refused versions and handles, a release while a lookup is under
 * way, and a result that comes after a stop.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "orvcl/pod.h"
#include "orvcl/tests/TestSupport.h"
#include "orvnet/dns/orvnet_dns.h"
#include "orvnet/dns/service.h"

using ::testing::Contains;
using ::testing::IsEmpty;

namespace {

// What one lookup reported through its callback.
struct outcome {
    // Both codes start at -1, so an outcome returned without any report keeps them and fails the
    // comparisons in the tests. error also stays at -1 after a lookup that resolved.
    int code = -1;
    std::string host;
    std::vector<std::string> addresses;
    std::vector<std::string> aliases;
    int error = -1;
    bool null_arrays_for_empty_lists = true;
};

struct listener {
    std::promise<outcome> result;
    std::once_flag once;

    // The code decides what data points to: a host record when the name resolved, an error record
    // for any other code. user must be the listener given at registration, still alive.
    static void on_result(int code, void* data, void* user)
    {
        auto& self = *static_cast<listener*>(user);
        outcome o;
        o.code = code;
        if (code == orvnet_dns_resolved) {
            const auto& host = *static_cast<tag_orvnet_dns_host*>(data);
            // The outcome is read after the callback has returned, so it takes its own copies of
            // the strings and keeps no pointer into data.
            o.host = orvcl::pod::copy(host.host_name);
            for (uint32_t i = 0; i < host.address_count; ++i)
                o.addresses.push_back(orvcl::pod::copy(host.addresses[i]));
            for (uint32_t i = 0; i < host.alias_count; ++i)
                o.aliases.push_back(orvcl::pod::copy(host.aliases[i]));
            // Each half reads "if the count is 0, the array is null". One address and no aliases
            // with a null alias array gives true; no aliases with a non-null alias array gives
            // false.
            o.null_arrays_for_empty_lists = (host.address_count != 0 || host.addresses == nullptr) &&
                                            (host.alias_count != 0 || host.aliases == nullptr);
        } else {
            const auto& error = *static_cast<tag_orvnet_dns_error*>(data);
            o.host = orvcl::pod::copy(error.host_name);
            o.error = error.error_code;
        }
        // A promise takes one value and throws on a second. The flag keeps the first report, so a
        // repeated one cannot throw out of the callback.
        std::call_once(self.once, [&] { self.result.set_value(o); });
    }
};

// The info views the name, which must outlive it.
tag_orvnet_dns_create_info info_for(const std::string& name, int priority, int required_version = 1)
{
    return tag_orvnet_dns_create_info{priority, required_version, 0, orvcl::pod::view(name)};
}

// Lives as long as the program because the infos only view it. A literal passed to info_for would
// become a temporary string that is gone at the end of the statement, leaving the info with a
// dangling view.
const std::string localhost = "localhost";

// Runs the whole calling order of a caller and returns what the callback reported.
outcome resolve(const std::string& name, int priority)
{
    // A name given as a literal lives until the caller's full expression ends, which is after the
    // release below, so the view holds throughout.
    const auto info = info_for(name, priority);
    tag_service_handle service = orvnet_dns_create(&info);
    // The ASSERT macros return without a value and cannot be used in a function that returns an
    // outcome, hence EXPECT here.
    EXPECT_NE(nullptr, service);
    listener l;
    auto reported = l.result.get_future();
    tag_service_callback_handle callback = orvnet_dns_register_callback(service, &listener::on_result, &l);
    EXPECT_NE(nullptr, callback);
    orvnet_dns_start(service);
    EXPECT_TRUE(orvnet_dns_wait(service, 10000)) << "the lookup finishes";
    EXPECT_FALSE(orvnet_dns_wait(service, 0)) << "once per finished lookup";
    outcome o;
    // get() would block forever if no report had come, so it is called only on a ready future;
    // otherwise the default outcome goes back.
    if (orvcl_test::ready(reported))
        o = reported.get();
    // The listener is a local of this function, so its callback is taken out before the function
    // returns.
    EXPECT_TRUE(orvnet_dns_unregister_callback(service, callback));
    orvnet_dns_stop(service);
    EXPECT_TRUE(orvnet_dns_release(service));
    return o;
}

// The parameter is the priority put into the create info: 1 for a service with its own thread, 0
// for one that the caller pumps.
class DnsService : public ::testing::TestWithParam<int> {};

} // namespace

INSTANTIATE_TEST_SUITE_P(ThreadedAndPumped, DnsService, ::testing::Values(1, 0),
                         [](const auto& info) { return info.param ? "OwnThread" : "Pumped"; });

TEST_P(DnsService, ResolvesLocalhost)
{
    const outcome o = resolve("localhost", GetParam());
    EXPECT_EQ(orvnet_dns_resolved, o.code);
    EXPECT_EQ("localhost", o.host);
    // localhost may have further addresses, such as ::1, depending on the machine, so only the
    // presence of the IPv4 one is required.
    EXPECT_THAT(o.addresses, Contains("127.0.0.1"));
    EXPECT_TRUE(o.null_arrays_for_empty_lists);
}

TEST_P(DnsService, ReportsAnUnknownNameWithTheLookupError)
{
    // The top-level domain "invalid" is reserved for names that must not exist, so the lookup is
    // expected to fail on any network.
    const outcome o = resolve("nonexistent.invalid", GetParam());
    EXPECT_EQ(orvnet_dns_failed, o.code);
    EXPECT_EQ("nonexistent.invalid", o.host);
    EXPECT_EQ(orvnet_dns_error_lookup_failed, o.error);
}

TEST_P(DnsService, StopBeforeStartReturns)
{
    const auto info = info_for(localhost, GetParam());
    tag_service_handle service = orvnet_dns_create(&info);
    ASSERT_NE(nullptr, service);
    orvnet_dns_stop(service); // must not wait forever for a stop that no state takes
    EXPECT_TRUE(orvnet_dns_release(service));
}

TEST(DnsServiceC, VersionAndRequiredVersion)
{
    tag_orvnet_dns_version version{};
    ASSERT_TRUE(orvnet_dns_get_version(&version));
    EXPECT_EQ(1, version.major);
    EXPECT_EQ(0, version.minor);

    orvcl_test::CapturedLog log;
    // Asks for version 2, while the service reports 1.0.
    const auto too_new = info_for(localhost, 1, 2);
    EXPECT_EQ(nullptr, orvnet_dns_create(&too_new));
    EXPECT_EQ(nullptr, orvnet_dns_create(nullptr));
    EXPECT_TRUE(log.contains("the required service version is not supported"));
    EXPECT_TRUE(log.contains("service create failed"));
}

TEST(DnsServiceC, HandlesThatNameNoLiveServiceAreRefused)
{
    orvcl_test::CapturedLog log;
    // Readable memory that is no service. The padding keeps reads shortly past the first field
    // inside the object.
    struct {
        uint32_t signature = 0x12345678;
        char rest[256] = {};
    } fake;
    const auto info = info_for(localhost, 1);
    tag_service_handle released = orvnet_dns_create(&info);
    ASSERT_TRUE(orvnet_dns_release(released));

    // Three kinds of bad handle: null, one to a foreign object, and one whose service has been
    // released. start and stop return nothing, so for them the test shows only that they come
    // back.
    for (tag_service_handle bad : {tag_service_handle{}, reinterpret_cast<tag_service_handle>(&fake), released}) {
        EXPECT_EQ(nullptr, orvnet_dns_register_callback(bad, &listener::on_result, nullptr));
        EXPECT_FALSE(orvnet_dns_unregister_callback(bad, nullptr));
        EXPECT_FALSE(orvnet_dns_pump_messages(bad));
        EXPECT_FALSE(orvnet_dns_wait(bad, 0));
        EXPECT_EQ(nullptr, orvnet_dns_get_queue_handle(bad));
        EXPECT_FALSE(orvnet_dns_release(bad));
        orvnet_dns_start(bad);
        orvnet_dns_stop(bad);
    }
    EXPECT_TRUE(log.contains("the service is corrupted"));
}

TEST(DnsServiceC, ReleaseDuringALookupIsFinishedByTheCollectorOnceTheLookupEnds)
{
    // Priority 0 means that nothing runs until the test pumps, so the test decides when the lookup
    // begins.
    const auto info = info_for(localhost, 0);
    tag_service_handle service = orvnet_dns_create(&info);
    ASSERT_NE(nullptr, service);
    orvnet_dns_start(service);
    ASSERT_TRUE(orvnet_dns_pump_messages(service)); // enters the lookup
    EXPECT_TRUE(orvnet_dns_release(service)) << "returns at once, whether the lookup still runs or not";

    const auto deadline = std::chrono::steady_clock::now() + orvcl_test::bound;
    orvnet_dns_garbage_collection();
    // A null queue handle is the sign that the service is gone, as for the refused handles above.
    // One collection may come while the lookup still runs, so it is repeated, up to a deadline
    // that keeps a failure from hanging the test.
    while (orvnet_dns_get_queue_handle(service) != nullptr && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
        orvnet_dns_garbage_collection();
    }
    EXPECT_EQ(nullptr, orvnet_dns_get_queue_handle(service)) << "destroyed once its lookup has ended";
}

TEST(DnsServiceMachine, AResultThatArrivesAfterStopCallsNoCallback)
{
    const auto info = info_for(localhost, 0);
    orvnet::dns::service service(info);
    bool called = false;
    ASSERT_NE(nullptr, orvcl::sf::register_callback(service, [](int, void*, void* user) { *static_cast<bool*>(user) = true; },
                                                    &called));
    orvcl::sf::fire(service, orvnet::dns::fsm::event::start{});
    ASSERT_TRUE(service.pump_messages()); // enters the lookup

    // Once the lookup has queued its result, a stop put ahead of it runs first.
    const auto deadline = std::chrono::steady_clock::now() + orvcl_test::bound;
    // Waits without pumping, so the result stays in the queue and the machine has not yet seen it.
    while (service.get_system().lookup_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_FALSE(service.get_system().lookup_running());
    // High priority puts the stop ahead of the queued result; at normal priority the result would
    // run first and call the callback.
    EXPECT_TRUE(orvcl::sf::fire_and_wait(service, orvnet::dns::fsm::event::stop{}, orvcl::smx::priority::high));
    EXPECT_TRUE(service.wait_final(&service.get_system(), 50));
    EXPECT_TRUE(service.get_system().completion().wait(0)) << "the lookup was finished";
    EXPECT_FALSE(called);
}
