#pragma once
// Small text operations that the application shares: URL and JavaScript escaping, URL and HTML
// entity decoding, MD5 digests, UUIDs, character removal and length-prefixed byte strings. Each is
// a pure function of its arguments.

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace PrlStringAdditions {

using CharacterSet = std::function<bool(QChar)>;

// A new UUID in its standard text form, upper-case hexadecimal digits.
QString stringWithUUID();

// The text of a length-prefixed byte string: as many bytes after the length byte as it says, as
// UTF-8 (the platform's C-string encoding).
QString stringWithPascalString(unsigned char const* pascal);
// Writes the text as a length-prefixed byte string: at most 255 bytes of its UTF-8 form.
void getPString(QString const& text, unsigned char (&buffer)[256]);

// Query-value encoding: percent escapes in UTF-8 for what is not legal in a URL and for
// "!*'();:@&=+$,/?%#[]", and "+" for a space.
QString stringByEncodingIllegalURLCharacters(QString const& text);
// Text safe inside a JavaScript string literal, in either kind of quotes.
QString stringByAddingJavascriptEscaping(QString const& text);
// Percent escapes in UTF-8 for what is not legal in a URL, and for "&" and "=".
QString stringByAddingPercentEscapes(QString const& text);
// Every percent escape replaced; none when the escapes do not form UTF-8.
std::optional<QString> stringByReplacingPercentEscapes(QString const& text);
// Form decoding of a query value: "+" after the first character is a space, then escapes as
// above.
std::optional<QString> stringByURLDecoding(QString const& text);
// "&lt;", "&gt;", "&quot;", "&apos;" and "&amp;" replaced in one pass, so that decoded text is
// never decoded again ("&amp;lt;" gives "&lt;"). Numeric references stay as they are.
QString stringByDecodingHTMLEntities(QString const& text);
// The same for UTF-8 text.
std::string utf8ByDecodingHTMLEntities(std::string_view text);
QString stringByRemovingCharactersInSet(QString const& text, CharacterSet const& set);

// The MD5 digest of the UTF-8 bytes; as 32 lower-case hexadecimal digits.
QByteArray md5Hash(QString const& text);
QString stringWithMD5Hash(QString const& text);

QString stringWithXMLCharString(char const* utf8);
QByteArray XMLCharString(QString const& text);

} // namespace PrlStringAdditions
