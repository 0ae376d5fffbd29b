#include "app/j2k/CJ2KCodingCheck.h"

#include <cstddef>
#include <initializer_list>

namespace {

enum Marker : unsigned {
    SOC = 0xFF4F,
    SIZ = 0xFF51,
    COD = 0xFF52,
    TLM = 0xFF55,
    PLT = 0xFF58,
    QCD = 0xFF5C,
    QCC = 0xFF5D,
    COM = 0xFF64,
    SOT = 0xFF90,
    SOD = 0xFF93,
    EOC = 0xFFD9,
};

unsigned word(std::uint8_t const* at) { return unsigned(at[0]) << 8 | at[1]; }

// The marker segment at an offset: its marker, its body (after the length field) and where the
// next one starts; `whole` is false when the bytes end inside it.
struct Segment {
    unsigned marker = 0;
    std::uint8_t const* body = nullptr;
    std::size_t size = 0;
    std::size_t next = 0;
    bool whole = false;
};

Segment segmentAt(std::uint8_t const* bytes, std::size_t length, std::size_t at)
{
    Segment segment;
    if (length - at < 2)
        return segment;
    segment.marker = word(bytes + at);
    if (length - at < 4)
        return segment;
    std::size_t const declared = word(bytes + at + 2);
    if (declared < 2 || length - at - 2 < declared)
        return segment;
    segment.body = bytes + at + 4;
    segment.size = declared - 2;
    segment.next = at + 2 + declared;
    segment.whole = true;
    return segment;
}

// Scod, SGcod (progression, layers, component transform) and SPcod (levels, code-block width and
// height, code-block style, wavelet, then one precinct byte per resolution when Scod says so).
bool codingStyleAccepted(Segment const& cod)
{
    if (cod.size < 10)
        return false;
    std::uint8_t const* const b = cod.body;
    unsigned const style = b[0], order = b[1], layers = word(b + 2), transform = b[4];
    unsigned const levels = b[5], width = b[6] + 2u, height = b[7] + 2u, blockStyle = b[8], wavelet = b[9];
    bool const precincts = style & 1;
    if ((style & ~7u) || order > 4 || layers < 1 || layers > CJ2KCodingCheck::kMaxLayers || transform > 1)
        return false;
    if (levels > CJ2KCodingCheck::kMaxDecompositionLevels || wavelet > 1 || (blockStyle & ~0x3Fu))
        return false;
    for (unsigned const exponent : {width, height})
        if (exponent < CJ2KCodingCheck::kMinCodeBlockExponent || exponent > CJ2KCodingCheck::kMaxCodeBlockExponent)
            return false;
    if (cod.size != 10 + (precincts ? levels + 1 : 0))
        return false;
    // A precinct byte holds the width and height exponents; 15 and 15 are the default, no partition.
    for (std::size_t resolution = 0; precincts && resolution <= levels; ++resolution)
        if (b[10 + resolution] != 0xFF)
            return false;
    return true;
}

// The main header after SOC: SIZ first, then one COD and one QCD among component quantisation,
// comments and tile lengths, up to the first SOT; the SOT's offset, or 0 when refused.
std::size_t mainHeaderEnd(std::uint8_t const* bytes, std::size_t length)
{
    Segment segment = segmentAt(bytes, length, 2);
    if (!segment.whole || segment.marker != SIZ)
        return 0;
    int styles = 0, quantisations = 0;
    for (std::size_t at = segment.next;; at = segment.next) {
        segment = segmentAt(bytes, length, at);
        if (!segment.whole)
            return 0;
        switch (segment.marker) {
        case COD:
            if (++styles > 1 || !codingStyleAccepted(segment))
                return 0;
            break;
        case QCD:
            ++quantisations;
            break;
        case QCC:
        case COM:
        case TLM:
            break;
        case SOT:
            return styles == 1 && quantisations == 1 ? at : 0;
        default:
            return 0;
        }
    }
}

bool allowedInTilePart(unsigned marker) { return marker == QCD || marker == QCC || marker == COM || marker == PLT; }

} // namespace

bool CJ2KCodingCheck::Accepts(std::uint8_t const* bytes, int length)
{
    if (!bytes || length < 4 || word(bytes) != SOC)
        return false;
    std::size_t const size = std::size_t(length);
    std::size_t at = mainHeaderEnd(bytes, size);
    if (at == 0)
        return false;
    // Tile-parts, each found from the one before by its length (Psot, counted from its SOT).
    while (size - at >= 2 && word(bytes + at) != EOC) {
        Segment const sot = segmentAt(bytes, size, at);
        if (sot.marker != SOT)
            return false;
        if (!sot.whole)
            return true;
        if (sot.size != 8)
            return false;
        std::size_t position = sot.next;
        for (;;) {
            if (size - position < 2)
                return true;
            unsigned const marker = word(bytes + position);
            if (marker == SOD)
                break;
            if (!allowedInTilePart(marker))
                return false;
            Segment const segment = segmentAt(bytes, size, position);
            if (!segment.whole)
                return true;
            position = segment.next;
        }
        std::size_t const headerLength = position + 2 - at;
        std::size_t const partLength = std::size_t(word(sot.body + 2)) << 16 | word(sot.body + 4);
        if (partLength == 0 || partLength >= size - at)
            return true; // the last tile-part, to the end of the codestream or cut short
        if (partLength < headerLength)
            return false;
        at += partLength;
    }
    return true;
}
