#pragma once
// What the music player plays, and the account's music status that follows it: while the
// account's status is the music status (link type 2), each change of the player makes the
// status the now-playing text (or plain available when stopped or paused). Any player on the
// session bus stands in (platform::media::MusicPlayer). Main thread only.

#include <QString>
#include <QVariantMap>

#include <functional>

#include "platform/media/MusicPlayer.h"

class PrlAppUser;

class PrliTunesTrackController {
public:
    // Not retained; `statusMenuChanged` rebuilds the status menu after each change of the player.
    PrliTunesTrackController(PrlAppUser& account, std::function<void()> statusMenuChanged = {});

    // Follows the player from now on, starting with what it plays now.
    void watch(platform::media::MusicPlayer& player);

    QVariantMap trackInfo() const { return m_track.record(); }
    bool isPlaying() const { return m_track.playerState == u"Playing"; }
    bool isPaused() const { return m_track.playerState == u"Paused"; }
    bool isStopped() const { return m_track.playerState == u"Stopped"; }
    QString displayString() const;
    void syncAppUserStatus();
    void onTrackChange(platform::media::TrackInfo const& track);

private:
    PrlAppUser& m_account;
    std::function<void()> m_statusMenuChanged;
    platform::media::TrackInfo m_track;
};
