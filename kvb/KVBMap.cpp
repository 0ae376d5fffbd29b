#include "kvb/KVBMap.h"

KVBMap::Iterator::Iterator(NyxSharedPtr<KVBMap> map) : m_map(std::move(map))
{
}

char const* KVBMap::Iterator::next()
{
    if (!m_map.get())
        return nullptr;
    Entries const& entries = m_map->entries();
    // The position is the last key handed out, so removing that entry cannot strand the walk.
    auto const at = m_started ? entries.upper_bound(m_last) : entries.begin();
    m_started = true;
    if (at == entries.end())
        return nullptr;
    m_last = at->first;
    return at->first.c_str();
}

KVBMap::KVBMap(KVBMap const& other) : NyxObject(other), KVBObject(other)
{
    for (auto const& [key, value] : other.m_entries)
        m_entries.emplace_hint(m_entries.end(), key, value.clone());
}

NyxSharedPtr<NyxObject> KVBMap::clone() const
{
    return NyxSharedPtr<NyxObject>(new KVBMap(*this));
}

KVBObject* KVBMap::find(std::string_view name) const
{
    std::string repaired;
    auto const at = m_entries.find(wellFormedUTF8(name, repaired));
    return at == m_entries.end() ? nullptr : at->second.get();
}

NyxSharedPtr<KVBObject> KVBMap::value(char const* name) const
{
    return NyxSharedPtr<KVBObject>(name ? find(name) : nullptr);
}

int KVBMap::add(char const* name, NyxSharedPtr<KVBObject> child)
{
    if (!name || !child.get())
        return 0;
    std::string repaired;
    std::string_view const key = wellFormedUTF8(name, repaired);
    return m_entries.try_emplace(std::string(key), std::move(child)).second;
}

int KVBMap::kill(char const* name)
{
    if (!name)
        return 0;
    std::string repaired;
    auto const at = m_entries.find(wellFormedUTF8(name, repaired));
    if (at == m_entries.end())
        return 0;
    m_entries.erase(at);
    return 1;
}
