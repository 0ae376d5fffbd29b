/*
 * Checks the string helpers with fixed inputs and expected results. Functions that share a
 * signature are called through a pointer from one table. The UTF-8 entity decoder is compared with
 * the text one, so the table's expectations hold for both. The Pascal string cases write and read
 * back one buffer, and the last test covers digests, UUIDs, character removal and XML strings.
 */
#include <gtest/gtest.h>

#include "app/Utility/PrlStringAdditions.h"

using namespace PrlStringAdditions;

TEST(PrlStringAdditions, EscapesAndDecodes)
{
    // Entities are decoded in one pass: &amp;lt; becomes &lt; and is not decoded again, while
    // numeric entities and an entity without its semicolon stay as written. The first encoder
    // turns a space into +, the second turns it into %20 and leaves the slash.
    struct Case {
        QString (*operation)(QString const&);
        QString input;
        QString expected;
    } const cases[] = {
        {stringByEncodingIllegalURLCharacters, "a b&c+d", "a+b%26c%2Bd"},
        {stringByEncodingIllegalURLCharacters, "x/y?z=#", "x%2Fy%3Fz%3D%23"},
        {stringByEncodingIllegalURLCharacters, QStringLiteral("caf\u00e9"), "caf%C3%A9"},
        {stringByAddingPercentEscapes, "a b&c=d/e", "a%20b%26c%3Dd/e"},
        {stringByAddingJavascriptEscaping, QStringLiteral("it's \"x\"\\\n\r\t\u00e9"), QStringLiteral("it\\'s \\\"x\\\"\\\\\\n\\r\\t\\u00E9")},
        {stringByAddingJavascriptEscaping, QString::fromUcs4(U"\U0001F600"), "\\uD83D\\uDE00"},
        {stringByDecodingHTMLEntities, "&lt;b&gt; &quot;q&quot; &apos;s&apos; &amp;", "<b> \"q\" 's' &"},
        {stringByDecodingHTMLEntities, "&amp;lt; &#60; &lt", "&lt; &#60; &lt"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(c.operation(c.input), c.expected) << c.input.toStdString();
}

// The UTF-8 form decodes as the text form does, also beside characters of several bytes.
TEST(PrlStringAdditions, DecodesHTMLEntitiesInUTF8AsInText)
{
    for (char const* input : {"&lt;b&gt; &quot;q&quot; &apos;s&apos; &amp;", "&amp;lt; &#60; &lt", "K\u00f6ln &amp; \u20ac&gt;", "&", "", "no entity"})
        EXPECT_EQ(QString::fromStdString(utf8ByDecodingHTMLEntities(input)), stringByDecodingHTMLEntities(QString::fromUtf8(input)))
            << input;
}

TEST(PrlStringAdditions, URLDecodingKeepsALeadingPlusAndRefusesBadUTF8)
{
    // A plus at the start is kept, as in a phone number, and the later one becomes a space.
    EXPECT_EQ(stringByURLDecoding("+1+555%20x"), "+1 555 x");
    EXPECT_EQ(stringByURLDecoding(""), "");
    EXPECT_EQ(stringByURLDecoding("%C3%A9"), QStringLiteral("\u00e9"));
    // C3 announces a two-byte sequence, but 28 is no continuation byte, so there is no result.
    EXPECT_FALSE(stringByURLDecoding("%C3%28"));
    EXPECT_FALSE(stringByReplacingPercentEscapes("%FF"));
}

TEST(PrlStringAdditions, PascalStringsHoldAtMost255Bytes)
{
    // One length byte and up to 255 bytes of text.
    unsigned char buffer[256];
    getPString(QString(300, u'x'), buffer);
    EXPECT_EQ(buffer[0], 255);
    EXPECT_EQ(stringWithPascalString(buffer), QString(255, u'x'));
    getPString("camera", buffer);
    EXPECT_EQ(buffer[0], 6);
    EXPECT_EQ(stringWithPascalString(buffer), "camera");
}

TEST(PrlStringAdditions, DigestsUUIDsAndRemoval)
{
    EXPECT_EQ(stringWithMD5Hash("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(md5Hash("abc").size(), 16);
    QString const uuid = stringWithUUID();
    EXPECT_EQ(uuid.size(), 36);
    EXPECT_EQ(uuid, uuid.toUpper());
    EXPECT_NE(uuid, stringWithUUID());
    EXPECT_EQ(stringByRemovingCharactersInSet("a1b22c333", [](QChar c) { return c.isDigit(); }), "abc");
    EXPECT_EQ(stringWithXMLCharString(XMLCharString(QStringLiteral("\u00e9t\u00e9"))), QStringLiteral("\u00e9t\u00e9"));
}
