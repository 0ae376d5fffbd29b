#include "kalo/Transport/KALOHttpCsPacketBuilder.h"

#include "kalo/Core/KALORawPacketBuilder.h"

#include <algorithm>
#include <charconv>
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

namespace {

// A byte that the escaping writes as it is.
bool standsForItself(unsigned char byte)
{
    switch (byte) {
    case '^': case '<': case '>': case '&': case '"': case '\'':
        return false;
    default:
        return byte >= 0x20 && byte < 0x80;
    }
}

}  // namespace

void MessageEncoder::write(unsigned char const* bytes, std::size_t count)
{
    unsigned char const* const end = bytes + count;
    while (bytes < end) {
        unsigned char const* run = bytes;
        if (!m_pendingC0)
            while (run < end && standsForItself(*run))
                ++run;
        if (run == bytes) {
            (*this)(*bytes++);
            continue;
        }
        m_out->append(reinterpret_cast<char const*>(bytes), static_cast<std::uint32_t>(run - bytes));
        bytes = run;
    }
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

namespace {

// Where the caret or the lead byte of U+0080 to U+00FF comes next from `at`, or npos; each byte
// is compared in place, where a search for a set looks the set through for every byte.
std::size_t nextSpecial(std::string_view utf8, std::size_t at)
{
    auto const found = std::find_if(utf8.begin() + at, utf8.end(), [](char c) {
        auto const byte = static_cast<unsigned char>(c);
        return byte == '^' || byte == 0xC2 || byte == 0xC3;
    });
    return found == utf8.end() ? std::string_view::npos : static_cast<std::size_t>(found - utf8.begin());
}

}  // namespace

std::string HttpCsPayloadDecoder::decodeText(std::string_view utf8)
{
    std::string bytes;
    bytes.reserve(utf8.size());  // a character never decodes to more bytes than it takes
    HttpCsPayloadDecoder decoder(bytes);
    for (std::size_t at = 0; at < utf8.size(); ++at) {
        // Outside an escape, bytes other than the caret and the two leads go on as they are.
        std::size_t const run = decoder.m_caret ? at : nextSpecial(utf8, at);
        if (run != at) {
            bytes.append(utf8.substr(at, run - at));
            if (run == std::string_view::npos)
                break;
            at = run;
        }
        auto const lead = static_cast<unsigned char>(utf8[at]);
        auto const next = at + 1 < utf8.size() ? static_cast<unsigned char>(utf8[at + 1]) : 0;
        // U+0080 to U+00FF take two bytes, C2 or C3 and a continuation; every other byte goes on.
        if ((lead == 0xC2 || lead == 0xC3) && (next & 0xC0) == 0x80) {
            decoder(static_cast<unsigned char>((lead & 0x1F) << 6 | (next & 0x3F)));
            ++at;
        } else {
            decoder(lead);
        }
    }
    return bytes;
}

std::string base16Text(std::string_view bytes)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text(2 * bytes.size(), '0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        auto const byte = static_cast<unsigned char>(bytes[i]);
        text[2 * i] = digits[byte >> 4];
        text[2 * i + 1] = digits[byte & 0x0F];
    }
    return text;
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
    // The tag goes in at once: 64 bytes of text and five numbers of at most 11 characters (each
    // part bounded by the room left all the same).
    char tag[128];
    char* at = tag;
    auto const text = [&](std::string_view part) {
        at = std::copy_n(part.begin(), std::min<std::size_t>(part.size(), static_cast<std::size_t>(tag + sizeof tag - at)), at);
    };
    auto const number = [&](long long value) { at = std::to_chars(at, tag + sizeof tag, value).ptr; };
    text("<Kalo Command=\"");
    number(header.service);
    text("\" Status=\"");
    number(header.status);
    text("\" Version=\"");
    number(header.version);
    text("\" VendorId=\"");
    number(header.vendorId);
    text("\" SessionId=\"");
    number(header.sessionId);
    text("\" >");
    put(std::string_view(tag, static_cast<std::size_t>(at - tag)));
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
    // The key and the separator after it in one piece.
    char lead[16];
    char* const digitsEnd = std::to_chars(lead, lead + sizeof lead - m_separatorLength, key).ptr;
    std::copy(m_separator, m_separator + m_separatorLength, digitsEnd);
    put(std::string_view(lead, static_cast<std::size_t>(digitsEnd - lead) + m_separatorLength));
    if (length) {
        MessageEncoder encoder(*m_target);
        encoder.write(value->buffer(), length);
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
