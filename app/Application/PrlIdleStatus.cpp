#include "app/Application/PrlIdleStatus.h"

#include "app/Preferences/PrlPreferences.h"
#include "app/Users/PrlAppUser.h"
#include "platform/session/IdleMonitor.h"

PrlIdleStatus::PrlIdleStatus(platform::session::IdleMonitor& monitor, PrlAppUser& account, PrlPreferences& preferences)
    : m_monitor(monitor), m_account(account), m_preferences(preferences)
{
}

PrlIdleStatus::~PrlIdleStatus() { remove(); }

void PrlIdleStatus::install()
{
    remove();
    m_timer = appframe::Timer::scheduled(std::chrono::seconds(1), true, [this](appframe::Timer&) { tick(); });
}

void PrlIdleStatus::remove()
{
    if (m_timer)
        m_timer->invalidate();
    m_timer.reset();
}

void PrlIdleStatus::tick()
{
    double const seconds = m_monitor.secondsSinceLastInput();
    if (seconds >= idleThresholdSeconds)
        userHasBeenIdleFor(seconds);
    else
        userStoppedIdling();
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
    m_savedStatus.reset();
}
