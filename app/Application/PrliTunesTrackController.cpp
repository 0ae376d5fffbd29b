/*
 * Keeps a copy of the player's latest track and turns it into the account's status text. watch()
 * takes the first copy and subscribes; after that onTrackChange() replaces the copy before it
 * updates the status and tells the menu, so both read the new track.
 */
#include "app/Application/PrliTunesTrackController.h"

#include "app/Users/PrlAppUser.h"
#include "platform/appframe/Bundle.h"

namespace {

QString localized(QString const& english) { return appframe::Bundle::main().localizedString(english, {}); }

} // namespace

PrliTunesTrackController::PrliTunesTrackController(PrlAppUser& account, std::function<void()> statusMenuChanged)
    : m_account(account), m_statusMenuChanged(std::move(statusMenuChanged))
{
}

void PrliTunesTrackController::watch(platform::media::MusicPlayer& player)
{
    m_track = player.track();
    // The player is the connection's context, so the connection ends with the player and not with
    // this object.
    QObject::connect(&player, &platform::media::MusicPlayer::trackChanged, &player,
                     [this](platform::media::TrackInfo const& track) { onTrackChange(track); });
}

QString PrliTunesTrackController::displayString() const
{
    if (!isPlaying() && !isPaused())
        return localized(QStringLiteral("Available"));
    if (!m_track.streamTitle.isEmpty())
        return m_track.streamTitle;
    if (!m_track.artist.isEmpty() && !m_track.name.isEmpty())
        return QStringLiteral("%1 - %2").arg(m_track.artist, m_track.name);
    // At least one of the two is empty here, so joining them gives the other alone: no artist and
    // the name "Intro" give "Intro".
    if (!m_track.artist.isEmpty() || !m_track.name.isEmpty())
        return m_track.artist + m_track.name;
    return localized(QStringLiteral("Unknown - Unknown"));
}

void PrliTunesTrackController::syncAppUserStatus()
{
    PrlStatus status = PrlStatus::statusWithCode(PrlStatus::Available);
    if (isStopped() || isPaused()) {
        // Keeps the music link, so the next track change still passes the test in onTrackChange().
        status.setLinkType(PrlStatus::MusicLink);
    } else {
        status = m_account.status();
        status.setCode(PrlStatus::Custom);
        status.setMessage(displayString(), PrlStatus::MusicLink);
    }
    m_account.modifyStatus(status);
}

void PrliTunesTrackController::onTrackChange(platform::media::TrackInfo const& track)
{
    m_track = track;
    if (m_account.status().linkType() == PrlStatus::MusicLink)
        syncAppUserStatus();
    if (m_statusMenuChanged)
        m_statusMenuChanged();
}
