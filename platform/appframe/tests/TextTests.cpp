/*
 * Checks attributed strings, the text view and the font manager by comparing strings, runs,
 * delegate calls and drawn pixels. An attributed string is a text divided into runs of equal
 * attributes, and small helpers build such runs for a trip through a QTextDocument and back. The
 * text view is typed into and pasted into as a real widget, whose delegate or formatter can turn
 * an edit down before it lands. A font picked in the panel reaches the application's delegate as
 * an action, and the delegate asks the font manager to convert the font it holds. The beep handler
 * and the application's delegate outlast a test, so the tests that set them also reset them.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <QVBoxLayout>

#include "platform/appframe/Application.h"
#include "platform/appframe/AttributedString.h"
#include "platform/appframe/Fonts.h"
#include "platform/appframe/TextView.h"
#include "platform/appframe/testing/AppTesting.h"

using namespace appframe;

namespace {

QImage picture(QColor colour, QSize size = {32, 32})
{
    QImage image(size, QImage::Format_ARGB32);
    // A QImage made from a size alone has undefined pixels. Filling it makes two pictures of one
    // colour compare equal, which the run comparison depends on.
    image.fill(colour);
    return image;
}

TextAttributes with(std::function<void(TextAttributes&)> const& set)
{
    // Starts from the default attributes, so a run in a test names only what differs from them.
    TextAttributes attributes;
    set(attributes);
    return attributes;
}

QFont font(QString const& family, double size, bool bold = false, bool italic = false)
{
    QFont font(family);
    font.setPointSizeF(size);
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

} // namespace

TEST(AttributedString, GoesThroughATextDocumentAndBackWithItsAttributes)
{
    // Seven runs in all: plain, bold, red, underlined, link, picture and raised. The line break in
    // the last one does not split it.
    AttributedString runs(QStringLiteral("plain "));
    runs.append(AttributedString("bold ", with([](auto& a) { a.font = font("Sans", 14, true); })));
    runs.append(AttributedString("red ", with([](auto& a) { a.color = QColor(200, 0, 0); })));
    runs.append(AttributedString("under ", with([](auto& a) { a.underline = true; })));
    runs.append(AttributedString("link", with([](auto& a) { a.link = QUrl("https://orvane.example/a b"); })));
    runs.append(AttributedString::withAttachment(picture(Qt::blue), {16, 16}));
    runs.append(AttributedString(" raised\nnext line", with([](auto& a) { a.baselineOffset = 2; })));

    // Two pieces with equal attributes join on append, so this counts as one run.
    AttributedString adjacent("same ", with([](auto& a) { a.color = Qt::green; }));
    adjacent.append(AttributedString("colour", with([](auto& a) { a.color = Qt::green; })));

    AttributedString icon = AttributedString::withAttachment(picture(Qt::red), {16, 16});
    // The new attributes start from the defaults, so the picture and its size are named again;
    // without them the value would describe a character with no attachment.
    icon.setAttributes(0, 1, with([](auto& a) {
        a.attachment = picture(Qt::red);
        a.attachmentSize = {16, 16};
        a.baselineOffset = -3;
    }));
    // The picture takes up one character, so with the four of " abc" the length is 5. The offsets
    // -3 and 2 meet between index 0 and index 1.
    icon.append(AttributedString(" abc", with([](auto& a) { a.baselineOffset = 2; })));

    struct Case {
        char const* name;
        AttributedString text;
        std::size_t runs;
    } const cases[] = {
        {"empty", AttributedString(), 0},
        {"plain", AttributedString("just text"), 1},
        {"every attribute", runs, 7},
        {"adjacent equal runs", adjacent, 1},
        {"icon before a text", icon, 2},
        {"italic", AttributedString("it", with([](auto& a) { a.font = font("Serif", 11, false, true); })), 1},
    };
    for (Case const& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(each.text.runs().size(), each.runs);
        // A new document for each case, so no formats are left over from the one before.
        QTextDocument document;
        each.text.toTextDocument(document);
        EXPECT_EQ(document.toPlainText(), each.text.string());
        AttributedString const back = AttributedString::fromTextDocument(document);
        EXPECT_EQ(back.string(), each.text.string());
        // Stops the test on a mismatch, since the loop below uses one index for both lists.
        ASSERT_EQ(back.runs().size(), each.text.runs().size());
        for (std::size_t run = 0; run < back.runs().size(); ++run) {
            SCOPED_TRACE(run);
            EXPECT_TRUE(back.runs()[run] == each.text.runs()[run]);
        }
    }
    EXPECT_EQ(icon.length(), 5);
    EXPECT_EQ(icon.attributesAt(0).baselineOffset, -3);
    EXPECT_EQ(icon.attributesAt(4).baselineOffset, 2);
}

TEST(AttributedString, EditsKeepTheAttributesOfWhatStays)
{
    AttributedString text("Hello ", with([](auto& a) { a.underline = true; }));
    text.append(AttributedString("world"));
    // Takes out the four characters from index 4, "o wo", and puts "-" there, which leaves "Hell",
    // "-" and "rld". The cut crosses the border between the two old runs, and each remainder keeps
    // its own attributes.
    text.replaceCharacters(4, 4, AttributedString("-", with([](auto& a) { a.color = Qt::blue; })));
    EXPECT_EQ(text.string(), "Hell-rld");
    ASSERT_EQ(text.runs().size(), 3u);
    EXPECT_TRUE(text.attributesAt(3).underline);
    EXPECT_EQ(text.attributesAt(4).color, QColor(Qt::blue));
    EXPECT_FALSE(text.attributesAt(5).underline);
    // Three characters from index 3 take one from each run.
    AttributedString const part = text.substring(3, 3);
    EXPECT_EQ(part.string(), "l-r");
    EXPECT_EQ(part.runs().size(), 3u);
    text.changeAttributes(0, text.length(), [](TextAttributes& each) { each.color = Qt::blue; });
    EXPECT_EQ(text.runs().size(), 2u);  // the underlined part, and the rest, now alike
    // A length beyond the end is cut off: only two characters are left from index 6 of "Hell-rld".
    EXPECT_EQ(text.substring(6, 99).string(), "ld");
}

namespace {

// Refuses edits that would put a digit in the text, and records what it was asked.
struct DigitRefuser : TextViewDelegate {
    bool shouldChangeText(TextView&, int start, int length, QString const& replacement) override
    {
        // Written as start+length:replacement, so "3+1:" is the deletion of one character at index
        // 3.
        asked << QStringLiteral("%1+%2:%3").arg(start).arg(length).arg(replacement);
        // A replacement is taken or refused as a whole. A deletion has an empty replacement, so it
        // passes.
        return !std::ranges::any_of(replacement, [](QChar c) { return c.isDigit(); });
    }
    bool doCommandBySelector(TextView&, std::string_view selector) override
    {
        commands << QString::fromUtf8(selector.data(), selector.size());
        // Claims only this command; any other is recorded and answered with false.
        return selector == "cancelOperation:";
    }
    QStringList asked, commands;
};

struct Changer : ApplicationDelegate {
    QFont font = QFont("Serif");
    // The cast is unchecked, so this action may only be sent by the font manager. It converts the
    // font held here and not the manager's selection, so repeated changes add up.
    void changeFont(Sender sender) { font = static_cast<FontManager*>(sender)->convertFont(font); }
    // Maps the action's name to the method; actionTable() hands the table to the code that looks
    // for a responder.
    static inline ActionTable<Changer> const actions{{"changeFont:", &Changer::changeFont}};

protected:
    ActionTableBase const* actionTable() const override { return &actions; }
};

// A target that counts how often "send:" reaches it.
struct Sent : Responder {
    int sent = 0;
    void send(Sender) { ++sent; }
    static inline ActionTable<Sent> const actions{{"send:", &Sent::send}};

protected:
    ActionTableBase const* actionTable() const override { return &actions; }
};

} // namespace

TEST(TextView, TheDelegateMayRefuseEachEdit)
{
    DigitRefuser refuser;
    TextView view;
    view.setDelegate(&refuser);
    view.show();
    // The "1" is refused at position 2, so the "c" after it is asked for at position 2 as well.
    QTest::keyClicks(&view, "ab1c");
    EXPECT_EQ(view.string(), "abc");
    EXPECT_EQ(refuser.asked, (QStringList{"0+0:a", "1+0:b", "2+0:1", "2+0:c"}));

    QApplication::clipboard()->setText("x2");
    // A paste is put to the delegate too. The digit in "x2" has the whole text refused, so the "x"
    // does not land either.
    view.paste();
    EXPECT_EQ(view.string(), "abc");
    EXPECT_FALSE(view.insertText("9"));
    // insertText() tells whether the text went in. The "d" makes "abcd", and Backspace then asks
    // to delete the character at index 3.
    EXPECT_TRUE(view.insertText("d"));
    QTest::keyClick(&view, Qt::Key_Backspace);
    EXPECT_EQ(refuser.asked.last(), "3+1:");
    EXPECT_EQ(view.string(), "abc");

    QTest::keyClick(&view, Qt::Key_Escape);
    // The list holds this one entry, so the Backspace before it was not offered as a command.
    EXPECT_EQ(refuser.commands, QStringList{"cancelOperation:"});
}

TEST(TextView, TypesInItsTypingAttributesAndUndoesAsGrouped)
{
    TextView view;
    view.show();
    TextAttributes typing;
    typing.color = QColor(10, 20, 200);
    typing.underline = true;
    view.setTypingAttributes(typing);
    // Five key presses with the same typing attributes end up in a single run.
    QTest::keyClicks(&view, "hello");
    AttributedString const typed = view.attributedString();
    ASSERT_EQ(typed.runs().size(), 1u);
    EXPECT_EQ(typed.attributesAt(0).color, typing.color);
    EXPECT_TRUE(typed.attributesAt(0).underline);
    QImage const shot = view.viewport()->grab().toImage();
    // Counts pixels with blue above 150 and red below 90. The typing colour has 200 and 10; white
    // fails on its red and black on its blue. The margins let some blended edge pixels count too.
    int inColour = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            inColour += shot.pixelColor(x, y).blue() > 150 && shot.pixelColor(x, y).red() < 90;
    EXPECT_GT(inColour, 20) << "the typed text is drawn in the typing colour";

    // The five typed letters go in one step, and redo brings them back in one.
    view.undo();
    EXPECT_EQ(view.string(), "");
    view.redo();
    // Both insertions become one undo step, so the undo below removes " big world" at once and
    // leaves "hello".
    view.groupUndo([&] {
        view.insertText(" big");
        view.insertText(" world");
    });
    EXPECT_EQ(view.string(), "hello big world");
    view.undo();
    EXPECT_EQ(view.string(), "hello");
    // Drops the steps but keeps the text. The typing of "hello" could otherwise still be undone.
    view.clearUndo();
    view.undo();
    EXPECT_EQ(view.string(), "hello");
}

TEST(TextView, AFormatterLimitsTheTextAndAFieldEditorSendsOnReturn)
{
    struct Limit : Formatter {
        QString stringForObjectValue(QVariant const& value) const override { return value.toString(); }
        bool getObjectValue(QVariant* value, QString const& text) const override
        {
            *value = text;
            return true;
        }
        // Counts UTF-8 bytes, not characters, so a letter such as "é" uses two of the four. "abcd"
        // just fits; the "e" would make five, is refused and causes the one beep.
        bool isPartialStringValid(QString const& partial, QString*) const override { return partial.toUtf8().size() <= 4; }
    };
    int beeps = 0;
    // Holds a reference to the local counter, so the handler has to be cleared before the test
    // returns.
    setBeepHandler([&] { ++beeps; });
    // Declared before the field, so the target outlives the view that points to it.
    Sent sent;
    TextView field;
    field.setFieldEditor(true);
    field.setFormatter(std::make_shared<Limit>());
    field.setTarget(&sent);
    field.setAction("send:");
    field.show();
    QTest::keyClicks(&field, "abcde");
    EXPECT_EQ(field.string(), "abcd");
    EXPECT_EQ(beeps, 1);
    // In a field editor Return sends the action and puts no line break in the text.
    QTest::keyClick(&field, Qt::Key_Return);
    EXPECT_EQ(field.string(), "abcd");
    EXPECT_EQ(sent.sent, 1);
    // Makes room for the paste: with "abcd" still there, the three further bytes would go over the
    // formatter's limit.
    field.clear();
    QApplication::clipboard()->setText("a\nb");
    field.paste();
    // A field editor holds one line, so the pasted line break becomes a space.
    EXPECT_EQ(field.string(), "a b");
    setBeepHandler({});
}

// A text view passes Tab and Shift+Tab on to the focus chain as every control does; Ctrl+Tab
// types a tab, except in a field editor.
TEST(TextView, TabAndShiftTabMoveTheFocusOnAndCtrlTabTypesATab)
{
    struct Case {
        char const* what;
        bool fieldEditor;
        // Qt delivers Shift+Tab as Key_Backtab with the Shift modifier, not as Key_Tab, hence the
        // key in that row.
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int focused;  // 0 the field before, 1 the view, 2 the button after
        char const* typed;
    } const cases[] = {
        {"Tab", false, Qt::Key_Tab, {}, 2, ""},
        {"Shift+Tab", false, Qt::Key_Backtab, Qt::ShiftModifier, 0, ""},
        {"Ctrl+Tab", false, Qt::Key_Tab, Qt::ControlModifier, 1, "\t"},
        {"Tab in a field editor", true, Qt::Key_Tab, {}, 2, ""},
        {"Ctrl+Tab in a field editor", true, Qt::Key_Tab, Qt::ControlModifier, 1, ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget window;
        auto* const layout = new QVBoxLayout(&window);
        auto* const before = new QLineEdit;
        auto* const view = new TextView;
        auto* const after = new QPushButton("After");
        // The order of adding fixes the focus chain: line edit, text view, button.
        for (QWidget* widget : std::initializer_list<QWidget*>{before, view, after})
            layout->addWidget(widget);
        view->setFieldEditor(c.fieldEditor);
        window.show();
        window.activateWindow();
        // focusWidget() is null while no window of the application is active, so the key presses
        // wait for that.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        view->setFocus();
        QTest::keyClick(view, c.key, c.modifiers);
        // In the order that Case::focused counts in.
        QWidget* const widgets[] = {before, view, after};
        EXPECT_EQ(QApplication::focusWidget(), widgets[c.focused]);
        EXPECT_EQ(view->string(), QString::fromUtf8(c.typed));
    }
}

TEST(FontManager, ConvertsTraitsAndSendsThePanelsChoice)
{
    FontManager& fonts = FontManager::shared();
    QFont const base = fonts.fontWithFamily("Sans", 0, 5, 12);
    EXPECT_EQ(base.pointSizeF(), 12);
    // The traits to add, those to remove afterwards, and the full set expected at the end.
    struct Case {
        int add, remove, traits;
    } const cases[] = {
        {BoldFontMask, 0, BoldFontMask},
        {ItalicFontMask, 0, ItalicFontMask},
        {BoldFontMask | ItalicFontMask, 0, BoldFontMask | ItalicFontMask},
        {BoldFontMask | ItalicFontMask, BoldFontMask, ItalicFontMask},
        {0, ItalicFontMask, 0},
    };
    for (Case const& each : cases) {
        SCOPED_TRACE(each.traits);
        // Adding comes first, so the fourth row really takes bold away from a bold italic font and
        // keeps the italic. The last row expects no traits at all, so it also shows that the base
        // font has none.
        QFont const converted = fonts.convertFontToNotHaveTrait(fonts.convertFontToHaveTrait(base, each.add), each.remove);
        EXPECT_EQ(fonts.traitsOfFont(converted), each.traits);
        EXPECT_EQ(converted.pointSizeF(), 12);
    }
    // The third argument matters as well: 9 gives a bold font where the base font's 5 gave a plain
    // one.
    EXPECT_EQ(fonts.traitsOfFont(fonts.fontWithFamily("Sans", 0, 9, 10)), BoldFontMask);

    Changer changer;
    // Makes the changer reachable for "changeFont:", which the font manager sends without naming a
    // target here.
    Application::shared().setDelegate(&changer);
    fonts.setSelectedFont(base);
    fonts.orderFrontFontPanel();
    QFont const chosen = fonts.convertFontToSize(fonts.convertFontToHaveTrait(base, BoldFontMask), 20);
    // Stands for the user's pick in the panel. The changer's font takes on the size of 20, and the
    // manager's selected font follows the converted one.
    fonts.fontPanel()->setCurrentFont(chosen);
    EXPECT_EQ(changer.font.pointSizeF(), 20);
    EXPECT_EQ(fonts.selectedFont(), changer.font);
    fonts.fontPanel()->hide();

    // A trait added from a menu keeps the rest of each font.
    fonts.addFontTrait(ItalicFontMask);
    EXPECT_TRUE(changer.font.italic());
    EXPECT_EQ(changer.font.pointSizeF(), 20);
    // Sends the same action as before, but now convertFont() takes italic away. The conversion
    // thus depends on the call that sent it, not on the action's name.
    fonts.removeFontTrait(ItalicFontMask);
    EXPECT_FALSE(changer.font.italic());
    // The changer is a local of this test and must not stay behind as the delegate.
    Application::shared().setDelegate(nullptr);
}
