/*
 * Runs a one-shot timer that is set again after each check, which either counts idle minutes or
 * ends the idling. m_savedStatus links the parts: while set it blocks a second switch to Idle and
 * shortens the wait between checks.
 */
#include "app/Application/PrlIdleStatus.h"

#include "app/Preferences/PrlPreferences.h"
#include "app/Users/PrlAppUser.h"
#include "platform/session/IdleMonitor.h"

#include <algorithm>
#include <cmath>

PrlIdleStatus::PrlIdleStatus(platform::session::IdleMonitor& monitor, PrlAppUser& account, PrlPreferences& preferences)
    : m_monitor(monitor), m_account(account), m_preferences(preferences)
{
}

PrlIdleStatus::~PrlIdleStatus() { remove(); }

void PrlIdleStatus::install()
{
    scheduleCheck(std::chrono::seconds(1));
}

void PrlIdleStatus::scheduleCheck(appframe::Duration delay)
{
    // Drops the pending timer, so that there is one check at a time.
    remove();
    m_timer = appframe::Timer::scheduled(delay, false, [this](appframe::Timer&) { check(); });
}

void PrlIdleStatus::remove()
{
    if (m_timer)
        m_timer->invalidate();
    m_timer.reset();
}

void PrlIdleStatus::check()
{
    double const seconds = m_monitor.secondsSinceLastInput();
    if (seconds >= idleThresholdSeconds)
        userHasBeenIdleFor(seconds);
    else
        userStoppedIdling();
    // Last, since the handling above may set or clear m_savedStatus, on which the delay depends.
    scheduleCheck(delayAfter(seconds));
}

// With no saved status, 130 idle seconds give (2 + 1) * 60 - 130 = 50; 179.5 would give 0.5 and is
// raised to 1.
appframe::Duration PrlIdleStatus::delayAfter(double secondsIdle) const
{
    double const returnPoll = 1;
    double delay = returnPoll;
    // Not under a second either way: a reading that lags behind the clock must not make the check spin.
    if (!m_savedStatus)
        delay = std::max((std::floor(std::max(secondsIdle, 0.0) / 60) + 1) * 60 - secondsIdle, returnPoll);
    // Rounded up, so that the check never comes just before the minute is full.
    return std::chrono::ceil<appframe::Duration>(std::chrono::duration<double>(delay));
}

void PrlIdleStatus::userHasBeenIdleFor(double seconds)
{
    m_idleMinutes = static_cast<unsigned>(seconds / 60);
    idleCheck();
}

bool PrlIdleStatus::accountIsOnline() const
{
    PrlUserPtr const user = m_account.currentUser();
    return user && user->isOnline();
}

void PrlIdleStatus::idleCheck()
{
    // "IdleTime" compares as unsigned: a negative threshold is never reached.
    if (!accountIsOnline() || !m_preferences.showIdle() || m_savedStatus ||
        m_idleMinutes < static_cast<unsigned>(m_preferences.idleTime()))
        return;
    // Saved for a busy account too: the saved value keeps this from running again until input
    // returns.
    m_savedStatus = m_account.status();
    if (!m_savedStatus->isBusy())
        m_account.modifyStatus(PrlStatus::statusWithCode(PrlStatus::Idle));
}

void PrlIdleStatus::userStoppedIdling()
{
    m_idleMinutes = 0;
    if (!m_savedStatus)
        return;
    if (accountIsOnline())
        m_account.modifyStatus(*m_savedStatus);
    // Dropped offline as well, so that an old status does not come back after a later sign-in.
    m_savedStatus.reset();
}
