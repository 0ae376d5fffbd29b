/*
 * Tests an XML tree in both directions: texts go in through loadXML and come out through outerXML,
 * readOuterXMLUtf8 and escape, and many tests compare the bytes written. The helpers parse and
 * serialise carry that path, with table-driven suites for round trips, malformed texts and large
 * answers; other tests cover links between nodes, memory that outlives a document, threads and
 * limits. A document takes one load, so each case makes a new one. A load returns 1 or 0, with
 * code, message and line kept for reading afterwards.
 */
#include "kalo/XML/NyxXMLDocument.h"
#include "kalo/tests/TestStrings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <fstream>
#include <future>
#include <unistd.h>
#include <vector>

namespace {

using Document = NyxSharedPtr<NyxXMLDocument>;

// For texts that must load: a failure is reported with the parser's message and line, and the
// document comes back all the same, so the caller's own checks still run. With preserveWhiteSpace
// at its default 0, white space around texts is trimmed.
Document parse(std::string const& text, int preserveWhiteSpace = 0)
{
    Document document(new NyxXMLDocument());
    EXPECT_EQ(document->loadXML(str(text), 1, preserveWhiteSpace), 1)
        << text << ": " << utf8(document->getErrorString()) << " at line " << document->getLineNumber();
    return document;
}

std::string serialise(NyxSharedPtr<NyxXMLNodeBase> const& node, int pretty)
{
    NyxSharedPtr<NyxString> out(new NyxString());
    node->outerXML(out, pretty, 0);
    return utf8(out);
}

// The same text through the view that a reader gets in place of a copy.
std::string readSerialised(NyxSharedPtr<NyxXMLNodeBase> const& node, int pretty)
{
    std::string text;
    // The view is lent for the length of the callback; assigning it to a string copies the bytes
    // out while they still stand.
    node->readOuterXMLUtf8([&](std::string_view view) { text = view; }, pretty, 0);
    return text;
}

// One row feeds six comparisons. The two optional columns fall back to compact; compact itself
// must be given, since it is also parsed again as an input.
struct RoundTrip {
    char const* name;
    char const* input;
    char const* compact;        // trimming on
    char const* pretty;         // trimming on; null: the same as compact
    char const* compactPreserved; // trimming off; null: the same as compact
};

// GoogleTest finds this through the argument's namespace and prints the row's name in place of the
// struct's bytes.
void PrintTo(RoundTrip const& c, std::ostream* os)
{
    *os << c.name;
}

class XMLRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(XMLRoundTrip, SerialisesByteForByte)
{
    RoundTrip const& c = GetParam();
    Document document = parse(c.input);
    EXPECT_EQ(serialise(document, 0), c.compact);
    EXPECT_EQ(serialise(document, 1), c.pretty ? c.pretty : c.compact);
    EXPECT_EQ(readSerialised(document, 0), c.compact);
    EXPECT_EQ(readSerialised(document, 1), c.pretty ? c.pretty : c.compact);
    EXPECT_EQ(serialise(parse(c.input, 1), 0), c.compactPreserved ? c.compactPreserved : c.compact);
    // The compact form parses back to the same tree.
    EXPECT_EQ(serialise(parse(c.compact), 0), c.compact);
}

// With trimming on, a text loses its leading white space, and its trailing white space where the
// element ends: "Hello " before the b element keeps its space, " there" after it becomes "there".
// Blank texts vanish, so their element closes itself. Pretty output gives each child element a
// line of its own, with CR LF and a tab for each level, but keeps an element that holds nothing
// but text on one line. Texts beside child elements get a line without indentation. Attributes
// come out sorted by name, and character references as UTF-8: number 233 becomes the bytes C3 A9.
INSTANTIATE_TEST_SUITE_P(
    Documents, XMLRoundTrip,
    testing::Values(
        RoundTrip{"AttributesInNameOrder", "<a z=\"1\" b=\"2\"></a>", "<a b=\"2\" z=\"1\"/>", nullptr, nullptr},
        RoundTrip{"EmptyAndBlankElementsSelfClose", "<a><b></b><c> \n </c></a>", "<a><b/><c/></a>",
                  "<a>\r\n\t<b/>\r\n\t<c/>\r\n</a>", "<a><b/><c> \n </c></a>"},
        RoundTrip{"IndentationLeavesNoText", "<r>\n  <c/>\n</r>", "<r><c/></r>", "<r>\r\n\t<c/>\r\n</r>",
                  "<r>\n  <c/>\n</r>"},
        RoundTrip{"SpaceBeforeInlineElementSurvives", "<p>Hello <b>you</b> there</p>",
                  "<p>Hello <b>you</b>there</p>", "<p>\r\nHello \r\n\t<b>you</b>\r\nthere\r\n</p>",
                  "<p>Hello <b>you</b> there</p>"},
        RoundTrip{"NestedIndentation", "<a><b><c>x</c></b><d/></a>", "<a><b><c>x</c></b><d/></a>",
                  "<a>\r\n\t<b>\r\n\t\t<c>x</c>\r\n\t</b>\r\n\t<d/>\r\n</a>", nullptr},
        RoundTrip{"Escapes", "<t a=\"&quot;&lt;&amp;&gt;&apos;\">R&amp;D &lt;&gt;&quot;&apos;\t</t>",
                  "<t a=\"&quot;&lt;&amp;&gt;&apos;\">R&amp;D &lt;&gt;&quot;&apos;</t>", nullptr,
                  "<t a=\"&quot;&lt;&amp;&gt;&apos;\">R&amp;D &lt;&gt;&quot;&apos;\t</t>"},
        RoundTrip{"AttributeValuesOfEveryLengthAreEscapedWhereNeeded",
                  "<a e=\"\" long=\"abcdefghijklmnopqrs&amp;t\" plain=\"abcdefghijklmnopqrst\" u=\"&#233;\"/>",
                  "<a e=\"\" long=\"abcdefghijklmnopqrs&amp;t\" plain=\"abcdefghijklmnopqrst\" u=\"\xC3\xA9\"/>", nullptr,
                  nullptr},
        RoundTrip{"ReferencesBecomeCharacters", "<a>&#233;&#x1F600;&#xA;x</a>",
                  "<a>\xC3\xA9\xF0\x9F\x98\x80\nx</a>", nullptr, nullptr},
        RoundTrip{"CdataKeptExactly", "<c><![CDATA[ x & <y> ]]></c>", "<c><![CDATA[ x & <y> ]]></c>", nullptr,
                  nullptr},
        RoundTrip{"EmptyCdataMakesNothing", "<c><![CDATA[]]></c>", "<c/>", nullptr, nullptr},
        RoundTrip{"TextAroundCdata", "<c> a <![CDATA[b]]> c </c>", "<c>a <![CDATA[b]]>c</c>",
                  "<c>a \r\n<![CDATA[b]]>\r\nc</c>", "<c> a <![CDATA[b]]> c </c>"},
        RoundTrip{"CommentsInstructionsAndDoctypeLeaveNoTrace",
                  "<?xml version=\"1.0\"?><!DOCTYPE r><!-- c --><r>t<!-- x --><?pi data?>u</r>", "<r>tu</r>",
                  nullptr, nullptr},
        RoundTrip{"NamesValuesAndTextsOnBothSidesOfTheInlineLength",
                  "<elevenchars b12345678901=\"123456789012\" a1234567890=\"12345678901\">12345678901"
                  "<twelve_chars>123456789012</twelve_chars></elevenchars>",
                  "<elevenchars a1234567890=\"12345678901\" b12345678901=\"123456789012\">12345678901"
                  "<twelve_chars>123456789012</twelve_chars></elevenchars>",
                  "<elevenchars a1234567890=\"12345678901\" b12345678901=\"123456789012\">\r\n12345678901"
                  "\r\n\t<twelve_chars>123456789012</twelve_chars>\r\n</elevenchars>",
                  nullptr},
        RoundTrip{"PrefixedNamesStayAsWritten", "<x:a xmlns:x=\"urn:x\"><x:b/></x:a>",
                  "<x:a xmlns:x=\"urn:x\"><x:b/></x:a>", "<x:a xmlns:x=\"urn:x\">\r\n\t<x:b/>\r\n</x:a>", nullptr}));

TEST(NyxXMLDocument, AReaderMaySerialiseWhileItReads)
{
    Document outer = parse("<outer a=\"1\"><x/></outer>");
    Document inner = parse("<inner>text</inner>");
    std::string seen;
    std::string nested;
    outer->readOuterXMLUtf8(
        [&](std::string_view view) {
            // Two more writes run while the outer view is out, one through either route. The view
            // is read after them: had they shared its buffer, seen would not hold the outer text.
            nested = serialise(inner, 0);
            nested += readSerialised(inner, 0);
            seen = view; // still the outer text after the calls that wrote meanwhile
        },
        0, 0);
    EXPECT_EQ(seen, "<outer a=\"1\"><x/></outer>");
    EXPECT_EQ(nested, "<inner>text</inner><inner>text</inner>");
    EXPECT_EQ(readSerialised(outer, 0), seen); // and the buffer serves the next reader
}

TEST(NyxXMLDocument, DocumentIsTheDocumentElement)
{
    Document document = parse("<?xml version=\"1.0\"?>\n<config v=\"1\"><a/><b/>text</config>");
    EXPECT_EQ(utf8(document->getName()), "config");
    EXPECT_EQ(utf8(document->getAttributeValue(str("v"))), "1");
    // The count takes in elements: a and b make 2, and the text beside them is left out.
    EXPECT_EQ(document->childNodeCount(), 2);
    EXPECT_EQ(document->firstChild()->getParentNode().get(), document.get());
    EXPECT_EQ(document->getErrorCode(), 0);
    EXPECT_EQ(utf8(document->getErrorString()), "");
}

TEST(NyxXMLDocument, TrimmingDecidesWhichTextNodesExist)
{
    char const* text = "<r>\n  <c/>\n</r>";
    EXPECT_EQ(parse(text, 0)->childNodeCount(), 1);
    Document preserved = parse(text, 1);
    // getValue joins the element's own texts in order: the line end and two spaces before c, then
    // the line end after it. Below, "Hello " and "there" join the same way, without the "you" of
    // the inner element.
    EXPECT_EQ(utf8(preserved->getValue()), "\n  \n");

    Document paragraph = parse("<p>Hello <b>you</b> there</p>");
    EXPECT_EQ(utf8(paragraph->getValue()), "Hello there");
}

TEST(NyxXMLDocument, LongWhiteSpaceRunsAreTrimmedInOnePass)
{
    // A regular-expression trim backtracks over every start position of such a run.
    std::string run(4 * 1024 * 1024, ' ');
    Document document = parse("<a>" + run + "x" + run + "y" + run + "</a>");
    EXPECT_EQ(utf8(document->getValue()), "x" + run + "y");
}

TEST(NyxXMLDocument, DeclaredEncodingCannotGarbleTheText)
{
    // The text is already Unicode: the parser reads the UTF-8 it is handed, not ISO-8859-1.
    Document document = parse("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>caf\xC3\xA9</a>");
    // The length counts characters: 4 for three plain letters and an accented one. Read as
    // ISO-8859-1, the two bytes of that letter would be two characters and give 5.
    EXPECT_EQ(document->getValue()->length(), 4);
    EXPECT_EQ(utf8(document->getValue()), "caf\xC3\xA9");
}

TEST(NyxXMLDocument, NoTextIsRefusedWithoutAnError)
{
    Document document(new NyxXMLDocument());
    EXPECT_EQ(document->loadXML(NyxSharedPtr<NyxString const>(), 1, 0), 0);
    EXPECT_EQ(document->loadXML(str(""), 1, 0), 0);
    // Both loads returned 0 and yet the code is 0, so a caller must look at the return value: the
    // error code alone does not tell this refusal from success.
    EXPECT_EQ(document->getErrorCode(), 0);
    EXPECT_EQ(utf8(document->getName()), "");
}

TEST(NyxXMLDocument, ADocumentIsParsedOnce)
{
    Document document = parse("<a/>");
    EXPECT_EQ(document->loadXML(str("<b/>"), 1, 0), 0);
    EXPECT_EQ(utf8(document->getErrorString()), "parsing finished");
    EXPECT_EQ(utf8(document->getName()), "a");
}

// Parsed nodes share their document's memory: they outlive the document, change and grow after the
// parse, and are let go of on other threads, each keeping its text (the last one frees the memory).
TEST(NyxXMLDocument, ParsedNodesOutliveTheirDocumentOnOtherThreads)
{
    std::vector<NyxSharedPtr<NyxXMLNode>> kept;
    {
        // The block ends the document's life while kept still holds its 200 children. Their texts
        // are longer than the inline storage, so they need memory outside the nodes.
        std::string text = "<list>";
        for (int i = 0; i < 200; ++i)
            text += "<item n=\"" + std::to_string(i) + "\">a text longer than the inline storage " + std::to_string(i) + "</item>";
        Document document = parse(text + "</list>");
        for (auto child = document->firstChild(); child.get(); child = child->nextSibling())
            kept.push_back(child);
    }
    ASSERT_EQ(kept.size(), 200u);
    kept[7]->setAttribute(str("added"), str("after the parse"));
    kept[7]->appendChild(NyxSharedPtr<NyxXMLNodeBase>(new NyxXMLNode("child")));
    std::vector<std::future<bool>> checks;
    for (int part = 0; part < 4; ++part) {
        std::vector<NyxSharedPtr<NyxXMLNode>> mine(kept.begin() + part * 50, kept.begin() + (part + 1) * 50);
        checks.push_back(std::async(std::launch::async, [mine = std::move(mine), part]() mutable {
            bool intact = true;
            for (size_t i = 0; i < mine.size(); ++i) {
                std::string n = std::to_string(part * 50 + int(i));
                intact &= utf8(mine[i]->getAttributeValue(str("n"))) == n;
                intact &= utf8(mine[i]->getValue()).find("inline storage " + n) != std::string::npos;
            }
            // Lets go on this thread, while the main thread clears kept in its own time. Which of
            // the two drops the last reference to a node may vary from run to run.
            mine.clear();
            return intact;
        }));
    }
    // The first thread may be reading node 7 at this moment, which works because no node is
    // changed once the threads have started. rfind from position 0 tests for a prefix; the added
    // attribute sorts before n.
    EXPECT_EQ(serialise(kept[7], 0).rfind("<item added=\"after the parse\" n=\"7\">a text", 0), 0u);
    kept.clear();
    for (auto& check : checks)
        EXPECT_TRUE(check.get());
}

// The document was made before its parse and may outlive the nodes the parse made: its own name,
// attributes and list stay intact when those nodes are gone and their memory serves another parse.
TEST(NyxXMLDocument, DocumentKeepsItsOwnTextsWhenItsParsedNodesAreGone)
{
    std::string const name = "document-element-with-a-long-name";
    std::string const value = "an attribute value longer than the inline storage";
    std::string const text = "text of the document element itself";
    Document document = parse("<" + name + " long-attribute-name=\"" + value + "\">" + text + "<a/><b>text</b></" + name + ">");
    document->removeChild(document->firstChild());
    document->removeChild(document->firstChild()); // the parsed nodes are gone, the text stays
    {
        // Refills memory that the two removed nodes gave back: a name or value still pointing
        // there would read as a run of z.
        std::string other = "<other>";
        for (int i = 0; i < 2000; ++i)
            other += "<x y=\"zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz\">zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz</x>";
        parse(other + "</other>");
    }
    for (int i = 0; i < 20; ++i)
        document->appendChild(NyxSharedPtr<NyxXMLNodeBase>(new NyxXMLNode("c")));
    EXPECT_EQ(utf8(document->getName()), name);
    EXPECT_EQ(utf8(document->getAttributeValue(str("long-attribute-name"))), value);
    EXPECT_EQ(utf8(document->getValue()), text);
    EXPECT_EQ(document->childNodeCount(), 20);
}

// A child list holds texts and elements, the first inside the element and more in an array that
// grows: taking out any element keeps the rest in order, and the list goes on growing after.
TEST(NyxXMLDocument, RemovingAnyChildKeepsTheOthersInOrder)
{
    // Makes 45 cases, the sum of 1 to 9, so that the removed element falls at the start, in the
    // middle and at the end of lists of different sizes.
    for (int count = 1; count <= 9; ++count) {
        for (int removed = 0; removed < count; ++removed) {
            std::string text = "<p>";
            std::string expected = "<p>";
            for (int i = 0; i < count; ++i) {
                std::string pair = "t" + std::to_string(i) + "<e" + std::to_string(i) + "/>";
                text += pair;
                expected += i == removed ? "t" + std::to_string(i) : pair;
            }
            Document document = parse(text + "</p>");
            // The index counts elements, not texts: with two pairs, index 1 is e1, and t0, e0, t1
            // are expected to remain. The append afterwards catches a list whose count or end is
            // off after the removal.
            NyxSharedPtr<NyxXMLNode> gone = document->childAtIndex(static_cast<unsigned int>(removed));
            document->removeChild(gone);
            document->appendChild(NyxSharedPtr<NyxXMLNodeBase>(new NyxXMLNode("last")));
            EXPECT_EQ(serialise(document, 0), expected + "<last/></p>") << count << " " << removed;
            EXPECT_EQ(gone->getParentNode().get(), document.get());
        }
    }
}

// A parsed node names the element whose list holds it, keeps naming it once removed from the
// list, and names none once that element is gone.
TEST(NyxXMLDocument, ParsedNodesNameTheirParent)
{
    Document document = parse("<r><a/><b>text</b></r>");
    NyxSharedPtr<NyxXMLNode> removed = document->firstChild();
    NyxSharedPtr<NyxXMLNode> kept = document->lastChild();
    EXPECT_EQ(kept->getParentNode().get(), document.get());
    document->removeChild(removed);
    EXPECT_EQ(removed->getParentNode().get(), document.get());
    // The link to the parent does not keep the parent alive: with this reference the document
    // goes, and both nodes then report null instead of a stale pointer.
    document.reset();
    EXPECT_EQ(removed->getParentNode().get(), nullptr);
    EXPECT_EQ(kept->getParentNode().get(), nullptr);
    EXPECT_EQ(utf8(kept->getValue()), "text");
}

struct Malformed {
    char const* text;
    char const* message;
    int line;
};

void PrintTo(Malformed const& c, std::ostream* os)
{
    *os << c.message;
}

class XMLMalformed : public testing::TestWithParam<Malformed> {};

TEST_P(XMLMalformed, FailsWithTheParsersMessageAndLine)
{
    Malformed const& c = GetParam();
    Document document(new NyxXMLDocument());
    EXPECT_EQ(document->loadXML(str(c.text), 1, 0), 0);
    EXPECT_NE(document->getErrorCode(), 0);
    EXPECT_EQ(utf8(document->getErrorString()), c.message);
    EXPECT_EQ(document->getLineNumber(), c.line);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, XMLMalformed,
    testing::Values(Malformed{"<a>\n<b>\n</a>", "mismatched tag", 3},
                    Malformed{"<a>\n<b>", "no element found", 2},
                    Malformed{"not xml", "syntax error", 1},
                    Malformed{"<a attr=\"x", "unclosed token", 1},
                    Malformed{"<a>&nope;</a>", "undefined entity", 1},
                    Malformed{"<a x='1' x='2'/>", "duplicate attribute", 1},
                    Malformed{"<a>\x01</a>", "not well-formed (invalid token)", 1},
                    Malformed{"<a/>\n<b/>", "junk after document element", 2}));

// Plain texts are read without expat; a comment ahead of the document element leaves them to expat.
// Either way a text gives the same tree, outcome, message and line, valid or not: a text that turns
// out not plain after elements were built (a CDATA section, a comment, a byte above 7F, a carriage
// return, a malformed end) is read as expat alone reads it, nothing of the first attempt kept.
TEST(NyxXMLDocument, PlainTextsReadAsTheParserReadsThem)
{
    // The four valid rows with an attribute k have something built already when the plain reader
    // meets the part it gives up on. The last two malformed rows hold a reference without its
    // semicolon, while the next attribute's value has one: a search for the semicolon must stop at
    // the closing quote, or it would swallow the second attribute.
    char const* const texts[] = {
        "<a/>",
        "  \n<Session SessionId=\"s-42\" Channel='ServerPost' ServerSeqno=\"7\" >\n"
        "  <Kalo Command=\"6\" Status=\"1\" >5^$bob^$14^$hi &lt;there&gt; &amp; &quot;you&apos;^$</Kalo>\n"
        "</Session>\n",
        "<p>Hello <b>you</b> there <i/>and &#65;&#x42;&#233;&#x1F600;</p>",
        "<r a=\"x > y\" b=''>\t<c>  </c>\n</r >",
        "<r a=\"R&amp;D &lt;&gt;&quot;&apos; &#65;&#x42;&#233;&#x1F600;&#9;&#xA;\" b='&quot;&apos;' c=\"&amp;amp;\"/>",
        "<deep><a><b><c><d><e>in</e></d></c></b></a></deep>",
        "<a k='1'><b x='1'>t</b> u <![CDATA[c]]></a>",
        "<a k='1'><b/><!-- note --><c/></a>",
        "<a k='1'><b/>\xC3\xA9</a>",
        "<a k='1'><b/>x\r\ny</a>",
        // Malformed, each as expat reports it.
        "<a>]]></a>",
        "<a b=\"1\"c=\"2\"/>",
        "<a x='1' x='2'/>",
        "<a>&nope;</a>",
        "<a>&#0;</a>",
        "<a>&#xD800;</a>",
        "<a></b>",
        "<a>\n<b>\n</a>",
        "<a/ >",
        "<a/><b/>",
        "text<a/>",
        "<a>text",
        "<1a/>",
        "<a b=\"<\"/>",
        "<a b=\"&nope;\"/>",
        "<a b=\"&#0;\"/>",
        "<a b=\"&amp\"/>",
        "<a b=\"&amp\" c=\";\"/>",
        "<a b=\"&#6\" c=\"5;\"/>",
    };
    for (char const* text : texts) {
        for (int preserve : {0, 1}) {
            Document plain(new NyxXMLDocument());
            Document parsed(new NyxXMLDocument());
            int const read = plain->loadXML(str(text), 1, preserve);
            // An empty comment in front sends the same text to expat without moving its lines, as
            // it holds no line end. A text that opens with an XML declaration cannot join the
            // table: behind the comment, expat would refuse it. The trees are compared after
            // failures too, so what was built before an error must agree.
            EXPECT_EQ(read, parsed->loadXML(str(std::string("<!---->") + text), 1, preserve)) << text;
            EXPECT_EQ(utf8(plain->getErrorString()), utf8(parsed->getErrorString())) << text;
            EXPECT_EQ(plain->getLineNumber(), parsed->getLineNumber()) << text;
            EXPECT_EQ(serialise(plain, 0), serialise(parsed, 0)) << text << " preserve " << preserve;
        }
    }
}

// Documents made one after another on a thread: nothing of an earlier one, failed, stopped or
// with entities of its own, reaches the next.
TEST(NyxXMLDocument, ADocumentStartsFreshAfterAnyEarlierOne)
{
    std::string tooDeep;
    // Counts to kMaxDepth inclusive, one level more than is allowed, so this is the earlier text
    // that the depth limit stops.
    for (int i = 0; i <= NyxXMLDocument::kMaxDepth; ++i)
        tooDeep += "<e>";
    for (std::string const& earlier : {std::string("<a>\n<b>\n</a>"), tooDeep,
                                       std::string("<!DOCTYPE r [<!ENTITY e \"x\">]><r>&e;</r>"),
                                       std::string("<r>\n\n</r>")}) {
        SCOPED_TRACE(earlier.substr(0, 40));
        Document(new NyxXMLDocument())->loadXML(str(earlier), 1, 0);
        Document document = parse("<s a='1'><t/></s>");
        EXPECT_EQ(utf8(document->getName()), "s");
        EXPECT_EQ(document->childNodeCount(), 1);
        Document unknown(new NyxXMLDocument());
        // The third earlier text declares e; here it must be unknown again. The line must be 2,
        // whatever line the earlier text ended on.
        EXPECT_EQ(unknown->loadXML(str("<r>\n&e;</r>"), 1, 0), 0);
        EXPECT_EQ(utf8(unknown->getErrorString()), "undefined entity");
        EXPECT_EQ(unknown->getLineNumber(), 2);
    }
}

TEST(NyxXMLDocument, WhatWasBuiltBeforeAnErrorStays)
{
    Document document(new NyxXMLDocument());
    EXPECT_EQ(document->loadXML(str("<a>\n<b>text</b><c>\n</a>"), 1, 0), 0);
    EXPECT_EQ(utf8(document->getName()), "a");
    // c was still open when the closing a failed to match, and it is counted: an element stands in
    // its parent's list before its end tag is read.
    EXPECT_EQ(document->childNodeCount(), 2);
    EXPECT_EQ(utf8(document->firstChild()->getValue()), "text");
}

TEST(NyxXMLDocument, NestingBeyondTheLimitFails)
{
    auto nested = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += "<e>";
        for (int i = 0; i < depth; ++i)
            text += "</e>";
        return text;
    };
    // The document element is a level too, so kMaxDepth nested elements pass and one more fails.
    parse(nested(NyxXMLDocument::kMaxDepth));
    Document deep(new NyxXMLDocument());
    EXPECT_EQ(deep->loadXML(str(nested(NyxXMLDocument::kMaxDepth + 1)), 1, 0), 0);
    EXPECT_EQ(utf8(deep->getErrorString()), "document nested too deeply");
}

TEST(NyxXMLDocument, TextBeyondTheSizeLimitIsNotParsed)
{
    // The tags add 7 bytes to kMaxBytes of text. The name stays empty, which shows that the
    // refusal leaves no document element behind.
    std::string text = "<a>" + std::string(NyxXMLDocument::kMaxBytes, 'x') + "</a>";
    Document document(new NyxXMLDocument());
    EXPECT_EQ(document->loadXML(str(text), 1, 0), 0);
    EXPECT_EQ(utf8(document->getErrorString()), "document too large");
    EXPECT_EQ(utf8(document->getName()), "");
}

// Answers of up to 1 MiB are read: at that size, the shapes that cost a reader most. Attribute
// names in descending order each belong before all those stored before them.
struct AtTheBound {
    char const* name;
    char const* before; // the text up to the element with the attributes
    char const* after;
    bool rootHolds;     // the document element holds the attributes, else its first child
};

void PrintTo(AtTheBound const& c, std::ostream* os)
{
    *os << c.name;
}

class XMLAtTheBound : public testing::TestWithParam<AtTheBound> {};

TEST_P(XMLAtTheBound, ReadsInTimeLinearInItsSize)
{
    // One attribute is 12 bytes: a space, seven of name, the equals sign and the quoted v; 76800
    // of them make 921600. Inserted one by one at the front of an array, they would cost nearly
    // three billion moves. No time is measured here, so such a reader would show as a test that
    // drags on.
    constexpr int count = 76800; // 922 kB of attributes
    AtTheBound const& c = GetParam();
    std::string text = c.before;
    char name[16];
    for (int i = count - 1; i >= 0; --i) {
        std::snprintf(name, sizeof name, " a%06d=\"v\"", i);
        text += name;
    }
    text += c.after;
    Document document = parse(text);
    NyxSharedPtr<NyxXMLNode> element = c.rootHolds ? NyxSharedPtr<NyxXMLNode>(document) : document->firstChild();
    ASSERT_TRUE(element.get());
    NyxSharedPtr<NyxString const> first = str(""), last = str(""), value = str("");
    EXPECT_EQ(element->enumAttributes(0, first, value), 1);
    EXPECT_EQ(element->enumAttributes(count - 1, last, value), 1);
    // One past the end returns 0 and must leave last and value as the call before set them, since
    // both are checked below.
    EXPECT_EQ(element->enumAttributes(count, last, value), 0);
    EXPECT_EQ(utf8(first), "a000000");
    EXPECT_EQ(utf8(last), "a076799");
    EXPECT_EQ(utf8(value), "v");
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, XMLAtTheBound,
    testing::Values(AtTheBound{"DocumentElementAttributesInDescendingOrder", "<r", "/>", true},
                    AtTheBound{"ChildAttributesInDescendingOrder", "<r><c", "/></r>", false}));

// A walk through the children of an answer at the bound, from sibling to sibling either way or
// from one named child to the next, looks each up near the last.
TEST(NyxXMLDocument, WalksThroughManyChildrenTakeTimeLinearInTheirCount)
{
    constexpr int count = 100000; // 1 MB
    std::string text = "<r>";
    // Odd children are b and even ones a, so half of them bear the name looked for; the texts x
    // and t lie between and inside them without being counted.
    for (int i = 0; i < count; ++i)
        text += i % 2 ? "<b>t</b>" : "x<a/>";
    Document document = parse(text + "</r>");
    int forward = 0;
    NyxSharedPtr<NyxXMLNode> last;
    for (NyxSharedPtr<NyxXMLNode> child = document->firstChild(); child.get(); child = child->nextSibling(), ++forward)
        last = child;
    EXPECT_EQ(forward, count);
    int backward = 0;
    for (NyxSharedPtr<NyxXMLNode> child = last; child.get(); child = child->previousSibling())
        ++backward;
    EXPECT_EQ(backward, count);
    int named = 0;
    NyxSharedPtr<NyxString const> const b = str("b");
    for (NyxSharedPtr<NyxXMLNode> child = document->findFirstChildWithName(b); child.get();
         child = document->findNextChildWithName(child, b))
        ++named;
    EXPECT_EQ(named, count / 2);
}

TEST(NyxXMLDocument, AttributesSetBeforeALoadStayUnlessTheTextNamesThem)
{
    Document document(new NyxXMLDocument());
    // b is in the text and takes its new value; d and z are not and keep theirs. The result is one
    // list sorted by name, whichever side an attribute came from.
    document->setAttribute(str("b"), str("old"));
    document->setAttribute(str("d"), str("kept"));
    document->setAttribute(str("z"), str("kept too"));
    ASSERT_EQ(document->loadXML(str("<r e=\"1\" b=\"new\" a=\"2\"/>"), 1, 0), 1);
    EXPECT_EQ(serialise(document, 0), "<r a=\"2\" b=\"new\" d=\"kept\" e=\"1\" z=\"kept too\"/>");
    // The same through the parser proper, with attributes beyond what the plain reader takes.
    Document many(new NyxXMLDocument());
    many->setAttribute(str("a05"), str("old"));
    many->setAttribute(str("b"), str("kept"));
    std::string text = "<r";
    std::string expected = "<r";
    // Runs from 19 down to 0, while expected is built upwards: the twenty names must be sorted,
    // and a05 must give up "old" for 5.
    for (int i = 20; i-- > 0;) {
        char attribute[16];
        std::snprintf(attribute, sizeof attribute, " a%02d=\"%d\"", i, i);
        text += attribute;
    }
    for (int i = 0; i < 20; ++i) {
        char attribute[16];
        std::snprintf(attribute, sizeof attribute, " a%02d=\"%d\"", i, i);
        expected += attribute;
    }
    ASSERT_EQ(many->loadXML(str(text + "/>"), 1, 0), 1);
    EXPECT_EQ(serialise(many, 0), expected + " b=\"kept\"/>");
}

TEST(NyxXMLDocument, EntityExpansionIsBounded)
{
    std::string text = "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">";
    char previous = 'a';
    // previous follows one letter behind name, so each entity holds ten of the one before: b is
    // ten times a, and j, nine steps up, is a thousand million times the text of a. Under a
    // kilobyte of input would expand to many gigabytes, so the load has to stop with an error.
    for (char name = 'b'; name <= 'j'; ++name, ++previous) {
        text += std::string("<!ENTITY ") + name + " \"";
        for (int i = 0; i < 10; ++i)
            text += std::string("&") + previous + ";";
        text += "\">";
    }
    text += "]><r>&j;</r>";
    Document document(new NyxXMLDocument());
    EXPECT_EQ(document->loadXML(str(text), 1, 0), 0);
    EXPECT_NE(document->getErrorCode(), 0);
}

TEST(NyxXMLDocument, ExternalEntitiesAreNotLoaded)
{
    char path[] = "/tmp/xmlentityXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "secret", 6), 6);
    close(fd);
    Document document(new NyxXMLDocument());
    std::string text = std::string("<!DOCTYPE r [<!ENTITY e SYSTEM \"file://") + path + "\">]><r>a&e;b</r>";
    // The result is ignored: refusing the text and skipping the entity both pass, as long as the
    // file's six bytes do not turn up in the value.
    document->loadXML(str(text), 1, 0);
    std::remove(path);
    EXPECT_EQ(utf8(document->getValue()).find("secret"), std::string::npos);
}

struct Escape {
    std::u16string text;
    char const* escaped;
};

TEST(NyxXMLDocument, EscapeWritesOnlyXMLCharacters)
{
    // The literals are split after a hex escape because the letters b, c and d are hex digits too:
    // unbroken, the 01 and the b behind it would be read as the one character 1B.
    Escape const cases[] = {
        {u"R&D <a> \"q\" 'a'\t\n\r\x7f", "R&amp;D &lt;a&gt; &quot;q&quot; &apos;a&apos;\t\n\r\x7f"},
        {u"caf\u00e9 \U0001F600", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
        {u"a\x01" "b\x07" "c\x1f" "d", "abcd"},         // control characters XML 1.0 forbids
        {u"x\uFFFE\uFFFFy", "xy"},                      // non-characters
        {u"lone\xD800", "lone\xEF\xBF\xBD"},            // not Unicode: the replacement character
    };
    for (Escape const& c : cases) {
        std::vector<unsigned short> units(c.text.begin(), c.text.end());
        units.push_back(0);
        NyxSharedPtr<NyxString const> text(NyxString::make(units.data()));
        EXPECT_EQ(utf8(NyxXMLNodeBase::escape(text)), c.escaped);
    }
    EXPECT_EQ(utf8(NyxXMLNodeBase::escape(NyxSharedPtr<NyxString const>())), "");
}

// Plain text is tested several bytes at a time, in windows that depend on its length: a byte that
// needs more than a copy is found wherever it falls, in texts of every length.
TEST(NyxXMLDocument, EscapeFindsEveryCharacterInRunsOfAnyLength)
{
    // A model of escape for one character, kept apart from the code under test: the place in
    // markup picks the entity at the same place, control characters other than tab and line ends
    // become nothing, the rest stays as it is.
    auto expected = [](char c) -> std::string {
        static std::string const markup = "<>\"'&";
        static char const* const entities[] = {"&lt;", "&gt;", "&quot;", "&apos;", "&amp;"};
        if (size_t at = markup.find(c); at != std::string::npos)
            return entities[at];
        return c < 0x20 && c != '\t' && c != '\n' && c != '\r' ? "" : std::string(1, c);
    };
    // The inserted character makes each text one longer: 7 gives 8 bytes, and 14, 15 and 16 give
    // 15, 16 and 17. Positions run to length inclusive, which puts the character behind the last
    // one as well.
    for (size_t length : {0, 2, 3, 5, 7, 8, 11, 14, 15, 16, 24, 40}) {
        std::string const plain(length, 'a');
        for (int c = 1; c < 0x80; ++c) {
            for (size_t at = 0; at <= length; ++at) {
                std::string text = plain;
                text.insert(at, 1, char(c));
                std::string want = plain;
                want.insert(at, expected(char(c)));
                ASSERT_EQ(utf8(NyxXMLNodeBase::escape(str(text))), want)
                    << "character " << c << " at " << at << " of " << length + 1;
            }
        }
    }
    std::string const plain(24, 'a');
    // Positions 0 to 16 of 24 shift the two-byte letter, and then the three-byte end mark of a
    // section, past offsets 8 and 16.
    for (size_t at = 0; at < 17; ++at) {
        std::string text = plain;
        text.insert(at, "\xC3\xA9");
        EXPECT_EQ(utf8(NyxXMLNodeBase::escape(str(text))), text);
        NyxSharedPtr<NyxXMLCdataNode> cdata(new NyxXMLCdataNode());
        cdata->setValue(str(plain.substr(0, at) + "]]>" + plain));
        NyxSharedPtr<NyxString> out(new NyxString());
        cdata->outerXML(out, 0, 0);
        EXPECT_EQ(utf8(out), "<![CDATA[" + plain.substr(0, at) + "]]]]><![CDATA[>" + plain + "]]>");
    }
}

TEST(NyxXMLDocument, CdataEndInsideAValueIsSplit)
{
    NyxSharedPtr<NyxXMLNode> node(new NyxXMLNode("c"));
    NyxSharedPtr<NyxXMLCdataNode> cdata(new NyxXMLCdataNode());
    cdata->setValue(str("x]]><y/>\x02"));
    node->appendChild(cdata);
    std::string written = serialise(node, 0);
    // The end mark is cut in two: one section ends after its two brackets, the next begins with
    // its last character, and reading joins both into one value. The byte 02 is gone, as XML 1.0
    // cannot carry it. Sections are not elements, hence the child count of 0.
    EXPECT_EQ(written, "<c><![CDATA[x]]]]><![CDATA[><y/>]]></c>");
    Document back = parse(written);
    EXPECT_EQ(back->childNodeCount(), 0);
    EXPECT_EQ(utf8(back->getValue()), "x]]><y/>");
}

TEST(NyxXMLDocument, WrittenDocumentsAreWellFormedForARealParser)
{
    NyxSharedPtr<NyxXMLNode> root(new NyxXMLNode("root"));
    root->setAttribute(str("quote"), str("\"<&>'\x01"));
    // Holds two characters that XML forbids, byte 02 and U+FFFF, besides markup and an end mark:
    // written as they stand, they would make xmllint refuse the document.
    NyxSharedPtr<NyxXMLNode> text(new NyxXMLNode("text", str("a\x02<b>&c]]>\xEF\xBF\xBF")));
    root->appendChild(text);
    NyxSharedPtr<NyxXMLCdataNode> cdata(new NyxXMLCdataNode());
    cdata->setValue(str("]]>\x03]]]>"));
    root->appendChild(cdata);
    NyxSharedPtr<NyxXMLNode> nested(new NyxXMLNode("n", 7));
    root->appendChild(nested);

    for (int pretty : {0, 1}) {
        char path[] = "/tmp/xmlwrittenXXXXXX";
        int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        close(fd);
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete when xmllint opens it. With --noout the exit status is the verdict, 0 for
        // well-formed; the program must be installed for the test to pass.
        std::ofstream(path, std::ios::binary) << serialise(root, pretty);
        std::string command = std::string("xmllint --noout ") + path + " 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << serialise(root, pretty);
        std::remove(path);
    }
}

TEST(NyxXMLDocument, DocumentsAndCopiesWorkOnSeveralThreadsAtOnce)
{
    std::string text = "<list>";
    for (int i = 0; i < 200; ++i)
        text += "<item id=\"" + std::to_string(i) + "\" kind=\"k\"> text &amp; " + std::to_string(i) + " </item>";
    text += "</list>";
    std::string expected = serialise(parse(text), 0);

    // Each thread parses documents of its own and works on a copy of one shared document.
    Document shared = parse("<list><one only=\"1\"/></list>");
    std::vector<NyxSharedPtr<NyxXMLNodeBase>> copies;
    for (int thread = 0; thread < 4; ++thread)
        copies.push_back(shared->clone());
    std::vector<std::future<std::string>> results;
    for (int thread = 0; thread < 4; ++thread) {
        // text is taken by reference and outlives the workers: it is declared before results, and
        // a future from std::async waits in its destructor for the thread to end. The copy of the
        // shared document is held by the thread's own pointer.
        results.push_back(std::async(std::launch::async, [&text, copy = copies[thread]] {
            std::string last;
            for (int round = 0; round < 20; ++round) {
                Document document(new NyxXMLDocument());
                document->loadXML(str(text), 1, 0);
                last = serialise(document, 0);
            }
            EXPECT_EQ(copy.dynamicCast<NyxXMLNode>()->firstChild()->getIntAttributeValue(str("only"), 0), 1);
            return last;
        }));
    }
    for (auto& result : results) {
        ASSERT_EQ(result.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        EXPECT_EQ(result.get(), expected);
    }
}

} // namespace
