// The owner of an inner service over a recording C interface: creation and registration
// failures with their texts, the callback forwarded to on_event, and the callback unregistered
// before the service is released. The media network's wrapper adopts a real service's handle.
#include "prlsdk/prlsdk/rm_network_w.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using prlsdk::generic_service;

struct fake_create_info {
    bool make = true;
    bool accept_callback = true;
};

// What the fake C interface was asked, in order.
std::vector<std::string> s_calls;
tag_service_callback s_callback = nullptr;
void* s_user = nullptr;
bool s_accept_callback = true;
char s_service;
char s_registration;

tag_service_handle fake_create(const fake_create_info* info)
{
    s_calls.push_back("create");
    s_accept_callback = info->accept_callback;
    return info->make ? reinterpret_cast<tag_service_handle>(&s_service) : nullptr;
}
int fake_release(tag_service_handle)
{
    s_calls.push_back("release");
    return 1;
}
tag_service_callback_handle fake_register(tag_service_handle, tag_service_callback callback, void* user)
{
    s_calls.push_back("register");
    s_callback = callback;
    s_user = user;
    return s_accept_callback ? reinterpret_cast<tag_service_callback_handle>(&s_registration) : nullptr;
}
int fake_unregister(tag_service_handle, tag_service_callback_handle)
{
    s_calls.push_back("unregister");
    return 1;
}

class recording_service : public generic_service<fake_create_info> {
public:
    explicit recording_service(const fake_create_info& info)
        : generic_service(fake_create, info, fake_release, fake_register, fake_unregister)
    {
    }
    void on_event(int code, void* data) override { events.emplace_back(code, data); }
    std::vector<std::pair<int, void*>> events;
};

class ServiceWrapper : public ::testing::Test {
protected:
    ServiceWrapper() { s_calls.clear(); }
};

TEST_F(ServiceWrapper, ForwardsCallbacksAndUnregistersBeforeRelease)
{
    {
        recording_service service({});
        ASSERT_NE(s_callback, nullptr);
        int payload = 5;
        s_callback(3, &payload, s_user);
        ASSERT_EQ(service.events.size(), 1u);
        EXPECT_EQ(service.events[0], (std::pair<int, void*>(3, &payload)));
    }
    EXPECT_EQ(s_calls, (std::vector<std::string>{"create", "register", "unregister", "release"}));
}

TEST_F(ServiceWrapper, FailuresThrowTheirTextsAndLeaveNothingBehind)
{
    const struct {
        fake_create_info info;
        const char* text;
        std::vector<std::string> calls;
    } cases[] = {
        {{false, true}, "unable to create the service", {"create"}},
        {{true, false}, "unable to register the service callback", {"create", "register", "release"}},
    };
    for (const auto& c : cases) {
        s_calls.clear();
        try {
            recording_service service(c.info);
            ADD_FAILURE() << "constructed";
        } catch (const orvcl::exception& error) {
            EXPECT_EQ(std::string(error.what()), c.text);
        }
        EXPECT_EQ(s_calls, c.calls);
    }
}

TEST_F(ServiceWrapper, AServiceWithoutCallbackIsOnlyReleased)
{
    { generic_service<fake_create_info> service(fake_create, {}, fake_release); }
    EXPECT_EQ(s_calls, (std::vector<std::string>{"create", "release"}));
}

TEST_F(ServiceWrapper, MediaNetworkWrapperRefusesANullOrDeadHandle)
{
    const auto construct = [](tag_service_handle handle) -> std::string {
        try {
            prlsdk::rm_network_w wrapper(handle, [](int, void*) {});
            return "constructed";
        } catch (const orvcl::exception& error) {
            return error.what();
        }
    };
    EXPECT_EQ(construct(nullptr), "unable to create the service");
    tag_rm_network_create_info info{};
    info.thread_priority = 1;
    tag_rm_network_rtp_services* made = rm_network_create_rtp(&info);
    ASSERT_NE(made, nullptr);
    const tag_service_handle dead = made->rtp;
    rm_network_release(made->rtp);
    rm_network_release(made->rtcp);
    std::free(made);
    EXPECT_EQ(construct(dead), "unable to register the service callback");
}

} // namespace
