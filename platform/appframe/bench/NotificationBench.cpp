// Posting a notification to 10 observers beside a Qt signal to 10 slots; a timer's lateness while
// the event loop is loaded with posted events, beside a bare QTimer. Both sides take turns.

#include <benchmark/benchmark.h>

#include <QEventLoop>
#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>
#include <vector>

#include "BenchApplication.h"
#include "platform/appframe/NotificationCenter.h"
#include "platform/appframe/RunLoop.h"
#include "testing/BenchPairs.h"

using namespace appframe;

namespace {

class Emitter : public QObject {
    Q_OBJECT
signals:
    void changed(QVariant const& object);
};

constexpr int observers = 10;
constexpr int postsPerTurn = 1000;
constexpr int loadEvents = 1000;

// A notification and a signal, each to 10 receivers that add up what they are given, in turns of a
// thousand posts.
void BM_NotificationBesideQtSignal(benchmark::State& state)
{
    NotificationCenter center;
    Emitter emitter;
    long received = 0;
    for (int i = 0; i < observers; ++i) {
        center.addObserver(&received, QStringLiteral("UCFriendDataChanged"), {},
                           [&](Notification const& n) { received += n.object.toInt(); });
        QObject::connect(&emitter, &Emitter::changed, [&](QVariant const& object) { received += object.toInt(); });
    }
    Notification const notification{QStringLiteral("UCFriendDataChanged"), 1, {}};
    QVariant const object(1);
    benchpairs::takeTurns(state, "notification to 10 observers vs Qt signal to 10 slots", "posts/s", postsPerTurn,
        [&] {
            for (int i = 0; i < postsPerTurn; ++i)
                center.post(notification);
        },
        [&] {
            for (int i = 0; i < postsPerTurn; ++i)
                emit emitter.changed(object);
        });
    benchmark::DoNotOptimize(received);
}
BENCHMARK(BM_NotificationBesideQtSignal)->Repetitions(5);

using Clock = std::chrono::steady_clock;

// Runs one timer of 2 ms behind a queue of posted events and answers how late it fired, in seconds.
template <class Arm>
double lateness(Arm arm)
{
    QEventLoop loop;
    Clock::time_point fired{};
    Clock::time_point const due = Clock::now() + std::chrono::milliseconds(2);
    arm([&] {
        fired = Clock::now();
        loop.quit();
    });
    for (int i = 0; i < loadEvents; ++i)
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
    loop.exec();
    return std::chrono::duration<double>(fired - due).count();
}

// Our timer and a bare QTimer take turns; the pair compares their median lateness.
void BM_TimerLatenessBesideQTimer(benchmark::State& state)
{
    ensureApplication();
    std::vector<double> ours, peer;
    for (auto _ : state) {
        std::shared_ptr<Timer> timer;
        ours.push_back(lateness([&](auto done) {
            timer = Timer::scheduled(std::chrono::milliseconds(2), false, [done](Timer&) { done(); });
        }));
        peer.push_back(lateness([](auto done) { QTimer::singleShot(2, Qt::PreciseTimer, done); }));
    }
    benchpairs::recordLatency("timer lateness under load vs QTimer", benchpairs::Side::Ours, ours, 0.5);
    benchpairs::recordLatency("timer lateness under load vs QTimer", benchpairs::Side::Peer, peer, 0.5);
}
BENCHMARK(BM_TimerLatenessBesideQTimer)->Unit(benchmark::kMicrosecond)->Iterations(200);

} // namespace

#include "NotificationBench.moc"
