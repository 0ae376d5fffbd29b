#include "kvb/KVBParser.h"

#include "kvb/KVBErrors.h"

#include "nyx/Errors/NyxCommonErrors.h"

#include <algorithm>

bool KVBParser::canRead(NyxSharedPtr<NyxStream> const& stream, NyxError& error)
{
    if (KVBErrors::isSet(error))
        return false;
    if (!stream.get())
        error = NyxError(NyxCommonErrors::FND_commonInvalidParameter);
    return stream.get() != nullptr;
}

int KVBParser::readUpTo(NyxStream& stream, std::string& into, std::size_t wanted, NyxError& error)
{
    // Room is made a chunk at a time, so a large announced length costs memory only as it arrives;
    // a stream that knows its length gets room for all of it (up to `wanted`) at once.
    constexpr std::size_t chunk = 64 * 1024;
    NyxError unknown;
    int const total = stream.length(unknown);
    // With a chunk more, the read that finds the end needs no room beyond it.
    if (total > 0)
        into.reserve(std::min(into.size() + std::size_t(total) + chunk, wanted));
    int result = 0;
    while (into.size() < wanted) {
        std::size_t const held = into.size();
        std::size_t const ask = std::min(chunk, wanted - held);
        into.resize(held + ask);
        result = stream.read(into.data() + held, static_cast<unsigned>(ask), error);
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
