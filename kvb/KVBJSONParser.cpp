#include "kvb/KVBJSONParser.h"

#include "kvb/KVBBool.h"
#include "kvb/KVBDouble.h"
#include "kvb/KVBErrors.h"
#include "kvb/KVBInteger.h"
#include "kvb/KVBList.h"
#include "kvb/KVBMap.h"
#include "kvb/KVBNull.h"
#include "kvb/KVBString.h"
#include "kvb/KVBUTF8.h"

#include "nyx/Errors/NyxCommonErrors.h"

#include <json-c/json.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string_view>

namespace {

// The value of four hex digits, or -1.
long hexUnit(std::string_view digits)
{
    if (digits.size() < 4)
        return -1;
    long unit = 0;
    for (char const digit : digits.substr(0, 4)) {
        int const value = digit >= '0' && digit <= '9' ? digit - '0'
                          : digit >= 'a' && digit <= 'f' ? digit - 'a' + 10
                          : digit >= 'A' && digit <= 'F' ? digit - 'A' + 10 : -1;
        if (value < 0)
            return -1;
        unit = unit * 16 + value;
    }
    return unit;
}

// json-c turns \u escapes of lone surrogates into U+FFFD and keeps \u0000 inside its strings; a
// foundation string can hold neither faithfully, so such text is refused. Called on text json-c
// has accepted, where every backslash opens an escape inside a string.
bool escapesFitStrings(std::string_view text)
{
    for (std::size_t at = text.find('\\'); at != std::string_view::npos && at + 1 < text.size();
         at = text.find('\\', at)) {
        if (text[at + 1] != 'u') {
            at += 2;
            continue;
        }
        long const unit = hexUnit(text.substr(at + 2));
        at += 6;
        if (unit == 0 || (unit >= 0xDC00 && unit <= 0xDFFF))
            return false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            long const low = text.substr(at, 2) == "\\u" ? hexUnit(text.substr(at + 2)) : -1;
            if (low < 0xDC00 || low > 0xDFFF)
                return false;
            at += 6;
        }
    }
    return true;
}

// json-c clamps an integer literal beyond the 64-bit range to the nearest limit without a word.
// Writes `text` into `out` with ".0" after each such literal, so that it reads as the double it
// is; false when there is none. Strings are passed over, and so are the fraction and exponent of
// every number, which only doubles carry.
bool overflowingIntegersAsDoubles(std::string_view text, std::string& out)
{
    auto const isDigit = [](char c) { return c >= '0' && c <= '9'; };
    // Beyond the signed range below zero and beyond the unsigned range above it (no leading zeros
    // in strict JSON, so more digits mean a larger number).
    auto const overflows = [](std::string_view digits, bool negative) {
        std::string_view const limit = negative ? "9223372036854775808" : "18446744073709551615";
        return digits.size() > limit.size() || (digits.size() == limit.size() && digits > limit);
    };
    bool changed = false;
    std::size_t copied = 0;
    std::size_t const size = text.size();
    for (std::size_t i = 0; i < size;) {
        char const c = text[i];
        if (c == '"') {
            for (++i; i < size && text[i] != '"'; ++i)
                i += text[i] == '\\';
            ++i;
            continue;
        }
        if (c != '-' && !isDigit(c)) {
            ++i;
            continue;
        }
        bool const negative = c == '-';
        std::size_t const digits = i + negative;
        std::size_t end = digits;
        while (end < size && isDigit(text[end]))
            ++end;
        bool const integer = end == size || (text[end] != '.' && text[end] != 'e' && text[end] != 'E');
        if (integer && overflows(text.substr(digits, end - digits), negative)) {
            out.append(text, copied, end - copied);
            out += ".0";
            copied = end;
            changed = true;
        }
        // The rest of the number: fraction, exponent and its sign.
        while (end < size && (isDigit(text[end]) || text[end] == '.' || text[end] == 'e' || text[end] == 'E' ||
                              text[end] == '+' || text[end] == '-'))
            ++end;
        i = end;
    }
    if (changed)
        out.append(text, copied, size - copied);
    return changed;
}

// Builds the value tree from json-c's objects; null for a value that a tree cannot hold. Values
// never change, so one null, one true and one false serve the whole tree.
class TreeBuilder {
public:
    NyxSharedPtr<KVBObject> build(json_object* object)
    {
        switch (json_object_get_type(object)) {
        case json_type_null: return m_null;
        case json_type_boolean: return json_object_get_boolean(object) ? m_true : m_false;
        case json_type_double: return number(json_object_get_double(object));
        case json_type_int: return integer(object);
        case json_type_string: return string(object);
        case json_type_array: return list(object);
        case json_type_object: return map(object);
        }
        return {};
    }

private:
    // NaN, Infinity and numbers beyond the double range are no JSON numbers.
    static NyxSharedPtr<KVBObject> number(double value)
    {
        return std::isfinite(value) ? NyxSharedPtr<KVBObject>(new KVBDouble(value)) : NyxSharedPtr<KVBObject>();
    }

    // json-c holds integers above the signed 64-bit range as unsigned ones; those become doubles
    // rather than being cut to the largest signed value.
    NyxSharedPtr<KVBObject> integer(json_object* object)
    {
        std::int64_t const value = json_object_get_int64(object);
        std::uint64_t const unsignedValue = json_object_get_uint64(object);
        m_atLimit = m_atLimit || value == INT64_MIN || unsignedValue == UINT64_MAX;
        if (value == INT64_MAX && unsignedValue > std::uint64_t(INT64_MAX))
            return NyxSharedPtr<KVBObject>(new KVBDouble(static_cast<double>(unsignedValue)));
        return NyxSharedPtr<KVBObject>(new KVBInteger(value));
    }

    static NyxSharedPtr<KVBObject> string(json_object* object)
    {
        std::string_view const text(json_object_get_string(object), json_object_get_string_len(object));
        return NyxSharedPtr<KVBObject>(new KVBString(text));
    }

    NyxSharedPtr<KVBObject> list(json_object* array)
    {
        std::size_t const length = json_object_array_length(array);
        KVBList::Items items;
        items.reserve(length);
        for (std::size_t i = 0; i < length; ++i) {
            NyxSharedPtr<KVBObject> item = build(json_object_array_get_idx(array, i));
            if (!item.get())
                return {};
            items.push_back(std::move(item));
            // json-c's copy of the item is done with: releasing it now lets the tree being built
            // reuse its memory instead of growing the heap.
            json_object_array_put_idx(array, i, nullptr);
        }
        return NyxSharedPtr<KVBObject>(new KVBList(std::move(items)));
    }

    NyxSharedPtr<KVBObject> map(json_object* object)
    {
        KVBMap::Entries entries;
        entries.reserve(json_object_object_length(object));
        json_object_iterator at = json_object_iter_begin(object);
        json_object_iterator const end = json_object_iter_end(object);
        for (; !json_object_iter_equal(&at, &end); json_object_iter_next(&at)) {
            NyxSharedPtr<KVBObject> value = build(json_object_iter_peek_value(&at));
            if (!value.get())
                return {};
            entries.emplace_back(json_object_iter_peek_name(&at), std::move(value));
        }
        return NyxSharedPtr<KVBObject>(new KVBMap(std::move(entries)));
    }

public:
    // Whether an integer sat at a limit to which json-c clamps the literals beyond it.
    bool sawIntegerAtLimit() const { return m_atLimit; }

private:
    bool m_atLimit = false;
    NyxSharedPtr<KVBObject> const m_null{new KVBNull()};
    NyxSharedPtr<KVBObject> const m_true{new KVBBool(1)};
    NyxSharedPtr<KVBObject> const m_false{new KVBBool(0)};
};

struct TokenerRelease {
    void operator()(json_tokener* tokener) const { json_tokener_free(tokener); }
};

struct ObjectRelease {
    void operator()(json_object* object) const { json_object_put(object); }
};

} // namespace

NyxSharedPtr<KVBObject> KVBJSONParser::parseText(std::string const& text, NyxError& error)
{
    if (text.size() >= INT_MAX) {
        error = NyxError(NyxCommonErrors::FND_netMessageSizeTooLong);
        return {};
    }
    std::unique_ptr<json_tokener, TokenerRelease> tokener(json_tokener_new());
    if (!tokener) {
        error = NyxError(NyxCommonErrors::FND_commonOutOfMemory);
        return {};
    }
    json_tokener_set_flags(tokener.get(), JSON_TOKENER_STRICT);
    // The length takes in the terminating NUL: it tells json-c that the text is complete.
    std::unique_ptr<json_object, ObjectRelease> root(
        json_tokener_parse_ex(tokener.get(), text.c_str(), static_cast<int>(text.size() + 1)));
    json_tokener_error const result = json_tokener_get_error(tokener.get());
    if (result == json_tokener_continue || result == json_tokener_error_parse_eof) {
        error = NyxError(KVBErrors::KVB_serialInsufficientData);
        return {};
    }
    // json-c's own UTF-8 check lets overlong forms and encoded surrogates through.
    std::string_view const parsed(text.c_str(), json_tokener_get_parse_end(tokener.get()));
    NyxSharedPtr<KVBObject> tree;
    if (result == json_tokener_success && isValidUTF8(parsed) && escapesFitStrings(parsed)) {
        TreeBuilder builder;
        tree = builder.build(root.get());
        // Rare: only a value at a limit may stand for a clamped literal, and only then is the
        // text searched for one. The rewritten text has none left, so this recurses once at most.
        std::string rewritten;
        if (tree.get() && builder.sawIntegerAtLimit() && overflowingIntegersAsDoubles(parsed, rewritten))
            return parseText(rewritten, error);
    }
    if (!tree.get())
        error = NyxError(KVBErrors::KVB_serialSyntaxError);
    return tree;
}

NyxSharedPtr<KVBObject> KVBJSONParser::parse(NyxSharedPtr<NyxStream> const& stream, NyxSharedPtr<NyxString>&,
                                             NyxError& error)
{
    if (!canRead(stream, error))
        return {};
    std::string text;
    int const last = readUpTo(*stream, text, std::size_t(maxTextLength()) + 1, error);
    if (KVBErrors::isSet(error))
        return {};
    if (text.empty()) {
        error = shortInput(text, last);
        return {};
    }
    if (text.size() > maxTextLength()) {
        error = NyxError(NyxCommonErrors::FND_netMessageSizeTooLong);
        return {};
    }
    return parseText(text, error);
}
