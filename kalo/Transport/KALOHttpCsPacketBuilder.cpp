#include "kalo/Transport/KALOHttpCsPacketBuilder.h"

#include "kalo/Core/KALORawPacketBuilder.h"

#include <algorithm>
#include <cstdio>

char const KALOHttpCsPacketBuilder::m_separator[3] = "^$";

// ---- escaping ----

void MessageEncoder::operator()(unsigned char byte)
{
    if (m_pendingC0) {
        m_pendingC0 = 0;
        if (byte == 0x80) {
            put("^$");
            return;
        }
        put("&#192;");
    }
    if (byte == 0xC0) {
        m_pendingC0 = 1;
        return;
    }
    escape(byte);
}

void MessageEncoder::finish()
{
    if (m_pendingC0)
        put("&#192;");
    m_pendingC0 = 0;
}

void MessageEncoder::escape(unsigned char byte)
{
    char text[8];
    switch (byte) {
    case 0x00: put("^@"); return;
    case '^': put("^^"); return;
    case '<': put("&lt;"); return;
    case '>': put("&gt;"); return;
    case '&': put("&amp;"); return;
    case '"': put("&quot;"); return;
    case '\'': put("&apos;"); return;
    default: break;
    }
    if (byte <= 0x1A) {
        text[0] = '^';
        text[1] = static_cast<char>(byte + 0x40);
        put(std::string_view(text, 2));
    } else if (byte <= 0x1F) {
        text[0] = '^';
        text[1] = static_cast<char>(byte + 0x46);
        put(std::string_view(text, 2));
    } else if (byte >= 0x80) {
        put(std::string_view(text, std::snprintf(text, sizeof text, "&#%u;", unsigned(byte))));
    } else {
        text[0] = static_cast<char>(byte);
        put(std::string_view(text, 1));
    }
}

void HttpCsPayloadDecoder::operator()(unsigned char byte)
{
    if (!m_caret) {
        if (byte == '^')
            m_caret = 1;
        else
            put(static_cast<char>(byte));
        return;
    }
    m_caret = 0;
    if (byte == '@')
        put('\0');
    else if (byte == '$') {
        put(static_cast<char>(0xC0));
        put(static_cast<char>(0x80));
    } else if (byte == '^')
        put('^');
    else if (byte >= 'A' && byte <= 'Z')
        put(static_cast<char>(byte - 0x40));
    else if (byte >= 'a' && byte <= 'e')
        put(static_cast<char>(byte - 0x46));
}

void HttpCsPayloadDecoder::decodeText(NyxString const& text, NyxBuffer<char>& out)
{
    HttpCsPayloadDecoder decoder(out);
    NyxSharedPtr<NyxBuffer<unsigned short> const> units = text.toUnicode();
    if (!units || !units->data())
        return;
    unsigned short const* unit = units->data();
    unsigned short const* const end = unit + units->length() / sizeof(unsigned short);
    out.allocate(out.length() + 3 * static_cast<std::uint32_t>(end - unit));  // at most three bytes a unit
    for (; unit < end; ++unit) {
        if (*unit < 0x100) {
            decoder(static_cast<unsigned char>(*unit));
            continue;
        }
        // Other characters go on as their UTF-8 bytes (a surrogate pair as one character).
        unsigned int codePoint = *unit;
        if (codePoint >= 0xD800 && codePoint < 0xDC00 && unit + 1 < end && unit[1] >= 0xDC00 && unit[1] < 0xE000)
            codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (*++unit - 0xDC00);
        unsigned char bytes[4];
        int count = 0;
        if (codePoint < 0x800) {
            bytes[count++] = static_cast<unsigned char>(0xC0 | codePoint >> 6);
        } else if (codePoint < 0x10000) {
            bytes[count++] = static_cast<unsigned char>(0xE0 | codePoint >> 12);
            bytes[count++] = static_cast<unsigned char>(0x80 | ((codePoint >> 6) & 0x3F));
        } else {
            bytes[count++] = static_cast<unsigned char>(0xF0 | codePoint >> 18);
            bytes[count++] = static_cast<unsigned char>(0x80 | ((codePoint >> 12) & 0x3F));
            bytes[count++] = static_cast<unsigned char>(0x80 | ((codePoint >> 6) & 0x3F));
        }
        bytes[count++] = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
        std::for_each(bytes, bytes + count, [&](unsigned char byte) { decoder(byte); });
    }
}

void Base16Encoder::operator()(unsigned char byte)
{
    static char const digits[] = "0123456789ABCDEF";
    char const pair[2] = {digits[byte >> 4], digits[byte & 0x0F]};
    m_out->append(pair, 2);
}

// ---- the builder ----

KALOHttpCsPacketBuilder::KALOHttpCsPacketBuilder(int countOnly, NyxSharedPtr<NyxBuffer<char>> target,
                                                 unsigned int sizeLimit)
    : m_countOnly(countOnly), m_target(std::move(target)), m_limit(sizeLimit)
{
}

unsigned int KALOHttpCsPacketBuilder::startMessage(KALOMessageHeader const& header)
{
    m_size += KALOMessageHeader::SIZE;
    m_header = header;
    if (m_countOnly)
        return m_size;
    if (overLimit())
        return 0;
    char tag[160];
    int const n = std::snprintf(tag, sizeof tag, "<Kalo Command=\"%u\" Status=\"%d\" Version=\"%u\" VendorId=\"%u\" SessionId=\"%u\" >",
                                unsigned(header.service), int(header.status), unsigned(header.version),
                                unsigned(header.vendorId), unsigned(header.sessionId));
    put(std::string_view(tag, n));
    return m_size;
}

unsigned int KALOHttpCsPacketBuilder::addField(unsigned int key, NyxSharedPtr<KALOBuffer> const& value)
{
    std::uint32_t const length = value ? value->length() : 0;
    m_size += KALORawPacketBuilder::fieldLength(key, length);
    if (m_countOnly)
        return m_size;
    if (overLimit())
        return 0;
    char digits[12];
    put(std::string_view(digits, std::snprintf(digits, sizeof digits, "%u", key)));
    put(m_separator);
    if (length) {
        MessageEncoder encoder = std::for_each(value->buffer(), value->buffer() + length, MessageEncoder(*m_target));
        encoder.finish();
    }
    put(m_separator);
    return m_size;
}

unsigned int KALOHttpCsPacketBuilder::finishMessage()
{
    if (!m_countOnly)
        put("</Kalo>");
    return m_size;
}
