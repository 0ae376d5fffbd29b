#include "kvb/KVBJSONParser.h"

#include "kvb/KVBBool.h"
#include "kvb/KVBDouble.h"
#include "kvb/KVBErrors.h"
#include "kvb/KVBInteger.h"
#include "kvb/KVBJSONText.h"
#include "kvb/KVBList.h"
#include "kvb/KVBMap.h"
#include "kvb/KVBNull.h"
#include "kvb/KVBString.h"
#include "kvb/KVBUTF8.h"

#include "nyx/Errors/NyxCommonErrors.h"

#include <json-c/json.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Whether an integer literal's digits lie beyond the signed range below zero or beyond the
// unsigned range above it, where json-c clamps them (no leading zeros in strict JSON, so more
// digits mean a larger number).
bool overflows(std::string_view digits, bool negative)
{
    std::string_view const limit = negative ? "9223372036854775808" : "18446744073709551615";
    return digits.size() > limit.size() || (digits.size() == limit.size() && digits > limit);
}

// Checks a text against RFC 8259's grammar before json-c reads it, for what json-c lets through
// (leading zeros, numbers without digits after the point, control characters in strings, ...)
// and for what a tree cannot hold: ill-formed UTF-8 (json-c's own check lets overlong forms and
// encoded surrogates through), escapes of lone surrogates, and a NUL in a key (json-c's keys end
// at one, and so do a map's; a string value keeps it). Containers may nest maxDepth deep. A NUL
// byte is no white space and no string character: the text holds none outside escapes.
class GrammarCheck {
public:
    enum class Verdict { Valid, Malformed, Incomplete, TooDeep, NulInKey };

    explicit GrammarCheck(std::string_view text) : m_at(text.data()), m_end(text.data() + text.size()) {}

    // Whether the text holds an integer literal beyond the 64-bit range; valid once run() has
    // found the text valid.
    bool hasOverflowingInteger() const { return m_overflowingInteger; }

    Verdict run()
    {
        skipSpace();
        if (!value())
            return m_verdict;
        skipSpace();
        // Ill-formed UTF-8 counts only once the grammar holds, as the text's other faults go first.
        return m_at == m_end && !m_illFormed ? Verdict::Valid : Verdict::Malformed;
    }

private:
    bool fail(Verdict verdict)
    {
        m_verdict = verdict;
        return false;
    }
    // The text has ended where more was due, or the next byte is not the one due.
    bool missing(char due) { return m_at == m_end ? fail(Verdict::Incomplete) : *m_at == due || fail(Verdict::Malformed); }
    bool more() { return m_at != m_end || fail(Verdict::Incomplete); }
    bool isDigit() const { return m_at != m_end && *m_at >= '0' && *m_at <= '9'; }
    void skipSpace()
    {
        while (m_at != m_end && (*m_at == ' ' || *m_at == '\t' || *m_at == '\n' || *m_at == '\r'))
            ++m_at;
    }

    bool value()
    {
        if (!more())
            return false;
        switch (*m_at) {
        case '{': return container('}', true);
        case '[': return container(']', false);
        case '"': return string(false);
        case 't': return literal("true");
        case 'f': return literal("false");
        case 'n': return literal("null");
        default: return number();
        }
    }

    bool container(char close, bool object)
    {
        if (++m_depth > KVBJSONParser::maxDepth)
            return fail(Verdict::TooDeep);
        ++m_at;
        skipSpace();
        if (more() && *m_at == close) {
            ++m_at;
            --m_depth;
            return true;
        }
        for (;;) {
            if (object) {
                if (!missing('"') || !string(true))
                    return false;
                skipSpace();
                if (!missing(':'))
                    return false;
                ++m_at;
                skipSpace();
            }
            if (!value())
                return false;
            skipSpace();
            if (!more())
                return false;
            if (*m_at == close) {
                ++m_at;
                --m_depth;
                return true;
            }
            if (!missing(','))
                return false;
            ++m_at;
            skipSpace();
        }
    }

    bool literal(std::string_view word)
    {
        std::size_t const left = static_cast<std::size_t>(m_end - m_at);
        if (std::string_view(m_at, std::min(left, word.size())) != word.substr(0, std::min(left, word.size())))
            return fail(Verdict::Malformed);
        if (left < word.size())
            return fail(Verdict::Incomplete);
        m_at += word.size();
        return true;
    }

    // -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
    bool number()
    {
        bool const negative = *m_at == '-';
        if (negative)
            ++m_at;
        if (!more())
            return false;
        char const* const integer = m_at;
        if (*m_at == '0')
            ++m_at;
        else if (!digits(0))
            return false;
        std::string_view const integerDigits(integer, static_cast<std::size_t>(m_at - integer));
        bool const fraction = m_at != m_end && *m_at == '.';
        if (fraction && !digits(1))
            return false;
        bool const exponent = m_at != m_end && (*m_at == 'e' || *m_at == 'E');
        if (exponent) {
            std::size_t const sign = m_at + 1 != m_end && (m_at[1] == '+' || m_at[1] == '-');
            if (!digits(1 + sign))
                return false;
        }
        m_overflowingInteger = m_overflowingInteger || (!fraction && !exponent && overflows(integerDigits, negative));
        return true;
    }

    // Passes `skip` bytes, then one digit or more.
    bool digits(std::size_t skip)
    {
        m_at += skip;
        if (!more())
            return false;
        if (!isDigit())
            return fail(Verdict::Malformed);
        while (isDigit())
            ++m_at;
        return true;
    }

    // Outside strings the grammar allows ASCII only, so checking the strings' UTF-8 checks the
    // whole text's.
    bool string(bool key)
    {
        for (++m_at;;) {
            m_at = skipJSONBytesBelow(m_at, m_end, jsonHigh);
            if (!more())
                return false;
            if (jsonByteKinds[static_cast<unsigned char>(*m_at)] == jsonHigh) {
                std::size_t const left = static_cast<std::size_t>(m_end - m_at);
                std::size_t const length = utf8SequenceLength(std::string_view(m_at, left));
                m_illFormed = m_illFormed || !length;
                m_at += length ? length : 1;
                continue;
            }
            if (*m_at == '"') {
                ++m_at;
                return true;
            }
            if (*m_at != '\\')
                return fail(Verdict::Malformed);
            if (!escape(key))
                return false;
            ++m_at;
        }
    }

    // At the backslash; leaves m_at on the escape's last byte.
    bool escape(bool key)
    {
        ++m_at;
        if (!more())
            return false;
        if (*m_at != 'u')
            return std::string_view("\"\\/bfnrt").find(*m_at) != std::string_view::npos || fail(Verdict::Malformed);
        long const unit = hexUnit();
        if (unit < 0)
            return false;
        if (unit == 0 && key)
            return fail(Verdict::NulInKey);
        if (isLowSurrogate(unit))
            return fail(Verdict::Malformed);
        if (unit < 0xD800 || unit > 0xDBFF)
            return true;
        // A high surrogate stands only before a low one.
        if (!next('\\') || !next('u'))
            return false;
        long const low = hexUnit();
        return low >= 0 && (isLowSurrogate(low) || fail(Verdict::Malformed));
    }

    static bool isLowSurrogate(long unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

    // Moves to the next byte, which must be `due`.
    bool next(char due)
    {
        ++m_at;
        return missing(due);
    }

    // At the "u": reads four hex digits and stays on the last; -1 when they are not there.
    long hexUnit()
    {
        long unit = 0;
        for (int i = 0; i < 4; ++i) {
            ++m_at;
            if (!more())
                return -1;
            char const digit = *m_at;
            int const value = digit >= '0' && digit <= '9'   ? digit - '0'
                              : digit >= 'a' && digit <= 'f' ? digit - 'a' + 10
                              : digit >= 'A' && digit <= 'F' ? digit - 'A' + 10
                                                             : -1;
            if (value < 0) {
                fail(Verdict::Malformed);
                return -1;
            }
            unit = unit * 16 + value;
        }
        return unit;
    }

    char const* m_at;
    char const* const m_end;
    unsigned m_depth = 0;
    bool m_illFormed = false;  // a string's UTF-8
    bool m_overflowingInteger = false;
    Verdict m_verdict = Verdict::Malformed;
};

// json-c clamps an integer literal beyond the 64-bit range to the nearest limit without a word.
// Writes `text` into `out` with ".0" after each such literal, so that it reads as the double it
// is; false when there is none. Strings are passed over, and so are the fraction and exponent of
// every number, which only doubles carry.
bool overflowingIntegersAsDoubles(std::string_view text, std::string& out)
{
    auto const isDigit = [](char c) { return c >= '0' && c <= '9'; };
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
// never change, so one null, one true and one false serve the whole tree. A container is built
// with the numbers and short strings it holds, and the short lists and maps of those, in its own
// block: one allocation for all. The text passed the grammar check, so json-c's strings and keys
// are well-formed UTF-8.
class TreeBuilder {
public:
    NyxSharedPtr<KVBObject> build(json_object* object)
    {
        switch (json_object_get_type(object)) {
        case json_type_null: return m_null;
        case json_type_boolean: return shared(object);
        case json_type_array: return list(object);
        case json_type_object: return map(object);
        default: break;
        }
        json_type const type = json_object_get_type(object);
        std::size_t const size = scalarSize(object, type);
        if (!size)
            return {};
        return NyxSharedPtr<KVBObject>(scalar(object, type, KVBBlock::allocate(size)));
    }

private:
    // Strings up to this length lie in their container's block; longer ones have their own.
    static constexpr std::size_t longString = 256;
    // Lists and maps of scalars up to this length lie in their container's block.
    static constexpr std::size_t shortContainer = 16;

    // A value waiting for its container's block: the container's item it becomes, json-c's
    // object and its type, the value's own size, and the room and the residents that it takes in
    // the block (a short list or map holds its scalars beside it).
    struct Held {
        std::size_t item;
        json_object* object;
        json_type type;
        std::size_t size;
        std::size_t room;
        std::size_t residents;
    };

    enum class Plan { Own, InBlock, Invalid };

    NyxSharedPtr<KVBObject> shared(json_object* object) const
    {
        if (!object)
            return m_null;
        return json_object_get_boolean(object) ? m_true : m_false;
    }

    // The size of the value that a number or string becomes; 0 for NaN, Infinity and numbers
    // beyond the double range, which are no JSON numbers.
    static std::size_t scalarSize(json_object* object, json_type type)
    {
        switch (type) {
        case json_type_int: return std::max(sizeof(KVBInteger), sizeof(KVBDouble));
        case json_type_double: return std::isfinite(json_object_get_double(object)) ? sizeof(KVBDouble) : 0;
        case json_type_string: return KVBString::sizeFor(static_cast<std::size_t>(json_object_get_string_len(object)));
        default: return 0;
        }
    }

    // Makes a number or string (scalarSize() found it holdable) in `memory`.
    static KVBObject* scalar(json_object* object, json_type type, void* memory)
    {
        switch (type) {
        case json_type_int: return integer(object, memory);
        case json_type_double: return ::new (memory) KVBDouble(json_object_get_double(object));
        default: break;
        }
        std::string_view const text(json_object_get_string(object), json_object_get_string_len(object));
        return KVBString::makeAt(memory, text);
    }

    // json-c holds integers above the signed 64-bit range as unsigned ones; those become doubles
    // rather than being cut to the largest signed value.
    static KVBObject* integer(json_object* object, void* memory)
    {
        std::int64_t const value = json_object_get_int64(object);
        std::uint64_t const unsignedValue = json_object_get_uint64(object);
        if (value == INT64_MAX && unsignedValue > std::uint64_t(INT64_MAX))
            return ::new (memory) KVBDouble(static_cast<double>(unsignedValue));
        return ::new (memory) KVBInteger(value);
    }

    // Calls `visit(key, child)` for each child of json-c's array or object, in order (no key for
    // an array's); stops at the first visit that answers false, and answers false then.
    template <typename Visit>
    static bool eachChild(json_object* container, Visit visit)
    {
        if (json_object_get_type(container) == json_type_array) {
            array_list* const children = json_object_get_array(container);
            for (std::size_t i = 0, length = array_list_length(children); i < length; ++i) {
                if (!visit(std::string_view(), static_cast<json_object*>(children->array[i])))
                    return false;
            }
            return true;
        }
        for (lh_entry* member = lh_table_head(json_object_get_object(container)); member; member = lh_entry_next(member)) {
            if (!visit(static_cast<char const*>(lh_entry_k(member)), static_cast<json_object*>(lh_entry_v(member))))
                return false;
        }
        return true;
    }

    // Whether json-c's `object` is made in its container's block, and with what room there.
    static Plan plan(Held& held)
    {
        json_object* const object = held.object;
        json_type const type = held.type;
        bool const container = type == json_type_array || type == json_type_object;
        if (!container)
            return planScalar(held);
        std::size_t const length = type == json_type_array ? array_list_length(json_object_get_array(object))
                                                            : std::size_t(json_object_object_length(object));
        if (length > shortContainer)
            return Plan::Own;
        // A short list or map of scalars, with its scalars beside it.
        std::size_t keyBytes = 0;
        held.room = 0;
        held.residents = 1;
        bool const flat = eachChild(object, [&](std::string_view key, json_object* child) {
            keyBytes += key.size() + 1;
            Held scalar{0, child, json_object_get_type(child), 0, 0, 0};
            Plan const made = planScalar(scalar);
            held.room += made == Plan::InBlock ? scalar.room : 0;
            held.residents += made == Plan::InBlock;
            return made == Plan::InBlock || isShared(scalar.type);
        });
        if (!flat)
            return Plan::Own;
        held.size = type == json_type_array ? KVBList::sizeFor(length) : KVBMap::sizeFor(length, keyBytes);
        held.room += KVBBlock::roomFor(held.size);
        return Plan::InBlock;
    }

    static bool isShared(json_type type) { return type == json_type_null || type == json_type_boolean; }

    static Plan planScalar(Held& held)
    {
        json_type const type = held.type;
        if (type == json_type_string) {
            std::size_t const length = static_cast<std::size_t>(json_object_get_string_len(held.object));
            if (length > longString)
                return Plan::Own;
            held.size = KVBString::sizeFor(length);
        } else if (type == json_type_int || type == json_type_double) {
            held.size = scalarSize(held.object, type);
        } else {
            return Plan::Own;
        }
        held.room = KVBBlock::roomFor(held.size);
        held.residents = 1;
        return held.size ? Plan::InBlock : Plan::Invalid;
    }

    // Takes the child that becomes item `item` of the container being built: what plan() puts in
    // the container's block waits for it, anything else is built now. False when the tree cannot
    // hold the child; otherwise `made` is the child made now, or a null reference that the block
    // fills later.
    bool take(json_object* child, std::size_t item, NyxSharedPtr<KVBObject>& made)
    {
        Held held{item, child, json_object_get_type(child), 0, 0, 0};
        switch (plan(held)) {
        case Plan::Invalid: return false;
        case Plan::InBlock: m_held.push_back(held); return true;
        case Plan::Own: break;
        }
        made = build(child);
        return made.get() != nullptr;
    }

    // Makes a value that plan() put in `block`.
    KVBObject* makeHeld(Held const& held, KVBBlock& block)
    {
        void* const memory = block.place(held.size);
        json_type const type = held.type;
        if (type != json_type_array && type != json_type_object)
            return scalar(held.object, type, memory);
        auto const member = [&](json_object* child) {
            json_type const kind = json_object_get_type(child);
            if (isShared(kind))
                return shared(child);
            return NyxSharedPtr<KVBObject>(scalar(child, kind, block.place(scalarSize(child, kind))));
        };
        if (type == json_type_array) {
            std::size_t const first = m_items.size();
            eachChild(held.object, [&](std::string_view, json_object* child) {
                m_items.push_back(member(child));
                return true;
            });
            KVBObject* const made = KVBList::makeAt(memory, std::span(m_items).subspan(first));
            m_items.resize(first);
            return made;
        }
        std::size_t const first = m_members.size();
        eachChild(held.object, [&](std::string_view key, json_object* child) {
            m_members.emplace_back(key, member(child));
            return true;
        });
        KVBObject* const made = KVBMap::makeAt(memory, std::span(m_members).subspan(first));
        m_members.resize(first);
        return made;
    }

    // Starts the block of a container of `size` bytes whose held values are those from
    // `firstHeld` on in m_held: makes each of them and hands it to `fill` with its item, and
    // returns the container's storage.
    template <typename Fill>
    void* makeBlock(std::size_t size, std::size_t firstHeld, Fill fill)
    {
        std::size_t room = KVBBlock::roomFor(size);
        std::size_t residents = 1;
        for (std::size_t i = firstHeld; i < m_held.size(); ++i) {
            room += m_held[i].room;
            residents += m_held[i].residents;
        }
        KVBBlock block(room, residents);
        void* const container = block.place(size);
        for (std::size_t i = firstHeld; i < m_held.size(); ++i)
            fill(m_held[i].item, NyxSharedPtr<KVBObject>(makeHeld(m_held[i], block)));
        m_held.resize(firstHeld);
        return container;
    }

    // Each child of json-c's containers that is built on its own is released as soon as it is
    // converted, so that the tree being built reuses json-c's memory instead of growing the heap;
    // the held ones go with their container. The items gather at the end of the one list that
    // all lists being built share, and the members likewise.
    NyxSharedPtr<KVBObject> list(json_object* array)
    {
        array_list* const children = json_object_get_array(array);
        std::size_t const length = array_list_length(children);
        std::size_t const first = m_items.size();
        std::size_t const firstHeld = m_held.size();
        for (std::size_t i = 0; i < length; ++i) {
            auto* const child = static_cast<json_object*>(children->array[i]);
            NyxSharedPtr<KVBObject> item;
            if (!take(child, m_items.size(), item)) {
                m_items.resize(first);
                m_held.resize(firstHeld);
                return {};
            }
            if (item.get()) {
                children->array[i] = nullptr;
                json_object_put(child);
            }
            m_items.push_back(std::move(item));
        }
        std::span<NyxSharedPtr<KVBObject>> const items = std::span(m_items).subspan(first);
        void* const storage = makeBlock(KVBList::sizeFor(items.size()), firstHeld,
                                        [&](std::size_t item, NyxSharedPtr<KVBObject> value) { m_items[item] = std::move(value); });
        NyxSharedPtr<KVBObject> made(KVBList::makeAt(storage, std::span(m_items).subspan(first)));
        m_items.resize(first);
        return made;
    }

    NyxSharedPtr<KVBObject> map(json_object* object)
    {
        // The keys stay json-c's until the map has copied them.
        std::size_t const first = m_members.size();
        std::size_t const firstHeld = m_held.size();
        for (lh_entry* member = lh_table_head(json_object_get_object(object)); member; member = lh_entry_next(member)) {
            auto* const child = static_cast<json_object*>(lh_entry_v(member));
            NyxSharedPtr<KVBObject> value;
            if (!take(child, m_members.size(), value)) {
                m_members.resize(first);
                m_held.resize(firstHeld);
                return {};
            }
            if (value.get()) {
                lh_entry_set_val(member, nullptr);
                json_object_put(child);
            }
            m_members.emplace_back(static_cast<char const*>(lh_entry_k(member)), std::move(value));
        }
        std::size_t const size = KVBMap::sizeFor(std::span(m_members).subspan(first));
        void* const storage = makeBlock(size, firstHeld,
                                        [&](std::size_t item, NyxSharedPtr<KVBObject> value) { m_members[item].second = std::move(value); });
        NyxSharedPtr<KVBObject> made(KVBMap::makeAt(storage, std::span(m_members).subspan(first)));
        m_members.resize(first);
        return made;
    }

    std::vector<NyxSharedPtr<KVBObject>> m_items;
    KVBMap::EntryViews m_members;
    std::vector<Held> m_held;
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

NyxSharedPtr<KVBObject> KVBJSONParser::parseText(std::string text, NyxError& error)
{
    if (text.size() >= INT_MAX) {
        error = NyxError(NyxCommonErrors::FND_netMessageSizeTooLong);
        return {};
    }
    // All of it: the check refuses every NUL byte, so json-c, which reads up to the first, sees
    // the whole text.
    std::string_view const whole(text);
    GrammarCheck check(whole);
    switch (check.run()) {
    case GrammarCheck::Verdict::Valid: break;
    case GrammarCheck::Verdict::Incomplete: error = NyxError(KVBErrors::KVB_serialInsufficientData); return {};
    case GrammarCheck::Verdict::TooDeep: error = NyxError(KVBErrors::KVB_serialTooDeep); return {};
    case GrammarCheck::Verdict::NulInKey: error = NyxError(KVBErrors::KVB_serialNulInKey); return {};
    case GrammarCheck::Verdict::Malformed: error = NyxError(KVBErrors::KVB_serialSyntaxError); return {};
    }
    // Rare. The rewritten text has no such literal left, so this recurses once at most.
    std::string rewritten;
    if (check.hasOverflowingInteger() && overflowingIntegersAsDoubles(whole, rewritten))
        return parseText(std::move(rewritten), error);
    std::unique_ptr<json_object, ObjectRelease> root;
    {
        std::unique_ptr<json_tokener, TokenerRelease> tokener(json_tokener_new_ex(maxDepth + 1));
        if (!tokener) {
            error = NyxError(NyxCommonErrors::FND_commonOutOfMemory);
            return {};
        }
        json_tokener_set_flags(tokener.get(), JSON_TOKENER_STRICT);
        // The length takes in the terminating NUL: it tells json-c that the text is complete.
        root.reset(json_tokener_parse_ex(tokener.get(), text.c_str(), static_cast<int>(whole.size() + 1)));
        if (json_tokener_get_error(tokener.get()) != json_tokener_success) {
            error = NyxError(KVBErrors::KVB_serialSyntaxError);
            return {};
        }
    }
    // json-c's objects hold copies of the text's strings: the text goes before the tree is built,
    // so that the two are never held at once.
    std::string().swap(text);
    NyxSharedPtr<KVBObject> tree = TreeBuilder().build(root.get());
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
    return parseText(std::move(text), error);
}
