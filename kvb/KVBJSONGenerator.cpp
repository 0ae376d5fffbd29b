#include "kvb/KVBJSONGenerator.h"

#include "kvb/KVBBool.h"
#include "kvb/KVBDouble.h"
#include "kvb/KVBErrors.h"
#include "kvb/KVBInteger.h"
#include "kvb/KVBJSONText.h"
#include "kvb/KVBList.h"
#include "kvb/KVBMap.h"
#include "kvb/KVBString.h"
#include "kvb/KVBUTF8.h"

#include "nyx/Errors/NyxCommonErrors.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <new>
#include <cmath>
#include <string_view>

using namespace std::string_view_literals;

namespace {

// Where the writer puts its text: the end of a string.
class StringSink {
public:
    explicit StringSink(std::string& text) : m_text(text) {}
    void put(std::string_view text) { m_text.append(text); }
    void put(char byte) { m_text.push_back(byte); }

private:
    std::string& m_text;
};

// Where the writer puts its text: the end of a buffer, written in place. The storage at least
// doubles whenever it must grow, and the buffer learns its new length when the sink goes away.
// The sink keeps its own cursor and end: the bytes it writes could alias the buffer's fields, so
// reading those for every byte would reload them each time.
class BufferSink {
public:
    explicit BufferSink(NyxBuffer<char>& buffer) : m_buffer(buffer) { seek(buffer.length()); }
    BufferSink(BufferSink const&) = delete;
    BufferSink& operator=(BufferSink const&) = delete;
    ~BufferSink()
    {
        if (length() != m_buffer.length())
            m_buffer.setLength(length());
    }

    [[gnu::always_inline]] void put(std::string_view text)
    {
        std::size_t const size = text.size();
        // One byte more stays free for the terminator.
        if (size >= std::size_t(m_end - m_at)) [[unlikely]]
            grow(size);
        std::copy_n(text.data(), size, m_at);
        m_at += size;
    }
    [[gnu::always_inline]] void put(char byte)
    {
        if (m_end - m_at < 2) [[unlikely]]
            grow(1);
        *m_at++ = byte;
    }

private:
    std::uint32_t length() const { return static_cast<std::uint32_t>(m_at - m_buffer.data()); }
    void seek(std::uint32_t length)
    {
        m_at = m_buffer.data() + length;
        m_end = m_buffer.data() + m_buffer.maxLength();
    }

    [[gnu::noinline]] void grow(std::size_t size)
    {
        std::uint32_t const used = length();
        std::uint64_t const needed = std::uint64_t(used) + size + 1;
        std::uint64_t const doubled = 2 * std::uint64_t(m_buffer.maxLength());
        std::uint64_t const wanted = std::max<std::uint64_t>({needed, doubled, s_firstStorage});
        if (wanted > std::numeric_limits<std::uint32_t>::max())
            throw std::bad_alloc();
        m_buffer.allocate(static_cast<std::uint32_t>(wanted));
        seek(used);
    }

    static constexpr std::uint64_t s_firstStorage = 4096;
    NyxBuffer<char>& m_buffer;
    char* m_at;
    char* m_end;
};

// A double without a JSON form fails the writing, except in a description, where it is spelt out.
enum class Doubles { refuseNonFinite, spellNonFinite };

// Appends JSON text to a sink.
template <class Sink>
class JSONWriter {
public:
    JSONWriter(Sink& out, Doubles doubles) : m_out(out), m_doubles(doubles) {}

    // One value on its own, indented `depth` times.
    bool write(KVBObject const* value, unsigned depth)
    {
        indent(depth);
        return body(value, depth);
    }

    // One value after its name and the separator, indented `depth` times.
    bool write(std::string_view name, std::string_view separator, KVBObject const* value, unsigned depth)
    {
        indent(depth);
        string(name);
        m_out.put(separator);
        return body(value, depth);
    }

private:
    bool body(KVBObject const* value, unsigned depth)
    {
        switch (value ? value->type() : KVBObject::Null) {
        case KVBObject::Bool: m_out.put(kvbCast<KVBBool>(value)->value() ? "true"sv : "false"sv); return true;
        case KVBObject::Integer: integer(kvbCast<KVBInteger>(value)->value()); return true;
        case KVBObject::Double: return number(kvbCast<KVBDouble>(value)->value());
        case KVBObject::String: stringValue(*kvbCast<KVBString>(value)); return true;
        case KVBObject::List: return list(*kvbCast<KVBList>(value), depth);
        case KVBObject::Map: return map(*kvbCast<KVBMap>(value), depth);
        case KVBObject::Null: break;
        }
        m_out.put("null"sv);
        return true;
    }

    // The indentation of a level, put a run of levels at a time.
    void indent(unsigned depth)
    {
        static constexpr std::string_view unit = KVBJSONGenerator::prettyPrintIndentString;
        static constexpr std::size_t levels = 16;
        static constexpr std::array<char, levels * unit.size()> run = [] {
            std::array<char, levels * unit.size()> text{};
            for (std::size_t i = 0; i < text.size(); ++i)
                text[i] = unit[i % unit.size()];
            return text;
        }();
        std::size_t left = std::size_t(depth) * unit.size();
        while (left) {
            std::size_t const part = std::min(left, run.size());
            m_out.put(std::string_view(run.data(), part));
            left -= part;
        }
    }

    void integer(std::int64_t value)
    {
        char digits[24];
        m_out.put(std::string_view(digits, std::to_chars(digits, digits + sizeof digits, value).ptr - digits));
    }

    bool number(double value)
    {
        if (!std::isfinite(value)) {
            if (m_doubles == Doubles::refuseNonFinite)
                return false;
            m_out.put(std::isnan(value) ? "nan"sv : value > 0 ? "inf"sv : "-inf"sv);
            return true;
        }
        // The shortest text that reads back as the same double, independent of the C locale.
        char digits[32];
        std::string_view const text(digits, std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
        m_out.put(text);
        if (text.find_first_of(".e") == std::string_view::npos)
            m_out.put(".0"sv);
        return true;
    }

    void stringValue(KVBString const& text)
    {
        NyxSharedPtr<NyxBuffer<char> const> keep;
        string(text.utf8(keep));
    }

    // Quotes and escapes text: \" \\ \b \n \r \t, other bytes below 0x20 as \u00xx; UTF-8 unchanged.
    // The runs between bytes that need an escape are copied whole.
    void string(std::string_view text)
    {
        static constexpr char hex[] = "0123456789abcdef";
        m_out.put('"');
        char const* at = text.data();
        char const* const end = at + text.size();
        for (;;) {
            char const* const run = at;
            at = skipJSONBytesBelow(at, end, jsonSpecial);
            m_out.put(std::string_view(run, static_cast<std::size_t>(at - run)));
            if (at == end)
                break;
            auto const byte = static_cast<unsigned char>(*at++);
            switch (byte) {
            case '"': m_out.put("\\\""sv); break;
            case '\\': m_out.put("\\\\"sv); break;
            case '\b': m_out.put("\\b"sv); break;
            case '\n': m_out.put("\\n"sv); break;
            case '\r': m_out.put("\\r"sv); break;
            case '\t': m_out.put("\\t"sv); break;
            default: {
                char const escape[] = {'\\', 'u', '0', '0', hex[byte >> 4], hex[byte & 0xF]};
                m_out.put(std::string_view(escape, sizeof escape));
            }
            }
        }
        m_out.put('"');
    }

    // Ends an item's line, with a comma when more items follow.
    void separate(bool more)
    {
        if (more)
            m_out.put(',');
        m_out.put('\n');
    }

    // Values lie wherever the heap put them: asking for the next one while this one is written
    // hides most of the wait for it.
    static void prefetch(KVBObject const* value) { __builtin_prefetch(value); }

    bool list(KVBList const& list, unsigned depth)
    {
        m_out.put("[\n"sv);
        KVBList::Items const& items = list.items();
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i + 1 < items.size())
                prefetch(items[i + 1].get());
            if (!write(items[i].get(), depth + 1))
                return false;
            separate(i + 1 < items.size());
        }
        indent(depth);
        m_out.put(']');
        return true;
    }

    bool map(KVBMap const& map, unsigned depth)
    {
        m_out.put("{\n"sv);
        KVBMap::Items const& items = map.entries();
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i + 1 < items.size())
                prefetch(items[i + 1].value.get());
            KVBMap::Item const& item = items[i];
            if (!write(item.key, ": "sv, item.value.get(), depth + 1))
                return false;
            separate(i + 1 < items.size());
        }
        indent(depth);
        m_out.put('}');
        return true;
    }

    Sink& m_out;
    Doubles m_doubles;
};

} // namespace

bool KVBJSONGenerator::writeText(KVBObject const* value, std::string& text, NyxError& error)
{
    StringSink sink(text);
    if (JSONWriter(sink, Doubles::refuseNonFinite).write(value, 0))
        return true;
    error = NyxError(NyxCommonErrors::FND_commonInvalidParameter);
    return false;
}

NyxSharedPtr<NyxBuffer<char>> KVBJSONGenerator::generate(NyxSharedPtr<KVBObject> const& value, NyxError& error)
{
    if (KVBErrors::isSet(error))
        return {};
    NyxSharedPtr<NyxBuffer<char>> buffer = newEmptyBuffer<char>();
    bool written;
    {
        BufferSink sink(*buffer);
        written = JSONWriter(sink, Doubles::refuseNonFinite).write(value.get(), 0);
    }
    if (written)
        return buffer;
    error = NyxError(NyxCommonErrors::FND_commonInvalidParameter);
    return {};
}

bool KVBJSONGenerator::kvbToJSON(NyxSharedPtr<NyxBuffer<char>> const& buffer, NyxSharedPtr<NyxString> const& name,
                                 NyxSharedPtr<KVBObject> const& parent, NyxSharedPtr<KVBObject> const& value, int depth)
{
    if (!buffer.get())
        return false;
    bool const named = name.get() && !(parent.get() && parent->isList());
    NyxSharedPtr<NyxBuffer<char> const> holder;
    std::string_view const nameText = named ? utf8Of(name.get(), holder) : std::string_view();
    std::string_view const separator = parent.get() && parent->isMap() ? ": " : " = ";
    unsigned const levels = depth > 0 ? depth : 0;
    BufferSink sink(*buffer);
    JSONWriter writer(sink, Doubles::refuseNonFinite);
    return named ? writer.write(nameText, separator, value.get(), levels) : writer.write(value.get(), levels);
}

void KVBJSONGenerator::appendJSON(std::string& text, KVBObject const& value)
{
    StringSink sink(text);
    JSONWriter(sink, Doubles::spellNonFinite).write(&value, 0);
}
