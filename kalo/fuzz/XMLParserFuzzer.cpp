// Parses arbitrary bytes as an XML document, with and without trimming, and writes every tree it
// gets back in both forms; the written compact form must parse again.
#include "kalo/XML/NyxXMLDocument.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

NyxSharedPtr<NyxString> serialise(NyxXMLNodeBase const& node, int pretty)
{
    NyxSharedPtr<NyxString> out(new NyxString());
    node.outerXML(out, pretty, 0);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size == 0)
        return 0;
    NyxSharedPtr<NyxString const> text(NyxString::make(reinterpret_cast<char const*>(data), "UTF-8",
                                                       static_cast<int>(size)));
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
    }
    return 0;
}
