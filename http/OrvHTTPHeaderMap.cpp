#include "http/OrvHTTPHeaderMap.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// The up to 8 bytes of a name from `at` as one number, ASCII letters in lower case, zeros past
// the end: every byte at once, where a byte at a time costs a comparison of names most of a look-up.
inline std::uint64_t foldedWord(char const* at, std::size_t left) {
    std::uint64_t word = 0;
    if (left >= sizeof word)
        std::memcpy(&word, at, sizeof word);
    else
        for (std::size_t i = 0; i < left; ++i)
            word |= std::uint64_t(static_cast<unsigned char>(at[i])) << 8 * i;
    // The high bit of each byte from 'A' to 'Z': adding 0x3F sets it from 'A' on, adding 0x25
    // from past 'Z' on (no byte of 0x7F or less carries into the next); bytes from 0x80 on are
    // none. Shifted to 0x20, it makes the letter lower case.
    std::uint64_t const low = word & 0x7F7F7F7F7F7F7F7Full;
    std::uint64_t const upper = ((low + 0x3F3F3F3F3F3F3F3Full) ^ (low + 0x2525252525252525ull)) & ~word & 0x8080808080808080ull;
    return word | upper >> 2;
}

}  // namespace

bool OrvHTTPHeaderMap::FoldedLess::operator()(std::string_view left, std::string_view right) const {
    if (left.size() != right.size())
        return left.size() < right.size();
    for (std::size_t at = 0; at < left.size(); at += sizeof(std::uint64_t)) {
        std::uint64_t const l = foldedWord(left.data() + at, left.size() - at);
        std::uint64_t const r = foldedWord(right.data() + at, right.size() - at);
        if (l != r)
            return l < r;
    }
    return false;
}

OrvHTTPHeaderMap::Name const& OrvHTTPHeaderMap::nameString(Fields::value_type const& field) {
    if (!field.second.name)
        field.second.name = NyxString::make(field.first.data(), static_cast<unsigned int>(field.first.size()));
    return field.second.name;
}

OrvHTTPHeaderMap::Value const& OrvHTTPHeaderMap::Field::valueString() const {
    if (!value && fromBytes)
        value = NyxString::make(valueBytes.data(), static_cast<unsigned int>(valueBytes.size()));
    return value;
}

std::string_view OrvHTTPHeaderMap::Field::valueText() const {
    return value ? bytesOf(*value) : fromBytes ? std::string_view(valueBytes) : std::string_view();
}

std::string_view OrvHTTPHeaderMap::bytesOf(NyxString const& name) {
    auto const bytes = name.toUTF8();
    return bytes->data() ? std::string_view(bytes->data(), bytes->length()) : std::string_view();
}

OrvHTTPHeaderMap::Field const* OrvHTTPHeaderMap::find(std::string_view name) const {
    auto const found = m_fields.find(name);
    return found == m_fields.end() ? nullptr : &found->second;
}

OrvHTTPHeaderMap::Field& OrvHTTPHeaderMap::fieldFor(std::string_view name, Field&& fresh, bool& added) {
    auto at = m_fields.lower_bound(name);
    added = at == m_fields.end() || FoldedLess()(name, at->first);
    if (added)
        at = m_fields.emplace_hint(at, std::string(name), std::move(fresh));
    return at->second;
}

std::vector<OrvHTTPHeaderMap::Fields::value_type const*> OrvHTTPHeaderMap::wireOrder() const {
    std::vector<Fields::value_type const*> order;
    order.reserve(m_fields.size());
    for (Fields::value_type const& field : m_fields)
        order.push_back(&field);
    // Names of one spelling of letter case are in wire order already.
    auto const before = [](Fields::value_type const* left, Fields::value_type const* right) { return left->first < right->first; };
    if (!std::is_sorted(order.begin(), order.end(), before))
        std::sort(order.begin(), order.end(), before);
    return order;
}

OrvHTTPHeaderMap::Value OrvHTTPHeaderMap::get(Name const& name) const {
    Field const* const field = name ? find(bytesOf(*name)) : nullptr;
    return field ? field->valueString() : nullptr;
}

OrvHTTPHeaderMap::Value OrvHTTPHeaderMap::get(char const* name) const {
    Field const* const field = name ? find(name) : nullptr;
    return field ? field->valueString() : nullptr;
}

bool OrvHTTPHeaderMap::has(char const* name) const {
    Field const* const field = name ? find(name) : nullptr;
    return field && (field->value || field->fromBytes);
}

bool OrvHTTPHeaderMap::bytes(char const* name, std::string_view& value) const {
    Field const* const field = name ? find(name) : nullptr;
    if (field)
        value = field->valueText();
    return field != nullptr;
}

bool OrvHTTPHeaderMap::set(Name const& name, Value const& value) {
    if (!name)
        return false;
    Field fresh;
    fresh.name = name;
    bool added;
    Field& field = fieldFor(bytesOf(*name), std::move(fresh), added);
    field.value = value;
    field.valueBytes.clear();
    field.fromBytes = false;
    return !added;
}

void OrvHTTPHeaderMap::add(Name const& name, Value const& value) {
    Value const old = get(name);
    if (!old || !value) {
        set(name, value ? value : old);
        return;
    }
    Value joined = NyxString::make(old);
    joined->append(NyxString::make(", "));
    joined->append(value);
    set(name, joined);
}

void OrvHTTPHeaderMap::setBytes(std::string_view name, std::string_view value) {
    bool added;
    Field& field = fieldFor(name, Field(), added);
    field.value.reset();
    field.valueBytes = value;
    field.fromBytes = true;
}

void OrvHTTPHeaderMap::addBytes(std::string_view name, std::string_view value) {
    bool added;
    Field& field = fieldFor(name, Field(), added);
    // The value joins the field's bytes where they are: a field met again and again grows by
    // what each line adds, not by a copy of all it holds.
    if (!added) {
        if (field.value || !field.fromBytes)
            field.valueBytes = field.valueText();  // the text as it stands, from its string
        field.valueBytes.append(", ");
    }
    field.valueBytes.append(value);
    field.value.reset();
    field.fromBytes = true;
}

void OrvHTTPHeaderMap::remove(Name const& name) {
    if (name)
        if (auto const found = m_fields.find(bytesOf(*name)); found != m_fields.end())
            m_fields.erase(found);
}

OrvHTTPHeaderMap::Keys OrvHTTPHeaderMap::keys() const {
    Keys names;
    for (Fields::value_type const& field : m_fields)
        names.insert(nameString(field));
    return names;
}

OrvHTTPHeaderMap::Entries OrvHTTPHeaderMap::entries() const {
    Entries sorted;
    sorted.reserve(m_fields.size());
    for (Fields::value_type const* field : wireOrder())
        sorted.emplace_back(nameString(*field), field->second.valueString());
    return sorted;
}
