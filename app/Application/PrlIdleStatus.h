#pragma once
// The automatic idle status: a check reads the seconds since the last input, which decide whether
// the user idles (a minute or more without input). When the idle minutes reach the account's
// "IdleTime" and it shows idleness ("ShowIdle"), the account's status is saved and becomes Idle
// (left alone when it is busy); the first input afterwards restores the saved status while the
// account is still online. The check runs only when its result can change: while a status is
// saved once a second, so that the user's return shows at once; otherwise at the moment the idle
// minutes would next grow if no input came, since input in between only keeps them at 0. Main
// thread only; the timer runs on the main run loop's clock.

#include <memory>
#include <optional>

#include "app/Users/PrlStatus.h"
#include "platform/appframe/RunLoop.h"

class PrlAppUser;
class PrlPreferences;
namespace platform::session {
class IdleMonitor;
}

class PrlIdleStatus {
public:
    static constexpr double idleThresholdSeconds = 60.0;

    // Not retained: the monitor, account and preferences outlive the idle status.
    PrlIdleStatus(platform::session::IdleMonitor& monitor, PrlAppUser& account, PrlPreferences& preferences);
    ~PrlIdleStatus();
    PrlIdleStatus(PrlIdleStatus const&) = delete;
    PrlIdleStatus& operator=(PrlIdleStatus const&) = delete;

    // The check's timer, from the end of launch (first check after a second) until quit.
    void install();
    void remove();

    void userHasBeenIdleFor(double seconds);
    void userStoppedIdling();
    unsigned idleMinutes() const { return m_idleMinutes; }
    bool hasSavedStatus() const { return m_savedStatus.has_value(); }

private:
    void check();
    void scheduleCheck(appframe::Duration delay);
    appframe::Duration delayAfter(double secondsIdle) const;
    void idleCheck();
    bool accountIsOnline() const;

    platform::session::IdleMonitor& m_monitor;
    PrlAppUser& m_account;
    PrlPreferences& m_preferences;
    std::shared_ptr<appframe::Timer> m_timer;
    unsigned m_idleMinutes = 0;
    std::optional<PrlStatus> m_savedStatus;
};
