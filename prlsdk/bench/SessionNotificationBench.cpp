// Notifications of a call to its manager: a call context's signal through the session object's
// on_event into the manager queue and out of it on the manager's thread, against the same records
// posted straight into the same kind of queue with the common library's post: notifications per
// second, side by side in one run.

#include <benchmark/benchmark.h>

#include <thread>

#include "orvcl/sf/system.h"
#include "prlsdk/prlsdk/session.h"
#include "testing/BenchPairs.h"

namespace {

using prlsdk::fsm::event::notify_session_audio_event;

constexpr long s_notifications = 200000;
const char* const s_rate = "call notifications: signal through the session object vs queue post";

// A call service that the session never starts: the bench signals through its context directly.
struct signalling_service : orvcl::sf::service {
    signalling_service() : service(0) {}
    bool pump_messages() override { return false; }
    const char* log_module() const override { return "prlsdk"; }
    const char* log_context() const override { return "bench"; }
    void start() {}
    void stop() {}
    orvcl::sf::light_system& get_system() { return *system; }
    orvcl::sf::light_system* system = nullptr;
};

} // namespace

template <>
struct prlsdk::session_traits<signalling_service> {
    static constexpr int type = session_outgoing;
    static bool is_pstn(const signalling_service&) { return false; }
};

namespace {

// Takes `count` notifications off the queue on a thread of its own, as the manager does.
class manager_thread {
public:
    explicit manager_thread(orvcl::smx::event_queue& queue, long count)
        : thread_([&queue, count] {
              for (long taken = 0; taken < count;) {
                  while (queue.pop())
                      ++taken;
                  if (taken < count)
                      queue.wake_up().wait(1);
              }
          })
    {
    }
    ~manager_thread() { thread_.join(); }

private:
    std::thread thread_;
};

template <class Send>
void measure(benchmark::State& state, benchpairs::Side side, Send send)
{
    orvcl::smx::event_queue manager;
    benchpairs::Timed timed(state, s_rate, side, "notifications/s", s_notifications);
    for (auto _ : state) {
        manager_thread taking(manager, s_notifications);
        notify_session_audio_event record;
        for (long i = 0; i < s_notifications; ++i) {
            record.level = static_cast<int32_t>(i);
            send(manager, record);
        }
    }
    timed.finish();
    state.SetItemsProcessed(state.iterations() * s_notifications);
}

void BM_ThroughSessionObject(benchmark::State& state)
{
    orvcl::smx::event_queue call_queue;
    orvcl::sf::light_system context(call_queue, "prlsdk", "bench");
    prlsdk::session<signalling_service> call;
    context.add_cb(&prlsdk::session<signalling_service>::on_event_static, &call);
    measure(state, benchpairs::Side::Ours, [&](orvcl::smx::event_queue& manager, notify_session_audio_event& record) {
        call.manager_queue = &manager;
        context.signal(prlsdk::signal_audio_event, &record);
    });
}

void BM_StraightPost(benchmark::State& state)
{
    measure(state, benchpairs::Side::Peer,
            [](orvcl::smx::event_queue& manager, const notify_session_audio_event& record) { manager.post(record); });
}

} // namespace

BENCHMARK(BM_ThroughSessionObject)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StraightPost)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();
