// Parses a 1 MB XML document into a tree and writes it back compactly: the document model beside
// pugixml and libxml2's tree doing the same, and beside expat (the parser underneath the model)
// reading the same bytes with handlers that do nothing. All report the document's megabytes per second ("MB/s") of the
// benchmark thread's processor time.
#include "kalo/XML/NyxXMLDocument.h"
#include "testing/BenchPairs.h"

#include <benchmark/benchmark.h>
#include <expat.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <pugixml.hpp>

#include <cstdio>
#include <string>
#include <string_view>

namespace {

// An address book of the kind the application reads: indented, attributes, short texts, escapes
// and some non-ASCII text.
std::string const& document()
{
    static std::string const text = [] {
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<addressbook version=\"2\">\n";
        for (int i = 0; xml.size() < 1000000; ++i) {
            std::string n = std::to_string(i);
            xml += "  <contact id=\"" + n + "\" type=\"friend\" group=\"Work &amp; Play\">\n"
                   "    <name>Contact Num\xC3\xA9ro " + n + "</name>\n"
                   "    <email primary=\"true\">user" + n + "@example.com</email>\n"
                   "    <phone kind=\"mobile\">+1 555 01" + n + "</phone>\n"
                   "    <note>Met at the &lt;conference&gt; in Z\xC3\xBCrich, \"great\" talk</note>\n"
                   "  </contact>\n";
        }
        return xml + "</addressbook>\n";
    }();
    return text;
}

void reportRate(benchmark::State& state)
{
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(document().size()) / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

bool parseAndWrite(NyxSharedPtr<NyxString const> const& text)
{
    NyxSharedPtr<NyxXMLDocument> parsed(new NyxXMLDocument());
    if (!parsed->loadXML(text, 1, 0))
        return false;
    NyxSharedPtr<NyxString> out(new NyxString());
    parsed->outerXML(out, 0, 0);
    benchmark::DoNotOptimize(out->toUTF8()->data());
    return true;
}

// The parser underneath the document model, handing every element, attribute and text to
// handlers that do nothing: the floor of what the model can cost.
bool expatParse(std::string const& text)
{
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetElementHandler(parser, [](void*, XML_Char const*, XML_Char const**) {}, [](void*, XML_Char const*) {});
    XML_SetCharacterDataHandler(parser, [](void*, XML_Char const*, int) {});
    bool parsed = XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return parsed;
}

void NyxXML_ParseAndSerialise(benchmark::State& state)
{
    NyxSharedPtr<NyxString const> text(new NyxString(document().c_str()));
    benchpairs::Timed timed(state, "XML parse+write vs pugixml", benchpairs::Side::Ours, "MB/s",
        static_cast<double>(document().size()) / 1e6, benchpairs::Clock::ThreadCpu);
    for (auto _ : state) {
        if (!parseAndWrite(text))
            state.SkipWithError("parse failed");
    }
    reportRate(state);
}
BENCHMARK(NyxXML_ParseAndSerialise)->Unit(benchmark::kMillisecond)->Repetitions(9);

// The model and expat take turns on the same document.
void NyxXML_TakingTurnsWithExpat(benchmark::State& state)
{
    NyxSharedPtr<NyxString const> text(new NyxString(document().c_str()));
    benchpairs::takeTurns(state, "XML parse+write vs expat parse", "MB/s", static_cast<double>(document().size()) / 1e6,
        [&] {
            if (!parseAndWrite(text))
                state.SkipWithError("parse failed");
        },
        [&] {
            if (!expatParse(document()))
                state.SkipWithError("parse failed");
        });
}
BENCHMARK(NyxXML_TakingTurnsWithExpat)->Unit(benchmark::kMillisecond)->Repetitions(5);

// libxml2's tree: the document read from memory into its nodes and written back as one buffer,
// without indentation.
bool libxml2ParseAndWrite(std::string const& text)
{
    xmlDocPtr const parsed = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8", XML_PARSE_NONET);
    if (parsed == nullptr)
        return false;
    xmlChar* out = nullptr;
    int size = 0;
    xmlDocDumpMemoryEnc(parsed, &out, &size, "UTF-8");
    benchmark::DoNotOptimize(out);
    xmlFree(out);
    xmlFreeDoc(parsed);
    return size > 0;
}

// The model and libxml2's tree take turns on the same document.
void NyxXML_TakingTurnsWithLibxml2(benchmark::State& state)
{
    NyxSharedPtr<NyxString const> text(new NyxString(document().c_str()));
    benchpairs::takeTurns(state, "XML parse+write vs libxml2 tree", "MB/s", static_cast<double>(document().size()) / 1e6,
        [&] {
            if (!parseAndWrite(text))
                state.SkipWithError("parse failed");
        },
        [&] {
            if (!libxml2ParseAndWrite(document()))
                state.SkipWithError("parse failed");
        });
}
BENCHMARK(NyxXML_TakingTurnsWithLibxml2)->Unit(benchmark::kMillisecond)->Repetitions(5);

// 76,800 attributes (922 kB, near the 1 MiB of the largest answers read) in descending name
// order, each of which sorts before all the others read: on the document element beside the same
// attributes spread over children of 32 each (more than the plain reader takes: expat reads both).
std::string descendingAttributes(int perElement)
{
    constexpr int count = 76800;
    std::string xml = "<r";
    char attribute[16];
    for (int i = count - 1; i >= 0; --i) {
        if (perElement < count && i % perElement == perElement - 1)
            xml += i == count - 1 ? "><c" : "/><c";
        std::snprintf(attribute, sizeof attribute, " a%06d=\"v\"", i);
        xml += attribute;
    }
    return xml + (perElement < count ? "/></r>" : "/>");
}

bool parse(std::string const& text)
{
    NyxSharedPtr<NyxXMLDocument> parsed(new NyxXMLDocument());
    return parsed->loadXML(std::string_view(text), 1, 0) != 0;
}

// Ours: the attributes on the document element; the peer: spread over its children.
void NyxXML_DocumentElementAttributesBesideChildAttributes(benchmark::State& state)
{
    std::string const onRoot = descendingAttributes(76800);
    std::string const spread = descendingAttributes(32);
    benchpairs::takeTurns(state, "922 kB of descending attributes on the document element vs spread over children",
        "MB/s", static_cast<double>(onRoot.size()) / 1e6,
        [&] {
            if (!parse(onRoot))
                state.SkipWithError("parse failed");
        },
        [&] {
            if (!parse(spread))
                state.SkipWithError("parse failed");
        });
}
BENCHMARK(NyxXML_DocumentElementAttributesBesideChildAttributes)->Unit(benchmark::kMillisecond)->Repetitions(5);

struct StringWriter : pugi::xml_writer {
    std::string out;
    void write(void const* data, size_t size) override { out.append(static_cast<char const*>(data), size); }
};

void Pugixml_ParseAndSerialise(benchmark::State& state)
{
    std::string const& text = document();
    benchpairs::Timed timed(state, "XML parse+write vs pugixml", benchpairs::Side::Peer, "MB/s",
        static_cast<double>(text.size()) / 1e6, benchpairs::Clock::ThreadCpu);
    for (auto _ : state) {
        pugi::xml_document parsed;
        if (!parsed.load_buffer(text.data(), text.size()))
            state.SkipWithError("parse failed");
        StringWriter writer;
        parsed.save(writer, "", pugi::format_raw | pugi::format_no_declaration);
        benchmark::DoNotOptimize(writer.out.data());
    }
    reportRate(state);
}
BENCHMARK(Pugixml_ParseAndSerialise)->Unit(benchmark::kMillisecond)->Repetitions(9);

} // namespace
