/*
 * Converts text between QString and the escaped, hashed or length-prefixed forms that URLs,
 * scripts and byte buffers need. Both URL encoders go through percentEscaped() and differ in the
 * characters they add to its escapes. Both URL decoders end in stringByReplacingPercentEscapes(),
 * which reports broken UTF-8 as no value. The entity decoders share one template that walks the
 * text once and hands out pieces, so the UTF-16 and UTF-8 variants follow the same rules.
 */
#include "app/Utility/PrlStringAdditions.h"

#include <QCryptographicHash>
#include <QStringDecoder>
#include <QUuid>

#include <algorithm>
#include <cstring>

namespace PrlStringAdditions {
namespace {

// Characters that a URL may hold as they are: letters, digits and the marks of RFC 3986 apart
// from the brackets, with "#".
bool isLegalInURL(char c)
{
    // strchr also matches a string's closing zero, so a zero byte would count as legal here;
    // percentEscaped() rules it out first.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("-._~!$&'()*+,;=:@/?#", c) != nullptr;
}

// Works on UTF-8 bytes, so one character can give several escapes: "é" becomes "%C3%A9". A
// character in leftAlone stays even if it is illegal in a URL or listed in alsoEscaped.
QString percentEscaped(QString const& text, char const* alsoEscaped, char const* leftAlone = "")
{
    static char const hex[] = "0123456789ABCDEF";
    QString out;
    for (char const c : text.toUtf8()) {
        bool const keep = c != '\0' && (std::strchr(leftAlone, c) ||
                                        (isLegalInURL(c) && !std::strchr(alsoEscaped, c)));
        if (keep) {
            out += QLatin1Char(c);
        } else {
            // Where char is signed, bytes from 0x80 are negative; without the cast the shift would
            // give a negative index into hex.
            auto const byte = static_cast<unsigned char>(c);
            out += u'%';
            out += QLatin1Char(hex[byte >> 4]);
            out += QLatin1Char(hex[byte & 15]);
        }
    }
    return out;
}

} // namespace

QString stringWithUUID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString stringWithPascalString(unsigned char const* pascal)
{
    if (!pascal)
        return {};
    // The first byte is the length, so the text starts one byte later and needs no closing zero. A
    // length of 0 gives an empty text.
    return QString::fromUtf8(reinterpret_cast<char const*>(pascal + 1), pascal[0]);
}

void getPString(QString const& text, unsigned char (&buffer)[256])
{
    QByteArray const bytes = text.toUtf8();
    // The length has to fit the one byte before the text: 300 bytes of UTF-8 are cut to 255, which
    // with the length byte fill the buffer exactly. The limit counts bytes, not characters.
    auto const length = static_cast<unsigned char>(std::min<qsizetype>(bytes.size(), 255));
    buffer[0] = length;
    std::memcpy(buffer + 1, bytes.constData(), length);
}

QString stringByEncodingIllegalURLCharacters(QString const& text)
{
    // Spaces pass through unescaped and become "+" last. By then a "+" of the text is already
    // "%2B", so the two stay apart: "a b+c" gives "a+b%2Bc".
    return percentEscaped(text, "!*'();:@&=+$,/?%#[]", " ").replace(u' ', u'+');
}

QString stringByAddingJavascriptEscaping(QString const& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar const c : text) {
        switch (c.unicode()) {
        case '\\': out += QStringLiteral("\\\\"); break;
        case '\'': out += QStringLiteral("\\'"); break;
        case '"': out += QStringLiteral("\\\""); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        default:
            if (c.unicode() > 0x7f)
                out += QStringLiteral("\\u") + QString::number(c.unicode(), 16).toUpper().rightJustified(4, u'0');
            else
                out += c;
        }
    }
    return out;
}

QString stringByAddingPercentEscapes(QString const& text)
{
    return percentEscaped(text, "&=");
}

std::optional<QString> stringByReplacingPercentEscapes(QString const& text)
{
    QByteArray const bytes = QByteArray::fromPercentEncoding(text.toUtf8());
    // Stateless makes a sequence cut off at the end an error instead of keeping it for a next
    // call, so "%C3" alone gives no value.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

std::optional<QString> stringByURLDecoding(QString const& text)
{
    QString plus = text;
    // Runs before the escapes are replaced, so that a "%2B" still ends as a plus sign. The first
    // character is kept: "+a+b" gives "+a b".
    if (plus.size() > 1)
        plus = plus.left(1) + plus.mid(1).replace(u'+', u' ');
    return stringByReplacingPercentEscapes(plus);
}

namespace {

// Calls take(run) with the text between the entities and with each entity's character, in order.
// The entities are ASCII, which no multi-byte UTF-8 sequence holds, so one pass serves UTF-16 and
// UTF-8 text.
template <typename Char, typename Take>
void decodeHTMLEntities(std::basic_string_view<Char> text, Take&& take)
{
    // The two arrays run in parallel: an entity's index here is the index of its character below.
    static constexpr std::string_view names[] = {"&lt;", "&gt;", "&quot;", "&apos;", "&amp;"};
    static constexpr Char characters[] = {'<', '>', '"', '\'', '&'};
    size_t copied = 0;  // the text before this was taken
    for (size_t at = text.find(Char('&')); at != text.npos; at = text.find(Char('&'), at)) {
        std::basic_string_view<Char> const rest = text.substr(at);
        auto const name = std::find_if(std::begin(names), std::end(names), [&](std::string_view name) {
            return rest.size() >= name.size() && std::equal(name.begin(), name.end(), rest.begin());
        });
        if (name == std::end(names)) {
            // An "&" that starts no known entity stays in the untaken run, and the search goes on
            // behind it.
            ++at;
            continue;
        }
        // For "a&lt;b" this takes "a", then "<", and moves copied to 5; the call after the loop
        // takes "b".
        take(text.substr(copied, at - copied));
        take(std::basic_string_view<Char>(&characters[name - std::begin(names)], 1));
        at += name->size();
        copied = at;
    }
    take(text.substr(copied));
}

} // namespace

QString stringByDecodingHTMLEntities(QString const& text)
{
    if (!text.contains(u'&'))
        return text;
    QString out;
    out.reserve(text.size());
    decodeHTMLEntities(std::u16string_view(QStringView(text).utf16(), size_t(text.size())),
                       [&](std::u16string_view run) { out.append(QStringView(run)); });
    return out;
}

std::string utf8ByDecodingHTMLEntities(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    decodeHTMLEntities(text, [&](std::string_view run) { out.append(run); });
    return out;
}

QString stringByRemovingCharactersInSet(QString const& text, CharacterSet const& set)
{
    QString out = text;
    out.removeIf(set);
    return out;
}

QByteArray md5Hash(QString const& text)
{
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5);
}

QString stringWithMD5Hash(QString const& text)
{
    return QString::fromLatin1(md5Hash(text).toHex());
}

QString stringWithXMLCharString(char const* utf8)
{
    return QString::fromUtf8(utf8);
}

QByteArray XMLCharString(QString const& text)
{
    return text.toUtf8();
}

} // namespace PrlStringAdditions
