// The music paused during calls: the rules against a recording player on the manual clock (the
// fade's steps for kept levels 5, 50 and 100, overlapping calls, a call during the fade, muted
// or silent music), and the whole of it against mpv on the private session bus.
#include <gtest/gtest.h>

#include "app/MediaCalls/PrliTunesVolumeController.h"
#include "mediakit/OrvMediaCall.h"
#include "platform/appframe/NotificationCenter.h"
#include "platform/appframe/testing/AppTesting.h"
#include "platform/appframe/testing/PrivateBus.h"
#include "platform/appframe/testing/ScratchFolder.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace {

using appframe::test::pumpUntil;

struct RecordingPlayer : platform::media::MusicPlayerControl {
    bool running = true;
    bool playing = true;
    int level = 50;
    QList<int> volumes;  // every volume set
    QStringList commands;
    bool isRunning() override { return running; }
    bool isPlaying() override { return running && playing; }
    int volume() override { return level; }
    void setVolume(int volume) override { volumes << (level = volume); }
    void play() override { commands << "play", playing = true; }
    void pause() override { commands << "pause", playing = false; }
};

class MusicDuringCalls : public ::testing::Test {
protected:
    void start() { appframe::NotificationCenter::defaultCenter().post(PrlMediaCallWillStart); }
    void end() { appframe::NotificationCenter::defaultCenter().post(PrlMediaCallDidEnd); }
    // Runs the fade out; the volumes it set.
    QList<int> fade()
    {
        player.volumes.clear();
        for (int step = 0; step < 200 && controller.isFading(); ++step)
            clock.advance(PrliTunesVolumeController::fadeInterval);
        return player.volumes;
    }

    appframe::test::ManualClock clock;
    RecordingPlayer player;
    unsigned active = 0;
    bool enabled = true;
    PrliTunesVolumeController controller{player, [this] { return active; }, [this] { return enabled; }};
};

// A tenth of the kept level every 0.2 seconds, at least 1, and the kept level once more at the
// end (from 0, which the end of the call set).
TEST_F(MusicDuringCalls, TheMusicFadesBackToItsLevelInTenths)
{
    struct Row {
        int level;
        QList<int> steps;
    } const rows[] = {
        {50, {5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 50}},
        {100, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 100}},
        {5, {1, 2, 3, 4, 5, 5}},
    };
    for (Row const& row : rows) {
        player.level = row.level;
        player.playing = true;
        player.volumes.clear();
        start();
        start();  // an outgoing call's second announcement finds the music paused
        EXPECT_EQ(player.commands, QStringList{"pause"}) << row.level;
        EXPECT_EQ(controller.savedVolume(), row.level);
        end();
        EXPECT_EQ(player.volumes, QList<int>{0});
        EXPECT_EQ(player.commands, (QStringList{"pause", "play"}));
        EXPECT_EQ(fade(), row.steps) << row.level;
        EXPECT_EQ(controller.savedVolume(), 0);
        player.commands.clear();
    }
}

TEST_F(MusicDuringCalls, TheMusicComesBackOnlyAfterTheLastCall)
{
    start();
    active = 1;
    start();
    end();
    EXPECT_EQ(player.commands, QStringList{"pause"}) << "one call is still on";
    active = 0;
    end();
    EXPECT_EQ(player.commands, (QStringList{"pause", "play"}));
    EXPECT_EQ(fade().last(), 50);
}

// A call during the fade pauses the music again and keeps the level being restored, so that
// the music fades back to it after that call too.
TEST_F(MusicDuringCalls, ACallDuringTheFadeKeepsTheLevelToComeBackTo)
{
    start();
    end();
    clock.advance(PrliTunesVolumeController::fadeInterval * 3);
    EXPECT_EQ(player.level, 15);
    start();
    EXPECT_FALSE(controller.isFading());
    EXPECT_EQ(player.commands, (QStringList{"pause", "play", "pause"}));
    EXPECT_EQ(controller.savedVolume(), 50);
    end();
    EXPECT_EQ(fade().last(), 50);
}

TEST_F(MusicDuringCalls, SilentMutedOrAbsentMusicOrThePreferenceOffLeaveThePlayerAlone)
{
    struct Row {
        char const* what;
        std::function<void()> set;
    } const rows[] = {
        {"not playing", [&] { player.playing = false; }},
        {"muted", [&] { player.level = 0; }},
        {"no player", [&] { player.running = false; }},
        {"preference off", [&] { enabled = false; }},
    };
    for (Row const& row : rows) {
        player = RecordingPlayer();
        enabled = true;
        row.set();
        start();
        end();
        EXPECT_TRUE(player.commands.isEmpty()) << row.what;
        EXPECT_TRUE(player.volumes.isEmpty()) << row.what;
    }
}

TEST(MusicDuringCallsWithMpv, PausesMpvAndFadesItBackIn)
{
    auto const have = [](char const* program) { return !QStandardPaths::findExecutable(program).isEmpty(); };
    if (appframe::test::privateBus().isEmpty() || !have("mpv") || !have("ffmpeg") ||
        !QFile::exists(QStringLiteral("/usr/lib/mpv-mpris/mpris.so")))
        GTEST_SKIP() << "no private bus, mpv with its MPRIS plug-in, or ffmpeg (Debian packages dbus-daemon, mpv, mpv-mpris, ffmpeg)";
    ScratchFolder scratch;
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=60", "-y", scratch.path("clip.ogg")});
    ASSERT_TRUE(ffmpeg.waitForFinished(30000) && ffmpeg.exitCode() == 0);
    QProcess mpv;
    mpv.start("mpv", {"--no-config", "--no-video", "--ao=null", "--no-terminal", "--volume=40",
                      "--script=/usr/lib/mpv-mpris/mpris.so", scratch.path("clip.ogg")});
    ASSERT_TRUE(mpv.waitForStarted(10000));
    platform::media::MusicPlayer music;
    ASSERT_TRUE(pumpUntil([&] { return music.isPlaying() && music.volume() == 40; }));

    appframe::test::ManualClock clock;
    PrliTunesVolumeController controller(music, [] { return 0u; }, [] { return true; });
    appframe::NotificationCenter::defaultCenter().post(PrlMediaCallWillStart);
    EXPECT_TRUE(pumpUntil([&] { return !music.isPlaying(); }));
    appframe::NotificationCenter::defaultCenter().post(PrlMediaCallDidEnd);
    EXPECT_TRUE(pumpUntil([&] { return music.isPlaying(); }));
    EXPECT_EQ(music.volume(), 0);
    clock.advance(PrliTunesVolumeController::fadeInterval);
    EXPECT_EQ(music.volume(), 4);
    while (controller.isFading())
        clock.advance(PrliTunesVolumeController::fadeInterval);
    EXPECT_EQ(music.volume(), 40);
    mpv.terminate();
    mpv.waitForFinished(10000);
}

} // namespace
