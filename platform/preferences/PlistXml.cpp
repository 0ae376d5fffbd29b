#include "platform/preferences/PlistXml.h"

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
#include <memory>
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

plist_t integerNode(std::string const& text)
{
    std::size_t const first = text.find_first_not_of(" \t\n\r");
    if (first != std::string::npos && text[first] == '-')
        return plist_new_uint(static_cast<std::uint64_t>(std::strtoll(text.c_str(), nullptr, 0)));
    return plist_new_uint(std::strtoull(text.c_str(), nullptr, 0));
}

plist_t realNode(std::string const& text)
{
    // Reals are written with a point whatever the process's locale.
    static locale_t const c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return plist_new_real(strtod_l(text.c_str(), nullptr, c));
}

// Property-list dates count seconds from the first instant of 2001, Unix time from that of 1970.
std::int64_t constexpr unixFromPlist = 978'307'200;

std::int64_t floorDivide(std::int64_t a, std::int64_t b)
{
    return a >= 0 ? a / b : -((b - 1 - a) / b);
}

// Days from 1970-01-01 to the date of the proleptic Gregorian calendar; a month past December
// runs into the next years, as libplist's reader (through the C library) takes it.
std::int64_t daysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day)
{
    std::int64_t const years = floorDivide(month - 1, 12);
    year += years;
    month -= 12 * years;
    year -= month <= 2;
    std::int64_t const era = floorDivide(year, 400);
    std::int64_t const yearOfEra = year - era * 400;
    std::int64_t const dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    std::int64_t const dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// "YYYY-MM-DDTHH:MM:SS", a fraction of a second and a "Z" that may follow; a text of another form
// is the first instant of 1970, as libplist reads it.
plist_t dateNode(std::string_view text)
{
    std::size_t at = std::min(text.find_first_not_of(" \t\n\r"), text.size());
    std::array<std::int64_t, 6> fields{};
    char const separators[] = "--T::";
    for (std::size_t i = 0; i < fields.size(); ++i) {
        std::size_t const start = at;
        while (at < text.size() && at - start < 10 && text[at] >= '0' && text[at] <= '9')
            fields[i] = fields[i] * 10 + (text[at++] - '0');
        bool const separated = i + 1 == fields.size() || (at < text.size() && text[at] == separators[i]);
        if (at == start || !separated)
            return plist_new_date(static_cast<std::int32_t>(-unixFromPlist), 0);
        at += i + 1 < fields.size();
    }
    std::int32_t microseconds = 0;
    if (at < text.size() && text[at] == '.')
        for (std::int32_t scale = 100'000; ++at < text.size() && text[at] >= '0' && text[at] <= '9'; scale /= 10)
            microseconds += (text[at] - '0') * scale;
    std::int64_t const seconds = daysFromCivil(fields[0], fields[1], fields[2]) * 86'400 + fields[3] * 3600 +
                                 fields[4] * 60 + fields[5] - unixFromPlist;
    std::int64_t const bounded = std::clamp<std::int64_t>(seconds, std::numeric_limits<std::int32_t>::min(),
                                                          std::numeric_limits<std::int32_t>::max());
    return plist_new_date(static_cast<std::int32_t>(bounded), bounded == seconds ? microseconds : 0);
}

// A date as "YYYY-MM-DDTHH:MM:SS", its fraction of a second (if any) without trailing zeros, "Z".
std::string dateText(std::int64_t microseconds)
{
    std::int64_t const seconds = floorDivide(microseconds, 1'000'000);
    std::time_t const unixTime = seconds + unixFromPlist;
    std::tm fields{};
    gmtime_r(&unixTime, &fields);
    char text[32];
    int length = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", fields.tm_year + 1900, fields.tm_mon + 1,
                               fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec);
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

// Base64 that skips white space and ends at its padding; other characters make it empty.
plist_t dataNode(std::string_view text)
{
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    std::uint32_t bits = 0;
    int held = 0;
    for (char const c : text) {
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
            break;
        else if (isSpace(c))
            continue;
        else
            return plist_new_data(nullptr, 0);
        bits = (bits << 6) | std::uint32_t(value);
        if ((held += 6) >= 8) {
            held -= 8;
            bytes += char((bits >> held) & 0xff);
        }
    }
    return plist_new_data(bytes.data(), bytes.size());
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
    Reader(std::string_view text, PlistInputLimits const& limits) : m_text(text), m_limits(limits) {}
    Reader(Reader const&) = delete;
    Reader& operator=(Reader const&) = delete;
    ~Reader() { plist_free(m_root); }

    plist_t read()
    {
        if (m_text.starts_with("\xef\xbb\xbf"))
            m_at = 3;
        prolog();
        if (m_at >= m_text.size())
            malformed();
        Tag const top = startTag();
        if (top.element == Element::Plist) {
            if (top.empty)
                malformed();
            m_open.push_back({Element::Plist, nullptr, {}, false});
        } else {
            value(top);
        }
        while (!m_root || !m_open.empty())
            content();
        return std::exchange(m_root, nullptr);
    }

private:
    struct Tag {
        Element element;
        bool empty;
    };
    struct Open {
        Element element;
        plist_t node;
        std::string key;
        bool keyed = false;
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

    // Past a quoted literal that begins at the position.
    void skipQuoted()
    {
        char const quote = m_text[m_at];
        std::size_t const end = m_text.find(quote, m_at + 1);
        if (end == none)
            malformed();
        m_at = end + 1;
    }

    // A comment or processing instruction at the position is skipped; false when there is none.
    bool skippedMarkup()
    {
        if (at("<!--"))
            skipPast("-->", 4);
        else if (at("<?"))
            skipPast("?>", 2);
        else
            return false;
        return true;
    }

    // White space, comments, processing instructions and one document type before the top element.
    void prolog()
    {
        bool typed = false;
        for (;;) {
            skipSpace();
            if (skippedMarkup())
                continue;
            if (typed || !at("<!DOCTYPE"))
                return;
            documentType();
            typed = true;
        }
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
            if (skippedMarkup())
                continue;
            if (at("%")) {
                skipPast(";", 1);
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
               m_text[m_at] != '<' && m_text[m_at] != '[' && m_text[m_at] != '"' && m_text[m_at] != '\'')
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
        return {element, skipPastMarkupEnd()};
    }

    // Past the ">" that ends a tag or declaration, over quoted values; whether a "/" came right
    // before it.
    bool skipPastMarkupEnd()
    {
        bool slash = false;
        while (m_at < m_text.size() && m_text[m_at] != '>') {
            char const c = m_text[m_at];
            if (c == '<')
                malformed();
            slash = c == '/';
            if (c == '"' || c == '\'')
                skipQuoted();
            else
                ++m_at;
        }
        if (m_at >= m_text.size())
            malformed();
        ++m_at;
        return slash;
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
    // sections; comments and processing instructions drop out. An element inside is refused. A text
    // with a NUL ends there, as libplist keeps it.
    std::string leafText(Element element)
    {
        std::string text;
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
                    text.append(m_text.substr(m_at + 9, end - m_at - 9));
                    m_at = end + 3;
                } else if (!skippedMarkup()) {
                    malformed();
                }
            } else if (c == '&') {
                reference(text);
            } else {
                std::size_t const end = std::min(m_text.find_first_of("<&", m_at), m_text.size());
                text.append(m_text.substr(m_at, end - m_at));
                m_at = end;
            }
        }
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
            m_open.pop_back();
            return;
        }
        Tag const tag = startTag();
        if (tag.element == Element::Plist)
            malformed();
        value(tag);
    }

    // The value whose start tag was just read: a container is opened, any other value read whole.
    void value(Tag tag)
    {
        switch (tag.element) {
        case Element::Dict:
        case Element::Array: {
            plist_t const node = attach(tag.element == Element::Dict ? plist_new_dict() : plist_new_array());
            if (!tag.empty)
                m_open.push_back({tag.element, node, {}, false});
            return;
        }
        case Element::True:
        case Element::False:
            if (!tag.empty)
                leafText(tag.element);
            attach(plist_new_bool(tag.element == Element::True));
            return;
        default:
            break;
        }
        std::string const text = tag.empty ? std::string() : leafText(tag.element);
        if (tag.element == Element::Key && !m_open.empty() && m_open.back().element == Element::Dict) {
            Open& dict = m_open.back();
            if (dict.keyed)
                malformed();
            dict.key = text;
            dict.keyed = true;
            return;
        }
        switch (tag.element) {
        case Element::Integer:
            attach(integerNode(text));
            return;
        case Element::Real:
            attach(realNode(text));
            return;
        case Element::Date:
            attach(dateNode(text));
            return;
        case Element::Data:
            attach(dataNode(text));
            return;
        default:
            attach(plist_new_string(text.c_str()));
        }
    }

    // Places a new value in the open container, or makes it the top value, within the limits.
    plist_t attach(plist_t node)
    {
        std::size_t const containers = m_open.size() - (!m_open.empty() && m_open.front().element == Element::Plist);
        if (containers > std::size_t(std::max(m_limits.maximumDepth, 0)) || m_limits.maximumDepth < 0) {
            plist_free(node);
            throw Failed{PlistInputError::TooDeep};
        }
        if (++m_values > m_limits.maximumValues) {
            plist_free(node);
            throw Failed{PlistInputError::TooManyValues};
        }
        if (containers == 0) {
            m_root = node;
            m_open.clear();  // the top value ends the list: what follows is not read
            return node;
        }
        Open& parent = m_open.back();
        if (parent.element == Element::Array) {
            plist_array_append_item(parent.node, node);
        } else if (parent.keyed) {
            plist_dict_set_item(parent.node, parent.key.c_str(), node);
            parent.keyed = false;
        } else {
            plist_free(node);
            malformed();
        }
        return node;
    }

    std::string_view const m_text;
    PlistInputLimits const& m_limits;
    std::size_t m_at = 0;
    std::vector<Open> m_open;
    plist_t m_root = nullptr;
    std::uint64_t m_values = 0;
};

struct XmlDeleter {
    void operator()(char* xml) const { plist_to_xml_free(xml); }
};

} // namespace

plist_t readXmlPlist(std::string_view text, PlistInputLimits const& limits, PlistInputError* error)
{
    try {
        return Reader(text, limits).read();
    } catch (Failed const& failed) {
        if (error)
            *error = failed.reason;
        return nullptr;
    }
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
        mended.append(xml.substr(copied, start + 6 - copied)).append(dateText(plistDateMicroseconds(date)));
        copied = end;
    }
    return mended.append(xml.substr(copied));
}

std::int64_t plistDateMicroseconds(plist_t date)
{
    // A one-object binary list: its header, then the date's marker and its big-endian real.
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(date, &bytes, &length);
    double seconds = 0;
    if (bytes && length >= 17 && static_cast<unsigned char>(bytes[8]) == 0x33)
        seconds = std::bit_cast<double>(readBigEndian(reinterpret_cast<unsigned char const*>(bytes) + 9, 8));
    plist_to_bin_free(bytes);
    double constexpr lowest = std::numeric_limits<std::int32_t>::min(), highest = std::numeric_limits<std::int32_t>::max() + 0.999999;
    return std::isnan(seconds) ? 0 : std::llround(std::clamp(seconds, lowest, highest) * 1e6);
}

} // namespace platform::preferences
