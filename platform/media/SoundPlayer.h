#pragma once
// Short sounds: a sound file, or a name of the desktop's sound theme ("message-new-instant"),
// through libcanberra on the sound server. Without a sound server the player is silent: every
// play reports false and the log says so once. One sound at a time per player; playing another
// stops the one before. On the main thread.

#include <QString>

#include <memory>

namespace platform::media {

class SoundPlayer {
public:
    SoundPlayer();
    ~SoundPlayer();
    SoundPlayer(SoundPlayer const&) = delete;
    SoundPlayer& operator=(SoundPlayer const&) = delete;

    // Whether a sound server took the player.
    bool isAvailable() const;

    bool playFile(QString const& path);
    bool playThemeSound(QString const& name);
    void stop();
    bool isPlaying() const;

private:
    bool play(char const* property, QString const& value);

    struct Context;
    std::unique_ptr<Context> m_context;
    unsigned m_id = 0;
};

} // namespace platform::media
