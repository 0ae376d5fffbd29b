// The markup processor against hostile markup: its HTML may hold nothing but the allowed spans,
// anchors and line breaks; and the transcript preview.

#include <gtest/gtest.h>

#include "app/Alerts/PrlNotifier.h"
#include "app/Conversations/Model/PrlDiscussionMessage.h"
#include "app/Conversations/Model/PrlLProcessor.h"
#include "app/Conversations/Model/PrlMessagesTransformer.h"
#include "testing/app/SafeMarkup.h"

namespace {

// Opens each formatting code of the markup, as in esc[1m for bold on, esc[x1m for bold off and
// esc[#ff0000m for a colour.
QChar const esc(0x1B);

::testing::AssertionResult onlyAllowedMarkup(QString const& html)
{
    // An empty description means that the HTML passed; otherwise the text names the breach and
    // ends up in the test's failure message.
    QString const breach = safe_markup::breach(html);
    if (breach.isEmpty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << breach.toStdString();
}

// The check that the tests and the fuzz target make of the HTML catches each way out of it.
TEST(LProcessorTests, TheSafetyCheckRefusesHTMLThatBreaksThePromise)
{
    // Each entry breaks the promise in its own way: a foreign element, an extra attribute, a style
    // property or link scheme that is not allowed, a bare quote, angle bracket or ampersand. The
    // last begins with allowed elements, so a check that stops early would miss its open end.
    char const* const unsafe[] = {
        "<script>alert(1)</script>",
        "<span onclick=\"x()\">a</span>",
        "<span style=\"background: url(x)\">a</span>",
        "<span style=\"color: red; position: fixed\">a</span>",
        "<a href=\"javascript:alert(1)\">a</a>",
        "<a href=\"http://x/\" onmouseover=\"y\">a</a>",
        "<a href=\"data:text/html,x\">a</a>",
        "<img src=x>",
        "text \" onload=\"x",
        "a < b",
        "a > b",
        "AT&T",
        "<br /><span style=\"font-weight: bold\">unclosed <",
    };
    for (char const* html : unsafe)
        EXPECT_FALSE(onlyAllowedMarkup(QString::fromUtf8(html))) << html;
    EXPECT_TRUE(onlyAllowedMarkup("<span style=\"font-weight: bold; color: #00ff00; font-family: 'Grüße 2'\">a &amp; b "
                                  "&lt;&#39;</span><br />"
                                  "<a href=\"mailto:x@y.example\">mailto:x@y.example</a>"));
}

TEST(LProcessorTests, HostileMarkupBecomesHTMLWithOnlyTheAllowedElements)
{
    // Besides foreign elements and attributes, the entries hold malformed input: tags cut off in
    // the middle, quotes that end too soon, codes with bad digits, with a number too long for an
    // int or with no end at all, control characters, and closing tags that nothing opened.
    QString const hostile[] = {
        "<script>alert(1)</script>",
        "<style>body{display:none}</style>",
        "<img src=x onerror=alert(1)>",
        "<b onclick=\"alert(1)\">bold</b>",
        "<a href=\"javascript:alert(1)\">x</a> javascript:alert(1)",
        "<font face=\"Ar'ial\"; x:expression(alert(1))\" size=\"9\" color=\"red;background:url(x)\">f</font>",
        "<font face='\"><script>x</script>' size=3>g</font>",
        "<b><i><u>nested</b> open <font",
        "<<<>>>&&&\"\"''",
        QString(esc) + "[1mbold" + esc + "[x1m " + esc + "[#ff00zzm" + esc + "[" + esc,
        QString(esc) + "[#12345" + esc + "[9999999999999999m" + esc,
        "http://a.example/?q=\"><script>&x=1 https://b.example/' mailto:x@y.example",
        "hTTp://case.example/path) and http:// and http://x\"onmouseover=\"y",
        QString("ctl") + QChar(0) + QChar(7) + QChar(0x1F) + "\r\n\tend",
        "</span></a><br /><span style=\"color:red\">",
    };
    PrlLProcessor processor;
    for (QString const& markup : hostile) {
        processor.setFlags(PrlLProcessor::LinkAddresses | PrlLProcessor::FormatSpans | PrlLProcessor::SmileyPictures);
        // The smileys are appended so that pictures are also made in whatever state the markup
        // leaves behind, such as after an unfinished font tag.
        QString const html = processor.HTMLize(markup + " >:) :'(");
        EXPECT_TRUE(onlyAllowedMarkup(html)) << markup.toStdString() << "\n -> " << html.toStdString();
        processor.setFlags(PrlLProcessor::LinkAddresses | PrlLProcessor::FormatSpans);
        QString const plain = processor.plainText(markup);
        // Broken codes have no meaning to keep, but their escape character must still be gone from
        // the plain text, as must a null character.
        EXPECT_FALSE(plain.contains(esc)) << markup.toStdString();
        EXPECT_FALSE(plain.contains(QChar(0))) << markup.toStdString();
    }
}

TEST(LProcessorTests, FormattingBecomesSpansAndAddressesAnchors)
{
    struct Case {
        QString markup;
        QString html;
        QString plain;
    };
    // Each row gives the expected HTML and plain text. A full stop after an address stays outside
    // the anchor; an unknown tag is shown as text; a code without its end loses just the escape
    // character, so esc[1 becomes [1. The \x01 literal is split before the b because a hex escape
    // takes in every hex digit that follows: unsplit, it would be the escape character itself.
    Case const cases[] = {
        {"a < b & \"c\"", "a &lt; b &amp; &quot;c&quot;", "a < b & \"c\""},
        {QString(esc) + "[1mbold" + esc + "[x1m plain", "<span style=\"font-weight: bold;\">bold</span> plain", "bold plain"},
        {QString(esc) + "[#ff0000m" + "<font face=\"Helvetica\" size=\"9\">red</font>",
         "<span style=\"color: #ff0000; font-family: 'Helvetica'; font-size: 12pt;\">red</span>", "red"},
        {"<i>it</i><u>un</u>", "<span style=\"font-style: italic;\">it</span><span style=\"text-decoration: underline;\">un</span>", "itun"},
        {"see http://x.example/a?b=1&c=2.", "see <a href=\"http://x.example/a?b=1&amp;c=2\">http://x.example/a?b=1&amp;c=2</a>.",
         "see http://x.example/a?b=1&c=2."},
        {"mail mailto:a@b.example now", "mail <a href=\"mailto:a@b.example\">mailto:a@b.example</a> now", "mail mailto:a@b.example now"},
        {"<blink>x</blink>", "&lt;blink&gt;x&lt;/blink&gt;", "<blink>x</blink>"},
        {"one\ntwo", "one<br />two", "one\ntwo"},
        {"a\tb > c", "a\tb &gt; c", "a\tb > c"},
        {QString(esc) + "[1", "[1", "[1"},
        {QString::fromLatin1("a\x01" "b\tc\x1f"), "ab\tc", "ab\tc"},
        {"x<y" + QString(esc) + "[1mz<b>", "x&lt;y<span style=\"font-weight: bold;\">z</span>", "x<yz"},
    };
    // One processor serves all rows, so the rows also show that nothing carries over: the colour
    // in the third is never switched off, yet the italic text after it has no colour.
    PrlLProcessor processor;
    processor.setFlags(0xC0);
    for (Case const& c : cases) {
        EXPECT_EQ(processor.HTMLize(c.markup), c.html) << c.markup.toStdString() << " -> " << processor.HTMLize(c.markup).toStdString();
        EXPECT_EQ(processor.plainText(c.markup), c.plain) << c.markup.toStdString();
    }

    // Without the flags the text is only escaped.
    processor.setFlags(PrlLProcessor::PlainOutput);
    // The code and the tag still vanish from the output; they just produce no span, and the
    // address stays ordinary text.
    EXPECT_EQ(processor.HTMLize(QString(esc) + "[1m<b>x</b> http://y.example"), "x http://y.example");
}

// Smileys' codes become the program's pictures, their code kept as the picture's text, where they
// stand apart from words and outside addresses; the plain text keeps them as typed.
TEST(LProcessorTests, SmileyCodesBecomePicturesWhenAskedFor)
{
    // Builds the expected picture element. The code is passed as it looks after escaping, so rows
    // write &gt;:) for a typed >:) because it lands inside attributes.
    auto const picture = [](char const* name, char const* code) {
        return QStringLiteral("<img src=\"x-orvaneicon://smiley/%1\" alt=\"%2\" title=\"%2\" width=\"18\" height=\"18\">").arg(name, code);
    };
    struct Case {
        QString markup;
        QString html;
    };
    // The longest code wins, so >:) is one devil and not a bracket with a smile. In HELLO:-) the O
    // belongs to the word, which leaves a plain smile, while a lone O:-) is the angel. Letters or
    // digits touching a code can rule it out: 18-) and :Paris stay text. Case counts too, as (A)
    // and (a) show.
    Case const cases[] = {
        {":-) hi :)", picture("smile", ":-)") + " hi " + picture("smile", ":)")},
        {"ok:D", "ok" + picture("grin", ":D")},
        {">:) and :'(", picture("devil", "&gt;:)") + " and " + picture("cry", ":&#39;(")},
        {"HELLO:-) O:-)", "HELLO" + picture("smile", ":-)") + " " + picture("angel", "O:-)")},
        {"<b>(Y)</b>", "<span style=\"font-weight: bold;\">" + picture("thumbsup", "(Y)") + "</span>"},
        {"18-) :Paris :Dx 10:30", "18-) :Paris :Dx 10:30"},
        {"see http://x.example/:D", "see <a href=\"http://x.example/:D\">http://x.example/:D</a>"},
        {"(A) (a) :/", picture("angel", "(A)") + " (a) :/"},
    };
    PrlLProcessor processor;
    processor.setFlags(PrlLProcessor::LinkAddresses | PrlLProcessor::FormatSpans | PrlLProcessor::SmileyPictures);
    for (Case const& c : cases) {
        EXPECT_EQ(processor.HTMLize(c.markup), c.html) << c.markup.toStdString();
        // The check accepts these pictures although it refuses an ordinary img element, so the
        // exact form built above matters.
        EXPECT_TRUE(onlyAllowedMarkup(processor.HTMLize(c.markup))) << c.markup.toStdString();
    }
    EXPECT_EQ(processor.plainText(":-) hi >:)"), ":-) hi >:)");
    processor.setFlags(PrlLProcessor::LinkAddresses | PrlLProcessor::FormatSpans);
    EXPECT_EQ(processor.HTMLize(":-)"), ":-)");
}

TEST(LProcessorTests, AMegabyteOfMarkupStaysBounded)
{
    // 46 characters that leave work behind: the font and the bold code are closed, but each repeat
    // opens another b element and ends on a bare bracket that runs into the next escape character.
    // About 21,740 repeats make the megabyte.
    QString const unit = QString(esc) + "[1m<font face=\"A\" size=\"3\">x</font>" + esc + "[x1m <b><";
    QString markup;
    while (markup.size() < 1'000'000)
        markup += unit;
    QString const html = PrlLProcessor().HTMLize(markup);
    // Allows an average of 368 characters of HTML for each 46 of markup. Repeating all b elements
    // still open at every unit would go far beyond that.
    EXPECT_LT(html.size(), markup.size() * 8);
    EXPECT_TRUE(onlyAllowedMarkup(html));
    EXPECT_LT(PrlLProcessor().plainText(markup).size(), markup.size());
}

TEST(MessagesTransformerTests, PreviewsTheFirstEntryOnOneLine)
{
    auto const buzz = PrlConversationMessage::conversationMessageOfType(PrlConversationMessage::BuzzMessage);
    auto const text = PrlConversationMessage::conversationMessageOfType(PrlConversationMessage::TextMessage);
    // Carries a code and a line break, so the preview has to drop the first and turn the second
    // into a space.
    text->setText(QString(esc) + "[1mhi\nthere" + esc + "[x1m");
    PrlMessagesTransformer const transformer;
    EXPECT_EQ(transformer.transformedValue(QVariantList{QVariant::fromValue(appframe::CodablePtr(buzz))}), "BUZZ!!!");
    // The number after the message is no entry to show; it must not disturb the preview of the
    // first.
    EXPECT_EQ(transformer.transformedValue(QVariantList{QVariant::fromValue(appframe::CodablePtr(text)), 1}), "hi there");
    EXPECT_EQ(transformer.transformedValue(QVariantList()), "");
    // A notice before the first line said (a conference's join notice) is passed over, unless it
    // is all there is.
    PrlNotifierPtr const joined = PrlNotifier::notifierWithFamily(kPrlNotifierAlert, "ann joined the conference");
    QVariant const notice = QVariant::fromValue(appframe::CodablePtr(joined));
    EXPECT_EQ(transformer.transformedValue(QVariantList{notice, QVariant::fromValue(appframe::CodablePtr(text))}), "hi there");
    EXPECT_EQ(transformer.transformedValue(QVariantList{notice}), "ann joined the conference");
    // A plain string goes through the same removal of markup as a message does; a value that is
    // neither list nor string, like the number below, gives an empty preview.
    EXPECT_EQ(transformer.transformedValue(QString("<b>a</b>")), "a");
    EXPECT_EQ(transformer.transformedValue(42), "");
}

} // namespace

// Sizes are clamped before they become whole points: at and past int's range too (no overflow
// under the sanitiser), and a size that is no number is dropped.
TEST(LProcessorTests, FontSizesAreClampedWhateverTheirValue)
{
    // The size and the style it must give, with null for none. Sizes grow by a third, so 9 gives
    // 12pt and 72 gives 96pt, which is also the ceiling: the largest int gives 96pt too. One more
    // than that no longer reads as an int and is dropped, as are zero and negative sizes.
    std::pair<char const*, char const*> const cases[] = {
        {"1", "font-size: 4pt"},          {"9", "font-size: 12pt"},         {"72", "font-size: 96pt"},
        {"2147483647", "font-size: 96pt"}, {"2147483648", nullptr},          {"99999999999999999999", nullptr},
        {"-2147483648", nullptr},          {"0", nullptr},                   {"x", nullptr},
    };
    PrlLProcessor processor;
    processor.setFlags(0xC0);
    for (auto const& [size, style] : cases) {
        QString const html = processor.HTMLize(QStringLiteral("<font size=\"%1\">t</font>").arg(size));
        if (style)
            EXPECT_TRUE(html.contains(style)) << size << " -> " << html.toStdString();
        else
            EXPECT_FALSE(html.contains("font-size")) << size << " -> " << html.toStdString();
    }
}
