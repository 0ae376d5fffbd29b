#pragma once
// The automatic idle status: once a second while the program runs, the seconds since the last
// input decide whether the user idles (a minute or more without input). When the idle minutes
// reach the account's "IdleTime" and it shows idleness ("ShowIdle"), the account's status is
// saved and becomes Idle (left alone when it is busy); the first input afterwards restores the
// saved status while the account is still online. Main thread only; the timer runs on the main
// run loop's clock.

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

    // The one-second timer, from the end of launch until quit.
    void install();
    void remove();

    void userHasBeenIdleFor(double seconds);
    void userStoppedIdling();
    unsigned idleMinutes() const { return m_idleMinutes; }
    bool hasSavedStatus() const { return m_savedStatus.has_value(); }

private:
    void tick();
    void idleCheck();
    bool accountIsOnline() const;

    platform::session::IdleMonitor& m_monitor;
    PrlAppUser& m_account;
    PrlPreferences& m_preferences;
    std::shared_ptr<appframe::Timer> m_timer;
    unsigned m_idleMinutes = 0;
    std::optional<PrlStatus> m_savedStatus;
};
