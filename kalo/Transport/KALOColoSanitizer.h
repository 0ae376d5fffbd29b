#pragma once
// Keeps server clusters that misbehaved out of cluster selection for a while. The service puts
// the host of a selected cluster under watch; a successful sign-in ends the watch, and a sign-in
// that fails in a way that blames the cluster bans the watched host for five minutes.

#include "kalo/Configuration/KALOConfigurationDatabase.h"
#include "nyx/Events/NyxEventListener.h"
#include "nyx/Events/NyxTimer.h"
#include "nyx/Log/NyxLogLogger.h"
#include "nyx/Threads/NyxMutex.h"

#include <map>

class KALOColoSanitizer : public virtual NyxEventListener {
public:
    static char const* const BanIsOverEvent;
    static constexpr double s_banSeconds = 300.0;

    explicit KALOColoSanitizer(NyxSharedPtr<NyxLogLogger> parent);
    ~KALOColoSanitizer() override;

    // Replaces any earlier watch with a copy of the host.
    void watch(NyxSharedPtr<NyxString const> host);
    void unwatch();
    int isOnWatch() const;
    // Bans the watched host (renewing a running ban) and ends the watch; nothing without one.
    void banWatchedColo();
    // Case-sensitive.
    int isBanned(NyxSharedPtr<NyxString const> host) const;
    // The entries whose host is not banned, in the given order.
    KALOColoList filterColos(KALOColoList const& colos) const;
    // Lifts every ban; the watch stays.
    void clearAllColos();

    void processEvent(NyxSharedPtr<NyxEvent> event) override;

private:
    void clearAllColosLocked();

    NyxSharedPtr<NyxString> m_watched;
    std::map<NyxSharedPtr<NyxString const>, NyxSharedPtr<NyxTimer>, NyxString::less> m_banned;
    NyxSharedPtr<NyxLogLogger> m_logger;
    NyxSharedPtr<NyxMutex> m_lock;
};
