/*
 * Tracks one watched host and a map of banned hosts, each entry holding the timer that will lift
 * its ban. Banning turns the watch into a map entry and starts the timer; queries look hosts up in
 * the map until the timer's event reaches processEvent, which removes the entry. One mutex guards
 * the watch and the map through all of these steps.
 */
#include "kalo/Transport/KALOColoSanitizer.h"

#include "kalo/Util/KALOLogging.h"
#include "kalo/Util/KALOStringConversions.h"

char const* const KALOColoSanitizer::BanIsOverEvent = "KALOColoSanitizer::BanIsOverEvent";

KALOColoSanitizer::KALOColoSanitizer(NyxSharedPtr<NyxLogLogger> parent)
    : m_logger(KALONamedLogger("KALOColoSanitizer:", parent)), m_lock(new NyxMutex)
{
}

KALOColoSanitizer::~KALOColoSanitizer()
{
    NyxMutex::Scope hold(*m_lock);
    clearAllColosLocked();
}

void KALOColoSanitizer::watch(NyxSharedPtr<NyxString const> host)
{
    NyxMutex::Scope hold(*m_lock);
    m_watched = NyxString::make(host);
    KALOLogFormat(m_logger, NyxLogLevel::Debug, "Saved '%s' as a server to watch", UTF8Text(m_watched).c_str());
}

void KALOColoSanitizer::unwatch()
{
    NyxMutex::Scope hold(*m_lock);
    if (!m_watched)
        return;
    KALOLogFormat(m_logger, NyxLogLevel::Debug, "Cleared '%s' colo", UTF8Text(m_watched).c_str());
    m_watched.reset();
}

int KALOColoSanitizer::isOnWatch() const
{
    NyxMutex::Scope hold(*m_lock);
    return m_watched ? 1 : 0;
}

void KALOColoSanitizer::banWatchedColo()
{
    NyxMutex::Scope hold(*m_lock);
    if (!m_watched || m_watched->isEmpty())
        return;
    KALOLogFormat(m_logger, NyxLogLevel::Debug, "Adding '%s' to the list of banned colos... Starting the timer...",
                  UTF8Text(m_watched).c_str());
    NyxSharedPtr<NyxTimer> timer(new NyxTimer(NyxWeakPtr<NyxEventListener>(this), BanIsOverEvent, 0));
    NyxSharedPtr<NyxTimer>& entry = m_banned[m_watched];
    // A renewed ban runs its full time from now: renewed after 200 seconds, it ends at 500 and not
    // at 300, since the old timer is stopped and replaced.
    if (entry)
        entry->stop();
    entry = timer;
    timer->setIntervalSeconds(s_banSeconds);
    timer->start();
    m_watched.reset();
}

int KALOColoSanitizer::isBanned(NyxSharedPtr<NyxString const> host) const
{
    NyxMutex::Scope hold(*m_lock);
    // A null host counts as not banned and does not reach the map's comparison.
    return host && m_banned.count(host) ? 1 : 0;
}

KALOColoList KALOColoSanitizer::filterColos(KALOColoList const& colos) const
{
    NyxMutex::Scope hold(*m_lock);
    KALOColoList kept;
    for (auto const& colo : colos)
        if (!colo.first || !m_banned.count(colo.first))
            kept.push_back(colo);
    return kept;
}

void KALOColoSanitizer::clearAllColos()
{
    NyxMutex::Scope hold(*m_lock);
    clearAllColosLocked();
}

// The caller must hold m_lock. Timers are stopped before the map lets go of them.
void KALOColoSanitizer::clearAllColosLocked()
{
    KALOLogFormat(m_logger, NyxLogLevel::Debug, "Stopping all running timers...");
    for (auto const& [host, timer] : m_banned)
        timer->stop();
    KALOLogFormat(m_logger, NyxLogLevel::Debug, "Cleaning up all banned servers...");
    m_banned.clear();
}

void KALOColoSanitizer::processEvent(NyxSharedPtr<NyxEvent> event)
{
    // Codes are compared by address, so the timer must have been given this very constant.
    if (!event || event->eventCode() != BanIsOverEvent)
        return;
    NyxMutex::Scope hold(*m_lock);
    for (auto entry = m_banned.begin(); entry != m_banned.end(); ++entry) {
        // Compares the timer itself, so a late event from a timer that a renewal replaced matches
        // no entry and leaves the new ban standing.
        if (entry->second.get() != event->eventSource().unsafeGet())
            continue;
        KALOLogFormat(m_logger, NyxLogLevel::Debug, "Erasing server '%s' from the list of banned servers",
                      UTF8Text(entry->first).c_str());
        m_banned.erase(entry);
        return;
    }
}
