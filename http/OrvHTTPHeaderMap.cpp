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

bool OrvHTTPHeaderMap::sameName(std::string_view left, std::string_view right) {
    auto const lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return left.size() == right.size() &&
           std::equal(left.begin(), left.end(), right.begin(), [&](char l, char r) { return lower(l) == lower(r); });
}

std::string_view OrvHTTPHeaderMap::bytesOf(NyxString const& name) {
    auto const bytes = name.toUTF8();
    return bytes->data() ? std::string_view(bytes->data(), bytes->length()) : std::string_view();
}

OrvHTTPHeaderMap::Field const* OrvHTTPHeaderMap::find(std::string_view name) const {
    for (Field const& field : m_fields)
        if (sameName(field.nameText(), name))
            return &field;
    return nullptr;
}

OrvHTTPHeaderMap::Field& OrvHTTPHeaderMap::fieldFor(std::string_view name, Field&& fresh, bool& added) {
    if (Field const* const existing = find(name)) {
        added = false;
        return const_cast<Field&>(*existing);
    }
    added = true;
    if (m_fields.empty())
        m_fields.reserve(s_usualFields);
    // Names are tokens: their bytes sort as the strings' code units do.
    auto const at = std::upper_bound(m_fields.begin(), m_fields.end(), fresh.nameText(),
                                     [](std::string_view text, Field const& field) { return text < field.nameText(); });
    return *m_fields.insert(at, std::move(fresh));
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
    Field fresh;
    fresh.nameBytes = name;
    bool added;
    Field& field = fieldFor(name, std::move(fresh), added);
    field.value.reset();
    field.valueBytes = value;
    field.fromBytes = true;
}

void OrvHTTPHeaderMap::addBytes(std::string_view name, std::string_view value) {
    Field fresh;
    fresh.nameBytes = name;
    bool added;
    Field& field = fieldFor(name, std::move(fresh), added);
    std::string joined;
    if (!added) {
        joined.reserve(field.valueText().size() + 2 + value.size());
        joined.append(field.valueText()).append(", ");
    }
    joined += value;
    field.value.reset();
    field.valueBytes = std::move(joined);
    field.fromBytes = true;
}

void OrvHTTPHeaderMap::remove(Name const& name) {
    if (Field const* const field = name ? find(bytesOf(*name)) : nullptr)
        m_fields.erase(m_fields.begin() + (field - m_fields.data()));
}

OrvHTTPHeaderMap::Keys OrvHTTPHeaderMap::keys() const {
    Keys names;
    for (Field const& field : m_fields)
        names.insert(field.nameString());
    return names;
}

OrvHTTPHeaderMap::Entries OrvHTTPHeaderMap::entries() const {
    Entries sorted;
    sorted.reserve(m_fields.size());
    for (Field const& field : m_fields)
        sorted.emplace_back(field.nameString(), field.valueString());
    return sorted;
}
