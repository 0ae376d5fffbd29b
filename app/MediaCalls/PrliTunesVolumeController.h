#pragma once
// The music player paused during calls: when a call starts while music plays (and is not
// muted), the player's volume is kept and the player paused; when the last call has ended, it
// plays again with its volume faded in from 0 to the kept level, one tenth of it every 0.2
// seconds. Switched by the preference "PauseiTunesDuringCall". Main thread only.

#include "platform/appframe/RunLoop.h"
#include "platform/media/MusicPlayer.h"

#include <functional>
#include <memory>

class PrliTunesVolumeController {
public:
    static inline appframe::Duration const fadeInterval = std::chrono::milliseconds(200);

    static PrliTunesVolumeController& sharedController();
    static void dispose();

    // The player asked, how many calls are active, and whether the preference is on; by default
    // the call registry's and the signed-in account's.
    explicit PrliTunesVolumeController(platform::media::MusicPlayerControl& player,
                                       std::function<unsigned()> activeCalls = {}, std::function<bool()> enabled = {});
    ~PrliTunesVolumeController();
    PrliTunesVolumeController(PrliTunesVolumeController const&) = delete;
    PrliTunesVolumeController& operator=(PrliTunesVolumeController const&) = delete;

    void callStarted();
    void callEnded();
    void fadeTimer();
    int savedVolume() const { return m_savedVolume; }
    bool isFading() const { return m_fadeTimer != nullptr; }

private:
    void stopFade();

    platform::media::MusicPlayerControl& m_player;
    std::function<unsigned()> m_activeCalls;
    std::function<bool()> m_enabled;
    int m_savedVolume = 0;    // 0: nothing to restore
    int m_currentVolume = 0;  // what the fade has set so far
    std::shared_ptr<appframe::Timer> m_fadeTimer;
};
