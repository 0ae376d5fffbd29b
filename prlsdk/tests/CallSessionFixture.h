#pragma once
// A call session service over a fake signalling service: the fake records the verbs the call
// uses, the client callback records the codes, both into one ordered list of actions; the
// signalling service's notifications are handed to the call's protocol callback directly.
// Timers run on the manual clock; every wait is bounded.
#include "orvcl/sys/clock.h"
#include "prlsdk/st_session/st_session_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace call_session_test {

using namespace std::chrono_literals;

// What the call did, in order: the verbs it called and the codes it reported.
class Actions {
public:
    void add(const std::string& action)
    {
        std::lock_guard guard(lock_);
        all_.push_back(action);
        changed_.notify_all();
    }
    // Waits until the action has been seen that many times in all.
    bool wait_for(const std::string& action, size_t times, std::chrono::milliseconds bound = 5s)
    {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, bound,
                                 [&] { return static_cast<size_t>(std::count(all_.begin(), all_.end(), action)) >= times; });
    }
    size_t count(const std::string& action)
    {
        std::lock_guard guard(lock_);
        return static_cast<size_t>(std::count(all_.begin(), all_.end(), action));
    }
    // The actions since the last take, without the barriers.
    std::vector<std::string> take()
    {
        std::lock_guard guard(lock_);
        std::vector<std::string> taken;
        for (size_t i = taken_; i < all_.size(); ++i)
            if (all_[i] != barrier)
                taken.push_back(all_[i]);
        taken_ = all_.size();
        return taken;
    }

    static constexpr const char* barrier = "barrier";

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> all_;
    size_t taken_ = 0;
};

// A code of the call session service as an action: "code 8 (reason,code)" for the release and
// failure records, "code 1 (final,status)" for the allocation failure, "code N" for the others.
inline std::string code_text(int code, const void* data)
{
    std::string text = "code " + std::to_string(code);
    if (code == ST_SESSION_RELEASED || code == ST_SESSION_UPDATE_FAIL || code == ST_SESSION_REMOTE_UPDATE_FAIL) {
        const auto* released = static_cast<const tag_st_session_event_released*>(data);
        text += " (" + std::to_string(released->reason) + "," + std::to_string(released->code) + ")";
    }
    if (code == ST_SESSION_ALLOCATION_FAIL) {
        const auto* failure = static_cast<const int32_t*>(data);
        text += " (" + std::to_string(failure[0]) + "," + std::to_string(failure[1]) + ")";
    }
    return text;
}

// A client callback that adds every code to the Actions given as user data.
inline void add_code(int code, void* data, void* user) { static_cast<Actions*>(user)->add(code_text(code, data)); }

inline void* const outgoing_call = reinterpret_cast<void*>(0x1111);
inline void* const incoming_call = reinterpret_cast<void*>(0x2222);

class FakeProtocol : public st_session::protocol_api {
public:
    explicit FakeProtocol(Actions& actions) : actions_(actions) {}

    // The verbs named are refused (false), as the signalling service refuses them.
    void refuse(std::set<std::string> verbs)
    {
        std::lock_guard guard(lock_);
        refused_ = std::move(verbs);
    }
    void* next_call = outgoing_call;

    void* create_session_handle(tag_service_handle*) override { return next_call; }
    void destroy_session_handle(tag_service_handle*, void*) override {}
    void set_callstat_handle(tag_service_handle*, void*, tag_service_handle*) override {}
    tag_service_callback_handle* register_callback(tag_service_handle*, tag_service_callback, void*) override
    {
        return reinterpret_cast<tag_service_callback_handle*>(this);
    }
    bool unregister_callback(tag_service_handle*, tag_service_callback_handle*) override { return true; }
    bool create_outgoing_session(tag_service_handle*, void*, const st_session_params* params) override
    {
        last_remote_user = orvcl::pod::copy(params->remote_user);
        return verb("invite");
    }
    bool session_auth_response(tag_service_handle*, void*, const st_session_params*) override
    {
        return verb("invite_auth");
    }
    bool get_allocation_info(tag_service_handle*, void*, const st_session_params* params) override
    {
        if (params->custom.headers.count == 1)
            return verb(Actions::barrier);
        hold_.pass();
        return verb("allocate");
    }
    // While held, each allocation request waits inside the verb, on the call's thread, until
    // the test lets one request go.
    class Hold {
    public:
        void hold()
        {
            std::lock_guard guard(lock_);
            held_ = true;
        }
        // Waits until that many requests have entered the verb since the first hold.
        bool wait_inside(int requests)
        {
            std::unique_lock guard(lock_);
            return changed_.wait_for(guard, 5s, [&] { return inside_ >= requests; });
        }
        void let_one_go()
        {
            std::lock_guard guard(lock_);
            ++permits_;
            changed_.notify_all();
        }
        void release()
        {
            std::lock_guard guard(lock_);
            held_ = false;
            changed_.notify_all();
        }
        void pass()
        {
            std::unique_lock guard(lock_);
            if (!held_)
                return;
            ++inside_;
            changed_.notify_all();
            changed_.wait(guard, [&] { return !held_ || permits_ > 0; });
            if (permits_ > 0)
                --permits_;
        }

    private:
        std::mutex lock_;
        std::condition_variable changed_;
        bool held_ = false;
        int inside_ = 0, permits_ = 0;
    };
    Hold& allocations() { return hold_; }
    bool acknowledge_outgoing_session(tag_service_handle*, void*) override { return verb("ack"); }
    bool terminate_session(tag_service_handle*, void*, bool) override { return verb("terminate"); }
    bool alert_incoming_session(tag_service_handle*, void*, const st_session_params*, bool early) override
    {
        return verb(early ? "alert 183" : "alert 180");
    }
    bool accept_incoming_session(tag_service_handle*, void*, const st_session_params*) override
    {
        return verb("accept");
    }
    bool reject_incoming_session(tag_service_handle*, void*, uint16_t status) override
    {
        return verb("reject " + std::to_string(status));
    }
    bool update_session_media(tag_service_handle*, void*, const st_session_params*) override
    {
        return verb("reinvite");
    }
    bool acknowledge_session_update(tag_service_handle*, void*) override { return verb("ack_update"); }
    bool accept_session_update(tag_service_handle*, void*, const st_session_params*) override
    {
        return verb("accept_update");
    }
    bool reject_session_update(tag_service_handle*, void*, uint16_t status) override
    {
        return verb("reject_update " + std::to_string(status));
    }
    bool send_session_timer(tag_service_handle*, void*) override { return verb("refresh"); }
    bool send_session_custom_msg(tag_service_handle*, void*, const tag_orvane_custom_data*, void*) override
    {
        return verb("message");
    }

    std::string last_remote_user;

private:
    bool verb(const std::string& name)
    {
        const std::string word = name.substr(0, name.find(' '));
        std::unique_lock guard(lock_);
        const bool refused = refused_.count(word) != 0;
        guard.unlock();
        actions_.add(refused ? name + " refused" : name);
        return !refused;
    }

    Actions& actions_;
    std::mutex lock_;
    std::set<std::string> refused_;
    Hold hold_;
};

class CallSession : public testing::Test {
public: // driven by the tables of the tests too
    void TearDown() override { close(); }

    void open(int32_t direction, uint32_t interval = 0, bool refresher = false)
    {
        local = "alice";
        remote = "bob";
        tag_st_session_create_info info{};
        info.thread_priority = 1;
        info.version_major = 1;
        info.protocol = protocol;
        info.direction = direction;
        info.local_user = {static_cast<uint32_t>(local.size()), local.data()};
        info.remote_user = {static_cast<uint32_t>(remote.size()), remote.data()};
        info.call = direction == ST_SESSION_DIR_INCOMING ? incoming_call : nullptr;
        info.session_timer_interval = interval;
        info.session_timer_refresher = refresher;
        call = direction == ST_SESSION_DIR_INCOMING ? incoming_call : fake.next_call;
        session = st_session::create(&info, fake);
        ASSERT_NE(session, nullptr);
        ASSERT_NE(st_session_register_callback(session, &CallSession::record, this), nullptr);
    }
    void start()
    {
        st_session_start(session);
        settle();
    }
    void close()
    {
        if (session == nullptr)
            return;
        // A stop ends any state: a refused teardown ends the release at once, and a release
        // already waiting for the signalling service is confirmed.
        fake.refuse({"terminate"});
        post_stop();
        notify(ST_PROTOCOL_SESSION_TERMINATE_OK);
        st_session_stop(session);
        st_session_release(session);
        session = nullptr;
        fake.refuse({});
        actions.take();
    }

    // Every event posted so far, and what they posted in turn, has been handled.
    void settle()
    {
        for (int round = 0; round < 4; ++round) {
            const size_t seen = actions.count(Actions::barrier);
            std::string name = "Barrier", value = "1";
            tag_orvane_extension_data header{{static_cast<uint32_t>(name.size()), name.data()},
                                             {static_cast<uint32_t>(value.size()), value.data()}};
            tag_orvane_custom_data custom{{0, nullptr}, {1, &header}};
            st_session_get_allocation_info(session, &custom);
            ASSERT_TRUE(actions.wait_for(Actions::barrier, seen + 1));
        }
    }
    std::string state() { return st_session::service::from(session)->get_system().current_state.load(); }
    // Queues a stop without waiting for the machine's end.
    void post_stop()
    {
        st_session::service::from(session)->get_queue().post(st_session::fsm::event::stop{},
                                                             orvcl::smx::priority::high);
    }

    // The signalling service's notifications for this call.
    void notify(int code, int32_t value = 0)
    {
        tag_st_protocol_call_value_info info{call, value};
        st_session::st_sess_protocol_callback_fn(code, &info, session);
    }
    void notify_mid(int code, bool refresher = false, uint32_t interval = 0)
    {
        tag_st_protocol_mid_session_info info{};
        info.call = call;
        info.is_refresher = refresher;
        info.refresh_interval = interval;
        st_session::st_sess_protocol_callback_fn(code, &info, session);
    }
    void notify_fail(int code, int32_t reason, int32_t status, void* context = nullptr)
    {
        tag_st_protocol_mid_session_fail_info info{};
        info.call = call;
        info.reason = reason;
        info.status = status;
        info.context = context;
        st_session::st_sess_protocol_callback_fn(code, &info, session);
    }
    void notify_custom(int code)
    {
        tag_st_protocol_call_custom_info info{call, {}};
        st_session::st_sess_protocol_callback_fn(code, &info, session);
    }

    static st_session_media_params no_media() { return {}; }

    static void record(int code, void* data, void* user)
    {
        auto* self = static_cast<CallSession*>(user);
        if (code == ST_SESSION_CUSTOM_MSG_OK || code == ST_SESSION_CUSTOM_MSG_FAIL)
            self->last_context = *static_cast<void* const*>(data);
        self->actions.add(code_text(code, data));
    }

    // Moves the manual clock once the timers have read it since the last step (a timer started
    // by what was just handled has taken its start time), then lets them read it again (a timer
    // that is due has fired and posted its event).
    void advance(std::chrono::seconds step)
    {
        let_timers_read();
        clock.advance(step);
        let_timers_read();
    }
    void let_timers_read()
    {
        const unsigned long seen = clock.readings();
        const auto bound = std::chrono::steady_clock::now() + 2s;
        while (clock.readings() < seen + 3 && std::chrono::steady_clock::now() < bound)
            std::this_thread::yield();
    }

    orvcl::sys::scoped_manual_clock clock; // before the service: its timers read this clock
    Actions actions;
    FakeProtocol fake{actions};
    tag_service_handle* protocol = reinterpret_cast<tag_service_handle*>(0x50);
    tag_service_handle* session = nullptr;
    void* call = nullptr;
    void* last_context = nullptr;
    std::string local, remote;
};

// A call machine's fixture pumped on the test's thread: the fixture (Fixture) has the machine in
// `call`, the verbs it used in `actions` and the states it reported in `report.states`.
template <class Fixture>
class PumpedCall {
public:
    // Pumps the call until the condition holds (at most 5 s). Timed waits would read the manual
    // clock: the loop yields instead.
    bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds bound = 5s)
    {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        for (;;) {
            fixture().call->pump_messages();
            if (done())
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::yield();
        }
    }
    bool reaches_state(int state)
    {
        const std::vector<int>& states = fixture().report.states;
        return pump_until([&] { return !states.empty() && states.back() == state; });
    }
    bool sends(const std::string& verb, size_t times = 1)
    {
        return pump_until([&] { return fixture().actions->count(verb) >= times; });
    }
    template <class E>
    void post(const E& event)
    {
        fixture().call->get_queue().post(event);
    }

private:
    Fixture& fixture() { return static_cast<Fixture&>(*this); }
};

} // namespace call_session_test
