/*
 * Takes status values through their round trip: built from a code, a message or a storage string,
 * then read back as text, link, storage and picture names. Message, link type and link data work
 * on one another: a link is searched for in the message, and link data can replace the address
 * found. Storage keeps less than the value holds, so reading back is checked field by field.
 * Equality, order and hash each group statuses in their own way, which the cases below pin down.
 * The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <QSet>

#include "app/Users/PrlStatus.h"

TEST(PrlStatus, CodesGiveTheirTextsPredicatesAndStorage)
{
    struct Case {
        int code;
        char const* text;
        // The three do not cover every state: "Sign Out" is none of them, while "Invisible to
        // Everyone" and the unknown code 42 count as online.
        bool busy, idle, online;
        // A standard state is stored as "d-" and its code, so 5 gives "d-5" and -1 gives "d--1",
        // where the second dash is the minus sign. Code 0 and the unknown code are stored as "a-"
        // with nothing after it.
        char const* storage;
    } const cases[] = {
        {0, "Available", false, false, true, "a-"},
        {1, "Be Right Back", true, false, false, "d-1"},
        {5, "Not In The Office", true, false, false, "d-5"},
        {9, "Stepped Out", true, false, false, "d-9"},
        {12, "Invisible to Everyone", false, false, true, "d-12"},
        {999, "Idle", false, true, false, "d-999"},
        {-1, "Sign Out", false, false, false, "d--1"},
        {42, "", false, false, true, "a-"},
    };
    for (auto const& c : cases) {
        PrlStatus const status = PrlStatus::statusWithCode(c.code);
        EXPECT_EQ(status.displayString(), c.text) << c.code;
        EXPECT_EQ(status.isBusy(), c.busy) << c.code;
        EXPECT_EQ(status.isIdle(), c.idle) << c.code;
        EXPECT_EQ(status.isOnline(), c.online) << c.code;
        EXPECT_EQ(status.customStatusStorageString(), c.storage) << c.code;
        // Every standard state reads back as itself, invisible, idle and offline included.
        PrlStatus const back = PrlStatus::customStatusFromStorageString(status.customStatusStorageString());
        // The unknown code was stored as "a-", which reads back as code 0, so 42 is lost on the
        // way.
        if (c.code != 42) {
            EXPECT_EQ(back.statusCode(), c.code) << c.code;
        }
    }
}

TEST(PrlStatus, StorageStringsReadBack)
{
    struct Case {
        // The letter decides how the rest is read: "a" and "b" take a message, with the dnd flag
        // clear or set, "d" takes a code and "t" a link type. An unknown letter drops the rest and
        // gives plain available.
        char const* storage;
        // 99 is the code of a status with a message of its own; without a message "a-" stays at 0.
        int code, dnd, link;
        char const* message;
    } const cases[] = {
        {"a-", 0, 0, 0, ""},
        {"b-In a meeting", 99, 1, 0, "In a meeting"},
        {"a-Lunch", 99, 0, 0, "Lunch"},
        {"d-5", 5, 0, 0, ""},
        {"t-2", 0, 0, 2, ""},
        {"x-whatever", 0, 0, 0, ""},
        {"", 0, 0, 0, ""},
    };
    for (auto const& c : cases) {
        PrlStatus const status = PrlStatus::customStatusFromStorageString(c.storage);
        EXPECT_EQ(status.statusCode(), c.code) << c.storage;
        EXPECT_EQ(status.dndFlag(), c.dnd) << c.storage;
        EXPECT_EQ(status.linkType(), c.link) << c.storage;
        EXPECT_EQ(status.message(), c.message) << c.storage;
    }
    // The other direction for a custom message: the dnd flag has to bring back the letter "b".
    PrlStatus const busy = PrlStatus::customStatusFromStorageString("b-Busy here");
    EXPECT_EQ(busy.customStatusStorageString(), "b-Busy here");
    // A webcam custom status keeps no link type in its storage.
    PrlStatus const webcam = PrlStatus::customStatusWithDndFlag(0, "On cam", PrlStatus::WebcamLink);
    // The message goes into storage without its link type, so the type reads back as 0.
    EXPECT_EQ(PrlStatus::customStatusFromStorageString(webcam.customStatusStorageString()).linkType(), 0);
}

TEST(PrlStatus, FindsTheLinkInAMessage)
{
    struct Case {
        char const* message;
        // The link as it stands in the message. It is not simply the first one: with an https link
        // ahead of an http link, the http one is taken.
        char const* urlString;
        char const* url;
        // The message without its link and with runs of white space reduced to one space. One
        // occurrence is removed, so a repeated link stays once, and a message that is nothing but
        // a link is shown whole.
        char const* display;
    } const cases[] = {
        {"see www.a.example/x or http://b.example/", "www.a.example/x", "http://www.a.example/x", "see or http://b.example/"},
        {"http://b.example/ then www.a.example", "http://b.example/", "http://b.example/", "then www.a.example"},
        {"https://s.example/ and http://p.example/", "http://p.example/", "http://p.example/", "https://s.example/ and"},
        // Found ignoring case, but the scheme is then not recognised, so "http://" goes in front.
        {"HTTP://UP.example/", "HTTP://UP.example/", nullptr, "HTTP://UP.example/"},
        {"join kalor:chat?room=x now", "kalor:chat?room=x", "kalor:chat?room=x", "join now"},
        {"http://only.example/", "http://only.example/", "http://only.example/", "http://only.example/"},
        {"two   spaced\twords  http://l.example/ http://l.example/", "http://l.example/", "http://l.example/",
         "two spaced words http://l.example/"},
        {"no link at all", "", "", "no link at all"},
    };
    for (auto const& c : cases) {
        PrlStatus const status = PrlStatus::customStatusWithDndFlag(0, c.message, PrlStatus::NoLink);
        EXPECT_EQ(status.urlString(), c.urlString) << c.message;
        if (c.url) {
            EXPECT_EQ(status.urlForClick().toString(), QString::fromUtf8(c.url)) << c.message;
        }
        EXPECT_EQ(status.displayString(), c.display) << c.message;
    }
}

// A status's message and link are held apart and shared between copies: a change to one copy
// leaves the others as they were.
TEST(PrlStatus, CopiesKeepTheirOwnMessageAndLink)
{
    PrlStatus original = PrlStatus::customStatusWithDndFlag(0, "at www.a.example today", PrlStatus::NoLink);
    // Taken before the changes below, so it still shares its message and link with the original
    // when the first setter runs.
    PrlStatus const copy = original;
    original.setMessage("gone", PrlStatus::NoLink);
    original.setCustomModifier("away_smiley");
    EXPECT_EQ(original.message(), "gone");
    EXPECT_EQ(original.customModifier(), "away_smiley");
    EXPECT_EQ(copy.message(), "at www.a.example today");
    EXPECT_EQ(copy.urlString(), "www.a.example");
    EXPECT_EQ(copy.urlForClick().toString(), "http://www.a.example");
    EXPECT_EQ(copy.customModifier(), "");
    // Without a modifier of its own the copy still gets its picture from its state, untouched by
    // the one set on the original.
    EXPECT_EQ(copy.modifierImage(), PrlStatus::statusWithCode(0).modifierImage());

    PrlStatus plain = PrlStatus::statusWithCode(2);
    // A null message on a status that has none must not turn it into a custom one: it stays equal
    // to a fresh status with the same code.
    plain.setMessage(QString(), PrlStatus::NoLink);
    EXPECT_EQ(plain.message(), "");
    EXPECT_EQ(plain, PrlStatus::statusWithCode(2));
}

TEST(PrlStatus, MusicStatusesSearchAndParseTheirLinkData)
{
    // The message is made up from the note sign, the title and a search link. The display text
    // drops the link again, so the title is left with the sign in front.
    PrlStatus music = PrlStatus::customStatusWithDndFlag(0, "Blue Song", PrlStatus::MusicLink);
    EXPECT_TRUE(music.message().startsWith(QStringLiteral("\u266B Blue Song ")));
    EXPECT_TRUE(music.urlString().endsWith("search?term=Blue%20Song"));
    EXPECT_EQ(music.displayString(), QStringLiteral("\u266B Blue Song"));
    // The title is not stored, just the link type, so a stored music status comes back without its
    // track.
    EXPECT_EQ(music.customStatusStorageString(), "t-2");

    // The fields are separated by tabs: a state, then an address. With state 2 the address counts,
    // and a play address becomes a track page: songID=1234 ends in "/track/1234" and the other
    // parameter is dropped.
    music.setLinkData("ORVSTATUS=2\tprlp://play?songID=1234&x=1");
    EXPECT_TRUE(music.urlString().endsWith("/track/1234"));
    music.setLinkData("ORVSTATUS=2\thttps://songs.example/a");
    EXPECT_EQ(music.urlString(), "https://songs.example/a");
    QString const before = music.urlString();
    // State 3 leaves the address found before in place, but the raw data is still replaced, so
    // linkData() and urlString() may disagree.
    music.setLinkData("ORVSTATUS=3\thttps://other.example/");
    EXPECT_EQ(music.urlString(), before);
    EXPECT_EQ(music.linkData(), "ORVSTATUS=3\thttps://other.example/");

    PrlStatus game = PrlStatus::customStatusWithDndFlag(0, "Chess", PrlStatus::GameLink);
    // For a game the fifth field, "chess", names the page.
    game.setLinkData("1\ta\tb\tc\tchess");
    EXPECT_TRUE(game.urlString().endsWith("/games/chess"));
    EXPECT_TRUE(game.isClickable());
}

TEST(PrlStatus, OrderEqualityAndHash)
{
    PrlStatus const available = PrlStatus::statusWithCode(0);
    PrlStatus const idle = PrlStatus::statusWithCode(999);
    PrlStatus const busy = PrlStatus::statusWithCode(2);
    // The order is available, idle, busy.
    EXPECT_EQ(available.compare(idle), -1);
    EXPECT_EQ(busy.compare(idle), 1);
    // Codes 2 and 7 differ but rank alike: a result of 0 means the same group, not an equal
    // status.
    EXPECT_EQ(busy.compare(PrlStatus::statusWithCode(7)), 0);

    PrlStatus musicA = PrlStatus::statusWithCode(0), musicB = PrlStatus::statusWithCode(5);
    musicA.setLinkType(PrlStatus::MusicLink);
    musicB.setLinkType(PrlStatus::MusicLink);
    // With the music link type set, the codes 0 and 5 no longer count.
    EXPECT_EQ(musicA, musicB);
    EXPECT_NE(musicA, available);  // the music status is its own kind
    // For custom messages the link type is left out of the comparison, while the dnd flag below is
    // part of it.
    EXPECT_EQ(PrlStatus::customStatusWithDndFlag(0, "x", 0), PrlStatus::customStatusWithDndFlag(0, "x", 4));
    EXPECT_NE(PrlStatus::customStatusWithDndFlag(0, "x", 0), PrlStatus::customStatusWithDndFlag(1, "x", 0));
    EXPECT_EQ(PrlStatus::statusWithCode(3), PrlStatus::statusWithCode(3));

    QSet<PrlStatus> const set{musicA, musicB, available, PrlStatus::statusWithCode(0), busy,
                              PrlStatus::customStatusWithDndFlag(0, "x", 0), PrlStatus::customStatusWithDndFlag(0, "x", 4)};
    // Seven entries fall into four kinds: music, available, busy and the message "x". Equal
    // statuses must also hash alike, or the set would keep more than four.
    EXPECT_EQ(set.size(), 4);
    // The group stands in brackets, followed by the display text; for this code both read "Busy".
    EXPECT_EQ(busy.description(), "<PrlStatus: (Busy) Busy>");
}

TEST(PrlStatus, ModifierImagesFollowTheState)
{
    EXPECT_EQ(PrlStatus::statusWithCode(2).modifierImage(), "busy_modifier");
    EXPECT_EQ(PrlStatus::statusWithCode(6).modifierImage(), "busy_modifier") << "on the phone";
    // The picture does not follow isBusy(): codes 1, 5 and 9 count as busy and still show the away
    // picture, unlike 2 and 6.
    for (int away : {1, 3, 4, 5, 7, 8, 9})
        EXPECT_EQ(PrlStatus::statusWithCode(away).modifierImage(), "away_modifier") << away;
    // A message of its own has no standard state to go by, so the dnd flag picks the busy picture.
    EXPECT_EQ(PrlStatus::customStatusWithDndFlag(1, "deep in work", 0).modifierImage(), "busy_modifier");
    EXPECT_EQ(PrlStatus::statusWithCode(999).modifierImage(), "idle_modifier");
    EXPECT_EQ(PrlStatus::statusWithCode(12).modifierImage(), "offline_modifier");
    EXPECT_EQ(PrlStatus::statusWithCode(0).alternateModifierImage(), "available_modifier_smiley");
    PrlStatus custom = PrlStatus::statusWithCode(0);
    // A modifier set by hand wins over the picture of the state, here offline on an available
    // status.
    custom.setCustomModifier("offline_modifier");
    EXPECT_EQ(custom.modifierImage(), "offline_modifier");
    EXPECT_FALSE(PrlStatus::statusWithCode(-1).isDisplayStringSignificant());
    PrlStatus available = PrlStatus::statusWithCode(0);
    // A message that merely repeats the standard text says nothing new and is not significant;
    // "Lunch" below is, and also becomes the display text.
    available.setMessage("Available", 0);
    EXPECT_FALSE(available.isDisplayStringSignificant());
    available.setMessage("Lunch", 0);
    EXPECT_TRUE(available.isDisplayStringSignificant());
    EXPECT_EQ(available.displayString(), "Lunch");
}
