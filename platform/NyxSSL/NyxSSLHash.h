#pragma once

#include "nyx/Common/NyxBuffer.h"
#include "nyx/Errors/NyxError.h"

// Message digests of byte strings.
class NyxSSLHash {
public:
    enum Type { MD5 = 0, SHA1 = 1 };

    NyxSSLHash() = delete;

    // The digest of the bytes (16 bytes for MD5, 20 for SHA-1). An unknown type or a null pointer
    // with a non-zero length sets FND_commonInvalidParameter and gives none.
    static NyxSharedPtr<NyxBuffer<unsigned char>> hash(unsigned char const* bytes, unsigned int length, int type,
                                                       NyxError& error);
};
