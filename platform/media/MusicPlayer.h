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

// What is asked of the music player during calls, answered by the first player on the session
// bus (by name): whether one runs, whether it plays, its volume from 0 to 100 (muted at 0), and
// Play and Pause. Without a player the questions answer false or 0 and the commands do nothing.
class MusicPlayerControl {
public:
    virtual ~MusicPlayerControl() = default;
    virtual bool isRunning() = 0;
    virtual bool isPlaying() = 0;
    virtual bool isMuted() { return volume() == 0; }
    virtual int volume() = 0;
    virtual void setVolume(int volume) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
};

class MusicPlayer : public QObject, public MusicPlayerControl {
    Q_OBJECT
public:
    explicit MusicPlayer(QObject* parent = nullptr);

    TrackInfo const& track() const { return m_track; }

    // MusicPlayerControl, on the first player's PlaybackStatus, Volume × 100, Play and Pause.
    bool isRunning() override { return !firstPlayer().isEmpty(); }
    bool isPlaying() override;
    int volume() override;
    void setVolume(int volume) override;
    void play() override { command(QStringLiteral("Play")); }
    void pause() override { command(QStringLiteral("Pause")); }

signals:
    void trackChanged(platform::media::TrackInfo const& track);

private slots:
    void refresh();

private:
    static QString firstPlayer();
    static QVariant playerProperty(QString const& name);
    static void command(QString const& method);

    TrackInfo m_track;
};

} // namespace platform::media
