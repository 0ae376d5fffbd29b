// Reads arbitrary bytes as the server's XML list of message-filter rules and runs the rules over
// a few messages: setting the rules and applying them must take whatever arrives without
// crashing, hanging or growing unbounded.
#include "kalo/Modules/Filters/KALOFilteringModule.h"
#include "kalo/XML/NyxXMLDocument.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    NyxSharedPtr<NyxXMLDocument> document(new NyxXMLDocument);
    std::string const text(reinterpret_cast<char const*>(data), size);
    document->loadXML(NyxString::make(text.c_str()), 1, 0);
    NyxSharedPtr<KALOFilteringModule> module(new KALOFilteringModule);
    module->setFilters(document);
    for (std::uint16_t service : {6, 75, 152}) {
        NyxSharedPtr<KALOMessage> message(new KALOMessage);
        message->header.service = service;
        message->appendField(0, NyxString::make("someone"));
        message->appendField(14, NyxString::make("hello \xC3\xA9 world aaaaaaaaaaaaaaaaaaaaaaaaaaaaaab"));
        message->appendField(302, NyxString::make("319"));
        module->filterMessage(message);
    }
    return 0;
}
