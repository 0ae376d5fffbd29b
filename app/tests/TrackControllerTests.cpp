// The music status: the now-playing text of the player's track, and the account's status that
// follows the player only while it is the music status.

#include <gtest/gtest.h>

#include "app/Application/PrliTunesTrackController.h"
#include "app/tests/ModelFixture.h"

namespace {

using platform::media::TrackInfo;

TrackInfo track(char const* state, char const* artist, char const* name, char const* stream = "")
{
    TrackInfo info;
    info.playerState = QString::fromLatin1(state);
    info.artist = QString::fromLatin1(artist);
    info.name = QString::fromLatin1(name);
    info.streamTitle = QString::fromLatin1(stream);
    return info;
}

class TrackControllerTest : public ::testing::Test, public ModelFixture {
protected:
    // Declared before the controller, which is constructed with it and is destroyed first.
    PrlAppUser account{prefs, registry, true};
    int menuRebuilds = 0;
    PrliTunesTrackController music{account, [this] { ++menuRebuilds; }};
};

} // namespace

TEST_F(TrackControllerTest, NowPlayingTextPrefersTheStreamThenArtistAndName)
{
    // The stream title wins over artist and name; a missing half is left out together with the
    // dash, and with both missing each reads Unknown. Paused still shows the track, Stopped shows
    // Available whatever the track says.
    struct Case {
        TrackInfo track;
        char const* text;
    } const cases[] = {
        {track("Playing", "Band", "Song"), "Band - Song"},
        {track("Playing", "Band", "Song", "Radio Show"), "Radio Show"},
        {track("Paused", "Band", ""), "Band"},
        {track("Playing", "", "Song"), "Song"},
        {track("Playing", "", ""), "Unknown - Unknown"},
        {track("Stopped", "Band", "Song"), "Available"},
    };
    for (Case const& c : cases) {
        // One controller runs through all cases, so each text must replace the previous one.
        music.onTrackChange(c.track);
        EXPECT_EQ(music.displayString(), QString::fromLatin1(c.text)) << c.track.playerState.toStdString();
    }
    EXPECT_EQ(menuRebuilds, 6) << "the status menu follows every change";
}

TEST_F(TrackControllerTest, TheMusicStatusFollowsThePlayerAndOtherStatusesStayAlone)
{
    PrlStatus musicStatus = PrlStatus::statusWithCode(PrlStatus::Available);
    // The link type, not the code, marks the status as the music status.
    musicStatus.setLinkType(PrlStatus::MusicLink);
    account.modifyStatus(musicStatus);

    music.onTrackChange(track("Playing", "Band", "Song"));
    EXPECT_EQ(account.status().statusCode(), PrlStatus::Custom);
    EXPECT_EQ(account.status().linkType(), PrlStatus::MusicLink);
    // Only contained, since the message may carry more than the text.
    EXPECT_TRUE(account.status().message().contains(QStringLiteral("Band - Song")));

    // The link type survives the pause, so the status still counts as the one that follows the
    // player.
    music.onTrackChange(track("Paused", "Band", "Song"));
    EXPECT_EQ(account.status().statusCode(), PrlStatus::Available) << "paused: available, still the music status";
    EXPECT_EQ(account.status().linkType(), PrlStatus::MusicLink);

    account.modifyStatus(PrlStatus::statusWithCode(PrlStatus::Busy));
    // Busy has no music link, so this track must leave the status alone.
    music.onTrackChange(track("Playing", "Other", "Tune"));
    EXPECT_EQ(account.status().statusCode(), PrlStatus::Busy);
}
