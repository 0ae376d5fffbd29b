#include "http/OrvHTTPHeaderMap.h"

#include <algorithm>

OrvHTTPHeaderMap::Value OrvHTTPHeaderMap::get(Name const& name) const {
    if (!name)
        return nullptr;
    auto const found = m_entries.find(name);
    return found == m_entries.end() ? nullptr : found->second;
}

OrvHTTPHeaderMap::Value OrvHTTPHeaderMap::get(char const* name) const {
    return get(Name(NyxString::make(name)));
}

bool OrvHTTPHeaderMap::set(Name const& name, Value const& value) {
    if (!name)
        return false;
    auto const found = m_entries.find(name);
    if (found == m_entries.end()) {
        m_entries.emplace(name, value);
        return false;
    }
    found->second = value;
    return true;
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
    for (auto const& entry : m_entries)
        names.insert(entry.first);
    return names;
}

OrvHTTPHeaderMap::Entries OrvHTTPHeaderMap::entries() const {
    Entries sorted(m_entries.begin(), m_entries.end());
    std::sort(sorted.begin(), sorted.end(), [](auto const& left, auto const& right) {
        return NyxString::less()(left.first, right.first);
    });
    return sorted;
}
