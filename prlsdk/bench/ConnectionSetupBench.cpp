// Connection set-up on loopback, side by side: two component connection handlers with one local
// UDP channel each, from startDetection to both connect results (gathering, the candidate
// attributes exchanged, checks), and two libnice agents with host candidates on the same address,
// from gathering to both components ready, in turn. Each side reports the median of 50 set-ups.
// Without libnice there is nothing to compare with, and the program measures nothing.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "orvlog/orvlog.h"
#include "prlsdk/rm_network/connection_handler.h"
#include "prlsdk/rm_network/rm_network_events.h"
#include "testing/BenchPairs.h"

#ifdef PARLANE_HAVE_NICE
#include <nice/agent.h>
#endif

#ifdef PARLANE_HAVE_NICE
namespace {

using Clock = std::chrono::steady_clock;
// The iteration count of the benchmark. Each iteration makes one set-up per side, so both medians
// rest on 50 samples.
constexpr int s_runs = 50;
const char* const s_pair = "connection set-up: two handlers vs two libnice agents";

double milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Sorts its own copy, so the caller's order stays. The values must not be empty. For an even count
// it takes the upper of the middle two: with 50 values, index 25, the 26th smallest.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The next event of the queue; null after ten seconds.
orvcl::smx::event_holder_ptr next_event(orvcl::smx::event_queue& queue)
{
    // The limit is fixed once, so wake-ups that bring no event do not extend it. The queue is
    // tried before each wait, and an event that is already there returns at once.
    const auto limit = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < limit) {
        if (auto event = queue.pop())
            return event;
        queue.wake_up().wait(50);
    }
    return nullptr;
}

// One side of the handler pair. The member order matters: the system is built on the queue and the
// handler keeps to the system's address, so they are destroyed in the reverse order.
struct Component {
    Component() : system(queue, tag_rm_network_create_info{})
    {
        system.component_ = 1;
        handler = std::make_shared<rm_network::connection_handler>(&system, 1, 0, rm_network::keep_alive{});
    }
    // Closes the handler while the system and the queue it works with still exist.
    ~Component() { handler->close(); }

    orvcl::smx::event_queue queue;
    rm_network::system system;
    std::shared_ptr<rm_network::connection_handler> handler;
};

// The two sides differ in their tid alone; address and password are the same for both.
P2PCEChannelList loopbackChannel(const char* tid)
{
    P2PCEChannel_ channel;
    channel.channelType = PCT_localUdp;
    channel.localIp = "127.0.0.1";
    channel.authInfo.tid = tid;
    channel.authInfo.password = "benchpasswordbenchpw";
    return {channel};
}

// One set-up of two handlers; false when a step failed.
bool handlerSetup(double& ms)
{
    // Built before the clock starts, as the libnice agents are, so construction counts on neither
    // side.
    Component a, b;
    const auto started = Clock::now();
    // Both detections are started before either result is awaited, so the two sides gather at the
    // same time.
    a.handler->startDetection(loopbackChannel("benchA"), 5000);
    b.handler->startDetection(loopbackChannel("benchB"), 5000);
    rm_network::comp_info infoA, infoB;
    for (auto [side, info] : {std::pair{&a, &infoA}, std::pair{&b, &infoB}}) {
        // The first event has to be the expected one: a failure event, a different event or a
        // timeout all end the set-up here.
        const auto event = next_event(side->queue);
        if (!event || event->id() != rm_network::fsm::event::detect_ok::id)
            return false;
        // The id check above is what makes this downcast valid, since the queue hands out events
        // by their base type.
        const auto& list =
            static_cast<const orvcl::smx::detail::event_holder<rm_network::fsm::event::detect_ok>&>(*event).event().list;
        side->system.build_component_list(list, *info);
    }
    // The lists cross over in memory, with no signalling in the measured time. Both are in place
    // before the first connect, which is given a pointer to the remote list.
    a.system.set_remote_component_list(infoB, 1);
    b.system.set_remote_component_list(infoA, 1);
    a.handler->connect(&a.system.remote_list_, a.system.ice_, 5000);
    b.handler->connect(&b.system.remote_list_, b.system.ice_, 5000);
    // The clock is read only after both sides have reported, so the slower one decides the time.
    for (Component* side : {&a, &b}) {
        const auto event = next_event(side->queue);
        if (!event || event->id() != rm_network::fsm::event::connect_ok::id)
            return false;
    }
    ms = milliseconds(Clock::now() - started);
    return true;
}



// Two agents on one main context that a thread of its own runs.
class NicePair {
public:
    NicePair()
    {
        m_context = g_main_context_new();
        m_loop = g_main_loop_new(m_context, FALSE);
        // The libnice callbacks run on this thread while setup() waits on the benchmark's, hence
        // the lock around the flags. It is started in the constructor's body, when the mutex and
        // condition variable already exist.
        m_thread = std::thread([this] { g_main_loop_run(m_loop); });
    }
    ~NicePair()
    {
        // The loop has to end before the join can return, and the thread must be gone before the
        // loop and context it uses are released.
        g_main_loop_quit(m_loop);
        m_thread.join();
        g_main_loop_unref(m_loop);
        g_main_context_unref(m_context);
    }

    // One set-up; false when it did not reach ready in ten seconds.
    bool setup(double& ms)
    {
        // Fresh agents for each set-up, so their flags start false; one takes the controlling role
        // and the other the controlled.
        Agent a(*this, true), b(*this, false);
        const auto started = Clock::now();
        nice_agent_gather_candidates(a.agent, a.stream);
        nice_agent_gather_candidates(b.agent, b.stream);
        // Credentials and candidates are read from both agents next, so both must have finished
        // gathering.
        if (!wait([&] { return a.gathered && b.gathered; }))
            return false;
        a.learn(b);
        b.learn(a);
        if (!wait([&] { return a.ready && b.ready; }))
            return false;
        ms = milliseconds(Clock::now() - started);
        return true;
    }

private:
    struct Agent {
        Agent(NicePair& pair, bool controlling) : owner(pair)
        {
            agent = nice_agent_new(pair.m_context, NICE_COMPATIBILITY_RFC5245);
            // With UPnP and ICE-TCP off and no STUN server set, only host UDP candidates are
            // gathered, which matches the single local UDP channel of the handlers.
            g_object_set(agent, "controlling-mode", controlling, "upnp", FALSE, "ice-tcp", FALSE, nullptr);
            NiceAddress address;
            nice_address_init(&address);
            nice_address_set_from_string(&address, "127.0.0.1");
            // Naming an address keeps the agent from gathering on all the machine's interfaces.
            nice_agent_add_local_address(agent, &address);
            stream = nice_agent_add_stream(agent, 1);
            // Needed although no payload is read: attaching the stream to the context is what lets
            // the loop thread receive the connectivity checks. The callbacks hold this object's
            // address, so an Agent must not be moved.
            nice_agent_attach_recv(agent, stream, 1, pair.m_context, &Agent::received, this);
            g_signal_connect(agent, "candidate-gathering-done", G_CALLBACK(&Agent::gatheringDone), this);
            g_signal_connect(agent, "component-state-changed", G_CALLBACK(&Agent::stateChanged), this);
        }
        ~Agent()
        {
            // Detaches the receive callback first, so that the context no longer holds this object
            // as its user data when the agent is released.
            nice_agent_attach_recv(agent, stream, 1, owner.m_context, nullptr, nullptr);
            g_object_unref(agent);
        }
        // Takes over the peer's credentials and candidates directly. libnice returns newly
        // allocated copies of both, so they are freed here once they have been set.
        void learn(const Agent& peer)
        {
            gchar* ufrag = nullptr;
            gchar* password = nullptr;
            nice_agent_get_local_credentials(peer.agent, peer.stream, &ufrag, &password);
            nice_agent_set_remote_credentials(agent, stream, ufrag, password);
            g_free(ufrag);
            g_free(password);
            GSList* candidates = nice_agent_get_local_candidates(peer.agent, peer.stream, 1);
            nice_agent_set_remote_candidates(agent, stream, 1, candidates);
            g_slist_free_full(candidates, reinterpret_cast<GDestroyNotify>(&nice_candidate_free));
        }
        static void received(NiceAgent*, guint, guint, guint, gchar*, gpointer) {}
        static void gatheringDone(NiceAgent*, guint, gpointer self)
        {
            static_cast<Agent*>(self)->owner.set([&] { static_cast<Agent*>(self)->gathered = true; });
        }
        static void stateChanged(NiceAgent*, guint, guint, guint state, gpointer self)
        {
            // Earlier states, such as connected, do not count. A component that fails sets
            // nothing, and the wait then runs into its ten seconds.
            if (state == NICE_COMPONENT_STATE_READY)
                static_cast<Agent*>(self)->owner.set([&] { static_cast<Agent*>(self)->ready = true; });
        }

        NicePair& owner;
        NiceAgent* agent = nullptr;
        guint stream = 0;
        bool gathered = false;
        bool ready = false;
    };

    template <class F>
    void set(F change)
    {
        // The change is made under the lock that wait() holds while it tests its condition, so a
        // wake-up cannot fall between the test and the sleep.
        std::lock_guard guard(m_lock);
        change();
        m_changed.notify_all();
    }
    template <class P>
    bool wait(P done)
    {
        std::unique_lock guard(m_lock);
        // Tests the condition before sleeping, so a flag set earlier returns at once; after a
        // timeout the result is the condition's last value.
        return m_changed.wait_for(guard, std::chrono::seconds(10), done);
    }

    GMainContext* m_context = nullptr;
    GMainLoop* m_loop = nullptr;
    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_changed;
};

// Both sides set up in turn in each iteration, so that a shared machine's load moves both alike;
// each reports its median set-up time (the pair's ratio is the peer's time over ours).
void BM_ConnectionSetup(benchmark::State& state)
{
    // One context and loop thread serve all the iterations, so starting them is not part of any
    // sample.
    NicePair pair;
    std::vector<double> ours, peer;
    for (auto _ : state) {
        double oursMs = 0, peerMs = 0;
        if (!handlerSetup(oursMs)) {
            state.SkipWithError("a handler set-up failed");
            return;
        }
        if (!pair.setup(peerMs)) {
            state.SkipWithError("a libnice set-up failed");
            return;
        }
        // The samples are kept in seconds, and the counters below turn them back: 12.5 ms is
        // stored as 0.0125 and shown as 12.5.
        ours.push_back(oursMs / 1000);
        peer.push_back(peerMs / 1000);
    }
    // Reached only when every set-up succeeded; a failure returns earlier, so a partial run
    // records no pair.
    benchpairs::recordLatency(s_pair, benchpairs::Side::Ours, ours, 0.5);
    benchpairs::recordLatency(s_pair, benchpairs::Side::Peer, peer, 0.5);
    state.counters["ours_median_ms"] = median(ours) * 1000;
    state.counters["peer_median_ms"] = median(peer) * 1000;
}
BENCHMARK(BM_ConnectionSetup)->Iterations(s_runs)->Unit(benchmark::kMillisecond);

} // namespace
#endif
