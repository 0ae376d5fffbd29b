#pragma once

#include "nyx/Common/NyxBuffer.h"
#include "nyx/Errors/NyxError.h"

// Base64 coding in three alphabets. Errors are stored in the caller's NyxError (which is not
// tested first); decoding keeps the bytes it produced before an error.
class NyxBase64 {
public:
    enum Alphabet {
        Standard = 0,  // A-Z a-z 0-9 + /, padding '=', CR LF after every 64 characters
        UrlSafe = 1,   // A-Z a-z 0-9 - _, padding '=', CR LF after every 64 characters
        Orv64 = 2,     // A-Z a-z 0-9 . _, padding '-', no line breaks
    };

    // The Base64 text, NUL-terminated; an invalid alphabet gives an empty buffer and FND.0002.
    static NyxSharedPtr<NyxBuffer<char>> encode(unsigned char const* data, unsigned int length,
                                                Alphabet alphabet, NyxError& error);

    // The bytes of a NUL-terminated Base64 text. CR and LF are skipped; a character outside the
    // alphabet stores FND.0009, an incomplete last group FND.0010, an invalid alphabet FND.0002.
    static NyxSharedPtr<NyxBuffer<unsigned char>> decode(char const* text, Alphabet alphabet,
                                                         NyxError& error);

    // Fills the reverse tables; decode calls it, and later calls return at once.
    static void b64init();
};
