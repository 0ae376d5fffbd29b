// Parses arbitrary bytes as JSON. Whatever parses must generate, and the generated text must parse
// back to a tree that generates the same text again.
#include "kvb/KVBJSONGenerator.h"
#include "kvb/KVBJSONParser.h"

#include "nyx/Streams/NyxBufferStream.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

std::string generated(NyxSharedPtr<KVBObject> const& tree)
{
    NyxError error;
    NyxSharedPtr<NyxBuffer<char>> text = KVBJSONGenerator().generate(tree, error);
    if (!text.get())
        std::abort();
    return std::string(text->data(), text->length());
}

NyxSharedPtr<KVBObject> parsed(std::string_view bytes, NyxError& error)
{
    NyxSharedPtr<NyxString> unused;
    NyxSharedPtr<NyxStream> stream(new NyxBufferStream<char>(bytes.data(), static_cast<std::uint32_t>(bytes.size())));
    return KVBJSONParser().parse(stream, unused, error);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    NyxError error;
    NyxSharedPtr<KVBObject> tree = parsed(std::string_view(reinterpret_cast<char const*>(data), size), error);
    if (!tree.get())
        return 0;
    std::string const first = generated(tree);
    NyxError again;
    NyxSharedPtr<KVBObject> back = parsed(first, again);
    if (!back.get() || generated(back) != first)
        std::abort();
    return 0;
}
