#include "http/OrvHTTPHeaderMap.h"

#include <algorithm>

std::string OrvHTTPHeaderMap::folded(std::string_view name) {
    std::string key(name);
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return key;
}

std::string OrvHTTPHeaderMap::folded(Name const& name) { return folded(bytesOf(name)); }

std::string_view OrvHTTPHeaderMap::bytesOf(Name const& name) {
    auto const bytes = name->toUTF8();
    return bytes->data() ? std::string_view(bytes->data(), bytes->length()) : std::string_view();
}

OrvHTTPHeaderMap::Value OrvHTTPHeaderMap::find(std::string_view name) const {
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
    return found == m_entries.end() ? nullptr : found->second.second;
}

OrvHTTPHeaderMap::Value OrvHTTPHeaderMap::get(Name const& name) const { return name ? find(bytesOf(name)) : nullptr; }

OrvHTTPHeaderMap::Value OrvHTTPHeaderMap::get(char const* name) const { return name ? find(name) : nullptr; }

bool OrvHTTPHeaderMap::set(Name const& name, Value const& value) {
    if (!name)
        return false;
    auto const [at, added] = m_entries.try_emplace(folded(name), name, value);
    if (!added)
        at->second.second = value;
    return !added;
}

void OrvHTTPHeaderMap::remove(Name const& name) {
    if (name)
        m_entries.erase(folded(name));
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

OrvHTTPHeaderMap::Keys OrvHTTPHeaderMap::keys() const {
    Keys names;
    for (auto const& [key, entry] : m_entries)
        names.insert(entry.first);
    return names;
}

OrvHTTPHeaderMap::Entries OrvHTTPHeaderMap::entries() const {
    Entries sorted;
    sorted.reserve(m_entries.size());
    for (auto const& [key, entry] : m_entries)
        sorted.push_back(entry);
    std::sort(sorted.begin(), sorted.end(), [](auto const& left, auto const& right) {
        return NyxString::less()(left.first, right.first);
    });
    return sorted;
}
