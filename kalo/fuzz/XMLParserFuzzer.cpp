// Parses arbitrary bytes as an XML document, with and without trimming, and writes every tree it
// gets back in both forms; the written compact form must parse again. Plain texts are read without
// expat, and a comment ahead of the document element leaves a text to expat: with and without one,
// a text must be accepted or refused alike, with the same message, line and tree (what was built
// before an error included).
#include "kalo/XML/NyxXMLDocument.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

NyxSharedPtr<NyxString> serialise(NyxXMLNodeBase const& node, int pretty)
{
    NyxSharedPtr<NyxString> out(new NyxString());
    node.outerXML(out, pretty, 0);
    return out;
}

std::string utf8(NyxSharedPtr<NyxString> const& text)
{
    NyxSharedPtr<NyxBuffer<char> const> bytes = text->toUTF8();
    return bytes ? std::string(bytes->data(), bytes->length()) : std::string();
}

// A declaration or a byte-order mark must come first, so a comment ahead of them changes the text.
bool mayTakeALeadingComment(std::string_view text)
{
    return !text.starts_with("<?") && !text.starts_with("\xEF\xBB\xBF");
}

void expectTheParsersAgree(NyxXMLDocument& document, int parsed, std::string_view text, int preserve)
{
    NyxSharedPtr<NyxXMLDocument> parser(new NyxXMLDocument());
    std::string const commented = "<!---->" + std::string(text);
    int const parserParsed = parser->loadXML(std::string_view(commented), 1, preserve);
    if (parserParsed != parsed || utf8(document.getErrorString()) != utf8(parser->getErrorString()) ||
        document.getLineNumber() != parser->getLineNumber() ||
        utf8(serialise(document, 0)) != utf8(serialise(*parser, 0)))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size == 0)
        return 0;
    NyxSharedPtr<NyxString const> text(NyxString::make(reinterpret_cast<char const*>(data), "UTF-8",
                                                       static_cast<int>(size)));
    NyxSharedPtr<NyxBuffer<char> const> bytes = text->toUTF8();
    std::string_view const whole = bytes ? std::string_view(bytes->data(), bytes->length()) : std::string_view();
    for (int preserve : {0, 1}) {
        NyxSharedPtr<NyxXMLDocument> document(new NyxXMLDocument());
        int parsed = document->loadXML(text, 1, preserve);
        document->getErrorString();
        NyxSharedPtr<NyxString> compact = serialise(*document, 0);
        serialise(*document, 1);
        document->clone();
        if (parsed) {
            NyxSharedPtr<NyxXMLDocument> again(new NyxXMLDocument());
            if (!again->loadXML(NyxSharedPtr<NyxString const>(compact), 1, preserve))
                std::abort(); // what the serialiser writes must be well-formed
        }
        if (!whole.empty() && mayTakeALeadingComment(whole))
            expectTheParsersAgree(*document, parsed, whole, preserve);
    }
    return 0;
}
