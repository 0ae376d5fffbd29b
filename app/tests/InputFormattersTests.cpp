// The input formatters typed into through a line edit, their proposals and beeps, the user
// cells' conversion between text and identity, and the icon-and-text layout.

#include <gtest/gtest.h>

#include <QTest>

#include "app/UI/PrlIconAttributedString.h"
#include "app/UI/PrlInputFormatters.h"
#include "app/UI/PrlUserTextField.h"
#include "app/Users/PrlUser.h"
#include "app/tests/ControlsFixture.h"

namespace {

// Checks the formatters that judge text while it is typed and convert between text and identities,
// and the text that joins an icon with a name. Partial texts go first to the formatter alone and
// then key by key through a line edit, which shows how the two share the beeping. The beep handler
// is program-wide: a counter installs itself for its lifetime and clears the handler when
// destroyed, so counters must follow one another and not overlap.
struct BeepCounter {
    int beeps = 0;
    BeepCounter() { appframe::setBeepHandler([this] { ++beeps; }); }
    ~BeepCounter() { appframe::setBeepHandler(nullptr); }
};

struct PopUpFormatter : ::testing::Test, ControlsFixture {};

// The text a line edit with the formatter shows after `before` and then the typed keys.
QString afterTyping(std::shared_ptr<appframe::Formatter const> formatter, QString const& before, QString const& typed)
{
    appframe::TextField field;
    field.setFormatter(std::move(formatter));
    field.setText(before);
    // Keys go in at the cursor, so it is placed behind the old text; an exclamation mark typed
    // after "bob" is judged as "bob!".
    field.setCursorPosition(static_cast<int>(before.size()));
    QTest::keyClicks(&field, typed);
    return field.text();
}

} // namespace

TEST(InputFormatters, PartialTextsAndProposals)
{
    QString const a255(255, u'a'), a120(120, u'a');
    // The pair takes units 255 and 256, so a cut at 255 would split it; the proposal therefore
    // ends at 254.
    QString const surrogate = QString(254, u'x') + QString::fromUtf8("\xF0\x9F\x98\x80");  // 256 units
    struct Case {
        char const* what;
        std::shared_ptr<appframe::Formatter const> formatter;
        QString partial;
        bool valid;
        QString proposal;  // null: none
    };
    auto const length = std::make_shared<PrlMaxLengthFormatter>();
    auto const user = std::make_shared<PrlUserFormatter>();
    // For user IDs the length is judged before the characters: 121 capitals come back as 120
    // capitals, not as small letters. Within the limit, capitals are lowered and unfit characters
    // dropped, and when nothing is left there is no proposal.
    Case const cases[] = {
        {"255 characters fit", length, a255, true, {}},
        {"256 are cut to 255", length, a255 + u'b', false, a255},
        {"a cut never halves a surrogate pair", length, surrogate, false, QString(254, u'x')},
        {"100000 characters are cut", length, QString(100000, u'z'), false, QString(255, u'z')},
        {"control characters count like any other", length, QStringLiteral("a\x01\x7f"), true, {}},
        {"empty user ID", user, QString(), true, {}},
        {"lower-case ID", user, QStringLiteral("bob_1+x@y.z- q"), true, {}},
        {"capital becomes small", user, QStringLiteral("A"), false, QStringLiteral("a")},
        {"exclamation mark removed", user, QStringLiteral("bob!"), false, QStringLiteral("bob")},
        {"nothing left: no proposal", user, QStringLiteral("!"), false, {}},
        {"right-to-left mark removed", user, QString::fromUtf8("bo\u200Fb"), false, QStringLiteral("bob")},
        {"121 characters cut as they are", user, a120 + u'A', false, a120},
        {"121 capitals cut without cleaning", user, QString(121, u'A'), false, QString(120, u'A')},
    };
    for (Case const& c : cases) {
        BeepCounter counter;
        QString proposal;
        EXPECT_EQ(c.formatter->isPartialStringValid(c.partial, &proposal), c.valid) << c.what;
        EXPECT_EQ(proposal, c.proposal) << c.what;
        // Qt compares a null string equal to an empty one, so the comparison above cannot tell a
        // missing proposal from an empty one.
        EXPECT_EQ(proposal.isNull(), c.proposal.isNull()) << c.what;
        EXPECT_EQ(counter.beeps, !c.valid && !c.proposal.isNull() ? 1 : 0) << c.what << ": a proposal beeps here";
    }
}

TEST(InputFormatters, TypingIntoFieldsBeepsOncePerRefusal)
{
    auto const user = std::make_shared<PrlUserFormatter>();
    struct Case {
        QString before, typed, shown;
        int beeps;
    };
    // The beep comes from the formatter when it has a proposal, as for "A", and from the field
    // when there is none, as for a lone "!", so a refusal sounds once either way.
    Case const cases[] = {
        {{}, QStringLiteral("A"), QStringLiteral("a"), 1},
        {QStringLiteral("bob"), QStringLiteral("!"), QStringLiteral("bob"), 1},
        {{}, QStringLiteral("!"), QString(), 1},
        {QStringLiteral("al"), QStringLiteral("ice"), QStringLiteral("alice"), 0},
    };
    for (Case const& c : cases) {
        BeepCounter counter;
        EXPECT_EQ(afterTyping(user, c.before, c.typed), c.shown) << c.before.toStdString() << "+" << c.typed.toStdString();
        EXPECT_EQ(counter.beeps, c.beeps) << c.typed.toStdString();
    }
    BeepCounter counter;
    appframe::TextField field;
    field.setFormatter(user);
    field.setText(QStringLiteral("bob"));
    QTest::keyClick(&field, Qt::Key_Backspace);
    EXPECT_EQ(field.text(), "bo") << "deleting is accepted";
    EXPECT_EQ(counter.beeps, 0);

    // The C locale makes the point the decimal sign. Only the x is refused and typing goes on
    // behind "12", so the counter, still at 0, ends at 1.
    auto const numbers = std::make_shared<PrlNumberFormatter>(QLocale::c());
    EXPECT_EQ(afterTyping(numbers, {}, QStringLiteral("12x.5")), "12.5");
    EXPECT_EQ(counter.beeps, 1);
}

TEST_F(PopUpFormatter, ConvertsThroughItsCell)
{
    PrlUserPopUpTextFormatter loose;
    QVariant value;
    ASSERT_TRUE(loose.getObjectValue(&value, QStringLiteral("bob")));
    ASSERT_TRUE(value.value<PrlIdentityPtr>());
    EXPECT_EQ(value.value<PrlIdentityPtr>()->cloudType(), 0) << "without a cell: the own network";
    EXPECT_TRUE(loose.attributedStringForObjectValue(value).isEmpty());
    // The conversion succeeds and must overwrite the identity the earlier call left in the
    // variable.
    EXPECT_TRUE(loose.getObjectValue(&value, QString()));
    EXPECT_FALSE(value.isValid()) << "an empty text is no identity";

    PrlUserTextFieldCell cell;
    cell.popup().removeAllItems();
    cell.popup().addItem(QStringLiteral("Live"), 2);
    cell.popup().setCloudType(2);
    PrlUserPopUpTextFormatter const& bound = *cell.formatter();
    // The network chosen in the pop-up goes into the identity, "bob" becoming "bob:2", but not
    // back into its text. A plain string passes unchanged, even with a network in it, and a user
    // gives its ID.
    ASSERT_TRUE(bound.getObjectValue(&value, QStringLiteral("bob")));
    EXPECT_EQ(value.value<PrlIdentityPtr>()->stringValue(), "bob:2");
    EXPECT_EQ(bound.stringForObjectValue(value), "bob");
    EXPECT_EQ(bound.stringForObjectValue(QStringLiteral("ann:9")), "ann:9");
    EXPECT_EQ(bound.stringForObjectValue(QVariant::fromValue(PrlUser::initWithID("carl", 1))), "carl");
    EXPECT_EQ(bound.stringForObjectValue({}), "");

    EXPECT_TRUE(bound.attributedStringForObjectValue(value).isEmpty()) << "the text field cell asks for plain text";
    cell.setUseAttributedString(true);
    appframe::AttributedString const icon = bound.attributedStringForObjectValue(value);
    // U+FFFC is the character that holds an attachment's place in a text, so index 0 carries the
    // image's offset and index 1, the space, that of the text.
    EXPECT_EQ(icon.string(), QString(QChar(0xFFFC)) + " bob");
    EXPECT_EQ(icon.attributesAt(0).baselineOffset, -3);
    EXPECT_EQ(icon.attributesAt(1).baselineOffset, 2);
    EXPECT_TRUE(bound.attributedStringForObjectValue(QStringLiteral("bob")).isEmpty()) << "a string has no icon form";

    // A formatter points back to its cell; if the copy kept the old pointer, it would convert with
    // the network chosen in the other cell.
    PrlUserTextFieldCell const copy(cell);
    EXPECT_EQ(copy.formatter()->cell(), &copy) << "a copied cell binds its own formatter";
    EXPECT_EQ(cell.formatter()->cell(), &cell);
}

TEST(IconAttributedString, LaysOutImageSpaceAndText)
{
    QImage big(32, 32, QImage::Format_ARGB32);
    big.fill(Qt::red);
    PrlIconAttributedString made(QStringLiteral("abc"), big);
    appframe::AttributedString const text = made.attributedString();
    ASSERT_EQ(text.length(), 5);
    EXPECT_EQ(text.string().mid(1), " abc");
    EXPECT_EQ(text.attributesAt(0).baselineOffset, -3);
    EXPECT_EQ(text.attributesAt(0).attachmentSize, QSize(16, 16)) << "shown at the icon size";
    for (int at = 1; at < 5; ++at)
        EXPECT_EQ(text.attributesAt(at).baselineOffset, 2) << at;
    EXPECT_EQ(made.icon().size(), QSize(32, 32)) << "the image itself stays as it is for its other holders";
    EXPECT_EQ(big.size(), QSize(32, 32));

    // Filled through the setters, it gets neither the icon size nor the offsets: the image shows
    // at its own 32 × 32 on the baseline.
    PrlIconAttributedString plain;
    plain.setText(QStringLiteral("x"));
    plain.setIcon(big);
    EXPECT_EQ(plain.attributedString().attributesAt(0).attachmentSize, QSize(32, 32));
    EXPECT_EQ(plain.attributedString().attributesAt(0).baselineOffset, 0);

    // A null image is replaced by a blank one of 16 × 16, so the text still has an attachment of
    // icon size before it.
    PrlIconAttributedString blank(QStringLiteral("y"), QImage());
    appframe::AttributedString const withBlank = blank.attributedString();
    EXPECT_EQ(withBlank.attributesAt(0).attachment.size(), QSize(16, 16));
    EXPECT_EQ(blank.icon().size(), QSize(16, 16)) << "the blank image stays the icon";
}
