#pragma once
// What the music players on the session bus (MPRIS) are playing: the state and track of the
// player that plays, else of the first one that has a track, with a report of every change.
// "Stopped" with an empty track when no player runs. On the main thread.

#include <QObject>
#include <QString>
#include <QVariantMap>

namespace platform::media {

struct TrackInfo {
    QString playerState = QStringLiteral("Stopped");  // "Playing", "Paused" or "Stopped"
    QString name;
    QString artist;
    QString album;
    QString streamTitle;  // the title of a radio stream, in place of a name

    bool operator==(TrackInfo const&) const = default;
    // The record under the keys the application reads ("Player State", "Name", "Artist",
    // "Album", "Stream Title"); keys of empty values left out.
    QVariantMap record() const;
};

class MusicPlayer : public QObject {
    Q_OBJECT
public:
    explicit MusicPlayer(QObject* parent = nullptr);

    TrackInfo const& track() const { return m_track; }

signals:
    void trackChanged(platform::media::TrackInfo const& track);

private slots:
    void refresh();

private:
    TrackInfo m_track;
};

} // namespace platform::media
