/*
 * Turns bytes into base64 text and back in three alphabets, each described by a table row of
 * characters, padding and line breaking. Encoding reads that row directly, while decoding needs
 * the reverse tables, which it has built once per process before its first lookup. Both directions
 * return a buffer even on failure and report through the error argument, which they leave
 * untouched on success, so callers must pass it in cleared.
 */
#include "nyx/Common/NyxBase64.h"

#include "nyx/Errors/NyxCommonErrors.h"

#include <array>
#include <mutex>

namespace {

constexpr int kLineLength = 64;
constexpr unsigned char kNotInAlphabet = 0xFF;

struct AlphabetInfo {
    char const* characters;  // the 64 characters for the values 0-63
    char padding;
    bool lineBreaks;
};

// Rows are picked by the numeric value of the Alphabet enum, so their order must follow it. No
// padding character may also be one of its row's 64 characters, since decode tests for padding
// first.
constexpr AlphabetInfo kAlphabets[] = {
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", '=', true},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", '=', true},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._", '-', false},
};
constexpr int kAlphabetCount = sizeof(kAlphabets) / sizeof(kAlphabets[0]);

// Character to 6-bit value, kNotInAlphabet for characters outside the alphabet.
std::array<std::array<unsigned char, 256>, kAlphabetCount> g_reverse;
std::once_flag g_reverseOnce;

// Null for a value outside the table; decode relies on this check before it indexes g_reverse.
AlphabetInfo const* alphabetInfo(NyxBase64::Alphabet alphabet) {
    int const index = static_cast<int>(alphabet);
    return index >= 0 && index < kAlphabetCount ? &kAlphabets[index] : nullptr;
}

// Takes 1 to 3 bytes and reads no more than count; missing bits are zero. The single byte 0x4D
// gives the values 19 and 16, hence "TQ==", or "TQ--" with the third alphabet.
void appendQuad(NyxBuffer<char>& out, AlphabetInfo const& info, unsigned char const* bytes,
                int count) {
    unsigned char const b0 = bytes[0];
    unsigned char const b1 = count > 1 ? bytes[1] : 0;
    unsigned char const b2 = count > 2 ? bytes[2] : 0;
    char const quad[4] = {
        info.characters[b0 >> 2],
        info.characters[((b0 & 0x03) << 4) | (b1 >> 4)],
        count > 1 ? info.characters[((b1 & 0x0F) << 2) | (b2 >> 6)] : info.padding,
        count > 2 ? info.characters[b2 & 0x3F] : info.padding,
    };
    out.append(quad, 4);
}

}  // namespace

// call_once makes concurrent first callers wait until the tables are complete.
void NyxBase64::b64init() {
    std::call_once(g_reverseOnce, [] {
        for (int a = 0; a < kAlphabetCount; ++a) {
            g_reverse[a].fill(kNotInAlphabet);
            for (int value = 0; value < 64; ++value)
                g_reverse[a][static_cast<unsigned char>(kAlphabets[a].characters[value])] =
                    static_cast<unsigned char>(value);
        }
    });
}

NyxSharedPtr<NyxBuffer<char>> NyxBase64::encode(unsigned char const* data, unsigned int length,
                                                Alphabet alphabet, NyxError& error) {
    NyxSharedPtr<NyxBuffer<char>> out(new NyxBuffer<char>());
    AlphabetInfo const* info = alphabetInfo(alphabet);
    if (!info) {
        error = NyxError(NyxCommonErrors::FND_commonInvalidParameter);
        return out;
    }
    if (!data)
        length = 0;

    unsigned int position = 0;
    int lineCount = 0;
    // Subtracting keeps the test from wrapping around for lengths near the unsigned maximum.
    for (; length - position >= 3; position += 3) {
        appendQuad(*out, *info, data + position, 3);
        lineCount += 4;
        // The break follows each full line, even the last: 48 bytes give 64 characters plus CR LF.
        if (info->lineBreaks && lineCount == kLineLength) {
            out->append("\r\n", 2);
            lineCount = 0;
        }
    }
    if (position < length)
        appendQuad(*out, *info, data + position, static_cast<int>(length - position));
    return out;
}

NyxSharedPtr<NyxBuffer<unsigned char>> NyxBase64::decode(char const* text, Alphabet alphabet,
                                                         NyxError& error) {
    b64init();
    NyxSharedPtr<NyxBuffer<unsigned char>> out(new NyxBuffer<unsigned char>());
    AlphabetInfo const* info = alphabetInfo(alphabet);
    if (!info) {
        error = NyxError(NyxCommonErrors::FND_commonInvalidParameter);
        return out;
    }
    if (!text)
        return out;

    auto const& reverse = g_reverse[static_cast<int>(alphabet)];
    unsigned char quad[4];  // 6-bit values
    bool padded[4];
    int filled = 0;
    for (char const* p = text;; ++p) {
        // Checked before the next character is read, so a quad that ends the text is still written
        // out before the terminator stops the loop.
        if (filled == 4) {
            unsigned char const bytes[3] = {
                static_cast<unsigned char>((quad[0] << 2) | (quad[1] >> 4)),
                static_cast<unsigned char>(((quad[1] & 0x0F) << 4) | (quad[2] >> 2)),
                static_cast<unsigned char>(((quad[2] & 0x03) << 6) | quad[3]),
            };
            // Padding in the third or fourth place ends the data, whatever follows.
            int const count = padded[2] ? 1 : padded[3] ? 2 : 3;
            out->append(bytes, count);
            if (count < 3)
                return out;
            filled = 0;
        }
        unsigned char const c = static_cast<unsigned char>(*p);
        if (c == 0)
            break;
        if (c == '\r' || c == '\n')
            continue;
        if (c == static_cast<unsigned char>(info->padding)) {
            quad[filled] = 0;
            padded[filled++] = true;
        } else if (reverse[c] != kNotInAlphabet) {
            quad[filled] = reverse[c];
            padded[filled++] = false;
        } else {
            // Whole quads decoded before the bad character stay in the returned buffer. Spaces and
            // tabs count as illegal too.
            error = NyxError(NyxCommonErrors::FND_commonIllegalBase64CharInInput);
            return out;
        }
    }
    // One to three characters are left over: unpadded input such as "TQ" is an error, and its
    // partial quad is not written.
    if (filled != 0)
        error = NyxError(NyxCommonErrors::FND_commonTruncatedBase64Input);
    return out;
}
