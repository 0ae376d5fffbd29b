#include "kvb/KVBMap.h"

#include "kvb/KVBUTF8.h"

#include <algorithm>


bool KVBMap::KeyOrder::operator()(std::string_view left, std::string_view right) const
{
    return utf16Less(left, right);
}

KVBMap::Iterator::Iterator(NyxSharedPtr<KVBMap> map) : m_map(std::move(map))
{
}

char const* KVBMap::Iterator::next()
{
    if (!m_map.get())
        return nullptr;
    Table const& entries = m_map->entries();
    // The position is the last key handed out, so removing that entry cannot strand the walk.
    auto const at = m_started ? entries.upper_bound(m_last) : entries.begin();
    m_started = true;
    if (at == entries.end())
        return nullptr;
    m_last = at->first;
    return at->first.c_str();
}

KVBMap::KVBMap(Entries entries) : KVBObject(Map)
{
    std::string repaired;
    for (Entry& entry : entries) {
        std::string_view const key = wellFormedUTF8(entry.first, repaired);
        if (key.data() != entry.first.data())  // it had to be repaired
            entry.first = key;
    }
    // Sorted first, the entries go in at the end one after the other, with no search.
    std::stable_sort(entries.begin(), entries.end(),
                     [](Entry const& left, Entry const& right) { return utf16Less(left.first, right.first); });
    for (Entry& entry : entries) {
        bool const repeat = !m_entries.empty() && m_entries.rbegin()->first == entry.first;
        if (entry.second.get() && !repeat)
            m_entries.emplace_hint(m_entries.end(), std::move(entry.first), std::move(entry.second));
    }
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

KVBMap::Table::const_iterator KVBMap::position(std::string_view name) const
{
    std::string repaired;
    return m_entries.find(wellFormedUTF8(name, repaired));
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
    return m_entries.emplace(std::string(key), std::move(child)).second ? 1 : 0;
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
