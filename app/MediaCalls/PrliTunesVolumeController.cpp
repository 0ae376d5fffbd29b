/*
 * Reacts to the notifications for the start and end of a call by pausing the music player and
 * later bringing it back. m_savedVolume links the two halves: callStarted fills it, callEnded
 * starts a repeating timer when it is not 0, and the last fade step sets it back to 0. A call that
 * starts in the middle of a fade stops the timer but leaves the kept level alone.
 */
#include "app/MediaCalls/PrliTunesVolumeController.h"

#include "app/MediaCalls/PrlMediaConversationController.h"
#include "app/Preferences/PrlPreferences.h"
#include "app/Users/PrlAppUser.h"
#include "platform/appframe/NotificationCenter.h"

#include <algorithm>

namespace {

// The controller holds a reference to the player. Members are destroyed in reverse order, so the
// player has to be declared first to outlive it.
struct Shared {
    std::unique_ptr<platform::media::MusicPlayer> player;
    std::unique_ptr<PrliTunesVolumeController> controller;
};

Shared& shared()
{
    static Shared instance;
    return instance;
}

} // namespace

PrliTunesVolumeController& PrliTunesVolumeController::sharedController()
{
    Shared& instance = shared();
    if (!instance.controller) {
        instance.player = std::make_unique<platform::media::MusicPlayer>();
        instance.controller = std::make_unique<PrliTunesVolumeController>(*instance.player);
    }
    return *instance.controller;
}

void PrliTunesVolumeController::dispose()
{
    // The controller goes first because it refers to the player. A later sharedController() makes
    // both anew.
    shared().controller.reset();
    shared().player.reset();
}

// The default functions look up the registry and the current user's preference at each call, so a
// changed account or setting takes effect without a new controller.
PrliTunesVolumeController::PrliTunesVolumeController(platform::media::MusicPlayerControl& player,
                                                     std::function<unsigned()> activeCalls, std::function<bool()> enabled)
    : m_player(player),
      m_activeCalls(activeCalls ? std::move(activeCalls) : [] { return PrlMediaConversationController::sharedController().activeCalls(); }),
      m_enabled(enabled ? std::move(enabled) : [] { return PrlAppUser::currentAppUser().preferences().pauseiTunesDuringCall(); })
{
    auto& centre = appframe::NotificationCenter::defaultCenter();
    centre.addObserver(this, PrlMediaCallWillStart, {}, [this](appframe::Notification const&) { callStarted(); });
    centre.addObserver(this, PrlMediaCallDidEnd, {}, [this](appframe::Notification const&) { callEnded(); });
}

PrliTunesVolumeController::~PrliTunesVolumeController()
{
    // The observers and the timer capture this, so both have to be gone before the object is.
    appframe::NotificationCenter::defaultCenter().removeObserver(this);
    stopFade();
}

void PrliTunesVolumeController::callStarted()
{
    // During a second call the player is already paused, so this returns and the level kept for
    // the first call is not overwritten.
    if (!m_enabled() || !m_player.isRunning() || !m_player.isPlaying())
        return;
    // Reading the volume now would give a level from halfway up: with 80 kept and the fade at 24,
    // the music would come back at 24 after this call.
    if (isFading()) {
        // The level being restored stays the one to come back to after this call.
        stopFade();
        m_player.pause();
        return;
    }
    if (m_player.isMuted())
        return;
    m_savedVolume = m_player.volume();
    m_player.pause();
}

void PrliTunesVolumeController::callEnded()
{
    if (m_activeCalls() > 0 || m_savedVolume == 0 || !m_enabled() || !m_player.isRunning())
        return;
    // Silenced before it plays, or the music would be heard at its old level until the first timer
    // step.
    m_player.setVolume(0);
    m_player.play();
    m_currentVolume = 0;
    // A fade still running has to be invalidated before its timer is replaced, or two timers would
    // raise the volume.
    stopFade();
    m_fadeTimer = appframe::Timer::scheduled(fadeInterval, true, [this](appframe::Timer&) { fadeTimer(); });
}

void PrliTunesVolumeController::fadeTimer()
{
    // At least 1, so that a kept level under 10 is reached too.
    int const step = std::max(1, m_savedVolume / 10);
    int next = m_currentVolume + step;
    // The fade ends on the step that would pass the kept level. With 75 kept the step is 7: ten
    // steps reach 70, the eleventh would give 77 and sets 75 instead. With 80 kept the tenth step
    // reaches 80 exactly and the eleventh ends the fade.
    if (next > m_savedVolume) {
        stopFade();
        next = m_savedVolume;
        m_savedVolume = 0;
    }
    m_player.setVolume(next);
    m_currentVolume = next;
}

void PrliTunesVolumeController::stopFade()
{
    if (m_fadeTimer)
        m_fadeTimer->invalidate();
    m_fadeTimer.reset();
}
