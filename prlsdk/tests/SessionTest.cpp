// Call session objects over a stand-in call service made of the common library's service
// framework, with a thread of its own and pumped: every per-call signal reaching the manager's
// queue as its notification with the session filled in, registration overtaking queued
// requests, stopping, sessions without a service or handle, and a corrupted service.
#include "prlsdk/prlsdk/session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <functional>
#include <mutex>
#include <vector>

#include "orvcl/sf/state.h"
#include "prlsdk/prlsdk/sdk_events.h"

namespace {

using namespace prlsdk;
namespace event = prlsdk::fsm::event;

// Asks the stand-in's machine to signal something.
struct raise {
    // The act travels to the machine inside this event, so it touches the system only where the
    // machine itself runs.
    static constexpr int id = 3;
    static constexpr const char* name = "raise";
    std::function<void(orvcl::sf::light_system&)> act;
    // Must be set by the time the event is handled: stand_in_running completes it without a null
    // check, while run() itself passes null and leaves filling it in to fire_and_wait.
    std::shared_ptr<orvcl::sf::complete_event> completion;
};

class stand_in_system : public orvcl::sf::light_system {
public:
    explicit stand_in_system(orvcl::smx::event_queue& queue) : light_system(queue, "prlsdk", "stand-in") {}
    std::mutex lock;
    // The machine appends under the lock. The tests read it without the lock, once the machine has
    // been pumped on their own thread or stop_session() has returned.
    std::vector<int> taken; // ids of the events the machine took, in order
    void took(int id)
    {
        std::lock_guard guard(lock);
        taken.push_back(id);
    }
};

// Declared ahead because the transition list of stand_in_running names it before its definition.
class stand_in_stopped;

// Both states record the framework's registration requests they take.
class recording_state : public orvcl::sf::state<stand_in_system> {
    using base = orvcl::sf::state<stand_in_system>;

public:
    using base::base;
    // Noted before the base does the real registration, so the list keeps the order in which
    // requests were taken rather than finished.
    void on_event(stand_in_system& s, const orvcl::sf::event::register_callback& request)
    {
        s.took(orvcl::sf::event::register_callback::id);
        base::on_event(s, request);
    }
    // The stopped state needs this as much as the running one: a session's unregistration is taken
    // after the stop, and the overtaking test expects it as the last entry.
    void on_event(stand_in_system& s, const orvcl::sf::event::unregister_callback& request)
    {
        s.took(orvcl::sf::event::unregister_callback::id);
        base::on_event(s, request);
    }
};

// Adds start and raise to the inherited reactions, and leaves for stand_in_stopped on a stop. The
// using-declaration keeps the registration handlers visible, which the on_event overloads declared
// here would otherwise hide.
class stand_in_running : public recording_state {
public:
    using reactions = recording_state::reactions::add<event::api::start, raise>;
    using transitions = orvcl::smx::transitions<orvcl::smx::transition<event::api::stop, stand_in_stopped>>;
    using recording_state::on_event;

    explicit stand_in_running(stand_in_system& s) : recording_state(s, "running") {}
    void on_event(stand_in_system& s, const event::api::start&) { s.took(event::api::start::id); }
    void on_event(stand_in_system& s, const raise& request)
    {
        // The act runs before the completion, so whatever it signals has been delivered when the
        // waiting caller goes on. That lets the tests drain the manager's queue right after run()
        // without a further wait.
        request.act(s);
        request.completion->complete(true);
    }
};

class stand_in_stopped : public recording_state {
public:
    // The stop event is handled by entering this state: the transition passes it to the
    // constructor, and there is no on_event for it.
    stand_in_stopped(stand_in_system& s, const event::api::stop& e) : recording_state(s, "stopped", e)
    {
        // Recorded before the final event is set, so a caller released from wait_final already
        // finds the stop in the list.
        s.took(event::api::stop::id);
        s.final_event().set();
        if (e.completion)
            e.completion->complete(true);
    }
};

class stand_in_service : public session_service<stand_in_system, stand_in_running> {
public:
    using session_service::session_service;
    // Ends the thread while the derived object is still whole; the base destructors run only after
    // this body.
    ~stand_in_service() override { end_thread(); }

    // High priority moves the start ahead of ordinary events that are already queued, such as the
    // settings update in the overtaking test.
    void start() { get_queue().post(event::api::start(), orvcl::smx::priority::high); }
    // Returns only after stand_in_stopped has set the final event. The count goes up on the
    // calling side, so it tells how often a session asked for a stop, even if the machine had
    // nothing left to do.
    void stop()
    {
        ++stops;
        get_queue().post(event::api::stop());
        wait_final(&get_system(), -1);
    }
    // Runs act on the machine's thread (or the pumping caller) and waits for it.
    bool run(std::function<void(orvcl::sf::light_system&)> act)
    {
        return orvcl::sf::fire_and_wait(*this, raise{std::move(act), nullptr});
    }
    // Overwrites the signature by which a session tells a live service. The machine keeps running,
    // so a test that corrupts a service has to heal it before stopping it.
    void corrupt() { signature_ = 0; }
    void heal() { signature_ = live_signature; }

    int stops = 0;
    bool pstn = false;
};

} // namespace

// Specialised outside the unnamed namespace, as a member of prlsdk has to be, and before
// stand_in_session below instantiates session<stand_in_service>, which reads these traits.
template <>
struct prlsdk::session_traits<stand_in_service> {
    static constexpr int type = session_outgoing;
    static bool is_pstn(const stand_in_service& s) { return s.pstn; }
};

namespace {

class stand_in_session : public session<stand_in_service> {
public:
    using session::start_registered;
};

// Takes what reached the manager's queue.
std::vector<orvcl::smx::event_holder_ptr> drain(orvcl::smx::event_queue& queue)
{
    // Ends at the first empty pop and never waits for more, so callers must know that the signals
    // they expect are already queued. The holders own the events, and the vector keeps them alive
    // for the references that as() gives out.
    std::vector<orvcl::smx::event_holder_ptr> all;
    while (auto holder = queue.pop())
        all.push_back(std::move(holder));
    return all;
}

// The cast is unchecked: E has to be the type the holder was made with, known from its id or from
// what the test signalled. The reference is valid as long as the holder.
template <class E>
const E& as(const orvcl::smx::event_holder_ptr& holder)
{
    return static_cast<const orvcl::smx::detail::event_holder<E>&>(*holder).event();
}

class SessionObjects : public ::testing::TestWithParam<int> {
protected:
    SessionObjects()
    {
        call.manager_queue = &manager;
        call.service = std::make_shared<stand_in_service>(GetParam());
    }
    // Also runs after tests that have stopped the call themselves; a repeated stop does not reach
    // the service again.
    ~SessionObjects() override { call.stop_session(); }

    // The machine signals the record as the given code.
    template <class Record>
    void signal(int code, const Record& record)
    {
        // The closure owns a copy of the record and is mutable because signal() takes a non-const
        // pointer. That pointer is good only during the act, so a notification that outlives it
        // needs its own copy. As std::function holds only copyable closures, Record must be
        // copyable too.
        ASSERT_TRUE(call.service->run([code, copy = record](orvcl::sf::light_system& s) mutable { s.signal(code, &copy); }));
    }

    // Declared before the call, so it is destroyed after it: the session holds a plain pointer to
    // this queue.
    orvcl::smx::event_queue manager;
    stand_in_session call;
};

// The parameter goes to the service's constructor: 1 gives it a thread, 0 leaves the machine to
// the calling thread.
INSTANTIATE_TEST_SUITE_P(ThreadedAndPumped, SessionObjects, ::testing::Values(1, 0),
                         [](const auto& info) { return info.param ? "OwnThread" : "Pumped"; });

TEST_P(SessionObjects, EverySignalReachesTheManagerAsItsNotification)
{
    call.start_registered();
    ASSERT_NE(call.callback_handle, nullptr);
    // Only an address that differs from the call's; it is compared and never dereferenced.
    session_base* other = reinterpret_cast<session_base*>(&manager);

    event::notify_session_state state;
    state.state = 10;
    state.session = other; // the machine's record names another call: the posting one wins
    state.release_kind = 4;
    state.peer_number = "alice";
    state.custom_headers.set(std::string("reason=x"), "Orv-PSTN-Info", "");
    signal(signal_session_state, state);
    signal(signal_session_info, event::notify_session_info(47, std::make_unique<incoming_frame_rate_data>(15, 300)));
    signal(signal_session_info, event::notify_session_info(54, std::make_unique<incoming_frame_size>(640, 480)));
    signal(signal_session_info, event::notify_session_info(41));
    event::notify_session_audio_event audio;
    audio.operation = 2;
    audio.level = 9;
    signal(signal_audio_event, audio);
    signal(signal_call_stats, event::notify_call_stats{});
    event::notify_session_incoming_dtmf dtmf;
    dtmf.digit = 11;
    signal(signal_incoming_dtmf, dtmf);
    signal(signal_sound_board_status, event::notify_sound_board_status{});
    signal(signal_sound_track_status, event::notify_sound_track_status{});
    signal(signal_sound_track_streaming_status, event::notify_sound_track_streaming_status{});
    event::notify_sound_track_streaming_pos pos;
    pos.first = 5;
    pos.second = 6;
    signal(signal_sound_track_streaming_pos, pos);
    event::notify_pstn_billing billing;
    billing.charge_rate = 21;
    signal(signal_pstn_billing, billing);
    event::notify_send_message sent;
    sent.number = 42;
    signal(signal_send_message, sent);
    event::notify_remote_message message;
    message.text = "hello";
    signal(signal_remote_message, message);
    event::notify_call_forward forward;
    forward.destination = "+15550100";
    signal(signal_call_forward, forward);
    auto picture = std::make_shared<std::vector<unsigned char>>(12);
    {
        // The inner block ends the snapshot before use_count() is read, leaving the local picture
        // and the queued notification: 2.
        event::notify_remote_video_snapshot snapshot;
        snapshot.picture = picture;
        signal(signal_remote_video_snapshot, snapshot);
    }
    // Codes without a notification are dropped: 18 signals are sent in this test and 16
    // notifications are expected.
    signal(14, audio);
    signal(-1, audio);

    const auto got = drain(manager);
    const std::vector<int> ids{8, 7, 7, 7, 9, 10, 11, 18, 19, 20, 21, 27, 28, 29, 30, 32};
    // Fatal on a mismatch, since the checks below index up to got[15].
    ASSERT_EQ(got.size(), ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(got[i]->id(), ids[i]) << i;
    const auto& s = as<event::notify_session_state>(got[0]);
    EXPECT_EQ(s.session, &call);
    EXPECT_EQ(s.state, 10);
    EXPECT_EQ(s.peer_number, "alice");
    EXPECT_EQ(s.custom_headers.size(), 1u);
    const auto& rate = as<event::notify_session_info>(got[1]);
    // Shows that the concrete type of the data survived the copies, and guards the static_cast
    // that follows.
    ASSERT_NE(dynamic_cast<const incoming_frame_rate_data*>(rate.data.get()), nullptr);
    EXPECT_EQ(static_cast<const incoming_frame_rate_data&>(*rate.data).second, 300);
    const auto& size = as<event::notify_session_info>(got[2]);
    ASSERT_NE(dynamic_cast<const incoming_frame_size*>(size.data.get()), nullptr);
    EXPECT_EQ(static_cast<const incoming_frame_size&>(*size.data).first, 640);
    EXPECT_EQ(as<event::notify_session_info>(got[3]).data, nullptr);
    EXPECT_EQ(as<event::notify_session_audio_event>(got[4]).level, 9);
    EXPECT_EQ(as<event::notify_session_incoming_dtmf>(got[6]).digit, 11);
    EXPECT_EQ(as<event::notify_sound_track_streaming_pos>(got[10]).second, 6);
    EXPECT_EQ(as<event::notify_pstn_billing>(got[11]).charge_rate, 21);
    EXPECT_EQ(as<event::notify_send_message>(got[12]).number, 42u);
    EXPECT_EQ(as<event::notify_remote_message>(got[13]).text, "hello");
    EXPECT_EQ(as<event::notify_call_forward>(got[14]).destination, "+15550100");
    EXPECT_EQ(as<event::notify_remote_video_snapshot>(got[15]).picture, picture);
    EXPECT_EQ(picture.use_count(), 2) << "the queued notification holds one reference";
    EXPECT_EQ(rate.session, &call);
    EXPECT_EQ(as<event::notify_call_stats>(got[5]).session, &call);
    EXPECT_EQ(as<event::notify_sound_board_status>(got[7]).session, &call);
    EXPECT_EQ(as<event::notify_remote_video_snapshot>(got[15]).session, &call);
}

TEST_P(SessionObjects, StopsOnceAndNothingArrivesAfterwards)
{
    call.start_registered();
    call.stop_session();
    call.stop_session();
    EXPECT_TRUE(call.stopped);
    EXPECT_EQ(call.service->stops, 1);
    EXPECT_EQ(call.callback_handle, nullptr);
    // The null record is never signalled: the stopped state does not react to raise, so the act is
    // not run and run() gives false.
    EXPECT_FALSE(call.service->run([](orvcl::sf::light_system& s) { s.signal(signal_audio_event, nullptr); }))
        << "the machine has ended";
    EXPECT_TRUE(drain(manager).empty());
}

TEST_P(SessionObjects, ClosedManagerQueueTakesNothing)
{
    call.start_registered();
    manager.exit();
    // The helper still asserts that the machine ran the act, so a closed manager queue must not
    // make the signalling itself fail.
    signal(signal_incoming_dtmf, event::notify_session_incoming_dtmf{});
    EXPECT_TRUE(drain(manager).empty());
}

TEST(SessionObject, RegistrationOvertakesTheQueuedStart)
{
    stand_in_session call;
    orvcl::smx::event_queue manager;
    call.manager_queue = &manager;
    call.service = std::make_shared<stand_in_service>(0);
    call.service->get_queue().post(event::update_settings(settings()));
    call.start_registered();
    call.service->pump_messages();
    const auto& taken = call.service->get_system().taken;
    ASSERT_GE(taken.size(), 2u);
    EXPECT_EQ(taken[0], orvcl::sf::event::register_callback::id);
    EXPECT_EQ(taken[1], event::api::start::id);
    call.stop_session();
    EXPECT_EQ(call.service->get_system().taken.back(), orvcl::sf::event::unregister_callback::id);
}

TEST(SessionObject, WithoutServiceOrHandle)
{
    {
        stand_in_session bare;
        bare.start_session();
        EXPECT_EQ(bare.get_service_queue(), nullptr);
        EXPECT_FALSE(bare.post(event::api::update_media()));
        EXPECT_FALSE(bare.is_pstn_session());
        EXPECT_EQ(bare.get_system_pointer(), nullptr);
        bare.stop_session();
        EXPECT_TRUE(bare.stopped);
    }
    // Has a service but was never registered, so its stop must reach the service once without
    // sending an unregistration for a handle it does not have.
    stand_in_session unregistered;
    unregistered.service = std::make_shared<stand_in_service>(1);
    unregistered.service->pstn = true;
    EXPECT_TRUE(unregistered.is_pstn_session());
    EXPECT_EQ(unregistered.get_type(), session_outgoing);
    EXPECT_TRUE(unregistered.post(event::api::update_media()));
    unregistered.stop_session();
    EXPECT_EQ(unregistered.service->stops, 1);
    const auto& taken = unregistered.service->get_system().taken;
    EXPECT_EQ(std::count(taken.begin(), taken.end(), orvcl::sf::event::unregister_callback::id), 0);
}

TEST(SessionObject, CorruptedServiceIsReportedAndNotUsed)
{
    stand_in_session call;
    call.service = std::make_shared<stand_in_service>(1);
    call.service->corrupt();
    EXPECT_EQ(call.get_service_queue(), nullptr);
    EXPECT_FALSE(call.post(event::api::update_media()));
    EXPECT_EQ(call.service->register_callback(&stand_in_session::on_event_static, &call), nullptr);
    call.start_registered();
    EXPECT_EQ(call.callback_handle, nullptr);
    call.stop_session(); // returns at once: nothing waits on the corrupted service
    EXPECT_EQ(call.service->stops, 0);
    call.service->heal();
    // Stopped directly, because the session already counts as stopped and would not pass a second
    // stop on.
    call.service->stop();
}

// A manager thread starts and stops calls while their services keep signalling from their own
// threads: every notification names a live session, and none arrives after the stop.
TEST(SessionObject, ManagerStartsAndStopsCallsWhileTheySignal)
{
    orvcl::smx::event_queue manager;
    for (int round = 0; round < 20; ++round) {
        auto call = std::make_unique<stand_in_session>();
        call->manager_queue = &manager;
        call->service = std::make_shared<stand_in_service>(1);
        call->start_registered();
        std::atomic<bool> running = true;
        // Shares ownership of the service, so its pointer stays good whatever the session does.
        // The loop ends when the flag falls or when run() fails because the machine has stopped.
        std::thread signaller([service = call->service, &running] {
            event::notify_session_incoming_dtmf dtmf;
            while (running && service->run([&](orvcl::sf::light_system& s) { s.signal(signal_incoming_dtmf, &dtmf); })) {
            }
        });
        // Bounded, so a signal that never arrives fails the check below instead of hanging the
        // test; the short waits let the queue be looked at again.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (manager.is_empty() && std::chrono::steady_clock::now() < until)
            manager.wake_up().wait(10);
        // Stops while the signaller is still busy, which is the race under test. The flag falls
        // only after the first drain, so attempts made after the stop are covered by the second
        // one.
        call->stop_session();
        const auto got = drain(manager);
        ASSERT_FALSE(got.empty());
        for (const auto& holder : got)
            EXPECT_EQ(as<event::notify_session_incoming_dtmf>(holder).session, call.get());
        running = false;
        signaller.join();
        EXPECT_TRUE(drain(manager).empty()) << "nothing after the stop";
    }
}

} // namespace
