#include "platform/preferences/PlistXml.h"

#include "platform/preferences/PlistBinary.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <locale.h>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <string>
#include <utility>
#include <vector>

namespace platform::preferences {
namespace {

constexpr std::size_t none = std::string_view::npos;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// ---- values from their text, as libplist's reader makes them

bool isCSpace(char c)
{
    return isSpace(c) || c == '\v' || c == '\f';
}

// The text before its first NUL: libplist takes a value's text as a C string.
std::string_view beforeNul(std::string_view text)
{
    return text.substr(0, text.find('\0'));
}

// A "-" after the white space that leads the text's first part negates what strtoull reads of the
// rest, and a "+" there is passed over; any other text is read by strtoull alone, and a value past
// the signed range is marked as unsigned (16 bytes wide).
std::uint64_t integerObject(BinaryPlistBuilder& list, std::string const& text, std::size_t firstPart)
{
    std::size_t const first = std::min({text.find_first_not_of(" \t\n\r"), firstPart, text.size()});
    bool const negative = first < text.size() && text[first] == '-';
    bool const hasSign = negative || (first < text.size() && text[first] == '+');
    std::uint64_t const value = std::strtoull(text.c_str() + (hasSign ? first + 1 : 0), nullptr, 0);
    if (negative)
        return list.scalar(0x13, std::uint64_t(0) - value, 8);
    if (value <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        return list.scalar(0x13, value, 8);
    std::uint64_t const object = list.scalar(0x14, 0, 8);
    list.number(value, 8);
    return object;
}

std::uint64_t realObject(BinaryPlistBuilder& list, std::string const& text)
{
    // Reals are written with a point whatever the process's locale.
    static locale_t const c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return list.scalar(0x23, std::bit_cast<std::uint64_t>(strtod_l(text.c_str(), nullptr, c)), 8);
}

// Property-list dates count seconds from the first instant of 2001, Unix time from that of 1970.
std::int64_t constexpr unixFromPlist = 978'307'200;

constexpr std::int64_t floorDivide(std::int64_t a, std::int64_t b)
{
    return a >= 0 ? a / b : -((b - 1 - a) / b);
}

// Days from 1970-01-01 to the date of the proleptic Gregorian calendar; a day past the month's
// last (or day 0) runs into the next month (or the one before).
constexpr std::int64_t daysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day)
{
    year -= month <= 2;
    std::int64_t const era = floorDivide(year, 400);
    std::int64_t const yearOfEra = year - era * 400;
    std::int64_t const dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    std::int64_t const dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// The seconds of a date's text as libplist's reader takes them: past the white space that leads its
// first part, a text of 11 to 31 characters is read as strptime reads "%Y-%m-%dT%H:%M:%S" (each
// number after any white space, at most 2 digits and within its range), the fields up to the first
// that does not match kept and the others 0 (the day too: the last of the month before); a shorter
// or longer text is the first instant of 1970. What the program writes and libplist does not read back is read whole: a
// year of up to 5 digits, after a "-" before 1 AD (libplist reads 4 digits and no sign), and a
// fraction of a second right after the seconds (libplist drops it).
double textSeconds(std::string_view text, std::size_t firstPart)
{
    // Only the first part is read, up to a NUL, and only its white space is skipped; the length
    // counts from there to the end of the whole text.
    firstPart = std::min(firstPart, text.size());
    std::size_t const start = std::min(text.find_first_not_of(" \t\n\r"), firstPart);
    if (text.size() - start < 11 || text.size() - start > 31)
        return -unixFromPlist;
    text = beforeNul(text.substr(start, firstPart - start));
    struct Field {
        int digits, lowest, highest;
        char before;  // the separator before it
    };
    static constexpr Field fields[] = {{5, 0, 99'999, 0}, {2, 1, 12, '-'}, {2, 1, 31, '-'},
                                       {2, 0, 23, 'T'}, {2, 0, 59, ':'}, {2, 0, 61, ':'}};
    std::array<std::int64_t, 6> values{1900, 1, 0, 0, 0, 0};
    std::size_t at = 0;
    std::size_t read = 0;
    for (; read < std::size(fields); ++read) {
        Field const& field = fields[read];
        if (field.before != 0 && (at >= text.size() || text[at++] != field.before))
            break;
        while (at < text.size() && isCSpace(text[at]))
            ++at;
        bool const negative = read == 0 && at < text.size() && text[at] == '-';
        at += negative;
        if (at >= text.size() || text[at] < '0' || text[at] > '9')
            break;
        std::int64_t value = 0;
        int digits = 0;
        do
            value = value * 10 + (text[at++] - '0');
        while (++digits < field.digits && value * 10 <= field.highest && at < text.size() && text[at] >= '0' &&
               text[at] <= '9');
        if (read == 0 && digits == 5 && value < 10'000) {
            // A fifth digit after a 0 is not part of the year, as strptime reads it.
            value /= 10;
            --at;
        }
        if (value < field.lowest || value > field.highest || (negative && value == 0))
            break;
        values[read] = negative ? -value : value;
    }
    std::int64_t microseconds = 0;
    if (read == std::size(fields) && at < text.size() && text[at] == '.')
        for (std::int64_t scale = 100'000; ++at < text.size() && text[at] >= '0' && text[at] <= '9'; scale /= 10)
            microseconds += (text[at] - '0') * scale;
    std::int64_t const seconds = (daysFromCivil(values[0], values[1], 1) + values[2] - 1) * 86'400 + values[3] * 3600 +
                                 values[4] * 60 + values[5] - unixFromPlist;
    // One rounding, from a whole number of microseconds that a double holds exactly.
    return microseconds == 0 ? double(seconds) : double(seconds * 1'000'000 + microseconds) / 1e6;
}

// Base64 as libplist decodes it: characters outside the alphabet are skipped, each four of the
// others ("=" among them) make a group, and each pair of neighbours in it that are both of the alphabet
// gives a byte; a group left incomplete at the end, or at a NUL, gives nothing.
std::string base64Bytes(std::string_view text)
{
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    std::array<int, 4> group{};
    std::size_t held = 0;
    for (char const c : beforeNul(text)) {
        int value = -1;
        if (c >= 'A' && c <= 'Z')
            value = c - 'A';
        else if (c >= 'a' && c <= 'z')
            value = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            value = c - '0' + 52;
        else if (c == '+')
            value = 62;
        else if (c == '/')
            value = 63;
        else if (c == '=')
            value = -2;
        else
            continue;
        group[held++] = value;
        if (held < group.size())
            continue;
        held = 0;
        for (std::size_t i = 0; i + 1 < group.size(); ++i)
            if (group[i] >= 0 && group[i + 1] >= 0)
                bytes += char((group[i] << (2 * i + 2)) | (group[i + 1] >> (4 - 2 * i)));
    }
    return bytes;
}

// ---- the writer

// The dates the reader reads back, those of years of at most 5 digits, in seconds from 2001.
double constexpr earliestDate = double(daysFromCivil(-99'999, 1, 1) * 86'400 - unixFromPlist);
double constexpr latestDate = double(daysFromCivil(100'000, 1, 1) * 86'400 - unixFromPlist);

// A date node's seconds as libplist holds them, in a real: read from the node's binary form (a
// one-object list: its header, then the date's marker and its big-endian real).
double nodeSeconds(plist_t date)
{
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(date, &bytes, &length);
    double seconds = 0;
    if (bytes && length >= 17 && static_cast<unsigned char>(bytes[8]) == 0x33)
        seconds = std::bit_cast<double>(readBigEndian(reinterpret_cast<unsigned char const*>(bytes) + 9, 8));
    plist_to_bin_free(bytes);
    return seconds;
}

// A date as "YYYY-MM-DDTHH:MM:SS" (the year with a "-" before 1 AD and more digits after 9999),
// its fraction of a second (if any) without trailing zeros, "Z".
std::string dateText(std::int64_t microseconds)
{
    std::int64_t const seconds = floorDivide(microseconds, 1'000'000);
    std::time_t const unixTime = seconds + unixFromPlist;
    std::tm fields{};
    gmtime_r(&unixTime, &fields);
    long long const year = fields.tm_year + 1900LL;
    char text[48];
    int length = std::snprintf(text, sizeof text, "%s%04lld-%02d-%02dT%02d:%02d:%02d", year < 0 ? "-" : "", std::llabs(year),
                               fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec);
    if (std::int64_t const fraction = microseconds - seconds * 1'000'000; fraction != 0) {
        length += std::snprintf(text + length, sizeof text - length, ".%06lld", static_cast<long long>(fraction));
        while (text[length - 1] == '0')
            --length;
    }
    return std::string(text, length) + 'Z';
}

// The tree's dates in the order libplist's XML writer writes them, found without recursion.
std::vector<plist_t> datesOf(plist_t root)
{
    std::vector<plist_t> dates;
    struct Open {
        plist_t container;
        void* iter;  // the array's or dictionary's iterator
    };
    std::vector<Open> open;
    auto const visit = [&](plist_t node) {
        void* iter = nullptr;
        switch (plist_get_node_type(node)) {
        case PLIST_DATE:
            dates.push_back(node);
            return;
        case PLIST_ARRAY:
            plist_array_new_iter(node, &iter);
            break;
        case PLIST_DICT:
            plist_dict_new_iter(node, &iter);
            break;
        default:
            return;
        }
        open.push_back({node, iter});
    };
    visit(root);
    while (!open.empty()) {
        auto const [container, iter] = open.back();
        plist_t item = nullptr;
        if (plist_get_node_type(container) == PLIST_ARRAY) {
            plist_array_next_item(container, iter, &item);
        } else {
            char* key = nullptr;
            plist_dict_next_item(container, iter, &key, &item);
            std::free(key);
        }
        if (item) {
            visit(item);
        } else {
            std::free(iter);
            open.pop_back();
        }
    }
    return dates;
}

// ---- the reader

enum class Element { Plist, Dict, Array, Key, String, Integer, Real, Date, Data, True, False, Unknown };

Element elementNamed(std::string_view name)
{
    static constexpr std::pair<std::string_view, Element> names[] = {
        {"plist", Element::Plist},     {"dict", Element::Dict}, {"array", Element::Array}, {"key", Element::Key},
        {"string", Element::String},   {"integer", Element::Integer}, {"real", Element::Real},
        {"date", Element::Date},       {"data", Element::Data}, {"true", Element::True}, {"false", Element::False},
    };
    for (auto const& [known, element] : names)
        if (known == name)
            return element;
    return Element::Unknown;
}

struct Failed {
    PlistInputError reason;
};

class Reader {
public:
    // References wide enough for the values within the limits and a key for each.
    Reader(std::string_view text, PlistInputLimits const& limits)
        : m_text(text), m_limits(limits),
          m_list(BinaryPlistBuilder::widthFor(std::min(limits.maximumValues, std::numeric_limits<std::uint64_t>::max() / 2 - 1) * 2 + 1))
    {
    }
    Reader(Reader const&) = delete;
    Reader& operator=(Reader const&) = delete;

    // The binary form of the list's tree.
    std::string read()
    {
        if (m_text.starts_with("\xef\xbb\xbf"))
            m_at = 3;
        prolog();
        if (m_at >= m_text.size())
            malformed();
        Tag const top = startTag();
        bool const inPlist = top.element == Element::Plist;
        if (inPlist) {
            if (top.empty)
                malformed();
            m_open.push_back({Element::Plist});
        } else {
            value(top);
        }
        while (!m_root || !m_open.empty())
            content();
        if (m_emptyTop)
            nothingButTheEnd(inPlist);
        return m_list.finish(*m_root);
    }

private:
    struct Tag {
        Element element;
        bool empty;
    };
    struct Open {
        Element element;
        std::uint64_t object = 0;
        std::vector<std::uint64_t> keys{}, values{};  // a dictionary's keys beside their values
        std::unordered_map<std::uint64_t, std::size_t> places{};  // where each key's value is, by its object
        std::string key{};
        bool keyed = false;  // a key waits for its value
    };

    [[noreturn]] static void malformed() { throw Failed{PlistInputError::NotAPropertyList}; }

    bool at(std::string_view marker) const { return m_text.substr(m_at).starts_with(marker); }

    // Past the end marker that follows the position (at least `from` characters on).
    void skipPast(std::string_view marker, std::size_t from)
    {
        std::size_t const found = m_text.find(marker, m_at + from);
        if (found == none)
            malformed();
        m_at = found + marker.size();
    }

    void skipSpace()
    {
        while (m_at < m_text.size() && isSpace(m_text[m_at]))
            ++m_at;
    }

    // Refuses the text from `from` to the position when it holds any of `characters`: libplist's
    // lexer, which knows neither single quotes nor what a comment or an instruction holds in a
    // document type, would take one of them for markup.
    void refuseAnyOf(std::size_t from, std::string_view characters) const
    {
        if (m_text.substr(from, m_at - from).find_first_of(characters) != none)
            malformed();
    }

    // Past a quoted literal that begins at the position; one in single quotes holds none of
    // '"', "<", ">", "[" and "]".
    void skipQuoted()
    {
        std::size_t const start = m_at;
        char const quote = m_text[m_at];
        std::size_t const end = m_text.find(quote, m_at + 1);
        if (end == none)
            malformed();
        m_at = end + 1;
        if (quote == '\'')
            refuseAnyOf(start, "\"<>[]");
    }

    // Past a processing instruction (the XML declaration among them), which ends at the first "?>"
    // outside double quotes, as libplist's lexer reads it: XML would end it at the first. One
    // without a target is refused, as XML refuses it: libplist ends "<?>" at its own "?".
    void skipInstruction()
    {
        if (at("<?>"))
            malformed();
        m_at += 2;
        for (;;) {
            std::size_t const next = m_text.find_first_of("\"?", m_at);
            if (next == none)
                malformed();
            m_at = next + 1;
            if (m_text[next] == '"')
                skipPast("\"", 0);
            else if (at(">"))
                break;
        }
        ++m_at;
    }

    // A comment or processing instruction at the position is skipped; false when there is none.
    bool skippedMarkup()
    {
        if (at("<!--"))
            skipPast("-->", 4);
        else if (at("<?"))
            skipInstruction();
        else
            return false;
        return true;
    }

    // White space, comments and processing instructions.
    void skipMisc()
    {
        do
            skipSpace();
        while (skippedMarkup());
    }

    // White space, comments, processing instructions and one document type before the top element.
    void prolog()
    {
        skipMisc();
        if (at("<!DOCTYPE")) {
            documentType();
            skipMisc();
        }
    }

    // After a top array or dictionary written as an empty element, nothing but white space,
    // comments, processing instructions and the list's end tag (when it has one) to the end of the
    // text: libplist reads the values after such an element into it.
    void nothingButTheEnd(bool inPlist)
    {
        skipMisc();
        if (inPlist) {
            if (!at("</"))
                malformed();
            endTag(Element::Plist);
            skipMisc();
        }
        if (m_at != m_text.size())
            malformed();
    }

    // <!DOCTYPE name (SYSTEM literal | PUBLIC literal literal)? ([internal subset])? >
    void documentType()
    {
        m_at += 9;
        std::size_t const spaced = m_at;
        skipSpace();
        if (m_at == spaced)
            malformed();
        name();
        skipSpace();
        int literals = at("SYSTEM") ? 1 : at("PUBLIC") ? 2 : 0;
        if (literals > 0)
            m_at += 6;
        for (; literals > 0; --literals) {
            skipSpace();
            if (m_at >= m_text.size() || (m_text[m_at] != '"' && m_text[m_at] != '\''))
                malformed();
            skipQuoted();
        }
        skipSpace();
        if (at("["))
            internalSubset();
        skipSpace();
        if (!at(">"))
            malformed();
        ++m_at;
    }

    // Markup declarations, comments, processing instructions and parameter-entity references up
    // to the closing "]". Declared entities are never expanded: a reference to one is refused.
    // libplist ends the document type at the first "]" outside double quotes: none stands before
    // the closing one, nor a '"' outside a literal.
    void internalSubset()
    {
        ++m_at;
        for (;;) {
            skipSpace();
            if (m_at >= m_text.size())
                malformed();
            if (at("]")) {
                ++m_at;
                return;
            }
            std::size_t const start = m_at;
            if (skippedMarkup()) {
                refuseAnyOf(start, "\"]");
                continue;
            }
            if (at("%")) {
                skipPast(";", 1);
                refuseAnyOf(start, "\"]");
            } else if (at("<!")) {
                m_at += 2;
                skipPastMarkupEnd();
            } else {
                malformed();
            }
        }
    }

    std::string_view name()
    {
        std::size_t const start = m_at;
        while (m_at < m_text.size() && !isSpace(m_text[m_at]) && m_text[m_at] != '/' && m_text[m_at] != '>' &&
               m_text[m_at] != '<' && m_text[m_at] != '[' && m_text[m_at] != '"' && m_text[m_at] != '\'' &&
               m_text[m_at] != '=')
            ++m_at;
        if (m_at == start)
            malformed();
        return m_text.substr(start, m_at - start);
    }

    // A start tag at the position: its element and whether it is empty.
    Tag startTag()
    {
        if (!at("<"))
            malformed();
        ++m_at;
        Element const element = elementNamed(name());
        if (element == Element::Unknown)
            malformed();
        return {element, attributes()};
    }

    // Past a start tag's attributes, each after white space a name, "=" and a quoted value without
    // "<", and its end: whether it is "/>". libplist's lexer reads a tag of another form otherwise
    // than XML does.
    bool attributes()
    {
        for (;;) {
            std::size_t const spaced = m_at;
            skipSpace();
            if (at("/>") || at(">")) {
                bool const empty = at("/>");
                m_at += empty ? 2 : 1;
                return empty;
            }
            if (m_at == spaced)
                malformed();
            name();
            skipSpace();
            if (!at("="))
                malformed();
            ++m_at;
            skipSpace();
            if (m_at >= m_text.size() || (m_text[m_at] != '"' && m_text[m_at] != '\''))
                malformed();
            std::size_t const value = m_at;
            skipQuoted();
            refuseAnyOf(value, "<");
        }
    }

    // Past the ">" that ends a declaration, over quoted values.
    void skipPastMarkupEnd()
    {
        while (m_at < m_text.size() && m_text[m_at] != '>') {
            char const c = m_text[m_at];
            if (c == '<' || c == ']')
                malformed();
            if (c == '"' || c == '\'')
                skipQuoted();
            else
                ++m_at;
        }
        if (m_at >= m_text.size())
            malformed();
        ++m_at;
    }

    // An end tag at the position, which must close `element`.
    void endTag(Element element)
    {
        m_at += 2;
        if (elementNamed(name()) != element)
            malformed();
        skipSpace();
        if (!at(">"))
            malformed();
        ++m_at;
    }

    // Appends the character reference or predefined entity at the position to `out`.
    void reference(std::string& out)
    {
        std::size_t const end = m_text.find(';', m_at);
        if (end == none || end - m_at > 10)
            malformed();
        std::string_view const entity = m_text.substr(m_at + 1, end - m_at - 1);
        m_at = end + 1;
        static constexpr std::pair<std::string_view, char> predefined[] = {
            {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
        for (auto const& [known, character] : predefined)
            if (entity == known) {
                out += character;
                return;
            }
        if (!entity.starts_with('#') || entity.size() < 2)
            malformed();
        bool const hex = entity[1] == 'x';
        std::string const digits(entity.substr(hex ? 2 : 1));
        char* stop = nullptr;
        unsigned long const code = std::strtoul(digits.c_str(), &stop, hex ? 16 : 10);
        if (digits.empty() || *stop || !std::isxdigit(static_cast<unsigned char>(digits[0])) || code == 0 ||
            code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            malformed();
        if (code < 0x80) {
            out += char(code);
        } else if (code < 0x800) {
            out += char(0xc0 | (code >> 6));
            out += char(0x80 | (code & 0x3f));
        } else if (code < 0x10000) {
            out += char(0xe0 | (code >> 12));
            out += char(0x80 | ((code >> 6) & 0x3f));
            out += char(0x80 | (code & 0x3f));
        } else {
            out += char(0xf0 | (code >> 18));
            out += char(0x80 | ((code >> 12) & 0x3f));
            out += char(0x80 | ((code >> 6) & 0x3f));
            out += char(0x80 | (code & 0x3f));
        }
    }

    // The text of a value element up to its end tag: character data, references and CDATA
    // sections; comments and processing instructions drop out. An element inside is refused. The
    // references are replaced in texts and keys; in the other values they stay as written, as
    // libplist reads those. *firstPart is the length of its first part, which ends at the first
    // comment or instruction, at a CDATA section after text, or at the end of a CDATA section
    // (libplist reads only that part of data, and of a date). In a value other than a text or a key,
    // white space alone before a first CDATA section drops out, as libplist drops it.
    std::string leafText(Element element, std::size_t* firstPart = nullptr)
    {
        bool const replaced = element == Element::String || element == Element::Key;
        std::string text;
        std::size_t first = none;
        auto const endFirstPart = [&] { first = std::min(first, text.size()); };
        for (;;) {
            if (m_at >= m_text.size())
                malformed();
            char const c = m_text[m_at];
            if (c == '<') {
                if (at("</")) {
                    endTag(element);
                    break;
                }
                if (at("<![CDATA[")) {
                    std::size_t const end = m_text.find("]]>", m_at + 9);
                    if (end == none)
                        malformed();
                    if (!replaced && first == none && text.find_first_not_of(" \t\n\r") == none)
                        text.clear();
                    if (!text.empty())
                        endFirstPart();
                    text.append(m_text.substr(m_at + 9, end - m_at - 9));
                    endFirstPart();
                    m_at = end + 3;
                } else if (skippedMarkup()) {
                    endFirstPart();
                } else {
                    malformed();
                }
            } else if (c == '&') {
                std::size_t const start = m_at;
                std::string checked;
                reference(replaced ? text : checked);
                if (!replaced)
                    text.append(m_text.substr(start, m_at - start));
            } else {
                std::size_t const end = std::min(m_text.find_first_of("<&", m_at), m_text.size());
                text.append(m_text.substr(m_at, end - m_at));
                m_at = end;
            }
        }
        if (firstPart)
            *firstPart = std::min(first, text.size());
        return text;
    }

    // Inside a container: white space, comments and processing instructions, then a value or the
    // container's end tag.
    void content()
    {
        skipSpace();
        if (m_at >= m_text.size())
            malformed();
        if (skippedMarkup())
            return;
        if (at("</")) {
            if (m_open.empty())
                malformed();
            endTag(m_open.back().element);
            Open const closed = std::move(m_open.back());
            m_open.pop_back();
            if (closed.element != Element::Plist)
                write(closed);
            return;
        }
        Tag const tag = startTag();
        if (tag.element == Element::Plist)
            malformed();
        value(tag);
    }

    // The value whose start tag was just read: a container is opened, any other value read whole.
    // In a dictionary whose key waits, a key is a text: its value.
    void value(Tag tag)
    {
        Open* const dict = !m_open.empty() && m_open.back().element == Element::Dict ? &m_open.back() : nullptr;
        switch (tag.element) {
        case Element::Dict:
        case Element::Array: {
            admit();
            m_emptyTop = tag.empty && openContainers() == 0;
            std::uint64_t const object = m_list.reserve();
            place(object);
            if (tag.empty)
                write({tag.element, object});
            else
                m_open.push_back({tag.element, object});
            return;
        }
        case Element::True:
        case Element::False:
            if (!tag.empty)
                leafText(tag.element);
            admit();
            place(m_list.scalar(tag.element == Element::True ? 0x09 : 0x08, 0, 0));
            return;
        default:
            break;
        }
        std::size_t firstPart = 0;
        std::string const text = tag.empty ? std::string() : leafText(tag.element, &firstPart);
        if (tag.element == Element::Key && dict && !dict->keyed) {
            dict->key = beforeNul(text);
            dict->keyed = true;
            return;
        }
        admit();
        switch (tag.element) {
        case Element::Integer:
            place(integerObject(m_list, text, firstPart));
            return;
        case Element::Real:
            place(realObject(m_list, text));
            return;
        case Element::Date:
            // An empty element holds the epoch itself, an empty text the first instant of 1970.
            place(m_list.scalar(0x33, std::bit_cast<std::uint64_t>(tag.empty ? 0.0 : textSeconds(text, firstPart)), 8));
            return;
        case Element::Data:
            place(m_list.run(0x4, base64Bytes(std::string_view(text).substr(0, firstPart))));
            return;
        default:
            place(m_list.run(0x5, beforeNul(text)));
        }
    }

    // Refuses a value past the limits.
    void admit()
    {
        std::size_t const containers = openContainers();
        if (containers > std::size_t(std::max(m_limits.maximumDepth, 0)) || m_limits.maximumDepth < 0)
            throw Failed{PlistInputError::TooDeep};
        if (++m_values > m_limits.maximumValues)
            throw Failed{PlistInputError::TooManyValues};
    }

    std::size_t openContainers() const
    {
        return m_open.size() - (!m_open.empty() && m_open.front().element == Element::Plist);
    }

    // Places a new value in the open container, or makes it the top value. A key given again keeps
    // its place and takes the new value, as libplist's dictionaries do.
    void place(std::uint64_t object)
    {
        if (openContainers() == 0) {
            m_root = object;
            m_open.clear();  // the top value ends the list: what follows is not read
            return;
        }
        Open& parent = m_open.back();
        if (parent.element == Element::Array) {
            parent.values.push_back(object);
            return;
        }
        if (!parent.keyed)
            malformed();
        parent.keyed = false;
        std::uint64_t const key = keyObject(std::move(parent.key));
        auto const [place, added] = parent.places.try_emplace(key, parent.values.size());
        if (added) {
            parent.keys.push_back(key);
            parent.values.push_back(object);
        } else {
            parent.values[place->second] = object;
        }
    }

    // Each key is written once, and shared by every dictionary that has it. A tree rather than a
    // hash table: the work of finding a key does not depend on how its text hashes.
    std::uint64_t keyObject(std::string text)
    {
        auto const found = m_keys.find(text);
        if (found != m_keys.end())
            return found->second;
        std::uint64_t const object = m_list.run(0x5, text);
        m_keys.emplace(std::move(text), object);
        return object;
    }

    // The bytes of a closed container: its references, a dictionary's keys before its values.
    void write(Open const& container)
    {
        bool const dict = container.element == Element::Dict;
        m_list.begin(container.object, dict ? 0xd : 0xa, container.values.size());
        for (std::uint64_t const key : container.keys)
            m_list.reference(key);
        for (std::uint64_t const value : container.values)
            m_list.reference(value);
    }

    std::string_view const m_text;
    PlistInputLimits const& m_limits;
    std::size_t m_at = 0;
    BinaryPlistBuilder m_list;
    std::vector<Open> m_open;
    std::map<std::string, std::uint64_t, std::less<>> m_keys;  // the keys' objects
    std::optional<std::uint64_t> m_root;
    bool m_emptyTop = false;  // the top value is a container written as an empty element
    std::uint64_t m_values = 0;
};

struct XmlDeleter {
    void operator()(char* xml) const { plist_to_xml_free(xml); }
};

} // namespace

std::string readXmlPlistAsBinary(std::string_view text, PlistInputLimits const& limits, PlistInputError* error)
{
    try {
        return Reader(text, limits).read();
    } catch (Failed const& failed) {
        if (error)
            *error = failed.reason;
        return {};
    }
}

plist_t readXmlPlist(std::string_view text, PlistInputLimits const& limits, PlistInputError* error)
{
    std::string const binary = readXmlPlistAsBinary(text, limits, error);
    plist_t root = nullptr;
    if (!binary.empty())
        plist_from_bin(binary.data(), static_cast<std::uint32_t>(binary.size()), &root);
    return root;
}

std::string writeXmlPlist(plist_t root)
{
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(root, &bytes, &length);
    std::unique_ptr<char, XmlDeleter> const owned(bytes);
    if (!bytes)
        return {};
    // Each date node is one "<date>" element, in the tree's order: texts and keys hold "<" escaped.
    std::string_view const xml(bytes, length);
    std::string mended;
    mended.reserve(xml.size());
    std::size_t copied = 0;
    for (plist_t const date : datesOf(root)) {
        std::size_t const start = xml.find("<date>", copied);
        std::size_t const end = start == none ? none : xml.find("</date>", start);
        if (end == none)
            return {};
        if (double const seconds = nodeSeconds(date); !(seconds >= earliestDate && seconds < latestDate))
            return {};
        mended.append(xml.substr(copied, start + 6 - copied)).append(dateText(plistDateMicroseconds(date)));
        copied = end;
    }
    return mended.append(xml.substr(copied));
}

plist_t newPlistDate(std::int64_t microseconds)
{
    BinaryPlistBuilder list;
    std::string const binary = list.finish(list.scalar(0x33, std::bit_cast<std::uint64_t>(double(microseconds) / 1e6), 8));
    plist_t date = nullptr;
    plist_from_bin(binary.data(), static_cast<std::uint32_t>(binary.size()), &date);
    return date;
}

std::int64_t plistDateMicroseconds(plist_t date)
{
    // Within the microseconds that 64 bits hold: some 290,000 years.
    double constexpr farthest = 9e12;
    double const seconds = nodeSeconds(date);
    return std::isnan(seconds) ? 0 : std::llround(std::clamp(seconds, -farthest, farthest) * 1e6);
}

} // namespace platform::preferences
