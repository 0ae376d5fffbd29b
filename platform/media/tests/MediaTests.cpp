// The music player against mpv with its MPRIS plug-in on the private session bus, playing clips
// made by ffmpeg; the sound player against a private PulseAudio with a null sink.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include "platform/appframe/testing/AppTesting.h"
#include "platform/appframe/testing/PrivateBus.h"
#include "platform/appframe/testing/ScratchFolder.h"
#include "platform/media/MusicPlayer.h"
#include "platform/media/SoundPlayer.h"
#include "prldm/audio/tests/PulseServer.h"

using namespace platform::media;
using appframe::test::pumpUntil;

namespace {

bool have(char const* program) { return !QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty(); }

// A clip of a tone with its tags, made by ffmpeg.
bool makeClip(QString const& path, QString const& title, QString const& artist, QString const& album, int seconds)
{
    QProcess ffmpeg;
    // The lavfi sine source generates the tone, so no sample file is needed. The container follows
    // from the extension of the path, and -y overwrites an existing file without asking.
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                  QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=%1").arg(seconds),
                  QStringLiteral("-metadata"), QStringLiteral("title=") + title, QStringLiteral("-metadata"), QStringLiteral("artist=") + artist,
                  QStringLiteral("-metadata"), QStringLiteral("album=") + album, QStringLiteral("-y"), path});
    // waitForFinished is false on a timeout and also when ffmpeg could not be started, so the exit
    // code counts only after a real run.
    return ffmpeg.waitForFinished(30000) && ffmpeg.exitCode() == 0;
}

// Sent without waiting for the reply, which is dropped. Whether the command worked shows only in
// the state that the test then waits for.
void callPlayer(QString const& method)
{
    QDBusMessage const call =
        QDBusMessage::createMethodCall(QStringLiteral("org.mpris.MediaPlayer2.mpv"), QStringLiteral("/org/mpris/MediaPlayer2"),
                                       QStringLiteral("org.mpris.MediaPlayer2.Player"), method);
    QDBusConnection::sessionBus().asyncCall(call);
}

// The MusicPlayer is made before mpv starts, so the test also covers a player that appears on the
// bus later. It then drives mpv directly over D-Bus and checks that MusicPlayer follows through
// the signals.
TEST(MusicPlayer, FollowsWhatMpvPlays)
{
    if (appframe::test::privateBus().isEmpty() || !have("mpv") || !have("ffmpeg") ||
        !QFile::exists(QStringLiteral("/usr/lib/mpv-mpris/mpris.so")))
        GTEST_SKIP() << "no private bus, mpv with its MPRIS plug-in, or ffmpeg (Debian packages dbus-daemon, mpv, mpv-mpris, ffmpeg)";
    ScratchFolder scratch;
    // The non-ASCII artist checks that the text survives the trip through the tags and D-Bus.
    // Sixty seconds keep a clip from running out and moving on by itself during the steps.
    ASSERT_TRUE(makeClip(scratch.path("one.ogg"), QStringLiteral("First Clip"), QStringLiteral("Ärtist"),
                         QStringLiteral("The Album"), 60));
    ASSERT_TRUE(makeClip(scratch.path("two.ogg"), QStringLiteral("Second Clip"), QStringLiteral("Other"),
                         QStringLiteral("Second Album"), 60));

    MusicPlayer music;
    QList<TrackInfo> changes;
    // Collects the emitted tracks in order; the end of the test looks back at the last two.
    QObject::connect(&music, &MusicPlayer::trackChanged, [&](TrackInfo const& track) { changes.append(track); });
    EXPECT_EQ(music.track(), TrackInfo()) << "no player yet";

    QProcess mpv;
    mpv.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Starting paused gives a steady first state to wait for. --no-config keeps the user's
    // settings out, and --ao=null needs no sound device.
    mpv.start(QStringLiteral("mpv"), {QStringLiteral("--no-config"), QStringLiteral("--no-video"),
                                      QStringLiteral("--ao=null"), QStringLiteral("--no-terminal"),
                                      QStringLiteral("--pause"), QStringLiteral("--script=/usr/lib/mpv-mpris/mpris.so"),
                                      scratch.path("one.ogg"), scratch.path("two.ogg")});
    ASSERT_TRUE(mpv.waitForStarted(10000));
    // The event loop has to run while waiting, since it delivers the D-Bus signals that trigger
    // refresh().
    auto const reaches = [&](char const* state, char const* name) {
        return pumpUntil([&] {
            return music.track().playerState == QLatin1String(state) && music.track().name == QLatin1String(name);
        });
    };
    ASSERT_TRUE(reaches("Paused", "First Clip"));
    // m_track is replaced as a whole, so once the name matches, artist and album come from the
    // same reading.
    EXPECT_EQ(music.track().artist, QStringLiteral("Ärtist"));
    EXPECT_EQ(music.track().album, QStringLiteral("The Album"));

    struct Step {
        char const* method;
        char const* state;
        char const* name;
    };
    // The steps build on each other: Next while paused stays paused on the second clip, and only
    // the following Play starts it. After Stop the name is empty because refresh() does not choose
    // a stopped player.
    for (Step const step : {Step{"Play", "Playing", "First Clip"}, Step{"Pause", "Paused", "First Clip"},
                            Step{"Next", "Paused", "Second Clip"}, Step{"Play", "Playing", "Second Clip"},
                            Step{"Stop", "Stopped", ""}}) {
        SCOPED_TRACE(step.method);
        callPlayer(QString::fromLatin1(step.method));
        EXPECT_TRUE(reaches(step.state, step.name));
    }
    ASSERT_GE(changes.size(), 2);
    // The last change is the empty track after Stop, so the one before it still carries the second
    // clip with its album.
    EXPECT_EQ(changes[changes.size() - 2].record().value(QStringLiteral("Album")), QStringLiteral("Second Album"));
    EXPECT_EQ(changes.last(), music.track());

    mpv.terminate();
    ASSERT_TRUE(mpv.waitForFinished(10000));
    EXPECT_TRUE(pumpUntil([&] { return music.track() == TrackInfo(); })) << "the player went";
}

// mpv playing a clip, with its MPRIS plug-in; false when mpv is missing or did not come up.
bool startMpv(QProcess& mpv, QString const& clip, bool paused)
{
    // The clip stands last, and --pause is put in front of the list, so the options stay ahead of
    // the file name.
    QStringList arguments{QStringLiteral("--no-config"), QStringLiteral("--no-video"), QStringLiteral("--ao=null"),
                          QStringLiteral("--no-terminal"), QStringLiteral("--script=/usr/lib/mpv-mpris/mpris.so"), clip};
    if (paused)
        arguments.prepend(QStringLiteral("--pause"));
    mpv.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    mpv.start(QStringLiteral("mpv"), arguments);
    // True means that the process runs, not that its MPRIS name is on the bus yet; the caller
    // still has to wait for that.
    return mpv.waitForStarted(10000);
}

// The first player's state and volume as the call side reads them, and its Play, Pause and
// volume as it sets them; without a player every answer is no and every command nothing.
TEST(MusicPlayer, AnswersAndTakesTheCommandsOfTheFirstPlayer)
{
    if (appframe::test::privateBus().isEmpty() || !have("mpv") || !have("ffmpeg") ||
        !QFile::exists(QStringLiteral("/usr/lib/mpv-mpris/mpris.so")))
        GTEST_SKIP() << "no private bus, mpv with its MPRIS plug-in, or ffmpeg (Debian packages dbus-daemon, mpv, mpv-mpris, ffmpeg)";
    MusicPlayer music;
    EXPECT_FALSE(music.isRunning());
    EXPECT_FALSE(music.isPlaying());
    EXPECT_EQ(music.volume(), 0);
    // Without a player these two calls only have to return; they find no name to send to.
    music.setVolume(50);
    music.play();

    ScratchFolder scratch;
    ASSERT_TRUE(makeClip(scratch.path("clip.ogg"), QStringLiteral("Clip"), {}, {}, 60));
    QProcess mpv;
    ASSERT_TRUE(startMpv(mpv, scratch.path("clip.ogg"), false));
    // isPlaying() asks the bus anew on each try, so it turns true once mpv has taken its name and
    // begun to play.
    ASSERT_TRUE(pumpUntil([&] { return music.isPlaying(); }));
    EXPECT_TRUE(music.isRunning());
    // Each value makes the round trip through the player's fraction, for example 37 to 0.37 and
    // back to 37. 100 is the top of the range, and 5 is quiet but must not count as muted.
    for (int volume : {37, 100, 5}) {
        music.setVolume(volume);
        EXPECT_TRUE(pumpUntil([&] { return music.volume() == volume; })) << volume;
        EXPECT_FALSE(music.isMuted());
    }
    // isMuted() is nothing but a volume of 0, so setting the volume is enough to mute.
    music.setVolume(0);
    EXPECT_TRUE(pumpUntil([&] { return music.isMuted(); }));
    music.pause();
    EXPECT_TRUE(pumpUntil([&] { return !music.isPlaying(); }));
    music.play();
    EXPECT_TRUE(pumpUntil([&] { return music.isPlaying(); }));
    mpv.terminate();
    ASSERT_TRUE(mpv.waitForFinished(10000));
    // When mpv exits, its name leaves the bus, and that name is what isRunning() looks for.
    EXPECT_TRUE(pumpUntil([&] { return !music.isRunning(); }));
}

TEST(TrackInfo, RecordsTheKeysTheApplicationReads)
{
    TrackInfo track;
    track.playerState = QStringLiteral("Playing");
    track.streamTitle = QStringLiteral("Radio Show");
    // Comparing the whole map also proves that the empty name, artist and album left no keys
    // behind.
    EXPECT_EQ(track.record(), (QVariantMap{{QStringLiteral("Player State"), QStringLiteral("Playing")},
                                           {QStringLiteral("Stream Title"), QStringLiteral("Radio Show")}}));
}

// The playback streams of the private server, from pactl.
int playbackStreams(QString const& server)
{
    QProcess pactl;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Set for the pactl process alone; the environment of the test itself stays as it is.
    environment.insert(QStringLiteral("PULSE_SERVER"), server);
    pactl.setProcessEnvironment(environment);
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")});
    pactl.waitForFinished(10000);
    // pactl prints one line per stream. Skipping empty parts keeps the closing newline from
    // counting, so one line gives 1 and not 2. If pactl fails to start, there is no output and the
    // result is 0.
    return int(QString::fromUtf8(pactl.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts).size());
}

TEST(SoundPlayer, PlaysFilesAndThemeSoundsOnTheSoundServer)
{
    if (!have("pulseaudio") || !have("pactl") || !have("ffmpeg"))
        GTEST_SKIP() << "no pulseaudio, pactl or ffmpeg (Debian packages pulseaudio, pulseaudio-utils, ffmpeg)";
    // The null sink accepts sound without a device, so streams can be counted on a machine that
    // has no sound card.
    prldm_test::PulseServer server({"load-module module-null-sink sink_name=silent"});
    ASSERT_TRUE(server.running());
    QString const address = qEnvironmentVariable("PULSE_SERVER");
    ScratchFolder scratch;
    // Thirty seconds keep the stream alive while pactl is started again and again to look for it.
    ASSERT_TRUE(makeClip(scratch.path("tone.wav"), QStringLiteral("Tone"), {}, {}, 30));

    SoundPlayer sounds;
    ASSERT_TRUE(sounds.isAvailable());
    ASSERT_TRUE(sounds.playFile(scratch.path("tone.wav")));
    // A true result from playFile() only says that the sound was accepted; the stream shows up on
    // the server a little later, hence the wait.
    EXPECT_TRUE(pumpUntil([&] { return playbackStreams(address) == 1; })) << "a playback stream appears";
    EXPECT_TRUE(sounds.isPlaying());
    sounds.stop();
    // Both sides have to agree: libcanberra no longer reports the sound as playing, and the server
    // has dropped the stream.
    EXPECT_TRUE(pumpUntil([&] { return !sounds.isPlaying() && playbackStreams(address) == 0; }));

    EXPECT_FALSE(sounds.playFile(scratch.path("missing.wav")));
    // The theme sound is expected to play only where its file is installed; elsewhere this check
    // is left out.
    if (QFile::exists(QStringLiteral("/usr/share/sounds/freedesktop/stereo/message-new-instant.oga"))) {
        EXPECT_TRUE(sounds.playThemeSound(QStringLiteral("message-new-instant")));
    }
    EXPECT_FALSE(sounds.playThemeSound(QStringLiteral("no-such-sound-in-any-theme")));
}

TEST(SoundPlayer, IsSilentWithoutASoundServer)
{
    ScratchFolder scratch;
    // Both variables must be set before the SoundPlayer is made, because its constructor opens the
    // context. The first points to a socket on which nothing listens; the second holds libcanberra
    // to PulseAudio, so that it cannot fall back to another driver and succeed.
    qputenv("PULSE_SERVER", ("unix:" + scratch.path("none")).toUtf8());
    qputenv("CANBERRA_DRIVER", "pulse");
    SoundPlayer sounds;
    EXPECT_FALSE(sounds.isAvailable());
    EXPECT_FALSE(sounds.playThemeSound(QStringLiteral("message-new-instant")));
    EXPECT_FALSE(sounds.isPlaying());
    qunsetenv("CANBERRA_DRIVER");
}

} // namespace
