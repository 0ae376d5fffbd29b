#include "kvb/KVBJSONGenerator.h"

#include "kvb/KVBBool.h"
#include "kvb/KVBDouble.h"
#include "kvb/KVBErrors.h"
#include "kvb/KVBInteger.h"
#include "kvb/KVBList.h"
#include "kvb/KVBMap.h"
#include "kvb/KVBString.h"
#include "kvb/KVBUTF8.h"

#include "nyx/Errors/NyxCommonErrors.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace {

// Appends JSON text to a string. It fails only on a double without a JSON form, unless it is
// writing a description, where such a double is spelt out.
class JSONWriter {
public:
    enum class Doubles { refuseNonFinite, spellNonFinite };

    JSONWriter(std::string& out, Doubles doubles) : m_out(out), m_doubles(doubles) {}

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
        m_out += separator;
        return body(value, depth);
    }

private:
    bool body(KVBObject const* value, unsigned depth)
    {
        switch (value ? value->type() : KVBObject::Null) {
        case KVBObject::Bool: m_out += kvbCast<KVBBool>(value)->value() ? "true" : "false"; return true;
        case KVBObject::Integer: integer(kvbCast<KVBInteger>(value)->value()); return true;
        case KVBObject::Double: return number(kvbCast<KVBDouble>(value)->value());
        case KVBObject::String: stringValue(*kvbCast<KVBString>(value)); return true;
        case KVBObject::List: return list(*kvbCast<KVBList>(value), depth);
        case KVBObject::Map: return map(*kvbCast<KVBMap>(value), depth);
        case KVBObject::Null: break;
        }
        m_out += "null";
        return true;
    }

    void indent(unsigned depth)
    {
        for (unsigned i = 0; i < depth; ++i)
            m_out += KVBJSONGenerator::prettyPrintIndentString;
    }

    void integer(std::int64_t value)
    {
        char digits[24];
        m_out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
    }

    bool number(double value)
    {
        if (!std::isfinite(value)) {
            if (m_doubles == Doubles::refuseNonFinite)
                return false;
            m_out += std::isnan(value) ? "nan" : value > 0 ? "inf" : "-inf";
            return true;
        }
        // The shortest text that reads back as the same double, independent of the C locale.
        char digits[32];
        char* const end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        m_out.append(digits, end);
        if (std::string_view(digits, end - digits).find_first_of(".e") == std::string_view::npos)
            m_out += ".0";
        return true;
    }

    void stringValue(KVBString const& text)
    {
        NyxSharedPtr<NyxBuffer<char> const> keep;
        string(text.utf8(keep));
    }

    // Quotes and escapes text: \" \\ \b \n \r \t, other bytes below 0x20 as \u00xx; UTF-8 unchanged.
    void string(std::string_view text)
    {
        static constexpr char hex[] = "0123456789abcdef";
        m_out += '"';
        std::size_t run = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            auto const byte = static_cast<unsigned char>(text[i]);
            if (byte >= 0x20 && byte != '"' && byte != '\\')
                continue;
            m_out.append(text, run, i - run);
            run = i + 1;
            switch (byte) {
            case '"': m_out += "\\\""; break;
            case '\\': m_out += "\\\\"; break;
            case '\b': m_out += "\\b"; break;
            case '\n': m_out += "\\n"; break;
            case '\r': m_out += "\\r"; break;
            case '\t': m_out += "\\t"; break;
            default:
                m_out += "\\u00";
                m_out += hex[byte >> 4];
                m_out += hex[byte & 0xF];
            }
        }
        m_out.append(text, run, text.size() - run);
        m_out += '"';
    }

    bool list(KVBList const& list, unsigned depth)
    {
        m_out += "[\n";
        KVBList::Items const& items = list.items();
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (!write(items[i].get(), depth + 1))
                return false;
            m_out += i + 1 < items.size() ? ",\n" : "\n";
        }
        indent(depth);
        m_out += ']';
        return true;
    }

    bool map(KVBMap const& map, unsigned depth)
    {
        m_out += "{\n";
        std::size_t left = map.size();
        for (KVBMap::Item const& item : map.entries()) {
            if (!write(item.key, ": ", item.value.get(), depth + 1))
                return false;
            m_out += --left ? ",\n" : "\n";
        }
        indent(depth);
        m_out += '}';
        return true;
    }

    std::string& m_out;
    Doubles m_doubles;
};

NyxSharedPtr<NyxBuffer<char>> bufferOf(std::string const& text)
{
    NyxSharedPtr<NyxBuffer<char>> buffer(new NyxBuffer<char>());
    buffer->append(text.data(), static_cast<unsigned>(text.size()));
    return buffer;
}

} // namespace

bool KVBJSONGenerator::writeText(KVBObject const* value, std::string& text, NyxError& error)
{
    if (JSONWriter(text, JSONWriter::Doubles::refuseNonFinite).write(value, 0))
        return true;
    error = NyxError(NyxCommonErrors::FND_commonInvalidParameter);
    return false;
}

NyxSharedPtr<NyxBuffer<char>> KVBJSONGenerator::generate(NyxSharedPtr<KVBObject> const& value, NyxError& error)
{
    std::string text;
    if (KVBErrors::isSet(error) || !writeText(value.get(), text, error))
        return {};
    return bufferOf(text);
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
    std::string text;
    JSONWriter writer(text, JSONWriter::Doubles::refuseNonFinite);
    bool const written = named ? writer.write(nameText, separator, value.get(), levels) : writer.write(value.get(), levels);
    if (!text.empty())
        buffer->append(text.data(), static_cast<unsigned>(text.size()));
    return written;
}

void KVBJSONGenerator::appendJSON(std::string& text, KVBObject const& value)
{
    JSONWriter(text, JSONWriter::Doubles::spellNonFinite).write(&value, 0);
}
