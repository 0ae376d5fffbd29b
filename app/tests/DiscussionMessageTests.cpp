// Discussion messages (the wire text of formatted input, display times, copies, archive keys)
// and room identities; and identities across to the protocol library and back.

#include <gtest/gtest.h>

#include <QTextCursor>
#include <QTextDocument>

#include "app/Conversations/Model/PrlDiscussionMessage.h"
#include "app/tests/ModelFixture.h"
#include "kalo/Util/KALOStringConversions.h"

namespace {

// Single bits that combine in TextRun::traits: Bold | Underline is 5, and testing that for Italic
// gives 0.
enum Trait { Bold = 1, Italic = 2, Underline = 4 };

// One stretch of text with its own format. An empty family, a size of 0 or a missing color leaves
// that property out of the format, which is not the same as setting a default: black given
// explicitly does produce a color code.
struct TextRun {
    TextRun(QString text, QString family, qreal size, int traits = 0, std::optional<QColor> color = {})
        : text(std::move(text)), family(std::move(family)), size(size), traits(traits), color(color)
    {
    }
    QString text;
    QString family;  // empty: no font
    qreal size;
    int traits;
    std::optional<QColor> color;
};

// A document of the runs; the wire text's ESC shows as "^".
QString wire(std::vector<TextRun> const& runs)
{
    QTextDocument document;
    QTextCursor cursor(&document);
    for (TextRun const& run : runs) {
        // A fresh format for every run, so a trait or color of the previous run cannot carry over
        // into the next one.
        QTextCharFormat format;
        if (!run.family.isEmpty())
            format.setFontFamilies({run.family});
        if (run.size > 0)
            format.setFontPointSize(run.size);
        if (run.traits & Bold)
            format.setFontWeight(QFont::Bold);
        format.setFontItalic(run.traits & Italic);
        format.setFontUnderline(run.traits & Underline);
        if (run.color)
            format.setForeground(*run.color);
        cursor.insertText(run.text, format);
    }
    // ESC cannot be printed, so "^" takes its place in the expected strings. The texts of the runs
    // should therefore contain no "^" of their own.
    return PrlDiscussionMessage::wireText(document).replace(QChar(0x1B), u'^');
}

} // namespace

// Each case is one document and its whole wire text. The expected sizes are three quarters of the
// point size, rounded: 12 gives 9, 16 gives 12, and 13 gives 9.75 and so 10.
TEST(DiscussionMessageTest, FormattedInputBecomesTheWireText)
{
    QColor const red(255, 0, 0);
    // The first field only names the case in a failure message.
    struct Case {
        char const* what;
        std::vector<TextRun> runs;
        QString expected;
    };
    // The codes of the first run stand before the font tag, and later changes of trait or color
    // stand inside it. A new family or size closes the tag and opens another. Codes appear only
    // where something changes: bold throughout is switched on once and never off. In the case with
    // three traits, the step from a to b drops bold and underline, giving x1 and x4, and the step
    // to c drops italic, giving x2.
    for (auto const& c : std::vector<Case>{
             {"one font", {{"Hello", "Helvetica", 12}}, "<font face=\"Helvetica\" size=\"9\">Hello</font>"},
             {"bold throughout", {{"Hello", "Helvetica", 12, Bold}}, "^[1m<font face=\"Helvetica\" size=\"9\">Hello</font>"},
             {"a red letter", {{"a", "Helvetica", 12}, {"b", "Helvetica", 12, 0, red}},
              "<font face=\"Helvetica\" size=\"9\">a^[#ff0000mb</font>"},
             {"back to black", {{"a", "Times", 13, 0, red}, {"b", "Times", 13, 0, QColor(Qt::black)}},
              "^[#ff0000m<font face=\"Times\" size=\"10\">a^[#000000mb</font>"},
             {"two fonts", {{"a", "Helvetica", 12}, {"b", "Times", 12}},
              "<font face=\"Helvetica\" size=\"9\">a</font><font face=\"Times\" size=\"9\">b</font>"},
             {"a new size", {{"a", "Times", 12}, {"b", "Times", 16}},
              "<font face=\"Times\" size=\"9\">a</font><font face=\"Times\" size=\"12\">b</font>"},
             {"traits on and off",
              {{"a", "Times", 12, Bold | Italic | Underline}, {"b", "Times", 12, Italic}, {"c", "Times", 12}},
              "^[1m^[2m^[4m<font face=\"Times\" size=\"9\">a^[x1m^[x4mb^[x2mc</font>"},
             {"no font at all", {{"plain", {}, 0}}, "plain"},
             {"nothing", {}, ""},
         })
        EXPECT_EQ(wire(c.runs), c.expected) << c.what;
}

TEST(DiscussionMessageTest, TextsTypesCopiesAndTimes)
{
    ModelFixture model;
    PrlUserPtr const anna = PrlUser::initWithID("anna", 0);
    auto const buzz = PrlConversationMessage::conversationMessageOfType(PrlConversationMessage::BuzzMessage);
    // The text comes from the message type alone, as nothing has been set on the message yet.
    EXPECT_EQ(buzz->text(), "<ding>");
    EXPECT_EQ(buzz->plainText(), "<ding>");
    EXPECT_EQ(buzz->description(), "");

    auto const message = PrlConversationMessage::conversationMessageOfType(PrlConversationMessage::TextMessage);
    QTextDocument document("typed");
    message->setAttributedText(document);
    EXPECT_TRUE(message->hasFormatting());
    // Replaces the text and drops the formatting, so from here on text() and plainText() differ:
    // "replaced" against "typed".
    message->setText("replaced");
    EXPECT_FALSE(message->hasFormatting());
    EXPECT_EQ(message->plainText(), "typed") << "the plain text stays";
    message->setSender(anna);
    message->setRecipient(anna);
    message->setMessageHash("h");
    message->setVoxclipID("v");
    message->setStatus(PrlConversationMessage::OfflineStatus);
    // The cast comes before the shift because an int of 32 bits cannot hold the result. The
    // 8589934592 seconds reach the year 2242 checked below, so a timestamp cut to 32 bits would
    // fail the test.
    message->setTimestamp(std::int64_t(1) << 33);  // after 2038
    // The cast back shows that the copy kept its own class and did not become a plain base
    // message. The assertion after it ends the test before a null copy could be used.
    auto const copy = std::dynamic_pointer_cast<PrlConversationMessage>(message->copy());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->text(), "replaced");
    EXPECT_EQ(copy->sender(), anna) << "users are shared";
    EXPECT_EQ(copy->messageHash(), "") << "the hash is not copied";
    EXPECT_EQ(copy->voxclipID(), "v");
    EXPECT_TRUE(copy->isOffline());
    EXPECT_EQ(copy->timeDate().date().year(), 2242);
    EXPECT_EQ(PrlChatMessage::chatMessageOfType(PrlChatMessage::Emote)->status(), 1);

    auto const now = PrlConferenceMessage::conferenceMessage();
    auto const yesterday = PrlConferenceMessage::conferenceMessage();
    // Taken from the other message's own time, less the 86400 seconds of a day, so the test needs
    // no fixed clock. The newer message is expected to show the time alone, the older one to begin
    // with its date.
    yesterday->setTimestamp(now->timestamp() - 86400);
    QLocale const locale = QLocale::system();
    EXPECT_EQ(now->formattedTimestamp(), locale.toString(now->timeDate().toLocalTime().time(), QLocale::ShortFormat));
    EXPECT_TRUE(yesterday->formattedTimestamp().startsWith(
        locale.toString(yesterday->timeDate().toLocalTime().date(), QLocale::ShortFormat)));
    // An earlier message compares below a later one. Comparing with null counts as equal and gives
    // 0.
    EXPECT_LT(yesterday->compareWithDate(now.get()), 0);
    EXPECT_EQ(yesterday->compareWithDate(nullptr), 0);
}

TEST(DiscussionMessageTest, ArchivesHoldTheKeysAndReadBack)
{
    ModelFixture model;
    PrlUserPtr const anna = model.registry.userWithID("anna", 0);
    auto const message = PrlConversationMessage::conversationMessageOfType(PrlConversationMessage::VoxclipMessage);
    message->setSender(anna);
    message->setRecipient(anna);
    message->setText("hi");
    message->setVoxclipHash("vh");
    // Given a value on purpose: with an empty hash, the check for an empty one after reading back
    // would show nothing.
    message->setMessageHash("never archived");
    // Larger than 2147483647, the highest signed 32-bit value, so the check below also shows that
    // the archive keeps the full width of the timestamp.
    message->setTimestamp(4102444800);  // 2100
    QString error;
    QByteArray const archive = appframe::KeyedArchiver::archivedData(appframe::CodablePtr(message), &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    // The message refers to users, so the list joins the classes of an archived user with the
    // message class itself.
    auto const classes = appframe::KeyedUnarchiver::AllowedClasses(PrlUser::archiveClasses()).add<PrlConversationMessage>();
    auto const back = appframe::KeyedUnarchiver::unarchiveObject<PrlConversationMessage>(archive, classes, &error);
    ASSERT_TRUE(back) << error.toStdString();
    EXPECT_EQ(back->text(), "hi");
    EXPECT_EQ(back->plainText(), "hi");
    EXPECT_EQ(back->type(), PrlConversationMessage::VoxclipMessage);
    // Compares by value, because reading back need not give the same object. The first half keeps
    // a missing sender from being dereferenced.
    EXPECT_TRUE(back->sender() && back->sender()->isEqual(*anna));
    EXPECT_EQ(back->voxclipHash(), "vh");
    EXPECT_EQ(back->messageHash(), "");
    EXPECT_EQ(back->timestamp(), 4102444800);
    EXPECT_TRUE(back->recipientIdentity()->isEqual(*anna->identity()));
}

TEST(RoomIdentityTest, RoomsAreNamedAndComparedWithoutTheirSpace)
{
    // The text splits at the colon into the join name "Room" and the space ID 17. Without a colon,
    // as in "Lobby", the space ID is 0.
    PrlChatRoomIdentityPtr const room = PrlChatRoomIdentity::initWithString("Room:17");
    EXPECT_EQ(room->joinName(), "Room");
    EXPECT_EQ(room->spaceID(), 17u);
    EXPECT_EQ(room->stringValue(), "Room:17");
    EXPECT_EQ(PrlChatRoomIdentity::initWithString("Lobby")->spaceID(), 0u);
    EXPECT_TRUE(PrlChatRoomIdentity::identityWithJoinName("room", 3)->isEqual(*room)) << "the space ID takes no part";
    // The two rooms count as equal although case and space ID differ, so their hashes have to
    // match as well; otherwise a hashed container could hold both.
    EXPECT_EQ(PrlChatRoomIdentity::identityWithJoinName("room", 3)->hash(), room->hash());
    PrlRoomIdentityPtr const party = PrlRoomIdentity::identityWithRoomName("Party");
    EXPECT_EQ(party->userID(), "Party");
    EXPECT_EQ(party->cloudType(), 0);
    // Normalizing a room identity returns the very same object, so the addresses are compared.
    EXPECT_EQ(party->normalizedIdentity().get(), party.get());
}

TEST(IdentityBridgingTest, IdentitiesCrossToTheProtocolAndBack)
{
    ModelFixture model;
    // The second ID goes beyond ASCII, which shows that the name passes through UTF-8 and back
    // without loss.
    for (auto const& [id, cloud] : std::vector<std::pair<QString, int>>{{"abc", 2}, {"jörg.東京", 0}, {"x", 9}}) {
        PrlUserPtr const user = PrlUser::initWithID(id, cloud);
        NyxSharedPtr<KALOIdentity> const protocol = user->KALOIdentity();
        EXPECT_EQ(UTF8Text(NyxSharedPtr<KALOIdentity const>(protocol)->username()), id.toStdString());
        EXPECT_EQ(protocol->cloud(), cloud);
        // The first identity is still held here, so the second cannot have been given the same
        // address by reuse.
        EXPECT_NE(protocol.get(), user->KALOIdentity().get()) << "a new identity on every call";
        PrlIdentityPtr const back = PrlIdentity::identityWithKALOIdentity(protocol);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->userID(), id);
        EXPECT_EQ(back->cloudType(), cloud);
    }
    // An empty name and a null identity both yield nothing, in the direct conversion as well as in
    // the registry.
    EXPECT_FALSE(PrlIdentity::identityWithKALOIdentity(KALOIdentity::make("")));
    EXPECT_FALSE(PrlIdentity::identityWithKALOIdentity({}));
    EXPECT_FALSE(model.registry.userWithKALOIdentity(KALOIdentity::make("")));
    EXPECT_FALSE(model.registry.userWithKALOIdentity({}));
    // The registry ignores case, so both spellings lead to the same user.
    EXPECT_EQ(model.registry.userWithKALOIdentity(KALOIdentity::make("Anna")),
              model.registry.userWithKALOIdentity(KALOIdentity::make("anna")));
}
