#include "kvb/KVBParser.h"

#include "kvb/KVBErrors.h"

#include "nyx/Errors/NyxCommonErrors.h"

#include <algorithm>

bool KVBParser::canRead(NyxSharedPtr<KVBByteSource> const& source, NyxError& error)
{
    if (KVBErrors::isSet(error))
        return false;
    if (!source.get())
        error = NyxError(NyxCommonErrors::FND_commonInvalidParameter);
    return source.get() != nullptr;
}

int KVBParser::readUpTo(KVBByteSource& source, std::string& into, std::size_t wanted, NyxError& error)
{
    // Room is made a chunk at a time, so a large announced length costs memory only as it arrives;
    // a source that knows its length gets room for all of it (up to `wanted`) at once.
    constexpr std::size_t chunk = 64 * 1024;
    NyxError unknown;
    int const total = source.length(unknown);
    if (total > 0)
        into.reserve(std::min(into.size() + std::size_t(total), wanted));
    int result = 0;
    while (into.size() < wanted) {
        std::size_t const held = into.size();
        std::size_t const ask = std::min(chunk, wanted - held);
        into.resize(held + ask);
        result = source.read(into.data() + held, static_cast<unsigned>(ask), error);
        into.resize(held + std::clamp(result, 0, static_cast<int>(ask)));
        if (result <= 0)
            break;
    }
    return result;
}

NyxError KVBParser::shortInput(std::string const& read, int lastRead)
{
    return NyxError(read.empty() && lastRead < 0 ? KVBErrors::KVB_serialEOF : KVBErrors::KVB_serialInsufficientData);
}
