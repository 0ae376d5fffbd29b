// Posting a notification to 10 observers beside a Qt signal to 10 slots; a timer's lateness while
// the event loop is loaded with posted events, beside a bare QTimer.

#include <benchmark/benchmark.h>

#include <QEventLoop>
#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <chrono>

#include "BenchApplication.h"
#include "platform/appframe/NotificationCenter.h"
#include "platform/appframe/RunLoop.h"

using namespace appframe;

namespace {

class Emitter : public QObject {
    Q_OBJECT
signals:
    void changed(QVariant const& object);
};

constexpr int observers = 10;
constexpr int loadEvents = 1000;

void BM_NotificationTo10Observers(benchmark::State& state)
{
    NotificationCenter center;
    long received = 0;
    for (int i = 0; i < observers; ++i)
        center.addObserver(&received, QStringLiteral("UCFriendDataChanged"), {},
                           [&](Notification const& n) { received += n.object.toInt(); });
    Notification const notification{QStringLiteral("UCFriendDataChanged"), 1, {}};
    for (auto _ : state)
        center.post(notification);
    benchmark::DoNotOptimize(received);
}
BENCHMARK(BM_NotificationTo10Observers);

void BM_QtSignalTo10Slots(benchmark::State& state)
{
    Emitter emitter;
    long received = 0;
    for (int i = 0; i < observers; ++i)
        QObject::connect(&emitter, &Emitter::changed, [&](QVariant const& object) { received += object.toInt(); });
    QVariant const object(1);
    for (auto _ : state)
        emit emitter.changed(object);
    benchmark::DoNotOptimize(received);
}
BENCHMARK(BM_QtSignalTo10Slots);

// Runs one timer of 2 ms behind a queue of posted events and records how late it fired.
template <class Arm>
void measureLateness(benchmark::State& state, Arm arm)
{
    ensureApplication();
    using Clock = std::chrono::steady_clock;
    double totalLateness = 0;
    for (auto _ : state) {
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
        totalLateness += std::chrono::duration<double, std::micro>(fired - due).count();
    }
    state.counters["lateness_us"] = benchmark::Counter(totalLateness / double(state.iterations()));
}

void BM_TimerLatenessUnderLoad(benchmark::State& state)
{
    std::shared_ptr<Timer> timer;
    measureLateness(state, [&](auto done) { timer = Timer::scheduled(std::chrono::milliseconds(2), false, [done](Timer&) { done(); }); });
}
BENCHMARK(BM_TimerLatenessUnderLoad)->Unit(benchmark::kMicrosecond)->Iterations(200);

void BM_QTimerLatenessUnderLoad(benchmark::State& state)
{
    measureLateness(state, [](auto done) { QTimer::singleShot(2, Qt::PreciseTimer, done); });
}
BENCHMARK(BM_QTimerLatenessUnderLoad)->Unit(benchmark::kMicrosecond)->Iterations(200);

} // namespace

#include "NotificationBench.moc"
