#include "kvb/KVBMap.h"

#include "kvb/KVBUTF8.h"

#include <algorithm>

namespace {

bool entryBefore(KVBMap::Entry const& entry, std::string_view key)
{
    return utf16Less(entry.first, key);
}

bool keyBefore(std::string_view key, KVBMap::Entry const& entry)
{
    return utf16Less(key, entry.first);
}

} // namespace

KVBMap::Iterator::Iterator(NyxSharedPtr<KVBMap> map) : m_map(std::move(map))
{
}

char const* KVBMap::Iterator::next()
{
    if (!m_map.get())
        return nullptr;
    Entries const& entries = m_map->entries();
    // The position is the last key handed out, so removing that entry cannot strand the walk.
    auto const at = m_started ? std::upper_bound(entries.begin(), entries.end(), m_last, keyBefore) : entries.begin();
    m_started = true;
    if (at == entries.end())
        return nullptr;
    m_last = at->first;
    return at->first.c_str();
}

KVBMap::KVBMap(Entries entries) : KVBObject(Map), m_entries(std::move(entries))
{
    std::string repaired;
    for (Entry& entry : m_entries) {
        std::string_view const key = wellFormedUTF8(entry.first, repaired);
        if (key.data() != entry.first.data())  // it had to be repaired
            entry.first = key;
    }
    std::erase_if(m_entries, [](Entry const& entry) { return !entry.second.get(); });
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](Entry const& left, Entry const& right) { return utf16Less(left.first, right.first); });
    auto const repeats = std::unique(m_entries.begin(), m_entries.end(),
                                     [](Entry const& left, Entry const& right) { return left.first == right.first; });
    m_entries.erase(repeats, m_entries.end());
}

KVBMap::KVBMap(KVBMap const& other) : NyxObject(other), KVBObject(other)
{
    m_entries.reserve(other.m_entries.size());
    for (auto const& [key, value] : other.m_entries)
        m_entries.emplace_back(key, value.clone());
}

NyxSharedPtr<NyxObject> KVBMap::clone() const
{
    return NyxSharedPtr<NyxObject>(new KVBMap(*this));
}

KVBMap::Entries::const_iterator KVBMap::lowerBound(std::string_view key) const
{
    return std::lower_bound(m_entries.begin(), m_entries.end(), key, entryBefore);
}

KVBMap::Entries::const_iterator KVBMap::position(std::string_view name) const
{
    std::string repaired;
    std::string_view const key = wellFormedUTF8(name, repaired);
    auto const at = lowerBound(key);
    return at != m_entries.end() && at->first == key ? at : m_entries.end();
}

KVBObject* KVBMap::find(std::string_view name) const
{
    auto const at = position(name);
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
    auto const at = lowerBound(key);
    if (at != m_entries.end() && at->first == key)
        return 0;
    m_entries.emplace(at, std::string(key), std::move(child));
    return 1;
}

int KVBMap::kill(char const* name)
{
    if (!name)
        return 0;
    auto const at = position(name);
    if (at == m_entries.end())
        return 0;
    m_entries.erase(at);
    return 1;
}
