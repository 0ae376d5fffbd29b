/*
 * Checks the Base64 codec in three alphabets and the hex dump against fixed texts. Small helpers
 * turn the library's results of pointer and length into std::string, so that whole values can be
 * compared, zero bytes included. Faults come back through an NyxError argument, where one equal to
 * a default-made NyxError means success; the table tests make a new one per case so that an
 * earlier fault cannot leak into the next.
 */
#include "nyx/Common/NyxBase64.h"
#include "nyx/Common/NyxHexDump.h"
#include "nyx/Errors/NyxCommonErrors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Alphabet = NyxBase64::Alphabet;

std::string encode(std::string const& bytes, Alphabet alphabet, NyxError& error) {
    auto text = NyxBase64::encode(reinterpret_cast<unsigned char const*>(bytes.data()),
                                  static_cast<unsigned int>(bytes.size()), alphabet, error);
    // The text may have no data pointer when it is empty, and a std::string must not be built from
    // null, so an empty literal takes its place.
    return std::string(text->data() ? text->data() : "", text->length());
}

// The input is a C string that ends at its first zero byte; the output may hold zero bytes and is
// copied by length.
std::string decode(char const* text, Alphabet alphabet, NyxError& error) {
    auto bytes = NyxBase64::decode(text, alphabet, error);
    return std::string(reinterpret_cast<char const*>(bytes->data()), bytes->length());
}

std::string hexDump(std::string const& bytes) {
    auto text = NyxHexDump::toText(reinterpret_cast<unsigned char const*>(bytes.data()),
                                   static_cast<unsigned int>(bytes.size()));
    return std::string(text->data(), text->length());
}

struct EncodeCase {
    std::string bytes;
    Alphabet alphabet;
    std::string text;
};

TEST(NyxBase64, EncodesTheVectorsOfEachAlphabet) {
    // The byte FB is 11111011 in bits, cut into 111110 and 110000: values 62 and 48. Value 48 is w
    // in all three alphabets, while 62 is +, - or a dot. FB FF BF gives 62, 63, 62, 63 and so
    // covers both characters that differ. Orv64 also pads with - instead of =.
    std::vector<EncodeCase> const cases = {
        {"Man", NyxBase64::Standard, "TWFu"},
        {"Man", NyxBase64::UrlSafe, "TWFu"},
        {"Man", NyxBase64::Orv64, "TWFu"},
        {"Ma", NyxBase64::Standard, "TWE="},
        {"Ma", NyxBase64::UrlSafe, "TWE="},
        {"Ma", NyxBase64::Orv64, "TWE-"},
        {"\xFB", NyxBase64::Standard, "+w=="},
        {"\xFB", NyxBase64::UrlSafe, "-w=="},
        {"\xFB", NyxBase64::Orv64, ".w--"},
        {"\xFB\xFF\xBF", NyxBase64::Standard, "+/+/"},
        {"\xFB\xFF\xBF", NyxBase64::UrlSafe, "-_-_"},
        {"\xFB\xFF\xBF", NyxBase64::Orv64, "._._"},
        {"", NyxBase64::Standard, ""},
    };
    for (auto const& c : cases) {
        NyxError error;
        EXPECT_EQ(encode(c.bytes, c.alphabet, error), c.text) << c.text;
        EXPECT_EQ(error, NyxError());
    }
}

TEST(NyxBase64, BreaksLinesAfterSixtyFourCharactersExceptInOrv64) {
    NyxError error;
    // Zero bytes encode as A, which makes lengths easy to see. 48 bytes fill exactly 64 characters
    // and still get a line break at the end; a 49th byte starts a second line. In Orv64, 96 bytes
    // give 128 characters without a break.
    std::string const line(64, 'A');
    EXPECT_EQ(encode(std::string(48, '\0'), NyxBase64::Standard, error), line + "\r\n");
    EXPECT_EQ(encode(std::string(48, '\0'), NyxBase64::UrlSafe, error), line + "\r\n");
    EXPECT_EQ(encode(std::string(49, '\0'), NyxBase64::Standard, error), line + "\r\nAA==");
    EXPECT_EQ(encode(std::string(96, '\0'), NyxBase64::Orv64, error), std::string(128, 'A'));
    EXPECT_EQ(error, NyxError());
}

// The error is kept as the plain constant and made into an NyxError at the comparison.
struct DecodeCase {
    char const* text;
    Alphabet alphabet;
    std::string bytes;
    void const* error;
};

TEST(NyxBase64, DecodesUpToTheFirstFaultAndReportsIt) {
    // Groups finished before a fault are kept: TWFuTW yields Man and the truncation error, while
    // TWF yields nothing. In ==Fu the values are 0, 0, 5 and 46, whose 24 bits make the bytes 0, 1
    // and n.
    std::vector<DecodeCase> const cases = {
        {"TWFu", NyxBase64::Standard, "Man", NyxCommonErrors::FND_none},
        {"TWFu\r\nTWFu", NyxBase64::Standard, "ManMan", NyxCommonErrors::FND_none},
        {"TWE=", NyxBase64::Standard, "Ma", NyxCommonErrors::FND_none},
        {"TWE-", NyxBase64::Orv64, "Ma", NyxCommonErrors::FND_none},
        {"+/+/", NyxBase64::Standard, "\xFB\xFF\xBF", NyxCommonErrors::FND_none},
        {"-_-_", NyxBase64::UrlSafe, "\xFB\xFF\xBF", NyxCommonErrors::FND_none},
        {"._._", NyxBase64::Orv64, "\xFB\xFF\xBF", NyxCommonErrors::FND_none},
        // Padding in the third place ends the data, whatever follows.
        {"TQ==TWFu!", NyxBase64::Standard, "M", NyxCommonErrors::FND_none},
        {"TQ--TWFu!", NyxBase64::Orv64, "M", NyxCommonErrors::FND_none},
        // Padding in the first two places counts as the value 0.
        {"==Fu", NyxBase64::Standard, std::string("\0\x01n", 3), NyxCommonErrors::FND_none},
        {"", NyxBase64::Standard, "", NyxCommonErrors::FND_none},
        {"TWF", NyxBase64::Standard, "", NyxCommonErrors::FND_commonTruncatedBase64Input},
        {"TWFuTW", NyxBase64::Standard, "Man", NyxCommonErrors::FND_commonTruncatedBase64Input},
        {"TW Fu", NyxBase64::Standard, "", NyxCommonErrors::FND_commonIllegalBase64CharInInput},
        {"TWFu+w==", NyxBase64::Orv64, "Man", NyxCommonErrors::FND_commonIllegalBase64CharInInput},
        {"TWFu\xC3\xA9", NyxBase64::Standard, "Man",
         NyxCommonErrors::FND_commonIllegalBase64CharInInput},
    };
    for (auto const& c : cases) {
        NyxError error;
        EXPECT_EQ(decode(c.text, c.alphabet, error), c.bytes) << c.text;
        EXPECT_EQ(error, NyxError(c.error)) << c.text;
    }
}

TEST(NyxBase64, RoundTripsEveryByteValueInEveryAlphabet) {
    std::string bytes;
    // 7 is odd, so i * 7 runs through all 256 byte values in each 256 steps. As 256 is no multiple
    // of 3, the three rounds put each value in each place of a three-byte group, and the one byte
    // over forces padding.
    for (int i = 0; i < 256 * 3 + 1; ++i)
        bytes.push_back(static_cast<char>(i * 7));
    for (Alphabet alphabet : {NyxBase64::Standard, NyxBase64::UrlSafe, NyxBase64::Orv64}) {
        NyxError error;
        std::string const text = encode(bytes, alphabet, error);
        EXPECT_EQ(decode(text.c_str(), alphabet, error), bytes);
        EXPECT_EQ(error, NyxError());
    }
}

TEST(NyxBase64, RefusesAnUnknownAlphabet) {
    NyxError encodeError;
    // The number lies outside the three alphabets. Both directions must report it and give back
    // nothing, even for input that is otherwise valid.
    EXPECT_EQ(encode("Man", static_cast<Alphabet>(3), encodeError), "");
    EXPECT_EQ(encodeError, NyxError(NyxCommonErrors::FND_commonInvalidParameter));
    NyxError decodeError;
    EXPECT_EQ(decode("TWFu", static_cast<Alphabet>(3), decodeError), "");
    EXPECT_EQ(decodeError, NyxError(NyxCommonErrors::FND_commonInvalidParameter));
}

TEST(NyxHexDump, LaysOutOffsetHexAndCharacterColumns) {
    std::string const sixteen = "0123456789abcdef";
    std::string const fullLine =
        "00000000  30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66   |0123456789abcdef|";
    // Guards the expected text itself: 8 digits of offset, 2 spaces, 16 times 3 for the hex
    // column, 2 spaces, and 16 characters between two bars make 78.
    ASSERT_EQ(fullLine.size(), 78u);

    EXPECT_EQ(hexDump(""), "\n");
    // A short line is filled with three spaces for each missing byte, 13 here, so that the
    // character column starts where it does on a full line. The newline byte shows as a dot.
    EXPECT_EQ(hexDump("AB\n"), "\n00000000  41 42 0a " + std::string(13 * 3, ' ') + "  |AB.|");
    EXPECT_EQ(hexDump(sixteen), "\n" + fullLine);
    EXPECT_EQ(hexDump(sixteen + "\x7f"),
              "\n" + fullLine + "\n00000010  7f " + std::string(15 * 3, ' ') + "  |.|");
}

}  // namespace
