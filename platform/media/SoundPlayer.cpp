/*
 * Plays sounds through one libcanberra context, which the constructor keeps in m_context only if
 * creating, describing and opening it succeed. With m_context null, plays return false and stop()
 * does nothing. Files and theme sounds meet in play(), which cancels the previous sound and takes
 * a new m_id, the id that stop() and isPlaying() then use.
 */
#include "platform/media/SoundPlayer.h"

#include <canberra.h>

#include <QFileInfo>
#include <QLoggingCategory>

namespace platform::media {
namespace {

Q_LOGGING_CATEGORY(lcSound, "parlane.sound")

} // namespace

struct SoundPlayer::Context {
    ca_context* context = nullptr;
    ~Context()
    {
        // Still null if ca_context_create failed; a context that failed at a later step is
        // destroyed here too.
        if (context)
            ca_context_destroy(context);
    }
};

SoundPlayer::SoundPlayer()
{
    auto context = std::make_unique<Context>();
    if (ca_context_create(&context->context) == CA_SUCCESS &&
        ca_context_change_props(context->context, CA_PROP_APPLICATION_NAME, "Parlane", CA_PROP_APPLICATION_ID,
                                "net.parlane.Parlane", nullptr) == CA_SUCCESS &&
        ca_context_open(context->context) == CA_SUCCESS) {
        m_context = std::move(context);
        return;
    }
    // Shared by the SoundPlayer objects of the process, so a second one does not log again.
    static bool said = false;
    if (!std::exchange(said, true))
        qCInfo(lcSound) << "No sound server: sounds stay silent";
}

SoundPlayer::~SoundPlayer() { stop(); }

bool SoundPlayer::isAvailable() const { return bool(m_context); }

bool SoundPlayer::playFile(QString const& path)
{
    // A path that is no file fails before play() is reached, so the sound already playing goes on.
    return QFileInfo(path).isFile() && play(CA_PROP_MEDIA_FILENAME, QFileInfo(path).absoluteFilePath());
}

bool SoundPlayer::playThemeSound(QString const& name) { return play(CA_PROP_EVENT_ID, name); }

bool SoundPlayer::play(char const* property, QString const& value)
{
    if (!m_context)
        return false;
    stop();
    // Counted up before use, which leaves 0 to mean that nothing was played yet.
    ++m_id;
    QByteArray const bytes = value.toUtf8();
    int const result = ca_context_play(m_context->context, m_id, property, bytes.constData(), CA_PROP_MEDIA_ROLE,
                                       "event", nullptr);
    if (result != CA_SUCCESS)
        qCInfo(lcSound) << "A sound did not play:" << ca_strerror(result);
    return result == CA_SUCCESS;
}

void SoundPlayer::stop()
{
    if (m_context && m_id)
        ca_context_cancel(m_context->context, m_id);
}

bool SoundPlayer::isPlaying() const
{
    int playing = 0;
    return m_context && m_id && ca_context_playing(m_context->context, m_id, &playing) == CA_SUCCESS && playing;
}

} // namespace platform::media
