#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/preferences/PlistInput.h"
#include "platform/preferences/PlistXml.h"
#include "testing/PlistDescription.h"

using namespace platform::preferences;

namespace {

// A binary list of the objects given (their bytes, references one byte wide), the first at the top.
// An offset given in `offsetOf` replaces the real one of that object.
std::string binaryList(std::vector<std::string> const& objects, int object = -1, unsigned char offsetOf = 0)
{
    std::string out = "bplist00", table;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        table += char(int(i) == object ? offsetOf : out.size());
        out += objects[i];
    }
    std::string const trailer{'\0', '\0', '\0', '\0', '\0', '\0', '\1', '\1'};
    auto const eightBytes = [](std::size_t value) { return std::string(7, '\0') + char(value); };
    return out + table + trailer + eightBytes(objects.size()) + eightBytes(0) + eightBytes(out.size());
}

} // namespace

// A list is checked whole, also where its top does not reach: a broken object anywhere makes it
// malformed, before any bound it also exceeds.
TEST(PlistInput, ABrokenObjectTheTopDoesNotReachMakesTheListMalformedWhateverItsBounds)
{
    // An array holding a text, and beside them a dictionary nothing refers to, keyed by object 3.
    std::string const array = "\xa1\x01", text = "\x51" "a", dictionary = "\xd1\x03\x01";
    std::string const textKey = "\x51" "k", numberKey = "\x10\x07";
    PlistInputLimits const plain, shallow{0}, fewValues{64, 3};
    struct Case {
        char const* what;
        std::string bytes;
        PlistInputError plain, shallow, fewValues;
    } const cases[] = {
        {"sound", binaryList({array, text, dictionary, textKey}), PlistInputError::None, PlistInputError::TooDeep,
         PlistInputError::TooManyValues},
        {"a dictionary keyed by a number", binaryList({array, text, dictionary, numberKey}), PlistInputError::Malformed,
         PlistInputError::Malformed, PlistInputError::Malformed},
        {"a key past the objects", binaryList({array, text, "\xd1\x09\x01", textKey}), PlistInputError::Malformed,
         PlistInputError::Malformed, PlistInputError::Malformed},
        {"an object placed past the objects", binaryList({array, text, dictionary, textKey}, 3, 0xff),
         PlistInputError::Malformed, PlistInputError::Malformed, PlistInputError::Malformed},
        {"an object placed in the header", binaryList({array, text, dictionary, textKey}, 2, 4), PlistInputError::Malformed,
         PlistInputError::Malformed, PlistInputError::Malformed},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(checkPlistInput(c.bytes.data(), c.bytes.size(), plain), c.plain);
        EXPECT_EQ(checkPlistInput(c.bytes.data(), c.bytes.size(), shallow), c.shallow);
        EXPECT_EQ(checkPlistInput(c.bytes.data(), c.bytes.size(), fewValues), c.fewValues);
    }
}

namespace {

std::string described(plist_t tree)
{
    std::string const text = tree ? plist_description::describe(tree) : "refused";
    plist_free(tree);
    return text;
}

std::string ours(std::string const& xml)
{
    return described(readPlistInput(xml.data(), xml.size(), {}, nullptr));
}

std::string libplists(std::string const& xml)
{
    plist_t tree = nullptr;
    plist_from_xml(xml.data(), std::uint32_t(xml.size()), &tree);
    return described(tree);
}

std::string inList(std::string_view value)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + std::string(value) + "</plist>\n";
}

} // namespace

// Every value reads as libplist's reader reads it, whatever its text: integers, dates of any year,
// data with characters outside base64 or past its padding, keys where a value is awaited or given
// again.
TEST(PlistInput, XmlValuesReadAsLibplistReadsThem)
{
    using namespace std::string_view_literals;
    std::string_view const values[] = {
        "<integer>- 5</integer>", "<integer>--3</integer>", "<integer>-18446744073709551615</integer>",
        "<integer>18446744073709551615</integer>", "<integer> -5</integer>", "<integer>\f-5</integer>",
        "<integer>0x10</integer>", "<integer>-99999999999999999999</integer>", "<integer/>", "<integer>&#x35;</integer>",
        "<date/>", "<date></date>", "<date>2001-13-01T00:00:00Z</date>", "<date>2100-01-01T00:00:00Z</date>",
        "<date>4001-01-01T00:00:00Z</date>", "<date>1920-05-01T00:00:00Z</date>", "<date>1932-12-13T20:45:51Z</date>",
        "<date>2069-01-19T03:14:08Z</date>", "<date>0000-01-01T00:00:00Z</date>", "<date>9999-12-31T23:59:61Z</date>",
        "<date>abcdefghijk</date>", "<date>  2001-01-01</date>", "<date>2001-01-0   </date>",
        "<date>2001-1-1T 1:2:3Z</date>", "<date>2001-02-31T25:00:00Z</date>", "<date>2001-01-01&#x54;00:00:05Z</date>",
        "<data>QUJD\fRA==</data>", "<data>QUJD-RA==</data>", "<data>QUJD\u00a0RA==</data>", "<data>AAECAwQF*Bgc=</data>",
        "<data>AAE=AgMEBQYH</data>", "<data>QUJDRA</data>", "<data>=AAA</data>", "<data>AB=C</data>",
        "<data>QUJD&amp;RA==</data>", "<data><![CDATA[QU]]>JD<!-- - -->RA==</data>", "<real>0x1p3</real>",
        "<string>a&amp;b&#x43;&#67;</string>", "<array><key>k</key></array>",
        "<dict><key>a</key><key>b</key></dict>", "<dict><key>a</key><string>x</string><key>b</key></dict>",
        "<dict><key>a</key><integer>1</integer><key>b</key><dict><key>a</key><true/><key>a</key><false/></dict>"
        "<key>a</key><integer>3</integer></dict>",
        "<data><![CDATA[QUJD]]>RA==</data>", "<data>QU<![CDATA[JD]]></data>", "<data><!---->QUJD</data>",
        "<date><![CDATA[]]>2001-01-01T00:00:05Z</date>", "<date>2001-01-01T0<!---->0:00:05Z</date>",
        "<date>  <!---->2001-01-01</date>", "<date>  2001-01-01T00:00:05Z           </date>",
        "<date>2001-01-01T00:00:05Z            </date>", "<date>2001-1-1T1:2:3Z\0</date>"sv,
        "<date>2001-01-01\0T1:2:3Z</date>"sv, "<array><?pi \"?><false/>\" ?><true/></array>",
        "<date>-0000-01-01T00:00:00Z</date>", "<date><!----> xxxxxxxxxx</date>", "<date> <!---->  xxxxxxxxx</date>",
        "<date> <!----> 2001-01-01</date>", "<array/> <!-- --><?pi?>", "<string x=\"'>\" y='/' >a</string>",
        "<data>\t<![CDATA[QUJD]]>\t<![CDATA[RA==]]></data>", "<data> <!----> <![CDATA[QUJD]]></data>",
        "<date>\r\n <![CDATA[2001-01-01T00:00:05Z]]></date>", "<date>  <![CDATA[2001-01-01]]></date>",
        "<string> <![CDATA[ab]]></string>", "<integer>\t<![CDATA[]]>5</integer>", "<integer> + 7</integer>",
        "<integer>++7</integer>", "<integer>+ -7</integer>", "<integer><!----> -5</integer>", "<integer> <!---->-5</integer>",
    };
    for (std::string_view const value : values) {
        std::string const xml = inList(value);
        std::string const read = ours(xml);
        EXPECT_NE(read, "refused") << value;
        EXPECT_EQ(read, libplists(xml)) << value;
    }
}

// Where the reader differs from libplist's, it keeps what the program writes (a date's fraction and
// a year past 9999 or before 1 AD), and refuses what XML does and what libplist misreads.
TEST(PlistInput, XmlValuesLibplistMisreadsKeepWhatTheProgramWrote)
{
    struct Case {
        char const* value;
        char const* described;
    } const cases[] = {
        {"<date>1920-05-01T00:00:00.5Z</date>", "date:-2545775999.5 "},
        {"<date>2001-01-01T00:00:00.25Z</date>", "date:0.25 "},
        {"<date>2001-01-01T00:00:00.000001Z</date>", "date:9.9999999999999995e-07 "},
        {"<date>12345-01-01T00:00:00Z</date>", "date:326425075200 "},
        {"<date>-0001-01-01T00:00:00Z</date>", "date:-63177062400 "},
        {"<string>&#X43;</string>", "refused"},
        {"<string>&ampx;</string>", "refused"},
        {"<string>&#xD800;</string>", "refused"},
        {"<string>a & b</string>", "refused"},
        {"<string x>a</string>", "refused"},
        {"<string x='<'>a</string>", "refused"},
        {"<string x='>' y = \"/\" >a</string>", "refused"},
        {"<string a='\"'>ab\"c>d</string>", "refused"},
        {"<array/><true/><false/>", "refused"},
        {"<dict/><key>k</key><true/>", "refused"},
        {"<array/></plist><true/>", "refused"},
        {"<?><true/>?><false/>", "refused"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(ours(inList(c.value)), c.described) << c.value;
    // Document types of that kind, before the list, and one whose "]" stands in double quotes.
    Case const documentTypes[] = {
        {"<!DOCTYPE t SYSTEM '><key/>'><true/>", "refused"},
        {"<!DOCTYPE t [<!ENTITY a ']><key/>'>]><true/>", "refused"},
        {"<!DOCTYPE t [<!-- ]><key/> -->]><true/>", "refused"},
        {"<!DOCTYPE t [<?x ]><key/> ?>]><true/>", "refused"},
        {"<!DOCTYPE t [<!-- \" -->]><true/>\"", "refused"},
        {"<!DOCTYPE t [<!ENTITY a \"]><key/>\">]><true/>", "true "},
    };
    for (Case const& c : documentTypes)
        EXPECT_EQ(ours(c.value), c.described) << c.value;
}

// What is read is written back as it was read: dates far from 2001, data read past odd characters.
TEST(PlistInput, WhatIsReadIsWrittenBackUnchanged)
{
    std::string const list = inList(
        "<dict><key>far</key><date>2100-01-01T00:00:00Z</date><key>farther</key><date>4001-01-01T00:00:00Z</date>"
        "<key>before</key><date>1920-05-01T00:00:00.25Z</date><key>long ago</key><date>-0500-03-01T00:00:00Z</date>"
        "<key>later</key><date>99999-12-31T23:59:59Z</date><key>odd data</key><data>AAE=AgMEBQYH QUJD-RA==</data>"
        "<key>number</key><integer>18446744073709551615</integer></dict>");
    plist_t const tree = readPlistInput(list.data(), list.size(), {}, nullptr);
    ASSERT_TRUE(tree);
    std::string const written = writeXmlPlist(tree);
    std::string const before = described(tree);
    EXPECT_EQ(ours(written), before) << written;
    EXPECT_NE(written.find("<date>2100-01-01T00:00:00Z</date>"), std::string::npos) << written;
    // A date past the years that are read back is not written at all.
    plist_t const latest = newPlistDate(std::int64_t(3'200'000'000'000) * 1'000'000);
    EXPECT_EQ(writeXmlPlist(latest), "");
    plist_free(latest);
}
