#include "http/OrvHTTPHeaderMap.h"

#include <algorithm>

OrvHTTPHeaderMap::Name const& OrvHTTPHeaderMap::Field::nameString() const {
    if (!name)
        name = NyxString::make(nameBytes.data(), static_cast<unsigned int>(nameBytes.size()));
    return name;
}

OrvHTTPHeaderMap::Value const& OrvHTTPHeaderMap::Field::valueString() const {
    if (!value && fromBytes)
        value = NyxString::make(valueBytes.data(), static_cast<unsigned int>(valueBytes.size()));
    return value;
}

std::string_view OrvHTTPHeaderMap::Field::nameText() const { return name ? bytesOf(*name) : std::string_view(nameBytes); }

std::string_view OrvHTTPHeaderMap::Field::valueText() const {
    return value ? bytesOf(*value) : fromBytes ? std::string_view(valueBytes) : std::string_view();
}

std::string OrvHTTPHeaderMap::folded(std::string_view name) {
    std::string key(name);
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return key;
}

std::string_view OrvHTTPHeaderMap::bytesOf(NyxString const& name) {
    auto const bytes = name.toUTF8();
    return bytes->data() ? std::string_view(bytes->data(), bytes->length()) : std::string_view();
}

OrvHTTPHeaderMap::Field const* OrvHTTPHeaderMap::find(std::string_view name) const {
    // Names of a usual length are folded on the stack.
    char buffer[64];
    std::string longer;
    std::string_view key;
    if (name.size() <= sizeof buffer) {
        std::transform(name.begin(), name.end(), buffer,
                       [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
        key = std::string_view(buffer, name.size());
    } else {
        longer = folded(name);
        key = longer;
    }
    auto const found = m_entries.find(key);
    return found == m_entries.end() ? nullptr : &found->second;
}

OrvHTTPHeaderMap::Value OrvHTTPHeaderMap::get(Name const& name) const {
    Field const* const field = name ? find(bytesOf(*name)) : nullptr;
    return field ? field->valueString() : nullptr;
}

OrvHTTPHeaderMap::Value OrvHTTPHeaderMap::get(char const* name) const {
    Field const* const field = name ? find(name) : nullptr;
    return field ? field->valueString() : nullptr;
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
    auto const [at, added] = m_entries.try_emplace(folded(bytesOf(*name)));
    if (added)
        at->second.name = name;
    at->second.value = value;
    at->second.valueBytes.clear();
    at->second.fromBytes = false;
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
    auto const [at, added] = m_entries.try_emplace(folded(name));
    if (added)
        at->second.nameBytes = name;
    at->second.value.reset();
    at->second.valueBytes = value;
    at->second.fromBytes = true;
}

void OrvHTTPHeaderMap::addBytes(std::string_view name, std::string_view value) {
    Field const* const field = find(name);
    if (!field)
        return setBytes(name, value);
    std::string joined(field->valueText());
    joined += ", ";
    joined += value;
    setBytes(name, joined);
}

void OrvHTTPHeaderMap::remove(Name const& name) {
    if (name)
        m_entries.erase(folded(bytesOf(*name)));
}

std::vector<OrvHTTPHeaderMap::Field const*> OrvHTTPHeaderMap::inWireOrder() const {
    std::vector<Field const*> fields;
    fields.reserve(m_entries.size());
    for (auto const& [key, field] : m_entries)
        fields.push_back(&field);
    // Names are tokens: their bytes sort as the strings' code units do.
    std::sort(fields.begin(), fields.end(),
              [](Field const* left, Field const* right) { return left->nameText() < right->nameText(); });
    return fields;
}

OrvHTTPHeaderMap::Keys OrvHTTPHeaderMap::keys() const {
    Keys names;
    for (auto const& [key, field] : m_entries)
        names.insert(field.nameString());
    return names;
}

OrvHTTPHeaderMap::Entries OrvHTTPHeaderMap::entries() const {
    Entries sorted;
    sorted.reserve(m_entries.size());
    for (Field const* field : inWireOrder())
        sorted.emplace_back(field->nameString(), field->valueString());
    return sorted;
}
