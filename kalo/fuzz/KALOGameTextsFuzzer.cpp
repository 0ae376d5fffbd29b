// Hands arbitrary bytes to the games-presence module's two text parsers: the first byte picks the
// game text (even) or the data text (odd), the rest is the text. Neither may crash, hang or write
// a field it did not recognise.
#include "kalo/Modules/PlayBeacon/KALOGameData.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size == 0)
        return 0;
    static NyxSharedPtr<NyxLogLogger> const logger(new NyxLogLogger(NyxString::make("fuzz")));
    NyxSharedPtr<NyxString const> text =
        NyxString::make(reinterpret_cast<char const*>(data + 1), static_cast<unsigned int>(size - 1));
    if (data[0] % 2 == 0) {
        KALOGameData::GameStatus status = KALOGameData::Playing;
        NyxSharedPtr<NyxString> id, number, column5, column6;
        bool const recognised = KALOGameDataInternal::parseGameString(text, status, id, number, column5, column6, logger);
        if (recognised != bool(id) || (recognised && !number))
            std::abort();
    } else {
        KALOGameDataInternal record;
        bool const recognised = record.parseServerGameData(text, logger);
        if (recognised != (record.serverDataFlag == 1) || recognised != bool(record.imageURL))
            std::abort();
    }
    return 0;
}
