#include "nyx/Common/NyxIntervalClock.h"

#include "nyx/Common/NyxTime.h"

namespace {

class RealClock : public NyxIntervalClock {
public:
    unsigned int now() const override { return NyxTime::intervalNow(); }
    // At least one millisecond, so that a waiter with a fraction of one to go does not spin.
    unsigned int waitMilliseconds(unsigned int remainingTicks) const override {
        unsigned int milliseconds = NyxTime::intervalToMilliseconds(remainingTicks);
        return milliseconds == 0 ? 1 : milliseconds;
    }
};

}  // namespace

NyxIntervalClock::~NyxIntervalClock() = default;

std::shared_ptr<NyxIntervalClock> NyxIntervalClock::real() {
    static auto const clock = std::make_shared<RealClock>();
    return clock;
}

NyxManualClock::NyxManualClock(unsigned int start) : m_now(start) {}

void NyxManualClock::advance(unsigned int ticks) {
    m_now.fetch_add(ticks);
    std::function<void()> watcher;
    {
        std::lock_guard lock(m_mutex);
        watcher = m_watcher;
    }
    if (watcher)
        watcher();
}

void NyxManualClock::advanceMilliseconds(unsigned int milliseconds) {
    advance(NyxTime::millisecondsToInterval(milliseconds));
}

void NyxManualClock::setWatcher(std::function<void()> watcher) {
    std::lock_guard lock(m_mutex);
    m_watcher = std::move(watcher);
}
