#pragma once

#include "nyx/Common/NyxBuffer.h"
#include "nyx/Errors/NyxError.h"

#include <string_view>

// Message digests of byte strings.
class NyxSSLHash {
public:
    enum Type { MD5 = 0, SHA1 = 1 };

    // A digest held in place, without an allocation; size 0 when there is none.
    struct Digest {
        unsigned char bytes[64];
        unsigned int size = 0;
        std::string_view view() const { return std::string_view(reinterpret_cast<char const*>(bytes), size); }
    };

    NyxSSLHash() = delete;

    // The digest of the bytes (16 bytes for MD5, 20 for SHA-1). An unknown type or a null pointer
    // with a non-zero length sets FND_commonInvalidParameter and gives none.
    static NyxSharedPtr<NyxBuffer<unsigned char>> hash(unsigned char const* bytes, unsigned int length, int type,
                                                       NyxError& error);
    // The same digest in place.
    static Digest digest(unsigned char const* bytes, unsigned int length, int type, NyxError& error);
};
