// Parses a 1 MB XML document into a tree and writes it back compactly: the document model beside
// pugixml doing the same. Both report the document's megabytes per second ("MB/s").
#include "kalo/XML/NyxXMLDocument.h"
#include "testing/BenchPairs.h"

#include <benchmark/benchmark.h>
#include <expat.h>
#include <pugixml.hpp>

#include <string>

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

void NyxXML_ParseAndSerialise(benchmark::State& state)
{
    NyxSharedPtr<NyxString const> text(new NyxString(document().c_str()));
    double megabytes = static_cast<double>(document().size()) / 1e6;
    benchpairs::Timed againstExpat(state, "XML parse+write vs expat parse", benchpairs::Side::Ours, "MB/s", megabytes,
                                   benchpairs::Clock::ThreadCpu);
    benchpairs::Timed againstPugixml(state, "XML parse+write vs pugixml", benchpairs::Side::Ours, "MB/s", megabytes,
                                     benchpairs::Clock::ThreadCpu);
    for (auto _ : state) {
        NyxSharedPtr<NyxXMLDocument> parsed(new NyxXMLDocument());
        if (!parsed->loadXML(text, 1, 0))
            state.SkipWithError("parse failed");
        NyxSharedPtr<NyxString> out(new NyxString());
        parsed->outerXML(out, 0, 0);
        benchmark::DoNotOptimize(out->toUTF8()->data());
    }
    reportRate(state);
}
BENCHMARK(NyxXML_ParseAndSerialise)->Unit(benchmark::kMillisecond);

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
BENCHMARK(Pugixml_ParseAndSerialise)->Unit(benchmark::kMillisecond);

// The parser underneath the document model, handing every element, attribute and text to
// handlers that do nothing: the floor of what the model can cost.
void Expat_ParseWithEmptyHandlers(benchmark::State& state)
{
    std::string const& text = document();
    benchpairs::Timed timed(state, "XML parse+write vs expat parse", benchpairs::Side::Peer, "MB/s",
        static_cast<double>(text.size()) / 1e6, benchpairs::Clock::ThreadCpu);
    for (auto _ : state) {
        XML_Parser parser = XML_ParserCreate("UTF-8");
        XML_SetElementHandler(parser, [](void*, XML_Char const*, XML_Char const**) {}, [](void*, XML_Char const*) {});
        XML_SetCharacterDataHandler(parser, [](void*, XML_Char const*, int) {});
        if (XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) != XML_STATUS_OK)
            state.SkipWithError("parse failed");
        XML_ParserFree(parser);
    }
    reportRate(state);
}
BENCHMARK(Expat_ParseWithEmptyHandlers)->Unit(benchmark::kMillisecond);

} // namespace
