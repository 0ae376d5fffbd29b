#include "nyx/Common/NyxUUID.h"

#include <uuid/uuid.h>

NyxSharedPtr<NyxString> NyxUUID::generate(NyxError& error) {
    if (error != NyxError(NyxCommonErrors::FND_none))
        return NyxSharedPtr<NyxString>();
    uuid_t bytes;
    uuid_generate(bytes);
    char text[64] = {};
    uuid_unparse(bytes, text);
    return NyxString::make(text);
}
